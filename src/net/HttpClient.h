#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>

// Time-outs of one request, in milliseconds. Send and receive are stall
// time-outs: they end a transfer that makes no progress for that long (send
// while the request goes out, receive from then until the answer is complete).
// Zero or less means no limit (libcurl's own 300 s for connecting).
//
// On top of them every request has a deadline for the whole of it: the three
// added up. A server that sends a byte now and then never stalls, and
// without the deadline it could hold a request for as long as it likes.
// With a send or receive time-out of no limit there is no deadline either.
struct HttpTimeouts {
    int connectMs = 60000;
    int sendMs = 60000;
    int receiveMs = 60000;

    // The whole-request deadline in milliseconds; 0 when there is none.
    int64_t deadlineMs() const;
};

struct HttpResponse {
    int status = 0;
    QString reason;    // the reason phrase exactly as the status line gave it
    QString mediaType; // Content-Type without parameters, lower-cased ("application/json")
    QByteArray body;

    bool ok() const { return status == 200; }
    // "%d: %s" of status and reason, the text of every HTTP failure.
    QString failureText() const;
};

// One part of a multipart/form-data body. A part with a file name is a file
// part (name, filename and Content-Type, application/octet-stream when none is
// given); one without is a text field, sent without a Content-Type unless one
// is set explicitly.
struct MultipartPart {
    QString name;
    QByteArray value;
    QString fileName;
    QByteArray contentType;
};

using FormFields = QList<QPair<QString, QString>>;

// A blocking HTTP client over libcurl: one easy handle per request, plain
// http only, no redirects, no "Expect: 100-continue", answers capped in size.
// Transport failures raise QmrError with the transport's own message; a
// time-out says which one fired ("连接超时", "发送超时", "接收超时", "请求超时" for the
// whole-request deadline), an answer over
// the cap raises "应答过大…", a cancelled request "请求已取消". An HTTP status
// other than 200 is not raised here (see requireOk()).
class HttpClient {
public:
    static constexpr int64_t DefaultMaxAnswerBytes = 32 * 1024 * 1024;

    explicit HttpClient(HttpTimeouts timeouts = {});

    const HttpTimeouts &timeouts() const { return m_timeouts; }
    void setMaxAnswerBytes(int64_t bytes) { m_maxAnswer = bytes; }
    // Polled while a request is in flight; returning true cancels it at once
    // (a stopping thread must not wait out a long time-out). A request made by
    // an OffUi task is also cancelled when the task's context is destroyed.
    void setAbortCheck(std::function<bool()> abort) { m_abort = std::move(abort); }

    // Called with the URL of every request that starts on the UI thread, before
    // it goes out. The screens' test programs install one that fails the test:
    // the UI thread never waits on the network. Install it before any request.
    using UiThreadCallHook = std::function<void(const QString &url)>;
    static void setUiThreadCallHook(UiThreadCallHook hook);

    HttpResponse post(const QString &url, const QByteArray &body, const QByteArray &contentType);
    // application/x-www-form-urlencoded; charset=UTF-8, values percent-encoded as UTF-8.
    HttpResponse postForm(const QString &url, const FormFields &fields);
    HttpResponse postMultipart(const QString &url, const QList<MultipartPart> &parts);
    HttpResponse get(const QString &url);

    // Raises QmrError(failureText()) unless the status is 200.
    static void requireOk(const HttpResponse &response);

    // The bodies the post helpers send: "name=value&..." with both percent-encoded
    // as UTF-8, and a multipart/form-data body closed by "--boundary--".
    static QByteArray encodeForm(const FormFields &fields);
    static QByteArray encodeMultipart(const QList<MultipartPart> &parts, const QByteArray &boundary);

private:
    HttpResponse perform(const QString &url, bool isPost, const QByteArray &body,
                         const QByteArray &contentType);
    bool aborted() const;

    HttpTimeouts m_timeouts;
    int64_t m_maxAnswer = DefaultMaxAnswerBytes;
    std::function<bool()> m_abort;
};
