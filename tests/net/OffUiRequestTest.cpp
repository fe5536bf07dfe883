#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "net/HttpClient.h"

#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

QString urlOf(const FakeHttpServer &server, const QString &path)
{
    return QStringLiteral("http://%1%2").arg(server.hostPort(), path);
}

// Removes the hook again however the test ends.
struct ScopedUiThreadHook {
    explicit ScopedUiThreadHook(HttpClient::UiThreadCallHook hook)
    {
        HttpClient::setUiThreadCallHook(std::move(hook));
    }
    ~ScopedUiThreadHook() { HttpClient::setUiThreadCallHook({}); }
};

} // namespace

// The answer would come after 20 s and the client's time-outs are a minute:
// only the context going away can end the request early.
TEST(OffUiRequest, DestroyingTheContextAbortsTheRequestInFlight)
{
    FakeHttpServer server;
    ScriptedAnswer late = ScriptedAnswer::json("{}");
    late.delayMs = 20000;
    server.enqueue("/late", late);

    auto context = std::make_unique<QObject>();
    std::atomic<bool> ended{false};
    QString taskError;
    int delivered = 0;
    OffUi::run(
        context.get(),
        [&] {
            try {
                HttpClient().post(urlOf(server, "/late"), "{}", "application/json");
            } catch (const QmrError &e) {
                taskError = e.message();
                ended = true;
                throw;
            }
            ended = true;
        },
        [&] { ++delivered; }, [&](const QString &) { ++delivered; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requestCount() == 1; }, 15000));
    EXPECT_FALSE(ended);
    context.reset();
    // Well before the server's 20 s: a request that was not aborted would still be waiting.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }, 15000));
    EXPECT_TRUE(ended);
    EXPECT_EQ(taskError, QStringLiteral("请求已取消"));
    EXPECT_EQ(delivered, 0);
}

TEST(OffUiRequest, TheAnswerOfARequestReachesTheContext)
{
    FakeHttpServer server;
    server.enqueue("/echo", ScriptedAnswer::json(R"({"a":1})"));
    QObject context;
    QByteArray body;
    OffUi::run(
        &context, [&] { return HttpClient().get(urlOf(server, "/echo")).body; },
        [&](const QByteArray &answer) { body = answer; },
        [](const QString &m) { ADD_FAILURE() << m.toStdString(); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return OffUi::pending() == 0; }, 15000));
    EXPECT_EQ(body, R"({"a":1})");
}

// The hook the screens' test programs install sees requests of the UI thread only.
TEST(OffUiRequest, TheUiThreadHookSeesRequestsOfTheUiThreadOnly)
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) { return ScriptedAnswer::json("{}"); });
    std::atomic<int> calls{0};
    QString seenUrl;
    ScopedUiThreadHook hook([&](const QString &url) {
        ++calls;
        seenUrl = url;
    });

    std::thread worker([&] { HttpClient().get(urlOf(server, "/from-worker")); });
    worker.join();
    QObject context;
    bool done = false;
    OffUi::run(
        &context, [&] { HttpClient().get(urlOf(server, "/from-pool")); }, [&] { done = true; },
        [](const QString &) {});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return done; }, 15000));
    EXPECT_EQ(calls.load(), 0);

    HttpClient().get(urlOf(server, "/from-ui"));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seenUrl, urlOf(server, "/from-ui"));
    EXPECT_EQ(server.requestCount(), 3u); // the hook only watches; the request still goes out
}
