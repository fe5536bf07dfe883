#pragma once

#include "FakeCateringServer.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace cytest {
// The message of the QmrError fn throws, "<no error>" when it throws none.
// (Suites outside catering that include this header keep their own.)
inline QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const QmrError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace cytest

// A running catering module pointed at a fake server with the sample menu,
// in a fresh data root, with every "API-CY" entry collected.
class CateringTest : public ::testing::Test {
protected:
    struct LogEntry {
        uint8_t level;
        QString text;
    };

    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        server.start();
        setServer(server.hostPort());
        CYResetProcessCaches();
        CYInitialize();
        CYSetLogObserver([this](uint8_t level, const QString &text) {
            std::lock_guard lock(logMutex);
            logs.push_back({level, text});
        });
    }

    void TearDown() override
    {
        CYSetLogObserver({});
        CYFinalize();
        CYResetProcessCaches();
        setServer(QString());
    }

    static void setServer(const QString &hostPort)
    {
        Settings::Update([&](TSetting &s) { s.CYServer = hostPort; }, false);
    }

    std::vector<LogEntry> logEntries()
    {
        std::lock_guard lock(logMutex);
        return logs;
    }

    size_t requestsTo(const QByteArray &path) { return server.http().requestsFor(path).size(); }

    static QByteArray withBom(const QByteArray &text) { return QByteArray("\xEF\xBB\xBF") + text; }

    testsupport::ScopedDataRoot root;
    FakeCateringServer server;
    std::mutex logMutex;
    std::vector<LogEntry> logs;
};

// qmrctl run as its own process in a data root whose settings point at the
// fake catering server; moreSettings() adds members to those settings.
class QmrctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(testsupport::binaryPath(QStringLiteral("qmrctl")))) << "build qmrctl first";
        server.start();
        testsupport::writeFile(QDir(home.path()).filePath(QStringLiteral("QMR.Setting")),
                               "{\"CYServer\": \"" + server.hostPort().toUtf8() +
                                   "\", \"AIServer\": \"127.0.0.1:1\"" + moreSettings() + "}");
    }

    // Members written after the others, each with its leading ", ".
    virtual QByteArray moreSettings() const
    {
        return {};
    }

    struct Run : testsupport::ProgramRun {
        Json json() const { return qjson::parse(out); }
    };

    Run run(const QStringList &args, const QByteArray &input = {})
    {
        return {testsupport::runQmrctl(home.path(), args, input)};
    }

    static QStringList words(const char *text)
    {
        return QString::fromUtf8(text).split(QLatin1Char(' '));
    }

    QTemporaryDir home;
    FakeCateringServer server;
};

// Paths the tests talk to.
namespace cypath {
inline const QByteArray shop = "/zq8/canyin/aiidentify/sysinfo/getshopinformation";
inline const QByteArray brand = "/zq8/canyin/aiidentify/aibill/getloginlogotitle";
inline const QByteArray plugin = "/zq8/canyin/index/index/getplugindata";
inline const QByteArray setting = "/zq8/canyin/aiidentify/aibill/getsyssettingvalue";
inline const QByteArray items = "/zq8/canyin/aiidentify/archives/iteminfo";
inline const QByteArray archive = "/zq8/canyin/aiidentify/archives/iteminfonofilter";
inline const QByteArray archivePlan = "/zq8/canyin/aiidentify/archives/iteminfonofilterplan";
inline const QByteArray modes = "/zq8/canyin/aiidentify/archives/allbmprilocal";
inline const QByteArray smallClass = "/zq8/canyin/aiidentify/archives/smallclass";
inline const QByteArray billPrice = "/zq8/canyin/aiidentify/aibill/getbillprice";
inline const QByteArray token = "/zq8/canyin/aiidentify/aibill/getaitokenid";
inline const QByteArray settleStatus = "/zq8/canyin/aiidentify/aibill/checksettlestatus";
} // namespace cypath
