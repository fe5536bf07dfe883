#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The device manager's side of the card reader link, for tests and the
// simulator: a WebSocket server speaking the "sgc" subprotocol, JSON-RPC 2.0
// requests whose parameters travel as Base64 text (raw CR LF line breaks and
// all) inside {"v": "..."}, and results sent back under the request's id.
//
// It acknowledges "qbnx.cardop.auto_read_start" and from then on sends card
// reads under that command's id (emitCard), until
// "qbnx.cardop.auto_read_stop" arrives on the same connection. Every request
// is recorded byte for byte together with what was read from it.
//
// The server runs on a thread of its own with its own event loop; every
// member function may be called from any thread.
struct FakeDeviceMgrOptions {
    QString bindAddress = QStringLiteral("127.0.0.1");
    uint16_t port = 5414; // 0: any free port
};

struct DeviceMgrRequest {
    int connection = 0; // serial number of the connection it came on, from 1
    QByteArray raw;     // the text frame as received (UTF-8)
    QString method;
    QString id;
    QByteArray v;    // the Base64 text as sent, line breaks included
    QString params;  // the UTF-8 text the Base64 carries
    Json paramsJson; // params parsed, null when it is not JSON
    QString error;   // why the request is malformed; empty when it is well-formed

    bool wellFormed() const { return error.isEmpty(); }
};

class FakeDeviceMgr {
public:
    using Options = FakeDeviceMgrOptions;

    explicit FakeDeviceMgr(Options options = {});
    ~FakeDeviceMgr();
    FakeDeviceMgr(const FakeDeviceMgr &) = delete;
    FakeDeviceMgr &operator=(const FakeDeviceMgr &) = delete;

    // Starts listening; raises QmrError when the address cannot be bound.
    // After a stop() it listens again on the port it had.
    void start();
    // Closes every connection and stops listening; the records stay.
    void stop();
    bool isRunning() const;
    uint16_t port() const;
    QString hostPort() const; // "<address>:<port>"

    // The acknowledgement of every start command; none: starts go
    // unanswered (reading still begins). Default {"cmd":"auto_read_start","returnCode":0}.
    void setStartReply(std::optional<Json> reply);
    // The reply to every stop command. Default {"cmd":"auto_read_stop","returnCode":0}.
    void setStopReply(std::optional<Json> reply);
    // Send "result" as a JSON string holding the reply's text instead of the object itself.
    void setResultAsText(bool asText);

    // A card read: {"cmd":"auto_read_no","returnCode":<returnCode>,"CardNo":<cardNo>}
    // under the start id of every connection that is reading. Gives how many got it.
    int emitCard(const QString &cardNo, int returnCode = 0);
    // Any result under any id, to every open connection; gives how many got it.
    int sendResult(const QString &id, const Json &result);
    // A text frame as it stands, to every open connection.
    int sendRaw(const QByteArray &text);
    // Aborts every connection, as a device manager that went away would.
    void dropConnections();

    int connectionCount() const;     // open now
    int connectionsAccepted() const; // since construction
    int readingCount() const;        // open connections that are reading
    // The subprotocol agreed with each accepted connection, in order.
    QStringList subprotocols() const;

    std::vector<DeviceMgrRequest> requests() const;
    std::vector<DeviceMgrRequest> requestsFor(const QString &method) const;
    void clearRequests();

    // One line per event, for a console; called on the server's thread.
    void setEventSink(std::function<void(const QString &)> sink);

    // Reads one request the way the device manager does: a raw line break
    // inside a string is taken as that character, the rest is strict JSON.
    static DeviceMgrRequest parseRequest(const QByteArray &raw);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
