// The start command's parameters as the program makes them: the card reader
// the catering server configures for this equipment and the card key of the
// secrets file.
#include "DeviceMgrFixture.h"
#include "FakeCateringServer.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "foundation/OffUi.h"
#include "foundation/SecretStore.h"
#include "net/HttpClient.h"

#include <QTimer>
#include <atomic>

#include <vector>

namespace {

using testsupport::pumpFor;
using testsupport::pumpUntil;

// Unlike the unit tests, this fixture sets no parameter provider, so the start command's
// parameters come from the program's own path: the catering server's reader answer plus the stored
// card key.
class DeviceMgrReaderTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        // The base part has to come first, because endpoint() below takes the port from the
        // running fake device manager.
        DeviceMgrTest::SetUp();
        cy.start();
        Settings::Update(
            [&](TSetting &s) {
                s.CYServer = cy.hostPort();
                s.DeviceID = QStringLiteral("SIM01");
            },
            false);
        // The caches belong to the process, so what an earlier test left there is dropped before
        // the module starts with the new server address.
        CYResetProcessCaches();
        CYInitialize();
        deviceMgr.SetEndpoint(endpoint());
    }

    void TearDown() override
    {
        // The base part disconnects the device manager first, while the catering module is still
        // up, so the client is gone before the module it asks is closed.
        DeviceMgrTest::TearDown();
        CYFinalize();
        CYResetProcessCaches();
        Settings::Update([](TSetting &s) { s.CYServer.clear(); }, false);
    }

    // Waits for either outcome, a start command or a reported failure, so messages must be empty
    // beforehand. A failed ASSERT here leaves only this helper, and the tests therefore check the
    // counts again.
    void connect()
    {
        deviceMgr.DeviceMgrConnect([this](const QString &m) { messages.push_back(m); });
        ASSERT_TRUE(pumpUntil([&] { return !starts().empty() || !messages.empty(); }));
    }

    // The reader answer, held back by the catering server for delayMs (or until the client hangs up).
    void slowReader(int delayMs)
    {
        // deviceId becomes "mode", devicePort "comport" and deveceRate "comrate" in the start
        // parameters. posId does not appear in them.
        ScriptedAnswer answer = FakeCateringServer::ok(
            Json{{"posId", 3001}, {"deviceId", 4}, {"devicePort", 7}, {"deveceRate", "115200"}});
        answer.delayMs = delayMs;
        cy.answerOnce(ReaderPath, answer);
    }

    static inline const QByteArray ReaderPath = "/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo";

    FakeCateringServer cy;
    std::vector<QString> messages;
};

TEST_F(DeviceMgrReaderTest, StartCarriesTheConfiguredReaderAndTheCardKey)
{
    // Stored in lower case on purpose: the expected pin is in upper case, so the conversion is
    // part of what is tested.
    SecretStore().setCardKey(QStringLiteral("a1b2c3d4e5f6"));
    cy.pay().setCardReader(
        Json{{"posId", 3001}, {"deviceId", 4}, {"devicePort", 7}, {"deveceRate", "115200"}});
    connect();
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(messages.empty());
    const DeviceMgrRequest start = starts()[0];
    ASSERT_TRUE(start.wellFormed()) << qPrintable(start.error);
    EXPECT_EQ(
        start.params,
        QStringLiteral(
            R"({"mode":4,"comport":7,"comrate":"115200","pin":"A1B2C3D4E5F6","crmVersion":1,"clientId":"QMRClient"})"));
    // The reader is asked once per start, and the request names this equipment by the DeviceID
    // from the settings.
    const auto asked = cy.bodiesFor("/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(qjson::getString(qjson::parse(asked[0]), "equipCode"), QStringLiteral("SIM01"));
    EXPECT_FALSE(logText().contains(QStringLiteral("A1B2C3D4E5F6")));
}

// A start that cannot be prepared is reported once, sends nothing and leaves the link up.
TEST_F(DeviceMgrReaderTest, WithoutACardKeyOrAReaderNothingIsSent)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString message;
    };
    // The order matters: the first row relies on the fresh data root having no key, and the second
    // stores one. An empty message means that only the beginning and the server's reason are
    // compared.
    const Case cases[] = {
        {"no card key", [] {}, QStringLiteral("开启自动读卡失败[未配置读卡密钥]")},
        {"reader request fails",
         [&] {
             SecretStore().setCardKey(QStringLiteral("A1B2C3D4E5F6"));
             cy.answerFailureOnce("/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo", 0,
                                  QStringLiteral("设备未登记"));
         },
         QString()},
    };
    for (const Case &c : cases) {
        messages.clear();
        c.arrange();
        connect();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        if (!c.message.isEmpty())
            EXPECT_EQ(messages[0], c.message) << c.what;
        else
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("开启自动读卡失败[")) &&
                        messages[0].contains(QStringLiteral("设备未登记")))
                << qPrintable(messages[0]);
        // Leaves time for a request that might still follow the message.
        pumpFor(50);
        EXPECT_TRUE(fake.requests().empty()) << c.what;
        EXPECT_TRUE(deviceMgr.Client()->IsConnected()) << c.what;
        deviceMgr.DeviceMgrDisconnect();
        // The next round must not begin while the old link still counts at the fake.
        ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    }
}

// The reader is asked off the UI thread: the UI thread serves its events
// (the timer ticks) while the catering server takes two seconds, and the
// start command goes out once the answer is there.
TEST_F(DeviceMgrReaderTest, TheReaderIsAskedWhileTheUiThreadGoesOn)
{
    SecretStore().setCardKey(QStringLiteral("a1b2c3d4e5f6"));
    slowReader(2000);
    std::atomic<int> onUiThread{0};
    // The hook counts HTTP calls made on the UI thread, and the test expects none.
    HttpClient::setUiThreadCallHook([&](const QString &) { ++onUiThread; });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    connect();
    const int ticksAtStart = ticks;
    // The hook refers to a local counter. It is removed before the first fatal check of this body,
    // so an early return cannot leave it behind.
    HttpClient::setUiThreadCallHook({});
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(messages.empty());
    EXPECT_GT(ticksAtStart, 0);
    EXPECT_EQ(onUiThread.load(), 0);
    EXPECT_TRUE(starts()[0].params.startsWith(QStringLiteral(R"({"mode":4,"comport":7,"comrate":"115200")")))
        << qPrintable(starts()[0].params);
}

// A disconnect while the reader is being asked cancels that request (the
// server would take 20 s) and sends nothing.
TEST_F(DeviceMgrReaderTest, DisconnectingWhileTheReaderIsAskedCancelsTheStart)
{
    SecretStore().setCardKey(QStringLiteral("a1b2c3d4e5f6"));
    slowReader(20000);
    // connect() is no use here, since it waits for a start or a message and this test expects
    // neither.
    deviceMgr.DeviceMgrConnect([this](const QString &m) { messages.push_back(m); });
    // Waits until the request has reached the server, so the disconnect meets a request under way
    // and not one still to be made.
    ASSERT_TRUE(pumpUntil([&] { return cy.bodiesFor(ReaderPath).size() == 1; }, 30000));
    deviceMgr.DeviceMgrDisconnect();
    // The limit of 15 s is below the server's delay of 20 s, so the background work can finish in
    // time only by being cancelled.
    ASSERT_TRUE(pumpUntil([] { return OffUi::pending() == 0; }, 15000));
    ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    EXPECT_TRUE(starts().empty());
    // Cancelling by disconnecting is not a failure and is not reported.
    EXPECT_TRUE(messages.empty());
}

} // namespace
