/*
 * Drives HttpClient against loopback peers and checks both the bytes it sends and the way it
 * reports failure. FakeHttpServer plays queued answers and records requests; three raw-socket
 * helpers supply a peer that never accepts, a port that refuses, and a server that drips its
 * answer. Failures arrive as QmrError, which errorOf turns into text, so the tests tell one
 * failure from another by its message. The tests for a single stage's time-out keep that limit at
 * 300 ms and raise others, so that the stage under test is the first to run out.
 */
#include "net/HttpClient.h"
#include "FakeHttpServer.h"
#include "foundation/QmrError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QString urlOf(const FakeHttpServer &server, const QString &path)
{
    // Both values are filled in by one arg call, so a percent sequence in the path is not taken
    // for a placeholder. The path must start with a slash, since none is added between port and
    // path.
    return QStringLiteral("http://%1%2").arg(server.hostPort(), path);
}

// Runs the request and gives the message of the QmrError it must raise.
template <typename F> QString errorOf(F &&request)
{
    try {
        request();
    } catch (const QmrError &e) {
        // Other exception types are not caught here and fail the test by themselves.
        return e.message();
    }
    // This failure does not stop the test; the empty string lets the caller's own checks run on.
    ADD_FAILURE() << "the request did not fail";
    return {};
}

// A loopback listener that never accepts: the kernel completes connections
// into its backlog, and nobody ever reads what is sent to them.
class SilentListener {
public:
    explicit SilentListener(int backlog = 16)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which asks the kernel for a free one, so
        // parallel test runs do not fight over a fixed number. getsockname below reads back the
        // port that was given.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(m_fd, backlog), 0);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~SilentListener()
    {
        // The queued client sockets belong to this object and stay open until here.
        for (int fd : m_clients)
            close(fd);
        close(m_fd);
    }
    uint16_t port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // Opens connections until the accept queue is full and new handshakes go unanswered.
    void fillBacklog()
    {
        // A backlog of 0 still lets Linux queue one connection, so eight attempts overfill it.
        // With the default backlog of 16 all eight would fit and the queue would not be full.
        for (int i = 0; i < 8; ++i) {
            // Non-blocking, because connect would otherwise hang on the first handshake that gets
            // no answer; this way it returns at once and poll below watches for completion.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(m_port);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            // Kept open on purpose: the pending connections are what holds the accept queue full
            // while the test runs.
            m_clients.push_back(fd);
        }
        // On loopback the handshakes that can complete do so at once; wait for
        // the first of them, so the queue is known to be full.
        std::vector<pollfd> fds;
        // A socket becomes writable when its connect completes, so POLLOUT marks a finished
        // handshake.
        for (int fd : m_clients)
            fds.push_back({fd, POLLOUT, 0});
        ASSERT_GT(poll(fds.data(), fds.size(), 30000), 0) << "no handshake completed";
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::vector<int> m_clients;
};

// A port that is bound but never listened on: connecting is refused, and
// while the object lives no other test's server can take the port.
struct RefusingPort {
    // Initialised before the constructor body runs, which binds it. The socket has to stay open
    // for the object's whole life, as closing it would free the port.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    RefusingPort()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~RefusingPort() { close(fd); }
};

// A hostile server that never stalls: it sends `atOnce`, then `trickled`
// one byte at a time, one every `paceMs`, for as long as the client stays.
// Every byte resets a stall clock, so only a deadline for the whole request ends it.
class TricklingServer {
public:
    TricklingServer(QByteArray atOnce, QByteArray trickled, int paceMs)
        : m_atOnce(std::move(atOnce)), m_answer(std::move(trickled)), m_paceMs(paceMs)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, because serve() uses the listening socket at once and the port must
        // already be known to callers of url().
        m_thread = std::thread([this] { serve(); });
    }
    ~TricklingServer()
    {
        // The order matters. The flag ends the loops, shutdown wakes a thread blocked in accept4,
        // and the descriptor is closed after the join, so the thread can't touch a number that has
        // since been reused.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/slow").arg(m_port); }
    // Counts the trickled bytes, not those sent at once. It is atomic because the test reads it
    // while the server thread may still be sending.
    int bytesSent() const { return m_sent; }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            // Clients are served one after another on the single thread; a second one waits in the
            // backlog until the first is done.
            trickle(client);
            close(client);
        }
    }
    void trickle(int client)
    {
        QByteArray request;
        char buf[4096];
        // Reads up to the blank line that ends the request headers. A body may remain unread, and
        // the pace step below copes with that.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, n);
        }
        // MSG_NOSIGNAL turns a send to a closed connection into an error return; without it
        // SIGPIPE would end the whole test program.
        if (!m_atOnce.isEmpty() && send(client, m_atOnce.constData(), size_t(m_atOnce.size()),
                                        MSG_NOSIGNAL) != ssize_t(m_atOnce.size()))
            return;
        for (qsizetype i = 0; i < m_answer.size() && !m_stop; ++i) {
            if (send(client, m_answer.constData() + i, 1, MSG_NOSIGNAL) != 1)
                return;
            ++m_sent;
            // The pace, cut short when the client hangs up (readable at its end).
            pollfd p{client, POLLIN, 0};
            // Poll waits out the pace unless the socket becomes readable. Then recv tells the
            // cases apart: 0 or an error means the client is gone, while leftover body bytes are
            // swallowed and the trickle goes on.
            if (poll(&p, 1, m_paceMs) > 0 && recv(client, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                return;
        }
    }

    QByteArray m_atOnce;
    QByteArray m_answer;
    int m_paceMs;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

// Short limits for failures that should come quickly. The three also add up to a 900 ms deadline
// for the whole request, so a test that needs one stage to last longer must raise that stage's
// limit.
HttpTimeouts shortTimeouts()
{
    HttpTimeouts t;
    t.connectMs = 300;
    t.sendMs = 300;
    t.receiveMs = 300;
    return t;
}

} // namespace

TEST(HttpClient, PostsUrlEncodedFormThatDecodesIntact)
{
    FakeHttpServer server;
    server.enqueue("/dmp/ai/set_state_msg", ScriptedAnswer::json(R"({"code":0})"));
    // The values hold the characters that carry meaning in a form (comma, plus, ampersand, equals,
    // percent, space), plus non-ASCII text, a non-ASCII name and an empty value.
    const FormFields fields = {{"food_id", "A01,A02"},
                               {"state", "1"},
                               {"note", QStringLiteral("a+b & c=d, 红烧肉 100%")},
                               {QStringLiteral("名字"), ""}};

    HttpClient client;
    const HttpResponse r = client.postForm(urlOf(server, "/dmp/ai/set_state_msg"), fields);
    EXPECT_EQ(r.status, 200);

    const auto reqs = server.requestsFor("/dmp/ai/set_state_msg");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(reqs[0].header("Content-Length"), QByteArray::number(reqs[0].body.size()));
    EXPECT_FALSE(reqs[0].hasHeader("Expect"));
    // The round trip shows that nothing is lost, but an encoder and a decoder can agree on the
    // same mistake, so the raw bytes are checked as well. There a space must be %20 and a plus
    // %2B, since a bare plus reads as a space in a form.
    EXPECT_EQ(HttpBody::parseForm(reqs[0].body), fields);
    // The separators inside values must be escaped, or the server would split them.
    EXPECT_TRUE(reqs[0].body.startsWith("food_id=A01%2CA02&state=1&note=a%2Bb%20%26%20c%3Dd"));
}

TEST(HttpClient, PostsMultipartWithUntypedTextFieldsAndTypedFilePart)
{
    FakeHttpServer server;
    server.enqueue("/dmp/ai/uploadlog", ScriptedAnswer::json(R"({"code":0})"));
    const QByteArray image("\xFF\xD8\xFF\x00\r\n--not-a-boundary\r\n\xFF\xD9", 25);
    // The two text parts have neither file name nor type; the expected body below therefore has no
    // filename attribute and no Content-Type line for them.
    const QList<MultipartPart> parts = {
        {"files", image, "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}.jpg", "image/jpeg"},
        {"info", QByteArray(R"({"data":[]})"), {}, {}},
        {"id", "42", {}, {}},
    };

    HttpClient client;
    ASSERT_TRUE(client.postMultipart(urlOf(server, "/dmp/ai/uploadlog"), parts).ok());

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const QByteArray type = reqs[0].header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.constData();
    // The client picks the boundary itself, so the expected body has to be built from the one
    // announced in the header.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    ASSERT_GE(boundary.size(), 20);
    EXPECT_FALSE(reqs[0].hasHeader("Expect"));

    const QByteArray expected = "--" + boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"files\"; "
                                "filename=\"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n"
                                "\r\n" +
                                image +
                                "\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"info\"\r\n"
                                "\r\n"
                                "{\"data\":[]}\r\n"
                                "--" +
                                boundary +
                                "\r\n"
                                "Content-Disposition: form-data; name=\"id\"\r\n"
                                "\r\n"
                                "42\r\n"
                                "--" +
                                boundary + "--\r\n";
    // Compares the complete body, so part order, line breaks and the closing dashes are fixed too.
    // The picture contains a zero byte, line breaks and a line that starts with two dashes, which
    // must pass through unchanged.
    EXPECT_EQ(reqs[0].body, expected);

    const auto decoded = HttpBody::parseMultipart(reqs[0].body, type);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].data, image);
    EXPECT_EQ(decoded[0].contentType, "image/jpeg");
    EXPECT_EQ(decoded[1].name, "info");
    EXPECT_TRUE(decoded[1].contentType.isEmpty());
    EXPECT_TRUE(decoded[2].fileName.isEmpty());
}

TEST(HttpClient, MultipartNamesCannotBreakOutOfTheirQuotes)
{
    // The fixed boundary "B" makes the output predictable. Left raw, the quote would end the file
    // name and the line break would turn the rest into a header of its own; as %22 and %0D%0A they
    // stay inside the quotes.
    const QByteArray body = HttpClient::encodeMultipart(
        {{"a\"b", "x", QStringLiteral("evil\"\r\nContent-Type: text/html.zip"), "application/zip"}}, "B");
    EXPECT_EQ(body, "--B\r\nContent-Disposition: form-data; name=\"a%22b\"; "
                    "filename=\"evil%22%0D%0AContent-Type: text/html.zip\"\r\n"
                    "Content-Type: application/zip\r\n\r\nx\r\n--B--\r\n");
}

TEST(HttpClient, PostSendsBodyAndTypeAndReadsTheAnswer)
{
    FakeHttpServer server;
    ScriptedAnswer answer = ScriptedAnswer::json(R"({"code":1,"msg":"好"})");
    // Mixed case and a charset parameter, so that the check on mediaType proves both are
    // normalised away: the result is plain "application/json".
    answer.contentType = "Application/JSON; charset=UTF-8";
    server.enqueue("/zq8/canyin/shop", answer);

    HttpClient client;
    // Starts with a UTF-8 byte order mark and contains line breaks; the recorded body must equal
    // it byte for byte, so the client may not trim or reformat JSON.
    const QByteArray sent = "\xEF\xBB\xBF{\n  \"a\": 1\n}";
    const HttpResponse r = client.post(urlOf(server, "/zq8/canyin/shop"), sent, "application/json");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.reason, "OK");
    EXPECT_EQ(r.mediaType, "application/json");
    EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral(R"({"code":1,"msg":"好"})"));
    EXPECT_NO_THROW(HttpClient::requireOk(r));

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, sent);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(reqs[0].hasHeader("Expect"));
}

TEST(HttpClient, LargeBodyGoesOutWithoutExpectContinue)
{
    // libcurl asks for "100 Continue" before bodies of this size unless told not to.
    FakeHttpServer server;
    server.enqueue("/dmp/ai/photo_get_frame", ScriptedAnswer::json("{}"));
    // Three MiB filled with a pattern that wraps in a char: index 37 gives 259, stored as 3. As 7
    // is odd, each run of 256 bytes holds all byte values, so lost or shifted data would show up
    // in the comparison.
    QByteArray zip(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < zip.size(); ++i)
        zip[i] = char(i * 7);
    HttpClient client;
    ASSERT_TRUE(client.post(urlOf(server, "/dmp/ai/photo_get_frame"), zip, "application/zip").ok());
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].hasHeader("Expect"));
    EXPECT_EQ(reqs[0].body, zip);
}

TEST(HttpClient, EmptyPostCarriesNoInventedContentType)
{
    FakeHttpServer server;
    server.enqueue("/dmp/ai/get_start_msg", ScriptedAnswer::json("{}"));
    HttpClient client;
    // For a POST without a type libcurl adds a form content type by default, so the client has to
    // suppress it; the length must still be announced as 0.
    client.post(urlOf(server, "/dmp/ai/get_start_msg"), {}, {});
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Content-Length"), "0");
    EXPECT_FALSE(reqs[0].hasHeader("Content-Type"));
    EXPECT_TRUE(reqs[0].body.isEmpty());
}

TEST(HttpClient, GetFetchesBytes)
{
    FakeHttpServer server;
    ScriptedAnswer logo;
    logo.contentType = "image/png";
    // The size is given because the data contains zero bytes; built from the literal alone, the
    // array would stop after 8 of the 10 bytes.
    logo.body = QByteArray("\x89PNG\r\n\x1A\n\0\0", 10);
    server.enqueue("/img/logo.png", logo);

    HttpClient client;
    // The answer is queued under the bare path, while the request must still carry its query to
    // the server.
    const HttpResponse r = client.get(urlOf(server, "/img/logo.png?v=2"));
    EXPECT_EQ(r.body, logo.body);
    EXPECT_EQ(r.mediaType, "image/png");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/img/logo.png?v=2");
    EXPECT_EQ(reqs[0].query, "v=2");
}

TEST(HttpClient, StatusOtherThan200IsReturnedWithItsReasonPhrase)
{
    struct Case {
        int status;
        QByteArray reason;
        QString failure;
    };
    // The failure text is the status, a colon, a space and the reason. An empty reason keeps the
    // separator, giving "418: ", and a non-ASCII reason is read as UTF-8.
    const Case cases[] = {
        {500, "Internal Boom", "500: Internal Boom"},
        {404, "Not Found", "404: Not Found"},
        {503, "服务暂停", QStringLiteral("503: 服务暂停")},
        {418, "", "418: "},
    };
    FakeHttpServer server;
    HttpClient client;
    for (const Case &c : cases) {
        ScriptedAnswer a = ScriptedAnswer::json("{}", c.status, c.reason);
        server.enqueue("/s" + QByteArray::number(c.status), a);
        // An HTTP error status is an ordinary result here: post returns normally, and the
        // exception comes from requireOk, with the same text as failureText.
        const HttpResponse r =
            client.post(urlOf(server, QStringLiteral("/s%1").arg(c.status)), "{}", "application/json");
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.failureText(), c.failure);
        EXPECT_EQ(errorOf([&] { HttpClient::requireOk(r); }), c.failure);
    }
}

TEST(HttpClient, RedirectIsNotFollowed)
{
    FakeHttpServer server;
    ScriptedAnswer moved = ScriptedAnswer::json("", 302, "Found");
    // The target has an answer waiting, so a client that followed the redirect would end with 200
    // and a request count of 2.
    moved.headers = {{"Location", "/elsewhere"}};
    server.enqueue("/start", moved);
    server.enqueue("/elsewhere", ScriptedAnswer::json("{}"));

    HttpClient client;
    const HttpResponse r = client.post(urlOf(server, "/start"), "{}", "application/json");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.failureText(), "302: Found");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpClient, OnlyPlainHttpIsSpoken)
{
    HttpClient client(shortTimeouts());
    for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/x"),
                               QStringLiteral("https://127.0.0.1:1/x")}) {
        const QString message = errorOf([&] { client.get(url); });
        // The part before the first colon, such as "ftp"; the error has to quote it, which shows
        // that the scheme was the reason for the refusal.
        const QString scheme = url.section(':', 0, 0);
        EXPECT_TRUE(message.contains('"' + scheme + '"')) << message.toStdString();
    }
}

TEST(HttpClient, RefusedConnectionGivesTheTransportsMessage)
{
    // Must live until the request is over, so that no other server can appear on the port in the
    // meantime.
    const RefusingPort refusing;
    const uint16_t port = refusing.port;
    HttpClient client(shortTimeouts());
    const QString message = errorOf(
        [&] { client.post(QStringLiteral("http://127.0.0.1:%1/x").arg(port), "{}", "application/json"); });
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1 port %1").arg(port))) << message.toStdString();
    // A refusal must not be reported with the wording used for time-outs.
    EXPECT_FALSE(message.contains(QStringLiteral("超时"))) << message.toStdString();
}

TEST(HttpClient, ConnectTimeoutFiresWhenTheHandshakeIsNeverAnswered)
{
    // Backlog 0: once the accept queue is full, Linux drops further handshakes.
    SilentListener listener(0);
    listener.fillBacklog();
    HttpTimeouts t = shortTimeouts();
    // The long receive limit also lifts the whole-request deadline to 300 + 300 + 60000 = 60600
    // ms, so the 300 ms connect limit is the one that runs out first.
    t.receiveMs = 60000;
    HttpClient client(t);
    const QString message = errorOf([&] { client.post(listener.url(), "{}", "application/json"); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("连接超时"))) << message.toStdString();
}

TEST(HttpClient, SendTimeoutFiresWhenThePeerStopsReading)
{
    SilentListener listener;
    HttpTimeouts t = shortTimeouts();
    // As in the connect test, this moves the deadline out of the way. The kernel completes the
    // handshake from the backlog, so connecting succeeds and the stall falls into sending.
    t.receiveMs = 60000;
    HttpClient client(t);
    // Far more than the loopback socket buffers hold, so the upload must stall.
    const QByteArray big(64 * 1024 * 1024, 'x');
    const QString message = errorOf([&] { client.post(listener.url(), big, "application/octet-stream"); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("发送超时"))) << message.toStdString();
}

TEST(HttpClient, ReceiveTimeoutFiresWhenTheAnswerStalls)
{
    FakeHttpServer server;
    // Two kinds of stall: an answer that starts 10 seconds late, and one that stops after 100 of
    // its 2000 bytes. Both outlast the 300 ms receive limit.
    ScriptedAnswer late = ScriptedAnswer::json("{}");
    late.delayMs = 10000;
    server.enqueue("/late", late);
    ScriptedAnswer halfway = ScriptedAnswer::json(QByteArray(2000, 'a'));
    halfway.stallAfterBytes = 100;
    server.enqueue("/halfway", halfway);

    HttpTimeouts t = shortTimeouts();
    // With these two raised, the deadline is 120300 ms and cannot fire before the receive limit.
    t.connectMs = 60000;
    t.sendMs = 60000;
    HttpClient client(t);
    for (const char *path : {"/late", "/halfway"}) {
        const QString message = errorOf([&] { client.post(urlOf(server, path), "{}", "application/json"); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("接收超时"))) << path << ": " << message.toStdString();
    }
}

TEST(HttpClient, AnswerOverTheCapIsRefused)
{
    FakeHttpServer server;
    // One announces its size, the other streams chunks of unknown total size.
    server.enqueue("/sized", ScriptedAnswer::json(QByteArray(5000, 'a')));
    // A hand-made chunked body: 1388 is hexadecimal for 5000, the chunk's length, and the
    // zero-length chunk ends it. With no total announced, the client has to notice the excess
    // while it is receiving.
    ScriptedAnswer chunked = ScriptedAnswer::json("1388\r\n" + QByteArray(5000, 'b') + "\r\n0\r\n\r\n");
    chunked.headers = {{"Transfer-Encoding", "chunked"}};
    server.enqueue("/chunked", chunked);
    server.enqueue("/small", ScriptedAnswer::json(QByteArray(1000, 'c')));

    HttpClient client(shortTimeouts());
    client.setMaxAnswerBytes(1000);
    for (const char *path : {"/sized", "/chunked"}) {
        const QString message = errorOf([&] { client.post(urlOf(server, path), "{}", "application/json"); });
        EXPECT_EQ(message, QStringLiteral("应答过大: 超过 1000 字节的上限")) << path;
    }
    // Exactly 1000 bytes still pass, so the cap is inclusive, and the client remains usable after
    // the two refusals.
    EXPECT_EQ(client.post(urlOf(server, "/small"), "{}", "application/json").body.size(), 1000);
}

TEST(HttpClient, BrokenAnswersGiveTheTransportsMessage)
{
    FakeHttpServer server;
    ScriptedAnswer dropped;
    dropped.dropConnection = true;
    server.enqueue("/dropped", dropped);
    ScriptedAnswer shortBody = ScriptedAnswer::json("{\"a\":1}");
    // Announces 500 bytes but delivers 7, so the connection ends in the middle of the body.
    shortBody.declaredLength = 500;
    server.enqueue("/short", shortBody);

    HttpClient client(shortTimeouts());
    QStringList messages;
    for (const char *path : {"/dropped", "/short"}) {
        const QString message = errorOf([&] { client.post(urlOf(server, path), "{}", "application/json"); });
        EXPECT_FALSE(message.isEmpty()) << path;
        EXPECT_FALSE(message.contains(QStringLiteral("超时"))) << path << ": " << message.toStdString();
        messages << message;
    }
    // The two faults must stay distinguishable: no answer at all, and an answer cut short.
    EXPECT_NE(messages[0], messages[1]);
}

TEST(HttpClient, AbortHookCancelsARequestInFlight)
{
    FakeHttpServer server;
    ScriptedAnswer late = ScriptedAnswer::json("{}");
    late.delayMs = 20000;
    server.enqueue("/late", late);

    std::atomic<bool> stop{false};
    HttpClient client; // default one-minute time-outs: only the hook can end this early
    client.setAbortCheck([&] { return stop.load(); });
    std::thread stopper([&] {
        // Waits until the server has recorded the request, so that the cancel hits one in flight
        // and not one still to be sent.
        while (server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
    });
    const QString message = errorOf([&] { client.post(urlOf(server, "/late"), "{}", "application/json"); });
    stopper.join();
    EXPECT_EQ(message, QStringLiteral("请求已取消"));

    // Already stopping: nothing is sent at all.
    server.clearRequests();
    // The flag is still set from the first half, so the hook reports a stop from the very
    // beginning of this request.
    EXPECT_EQ(errorOf([&] { client.post(urlOf(server, "/late"), "{}", "application/json"); }),
              QStringLiteral("请求已取消"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClient, ParallelRequestsFromSeveralThreads)
{
    FakeHttpServer server;
    // Echoes the body, so each caller can tell whether the answer it got was its own.
    server.setHandler([](const RecordedRequest &r) { return ScriptedAnswer::json(r.body); });
    std::vector<std::thread> threads;
    std::atomic<int> matched{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            HttpClient client;
            for (int k = 0; k < 5; ++k) {
                // Unique for each request: thread 2 sends 200 to 204, thread 3 sends 300 to 304.
                // An answer delivered to the wrong thread would therefore not match.
                const QByteArray body = QByteArray::number(i * 100 + k);
                if (client.post(urlOf(server, "/echo"), body, "text/plain").body == body)
                    ++matched;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // Six threads with five requests each make 30; the joins above ensure that the count is final.
    EXPECT_EQ(matched.load(), 30);
    EXPECT_EQ(server.requestCount(), 30u);
}

TEST(HttpClient, WholeRequestDeadlineEndsATricklingAnswer)
{
    // One byte every 100 ms for half a minute: far inside the 2-second stall
    // time-out, far past the 3-second deadline (0.5 + 0.5 + 2 seconds).
    const QByteArray body(300, 'b');
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 300\r\n\r\n";
    // The first case drips from the status line on, the second only after complete headers, so the
    // deadline has to hold in both phases of an answer.
    struct Case {
        const char *name;
        QByteArray atOnce, trickled;
    } cases[] = {
        {"trickling status line and headers", {}, head + body},
        {"headers at once, trickling body", head, body},
    };
    HttpTimeouts t;
    t.connectMs = 500;
    t.sendMs = 500;
    t.receiveMs = 2000;
    EXPECT_EQ(t.deadlineMs(), 3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case, so that bytesSent starts from zero.
        TricklingServer server(c.atOnce, c.trickled, 100);
        HttpClient client(t);
        const QString message = errorOf([&] { client.post(server.url(), "{}", "application/json"); });
        EXPECT_EQ(message,
                  QStringLiteral("请求超时: 整个请求超过了 3000 毫秒的期限(连接、发送与接收时限之和)"));
        // At one byte per 100 ms, some 30 bytes fit into the 3 seconds. More than one proves that
        // data kept coming and that the receive limit was being reset.
        EXPECT_GT(server.bytesSent(), 1) << "the server trickled, it did not stall";
    }
}

TEST(HttpClient, DeadlineIsTheSumOfTheTimeouts)
{
    // The first case is the plain sum, 5000 + 3000 + 20000 = 28000. A connect limit of 0 counts as
    // 300000, giving 308000 with the other two, whereas 0 for sending or a negative receive limit
    // makes the result 0.
    const struct {
        HttpTimeouts timeouts;
        int64_t deadline;
    } cases[] = {
        {{5000, 3000, 20000}, 28000},
        {{0, 3000, 5000}, 308000}, // libcurl's own 300 s for connecting
        {{5000, 0, 5000}, 0},      // a stage without a limit: no deadline
        {{5000, 3000, -1}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.timeouts.deadlineMs(), c.deadline);
}
