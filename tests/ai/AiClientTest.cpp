/*
 * Runs the AI client operations against a fake HTTP server and checks both what goes out on the
 * wire and what comes back as a result or an error. The fixture starts the server, points an
 * endpoint record at it and finalizes the AI module after each test. A test usually queues a
 * scripted answer for a path, calls the operation and reads the recorded request back. One table
 * of operations drives the checks on status, transport failure and server setting. The last two
 * tests cover the answer envelope and need no server.
 */
#include "ai/AiClient.h"
#include "AiTestUtil.h"
#include "FakeAiServer.h"
#include "TestSupport.h"
#include "ai/AiLibrary.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

using aitest::errorOf;

namespace {

// Bytes that would break a sloppy encoder: a CRLF, a dash run like a boundary, a NUL.
const QByteArray kImage = QByteArray("\xFF\xD8\xFF\xE0JFIF\r\n--not-a-boundary\r\n", 28) +
                          QByteArray(1, '\0') + QByteArray("tail\xFF\xD9");

// Braces and upper-case hex digits are required, and one of four extensions must follow. The
// leading anchor makes a name with a path in front of it fail.
const QRegularExpression kGuidName(QStringLiteral(
    R"(^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.(jpg|jpeg|png|bmp)$)"));

// Joins the text of the matching log files found at any depth under the data root. The order of
// the files is not fixed, so callers should search the text and not rely on positions. With no
// matching file the result is empty, which would satisfy a check that something is absent.
QString apiLogText()
{
    QString all;
    QDirIterator it(QmrPaths::dataRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.contains(QLatin1String("API-AI")) && name.endsWith(QLatin1String(".log")))
            all += QString::fromUtf8(testsupport::readFile(path));
    }
    return all;
}

// The boundary is taken from the request's own Content-Type header, so a header that disagrees
// with the body shows up as wrong or missing parts.
std::vector<HttpBody::Part> partsOf(const RecordedRequest &r)
{
    return HttpBody::parseMultipart(r.body, r.header("Content-Type"));
}

// Each test gets a new fixture object, so recorded requests, queued answers and changes to the
// endpoint do not carry over to the next test.
class AiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFileLog::InitializeModule(QmrPaths::logRoot());
        server.start();
        ep.Server = server.hostPort();
        ep.ImageFormat = QStringLiteral("jpg");
    }
    // Runs after every test here, also after those that never call AIInitialize and those that
    // have already finalized. AIFinalize therefore has to tolerate both.
    void TearDown() override { AIFinalize(); }

    // Members are built in this order before SetUp runs, so the root is in place when SetUp asks
    // for the log path. It is also destroyed last, after the server.
    testsupport::ScopedDataRoot root;
    FakeAiServer server;
    AiEndpoint ep;
};

} // namespace

TEST_F(AiClientTest, PredictSendsOneImagePartAndReturnsTheAnswerAsSent)
{
    // The outer blanks, the line break inside the object and the non-ASCII text are deliberate:
    // trimming, reformatting or a wrong decoding would each make the comparison below fail.
    const QByteArray answer = "  {\"code\":0, \"msg\":\"识别成功\",\n \"success\":true, \"data\":[]}\n";
    server.enqueue("/dmp/ai/predict", ScriptedAnswer::json(answer));
    EXPECT_EQ(AIPredict(kImage, ep), QString::fromUtf8(answer));

    const auto sent = server.requestsFor("/dmp/ai/predict");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_TRUE(sent[0].header("Content-Type").startsWith("multipart/form-data; boundary="));
    const auto parts = partsOf(sent[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_TRUE(kGuidName.match(QString::fromUtf8(parts[0].fileName)).hasMatch())
        << parts[0].fileName.toStdString();
    EXPECT_TRUE(parts[0].fileName.endsWith(".jpg"));
    EXPECT_EQ(parts[0].contentType, "image/jpeg");
    EXPECT_EQ(parts[0].data, kImage);

    // The same on the wire, byte for byte.
    const QByteArray head = "Content-Disposition: form-data; name=\"files\"; filename=\"" +
                            parts[0].fileName + "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    EXPECT_TRUE(sent[0].body.contains(head + kImage + "\r\n--")) << sent[0].body.toStdString();

    // A fresh name for every upload.
    AIPredict(kImage, ep);
    // Index 1 is the second upload to this path. Its name is compared with the first, so a name
    // that is constant or derived from the image bytes fails.
    EXPECT_NE(partsOf(server.requestsFor("/dmp/ai/predict")[1])[0].fileName, parts[0].fileName);
}

TEST_F(AiClientTest, ImageNameAndTypeFollowTheKnownFormatsOnly)
{
    // The extension keeps the accepted spelling in lower case: "JPEG" gives .jpeg, not .jpg,
    // though both share image/jpeg. Anything outside the known formats falls back to jpg as a
    // whole. For "png\r\nX: y" that means no part of the value is used, so the line break cannot
    // start a new header line in the part.
    const struct {
        const char *format;
        const char *extension;
        const char *type;
    } cases[] = {
        {"jpg", "jpg", "image/jpeg"}, {"JPEG", "jpeg", "image/jpeg"},   {"png", "png", "image/png"},
        {"PnG", "png", "image/png"},  {"bmp", "bmp", "image/bmp"},      {"gif", "jpg", "image/jpeg"},
        {"", "jpg", "image/jpeg"},    {"../../x", "jpg", "image/jpeg"}, {"png\r\nX: y", "jpg", "image/jpeg"},
    };
    for (const auto &c : cases) {
        // Drops the requests of the earlier cases, so the size check below counts this case alone
        // and sent[0] belongs to it.
        server.clearRequests();
        ep.ImageFormat = QString::fromUtf8(c.format);
        AIPredict(kImage, ep);
        const auto sent = server.requestsFor("/dmp/ai/predict");
        ASSERT_EQ(sent.size(), 1u) << c.format;
        const auto parts = partsOf(sent[0]);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_TRUE(parts[0].fileName.endsWith(QByteArray(".") + c.extension)) << c.format;
        EXPECT_TRUE(kGuidName.match(QString::fromUtf8(parts[0].fileName)).hasMatch()) << c.format;
        EXPECT_EQ(parts[0].contentType, c.type) << c.format;
    }
}

TEST_F(AiClientTest, ModifySendsImageAndCompactInfoInOrderAndLogsIt)
{
    // Needed here because this test reads the log; the tests that look only at requests do without
    // it.
    AIInitialize();
    QList<TAIModify> fixes;
    fixes.append(TAIModify{"A2", QStringLiteral("红烧肉"), "A1", QStringLiteral("青椒\"肉丝"),
                           TAiRect{100, 50, 40, 20}});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold and would round to ...992. Seeing
    // it unchanged in the JSON proves that the coordinates stay 64-bit integers all the way. The
    // "&" and "+" must also arrive unescaped, since a multipart field is not form-encoded.
    fixes.append(TAIModify{"B&2", "x+y", "", "", TAiRect{-1, 0, 9007199254740993LL, 3}});
    AIModify(kImage, fixes, ep);

    // Compared as bytes, so member order, the missing white space and the raw UTF-8 text all
    // count. Only the quote inside the name is escaped. Empty old values are sent as empty strings
    // and not left out.
    const QByteArray expected =
        R"({"data":[{"new":{"id":"A2","name":"红烧肉"},"old":{"id":"A1","name":"青椒\"肉丝"},)"
        R"("rect":{"x":100,"y":50,"w":40,"h":20}},)"
        R"({"new":{"id":"B&2","name":"x+y"},"old":{"id":"","name":""},"rect":{"x":-1,"y":0,"w":9007199254740993,"h":3}}]})";
    const auto sent = server.requestsFor("/dmp/ai/modify");
    ASSERT_EQ(sent.size(), 1u);
    const auto parts = partsOf(sent[0]);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_EQ(parts[0].data, kImage);
    EXPECT_TRUE(kGuidName.match(QString::fromUtf8(parts[0].fileName)).hasMatch());
    EXPECT_EQ(parts[1].name, "info");
    EXPECT_TRUE(parts[1].fileName.isEmpty());
    EXPECT_TRUE(parts[1].contentType.isEmpty());
    EXPECT_EQ(parts[1].data, expected);
    // A text field carries no type of its own on the wire.
    EXPECT_TRUE(
        sent[0].body.contains("Content-Disposition: form-data; name=\"info\"\r\n\r\n" + expected + "\r\n--"));

    // The log is read only after the module has been finalized; keep this order when adding log
    // checks.
    AIFinalize();
    const QString log = apiLogText();
    // The expected JSON is full of braces, brackets and plus signs, so it is escaped before it
    // joins the pattern. Only the number in parentheses before the path is left open.
    const QRegularExpression line(QStringLiteral(R"(\(\d+\)/dmp/ai/modify \| )") +
                                  QRegularExpression::escape(QString::fromUtf8(expected)));
    EXPECT_TRUE(line.match(log).hasMatch()) << log.toStdString();
}

TEST_F(AiClientTest, ModifyLogsAfterAFailedStatusButNotAfterATransportFailure)
{
    AIInitialize();
    // The two calls use different ids, N1 and N2, so that the log text shows which of them was
    // written.
    const QList<TAIModify> first{TAIModify{"N1", "n", "O1", "o", TAiRect{1, 2, 3, 4}}};
    server.enqueue("/dmp/ai/modify", ScriptedAnswer::json("{}", 500, "Internal Server Error"));
    EXPECT_EQ(errorOf([&] { AIModify(kImage, first, ep); }), "500: Internal Server Error");

    // With the server gone the second call gets no HTTP status at all, unlike the first, which was
    // answered with 500.
    server.stop();
    const QList<TAIModify> second{TAIModify{"N2", "n", "O2", "o", TAiRect{1, 2, 3, 4}}};
    const QString transport = errorOf([&] { AIModify(kImage, second, ep); });
    EXPECT_NE(transport, "<no error>");
    EXPECT_FALSE(transport.isEmpty());

    AIFinalize();
    const QString log = apiLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("/dmp/ai/modify | ") + QString::fromUtf8(AIModifyInfo(first))))
        << log.toStdString();
    // This would also hold for an empty log. The check on the first record above is what shows
    // that the right log was read.
    EXPECT_FALSE(log.contains(QStringLiteral("\"N2\"")));
}

TEST_F(AiClientTest, UploadLogSendsImageInfoAndBillId)
{
    // The text holds characters that form encoding would change, and the id is 2^53 + 1, so a
    // detour through a double would end in 992.
    AIUploadLog(kImage, QStringLiteral("识别信息 & co=1+2"), 9007199254740993LL, ep);
    const auto sent = server.requestsFor("/dmp/ai/uploadlog");
    ASSERT_EQ(sent.size(), 1u);
    const auto parts = partsOf(sent[0]);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_EQ(parts[0].data, kImage);
    EXPECT_EQ(parts[1].name, "info");
    EXPECT_EQ(QString::fromUtf8(parts[1].data), QStringLiteral("识别信息 & co=1+2"));
    EXPECT_TRUE(parts[1].contentType.isEmpty());
    EXPECT_EQ(parts[2].name, "id");
    EXPECT_EQ(parts[2].data, "9007199254740993");
    EXPECT_TRUE(parts[2].contentType.isEmpty());
    ASSERT_EQ(server.uploadLogs().size(), 1u);
    EXPECT_EQ(server.uploadLogs()[0].Id, "9007199254740993");
}

namespace {
// Every operation once, for the checks that hold for all of them.
struct Operation {
    const char *path;
    // Results are dropped, as the callers look only at the error raised. The endpoint is an
    // argument so that a test can pass a changed copy.
    std::function<void(const AiEndpoint &)> run;
};
// An operation added here is covered at once by the status, transport and server-setting tests.
// AIHasImageLibrary stays out because it does not raise on every status other than 200: it turns
// 404 into false and accepts 500.
std::vector<Operation> allOperations()
{
    return {
        {"/dmp/ai/predict", [](const AiEndpoint &e) { AIPredict(kImage, e); }},
        {"/dmp/ai/modify", [](const AiEndpoint &e) { AIModify(kImage, {TAIModify{}}, e); }},
        {"/dmp/ai/uploadlog", [](const AiEndpoint &e) { AIUploadLog(kImage, "i", 1, e); }},
        {"/dmp/ai/get_start_msg",
         [](const AiEndpoint &e) {
             TIMPTool_Info info;
             AIGetStartMsg(info, e);
         }},
        {"/dmp/ai/set_state_msg", [](const AiEndpoint &e) { AISetStateMsg({"A001"}, 1, e); }},
        {"/dmp/ai/photo_get_frame", [](const AiEndpoint &e) { AIPhotoGetFrame("A001", std::nullopt, e); }},
        {"/dmp/ai/get_single_img_msg", [](const AiEndpoint &e) { AIGetSingleImgMsg("A001", e); }},
        {"/dmp/ai/taking_pictures_frame", [](const AiEndpoint &e) { AITakingPicturesFrame(kImage, e); }},
        {"/dmp/ai/pre_build", [](const AiEndpoint &e) { AIPreBuild(e); }},
        {"/dmp/ai/build_state",
         [](const AiEndpoint &e) {
             TIMPTool_BuildState s;
             AIBuildState(s, e);
         }},
    };
}
} // namespace

TEST_F(AiClientTest, EveryOperationRaisesStatusAndReasonUnlessTheStatusIs200)
{
    for (const Operation &op : allOperations()) {
        // Whatever the body holds, even a success envelope.
        server.enqueue(op.path,
                       ScriptedAnswer::json(R"({"code":0,"success":true,"data":[]})", 404, "Not Found"));
        EXPECT_EQ(errorOf([&] { op.run(ep); }), "404: Not Found") << op.path;
        // 201 is a success code in HTTP, yet it must raise as well: the rule is exactly 200, not
        // the 2xx range.
        server.enqueue(op.path,
                       ScriptedAnswer::json(R"({"code":0,"success":true,"data":[]})", 201, "Created"));
        EXPECT_EQ(errorOf([&] { op.run(ep); }), "201: Created") << op.path;
        server.enqueue(op.path, ScriptedAnswer::json("", 503, "Busy Right Now"));
        EXPECT_EQ(errorOf([&] { op.run(ep); }), "503: Busy Right Now") << op.path;
    }
}

TEST_F(AiClientTest, EveryOperationRaisesTransportFailures)
{
    // Here the server accepts the request and then drops the connection; after stop() below there
    // is nothing to answer at all. Both must end in an error with some text, whose wording is left
    // open.
    server.enqueue("/dmp/ai/predict", [] {
        ScriptedAnswer a;
        a.dropConnection = true;
        return a;
    }());
    const QString dropped = errorOf([&] { AIPredict(kImage, ep); });
    EXPECT_NE(dropped, "<no error>");
    EXPECT_FALSE(dropped.isEmpty());

    server.stop();
    for (const Operation &op : allOperations()) {
        const QString e = errorOf([&] { op.run(ep); });
        EXPECT_NE(e, "<no error>") << op.path;
        EXPECT_FALSE(e.isEmpty()) << op.path;
    }
}

TEST_F(AiClientTest, ServerSettingThatIsNoHostPortIsRefusedBeforeAnyRequest)
{
    const QString hp = server.hostPort();
    // Each value differs from a plain host and port by one thing: a scheme, a path, a query, user
    // info, white space, a fragment or a port above 65535. Stray blanks are refused, not trimmed.
    const QStringList bad{
        "",       "http://" + hp, hp + "/dmp",  hp + "/dmp/ai/predict?x=", "user@" + hp, hp + " ",
        " " + hp, hp + "\n",      hp + "#frag", "127.0.0.1:99999"};
    for (const QString &value : bad) {
        AiEndpoint e = ep;
        e.Server = value;
        for (const Operation &op : allOperations()) {
            const QString message = errorOf([&] { op.run(e); });
            EXPECT_TRUE(message.contains(QLatin1String("AIServer")))
                << value.toStdString() << " " << op.path << " -> " << message.toStdString();
        }
    }
    // Checked once after all combinations, so a single request sent by any operation for any value
    // fails the test.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AiClientTest, AnswersOverTheCapAreRefused)
{
    // The body is 4096 blanks plus "{}", 4098 bytes, and so well over the cap of 1024 set below.
    // It is queued twice, once for each call.
    const ScriptedAnswer big = ScriptedAnswer::json(QByteArray(4096, ' ') + "{}");
    server.enqueue("/dmp/ai/predict", big);
    server.enqueue("/dmp/ai/predict", big);
    ep.MaxAnswerBytes = 1024;
    const QString e = errorOf([&] { AIPredict(kImage, ep); });
    EXPECT_TRUE(e.contains(QStringLiteral("应答过大"))) << e.toStdString();

    // The same answer passes under the operation's own bound.
    ep.MaxAnswerBytes = 0;
    // The blanks come back too, since the answer is returned as sent, hence the trim before
    // comparing.
    EXPECT_EQ(AIPredict(kImage, ep).trimmed(), "{}");
}

TEST_F(AiClientTest, AbortCheckCancelsARequestInFlight)
{
    ScriptedAnswer slow = ScriptedAnswer::json(R"({"code":0,"success":true})");
    // The delay is far longer than the 200 ms after which the check asks to stop, so the call can
    // end with the cancel message only if AbortCheck is polled while it waits.
    slow.delayMs = 30000;
    server.enqueue("/dmp/ai/predict", slow);
    QElapsedTimer since;
    since.start();
    // Captures the local timer by reference, so the check must not be called once this test body
    // has returned.
    ep.AbortCheck = [&] { return since.elapsed() > 200; };
    EXPECT_EQ(errorOf([&] { AIPredict(kImage, ep); }), "请求已取消");
}

TEST(AiCheckCode, EnvelopeRules)
{
    // Member names match in any case, and a code of zero passes as integer, text or 0.0. A missing
    // code fails like a wrong one, and 0.5 must not be cut down to 0. A numeric "msg" is turned
    // into text, so 12 gives "12".
    const struct {
        const char *answer;
        const char *message; // nullptr: passes
    } cases[] = {
        {R"({"code":0})", nullptr},
        {R"({"CODE":0,"msg":"ignored"})", nullptr},
        {R"({"code":"0"})", nullptr},
        {R"({"code":0.0})", nullptr},
        {R"({"msg":"bad"})", "bad"},
        {R"({"code":3,"msg":"菜品不存在"})", "菜品不存在"},
        {R"({"code":1,"Msg":12})", "12"},
        {R"({"code":"x","msg":"odd"})", "odd"},
        {R"({"code":0.5,"msg":"half"})", "half"},
    };
    for (const auto &c : cases) {
        const QString e = errorOf([&] { AICheckCode(qjson::parse(QByteArray(c.answer))); });
        EXPECT_EQ(e, c.message ? QString::fromUtf8(c.message) : QStringLiteral("<no error>")) << c.answer;
    }
    // Without a usable "msg" the whole answer, indented by two.
    EXPECT_EQ(errorOf([] { AICheckCode(qjson::parse(QByteArray(R"({"code":2})"))); }),
              "未知错误:{\n  \"code\": 2\n}");
    // An empty "msg" counts as none, so the user gets the whole answer and not a blank error.
    EXPECT_EQ(errorOf([] { AICheckCode(qjson::parse(QByteArray(R"({"code":2,"msg":""})"))); }),
              "未知错误:{\n  \"code\": 2,\n  \"msg\": \"\"\n}");
    // An answer that is not an object has neither code nor msg and takes the same path.
    EXPECT_EQ(errorOf([] { AICheckCode(qjson::parse(QByteArray("[]"))); }), "未知错误:[]");
}

TEST(AiGetData, ReturnsTheMemberOrRaises)
{
    // "Data" is spelled with a capital here, while other answers in these tests use "data" and
    // "DATA". The member comes back without its envelope.
    const Json answer = qjson::parse(QByteArray(R"({"code":0,"Data":{"n":1}})"));
    EXPECT_EQ(AIGetData(answer), (Json{{"n", 1}}));
    EXPECT_EQ(errorOf([] { AIGetData(qjson::parse(QByteArray(R"({"code":0})"))); }), "缺少Data节点");
}
