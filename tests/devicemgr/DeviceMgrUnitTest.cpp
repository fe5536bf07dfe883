// The program's device manager procedures: connect, automatic card reading,
// card numbers on the message bus, stop and disconnect, against the fake
// device manager over a real WebSocket.
#include "DeviceMgrFixture.h"
#include "foundation/MessageQueue.h"
#include "foundation/QmrError.h"

#include <QRegularExpression>
#include <memory>
#include <vector>

namespace {

using testsupport::pumpFor;
using testsupport::pumpUntil;

const QString kReaderParams = QStringLiteral(
    R"({"mode":2,"comport":1,"comrate":"9600","pin":"A1B2C3D4E5F6","crmVersion":1,"clientId":"QMRClient"})");

// Replaces the reader query by a fixed parameter text and records what comes out on both sides:
// card numbers from the message bus and texts from the message procedure. The tests drive the
// client through the fake and wait by pumping events.
class DeviceMgrUnitTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        deviceMgr.SetEndpoint(endpoint());
        // The provider is called when a start is prepared and reads params at that moment, so a
        // test can change the text after SetUp as long as it does so before connecting.
        deviceMgr.SetReadCardParamsProvider([this] {
            ++provided;
            return params;
        });
        // The bus outlives the test. With receiver as the context object the subscription ends
        // together with the fixture, so no later card reaches a destroyed one.
        QObject::connect(&TMessageBus::Instance(), &TMessageBus::TMessage_ReadCardNo, &receiver,
                         [this](const QString &cardNo) { cards.push_back(cardNo); });
    }

    TLogMessageProc recordMessages()
    {
        return [this](const QString &m) { messages.push_back(m); };
    }

    // Connected, with the start command received and acknowledged.
    void connectAndStart()
    {
        deviceMgr.DeviceMgrConnect(recordMessages());
        ASSERT_TRUE(pumpUntil([&] { return fake.readingCount() == 1; }));
    }

    // A card read the client has published: replies on one link come in
    // order, so once this one is through every earlier reply was handled.
    void readCard(const QString &cardNo)
    {
        // The count is needed as well as the number: when the same card is read twice in a row,
        // the last entry already matches before the second read arrives.
        const size_t before = cards.size();
        ASSERT_EQ(fake.emitCard(cardNo), 1);
        ASSERT_TRUE(pumpUntil([&] { return cards.size() > before && cards.back() == cardNo; }));
    }

    // Loses the link and waits until the client is connected again.
    void dropAndReconnect()
    {
        // Taken before the drop, because the first retry comes after only 10 ms. IsConnected alone
        // would not do, since it can still be true for the old link just after the drop.
        const int accepted = fake.connectionsAccepted();
        fake.dropConnections();
        ASSERT_TRUE(pumpUntil(
            [&] { return fake.connectionsAccepted() > accepted && deviceMgr.Client()->IsConnected(); }));
    }

    // Connects with the start answered by `reply`: exactly `message` reaches
    // the message procedure. Ends the link again.
    void expectStartFailure(const Json &reply, const QString &message)
    {
        // Messages from an earlier case would end the wait at once.
        messages.clear();
        // The reply has to be in place before connecting, because the client sends the start by
        // itself once the link is up.
        fake.setStartReply(reply);
        deviceMgr.DeviceMgrConnect(recordMessages());
        ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); })) << reply.dump();
        EXPECT_EQ(messages, std::vector<QString>{message});
        disconnectAndWait();
    }

    // Ends the link and waits until the fake has seen it go.
    void disconnectAndWait()
    {
        deviceMgr.DeviceMgrDisconnect();
        // Client() is null as soon as the disconnect returns, but the socket closes later. Without
        // this wait the old link could still be counted in the next step.
        ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    }

    QString params = kReaderParams;
    int provided = 0;
    QObject receiver;
    std::vector<QString> cards;
    std::vector<QString> messages;
};

// Connecting alone is enough to start reading: the start command follows without a further call.
// The request is compared byte for byte, with only the fresh id taken from what arrived.
TEST_F(DeviceMgrUnitTest, ConnectingStartsAutomaticReadingWithTheExactRequest)
{
    deviceMgr.DeviceMgrConnect(recordMessages());
    ASSERT_TRUE(pumpUntil([&] { return starts().size() == 1; }));
    const DeviceMgrRequest start = starts()[0];
    EXPECT_TRUE(DeviceMgrProtocol::IsCommandId(start.id)) << qPrintable(start.id);
    EXPECT_EQ(start.raw,
              QByteArray(R"({"jsonrpc":"2.0","method":"qbnx.cardop.auto_read_start","params":{"v": ")"
                         "eyJtb2RlIjoyLCJjb21wb3J0IjoxLCJjb21yYXRlIjoiOTYwMCIsInBpbiI6IkExQjJDM0Q0RTVG\r\n"
                         "NiIsImNybVZlcnNpb24iOjEsImNsaWVudElkIjoiUU1SQ2xpZW50In0="
                         R"("},"id":")") +
                  start.id.toLatin1() + "\"}");
    EXPECT_TRUE(start.wellFormed()) << qPrintable(start.error);
    EXPECT_EQ(start.params, kReaderParams);
    // The client offers exactly this subprotocol in the WebSocket handshake.
    EXPECT_EQ(fake.subprotocols(), QStringList{QStringLiteral("sgc")});

    // The acknowledgement with returnCode 0 shows nothing.
    ASSERT_TRUE(pumpUntil([&] { return fake.readingCount() == 1; }));
    // Gives a second start or an unwanted message time to appear before the counts are checked.
    pumpFor(50);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(cards.empty());
    EXPECT_EQ(provided, 1);
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(DeviceMgrUnitTest, ParameterTextsOutsideAsciiArriveIntact)
{
    // 120 characters of three bytes each are 360 bytes, so at 57 bytes a line this part alone
    // causes six breaks.
    params = QStringLiteral(R"({"mode":2,"comrate":"九千六百","clientId":"QMRClient","pad":")") +
             QString(120, QChar(0x8BFB)) + QStringLiteral("\"}");
    connectAndStart();
    const DeviceMgrRequest start = starts()[0];
    ASSERT_TRUE(start.wellFormed()) << qPrintable(start.error);
    EXPECT_EQ(start.params, params);
    EXPECT_GE(start.v.count("\r\n"), 4);
}

// The start's id stays in use after the acknowledgement, and card reads keep arriving under it.
// The third card repeats the first and is published again, so equal numbers are not filtered out.
TEST_F(DeviceMgrUnitTest, EveryCardReadUnderTheStartIdIsPublished)
{
    connectAndStart();
    readCard(QStringLiteral("10001234"));
    readCard(QStringLiteral("10005678"));
    readCard(QStringLiteral("10001234"));
    EXPECT_EQ(cards, (std::vector<QString>{QStringLiteral("10001234"), QStringLiteral("10005678"),
                                           QStringLiteral("10001234")}));
    EXPECT_TRUE(deviceMgr.CardNoReceived());

    // A result carried as a string counts the same.
    fake.setResultAsText(true);
    readCard(QStringLiteral("20009999"));
    EXPECT_TRUE(messages.empty());
}

// A card is published only if cmd is auto_read_no in any letter case, returnCode is the integer 0
// and CardNo is an acceptable string. Other replies are dropped without a message and without
// losing the link.
TEST_F(DeviceMgrUnitTest, RepliesUnderTheStartIdAreSortedByCmdAndReturnCode)
{
    connectAndStart();
    const QString id = starts()[0].id;
    struct Case {
        const char *reply;
        const char *published; // nullptr: nothing
    };
    const Case cases[] = {
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"A1"})", "A1"},
        {R"({"cmd":"AUTO_Read_NO","returnCode":0,"CardNo":"A2"})", "A2"},
        // A card number is text: a number, a Boolean or an object in its place is dropped.
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":1234567})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":true})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":{"no":"C1"}})", nullptr},
        // Blank, or with characters that turn or hide text.
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"   "})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"1234\u202e5678"})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"\u200b12345678"})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":3,"CardNo":"B1"})", nullptr},
        {R"({"cmd":"auto_read_no","CardNo":"B2"})", nullptr}, // no returnCode counts as -200
        {R"({"cmd":"auto_read_no","returnCode":"0","CardNo":"B3"})", nullptr},
        {R"({"CMD":"auto_read_no","returnCode":0,"CardNo":"B4"})", nullptr}, // member names are exact
        {R"({"cmd":"auto_read_no","returnCode":0,"cardno":"B5"})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":""})", nullptr},
        {R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"B6\u0007"})", nullptr},
        {R"({"cmd":"something_else","returnCode":0,"CardNo":"B7"})", nullptr},
        {R"({"cmd":"auto_read_start","returnCode":0})", nullptr},
        {R"([1,2,3])", nullptr},
    };
    std::vector<QString> expected;
    for (const Case &c : cases) {
        // The loop does not wait after each reply. The card read below comes last on the same
        // link, so by then these replies have been handled.
        fake.sendResult(id, Json::parse(c.reply));
        if (c.published)
            expected.push_back(QString::fromUtf8(c.published));
    }
    // One digit over the limit. The card that closes the sequence has exactly 64 and is accepted,
    // so both sides of the limit are covered.
    fake.sendResult(id, Json{{"cmd", "auto_read_no"}, {"returnCode", 0}, {"CardNo", std::string(65, '7')}});
    // The envelope is valid JSON, but the text carried as its result is not, which tests the
    // second parsing step.
    fake.sendRaw(QByteArray(R"({"jsonrpc":"2.0","result":"not json","id":")") + id.toLatin1() + "\"}");
    readCard(QString(64, QLatin1Char('7')));
    expected.push_back(QString(64, QLatin1Char('7')));
    EXPECT_EQ(cards, expected);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(deviceMgr.Client()->IsConnected());
    const QString log = logText();
    // A dropped number is logged by its length or its wrong type, not by its content. Length 3
    // fits both the three blanks and B6 followed by a control character.
    EXPECT_TRUE(log.contains(QStringLiteral("卡号无效,已丢弃[长度65]")));
    EXPECT_TRUE(log.contains(QStringLiteral("卡号无效,已丢弃[不是字符串]")));
    EXPECT_TRUE(log.contains(QStringLiteral("卡号无效,已丢弃[长度3]")));
    EXPECT_TRUE(log.contains(QStringLiteral("设备管理器应答不是有效的JSON")));
}

// Commands and outcomes have to be traceable in the log, while a card number may show only its
// last four digits.
TEST_F(DeviceMgrUnitTest, TheLogNamesCommandsButNeverTheKeyOrACardNumber)
{
    connectAndStart();
    readCard(QStringLiteral("6222020012345678"));
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    ASSERT_TRUE(pumpUntil([&] { return stops().size() == 1; }));
    deviceMgr.DeviceMgrDisconnect();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("qbnx.cardop.auto_read_start")));
    EXPECT_TRUE(log.contains(QStringLiteral("qbnx.cardop.auto_read_stop")));
    EXPECT_TRUE(log.contains(QStringLiteral("连接成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("5678")));
    // The last text is the Base64 form of the beginning of the start parameters. Logging the
    // encoded request would give away the key just as the plain text does.
    for (const char *secret : {"A1B2C3D4E5F6", "6222020012345678", "62220200", "eyJtb2Rl"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
}

// Without ErrorText the whole reply is quoted as an unknown error. A missing returnCode counts as
// a failure too, and cmd is compared without regard to case.
TEST_F(DeviceMgrUnitTest, FailedStartAndStopRepliesReachTheMessageProcedure)
{
    struct Case {
        Json reply;
        QString message;
    };
    const Case startCases[] = {
        {Json{{"cmd", "auto_read_start"}, {"returnCode", 3}, {"ErrorText", "读卡器未连接"}},
         QStringLiteral("开启自动读卡失败[读卡器未连接]")},
        {Json{{"cmd", "Auto_Read_Start"}, {"returnCode", 3}},
         QStringLiteral(R"(开启自动读卡失败[未知错误[{"cmd":"Auto_Read_Start","returnCode":3}]])")},
        {Json{{"cmd", "auto_read_start"}},
         QStringLiteral(R"(开启自动读卡失败[未知错误[{"cmd":"auto_read_start"}]])")},
    };
    for (const Case &c : startCases)
        expectStartFailure(c.reply, c.message);

    // The fake still holds the last failing start reply, which would keep connectAndStart from
    // getting through.
    fake.setStartReply(Json{{"cmd", "auto_read_start"}, {"returnCode", 0}});
    // The first stop reply has no cmd at all and is still recognised, so its id is enough to tie
    // it to the stop command.
    const Case stopCases[] = {
        {Json{{"returnCode", 1}, {"ErrorText", "未在读卡"}}, QStringLiteral("停止自动读卡失败[未在读卡]")},
        {Json{{"cmd", "auto_read_stop"}},
         QStringLiteral(R"(停止自动读卡失败[未知错误[{"cmd":"auto_read_stop"}]])")},
    };
    for (const Case &c : stopCases) {
        messages.clear();
        fake.setStopReply(c.reply);
        connectAndStart();
        // Reading a card sets the mark that the check after the stop expects to be cleared.
        // Without a card that check would hold from the beginning.
        readCard(QStringLiteral("30001111"));
        deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
        ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); })) << c.reply.dump();
        EXPECT_EQ(messages, std::vector<QString>{c.message});
        // Whatever the stop reply says, the next connection starts reading again.
        EXPECT_FALSE(deviceMgr.CardNoReceived());
        disconnectAndWait();
    }
}

// A failure reply that echoes the start parameters, or a card number read
// before, must not carry the card key or the number into the messages or the log.
TEST_F(DeviceMgrUnitTest, EchoedKeysAndCardNumbersAreMaskedInFailureTexts)
{
    struct Case {
        Json reply;
        QString message;
    };
    // No card has been read when these replies arrive, so the second row also shows that a CardNo
    // member is masked although the client has not met that number before.
    const Case startCases[] = {
        // The parameters repeated in free text.
        {Json{{"cmd", "auto_read_start"},
              {"returnCode", 3},
              {"ErrorText", "参数无效: pin=A1B2C3D4E5F6, mode=2"}},
         QStringLiteral("开启自动读卡失败[参数无效: pin=****E5F6, mode=2]")},
        // The parameters repeated as members, without an ErrorText.
        {Json{{"cmd", "auto_read_start"},
              {"returnCode", 3},
              {"echo", Json{{"pin", "A1B2C3D4E5F6"}, {"CardNo", "6222020012345678"}}}},
         QStringLiteral(R"(开启自动读卡失败[未知错误[{"cmd":"auto_read_start","returnCode":3,)"
                        R"("echo":{"pin":"****E5F6","CardNo":"****5678"}}]])")},
    };
    for (const Case &c : startCases)
        expectStartFailure(c.reply, c.message);

    // A stop failure naming the card read on this link.
    fake.setStartReply(Json{{"cmd", "auto_read_start"}, {"returnCode", 0}});
    fake.setStopReply(Json{{"returnCode", 1}, {"ErrorText", "卡6222020012345678仍在读卡器上"}});
    messages.clear();
    connectAndStart();
    // The stop failure names the number in the middle of a sentence. Reading the card first makes
    // it a number the client knows and can find there.
    readCard(QStringLiteral("6222020012345678"));
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("停止自动读卡失败[卡****5678仍在读卡器上]")});
    disconnectAndWait();

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("pin=****E5F6"))) << log.toStdString();
    for (const char *secret : {"A1B2C3D4E5F6", "6222020012345678"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
}

// Four links follow one another. Links 1, 2 and 4 get a start, but link 3 does not, because a card
// was read on link 2 and the stop that clears the mark came only later.
TEST_F(DeviceMgrUnitTest, ReconnectionStartsReadingUnlessACardArrivedSinceTheLastStop)
{
    connectAndStart();
    // No card yet: a lost link means a new start on the new link.
    dropAndReconnect();
    ASSERT_TRUE(pumpUntil([&] { return starts().size() == 2; }));
    EXPECT_EQ(starts()[1].connection, 2);

    // After a card the device manager keeps the session: no start again.
    ASSERT_TRUE(pumpUntil([&] { return fake.readingCount() == 1; }));
    readCard(QStringLiteral("40001111"));
    dropAndReconnect();
    // Requests on a link arrive in order; once the stop is there, a start
    // would have been there before it.
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    ASSERT_TRUE(pumpUntil([&] { return stops().size() == 1; }));
    EXPECT_EQ(stops()[0].connection, 3);
    EXPECT_EQ(starts().size(), 2u);

    // The stop reply clears the mark: the next link starts reading again.
    ASSERT_TRUE(pumpUntil([&] { return !deviceMgr.CardNoReceived(); }));
    // The mark is cleared by the stop's reply and not by sending the stop, so dropping the link
    // any earlier could still suppress the next start.
    dropAndReconnect();
    ASSERT_TRUE(pumpUntil([&] { return starts().size() == 3; }));
    EXPECT_EQ(starts()[2].connection, 4);
    EXPECT_TRUE(messages.empty());
}

// The disconnect must let data already queued go out before the socket closes. Closing at once
// would lose the stop and leave the device manager reading.
TEST_F(DeviceMgrUnitTest, StopThenDisconnectAtOnceStillDeliversTheStop)
{
    connectAndStart();
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    deviceMgr.DeviceMgrDisconnect();
    // The unit lets go of its client immediately, while delivery of the stop and the closing of
    // the link go on in the event loop.
    EXPECT_EQ(deviceMgr.Client(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return stops().size() == 1; }));
    const DeviceMgrRequest stop = stops()[0];
    // The stop carries only the clientId, and its id is a new one rather than that of the start.
    EXPECT_EQ(stop.raw, QByteArray(R"({"jsonrpc":"2.0","method":"qbnx.cardop.auto_read_stop",)"
                                   R"("params":{"v": "eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9"},"id":")") +
                            stop.id.toLatin1() + "\"}");
    EXPECT_TRUE(DeviceMgrProtocol::IsCommandId(stop.id));
    EXPECT_NE(stop.id, starts()[0].id);
    EXPECT_EQ(stop.params, QStringLiteral(R"({"clientId":"QMRClient"})"));
    ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    // Longer than the maximum pause of 80 ms between attempts, so a reconnection started by
    // mistake would show up in the count.
    pumpFor(100);
    EXPECT_EQ(fake.connectionsAccepted(), 1);
}

// An exception from the provider ends this start only. Its text goes into the brackets of the
// usual failure message, and the link stays open.
TEST_F(DeviceMgrUnitTest, AFailingParameterProviderSendsNothingAndKeepsTheLink)
{
    deviceMgr.SetReadCardParamsProvider(
        []() -> QString { throw QmrError(QStringLiteral("未设置读卡密钥")); });
    deviceMgr.DeviceMgrConnect(recordMessages());
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("开启自动读卡失败[未设置读卡密钥]")});
    EXPECT_TRUE(deviceMgr.Client()->IsConnected());
    pumpFor(100);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(fake.connectionCount(), 1);
}

// The switch is looked at in each procedure and not just when connecting, so turning it off takes
// effect on a link that is already up.
TEST_F(DeviceMgrUnitTest, SwitchedOffNothingHappensAtAll)
{
    setReadCard(false);
    deviceMgr.DeviceMgrConnect(recordMessages());
    // With the switch off no client object is created, and the calls below must cope with that.
    EXPECT_EQ(deviceMgr.Client(), nullptr);
    deviceMgr.DeviceMgr_AutoReadCardSettle_Start();
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    deviceMgr.DeviceMgrDisconnect();
    pumpFor(300);
    EXPECT_EQ(fake.connectionsAccepted(), 0);
    EXPECT_EQ(provided, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(logText().isEmpty());

    // Switched off while connected: start and stop do nothing.
    setReadCard(true);
    connectAndStart();
    setReadCard(false);
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    deviceMgr.DeviceMgr_AutoReadCardSettle_Start();
    pumpFor(100);
    // The single request is the start from connectAndStart. Neither call made after switching off
    // has added one.
    EXPECT_EQ(fake.requests().size(), 1u);
}

// A stop that cannot be sent goes into the log only. The customer-facing message procedure is left
// alone.
TEST_F(DeviceMgrUnitTest, StopWithoutALinkOnlyLogs)
{
    fake.stop();
    deviceMgr.DeviceMgrConnect(recordMessages());
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
    // Removes the connection failures reported so far, so that the check right after the stop sees
    // only what the stop itself causes.
    messages.clear();
    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("停止自动读卡失败[设备管理器未连接]")));
}

TEST_F(DeviceMgrUnitTest, ShutdownWhileReconnectingStartsNoNewAttempt)
{
    fake.stop();
    deviceMgr.DeviceMgrConnect(recordMessages());
    // Three failures show that the client keeps trying by itself and reports each failed attempt.
    // With the pauses of the fixture this takes only a fraction of a second.
    ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 3; }));
    for (const QString &m : messages)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^设备管理器连接失败\\[.+\\],请联系服务员$"))
                        .match(m)
                        .hasMatch())
            << qPrintable(m);
    deviceMgr.DeviceMgrDisconnect();
    // Counted after the disconnect, so a report from an attempt that was still pending would raise
    // the number later.
    const size_t reported = messages.size();
    fake.start();
    // Well over the longest pause of 80 ms, so a retry timer that survived the disconnect would
    // have fired by now.
    pumpFor(300);
    EXPECT_EQ(fake.connectionsAccepted(), 0);
    EXPECT_EQ(messages.size(), reported);
}

// The signal is raised while the client is still handling the reply, so the client object has to
// outlast that call even though the unit has already let go of it.
TEST_F(DeviceMgrUnitTest, ASubscriberMayDisconnectFromInsideACardRead)
{
    connectAndStart();
    QObject closer;
    // The recorder was connected in SetUp and Qt calls receivers in the order of connection, so
    // the card is recorded before this handler disconnects.
    QObject::connect(&TMessageBus::Instance(), &TMessageBus::TMessage_ReadCardNo, &closer,
                     [this](const QString &) { deviceMgr.DeviceMgrDisconnect(); });
    readCard(QStringLiteral("50001234"));
    EXPECT_EQ(deviceMgr.Client(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    pumpFor(100);
    EXPECT_EQ(fake.connectionsAccepted(), 1);
}

// The unit's state belongs to its owner: destroying the owner ends the link,
// also from inside one of the unit's own events, and a second owner starts
// afresh (no card state carried over).
TEST_F(DeviceMgrUnitTest, DestroyingTheOwnerEndsTheLink)
{
    auto owner = std::make_unique<TDeviceMgr>();
    owner->SetEndpoint(endpoint());
    owner->SetReadCardParamsProvider([this] { return params; });
    owner->DeviceMgrConnect(recordMessages());
    ASSERT_TRUE(pumpUntil([&] { return fake.readingCount() == 1; }));
    QObject closer;
    // Destroys the unit while its own event is still on the call stack. Code that runs after
    // publishing a card must therefore not touch the unit without checking that it still exists.
    QObject::connect(&TMessageBus::Instance(), &TMessageBus::TMessage_ReadCardNo, &closer,
                     [&](const QString &) { owner.reset(); });
    readCard(QStringLiteral("50005678"));
    EXPECT_EQ(owner, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return fake.connectionCount() == 0; }));
    EXPECT_TRUE(messages.empty());

    // The fixture's own unit never saw that card: it connects and starts reading.
    EXPECT_FALSE(deviceMgr.CardNoReceived());
    connectAndStart();
    // One start came from the destroyed owner and one from the fixture's unit. A card mark shared
    // between units would have suppressed the second.
    EXPECT_EQ(starts().size(), 2u);
}

// Follows a failure over the whole way to the display: the unit's message procedure puts it into
// the queue, and the queue's thread object hands it on with its category.
TEST_F(DeviceMgrUnitTest, FailuresReachTheTitleLineThroughTheMessageQueue)
{
    fake.stop();
    MessageQueueModule::Start();
    std::vector<std::pair<QString, QString>> shown;
    MessageThread()->SetOnUpdateMessage([&](const QString &category, const QString &message) {
        // Updates with an empty text carry no failure and would otherwise end the wait too early.
        if (!message.isEmpty())
            shown.emplace_back(category, message);
    });
    deviceMgr.DeviceMgrConnect(DeviceMgrMessageQueueProc());
    // Kept in a variable instead of being asserted here. A fatal check would return at once and
    // leave the queue running with a handler that refers to the local list.
    const bool arrived = pumpUntil([&] { return !shown.empty(); });
    // The source of messages is shut down first, then the handler is removed, and the queue stops
    // last.
    deviceMgr.DeviceMgrDisconnect();
    MessageThread()->SetOnUpdateMessage({});
    MessageQueueModule::Stop();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(shown[0].first, QStringLiteral("设备管理器"));
    EXPECT_TRUE(shown[0].second.startsWith(QStringLiteral("设备管理器连接失败[")));
}

} // namespace
