/*
 * Checks the "ai" commands from the outside, through exit codes, the two output streams and the
 * requests the server recorded. A test gets a fresh data root whose settings file names a server
 * started just before. It queues answers on the server where the default ones will not do, then
 * starts the command as a separate process, which takes its server address from that file. Exit
 * code 0 stands for success, 1 for a command that failed and 2 for a command line that was not
 * accepted.
 */
#include "AiTestUtil.h"
#include "FakeAiServer.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// qmrctl's "ai" commands, run as the real program against the fake server.

namespace {

class QmrctlAi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The server has to run first, since the settings written next carry its address.
        server.start();
        writeSettings(server.hostPort(), "png");
        image = home.filePath("tray.png");
        testsupport::writeFile(image, "PNG-BYTES");
    }

    // Can be called again within a test: the next command is a new process and sees the new
    // contents.
    void writeSettings(const QString &aiServer, const char *format)
    {
        const Json s{{"AIServer", qjson::toStd(aiServer)}, {"IMGFormat", format}};
        // The first three bytes are a UTF-8 byte order mark, so these tests also need the settings
        // reader to accept one.
        testsupport::writeFile(home.filePath("QMR.Setting"),
                               QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(s));
    }

    testsupport::ProgramRun qmrctl(const QStringList &args)
    {
        return testsupport::runQmrctl(home.path(), args);
    }

    QTemporaryDir home;
    FakeAiServer server;
    QString image;
};

} // namespace

TEST_F(QmrctlAi, PredictPrintsTheAnswerAsSentOrMapped)
{
    // The space after the first brace would be lost if the program parsed the answer and wrote it
    // out compactly, so the comparison below shows that the bytes pass through as they came.
    const QByteArray answer =
        R"({ "code":0,"msg":"","success":true,"data":[{"rect":{"x":1,"y":2,"w":3,"h":4},"food":{"id":"A1","confidence":"0.9"}}]})";
    server.setPredictAnswers({answer});
    testsupport::ProgramRun r = qmrctl({"ai", "predict", image});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, answer + "\n");
    const auto parts =
        HttpBody::parseMultipart(server.requests()[0].body, server.requests()[0].header("Content-Type"));
    ASSERT_EQ(parts.size(), 1u);
    // These bytes are no real picture, so the command must send the file without decoding it.
    EXPECT_EQ(parts[0].data, "PNG-BYTES");
    EXPECT_EQ(parts[0].contentType, "image/png");

    r = qmrctl({"ai", "predict", image, "--mapped"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Json mapped = qjson::parse(r.out);
    // The x and y values become the centre unchanged: x 1 with w 3 stays CenterX 1, with no half
    // width added.
    EXPECT_EQ(mapped["Data"][0]["Rect"], (Json{{"CenterX", 1}, {"CenterY", 2}, {"W", 3}, {"H", 4}}));
    EXPECT_EQ(mapped["Data"][0]["Food"]["ID"], "A1");
    EXPECT_EQ(mapped["Success"], true);

    // Valid JSON, but without the "success" and "data" fields, so it is the mapping that has to
    // fail.
    server.setPredictAnswers({"{\"code\":0}"});
    r = qmrctl({"ai", "predict", image, "--mapped"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("映射数据失败[")) << r.err.toStdString();
}

// Answers well inside the byte cap that once crashed the program or took
// gigabytes fail with their reason (the memory is measured where the mapping
// is tested).
TEST_F(QmrctlAi, HostileAnswersFailClearly)
{
    const QByteArray head = R"({"code":0,"success":true,"data":)";
    // Both texts are well-formed JSON, so a limit and not a syntax error must stop them. The
    // second holds 2400000 times the three bytes "{}," and a last "{}", about 7.2 million bytes
    // and 2400001 elements against a limit of 10000.
    struct Case {
        const char *name;
        QByteArray answer;
        const char *error;
    } cases[] = {
        {"100000 levels deep", head + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
         "映射数据失败[解析JSON失败[JSON嵌套超过64层]]"},
        {"7 MB of empty boxes", head + "[" + QByteArray("{},").repeated(2400000) + "{}]}",
         "映射数据失败[解析JSON失败[JSON数组元素超过10000个]]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setPredictAnswers({c.answer});
        const testsupport::ProgramRun r = qmrctl({"ai", "predict", image, "--mapped"});
        EXPECT_EQ(r.exitCode, 1);
        // Nothing partial may reach the output, where a caller would take it for a result.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err, QByteArray(c.error) + "\n");
    }
}

TEST_F(QmrctlAi, ModifySendsOneCorrectionPerFixInOrder)
{
    const testsupport::ProgramRun r = qmrctl(
        {"ai", "modify", image, "--fix", "N1:新菜:O1:旧菜:100,50,40,20", "--fix", "N2:b:O2:c:1,2,3,4"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Two --fix options travel as two entries of one request, not as two requests.
    ASSERT_EQ(server.modifies().size(), 1u);
    EXPECT_EQ(QString::fromUtf8(server.modifies()[0].Info),
              QStringLiteral(R"({"data":[{"new":{"id":"N1","name":"新菜"},"old":{"id":"O1","name":"旧菜"},)"
                             R"("rect":{"x":100,"y":50,"w":40,"h":20}},{"new":{"id":"N2","name":"b"},)"
                             R"("old":{"id":"O2","name":"c"},"rect":{"x":1,"y":2,"w":3,"h":4}}]})"));
    // A command line the command cannot take.
    EXPECT_EQ(qmrctl({"ai", "modify", image, "--fix", "N1:x:O1:y:1,2,3"}).exitCode, 2);
    // Leaving out --fix altogether is a usage error as well.
    EXPECT_EQ(qmrctl({"ai", "modify", image}).exitCode, 2);
}

// The library commands build on each other: the fake server keeps what the uploads and set-state
// did, and the later listing and download are checked against it.
TEST_F(QmrctlAi, UploadLogAndLibraryCommands)
{
    testsupport::ProgramRun r = qmrctl({"ai", "upload-log", image, "--info", "信息", "--id", "123"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(server.uploadLogs().size(), 1u);
    EXPECT_EQ(server.uploadLogs()[0].Id, "123");

    r = qmrctl({"ai", "has-library"});
    EXPECT_EQ(r.out, "true\n");

    const QString zipFile = home.filePath("photos.zip");
    const QByteArray zip = FakeZip::makeStored({{"1.png", "a"}, {"2.png", "b"}});
    testsupport::writeFile(zipFile, zip);
    // In form-encoded data a bare plus sign reads as a space, so this code shows whether it
    // reaches the server unchanged.
    ASSERT_EQ(qmrctl({"ai", "upload-photos", "A+1", zipFile}).exitCode, 0);
    // Without a zip file the code is still added to the library, with an image count of 0.
    ASSERT_EQ(qmrctl({"ai", "upload-photos", "B2"}).exitCode, 0);
    ASSERT_EQ(qmrctl({"ai", "set-state", "0", "A+1,B2"}).exitCode, 0);

    r = qmrctl({"ai", "library"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Json lib = qjson::parse(r.out);
    ASSERT_EQ(lib["Items"].size(), 2u);
    EXPECT_EQ(lib["Items"][0]["Code"], "A+1");
    EXPECT_EQ(lib["Items"][0]["ImgCount"], 2);
    EXPECT_EQ(lib["Items"][0]["Active"], false);
    EXPECT_EQ(lib["Items"][1]["ImgCount"], 0);

    const QString out = home.filePath("got.zip");
    r = qmrctl({"ai", "get-images", "A+1", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(testsupport::readFile(out), zip);

    r = qmrctl({"ai", "photo-frame", image});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(qjson::parse(r.out).size(), 1u);

    ASSERT_EQ(qmrctl({"ai", "build"}).exitCode, 0);
    r = qmrctl({"ai", "build-state"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(qjson::parse(r.out).contains("Data_Curr"));
}

TEST_F(QmrctlAi, ServerErrorsAndBadSettingsGoToStderr)
{
    // The body is valid JSON, so the status alone must make the command fail.
    server.enqueue("/dmp/ai/predict", ScriptedAnswer::json("{}", 502, "Bad Gateway"));
    testsupport::ProgramRun r = qmrctl({"ai", "predict", image});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(r.err, "502: Bad Gateway\n");

    // The setting takes host and port without a scheme; the error has to name the setting at
    // fault.
    writeSettings("http://" + server.hostPort(), "jpg");
    r = qmrctl({"ai", "has-library"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("AIServer")) << r.err.toStdString();

    writeSettings("", "jpg");
    r = qmrctl({"ai", "build"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(r.err), QStringLiteral("没有设置AI识别服务地址\n"));
    // Still the one request from the 502 case: both commands with bad settings stopped before
    // contacting the server.
    EXPECT_EQ(server.requests().size(), 1u);
}
