/*
 * Runs a scripted HTTP/1.1 server on real sockets, and decodes the bodies that clients post to it.
 * One thread accepts connections and gives each its own thread, which reads one request, records
 * it, picks an answer and closes the socket. Recorded requests, scripts and the handler are shared
 * under one mutex. Sockets are non-blocking, and waiting goes through a single poll helper that
 * also watches a pipe, so stop() can wake blocked threads and join them. The body helpers at the
 * end are plain functions that share no state with the server.
 */
#include "FakeHttpServer.h"

#include "foundation/QmrError.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Bounds that keep a misbehaving client from eating the test machine.
constexpr qsizetype MaxHeadBytes = 1024 * 1024;
// Applies to the decoded body, whether its size comes from Content-Length or is summed over
// chunks. A larger announced size is answered with 413 before that data is read.
constexpr qsizetype MaxBodyBytes = 256 * 1024 * 1024;

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Covers just the statuses this server produces by itself; a status not listed, 500 included, gets
// the default text. Scripted answers bring their own reason.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

// Builds the server's own error answers. The content type has to be set because a default
// ScriptedAnswer claims to be JSON.
ScriptedAnswer plainAnswer(int status, const QByteArray &text)
{
    ScriptedAnswer a;
    a.status = status;
    a.reason = reasonFor(status);
    a.contentType = "text/plain; charset=utf-8";
    a.body = text;
    return a;
}

// Stopped also stands for a failed poll, so callers treat anything but Ready as a reason to give
// up.
enum class Wait { Ready, Stopped, TimedOut };

} // namespace

// An empty result can mean either an absent header or one with an empty value; hasHeader() tells
// the two apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers)
        if (sameName(n, name))
            return v;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (sameName(h.first, name))
            return true;
    return false;
}

// Leaves contentType at its default, which is already application/json.
ScriptedAnswer ScriptedAnswer::json(const QByteArray &body, int status, const QByteArray &reason)
{
    ScriptedAnswer a;
    a.status = status;
    a.reason = reason;
    a.body = body;
    return a;
}

struct FakeHttpServer::Impl {
    QByteArray bindAddress;
    uint16_t port = 0;
    // The port and the three descriptors are set before the accept thread starts, and the
    // descriptors are reset only after the threads are joined. That is why the threads read them
    // without a lock.
    int listenFd = -1;
    // Written once on stop and never read, so it stays readable and wakes every waiting thread.
    int wakeRead = -1;
    int wakeWrite = -1;
    // Set before the wake byte is written, and atomic because connection threads test it without
    // holding a mutex.
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    struct Connection {
        std::thread thread;
        // Shared between the list entry and the thread's lambda. Once it is true the thread has
        // nothing left to do, so joining it hardly waits.
        std::shared_ptr<std::atomic<bool>> finished;
    };

    mutable std::mutex mutex; // guards everything below
    std::vector<RecordedRequest> requests;
    std::map<QByteArray, std::deque<ScriptedAnswer>> scripts;
    Handler handler;
    std::list<Connection> connections;

    // Separate from mutex, because stop() holds it while joining threads that still need mutex to
    // finish their request.
    std::mutex stopMutex;
    bool stopped = false;

    void start(uint16_t wantedPort);
    void stop();
    void acceptLoop();
    void serve(int fd);

    // Waits until fd is ready for `events`, the server stops, or timeoutMs passes (-1: no limit).
    Wait waitFor(int fd, short events, int timeoutMs) const;
    bool sendAll(int fd, const QByteArray &data) const;
    // Appends what arrives to buf; false when the peer closed, failed or the server stops.
    bool readMore(int fd, QByteArray &buf) const;
    bool readUntil(int fd, QByteArray &buf, qsizetype &from, const QByteArray &marker, qsizetype limit,
                   qsizetype &found) const;
    bool readBytes(int fd, QByteArray &buf, qsizetype count) const;
    ScriptedAnswer answerFor(const RecordedRequest &request);
    void respond(int fd, const ScriptedAnswer &answer) const;
    void waitForHangup(int fd, int timeoutMs) const;
};

// Throws QmrError on failure and may leave descriptors open by then; the constructor calls stop()
// to release them.
void FakeHttpServer::Impl::start(uint16_t wantedPort)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw QmrError(QStringLiteral("创建管道失败: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(wantedPort);
    // Accepts dotted IPv4 addresses only; a host name such as "localhost" is refused here.
    if (inet_pton(AF_INET, bindAddress.constData(), &addr.sin_addr) != 1)
        throw QmrError(QStringLiteral("无效的监听地址: %1").arg(QString::fromLatin1(bindAddress)));
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Lets a fixed port be bound again soon after a previous run, while old connections still
    // linger in TIME_WAIT.
    const int one = 1;
    if (listenFd < 0 || setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listenFd, 64) != 0)
        throw QmrError(QStringLiteral("无法监听 %1:%2: %3")
                           .arg(QString::fromLatin1(bindAddress))
                           .arg(wantedPort)
                           .arg(QString::fromLocal8Bit(strerror(errno))));
    // With port 0 the kernel chooses the port, so the real number has to be read back from the
    // socket.
    socklen_t len = sizeof addr;
    getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    acceptThread = std::thread([this] { acceptLoop(); });
}

// Sets the flag, wakes the waiting threads, joins them and only then closes the descriptors.
// Repeated calls are harmless, and a second caller blocks until the first has finished. It must
// not be called from inside a Handler, which runs on a connection thread that this function would
// try to join.
void FakeHttpServer::Impl::stop()
{
    std::lock_guard stopLock(stopMutex);
    if (stopped)
        return;
    stopped = true;
    stopping = true;
    // Negative when start() failed before the pipe existed; in that case there is no thread to
    // wake either.
    if (wakeWrite >= 0) {
        const char byte = 'x';
        [[maybe_unused]] ssize_t n = write(wakeWrite, &byte, 1);
    }
    if (acceptThread.joinable())
        acceptThread.join();
    // The accept loop has ended, so the list can no longer grow.
    std::list<Connection> all;
    {
        // Swapped out so that the joins below run without the mutex. A connection thread may need
        // it to record its request, and holding it here would deadlock.
        std::lock_guard lock(mutex);
        all.swap(connections);
    }
    for (Connection &c : all)
        c.thread.join();
    // Closed last: a thread still polling one of these numbers could otherwise end up watching an
    // unrelated descriptor that reused it.
    for (int *fd : {&listenFd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void FakeHttpServer::Impl::acceptLoop()
{
    while (!stopping) {
        if (waitFor(listenFd, POLLIN, -1) != Wait::Ready)
            break;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The client may have gone between poll and accept. As the listening socket is
        // non-blocking, accept4 then fails instead of hanging.
        if (fd < 0)
            continue;
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // Held while the new thread is added as well. That thread can start at once, but waits at
        // its first use of the mutex until the list is complete.
        std::lock_guard lock(mutex);
        // Join the threads of connections that are over, so a long simulator run keeps no corpses.
        for (auto it = connections.begin(); it != connections.end();) {
            if (*it->finished) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        // The socket belongs to this lambda: serve() never closes it, whichever way it returns.
        // The flag is set after close, as the last step of the thread.
        connections.push_back({std::thread([this, fd, finished] {
                                   serve(fd);
                                   close(fd);
                                   *finished = true;
                               }),
                               finished});
    }
}

// Polls fd together with the wake pipe. Ready covers error and hangup events too, so the recv or
// send that follows is what reveals them. A timeout of 0 returns TimedOut without polling.
Wait FakeHttpServer::Impl::waitFor(int fd, short events, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping)
            return Wait::Stopped;
        int wait = -1;
        if (timeoutMs >= 0) {
            // Computed anew in each round, so a poll interrupted by a signal does not restart the
            // full timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return Wait::TimedOut;
            wait = int(left);
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeRead, POLLIN, 0}};
        const int n = poll(fds, 2, wait);
        if (n < 0 && errno != EINTR)
            return Wait::Stopped;
        // Checked before fd, so a stop wins even when data is ready at the same moment.
        if (fds[1].revents)
            return Wait::Stopped;
        if (n > 0 && fds[0].revents)
            return Wait::Ready;
    }
}

// Returns true once the kernel has accepted all the bytes, which does not mean that the client has
// read them. False means a lost peer or a server stop, possibly after part of the data went out.
bool FakeHttpServer::Impl::sendAll(int fd, const QByteArray &data) const
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t n = send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (waitFor(fd, POLLOUT, -1) != Wait::Ready)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Tries recv first and waits only when nothing is there. It returns after one successful recv, so
// callers loop until they have enough.
bool FakeHttpServer::Impl::readMore(int fd, QByteArray &buf) const
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf.append(chunk, n);
            return true;
        }
        if (n == 0)
            return false;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waitFor(fd, POLLIN, -1) != Wait::Ready)
            return false;
    }
}

// Searches from `from` and stores the marker's absolute position in found, or -1 on failure. The
// limit counts bytes after `from` and is tested only while the marker is missing, so buf can
// exceed it by up to one 65536-byte read.
bool FakeHttpServer::Impl::readUntil(int fd, QByteArray &buf, qsizetype &from, const QByteArray &marker,
                                     qsizetype limit, qsizetype &found) const
{
    for (;;) {
        found = buf.indexOf(marker, from);
        if (found >= 0)
            return true;
        if (buf.size() - from > limit)
            return false;
        if (!readMore(fd, buf))
            return false;
    }
}

// count is the total size buf must reach, not the number of bytes to add. buf may end up longer.
bool FakeHttpServer::Impl::readBytes(int fd, QByteArray &buf, qsizetype count) const
{
    while (buf.size() < count)
        if (!readMore(fd, buf))
            return false;
    return true;
}

// Reads and throws away input until the peer ends its side, the time is up or the server stops.
// Draining matters because closing a socket with unread input can make TCP send a reset, which may
// destroy an answer the client has not read yet. A negative timeout waits without limit.
void FakeHttpServer::Impl::waitForHangup(int fd, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char sink[4096];
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                             std::chrono::steady_clock::now())
                           .count());
            if (left <= 0)
                return;
        }
        if (waitFor(fd, POLLIN, left) != Wait::Ready)
            return;
        const ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
    }
}

// Looks up the script by exact path, then falls back to the handler, then to 404. A queue holding
// A and B answers A, B, B and so on. If C is enqueued while only B is left, B is served once more
// and then C.
ScriptedAnswer FakeHttpServer::Impl::answerFor(const RecordedRequest &request)
{
    Handler h;
    {
        std::lock_guard lock(mutex);
        auto it = scripts.find(request.path);
        if (it != scripts.end() && !it->second.empty()) {
            ScriptedAnswer a = it->second.front();
            // The last answer stays in the queue, which is what makes it repeat.
            if (it->second.size() > 1)
                it->second.pop_front();
            return a;
        }
        // Copied so that it runs without the lock. A handler may therefore call enqueue() or
        // requests() on this server, but it can also run on several connection threads at once and
        // must guard its own state.
        h = handler;
    }
    if (!h)
        return plainAnswer(404, "no answer scripted for " + request.path);
    // An exception leaving a thread function would terminate the process, so a throwing handler
    // becomes a 500 carrying the error text.
    try {
        return h(request);
    } catch (const std::exception &e) {
        return plainAnswer(500, errorText(e).toUtf8());
    }
}

// Sends the head and body in one go. A scripted header replaces the generated one of the same
// name, and Transfer-Encoding also suppresses Content-Length. The body is sent as it stands, so a
// script announcing chunked encoding must supply the chunk framing itself.
void FakeHttpServer::Impl::respond(int fd, const ScriptedAnswer &answer) const
{
    bool ownLength = true;
    bool ownType = !answer.contentType.isEmpty();
    bool ownConnection = true;
    for (const auto &[name, value] : answer.headers) {
        if (sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding"))
            ownLength = false;
        if (sameName(name, "Content-Type"))
            ownType = false;
        if (sameName(name, "Connection"))
            ownConnection = false;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    if (ownType)
        head += "Content-Type: " + answer.contentType + "\r\n";
    // declaredLength may disagree with the body on purpose: a 5-byte body declared as 10 leaves
    // the client waiting for 5 bytes until the stream ends.
    if (ownLength)
        head += "Content-Length: " +
                QByteArray::number(answer.declaredLength >= 0 ? answer.declaredLength : answer.body.size()) +
                "\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    if (ownConnection)
        head += "Connection: close\r\n";
    head += "\r\n";

    // The head still announces the full length. With 0 only the head goes out, and a value beyond
    // the body size sends all of it before stalling. The wait has no timeout; the client's hangup
    // or stop() ends it.
    if (answer.stallAfterBytes >= 0) {
        if (sendAll(fd, head + answer.body.left(answer.stallAfterBytes)))
            waitForHangup(fd, -1);
        return;
    }
    if (sendAll(fd, head + answer.body))
        shutdown(fd, SHUT_WR);
    // Give the client the chance to read everything and close first, so no reset cuts the answer short.
    waitForHangup(fd, 1000);
}

// Handles one request per connection. The body is read by chunked framing if announced, otherwise
// by Content-Length, otherwise it is empty. Malformed, oversized or cut-off requests return early
// and are not recorded.
void FakeHttpServer::Impl::serve(int fd)
{
    QByteArray buf;
    qsizetype from = 0;
    qsizetype headEnd = -1;
    if (!readUntil(fd, buf, from, "\r\n\r\n", MaxHeadBytes, headEnd)) {
        // readUntil fails alike for an oversized head and a lost client. The buffer size tells
        // them apart, and only the first case gets an answer.
        if (!stopping && buf.size() > MaxHeadBytes)
            respond(fd, plainAnswer(431, "request head too large"));
        return;
    }

    RecordedRequest req;
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    // "GET /a?x=1 HTTP/1.1" gives three pieces. The trim removes the carriage return left by
    // splitting at the newline.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        respond(fd, plainAnswer(400, "bad request line"));
        return;
    }
    req.method = requestLine[0];
    req.target = requestLine[1];
    // "/a?x=1" gives path "/a" and query "x=1". Neither is percent-decoded, so scripts must use
    // the path as the client sends it.
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped rather than refused.
        if (colon <= 0)
            continue;
        req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // Part of the body may have arrived with the head. After this, offsets in buf count from the
    // start of the body.
    buf.remove(0, headEnd + 4);
    // Such a client holds its body back until it sees the interim reply, so this must go out
    // before the body is read.
    if (sameName(req.header("Expect"), "100-continue") && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
        return;

    if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
        // pos walks through the raw chunk framing in buf while the decoded data collects in
        // req.body. For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts
        // at 3, and pos moves to 10 for the next size line.
        qsizetype pos = 0;
        for (;;) {
            qsizetype lineEnd = -1;
            if (!readUntil(fd, buf, pos, "\r\n", 1024, lineEnd))
                return;
            QByteArray sizeText = buf.mid(pos, lineEnd - pos);
            // Chunk extensions follow a semicolon and are ignored: "1a;x=y" is read as hexadecimal
            // 1a, or 26 bytes.
            const qsizetype semicolon = sizeText.indexOf(';');
            if (semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || req.body.size() + size > MaxBodyBytes) {
                respond(fd, plainAnswer(ok ? 413 : 400, "bad chunk"));
                return;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                // Trailers, if any, end with an empty line.
                qsizetype end = -1;
                for (;;) {
                    if (!readUntil(fd, buf, pos, "\r\n", MaxHeadBytes, end))
                        return;
                    // An empty line has its line end exactly at pos. Without trailers that is
                    // already true in the first round.
                    const bool last = end == pos;
                    pos = end + 2;
                    if (last)
                        break;
                }
                break;
            }
            // The extra 2 is the line end that follows the chunk data; it is read but not copied
            // into the body.
            if (!readBytes(fd, buf, pos + size + 2))
                return;
            req.body += buf.mid(pos, size);
            pos += size + 2;
        }
    } else if (req.hasHeader("Content-Length")) {
        bool ok = false;
        const qlonglong length = req.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0 || length > MaxBodyBytes) {
            respond(fd, plainAnswer(ok ? 413 : 400, "bad Content-Length"));
            return;
        }
        if (!readBytes(fd, buf, length))
            return;
        req.body = buf.left(length);
    }

    // Taken before a scripted delay starts, so the delay does not shift it.
    req.received = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        // Recorded before an answer is chosen or sent, so a test that has received its answer
        // finds the request in requests(). Requests whose connection is then dropped are recorded
        // too.
        requests.push_back(req);
    }
    const ScriptedAnswer answer = answerFor(req);
    if (answer.delayMs > 0) {
        // A client that gives up while we wait ends the wait too.
        waitForHangup(fd, answer.delayMs);
        if (stopping)
            return;
    }
    if (answer.dropConnection)
        return; // the caller closes the socket without a word
    respond(fd, answer);
}

// Returns with the socket already listening, so a client can connect right away.
FakeHttpServer::FakeHttpServer(uint16_t port, const QByteArray &bindAddress) : d(std::make_unique<Impl>())
{
    d->bindAddress = bindAddress;
    try {
        d->start(port);
    } catch (...) {
        // The destructor does not run when a constructor throws, so descriptors opened by then are
        // released here.
        d->stop();
        throw;
    }
}

FakeHttpServer::~FakeHttpServer()
{
    d->stop();
}

// Keeps its value after stop().
uint16_t FakeHttpServer::port() const
{
    return d->port;
}

QString FakeHttpServer::hostPort() const
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(d->bindAddress)).arg(d->port);
}

// The path is compared as a whole and without a query, so one containing '?' never matches a
// request.
void FakeHttpServer::enqueue(const QByteArray &path, const ScriptedAnswer &answer)
{
    std::lock_guard lock(d->mutex);
    d->scripts[path].push_back(answer);
}

void FakeHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

// Returns a copy, because connection threads may append to the list at any moment.
std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

std::vector<RecordedRequest> FakeHttpServer::requestsFor(const QByteArray &path) const
{
    std::lock_guard lock(d->mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest &r : d->requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

size_t FakeHttpServer::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.size();
}

// Forgets recorded requests only; queued answers and their progress stay as they are.
void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

void FakeHttpServer::stop()
{
    d->stop();
}

namespace HttpBody {

namespace {

// Parameters of a header value such as `form-data; name="a;b"; filename="x"`,
// with quoted strings (and their backslash escapes) kept whole.
QList<QPair<QByteArray, QByteArray>> headerParams(const QByteArray &value)
{
    QList<QPair<QByteArray, QByteArray>> out;
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i; // past ';'
        const qsizetype eq = value.indexOf('=', i);
        const qsizetype nextSemi = value.indexOf(';', i);
        // A segment without its own '=' is skipped: in `form-data; flag; name="a"` the next '='
        // lies beyond the next semicolon, so it belongs to name. With no semicolon left, i becomes
        // -1 and the loop ends.
        if (eq < 0 || (nextSemi >= 0 && nextSemi < eq)) {
            i = nextSemi;
            continue;
        }
        const QByteArray name = value.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        while (i < value.size() && value[i] == ' ')
            ++i;
        QByteArray v;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                v += value[i++];
            }
            // Text between the closing quote and the next semicolon is ignored.
            i = value.indexOf(';', i);
        } else {
            const qsizetype end = value.indexOf(';', i);
            v = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        out.append({name, v});
    }
    return out;
}

// headerParams() lower-cases the names, so name must be passed in lower case. The first match
// wins.
QByteArray param(const QByteArray &value, const QByteArray &name)
{
    for (const auto &[n, v] : headerParams(value))
        if (n == name)
            return v;
    return {};
}

} // namespace

// Walks from delimiter to delimiter and throws QmrError on broken structure instead of returning a
// partial list. Text before the first delimiter and after the closing one is ignored.
std::vector<Part> parseMultipart(const QByteArray &body, const QByteArray &contentTypeHeader)
{
    const QByteArray boundary = param(contentTypeHeader, "boundary");
    if (boundary.isEmpty())
        throw QmrError(
            QStringLiteral("multipart 缺少 boundary[%1]").arg(QString::fromUtf8(contentTypeHeader)));
    const QByteArray delimiter = "--" + boundary;
    const QByteArray nextDelimiter = "\r\n" + delimiter;

    std::vector<Part> parts;
    qsizetype pos = body.startsWith(delimiter) ? 0 : body.indexOf(nextDelimiter);
    if (pos < 0)
        throw QmrError(QStringLiteral("multipart 缺少分隔行"));
    // The search above may have stopped at the line end before the delimiter. Searching again from
    // there puts pos right behind the delimiter in both cases.
    pos = body.indexOf(delimiter, pos) + delimiter.size();
    for (;;) {
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            throw QmrError(QStringLiteral("multipart 分隔行格式错误"));
        pos += 2;
        qsizetype dataStart = 0;
        QByteArray head;
        // An empty line straight after the delimiter means the part has no headers.
        if (body.mid(pos, 2) == "\r\n") {
            dataStart = pos + 2;
        } else {
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            if (headEnd < 0)
                throw QmrError(QStringLiteral("multipart 部分缺少头部结束"));
            head = body.mid(pos, headEnd - pos);
            dataStart = headEnd + 4;
        }
        // Only a delimiter followed by "--" or a line end counts; "--b1x" in the data is data.
        qsizetype next = body.indexOf(nextDelimiter, dataStart);
        while (next >= 0) {
            const QByteArray after = body.mid(next + nextDelimiter.size(), 2);
            if (after == "--" || after == "\r\n")
                break;
            next = body.indexOf(nextDelimiter, next + 1);
        }
        if (next < 0)
            throw QmrError(QStringLiteral("multipart 缺少结束分隔行"));

        Part part;
        // The line end before the next delimiter belongs to that delimiter, so it is not part of
        // the data.
        part.data = body.mid(dataStart, next - dataStart);
        if (!head.isEmpty()) {
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
                const qsizetype colon = l.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = l.left(colon).trimmed();
                const QByteArray value = l.mid(colon + 1).trimmed();
                part.headers.append({name, value});
                if (sameName(name, "Content-Disposition")) {
                    part.name = param(value, "name");
                    part.fileName = param(value, "filename");
                } else if (sameName(name, "Content-Type")) {
                    part.contentType = value;
                }
            }
        }
        parts.push_back(std::move(part));
        // The scan above has already checked that "--" or a line end follows here, so the next
        // round either finishes or starts another part.
        pos = next + nextDelimiter.size();
    }
}

// Splits before decoding, so an encoded "%26" or "%3D" stays inside its value. "a=1&b&&c=x=y"
// gives (a, 1), (b, empty) and (c, x=y).
QList<QPair<QString, QString>> parseForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> out;
    for (QByteArray field : body.split('&')) {
        if (field.isEmpty())
            continue;
        // Must come before percent-decoding; otherwise a real plus sent as "%2B" would turn into a
        // space.
        field.replace('+', ' ');
        const qsizetype eq = field.indexOf('=');
        const QByteArray name = eq < 0 ? field : field.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : field.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

} // namespace HttpBody
