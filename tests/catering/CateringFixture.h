#pragma once

#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/Setting.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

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
} // namespace cypath
