#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {

// A bare client socket, for requests that HttpClient would never send.
class RawClient {
public:
    explicit RawClient(uint16_t port)
    {
        // A failed connect below is recorded as a non-fatal failure, so the test body goes on with
        // this socket.
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    }
    ~RawClient() { close(m_fd); }
    // MSG_NOSIGNAL turns a write to a closed connection into a -1 result and a failed expectation;
    // without it SIGPIPE would end the whole test binary.
    void send(const QByteArray &bytes) { EXPECT_EQ(::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size()); }
    // Everything until the server closes (or 5 s pass, which would be a fault).
    QByteArray readAll()
    {
        QByteArray out;
        char buf[4096];
        pollfd p{m_fd, POLLIN, 0};
        // The 5 s limit applies to each wait and starts again after every piece received.
        while (poll(&p, 1, 5000) > 0) {
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative value an error; both end the loop with what has
            // arrived so far.
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int m_fd = -1;
};

QString url(const FakeHttpServer &s, const char *path) { return "http://" + s.hostPort() + path; }

} // namespace

TEST(FakeHttpServer, ScriptedAnswersRunInOrderAndTheLastRepeats)
{
    FakeHttpServer server;
    server.enqueue("/a", ScriptedAnswer::json("1"));
    server.enqueue("/a", ScriptedAnswer::json("2", 500, "Second"));
    // The handler is set while "/a" still has a script, which shows that the script wins and the
    // handler only gets paths without one.
    server.setHandler([](const RecordedRequest &r) { return ScriptedAnswer::json("handled " + r.path); });
    HttpClient client;

    EXPECT_EQ(client.post(url(server, "/a"), {}, {}).body, "1");
    for (int i = 0; i < 2; ++i) {
        // The query is no part of the script's key, so "/a?x=1" draws on the queue of "/a": the
        // first round takes the second answer and the next round gets it again.
        const HttpResponse r = client.post(url(server, "/a?x=1"), {}, {});
        EXPECT_EQ(r.body, "2");
        EXPECT_EQ(r.failureText(), "500: Second");
    }
    EXPECT_EQ(client.post(url(server, "/other"), {}, {}).body, "handled /other");
    // One plain post and two with a query count for "/a"; the post to "/other" makes the total
    // four.
    EXPECT_EQ(server.requestsFor("/a").size(), 3u);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST(FakeHttpServer, StampsEachRequestOnArrivalBeforeItIsAnswered)
{
    FakeHttpServer server;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> handled;
    server.setHandler([&](const RecordedRequest &) {
        std::lock_guard lock(mutex);
        handled.push_back(std::chrono::steady_clock::now());
        ScriptedAnswer a = ScriptedAnswer::json("answered");
        a.delayMs = 20;
        return a;
    });
    HttpClient client;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(client.post(url(server, "/first"), "a", {}).body, "answered");
    EXPECT_EQ(client.post(url(server, "/second"), "b", {}).body, "answered");

    const std::vector<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_LE(before, seen[0].received);
    // Each stamp precedes its handling (and so the answer's wait), and the
    // second request arrived after the first was answered.
    EXPECT_LE(seen[0].received, handled[0]);
    EXPECT_LE(handled[0], seen[1].received);
    EXPECT_LE(seen[1].received, handled[1]);
}

TEST(FakeHttpServer, WithoutScriptOrHandlerAnswers404AndAThrowingHandler500)
{
    FakeHttpServer server;
    HttpClient client;
    EXPECT_EQ(client.get(url(server, "/nothing")).status, 404);
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the handler's signature.
    server.setHandler([](const RecordedRequest &) -> ScriptedAnswer { throw QmrError(QStringLiteral("坏了")); });
    const HttpResponse r = client.get(url(server, "/nothing"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral("坏了"));
}

TEST(FakeHttpServer, RecordsRequestAsSentAndWritesTheStatusLineVerbatim)
{
    FakeHttpServer server;
    ScriptedAnswer a = ScriptedAnswer::json("{}", 500, "Internal Boom");
    a.headers = {{"X-Extra", "yes"}};
    server.enqueue("/p", a);

    RawClient c(server.port());
    // The explicit length keeps the zero byte; built from the literal alone, the body would end
    // after "ab".
    const QByteArray body("ab\0cd", 5);
    c.send("POST /p?b=%20&a=1 HTTP/1.1\r\nHost: x\r\nX-B: 2\r\nx-a: 1\r\nContent-Length: 5\r\n\r\n" + body);
    const QByteArray answer = c.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 500 Internal Boom\r\n")) << answer.constData();
    EXPECT_TRUE(answer.contains("\r\nX-Extra: yes\r\n"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\n{}"));

    const auto reqs = server.requests();
    // A fatal check, because indexing reqs[0] below needs an entry.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/p?b=%20&a=1");
    EXPECT_EQ(reqs[0].path, "/p");
    EXPECT_EQ(reqs[0].query, "b=%20&a=1");
    // Host, X-B, x-a and Content-Length. Positions 1 and 2 prove that order and spelling are kept,
    // while header("X-A") finds "x-a" whatever the case.
    ASSERT_EQ(reqs[0].headers.size(), 4);
    EXPECT_EQ(reqs[0].headers[1], qMakePair(QByteArray("X-B"), QByteArray("2")));
    EXPECT_EQ(reqs[0].headers[2], qMakePair(QByteArray("x-a"), QByteArray("1")));
    EXPECT_EQ(reqs[0].header("X-A"), "1");
    EXPECT_EQ(reqs[0].body, body);
}

TEST(FakeHttpServer, DecodesChunkedBodiesAndAnswersExpectContinue)
{
    FakeHttpServer server;
    server.enqueue("/c", ScriptedAnswer::json("ok"));
    RawClient c(server.port());
    // The head and the body go out together, without waiting for the interim answer. "5;ext=1" is
    // a size of 5 with an extension to ignore, 7 covers ", world", and 0 ends the data before a
    // trailer, giving 5 + 7 = 12 body bytes.
    c.send("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
           "5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n");
    const QByteArray answer = c.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << answer.constData();
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, "hello, world");
}

TEST(FakeHttpServer, StopsPromptlyWithClientsHangingMidRequestAndMidAnswer)
{
    const auto started = std::chrono::steady_clock::now();
    {
        FakeHttpServer server;
        ScriptedAnswer stall = ScriptedAnswer::json(QByteArray(100, 'x'));
        stall.stallAfterBytes = 10;
        server.enqueue("/stall", stall);
        ScriptedAnswer late = ScriptedAnswer::json("{}");
        late.delayMs = 60000;
        server.enqueue("/late", late);

        RawClient halfHead(server.port());
        halfHead.send("POST /x HTTP/1.1\r\nContent-Le");
        RawClient halfBody(server.port());
        halfBody.send("POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
        RawClient stalled(server.port());
        stalled.send("GET /stall HTTP/1.1\r\n\r\n");
        RawClient waiting(server.port());
        waiting.send("GET /late HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(testsupport::spinUntil([&] { return server.requestCount() >= 2; }));
    } // the destructor must not wait for any of them
    // Generous bound: this only catches a stop that waits out the scripted minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(HttpBody, ParsesMultipartParts)
{
    // Each part holds a trap: a file name with a semicolon and escaped quotes, data that starts a
    // line like the delimiter, a lower-case header with an unquoted name, and a part without
    // headers. The text before the first delimiter belongs to no part.
    const QByteArray body = "preamble\r\n--b1\r\n"
                            "Content-Disposition: form-data; name=\"files\"; filename=\"a;b \\\"c\\\".zip\"\r\n"
                            "Content-Type: application/zip\r\n\r\n"
                            "PK\r\n--b1-not-yet\r\n"
                            "--b1\r\n"
                            "content-disposition: form-data; name=food_id\r\n\r\n"
                            "A01\r\n"
                            "--b1\r\n\r\n"
                            "bare\r\n"
                            "--b1--\r\n";
    const auto parts = HttpBody::parseMultipart(body, "multipart/form-data; charset=utf-8; boundary=\"b1\"");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_EQ(parts[0].fileName, "a;b \"c\".zip");
    EXPECT_EQ(parts[0].contentType, "application/zip");
    // The line break before a real delimiter belongs to the delimiter, so the data ends at
    // "not-yet".
    EXPECT_EQ(parts[0].data, "PK\r\n--b1-not-yet");
    EXPECT_EQ(parts[0].headers.size(), 2);
    EXPECT_EQ(parts[1].name, "food_id");
    EXPECT_TRUE(parts[1].contentType.isEmpty());
    EXPECT_EQ(parts[1].data, "A01");
    EXPECT_TRUE(parts[2].headers.isEmpty());
    EXPECT_EQ(parts[2].data, "bare");
}

TEST(HttpBody, RefusesMalformedMultipart)
{
    // In turn: a sound body whose content type gives no boundary, a body without the delimiter,
    // and a part that no closing delimiter ends.
    EXPECT_THROW(HttpBody::parseMultipart("--b\r\n\r\nx\r\n--b--", "multipart/form-data"), QmrError);
    EXPECT_THROW(HttpBody::parseMultipart("no delimiter", "multipart/form-data; boundary=b"), QmrError);
    EXPECT_THROW(HttpBody::parseMultipart("--b\r\nContent-Disposition: form-data; name=a\r\n\r\nunterminated",
                                          "multipart/form-data; boundary=b"),
                 QmrError);
}

TEST(HttpBody, ParsesUrlEncodedForms)
{
    // Splitting has to come before decoding, or the %26 in b would cut the field and the %3D in
    // the last one would move its "=". The empty piece in "&&" yields no field, while "flag" and
    // "c=" both yield an empty value.
    const auto fields = HttpBody::parseForm("a=1+2&&b=%E7%BA%A2%2B%26&flag&c=&%E5%90%8D=x%3Dy");
    const QList<QPair<QString, QString>> expected = {
        {"a", "1 2"}, {"b", QStringLiteral("红+&")}, {"flag", ""}, {"c", ""}, {QStringLiteral("名"), "x=y"}};
    EXPECT_EQ(fields, expected);
    EXPECT_TRUE(HttpBody::parseForm("").isEmpty());
}
