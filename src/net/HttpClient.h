#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>

// Time-outs of one request, in milliseconds. Send and receive are stall
// time-outs: they end a transfer that makes no progress for that long.
struct HttpTimeouts {
    int connectMs = 60000;
    int sendMs = 60000;
    int receiveMs = 60000;
};

struct HttpResponse {
    int status = 0;
    QString reason;        // the reason phrase exactly as the status line gave it
    QString mediaType;     // Content-Type without parameters, lower-cased ("application/json")
    QByteArray body;

    bool ok() const { return status == 200; }
    // "%d: %s" of status and reason, the text of every HTTP failure.
    QString failureText() const;
};

// One part of a multipart/form-data body. A part with a file name is a file
// part (name, filename and Content-Type); one without is a text field sent
// without a Content-Type.
struct MultipartPart {
    QString name;
    QByteArray value;
    QString fileName;
    QByteArray contentType;
};

using FormFields = QList<QPair<QString, QString>>;

// A blocking HTTP client over libcurl: one easy handle per request, plain
// http only, no redirects, no "Expect: 100-continue", answers capped in size.
// Transport failures raise QmrError with the transport's own message; an HTTP
// status other than 200 is not raised here (see requireOk()).
class HttpClient {
public:
    static constexpr int64_t DefaultMaxAnswerBytes = 32 * 1024 * 1024;

    explicit HttpClient(HttpTimeouts timeouts = {});

    void setTimeouts(const HttpTimeouts &timeouts) { m_timeouts = timeouts; }
    const HttpTimeouts &timeouts() const { return m_timeouts; }
    void setMaxAnswerBytes(int64_t bytes) { m_maxAnswer = bytes; }
    // Polled while a request is in flight; returning true cancels it at once
    // (a stopping thread must not wait out a long time-out).
    void setAbortCheck(std::function<bool()> abort) { m_abort = std::move(abort); }

    HttpResponse post(const QString &url, const QByteArray &body, const QByteArray &contentType);
    // application/x-www-form-urlencoded; charset=UTF-8, values percent-encoded as UTF-8.
    HttpResponse postForm(const QString &url, const FormFields &fields);
    HttpResponse postMultipart(const QString &url, const QList<MultipartPart> &parts);
    HttpResponse get(const QString &url);

    // Raises QmrError(failureText()) unless the status is 200.
    static void requireOk(const HttpResponse &response);

private:
    HttpTimeouts m_timeouts;
    int64_t m_maxAnswer = DefaultMaxAnswerBytes;
    std::function<bool()> m_abort;
};
