/*
 * Tests the round trip that the catering calls share: how a body is framed, how the answer's
 * envelope is judged, what is logged and masked, and how time limits and a stopped module behave.
 * Tests post to an echo route or use the shop and plugin queries, then compare the result or error
 * with the requests the fake recorded and the log entries that were captured. Both records grow
 * during a test, so the counts and indices depend on the order of the calls. A queued answer
 * replaces the route for one request only.
 */
#include "CateringFixture.h"
#include "foundation/Health.h"

#include <QDate>
#include <QRegularExpression>
#include <thread>

namespace {

using cytest::messageOf;
// Answered by the route from SetUp, which some tests replace with one of their own.
const QByteArray kEcho = "/zq8/canyin/test/echo";

class RequestFrame : public CateringTest {
protected:
    void SetUp() override
    {
        CateringTest::SetUp();
        // Answers with the request's own body as "data".
        server.setRoute(
            kEcho, [](const FakeCateringServer::Call &call) { return FakeCateringServer::ok(call.body); });
    }
};

// A call without a request value still posts, but with an entirely empty body: not even the byte
// order mark is sent.
TEST_F(RequestFrame, PostsWithoutBodyWhenThereIsNoRequestValue)
{
    const TShopInfo shop = CYGetShopInformation();
    EXPECT_EQ(shop.Name, QStringLiteral("示例食堂一店"));
    const auto reqs = server.http().requestsFor(cypath::shop);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, QByteArray("POST"));
    EXPECT_EQ(reqs[0].body, QByteArray());
    EXPECT_EQ(reqs[0].header("Content-Type"), QByteArray("application/json"));
}

TEST_F(RequestFrame, BodyIsIndentedUtf8WithByteOrderMark)
{
    Json body = Json::object();
    body["name"] = "红烧肉";
    body["qty"] = 1.5;
    body["list"] = Json::array({1, "x"});
    const Json answer = CYPost(QString::fromLatin1(kEcho), body);
    EXPECT_EQ(answer["data"], body);
    const auto bodies = server.bodiesFor(kEcho);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(
        bodies[0],
        withBom("{\n  \"name\": \"红烧肉\",\n  \"qty\": 1.5,\n  \"list\": [\n    1,\n    \"x\"\n  ]\n}"));
}

TEST_F(RequestFrame, ChecksTheEnvelope)
{
    // Only the integer 1 is success: 1.5 fails although it would truncate to 1. Member names match
    // in any letter case, so "CODE" works. An answer that is no object has neither code nor
    // message and gives the general error, while a message that is no text is shown as its JSON,
    // such as "[]".
    struct Case {
        QByteArray answer;
        QString error; // empty: passes
    } cases[] = {
        {R"({"code":0,"msg":"x"})", QStringLiteral("x")},
        {R"({"code":1})", QString()},
        {R"({"CODE":1,"Data":{}})", QString()},
        {R"({})", QStringLiteral("未知错误")},
        {R"({"code":2,"msg":"库存不足"})", QStringLiteral("库存不足")},
        {R"({"code":1.5,"msg":"m"})", QStringLiteral("m")},
        {R"([1])", QStringLiteral("未知错误")},
        // A blank message says no more than a missing one.
        {R"({"code":0,"msg":""})", QStringLiteral("未知错误")},
        {R"({"code":0,"msg":" \r\n"})", QStringLiteral("未知错误")},
        {R"({"code":0,"msg":null})", QStringLiteral("未知错误")},
        {R"({"code":0,"msg":[]})", QStringLiteral("[]")},
        // Too deep to read is an error of its own, not a crash.
        {"{\"code\":1,\"data\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
         QStringLiteral("JSON嵌套超过64层")},
    };
    for (const auto &c : cases) {
        server.answerOnce(kEcho, ScriptedAnswer::json(c.answer));
        const QString got = messageOf([] { CYPost(QString::fromLatin1(kEcho)); });
        // messageOf gives "<no error>" when nothing is raised, so an empty expectation is turned
        // into that text.
        EXPECT_EQ(got, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error) << c.answer.constData();
        server.http().clearRequests();
    }
}

TEST_F(RequestFrame, ALongMessageIsCutToWhatAnErrorCarries)
{
    // The message is a JSON array, so the error shows its text. The closing 0 takes up the last
    // comma and keeps the array valid.
    const QByteArray msg = QByteArray("[") + QByteArray("\"库存不足\",").repeated(100000) + "0]";
    server.answerOnce(kEcho, ScriptedAnswer::json("{\"code\":0,\"msg\":" + msg + "}"));
    const QString got = messageOf([] { CYPost(QString::fromLatin1(kEcho)); });
    // The cut counts characters of the decoded text, not bytes: cutting UTF-8 by bytes could split
    // a Chinese character. The dots come on top of the limit.
    EXPECT_EQ(got, QString::fromUtf8(msg).left(CYMaxMessageChars) + QStringLiteral("..."));
}

TEST_F(RequestFrame, StatusOtherThan200IsLoggedAsAnErrorOnly)
{
    // The body is valid JSON on purpose, so that the status alone makes the call fail.
    server.answerOnce(cypath::shop, ScriptedAnswer::json("{}", 500, "Internal Server Error"));
    EXPECT_EQ(messageOf([] { CYGetShopInformation(); }), QStringLiteral("500: Internal Server Error"));
    const auto entries = logEntries();
    // A single entry: the answer does not get a normal line of its own besides the error.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelError);
    // Only the end is compared, because the start of an entry holds the time taken, which varies.
    EXPECT_TRUE(entries[0].text.endsWith(QStringLiteral("\r\n500: Internal Server Error")))
        << entries[0].text.toStdString();
}

TEST_F(RequestFrame, AnswerThatIsNotJsonIsLoggedTwice)
{
    server.answerOnce(cypath::shop, ScriptedAnswer::json("<html>oops</html>"));
    // The parser's wording is not pinned here; the test only requires that the log repeats the
    // text that was raised.
    const QString error = messageOf([] { CYGetShopInformation(); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    const auto entries = logEntries();
    // With status 200 the answer is logged as received, and the parse error follows as a second
    // entry. The raw text is thus kept for finding out what the server sent.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelNormal);
    EXPECT_TRUE(entries[0].text.endsWith(QStringLiteral("\r\n<html>oops</html>")));
    EXPECT_EQ(entries[1].level, TFileLog::LevelError);
    EXPECT_TRUE(entries[1].text.endsWith(QStringLiteral("\r\n") + error));
}

TEST_F(RequestFrame, MissingOrBadServerFailsBeforeAnyRequest)
{
    setServer(QString());
    EXPECT_EQ(messageOf([] { CYGetShopInformation(); }), QStringLiteral("未配置餐饮服务IP"));
    // A scheme, a path, a user part before "@" and a port above 65535: the setting may hold none
    // of them. The "@" form would otherwise name a different host from the one it seems to start
    // with.
    for (const QString &bad : {QStringLiteral("http://127.0.0.1"), QStringLiteral("127.0.0.1/zq8"),
                               QStringLiteral("evil.com@127.0.0.1"), QStringLiteral("127.0.0.1:99999")}) {
        setServer(bad);
        const QString error = messageOf([] { CYGetShopInformation(); });
        EXPECT_NE(error, QStringLiteral("<no error>")) << bad.toStdString();
        // The message has to name the setting, so that whoever reads it knows what to correct.
        EXPECT_TRUE(error.contains(QStringLiteral("CYServer"))) << error.toStdString();
    }
    EXPECT_EQ(server.http().requestCount(), 0u);
    const auto entries = logEntries();
    // One entry for the empty setting and four for the bad ones: failures before any request are
    // logged too.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelError);
    EXPECT_TRUE(entries[0].text.endsWith(QStringLiteral("\r\n未配置餐饮服务IP")));
}

TEST_F(RequestFrame, LogLineHoldsTimingRequestAndAnswer)
{
    // The health record is shared by the process, so counts left by earlier tests have to go
    // before exactly one is expected.
    Health::Reset();
    EXPECT_TRUE(CYIsPluginEnabled(QStringLiteral("2003070")));
    // The same round trip goes to the health record.
    EXPECT_EQ(Health::Snapshot()["cateringRoundTrip"]["count"], 1);
    const auto entries = logEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelNormal);
    // Anchored at both ends, so nothing else may stand in the entry; only the milliseconds may
    // vary. The request is logged compactly on one line, not in the indented form that is sent.
    const QRegularExpression line(QStringLiteral(
        R"(^\(\d+ ms\)/zq8/canyin/index/index/getplugindata \| \["2003070"\]\r\n\{"code":1,"msg":"","data":\{"2003070":true\}\}$)"));
    EXPECT_TRUE(line.match(entries[0].text).hasMatch()) << entries[0].text.toStdString();
}

TEST_F(RequestFrame, SecretsAreMaskedInTheLogButSentInTheClear)
{
    // Replaces the echo, so that the answer carries secrets of its own under names the request
    // does not use.
    server.setRoute(kEcho, [](const FakeCateringServer::Call &) {
        return FakeCateringServer::ok(Json{{"cardNo", "6222000011112222"}, {"Pin", "A1B2C3D4E5F6"}});
    });
    Json body = Json::object();
    // The spelling "PayCode" and the nested "tokenId" below check that masking ignores letter case
    // and reaches inner objects.
    body["PayCode"] = "281234567890123456";
    body["extra"] = Json{{"tokenId", "tok-0123456789"}};
    CYPost(QString::fromLatin1(kEcho), body);
    // An answer cut off half-way fails to parse; its log lines are masked too.
    server.answerOnce(kEcho, ScriptedAnswer::json(R"({"code":1,"data":{"cardNo":"6222000011119999")"));
    EXPECT_NE(messageOf([&] { CYPost(QString::fromLatin1(kEcho), body); }), QStringLiteral("<no error>"));

    // Masking must work on a copy for the log: the server still needs the real payment code and
    // token.
    const QByteArray wire = server.bodiesFor(kEcho).at(0);
    EXPECT_TRUE(wire.contains("281234567890123456"));
    EXPECT_TRUE(wire.contains("tok-0123456789"));

    const auto entries = logEntries();
    // One entry for the good call, then two for the cut-off answer: its raw text and the parse
    // error.
    ASSERT_EQ(entries.size(), 3u);
    QString all;
    for (const auto &e : entries)
        all += e.text + QLatin1Char('\n');
    for (const char *secret :
         {"281234567890123456", "tok-0123456789", "6222000011112222", "A1B2C3D4E5F6", "6222000011119999"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral(R"("PayCode":"****3456")")));
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral(R"("cardNo":"****2222")")));
    // The cut-off text cannot be parsed, so its masking has to work on the raw characters: the
    // number ends in 9999 and becomes ****9999.
    EXPECT_TRUE(entries[1].text.contains(QStringLiteral(R"("cardNo":"****9999")")));

    // And the day's log file itself holds no secret either.
    const QString logFile = root.path() + QStringLiteral("/Logs/") +
                            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral("/API-CY.log");
    // The captured entries do not show what reached the disk, so the file is read back and
    // searched as well.
    const QByteArray written = testsupport::readFile(logFile);
    EXPECT_TRUE(written.contains("****3456")) << logFile.toStdString();
    for (const char *secret :
         {"281234567890123456", "tok-0123456789", "6222000011112222", "6222000011119999"})
        EXPECT_FALSE(written.contains(secret)) << secret;
}

// The server may repeat what it was sent in free text, where no member name
// gives it away: the secrets of the request in flight are masked by value.
TEST_F(RequestFrame, SecretsTheServerRepeatsInItsTextAreMaskedByValue)
{
    // These three values are what must be recognised later in free text; the card number sits one
    // level down to show that nested members count.
    Json body = Json::object();
    body["payCode"] = "281234567890123456";
    body["member"] = Json{{"CardNo", "6222000011112222"}};
    body["tokenId"] = "tok-0123456789";

    // A failure whose message quotes the payment code and the card number.
    server.setRoute(kEcho, [](const FakeCateringServer::Call &) {
        return FakeCateringServer::failure(
            0, QStringLiteral("支付码281234567890123456已失效, 卡6222000011112222余额不足"));
    });
    // The error raised to the caller is masked as well, since it may be shown or logged elsewhere:
    // the code ending in 3456 becomes ****3456.
    EXPECT_EQ(messageOf([&] { CYPost(QString::fromLatin1(kEcho), body); }),
              QStringLiteral("支付码****3456已失效, 卡****2222余额不足"));

    // A success whose other members repeat the token and the code.
    server.setRoute(kEcho, [](const FakeCateringServer::Call &) {
        return FakeCateringServer::ok(
            Json{{"remark", "paid with 281234567890123456"}, {"trace", Json::array({"tok-0123456789"})}});
    });
    const Json answer = CYPost(QString::fromLatin1(kEcho), body);
    EXPECT_EQ(qjson::toText(*qjson::findPath(answer, "data.remark")), "paid with 281234567890123456")
        << "the caller still gets the answer as the server sent it";

    const auto entries = logEntries();
    ASSERT_EQ(entries.size(), 3u); // the failure's answer and its error, then the success
    for (const auto &e : entries) {
        // Adds the entry's text to any failure inside the loop, so one can see which entry held
        // the secret.
        SCOPED_TRACE(e.text.toStdString());
        for (const char *secret : {"281234567890123456", "6222000011112222", "tok-0123456789"})
            EXPECT_FALSE(e.text.contains(QLatin1String(secret))) << secret;
    }
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral("支付码****3456已失效, 卡****2222余额不足")));
    EXPECT_EQ(entries[1].level, TFileLog::LevelError);
    EXPECT_TRUE(entries[1].text.endsWith(QStringLiteral("\r\n支付码****3456已失效, 卡****2222余额不足")));
    EXPECT_TRUE(entries[2].text.contains(QStringLiteral("paid with ****3456")));
    // An array element has no member name to go by, so the token can only have been found by its
    // value.
    EXPECT_TRUE(entries[2].text.contains(QStringLiteral(R"(["****6789"])")));
}

TEST_F(RequestFrame, WithoutAnswerValueTheAnswerIsNotChecked)
{
    // The token probe: only whether the server answers at all counts.
    server.answerOnce(kEcho, ScriptedAnswer::json(R"({"code":0,"msg":"no token"})"));
    // With no place for the answer, code 0 raises nothing.
    EXPECT_NO_THROW(CYRequest(QString::fromLatin1(kEcho), std::nullopt, nullptr));
    server.answerOnce(kEcho, ScriptedAnswer::json("{}", 404, "Not Found"));
    // The HTTP status is still checked, so a missing path is reported even though the answer is
    // not wanted.
    EXPECT_EQ(messageOf([] { CYRequest(QString::fromLatin1(kEcho), std::nullopt, nullptr); }),
              QStringLiteral("404: Not Found"));
    const auto entries = logEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelNormal);
    // The entry ends right after the path: without an answer value, the text that came back is not
    // written to the log.
    EXPECT_TRUE(entries[0].text.endsWith(QString::fromLatin1(kEcho) + QStringLiteral("\r\n")));
    EXPECT_EQ(entries[1].level, TFileLog::LevelError);
}

TEST_F(RequestFrame, ResponseTimeOutComesFromTheTriple)
{
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"code":1,"data":{}})");
    slow.delayMs = 1500;
    server.answerOnce(kEcho, slow);
    Json answer;
    EXPECT_NE(messageOf([&] {
                  // The answer takes 1500 ms and the third limit allows 200. The other two limits
                  // are the same in both calls, so the failure comes from the third.
                  CYRequest(QString::fromLatin1(kEcho), std::nullopt, &answer, CYTimeouts{5000, 3000, 200});
              }),
              QStringLiteral("<no error>"));
    // The slow answer was used up by the first call, so this one gets the echo route's answer
    // without the delay.
    EXPECT_NO_THROW(
        CYRequest(QString::fromLatin1(kEcho), std::nullopt, &answer, CYTimeouts{5000, 3000, 5000}));
    EXPECT_TRUE(answer.contains("data"));
}

TEST_F(RequestFrame, FinalizedModuleRaisesAndStartsAgain)
{
    EXPECT_TRUE(CYIsPluginEnabled(QStringLiteral("2003070")));
    CYFinalize();
    EXPECT_FALSE(CYIsStarted());
    EXPECT_EQ(messageOf([] { CYGetShopInformation(); }), QStringLiteral("餐饮模块未启动"));
    // This flag was fetched a moment ago, yet a stopped module raises instead of answering from
    // its cache.
    EXPECT_EQ(messageOf([] { CYIsPluginEnabled(QStringLiteral("2003070")); }),
              QStringLiteral("餐饮模块未启动"));
    EXPECT_EQ(messageOf([] { CYGetLoginLogoTitle(); }), QStringLiteral("餐饮模块未启动"));
    // Only the very first call reached the server; those made while stopped sent nothing.
    EXPECT_EQ(server.http().requestCount(), 1u);

    CYInitialize();
    CYInitialize(); // a second start while running changes nothing
    // The flag is turned round so that a value left over from before the stop would be noticed.
    server.setPluginFlag(QStringLiteral("2003070"), false);
    // A fresh module has fresh caches.
    EXPECT_FALSE(CYIsPluginEnabled(QStringLiteral("2003070")));
    EXPECT_EQ(requestsTo(cypath::plugin), 2u);
}

TEST_F(RequestFrame, FinalizeDuringARequestLeavesItIntact)
{
    ScriptedAnswer slow = FakeCateringServer::ok(Json{{"name", "慢店"}});
    // The delay keeps the request open long enough for the module to be stopped in the middle of
    // it.
    slow.delayMs = 1000;
    server.answerOnce(cypath::shop, slow);
    QString name, error;
    std::thread caller([&] {
        // An exception leaving the thread would end the whole test program, so its text is carried
        // out for the check below.
        try {
            name = CYGetShopInformation().Name;
        } catch (const std::exception &e) {
            error = errorText(e);
        }
    });
    // The server records the request before it starts its delay: the call is in flight now.
    EXPECT_TRUE(testsupport::spinUntil([&] { return requestsTo(cypath::shop) == 1; }));
    CYFinalize();
    // Both strings are written by the other thread and may only be read after the join.
    caller.join();
    EXPECT_EQ(error, QString());
    EXPECT_EQ(name, QStringLiteral("慢店"));
}

} // namespace
