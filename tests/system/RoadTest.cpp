// The road of one tray through the real program: QMRClient runs as its own
// process on the offscreen platform, filming the short tray video, and talks
// to the simulator's AI server, catering server and device manager, which run
// here so that every request it makes can be read.
#include "FakeAiServer.h"
#include "FakeCateringPay.h"
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "Plates.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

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

    // Every log file the client and its modules wrote today.
    QString allLogs() const
    {
        QString all;
        const QDir day(file("Logs/" + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        for (const QString &name : day.entryList({QStringLiteral("*.log")}, QDir::Files))
            all += QString::fromUtf8(testsupport::readFile(day.filePath(name)));
        return all;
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
// The trays of the videos here hold two plates of two dishes.
constexpr size_t kTrayLines = 2;

const char kPreviewPath[] = "/zq8/canyin/aiidentify/aibill/getbillprice";

bool hasRequest(FakeCateringServer &cy, const char *path)
{
    return !cy.http().requestsFor(path).empty();
}

size_t previewCount(FakeCateringServer &cy)
{
    return cy.http().requestsFor(kPreviewPath).size();
}

// The number of bill lines of each price preview so far, in order.
std::vector<size_t> previewLines(const FakeCateringServer &cy)
{
    std::vector<size_t> out;
    for (QByteArray body : cy.bodiesFor(kPreviewPath)) {
        if (body.startsWith("\xEF\xBB\xBF"))
            body.remove(0, 3);
        try {
            const Json preview = qjson::parse(body);
            const Json *items = qjson::find(preview, "items");
            out.push_back(items && items->is_array() ? items->size() : 0);
        } catch (const std::exception &) {
            out.push_back(0);
        }
    }
    return out;
}

size_t pricedWithLines(const FakeCateringServer &cy)
{
    const std::vector<size_t> lines = previewLines(cy);
    return size_t(std::count_if(lines.begin(), lines.end(), [](size_t n) { return n > 0; }));
}

// The picture a predict request posted in its "files" part.
QImage postedPicture(const RecordedRequest &r)
{
    for (const HttpBody::Part &part : HttpBody::parseMultipart(r.body, r.header("Content-Type")))
        if (part.name == "files" && part.data.startsWith("\xFF\xD8"))
            return QImage::fromData(part.data, "JPEG");
    return {};
}

// A tray of two plates that never leaves the counter, as a short looping
// video: once it is paid for, only a screen that started over prices it again.
QString stillTrayVideo(const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("still-tray.avi"));
    const cv::Size size(640, 360);
    cv::Mat frame(size, CV_8UC3);
    Plates::drawCounter(frame, 1);
    const cv::Rect tray(96, 36, 448, 288);
    Plates::drawTray(frame, tray);
    Plates::draw(frame, {230, 180}, {58, 52}, 0, *Plates::colourOf(QStringLiteral("A001")));
    Plates::draw(frame, {420, 190}, {50, 45}, 15, *Plates::colourOf(QStringLiteral("A003")));
    cv::VideoWriter writer(file.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           10, size);
    if (!writer.isOpened())
        return {};
    for (int i = 0; i < 20; ++i)
        writer.write(frame);
    writer.release();
    return file;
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
    // A clean end: a sanitizer's finding in the client would change its exit code.
    EXPECT_EQ(client->stop(), 0);
    EXPECT_FALSE(client->killed());
}

TEST(Road, ACardReadPaysTheTrayAndTheScreenStartsOverForTheNextOne)
{
    Servers s;
    // The pay dialog closes a second after the payment, not five.
    Counter counter(s, {{"AutoClose_SuccessPay", 1}});
    ASSERT_TRUE(counter.ready());
    const QString video = stillTrayVideo(counter.path());
    ASSERT_FALSE(video.isEmpty()) << "cannot write the still tray video";
    const auto client = counter.startClient(video);
    ASSERT_TRUE(client->started());
    // The tray (its two plates) is priced while the client reads cards.
    const auto wholeTrayPriced = [&](size_t from) {
        const std::vector<size_t> lines = previewLines(s.cy);
        return std::any_of(lines.begin() + qsizetype(std::min(from, lines.size())), lines.end(),
                           [](size_t n) { return n == kTrayLines; });
    };
    ASSERT_TRUE(testsupport::pumpUntil([&] { return wholeTrayPriced(0) && s.dm.readingCount() == 1; },
                                       kDeadlineMs))
        << "the tray was not priced, or the client is not reading cards";

    // A member card on the reader: the same road as a scanned payment code.
    const QString card = QStringLiteral("8800000001");
    ASSERT_EQ(s.dm.emitCard(card), 1);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            const auto settled = s.cy.pay().settlements();
            return !settled.empty() && settled.front().finished;
        },
        kDeadlineMs))
        << "the bill was not settled and followed to its end";
    const FakeCateringPay::Settlement settled = s.cy.pay().settlements().front();
    const size_t previewsAtPayment = previewCount(s.cy);
    const size_t predictsAtPayment = s.ai.requestsFor("/dmp/ai/predict").size();
    EXPECT_EQ(s.cy.pay().settlements().size(), 1u) << "one card, one payment";
    EXPECT_EQ(settled.payCode, card);
    EXPECT_EQ(settled.status, 1);
    // The fake answers "still paying" once: the client asked again until paid.
    EXPECT_GE(settled.polls, 2);
    ASSERT_NE(settled.bsId, 0);

    // The AI server learns from the paid tray: its picture with the bill's id.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !s.ai.uploadLogs().empty(); }, kDeadlineMs))
        << "the paid tray's picture never reached the AI server";
    const FakeAiServer::LogUpload upload = s.ai.uploadLogs().front();
    EXPECT_EQ(upload.Id, QByteArray::number(settled.bsId)) << "the upload names the settlement";
    const cv::Mat picture = cv::imdecode(
        cv::Mat(1, int(upload.Image.size()), CV_8UC1, const_cast<char *>(upload.Image.constData())),
        cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << "the upload carries no picture";
    EXPECT_EQ(Plates::find(picture).size(), kTrayLines) << "the upload is not the picture of the paid tray";
    EXPECT_FALSE(upload.Info.isEmpty()) << "the upload carries no answer";

    // Then the screen starts over: pictures go on to the AI server, and the
    // tray still on the counter is recognised anew and priced as a bill of
    // its own, never with the paid lines still in it.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return s.ai.requestsFor("/dmp/ai/predict").size() > predictsAtPayment + 3; }, kDeadlineMs));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return wholeTrayPriced(previewsAtPayment); }, kDeadlineMs))
        << "no new bill after the payment";
    const std::vector<size_t> lines = previewLines(s.cy);
    for (size_t i = previewsAtPayment; i < lines.size(); ++i)
        EXPECT_LE(lines[i], kTrayLines) << "preview " << i << " still holds the paid bill";
    // A clean end: a sanitizer's finding in the client would change its exit code.
    EXPECT_EQ(client->stop(), 0);
    EXPECT_FALSE(client->killed());
    EXPECT_FALSE(counter.allLogs().contains(card)) << "a card number is a payment code: never in a log";
}
