#include "net/HttpClient.h"

#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/UiThread.h"
#include "qmr_version.h"

#include <QRandomGenerator>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// How often a blocked request looks at the abort hook and its stall clocks.
// Short enough that a stopping thread is released within a few milliseconds.
constexpr int PollSliceMs = 5;

void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK)
            throw QmrError(
                QStringLiteral("初始化网络库失败[%1]").arg(QString::fromUtf8(curl_easy_strerror(rc))));
    });
}

// Set up while the program starts, on its main thread, before any thread of
// ours runs: libcurl asks for it, and the TLS library under it keeps state per
// thread for the thread that set it up, which a pool thread may still be
// freeing while the process ends. A failure here is met again by the first request.
[[maybe_unused]] const bool g_curlSetUpAtStart = [] {
    try {
        ensureCurlInitialised();
    } catch (const std::exception &) {
    }
    return true;
}();

QString textOfBytes(const QByteArray &bytes)
{
    // Reason phrases are meant to be Latin-1, but servers here may well put UTF-8 (Chinese) in them.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// Selects the time limit in force: libcurl's own connect time-out while Connecting, the loop's
// send or receive stall limit afterwards.
enum class Phase { Connecting, Sending, Receiving };

enum class Failure { None, SendStall, ReceiveStall, Deadline, TooLarge, Aborted };

// libcurl's own limit for connecting when none is set.
constexpr int64_t CurlDefaultConnectMs = 300000;

// State shared with libcurl's callbacks for one request.
struct Transfer {
    HttpResponse response;
    int64_t maxAnswer = 0;
    int64_t bodySize = 0;
    Phase phase = Phase::Connecting;
    Failure failure = Failure::None;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;

    void progressed() { lastProgress = Clock::now(); }
};

// The limit is tested before appending, so the body never grows past it: with a limit of 10 and 8
// bytes stored, a chunk of 3 is refused whole.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    if (t->response.body.size() + int64_t(bytes) > t->maxAnswer) {
        t->failure = Failure::TooLarge;
        return 0; // makes libcurl stop reading with a write error
    }
    t->response.body.append(data, qsizetype(bytes));
    t->phase = Phase::Receiving;
    t->progressed();
    return bytes;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    // Every status line (also of an interim 1xx answer) starts a new header block; the last one counts.
    if (line.startsWith("HTTP/")) {
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason is "Not Found";
        // "HTTP/1.1 200" has no second space and gives an empty reason.
        const int firstSpace = line.indexOf(' ');
        const int secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
        t->response.reason = secondSpace < 0 ? QString() : textOfBytes(line.mid(secondSpace + 1).trimmed());
    }
    // An answer may begin before the body is fully sent; from then on the receive limit applies.
    t->phase = Phase::Receiving;
    t->progressed();
    return bytes;
}

// Called once the connection stands, right before the request goes out: the
// connect time-out is over and the send stall clock starts.
int onConnected(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->phase == Phase::Connecting) {
        t->phase = Phase::Sending;
        t->progressed();
    }
    return CURL_PREREQFUNC_OK;
}

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM *h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// On failure the old list is untouched and still owned by `list`. On success `grown` normally is
// that same head, so it must be released first: a plain reset would free the list just extended.
void appendHeader(std::unique_ptr<curl_slist, SlistDeleter> &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw QmrError(QStringLiteral("内存不足"));
    list.release();
    list.reset(grown);
}

// Quoted names of a Content-Disposition line: the same escapes browsers use,
// so a name can never end the quoted string or the header line.
QByteArray quotedName(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// Padding each number to 16 hex digits fixes the length: 19 characters of prefix plus 48 digits
// make 67, within the 70 that multipart allows.
QByteArray newBoundary()
{
    QByteArray b = "----QMRFormBoundary";
    for (int i = 0; i < 3; ++i)
        b += QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return b;
}

HttpClient::UiThreadCallHook &uiThreadCallHook()
{
    static HttpClient::UiThreadCallHook hook;
    return hook;
}

} // namespace

void HttpClient::setUiThreadCallHook(UiThreadCallHook hook)
{
    uiThreadCallHook() = std::move(hook);
}

bool HttpClient::aborted() const
{
    return (m_abort && m_abort()) || OffUi::cancelled();
}

// The reason is inserted last, so a "%1" in the server's text is not taken for a placeholder.
QString HttpResponse::failureText() const
{
    return QStringLiteral("%1: %2").arg(status).arg(reason);
}

int64_t HttpTimeouts::deadlineMs() const
{
    if (sendMs <= 0 || receiveMs <= 0)
        return 0;
    return (connectMs > 0 ? int64_t(connectMs) : CurlDefaultConnectMs) + sendMs + receiveMs;
}

HttpClient::HttpClient(HttpTimeouts timeouts) : m_timeouts(timeouts) {}

void HttpClient::requireOk(const HttpResponse &response)
{
    if (!response.ok())
        throw QmrError(response.failureText());
}

// Separators inside names and values are escaped, so they cannot split a field: a = "1&2" and b =
// "x y" become "a=1%262&b=x%20y".
QByteArray HttpClient::encodeForm(const FormFields &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    return out;
}

// Values go in as raw bytes, so the boundary must not occur in any of them; postMultipart sees to
// that before calling.
QByteArray HttpClient::encodeMultipart(const QList<MultipartPart> &parts, const QByteArray &boundary)
{
    QByteArray out;
    for (const MultipartPart &part : parts) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=" + quotedName(part.name);
        if (!part.fileName.isEmpty())
            out += "; filename=" + quotedName(part.fileName);
        out += "\r\n";
        // A copy, because the line breaks are replaced in place below; they become spaces so that
        // the type cannot start another header line.
        QByteArray type = part.contentType;
        if (type.isEmpty() && !part.fileName.isEmpty())
            type = "application/octet-stream";
        if (!type.isEmpty())
            out += "Content-Type: " + type.replace('\r', ' ').replace('\n', ' ') + "\r\n";
        out += "\r\n";
        out += part.value;
        out += "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

HttpResponse HttpClient::post(const QString &url, const QByteArray &body, const QByteArray &contentType)
{
    return perform(url, true, body, contentType);
}

HttpResponse HttpClient::postForm(const QString &url, const FormFields &fields)
{
    return perform(url, true, encodeForm(fields), "application/x-www-form-urlencoded; charset=UTF-8");
}

HttpResponse HttpClient::postMultipart(const QString &url, const QList<MultipartPart> &parts)
{
    QByteArray boundary;
    bool clash = true;
    // A boundary that occurs inside some part would cut that part short.
    while (clash) {
        boundary = newBoundary();
        clash = false;
        for (const MultipartPart &part : parts)
            clash = clash || part.value.contains(boundary);
    }
    return perform(url, true, encodeMultipart(parts, boundary), "multipart/form-data; boundary=" + boundary);
}

HttpResponse HttpClient::get(const QString &url)
{
    return perform(url, false, {}, {});
}

HttpResponse HttpClient::perform(const QString &url, bool isPost, const QByteArray &body,
                                 const QByteArray &contentType)
{
    if (const UiThreadCallHook &hook = uiThreadCallHook(); hook && UiThread::isUiThread())
        hook(url);
    ensureCurlInitialised();
    if (aborted())
        throw QmrError(QStringLiteral("请求已取消"));

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        throw QmrError(QStringLiteral("初始化网络请求失败"));
    CURL *h = easy.get();

    Transfer t;
    t.maxAnswer = m_maxAnswer;
    t.bodySize = body.size();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    // Refusing every other scheme is a safety property; a libcurl that cannot promise it is not used.
    if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http") != CURLE_OK)
        throw QmrError(QStringLiteral("初始化网络请求失败[无法限定 http 协议]"));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The servers are named by our own settings; a proxy from the environment must not re-route them.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QMRClient/" QMR_VERSION_STRING);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connectMs > 0 ? m_timeouts.connectMs : 0));
    if (m_maxAnswer > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxAnswer));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // Without this libcurl waits for a "100 Continue" before sending a larger body.
    appendHeader(headers, "Expect:");
    if (isPost) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        // An empty value removes libcurl's default form type from a body that has no type.
        appendHeader(headers, "Content-Type: " + contentType);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        throw QmrError(QStringLiteral("初始化网络请求失败"));
    // The easy handle must leave the multi handle before either is freed, on every way out.
    struct Detach {
        CURLM *multi;
        CURL *easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), h};

    const int64_t deadlineMs = m_timeouts.deadlineMs();
    const Clock::time_point started = Clock::now();
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc == CURLM_OK) {
            int queued = 0;
            while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    done = true;
                }
            }
        }
        if (mc != CURLM_OK)
            throw QmrError(QString::fromUtf8(curl_multi_strerror(mc)));
        if (done)
            break;
        if (t.failure != Failure::None)
            break;

        if (aborted()) {
            t.failure = Failure::Aborted;
            break;
        }
        curl_off_t uploaded = 0;
        curl_off_t downloaded = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
        if (uploaded != t.lastUploaded || downloaded != t.lastDownloaded) {
            t.lastUploaded = uploaded;
            t.lastDownloaded = downloaded;
            t.progressed();
        }
        if (t.phase == Phase::Sending && uploaded >= t.bodySize) {
            // The whole request is out: from now on we wait for the answer.
            t.phase = Phase::Receiving;
            t.progressed();
        }
        // When the loop wakes late, a stall and the deadline may both have
        // passed; the one that passed first is the one reported.
        const Clock::time_point now = Clock::now();
        const int stallLimitMs = t.phase == Phase::Sending     ? m_timeouts.sendMs
                                 : t.phase == Phase::Receiving ? m_timeouts.receiveMs
                                                               : 0;
        const bool stalled =
            stallLimitMs > 0 && now - t.lastProgress >= std::chrono::milliseconds(stallLimitMs);
        const bool late = deadlineMs > 0 && now - started >= std::chrono::milliseconds(deadlineMs);
        if (late && (!stalled || started + std::chrono::milliseconds(deadlineMs) <=
                                     t.lastProgress + std::chrono::milliseconds(stallLimitMs))) {
            t.failure = Failure::Deadline;
            break;
        }
        if (stalled) {
            t.failure = t.phase == Phase::Sending ? Failure::SendStall : Failure::ReceiveStall;
            break;
        }

        long curlWaitMs = -1;
        curl_multi_timeout(multi.get(), &curlWaitMs);
        const int waitMs = (curlWaitMs >= 0 && curlWaitMs < PollSliceMs) ? int(curlWaitMs) : PollSliceMs;
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }

    switch (t.failure) {
    case Failure::Aborted:
        throw QmrError(QStringLiteral("请求已取消"));
    case Failure::SendStall:
        throw QmrError(QStringLiteral("发送超时: %1 毫秒内请求没有发送进展").arg(m_timeouts.sendMs));
    case Failure::ReceiveStall:
        throw QmrError(
            QStringLiteral("接收超时: %1 毫秒内没有收到服务器的应答数据").arg(m_timeouts.receiveMs));
    case Failure::Deadline:
        throw QmrError(QStringLiteral("请求超时: 整个请求超过了 %1 毫秒的期限(连接、发送与接收时限之和)")
                           .arg(deadlineMs));
    case Failure::TooLarge:
        throw QmrError(QStringLiteral("应答过大: 超过 %1 字节的上限").arg(m_maxAnswer));
    case Failure::None:
        break;
    }

    if (result != CURLE_OK) {
        const QString transport =
            QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result)).trimmed();
        if (result == CURLE_FILESIZE_EXCEEDED)
            throw QmrError(QStringLiteral("应答过大: 超过 %1 字节的上限").arg(m_maxAnswer));
        if (result == CURLE_OPERATION_TIMEDOUT && t.phase == Phase::Connecting)
            throw QmrError(QStringLiteral("连接超时: %1 毫秒内未能连接到服务器[%2]")
                               .arg(m_timeouts.connectMs)
                               .arg(transport));
        throw QmrError(transport);
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    char *type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    if (type) {
        QByteArray media(type);
        const int semicolon = media.indexOf(';');
        if (semicolon >= 0)
            media.truncate(semicolon);
        t.response.mediaType = QString::fromLatin1(media.trimmed()).toLower();
    }
    return std::move(t.response);
}
