/*
 * Plays a card-reader device manager that speaks JSON-RPC 2.0 over WebSocket. A thread of its own
 * runs a Qt event loop and owns the server and its sockets; public calls that touch these are
 * handed over by run(), which waits for the result. Incoming text is parsed strictly and recorded,
 * then answered according to its method, and a start request marks its connection as reading.
 * emitCard() later sends a card to the reading connections under the id of their start request.
 * Settings, records and counts shared with callers sit behind a mutex, so they can be read without
 * going through the thread.
 */
#include "FakeDeviceMgr.h"

#include "foundation/QmrError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QWebSocket>
#include <QWebSocketServer>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kStart = "qbnx.cardop.auto_read_start";
constexpr const char *kStop = "qbnx.cardop.auto_read_stop";
// 76 Base64 characters carry 57 bytes, so longer parameters need more than one line.
constexpr int kLineLength = 76;
// Set on each accepted socket as its limit for one incoming message, 1 MiB.
constexpr qint64 kMaxMessageBytes = 1024 * 1024;

// Raw CR and LF inside string literals become their escapes, so the strict
// reader that follows sees them as the characters they stand for.
QByteArray escapeRawLineBreaks(const QByteArray &raw)
{
    // Follows the text one byte at a time, keeping track of whether it is inside a string. Breaks
    // between tokens are plain JSON whitespace and pass through unchanged.
    QByteArray out;
    out.reserve(raw.size() + 16);
    bool inString = false;
    bool escaped = false;
    for (const char c : raw) {
        if (inString) {
            // The character after a backslash is copied as it is. Without this the quote in "a\"b"
            // would look like the end of the string, and the rest would be read with inside and
            // outside swapped.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            } else if (c == '\r') {
                out += "\\r";
                continue;
            } else if (c == '\n') {
                out += "\\n";
                continue;
            }
        } else if (c == '"') {
            inString = true;
        }
        out += c;
    }
    return out;
}

// Accepts '=' at any place; wrong padding is caught later, when parseRequest() decodes the joined
// text.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// The Base64 text must come in lines of 76 characters joined by CR LF, the
// last line 1 to 76 characters long.
QString checkLines(const QByteArray &v, QByteArray &joined)
{
    // Returns an empty string when all is well, otherwise the first problem with lines counted
    // from 1. 100 bytes make 136 Base64 characters, so they must arrive as a line of 76, CR LF,
    // and a line of 60.
    const QList<QByteArray> lines = v.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        const bool last = i + 1 == lines.size();
        if (!last) {
            if (!line.endsWith('\r'))
                return QStringLiteral("第%1行没有以CR LF结束").arg(i + 1);
            // Only lines before the last lose their CR. One at the end of the last line stays and
            // fails the character test.
            line.chop(1);
        }
        for (const char c : line)
            if (!isBase64Char(c))
                return QStringLiteral("第%1行含有非Base64字符").arg(i + 1);
        if (!last && line.size() != kLineLength)
            return QStringLiteral("第%1行长度为%2,应为76").arg(i + 1).arg(line.size());
        // A CR LF at the very end leaves an empty last line and is refused. A text that is empty
        // as a whole has just one line and passes.
        if (last && (line.size() > kLineLength || (line.isEmpty() && lines.size() > 1)))
            return QStringLiteral("最后一行长度为%1").arg(line.size());
        joined += line;
    }
    return {};
}

// A value that is not a string reads as empty, so a numeric id or method is treated by
// parseRequest() as missing.
QString text(const Json &v)
{
    return v.is_string() ? qjson::fromStd(v.get<std::string>()) : QString();
}

// For event lines: "12345678" becomes "****5678", and a number of four characters or fewer is
// hidden entirely.
QString masked(const QString &cardNo)
{
    return cardNo.size() <= 4 ? QString(cardNo.size(), QLatin1Char('*'))
                              : QString(cardNo.size() - 4, QLatin1Char('*')) + cardNo.right(4);
}

} // namespace

// Checks from the outside in and stops at the first problem, which goes into error. The fields
// filled up to then are kept, so a refused request can still be looked at.
DeviceMgrRequest FakeDeviceMgr::parseRequest(const QByteArray &raw)
{
    DeviceMgrRequest r;
    r.raw = raw;
    Json message;
    try {
        message = qjson::parse(escapeRawLineBreaks(raw));
    } catch (const QmrError &e) {
        r.error = QStringLiteral("不是JSON: ") + e.message();
        return r;
    }
    if (!message.is_object()) {
        r.error = QStringLiteral("不是JSON对象");
        return r;
    }
    const auto member = [&](const char *name) -> const Json * {
        const auto it = message.find(name);
        return it == message.end() ? nullptr : &*it;
    };
    const Json *jsonrpc = member("jsonrpc");
    const Json *method = member("method");
    const Json *id = member("id");
    const Json *params = member("params");
    // Id and method are read before the checks, so that an error reply can carry the id of a
    // request that fails one of them.
    if (id)
        r.id = text(*id);
    if (method)
        r.method = text(*method);
    if (!jsonrpc || text(*jsonrpc) != QLatin1String("2.0")) {
        r.error = QStringLiteral("jsonrpc不是2.0");
        return r;
    }
    if (r.method.isEmpty()) {
        r.error = QStringLiteral("缺少method");
        return r;
    }
    if (r.id.isEmpty()) {
        r.error = QStringLiteral("缺少id");
        return r;
    }
    // contains() has to come before the [] on a const object, which must not be used with a
    // missing key.
    if (!params || !params->is_object() || params->size() != 1 || !params->contains("v") ||
        !(*params)["v"].is_string()) {
        r.error = QStringLiteral("params必须是只含v的对象");
        return r;
    }
    const std::string &v = (*params)["v"].get_ref<const std::string &>();
    r.v = QByteArray::fromStdString(v);
    QByteArray joined;
    r.error = checkLines(r.v, joined);
    if (!r.error.isEmpty())
        return r;
    const auto decoded = QByteArray::fromBase64Encoding(joined, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        r.error = QStringLiteral("v不是有效的Base64");
        return r;
    }
    r.params = QString::fromUtf8(*decoded);
    // fromUtf8() replaces invalid bytes instead of failing, so the text is turned back and
    // compared; a difference means the bytes were not valid.
    if (r.params.toUtf8() != *decoded) {
        r.error = QStringLiteral("参数不是有效的UTF-8");
        return r;
    }
    // Parameters that are not JSON do not make the request malformed. They leave paramsJson null,
    // while params keeps the text.
    try {
        r.paramsJson = qjson::parse(*decoded);
    } catch (const QmrError &) {
        r.paramsJson = nullptr;
    }
    return r;
}

struct FakeDeviceMgr::Impl {
    // One client. The serial is its lasting name, as its place in the vector can change when
    // others come or go.
    struct Conn {
        int serial = 0;
        QWebSocket *socket = nullptr;
        // Id of the latest start request; card messages are sent under it.
        QString startId;
        bool reading = false;
    };

    Options options;

    // Server thread only.
    std::thread thread;
    // This and context point to objects on the stack of the server thread. They are set before
    // startThread() returns and are valid until the thread ends.
    QEventLoop *loop = nullptr;
    QObject *context = nullptr;
    QWebSocketServer *server = nullptr;
    std::vector<Conn> conns;

    // Guarded by mutex: what callers read and set from any thread.
    mutable std::mutex mutex;
    std::vector<DeviceMgrRequest> requests;
    QStringList subprotocols;
    int accepted = 0;
    int open = 0;
    int reading = 0;
    bool running = false;
    // 0 until the first successful listen(), then the bound port, which is kept across stop().
    uint16_t port = 0;
    // Without a value the request gets no reply at all, though it still switches reading on or
    // off.
    std::optional<Json> startReply = Json{{"cmd", "auto_read_start"}, {"returnCode", 0}};
    std::optional<Json> stopReply = Json{{"cmd", "auto_read_stop"}, {"returnCode", 0}};
    bool resultAsText = false;
    std::function<void(const QString &)> sink;

    // Work handed to the server thread goes through a queue of our own and a
    // pipe that wakes the thread's event loop, so the calling thread never
    // touches a Qt structure of the server thread (and ThreadSanitizer sees
    // every hand-off).
    std::mutex workMutex;
    std::deque<std::function<void()>> work;
    // wake[0] is read by the server thread and wake[1] is written by callers. The bytes carry no
    // meaning; the work itself is in the queue.
    int wake[2] = {-1, -1};

    void startThread()
    {
        // Non-blocking matters on both ends: drainWork() reads until nothing is left, and a full
        // pipe must not hold up run(). Close-on-exec keeps child processes from inheriting the
        // pipe.
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw QmrError(QStringLiteral("设备管理器模拟器无法创建管道"));
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        // The Qt objects are made inside the thread so that they belong to it and their slots run
        // there.
        thread = std::thread([&] {
            QEventLoop eventLoop;
            QObject ctx;
            QSocketNotifier notifier(wake[0], QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, &ctx, [this] { drainWork(); });
            {
                // Notified under the lock: the waiter's cv lives on its stack
                // and goes as soon as it sees `ready`.
                std::lock_guard lock(m);
                loop = &eventLoop;
                context = &ctx;
                ready = true;
                cv.notify_all();
            }
            eventLoop.exec();
            // Done here, after the loop has ended, because sockets and server must go in their own
            // thread and while ctx still exists.
            closeAll();
            delete server;
            server = nullptr;
            // Sockets and the server were deleteLater'ed; let those go too.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        // Waits until the loop's objects exist, as other methods use loop and context without
        // checking them.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
    }

    void drainWork()
    {
        char buf[64];
        // The pipe is emptied before the queue is looked at. Work added later writes a new byte
        // and wakes the loop again; the other way round, that byte could be swallowed with its
        // work still waiting.
        while (::read(wake[0], buf, sizeof buf) > 0) {
        }
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(workMutex);
                if (work.empty())
                    return;
                next = std::move(work.front());
                work.pop_front();
            }
            // Runs without workMutex, so other threads can queue work meanwhile.
            next();
        }
    }

    // Runs fn on the server thread and waits for it; its exception comes back here.
    void run(const std::function<void()> &fn)
    {
        // On the server thread itself, waiting would block the one thread that could do the work,
        // so fn is called directly.
        if (std::this_thread::get_id() == thread.get_id()) {
            fn();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        {
            std::lock_guard lock(workMutex);
            // The caller waits below, so the closure may refer to its stack.
            work.push_back([&] {
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
                // Signalled under the lock, since m and cv are on the caller's stack and vanish
                // once it sees done.
                std::lock_guard doneLock(m);
                done = true;
                cv.notify_all();
            });
        }
        const char c = 1;
        // A failed write because the pipe is full does no harm: the unread bytes wake the thread,
        // and the work is in the queue already.
        [[maybe_unused]] const auto n = ::write(wake[1], &c, 1);
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        // This is how a failure to listen gets from the server thread to the caller of start().
        if (error)
            std::rethrow_exception(error);
    }

    // Called on the server thread. The sink is copied and then run without the mutex, so it can
    // use getters such as requests(), which lock it.
    void emitEvent(const QString &line)
    {
        std::function<void(const QString &)> s;
        {
            std::lock_guard lock(mutex);
            s = sink;
        }
        if (s)
            s(line);
    }

    // conns belongs to the server thread, so callers see these published numbers instead. Call
    // this after any change to conns or to a reading flag, and without holding the mutex.
    void updateCounts()
    {
        int r = 0;
        for (const Conn &c : conns)
            r += c.reading ? 1 : 0;
        std::lock_guard lock(mutex);
        open = int(conns.size());
        reading = r;
    }

    void listen()
    {
        if (server && server->isListening())
            return;
        // Made on first use and kept over stop(), so a restart only listens again and the signal
        // is connected once.
        if (!server) {
            server = new QWebSocketServer(QStringLiteral("FakeDeviceMgr"), QWebSocketServer::NonSecureMode);
            server->setSupportedSubprotocols({QStringLiteral("sgc")});
            QObject::connect(server, &QWebSocketServer::newConnection, context, [this] { acceptPending(); });
        }
        uint16_t wanted;
        {
            std::lock_guard lock(mutex);
            // A restart asks for the port it had before. With option port 0 the system might pick
            // 40123 the first time; after stop() and start() it is 40123 again, and clients can
            // return to the same address.
            wanted = port ? port : options.port;
        }
        if (!server->listen(QHostAddress(options.bindAddress), wanted))
            throw QmrError(QStringLiteral("设备管理器模拟器无法监听[%1:%2]: %3")
                               .arg(options.bindAddress)
                               .arg(wanted)
                               .arg(server->errorString()));
        std::lock_guard lock(mutex);
        port = server->serverPort();
        running = true;
    }

    void closeAll()
    {
        std::vector<Conn> old;
        // Emptied first, so that nothing called from here on finds a connection that is being
        // closed.
        old.swap(conns);
        for (Conn &c : old) {
            // Without this, abort() would bring onGone() into play for each socket. As it is,
            // connections closed from this side produce no "closed" event.
            QObject::disconnect(c.socket, nullptr, context, nullptr);
            c.socket->abort();
            c.socket->deleteLater();
        }
        updateCounts();
    }

    void acceptPending()
    {
        // Takes all waiting connections, not just one for the signal.
        while (server && server->hasPendingConnections()) {
            QWebSocket *socket = server->nextPendingConnection();
            if (!socket)
                break;
            socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
            Conn c;
            c.socket = socket;
            {
                std::lock_guard lock(mutex);
                c.serial = ++accepted;
                subprotocols << socket->subprotocol();
            }
            // The slots keep the serial and not a pointer to the Conn, which would dangle once the
            // vector grows or shrinks.
            const int serial = c.serial;
            QObject::connect(socket, &QWebSocket::textMessageReceived, context,
                             [this, serial](const QString &message) { onText(serial, message); });
            QObject::connect(socket, &QWebSocket::disconnected, context, [this, serial] { onGone(serial); });
            conns.push_back(c);
            updateCounts();
            emitEvent(QStringLiteral("connection %1 opened (subprotocol \"%2\")")
                          .arg(serial)
                          .arg(socket->subprotocol()));
        }
    }

    // The pointer is good only until conns changes; null means the connection has gone.
    Conn *find(int serial)
    {
        for (Conn &c : conns)
            if (c.serial == serial)
                return &c;
        return nullptr;
    }

    void onGone(int serial)
    {
        for (auto it = conns.begin(); it != conns.end(); ++it)
            if (it->serial == serial) {
                QObject::disconnect(it->socket, nullptr, context, nullptr);
                // Not deleted at once, because this runs inside a signal of that very socket.
                it->socket->deleteLater();
                conns.erase(it);
                break;
            }
        updateCounts();
        emitEvent(QStringLiteral("connection %1 closed").arg(serial));
    }

    QByteArray resultText(const QString &id, const Json &result)
    {
        bool asText;
        {
            std::lock_guard lock(mutex);
            asText = resultAsText;
        }
        Json message{{"jsonrpc", "2.0"}};
        // As text, the result is JSON inside a JSON string: {"returnCode":0} is sent as
        // "{\"returnCode\":0}".
        message["result"] = asText ? Json(qjson::toStd(qjson::dumpCompactText(result))) : result;
        message["id"] = qjson::toStd(id);
        return qjson::dumpCompact(message);
    }

    static void send(Conn &c, const QByteArray &text) { c.socket->sendTextMessage(QString::fromUtf8(text)); }

    void sendError(Conn &c, const QString &id, int code, const QString &message)
    {
        Json m{{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", qjson::toStd(message)}}}};
        // JSON-RPC wants a null id when the request's own could not be read.
        m["id"] = id.isEmpty() ? Json() : Json(qjson::toStd(id));
        send(c, qjson::dumpCompact(m));
    }

    void onText(int serial, const QString &message)
    {
        DeviceMgrRequest r = parseRequest(message.toUtf8());
        r.connection = serial;
        {
            std::lock_guard lock(mutex);
            // Recorded before any judgement, so malformed requests and unknown methods show up in
            // requests() too.
            requests.push_back(r);
        }
        Conn *c = find(serial);
        if (!c)
            return;
        if (!r.wellFormed()) {
            emitEvent(QStringLiteral("connection %1: malformed request: %2").arg(serial).arg(r.error));
            sendError(*c, r.id, -32600, r.error);
            return;
        }
        emitEvent(QStringLiteral("connection %1: %2 [%3]").arg(serial).arg(r.method, r.id));
        std::optional<Json> reply;
        if (r.method == QLatin1String(kStart)) {
            // A second start on the same connection replaces the id, and later cards are sent
            // under the new one.
            c->startId = r.id;
            c->reading = true;
            std::lock_guard lock(mutex);
            reply = startReply;
        } else if (r.method == QLatin1String(kStop)) {
            c->reading = false;
            std::lock_guard lock(mutex);
            reply = stopReply;
        } else {
            sendError(*c, r.id, -32601, QStringLiteral("未知方法"));
            return;
        }
        // The locks above end with their branches. They have to, as updateCounts() and
        // resultText() lock the same mutex.
        updateCounts();
        if (reply)
            send(*c, resultText(r.id, *reply));
    }
};

// Starts the thread but does not listen yet; replies and sink can be set before start().
FakeDeviceMgr::FakeDeviceMgr(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->startThread();
}

// The order counts. quit() goes through run() so that it is called inside the running loop and
// ends it, and the pipe is closed after join(), when the notifier no longer uses it.
FakeDeviceMgr::~FakeDeviceMgr()
{
    stop();
    d->run([this] { d->loop->quit(); });
    d->thread.join();
    ::close(d->wake[0]);
    ::close(d->wake[1]);
}

// Throws QmrError if the port cannot be bound. Called while already listening, it changes nothing
// but reports the address again.
void FakeDeviceMgr::start()
{
    d->run([this] {
        d->listen();
        d->emitEvent(QStringLiteral("listening on %1").arg(hostPort()));
    });
}

void FakeDeviceMgr::stop()
{
    d->run([this] {
        d->closeAll();
        // There is no server object if start() was never called, as in the stop() made by the
        // destructor.
        if (d->server)
            d->server->close();
        std::lock_guard lock(d->mutex);
        d->running = false;
    });
}

bool FakeDeviceMgr::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

// Before the first start this is the port asked for, possibly 0; after a stop it is still the last
// one bound.
uint16_t FakeDeviceMgr::port() const
{
    std::lock_guard lock(d->mutex);
    return d->port ? d->port : d->options.port;
}

QString FakeDeviceMgr::hostPort() const
{
    return QStringLiteral("%1:%2").arg(d->options.bindAddress).arg(port());
}

void FakeDeviceMgr::setStartReply(std::optional<Json> reply)
{
    std::lock_guard lock(d->mutex);
    d->startReply = std::move(reply);
}

void FakeDeviceMgr::setStopReply(std::optional<Json> reply)
{
    std::lock_guard lock(d->mutex);
    d->stopReply = std::move(reply);
}

void FakeDeviceMgr::setResultAsText(bool asText)
{
    std::lock_guard lock(d->mutex);
    d->resultAsText = asText;
}

// Returns the number of connections the card was sent to, 0 if none is reading. Reading stays on
// afterwards, so one start request can be followed by several cards.
int FakeDeviceMgr::emitCard(const QString &cardNo, int returnCode)
{
    int sent = 0;
    d->run([&] {
        const Json reply{
            {"cmd", "auto_read_no"}, {"returnCode", returnCode}, {"CardNo", qjson::toStd(cardNo)}};
        for (Impl::Conn &c : d->conns)
            if (c.reading) {
                // Each connection gets the id of its own start request, by which its client can
                // match the message.
                Impl::send(c, d->resultText(c.startId, reply));
                ++sent;
            }
        d->emitEvent(QStringLiteral("card %1 sent to %2 connection(s)").arg(masked(cardNo)).arg(sent));
    });
    return sent;
}

// Goes to all open connections, reading or not, and the id need not belong to a request.
int FakeDeviceMgr::sendResult(const QString &id, const Json &result)
{
    int sent = 0;
    d->run([&] {
        for (Impl::Conn &c : d->conns) {
            Impl::send(c, d->resultText(id, result));
            ++sent;
        }
    });
    return sent;
}

// The text need not be JSON, but it passes through QString, so bytes that are not UTF-8 arrive as
// replacement characters.
int FakeDeviceMgr::sendRaw(const QByteArray &text)
{
    int sent = 0;
    d->run([&] {
        for (Impl::Conn &c : d->conns) {
            Impl::send(c, text);
            ++sent;
        }
    });
    return sent;
}

// The server goes on listening, so clients can connect again at once. They see the connection
// break without a closing handshake.
void FakeDeviceMgr::dropConnections()
{
    d->run([this] { d->closeAll(); });
}

int FakeDeviceMgr::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return d->open;
}

// Counts up over the whole life of the object; lost connections and stop() do not lower it.
int FakeDeviceMgr::connectionsAccepted() const
{
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

int FakeDeviceMgr::readingCount() const
{
    std::lock_guard lock(d->mutex);
    return d->reading;
}

QStringList FakeDeviceMgr::subprotocols() const
{
    std::lock_guard lock(d->mutex);
    return d->subprotocols;
}

std::vector<DeviceMgrRequest> FakeDeviceMgr::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

std::vector<DeviceMgrRequest> FakeDeviceMgr::requestsFor(const QString &method) const
{
    std::lock_guard lock(d->mutex);
    std::vector<DeviceMgrRequest> r;
    // Malformed requests are included if their method could be read.
    for (const DeviceMgrRequest &q : d->requests)
        if (q.method == method)
            r.push_back(q);
    return r;
}

// Leaves the subprotocol list and the connection counts alone.
void FakeDeviceMgr::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// An empty function turns events off. The sink runs on the server thread, and an event already
// under way may still reach the old one.
void FakeDeviceMgr::setEventSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(d->mutex);
    d->sink = std::move(sink);
}
