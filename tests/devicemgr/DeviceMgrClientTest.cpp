// TDeviceMgrClient over a real WebSocket to the fake device manager.
#include "DeviceMgrFixture.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

namespace {

using testsupport::pumpFor;
using testsupport::pumpUntil;

// One call of a reply callback, kept in a list so that repeated replies can be counted.
struct Reply {
    QString id;
    QString text;
};

// Gives each test a client with short timings and records what its handlers report. SetUp opens no
// link, so a test chooses whether the fake is running when the first attempt starts.
class DeviceMgrClientTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        client = std::make_unique<TDeviceMgrClient>(fastOptions());
        client->OnLogMessage = [this](const QString &m) { messages.push_back(m); };
        client->OnConnect = [this] { ++connects; };
        client->OnAttemptScheduled = [this](int ms) { pauses.push_back(ms); };
    }

    void TearDown() override
    {
        // The handlers write to members declared after the client, which would be destroyed before
        // it. Resetting it here ends the client while they still exist.
        client.reset();
        DeviceMgrTest::TearDown();
    }

    // StartConnect only begins the attempt; the event loop has to run before the link is up.
    void connectNow()
    {
        client->StartConnect(QStringLiteral("127.0.0.1"), fake.port());
        ASSERT_TRUE(pumpUntil([&] { return client->IsConnected(); }));
    }

    // The callback holds a reference, so the vector must live as long as replies can still be
    // delivered to it.
    TSendDeviceCMDCallbackProc recorder(std::vector<Reply> &into)
    {
        return [&into](const QString &id, const QString &text) { into.push_back({id, text}); };
    }

    std::unique_ptr<TDeviceMgrClient> client;
    std::vector<QString> messages;
    std::vector<int> pauses;
    int connects = 0;
};

TEST_F(DeviceMgrClientTest, ConnectsOfferingSgcAndSendsTheExactRequest)
{
    connectNow();
    EXPECT_EQ(connects, 1);
    ASSERT_EQ(fake.subprotocols(), QStringList{QStringLiteral("sgc")});

    // The Chinese text makes the comparisons below cover characters outside ASCII too.
    const QString params = QStringLiteral(R"({"clientId":"QMRClient","note":"中文参数"})");
    std::vector<Reply> replies;
    client->SendDeviceCMD(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                          QStringLiteral("test.method"), params, recorder(replies));
    ASSERT_TRUE(pumpUntil([&] { return fake.requests().size() == 1; }));
    const DeviceMgrRequest r = fake.requests()[0];
    EXPECT_EQ(r.raw, DeviceMgrProtocol::BuildRequest(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                                     QStringLiteral("test.method"), params));
    EXPECT_TRUE(r.wellFormed()) << qPrintable(r.error);
    EXPECT_EQ(r.params, params);
    // An unknown method gets a JSON-RPC error, which reaches no callback.
    pumpFor(50);
    EXPECT_TRUE(replies.empty());
}

TEST_F(DeviceMgrClientTest, RepliesReachTheCallbackOfTheirIdAsOftenAsTheyCome)
{
    connectNow();
    std::vector<Reply> a, b;
    const QString idA = TDeviceMgrClient::NewCommandId(), idB = TDeviceMgrClient::NewCommandId();
    client->SendDeviceCMD(idA, QStringLiteral("m.a"), QStringLiteral("{}"), recorder(a));
    client->SendDeviceCMD(idB, QStringLiteral("m.b"), QStringLiteral("{}"), recorder(b));
    ASSERT_TRUE(pumpUntil([&] { return fake.requests().size() == 2; }));

    fake.sendResult(idA, Json{{"n", 1}});
    fake.sendResult(idB, Json{{"n", 2}});
    fake.sendResult(QStringLiteral("NOT-ISSUED"), Json{{"n", 9}});
    fake.sendRaw("{\"result\": not json");
    // A reply nested far too deep to be written out again is dropped like any other bad one.
    fake.sendRaw("{\"id\":\"" + idA.toUtf8() + "\",\"result\":" + QByteArray(100000, '[') +
                 QByteArray(100000, ']') + "}");
    fake.setResultAsText(true);
    fake.sendResult(idA, Json{{"n", 3}});
    ASSERT_TRUE(pumpUntil([&] { return a.size() == 2; }));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].id, idA);
    EXPECT_EQ(a[0].text, QStringLiteral(R"({"n":1})"));
    EXPECT_EQ(a[1].text, QStringLiteral(R"({"n":3})"));
    EXPECT_EQ(b[0].id, idB);
    EXPECT_EQ(b[0].text, QStringLiteral(R"({"n":2})"));
    EXPECT_EQ(client->CallbackCount(), 2);

    // A second command under a used id takes over the id's replies.
    std::vector<Reply> a2;
    client->SendDeviceCMD(idA, QStringLiteral("m.a"), QStringLiteral("{}"), recorder(a2));
    ASSERT_TRUE(pumpUntil([&] { return fake.requests().size() == 3; }));
    fake.sendResult(idA, Json{{"n", 4}});
    ASSERT_TRUE(pumpUntil([&] { return a2.size() == 1; }));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_TRUE(messages.empty());

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("未能找到Id[NOT-ISSUED]对应的回调方法")));
    EXPECT_TRUE(log.contains(QStringLiteral("收到的消息不是有效的JSON")));
    EXPECT_TRUE(log.contains(QStringLiteral("设备管理器返回错误")));
}

TEST_F(DeviceMgrClientTest, SendingWithoutALinkRaisesAndRegistersNothing)
{
    // StartConnect was never called, so the send must raise, and must do so before it stores the
    // callback.
    try {
        client->SendDeviceCMD(QStringLiteral("X"), QStringLiteral("m"), QStringLiteral("{}"), {});
        FAIL() << "no error";
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("设备管理器未连接"));
    }
    EXPECT_EQ(client->CallbackCount(), 0);
}

TEST_F(DeviceMgrClientTest, FailedAttemptsAreReportedAndPacedUntilThePeerComes)
{
    fake.stop();
    client->StartConnect(QStringLiteral("127.0.0.1"), fake.port());
    ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 6; }));
    // The socket's own reason stands inside the message.
    for (const QString &m : messages)
        EXPECT_EQ(m, QStringLiteral("设备管理器连接失败[Connection refused],请联系服务员"));
    // Every failure is followed by one pause; they double up to the maximum.
    ASSERT_GE(pauses.size(), 6u);
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 6),
              (std::vector<int>{10, 20, 40, 80, 80, 80}));
    EXPECT_TRUE(client->IsReconnecting());
    const auto link = [] { return Health::Snapshot()["deviceLink"].get<std::string>(); };
    EXPECT_TRUE(link() == "waiting" || link() == "connecting") << link();

    fake.start();
    ASSERT_TRUE(pumpUntil([&] { return client->IsConnected(); }));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(link(), "connected");

    // After a success the pauses start small again.
    pauses.clear();
    fake.dropConnections();
    ASSERT_TRUE(pumpUntil([&] { return connects == 2; }));
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.front(), 10);
    EXPECT_EQ(fake.connectionsAccepted(), 2);

    // The log holds the failures, folded, and the successes.
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("设备管理器连接失败[")));
    EXPECT_TRUE(log.contains(QStringLiteral("连接成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("连接断开")));
    client->Disconnect();
    EXPECT_EQ(link(), "idle");
}

TEST_F(DeviceMgrClientTest, AnAttemptThatNeverCompletesTheHandshakeFails)
{
    // One peer accepts the connection and says nothing, one refuses the upgrade.
    struct Case {
        const char *answer;
        const char *reason; // empty: any
    };
    // The silent peer must end in the client's own timeout text. For the 403 the wording is left
    // open and only the start of the message is checked.
    const Case cases[] = {{"", "连接超时"}, {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", ""}};
    for (const Case &c : cases) {
        QTcpServer peer;
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
        std::vector<QTcpSocket *> accepted;
        const QByteArray answer = c.answer;
        QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = peer.nextPendingConnection()) {
                accepted.push_back(s);
                if (!answer.isEmpty())
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s, answer] {
                        // The answer is sent only once the client's upgrade request has begun to
                        // arrive.
                        s->readAll();
                        s->write(answer);
                        s->disconnectFromHost();
                    });
            }
        });
        TDeviceMgrClientOptions o = fastOptions();
        // Keeps the wait for the silent peer short.
        o.ConnectTimeoutMs = 200;
        TDeviceMgrClient silentPeerClient(o);
        std::vector<QString> got;
        silentPeerClient.OnLogMessage = [&](const QString &m) { got.push_back(m); };
        silentPeerClient.StartConnect(QStringLiteral("127.0.0.1"), peer.serverPort());
        ASSERT_TRUE(pumpUntil([&] { return !got.empty(); })) << c.answer;
        EXPECT_FALSE(silentPeerClient.IsConnected());
        if (*c.reason)
            EXPECT_EQ(got[0],
                      QStringLiteral("设备管理器连接失败[%1],请联系服务员").arg(QString::fromUtf8(c.reason)));
        else
            EXPECT_TRUE(got[0].startsWith(QStringLiteral("设备管理器连接失败["))) << qPrintable(got[0]);
        // Ends the retries before the locals go: got was declared after the client, so it is
        // destroyed first, while the handler still refers to it.
        silentPeerClient.Disconnect();
    }
}

TEST_F(DeviceMgrClientTest, DisconnectEndsTheAttemptsForGood)
{
    fake.stop();
    client->StartConnect(QStringLiteral("127.0.0.1"), fake.port());
    // Two failures show that the retry cycle is running before it is stopped.
    ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 2; }));
    client->Disconnect();
    EXPECT_FALSE(client->IsReconnecting());
    const size_t reported = messages.size();
    fake.start();
    // The longest pause is 80 ms, so within 300 ms a leftover attempt would have reached the fake,
    // which is listening again.
    pumpFor(300);
    EXPECT_EQ(fake.connectionsAccepted(), 0);
    EXPECT_EQ(messages.size(), reported);

    // Closing an open link is no loss of the link: nothing starts again.
    connectNow();
    client->Disconnect();
    // Waits until the fake has seen the close, then allows 200 ms, again longer than any pause.
    // The single accepted connection is the one from connectNow.
    ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    pumpFor(200);
    EXPECT_EQ(fake.connectionsAccepted(), 1);
    EXPECT_EQ(connects, 1);
}

} // namespace
