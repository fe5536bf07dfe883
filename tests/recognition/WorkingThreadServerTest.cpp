// The worker against the fake AI server: real HTTP on loopback, the real
// predict call and answer mapping, and the thread's log on disk.
#include "recognition/WorkingThread.h"

#include "FakeAiServer.h"
#include "WorkerFixture.h"
#include "foundation/FileLog.h"
#include "foundation/LogIndex.h"
#include "foundation/Setting.h"

#include <QDirIterator>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Runs a real TWorkingThread against a loopback HTTP server and checks what reaches its callbacks,
// its stored result and its log file. The fixture points the global settings at the server, and
// create() builds a worker whose callbacks record into vectors shared with the test thread under
// mu. Each test scripts the server's answers before Start(), since requests begin soon after it,
// then pumps events until a condition holds. It destroys the worker before checking those vectors,
// which is why the checks read them without the lock.
QByteArray predictAnswer(const QStringList &keys)
{
    QStringList boxes;
    int x = 100;
    for (const auto &k : keys) {
        // The confidence is a quoted string because the mapping rejects a plain number, as a
        // failure case below checks.
        boxes << QStringLiteral(
                     R"({"rect":{"x":%1,"y":50,"w":40,"h":20},"food":{"id":"%2","confidence":"0.93"},)"
                     R"("ext":[{"id":"z","confidence":"0.02"}]})")
                     .arg(x)
                     .arg(k);
        // Boxes are 40 wide and start 60 apart, so they never overlap: two keys give x = 100 and x
        // = 160.
        x += 60;
    }
    return QStringLiteral(R"({"code":0,"msg":"","success":true,"data":[%1]})").arg(boxes.join(',')).toUtf8();
}

struct LoggedEntry {
    uint8_t level;
    QString text;
};

class RecognitionWithServer : public testsupport::WorkerFixture {
protected:
    void SetUp() override
    {
        server.start();
        WorkerFixture::SetUp();
    }

    QString aiServer() const override { return server.hostPort(); }

    // Every entry of the thread's log so far, read through its index.
    std::vector<LoggedEntry> logEntries() const
    {
        std::vector<LoggedEntry> entries;
        // Searched recursively by file name, so the tests do not depend on the folder layout below
        // the root. With no such file the result is empty.
        QDirIterator it(root.path(), {QStringLiteral("Recognition_test_recognition.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            LogIndex::readEntries(it.next(), {}, [&](const LogIndex::TEntry &e) {
                entries.push_back({e.Level, e.Text});
            });
        return entries;
    }

    FakeAiServer server;
};

TEST_F(RecognitionWithServer, FinalTrayIsStoredWithTheServersOwnAnswer)
{
    const QByteArray first = predictAnswer({"1001", "1002"});
    const QByteArray second = predictAnswer({"1002", "1001"}); // same dishes, boxes swapped
    server.setPredictAnswers({first, second});
    create();
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return !orders.empty(); }));
    thread.reset();

    const auto requests = server.requestsFor("/dmp/ai/predict");
    ASSERT_GE(requests.size(), 2u);
    const auto parts = HttpBody::parseMultipart(requests[1].body, requests[1].header("Content-Type"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_EQ(parts[0].data, "img2");
    EXPECT_TRUE(parts[0].fileName.endsWith(".jpg")) << parts[0].fileName.toStdString();

    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates[0].keys, (QStringList{"1001", "1002"}));
    EXPECT_EQ(updates[0].matchingCount, 0u);
    EXPECT_EQ(updates[1].keys, (QStringList{"1002", "1001"}));
    EXPECT_EQ(updates[1].matchingCount, 1u);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].keys.size(), 2);
    EXPECT_EQ(orders[0].stored.IMG, "img2");
    EXPECT_EQ(orders[0].stored.AiRInfo, QString::fromUtf8(second));
    EXPECT_TRUE(errors.isEmpty());

    // One ordinary log line for the report, nothing at the error level.
    std::vector<LoggedEntry> entries;
    for (const auto &e : logEntries())
        if (e.level != TFileLog::LevelMarker) // the log's begin and end lines
            entries.push_back(e);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, TFileLog::LevelNormal);
    EXPECT_TRUE(entries[0].text.contains("1001*1")) << entries[0].text.toStdString();
}

// What the server does wrong reaches the title line and the log at the error
// level with the full nesting, and the failed answer does not count.
TEST_F(RecognitionWithServer, ServerFailuresAreReportedNestedAndLogged)
{
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        QString expected; // the whole message, or its beginning when `exact` is off
        bool exact;
    };
    ScriptedAnswer dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        {"status 500", ScriptedAnswer::json("{}", 500, "Internal Server Error"),
         "图像识别失败[调用Ai接口失败[500: Internal Server Error]]", true},
        {"not json", ScriptedAnswer::json("<html>oops</html>"),
         "图像识别失败[调用Ai接口失败[映射数据失败[解析JSON失败[", false},
        {"no success member", ScriptedAnswer::json(R"({"code":0,"data":[]})"),
         "图像识别失败[调用Ai接口失败[映射数据失败[", false},
        {"confidence as a number",
         ScriptedAnswer::json(R"({"code":0,"success":true,"data":[{"food":{"id":"1","confidence":0.9}}]})"),
         "图像识别失败[调用Ai接口失败[映射数据失败[", false},
        {"connection dropped", dropped, "图像识别失败[调用Ai接口失败[", false},
        // The server's own failure is no tray, whatever boxes it lists.
        {"failure envelope",
         ScriptedAnswer::json(predictAnswer({"1001"}).replace(
             R"("code":0,"msg":"","success":true)", R"("code":1,"msg":"模型未加载","success":false)")),
         "图像识别失败[调用Ai接口失败[模型未加载]]", true},
        {"success without code 0",
         ScriptedAnswer::json(predictAnswer({"1001"}).replace(R"("code":0)", R"("code":3)")),
         "图像识别失败[调用Ai接口失败[未知错误]]", true},
        {"nested 100000 deep",
         ScriptedAnswer::json(R"({"code":0,"success":true,"data":)" + QByteArray(100000, '[') +
                              QByteArray(100000, ']') + "}"),
         "图像识别失败[调用Ai接口失败[映射数据失败[解析JSON失败[JSON嵌套超过64层]]]]", true},
        {"10001 boxes",
         ScriptedAnswer::json(R"({"code":0,"success":true,"data":[)" + QByteArray("{},").repeated(10000) +
                              "{}]}"),
         "图像识别失败[调用Ai接口失败[映射数据失败[解析JSON失败[JSON数组元素超过10000个]]]]", true},
    };
    server.setPredictAnswers({predictAnswer({"1001"})});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mu);
            errors.clear();
            updates.clear();
        }
        server.enqueue("/dmp/ai/predict", c.answer);
        create();
        thread->Start();
        ASSERT_TRUE(waitFor([&] { return !updates.empty(); }));
        thread.reset();

        ASSERT_EQ(errors.size(), 1);
        if (c.exact)
            EXPECT_EQ(errors[0], c.expected);
        else
            EXPECT_TRUE(errors[0].startsWith(c.expected) && errors[0].endsWith("]]"))
                << errors[0].toStdString();
        // The answer after the failure is the first the stabiliser saw.
        EXPECT_EQ(updates[0].matchingCount, 0u);

        const auto entries = logEntries();
        const bool logged = std::any_of(entries.begin(), entries.end(), [&](const LoggedEntry &e) {
            return e.level == TFileLog::LevelError && e.text.contains(errors[0]);
        });
        EXPECT_TRUE(logged);
    }
}

// A box that names no dish is nothing to bill: it goes before the view and
// the stabiliser see the answer, with one log line for the answer.
TEST_F(RecognitionWithServer, BoxesWithoutADishAreDroppedAndLoggedOnce)
{
    const QByteArray threeWithout =
        R"({"code":0,"msg":"","success":true,"data":[{"rect":{"x":1,"y":1,"w":2,"h":2}},)"
        R"({"food":{"id":"","confidence":"0.5"}},{"food":{"id":"1001","confidence":"0.9"}},{"food":{"id":" "}}]})";
    const QByteArray oneWithout =
        R"({"code":0,"msg":"","success":true,"data":[{"food":{"id":"1001","confidence":"0.8"}},{}]})";
    server.setPredictAnswers({threeWithout, oneWithout});
    create();
    thread->Start();
    ASSERT_TRUE(waitFor([&] { return !orders.empty(); }));
    thread.reset();

    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates[0].keys, QStringList{"1001"});
    EXPECT_EQ(updates[1].keys, QStringList{"1001"});
    EXPECT_EQ(orders[0].keys, QStringList{"1001"});
    EXPECT_TRUE(errors.isEmpty());
    QStringList dropLines;
    for (const auto &e : logEntries())
        if (e.text.contains(QStringLiteral("没有菜品ID")))
            dropLines << e.text;
    // One line per answer with its count, not one per box.
    ASSERT_GE(dropLines.size(), 2);
    EXPECT_EQ(dropLines[0], QStringLiteral("识别结果中有3个框没有菜品ID,已忽略"));
    EXPECT_EQ(dropLines[1], QStringLiteral("识别结果中有1个框没有菜品ID,已忽略"));
}

// The server would keep the request for ten minutes: destroying the thread
// must abort it rather than wait, and say nothing about it.
TEST_F(RecognitionWithServer, DestroyAbortsARequestInFlight)
{
    ScriptedAnswer slow = ScriptedAnswer::json(predictAnswer({"1001"}));
    slow.delayMs = 600000;
    server.enqueue("/dmp/ai/predict", slow);
    create();
    thread->Start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requestsFor("/dmp/ai/predict").size() == 1; }));
    thread.reset();
    testsupport::drainPostedEvents();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(updates.empty());
    for (const auto &e : logEntries())
        EXPECT_NE(e.level, TFileLog::LevelError) << e.text.toStdString();
}

} // namespace
