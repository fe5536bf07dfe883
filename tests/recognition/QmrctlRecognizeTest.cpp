// `qmrctl recognize`, run as the real program against the fake AI server.
#include "FakeAiServer.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs qmrctl recognize against a fake AI server in the test process and checks both ends: the
// JSON events the program prints and the pictures the server received. The fixture points the
// settings at the server, the test scripts its answers, and the run's stdout is parsed line by
// line into events. Answers and errors appear as they come, and a report follows once enough
// matching answers have been seen. A run in which no picture was recognised must exit with 1.
struct CtlRun {
    int exitCode = -1;
    QList<Json> events; // stdout, one JSON value per line
    QByteArray err;
};

// kAnswerA and kAnswerB name different dishes, so an event shows which answer it came from.
const QByteArray kAnswerA =
    R"({"code":0,"msg":"","success":true,"data":[{"rect":{"x":100,"y":50,"w":40,"h":20},"food":{"id":"1001","confidence":"0.9"},"ext":[{"id":"1009","confidence":"0.1"}]}]})";
const QByteArray kAnswerB =
    R"({"code":0,"msg":"","success":true,"data":[{"rect":{"x":10,"y":5,"w":4,"h":2},"food":{"id":"2002","confidence":"0.8"},"ext":[]}]})";

class RecognitionQmrctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The server has to run before the settings are written, since they take their address
        // from it.
        server.start();
        writeSettings(server.hostPort());
        testsupport::writeFile(home.filePath("a.jpg"), "JPEG-A");
        testsupport::writeFile(home.filePath("b.jpg"), "JPEG-B");
    }

    // MathingCount 2 lets two equal answers in a row produce a report, and MatchInterval 0 keeps
    // the runs short. The byte order mark in front checks that the program reads a settings file
    // that has one. An empty address stands for a server that was never set.
    void writeSettings(const QString &aiServer)
    {
        const Json s{{"AIServer", qjson::toStd(aiServer)}, {"MatchInterval", 0}, {"MathingCount", 2}};
        testsupport::writeFile(home.filePath("QMR.Setting"),
                               QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(s));
    }

    // Returns only after the program has ended, so the requests the server recorded are complete
    // by then.
    CtlRun qmrctl(const QStringList &args)
    {
        const testsupport::ProgramRun run =
            testsupport::runQmrctl(home.path(), QStringList{QStringLiteral("recognize")} + args);
        CtlRun r;
        r.exitCode = run.exitCode;
        r.err = run.err;
        for (const QByteArray &line : run.out.split('\n'))
            if (!line.isEmpty())
                r.events << qjson::parse(line);
        return r;
    }

    // A request must carry exactly one multipart part. Any other number gives empty bytes, which
    // match neither picture and fail the comparison.
    QByteArray imageOf(const RecordedRequest &request) const
    {
        const auto parts = HttpBody::parseMultipart(request.body, request.header("Content-Type"));
        return parts.size() == 1 ? parts[0].data : QByteArray();
    }

    QTemporaryDir home;
    FakeAiServer server;
};

TEST_F(RecognitionQmrctl, PrintsEveryAnswerAndTheStabilisersReport)
{
    // Two equal answers are just enough for a report, which carries the same data and comes after
    // the second answer.
    server.setPredictAnswers({kAnswerA, kAnswerA});
    const CtlRun r = qmrctl({home.filePath("a.jpg"), home.filePath("b.jpg")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Json data = qjson::parse(kAnswerA)["data"];
    const QList<Json> expected{
        Json{{"event", "answer"}, {"data", data}},
        Json{{"event", "answer"}, {"data", data}},
        Json{{"event", "report"}, {"data", data}},
    };
    EXPECT_EQ(r.events, expected);
    // One picture per request, in the order given.
    const auto requests = server.requestsFor("/dmp/ai/predict");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(imageOf(requests[0]), "JPEG-A");
    EXPECT_EQ(imageOf(requests[1]), "JPEG-B");
}

TEST_F(RecognitionQmrctl, LoopsUntilTheCountAndPrintsErrors)
{
    server.setPredictAnswers({kAnswerB});
    // A queued answer is used before the repeating ones, so the first request gets the 500 and the
    // other four get kAnswerB.
    server.enqueue("/dmp/ai/predict", ScriptedAnswer::json("{}", 500, "Internal Server Error"));
    const CtlRun r = qmrctl({home.filePath("a.jpg"), home.filePath("b.jpg"), "--loop", "--count", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto requests = server.requestsFor("/dmp/ai/predict");
    ASSERT_EQ(requests.size(), 5u);
    // Five requests over two files go a, b, a, b, a; indexes 2 and 4 are therefore a.jpg again.
    EXPECT_EQ(imageOf(requests[2]), "JPEG-A");
    EXPECT_EQ(imageOf(requests[4]), "JPEG-A");
    // The failed request does not count towards a match, so the report waits for the third
    // request. The last two equal answers bring no second report.
    ASSERT_EQ(r.events.size(), 6); // the error, four answers, the report at the second of them
    EXPECT_EQ(r.events[0], (Json{{"event", "error"},
                                 {"text", "图像识别失败[调用Ai接口失败[500: Internal Server Error]]"}}));
    EXPECT_EQ(r.events[1]["event"], "answer");
    EXPECT_EQ(r.events[2]["event"], "answer");
    EXPECT_EQ(r.events[3]["event"], "report");
    EXPECT_EQ(r.events[3]["data"][0]["food"]["id"], "2002");
}

// A server that says it failed, or answers too deep to read, recognised
// nothing: no answer reaches the view and the run fails.
TEST_F(RecognitionQmrctl, ARunWithoutOneRecognisedPictureFails)
{
    server.setPredictAnswers(
        {R"({"code":1,"msg":"模型未加载","success":false,"data":[{"food":{"id":"1001","confidence":"0.9"}}]})"});
    // Queued, so it answers the first picture and the failure envelope the second, the order the
    // events are expected in. 100000 brackets go far past the limit of 64 levels; the program must
    // report that rather than crash while parsing.
    server.enqueue("/dmp/ai/predict",
                   ScriptedAnswer::json(R"({"code":0,"success":true,"data":)" + QByteArray(100000, '[') +
                                        QByteArray(100000, ']') + "}"));
    const CtlRun r = qmrctl({home.filePath("a.jpg"), home.filePath("b.jpg")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The envelope lists dish 1001 as well, but with success false no answer event may come from
    // it.
    const QList<Json> expected{
        Json{{"event", "error"},
             {"text", "图像识别失败[调用Ai接口失败[映射数据失败[解析JSON失败[JSON嵌套超过64层]]]]"}},
        Json{{"event", "error"}, {"text", "图像识别失败[调用Ai接口失败[模型未加载]]"}},
    };
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(server.requestsFor("/dmp/ai/predict").size(), 2u);
}

TEST_F(RecognitionQmrctl, ACountWithoutLoopSendsThatManyPicturesInTurn)
{
    // Three pictures from two files wrap round to the first: a, b, a.
    server.setPredictAnswers({kAnswerB});
    const CtlRun r = qmrctl({home.filePath("a.jpg"), home.filePath("b.jpg"), "--count", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto requests = server.requestsFor("/dmp/ai/predict");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(imageOf(requests[1]), "JPEG-B");
    EXPECT_EQ(imageOf(requests[2]), "JPEG-A");
}

TEST_F(RecognitionQmrctl, RefusesToStartWithoutWhatItNeeds)
{
    // The file does not exist, which is a failure of the run, exit code 1, unlike the bad option
    // value below.
    CtlRun r = qmrctl({home.filePath("missing.jpg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("读取图像失败")) << r.err.toStdString();

    r = qmrctl({home.filePath("a.jpg"), "--count", "0"});
    EXPECT_EQ(r.exitCode, 2); // a command line it cannot take

    // Replaces the settings from SetUp, so this run has a readable picture but no server to send
    // it to.
    writeSettings(QString());
    r = qmrctl({home.filePath("a.jpg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("未设置识别服务器")) << r.err.toStdString();
    // Covers all three runs: each must stop before its first request.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
