#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QWebSocket;
class TFileLog;

// A text message, such as the text of a failed connection attempt.
using TLogMessageProc = std::function<void(const QString &AMessage)>;
// A reply to one command: the command id and the reply text.
using TSendDeviceCMDCallbackProc = std::function<void(const QString &AId, const QString &AResult)>;

struct TDeviceMgrClientOptions {
    // An attempt whose handshake has not completed by then counts as failed.
    int ConnectTimeoutMs = 5000;
    // Pause before the attempt that follows a failure or a lost link; it
    // doubles with every further failure up to MaxRetryDelayMs and falls back
    // to FirstRetryDelayMs once a connection succeeds.
    int FirstRetryDelayMs = 1000;
    int MaxRetryDelayMs = 10000;
    // Replies are small; anything larger is refused by the socket.
    qint64 MaxIncomingMessageBytes = 1024 * 1024;
};

// The pause before each connection attempt while the device manager stays away.
class TReconnectPacing {
public:
    TReconnectPacing(int firstMs, int maxMs);
    // The pause to take now; the next one is twice as long, up to the maximum.
    int Next();
    // After a success: the next pause is the first one again.
    void Reset();

private:
    int m_first;
    int m_max;
    int m_current;
};

// The link to the device manager: one WebSocket on 127.0.0.1, offering the
// "sgc" subprotocol, over which JSON-RPC 2.0 requests go out and their
// results come back under the request's id.
//
// The socket is asynchronous, so no thread of its own is needed: the client
// lives on the UI thread, every socket event, timer, callback and OnLogMessage
// call runs there, and nothing here ever blocks that thread. Create, use and
// destroy it on the UI thread only.
//
// While the link is down it keeps trying: a failed attempt is written to the
// "DeviceMGR" log and passed to OnLogMessage, then the next attempt follows
// after a pause (TReconnectPacing); a lost link starts a new series.
class TDeviceMgrClient : public QObject {
    Q_OBJECT
public:
    using Options = TDeviceMgrClientOptions;

    explicit TDeviceMgrClient(Options options = {});
    ~TDeviceMgrClient() override; // Disconnect()

    // Keeps host and port and starts trying at once (also when a series of
    // attempts is under way). Nothing happens when it is already connected
    // to that address.
    void StartConnect(const QString &AIp, quint16 APort);
    // Ends the attempts and closes the link. It never starts a new attempt:
    // the socket's signals are detached before it is closed, and data already
    // sent (a stop command) is flushed first.
    void Disconnect();

    // Registers `ACallBackProc` under `AId` (replacing one already there),
    // then sends the request. Raises "设备管理器未连接" when there is no link;
    // nothing is registered then. The log names the command only: the
    // parameter text may carry the card key.
    void SendDeviceCMD(const QString &AId, const QString &ACMD, const QString &AParams,
                       TSendDeviceCMDCallbackProc ACallBackProc);

    static QString NewCommandId();

    // Receives the text of every failed connection attempt.
    TLogMessageProc OnLogMessage;
    // Called after every successful connection.
    std::function<void()> OnConnect;
    // Called with each pause taken before an attempt (lets tests see the pacing).
    std::function<void(int AMilliseconds)> OnAttemptScheduled;

    bool IsConnected() const { return m_state == State::Connected; }
    // An attempt, or the pause before one, is under way.
    bool IsReconnecting() const { return m_state == State::Waiting || m_state == State::Connecting; }
    QString Ip() const { return FIp; }
    quint16 Port() const { return FPort; }
    int CallbackCount() const { return int(FCallbackDict.size()); }
    // True while a socket event of this client is being handled; the client
    // must not be deleted then (deleteLater() it).
    bool InEventHandler() const { return m_handlerDepth > 0; }
    // The client's log, for the unit's own entries.
    TFileLog &Log() { return *FLog; }

private:
    enum class State { Idle, Waiting, Connecting, Connected };

    // Every change of the link goes to the health record.
    void SetState(State AState);
    void ConnectOnce();
    void ScheduleAttempt();
    void AttemptFailed(const QString &AReason);
    void StopReconnect();
    void DropSocket();

    void HandleConnected();
    void HandleDisconnected();
    void HandleSocketError();
    void HandleText(const QString &AText);
    void HandleResult(const QString &AId, const QString &AResult);

    struct HandlerScope;

    Options m_options;
    std::unique_ptr<TFileLog> FLog;
    QWebSocket *m_socket = nullptr; // child of this; one per attempt
    QString FIp;
    quint16 FPort = 0;
    std::map<QString, TSendDeviceCMDCallbackProc> FCallbackDict;
    State m_state = State::Idle;
    TReconnectPacing m_pacing;
    QTimer m_retryTimer;
    QTimer m_connectTimer;
    int m_handlerDepth = 0;
};
