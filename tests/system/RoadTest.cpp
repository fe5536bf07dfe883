// The road of one tray through the real program: QMRClient runs as its own
// process on the offscreen platform, filming the short tray video, and talks
// to the simulator's AI server, catering server and device manager, which run
// here so that every request it makes can be read.
#include "FakeAiServer.h"
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kCardKey = QStringLiteral("A1B2C3D4E5F6");

// The three servers of one run, each on a free port of 127.0.0.1.
struct Servers {
    Servers()
        : ai(seeing()), cy(FakeCateringOptions{FakeCateringDefaultDataDir(), 0}),
          dm(FakeDeviceMgrOptions{QStringLiteral("127.0.0.1"), 0})
    {
        ai.start();
        cy.start();
        dm.start();
    }
    ~Servers()
    {
        dm.stop();
        cy.stop();
        ai.stop();
    }
    static FakeAiServerOptions seeing()
    {
        FakeAiServerOptions o = FakeAiServerOptions::sampleData();
        o.SeePlates = true;
        return o;
    }
    FakeAiServer ai;
    FakeCateringServer cy;
    FakeDeviceMgr dm;
};

// A data root whose settings point at the servers, with card reading on and a
// card key stored the way an installer stores it.
class Counter {
public:
    explicit Counter(const Servers &s, const Json &extra = Json::object())
    {
        Json settings = extra;
        settings["AIServer"] = qjson::toStd(s.ai.hostPort());
        settings["CYServer"] = qjson::toStd(s.cy.hostPort());
        settings["DeviceID"] = "SYS01";
        settings["DeviceMgrReadCard"] = true;
        testsupport::writeFile(file("QMR.Setting"), QByteArray::fromStdString(settings.dump()));
        const testsupport::ProgramRun key =
            testsupport::runQmrctl(m_dir.path(), {"secret", "set-card-key", "-"}, kCardKey.toUtf8() + "\n");
        m_ready = m_dir.isValid() && key.exitCode == 0;
        m_devmgrPort = s.dm.port();
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // The client's own log of today.
    QString clientLog() const
    {
        return QString::fromUtf8(testsupport::readFile(
            file("Logs/" + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + "/QMRClient.log")));
    }

    // The client on the offscreen platform filming `camera`.
    std::unique_ptr<testsupport::RunningProgram> startClient(const QString &camera) const
    {
        return std::make_unique<testsupport::RunningProgram>(
            QStringList{testsupport::binaryPath(QStringLiteral("QMRClient"))},
            QStringList{QStringLiteral("QMR_HOME=") + path(), QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                        QStringLiteral("QMR_CAMERA=file:") + camera,
                        QStringLiteral("QMR_DEVMGR_PORT=%1").arg(m_devmgrPort)});
    }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
    uint16_t m_devmgrPort = 0;
};

// Generous: the whole program starts under a sanitizer on a loaded machine.
constexpr int kDeadlineMs = 60000;

const char kPreviewPath[] = "/zq8/canyin/aiidentify/aibill/getbillprice";

bool hasRequest(FakeCateringServer &cy, const char *path)
{
    return !cy.http().requestsFor(path).empty();
}

size_t previewCount(FakeCateringServer &cy)
{
    return cy.http().requestsFor(kPreviewPath).size();
}

// The picture a predict request posted in its "files" part.
QImage postedPicture(const RecordedRequest &r)
{
    for (const HttpBody::Part &part : HttpBody::parseMultipart(r.body, r.header("Content-Type")))
        if (part.name == "files" && part.data.startsWith("\xFF\xD8"))
            return QImage::fromData(part.data, "JPEG");
    return {};
}

} // namespace

TEST(Road, TheClientStartsAgainstTheServersAndReadsCardsWithTheStoredKey)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral(QMR_SHORT_TRAY_VIDEO)))
        << "the short tray video was not made: " << QMR_SHORT_TRAY_VIDEO;
    Servers s;
    Counter counter(s);
    ASSERT_TRUE(counter.ready());
    const auto client = counter.startClient(QStringLiteral(QMR_SHORT_TRAY_VIDEO));
    ASSERT_TRUE(client->started());

    // The shop comes from the catering server: without its brand the program ends.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return hasRequest(s.cy, "/zq8/canyin/aiidentify/aibill/getloginlogotitle"); }, kDeadlineMs));

    // Card reading starts with the catering server's reader and the stored key.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return !s.dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start")).empty(); },
        kDeadlineMs))
        << "the client never asked the device manager to read cards";
    const DeviceMgrRequest start = s.dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start")).front();
    EXPECT_TRUE(start.error.isEmpty()) << qPrintable(start.error);
    EXPECT_EQ(start.paramsJson.value("pin", ""), qjson::toStd(kCardKey));
    EXPECT_EQ(start.paramsJson.value("clientId", ""), "QMRClient");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return s.dm.readingCount() == 1; }, kDeadlineMs));

    // Still running after all that; a signal ends it.
    client->stop();
    EXPECT_FALSE(client->killed());
    const QString log = counter.clientLog();
    EXPECT_TRUE(log.contains(QStringLiteral("连接设备管理器")))
        << "no client log at " << qPrintable(counter.path());
    EXPECT_FALSE(log.contains(kCardKey)) << "the card key must never reach the log";
}

TEST(Road, PredictRequestsCarryJpegsOfTheClip)
{
    Servers s;
    Counter counter(
        s, {{"Camera", {{"ClipLeft", 40}, {"ClipTop", 20}, {"ClipRight", 600}, {"ClipBottom", 340}}}});
    ASSERT_TRUE(counter.ready());
    const auto client = counter.startClient(QStringLiteral(QMR_SHORT_TRAY_VIDEO));
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return s.ai.requestsFor("/dmp/ai/predict").size() >= 3; }, kDeadlineMs))
        << "no predict requests reached the AI server";
    for (const RecordedRequest &r : s.ai.requestsFor("/dmp/ai/predict"))
        EXPECT_EQ(postedPicture(r).size(), QSize(560, 320));
    client->stop();
    EXPECT_FALSE(client->killed());
}

TEST(Road, AMissingCameraFileIsLoggedAndTheClientKeepsRunning)
{
    Servers s;
    Counter counter(s);
    ASSERT_TRUE(counter.ready());
    const auto client = counter.startClient(counter.file("no-such-video.avi"));
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return counter.clientLog().contains(QStringLiteral("摄像头初始化异常")); }, kDeadlineMs))
        << "the client did not log that the camera file is missing";
    // Still serving without pictures: card reading starts, no picture goes to the AI server.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return s.dm.readingCount() == 1; }, kDeadlineMs));
    EXPECT_TRUE(s.ai.requestsFor("/dmp/ai/predict").empty());
    client->stop();
    EXPECT_FALSE(client->killed());
}

TEST(Road, TheAiServerGoneMidWayIsShownOnTheErrorLineAndRecognitionResumesWhenItReturns)
{
    Servers s;
    Counter counter(s);
    ASSERT_TRUE(counter.ready());
    const auto client = counter.startClient(QStringLiteral(QMR_SHORT_TRAY_VIDEO));
    ASSERT_TRUE(client->started());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return previewCount(s.cy) >= 1; }, kDeadlineMs))
        << "no tray was priced while the AI server was there";
    // The window's log keeps every error its title-bar line shows.
    const QString failure = QStringLiteral("图像识别失败[调用Ai接口失败[");
    EXPECT_FALSE(counter.clientLog().contains(failure));

    s.ai.stop();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return counter.clientLog().contains(failure); }, kDeadlineMs))
        << "the error line never told that the AI server is gone";
    const size_t pricedBefore = previewCount(s.cy);

    // Back on the same address: pictures reach it again and the next tray is priced.
    s.ai.start();
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return s.ai.requestsFor("/dmp/ai/predict").size() >= 3; }, kDeadlineMs))
        << "no predict request reached the AI server after it came back";
    EXPECT_TRUE(testsupport::pumpUntil([&] { return previewCount(s.cy) > pricedBefore; }, kDeadlineMs))
        << "no tray was priced after the AI server came back";
    client->stop();
    EXPECT_FALSE(client->killed());
}
