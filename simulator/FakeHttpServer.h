#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 (port 0 = any free port) for tests and
// the simulator. It records every request byte for byte and answers from a
// script: per-path queues of canned answers, or a handler function. Faults a
// client must survive can be scripted: delays, a dropped connection, a body
// that stalls half-way, a custom reason phrase, an oversized body.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                            // path with query, as sent
    QByteArray path;                              // without the query
    QByteArray query;                             // after '?', undecoded
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;                              // raw bytes
    // When the whole request had arrived, for timing a client from outside.
    std::chrono::steady_clock::time_point received;

    // First header of that name, compared without letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct ScriptedAnswer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
    QByteArray body;
    int delayMs = 0;              // wait before sending anything
    bool dropConnection = false;  // close the socket without answering
    int64_t stallAfterBytes = -1; // send headers and this many body bytes, then stall until the client goes
    int64_t declaredLength = -1;  // Content-Length to announce; -1 = body size

    static ScriptedAnswer json(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");
};

class FakeHttpServer {
public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest &)>;

    explicit FakeHttpServer(uint16_t port = 0, const QByteArray &bindAddress = "127.0.0.1");
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    uint16_t port() const;
    QString hostPort() const; // "127.0.0.1:<port>", the form the server settings take

    // Answers for one path, used in order; the last one repeats. Scripted
    // answers take precedence over the handler.
    void enqueue(const QByteArray &path, const ScriptedAnswer &answer);
    // Answers every request that has no scripted answer. Without one: 404.
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(const QByteArray &path) const;
    size_t requestCount() const;
    void clearRequests();

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Helpers for fakes that must read what a client posted.
namespace HttpBody {
struct Part {
    QByteArray name;
    QByteArray fileName;    // empty for a text field
    QByteArray contentType; // empty when the part had none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray data;
};
// Splits a multipart/form-data body; the boundary comes from the Content-Type header value.
std::vector<Part> parseMultipart(const QByteArray &body, const QByteArray &contentTypeHeader);
// Decodes application/x-www-form-urlencoded text into (name, value) pairs, UTF-8.
QList<QPair<QString, QString>> parseForm(const QByteArray &body);
} // namespace HttpBody
