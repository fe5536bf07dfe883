/*
 * Keeps a WebSocket link to the device manager alive and carries commands and their results over
 * it. An attempt runs from ConnectOnce to a connected, disconnected, error or timeout event;
 * failures meet in AttemptFailed, which schedules the next attempt through the retry timer, while
 * success hands control to OnConnect. The state member is shared by these paths, and handlers
 * check it so that a late or second event does nothing. Commands need the connected state; their
 * callbacks wait in a map by id until HandleText brings a result.
 */
#include "devicemgr/DeviceMgrClient.h"

#include "devicemgr/DeviceMgrProtocol.h"
#include "foundation/FileLog.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"

#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <algorithm>

namespace {

QString attemptFailedText(const QString &reason)
{
    return QStringLiteral("设备管理器连接失败[%1],请联系服务员").arg(reason);
}

} // namespace

// Negative pauses become 0, and a maximum below the first pause is raised to it: with 3000 and
// 1000 every pause is 3000.
TReconnectPacing::TReconnectPacing(int firstMs, int maxMs)
    : m_first(std::max(0, firstMs)), m_max(std::max(m_first, maxMs)), m_current(m_first)
{
}

int TReconnectPacing::Next()
{
    const int now = m_current;
    // Comparing with half the maximum keeps the doubling from overflowing. With 1000 and 10000 the
    // pauses run 1000, 2000, 4000, 8000, 10000, since 8000 is above 5000. A pause of 0 could not
    // grow by doubling, so it steps to 1; the next line brings that back to 0 when the maximum is
    // 0.
    m_current = m_current > m_max / 2 ? m_max : std::max(1, m_current * 2);
    m_current = std::min(m_current, m_max);
    return now;
}

void TReconnectPacing::Reset()
{
    m_current = m_first;
}

// Marks the time spent inside a socket event, so the owner knows not to
// delete the client under it.
struct TDeviceMgrClient::HandlerScope {
    // A depth rather than a flag, because one event may be handled inside another. The destructor
    // also runs when a handler throws, and it still touches the client, so the client must outlive
    // the scope.
    explicit HandlerScope(TDeviceMgrClient &c) : client(c) { ++client.m_handlerDepth; }
    ~HandlerScope() { --client.m_handlerDepth; }
    TDeviceMgrClient &client;
};

TDeviceMgrClient::TDeviceMgrClient(Options options)
    : m_options(options), FLog(std::make_unique<TFileLog>(QStringLiteral("DeviceMGR"))),
      m_pacing(options.FirstRetryDelayMs, options.MaxRetryDelayMs)
{
    m_retryTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        HandlerScope scope(*this);
        // OnAttemptScheduled runs before this timer is started and may disconnect; the timeout
        // then finds another state and does nothing.
        if (m_state == State::Waiting)
            ConnectOnce();
    });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        HandlerScope scope(*this);
        if (m_state == State::Connecting)
            AttemptFailed(QStringLiteral("连接超时"));
    });
}

TDeviceMgrClient::~TDeviceMgrClient()
{
    // Detaches the socket while the members its handlers use still exist; the base class deletes
    // child objects only after those members are gone.
    Disconnect();
}

QString TDeviceMgrClient::NewCommandId()
{
    return DeviceMgrProtocol::NewCommandId();
}

void TDeviceMgrClient::StartConnect(const QString &AIp, quint16 APort)
{
    if (m_state == State::Connected && AIp == FIp && APort == FPort)
        return;
    FIp = AIp;
    FPort = APort;
    // The old series ends before the new address is tried, so no earlier timer can fire into it,
    // and the new series starts with the shortest pause.
    StopReconnect();
    DropSocket();
    m_pacing.Reset();
    ConnectOnce();
}

void TDeviceMgrClient::SetState(State AState)
{
    m_state = AState;
    // Indexed by the value of State, so the order must match the enum.
    static constexpr const char *names[] = {"idle", "waiting", "connecting", "connected"};
    Health::SetDeviceLink(QString::fromLatin1(names[int(AState)]));
}

void TDeviceMgrClient::Disconnect()
{
    StopReconnect();
    DropSocket();
    SetState(State::Idle);
}

void TDeviceMgrClient::StopReconnect()
{
    m_retryTimer.stop();
    m_connectTimer.stop();
    // A connected state is left alone because the socket is not touched here; the callers drop it
    // next and set the new state themselves.
    if (m_state == State::Waiting || m_state == State::Connecting)
        SetState(State::Idle);
}

void TDeviceMgrClient::DropSocket()
{
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    // Cleared before the socket is closed, so the client no longer refers to a socket that is
    // going away.
    m_socket = nullptr;
    // Detached first, so closing it raises no event here and so can never
    // start another attempt.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // A command sent right before (the stop at closing) must still leave.
        socket->flush();
        socket->close();
        socket->flush();
    } else {
        socket->abort();
    }
    // Never deleted at once: this may run inside one of the socket's own signals.
    socket->deleteLater();
}

void TDeviceMgrClient::ConnectOnce()
{
    DropSocket();
    // Set before the socket opens, because the handlers below ignore a connection or a timeout in
    // any other state.
    SetState(State::Connecting);
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(m_options.MaxIncomingMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(m_options.MaxIncomingMessageBytes));
    connect(m_socket, &QWebSocket::connected, this, [this] {
        HandlerScope scope(*this);
        HandleConnected();
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        HandlerScope scope(*this);
        HandleDisconnected();
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        HandlerScope scope(*this);
        HandleSocketError();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        HandlerScope scope(*this);
        HandleText(text);
    });

    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(FIp);
    url.setPort(FPort);
    url.setPath(QStringLiteral("/"));
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({QString::fromLatin1(DeviceMgrProtocol::Subprotocol)});
    // Started before open, so a failure raised while opening finds the timer running and
    // AttemptFailed stops it.
    m_connectTimer.start(m_options.ConnectTimeoutMs);
    m_socket->open(url, handshake);
}

void TDeviceMgrClient::ScheduleAttempt()
{
    const int pause = m_pacing.Next();
    SetState(State::Waiting);
    if (OnAttemptScheduled)
        OnAttemptScheduled(pause);
    m_retryTimer.start(pause);
}

void TDeviceMgrClient::AttemptFailed(const QString &AReason)
{
    m_connectTimer.stop();
    // Dropping the socket detaches its signals, so an error followed by a disconnect counts as one
    // failed attempt and takes one pause.
    DropSocket();
    const QString text = attemptFailedText(AReason);
    // The log folds a run of identical failures into one entry.
    FLog->Log(TFileLog::LevelError, text);
    // Scheduled before the message goes out: a receiver that calls Disconnect then stops the timer
    // just started. In the reverse order the retry would begin after the disconnect.
    ScheduleAttempt();
    if (OnLogMessage) {
        try {
            OnLogMessage(text);
        } catch (const std::exception &e) {
            FLog->Log(TFileLog::LevelError, wrapMessage(QStringLiteral("消息处理失败"), errorText(e)));
        }
    }
}

void TDeviceMgrClient::HandleConnected()
{
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    m_pacing.Reset();
    // Set before OnConnect, whose handler may send a command at once; SendDeviceCMD refuses any
    // other state.
    SetState(State::Connected);
    FLog->Log(QStringLiteral("连接成功"));
    if (!OnConnect)
        return;
    try {
        OnConnect();
    } catch (const std::exception &e) {
        // The link stays up; whoever set OnConnect reports its own failures.
        FLog->Log(TFileLog::LevelError, wrapMessage(QStringLiteral("连接后处理失败"), errorText(e)));
    }
}

void TDeviceMgrClient::HandleDisconnected()
{
    if (m_state == State::Connecting) {
        // The socket may report the end before the error that caused it;
        // without any error the handshake simply did not complete.
        const bool named = m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError &&
                           !m_socket->errorString().isEmpty();
        AttemptFailed(named ? m_socket->errorString() : QStringLiteral("Active=False"));
        return;
    }
    if (m_state != State::Connected)
        return;
    // A lost link is logged but not passed to OnLogMessage. The pacing was reset on connecting, so
    // the first new attempt comes after the first pause.
    FLog->Log(TFileLog::LevelError, QStringLiteral("连接断开"));
    DropSocket();
    ScheduleAttempt();
}

void TDeviceMgrClient::HandleSocketError()
{
    if (!m_socket)
        return;
    const QString reason = m_socket->errorString();
    if (m_state == State::Connecting) {
        AttemptFailed(reason.isEmpty() ? QStringLiteral("Active=False") : reason);
        return;
    }
    // On an open link the disconnect that follows starts the new attempts.
    FLog->Log(TFileLog::LevelError, wrapMessage(QStringLiteral("连接错误"), reason));
}

void TDeviceMgrClient::HandleText(const QString &AText)
{
    DeviceMgrProtocol::TIncoming in;
    try {
        in = DeviceMgrProtocol::ParseIncoming(AText);
    } catch (const std::exception &) {
        // The text may hold a card number: it is not logged.
        FLog->Log(TFileLog::LevelError, QStringLiteral("收到的消息不是有效的JSON,已忽略"));
        return;
    }
    using Kind = DeviceMgrProtocol::TIncoming::Kind;
    switch (in.kind) {
    case Kind::Result:
        // An unknown id or a failing callback ends in the log here, so one bad reply neither
        // escapes into the socket's signal nor disturbs the link.
        try {
            HandleResult(in.id, in.result);
        } catch (const std::exception &e) {
            FLog->Log(TFileLog::LevelError, errorText(e));
        }
        break;
    case Kind::Error:
        // An error reply is not matched to a callback; it ends in the log, its message cut to 200
        // characters.
        FLog->Log(
            TFileLog::LevelError,
            QStringLiteral("设备管理器返回错误[%1: %2]").arg(in.errorCode).arg(in.errorMessage.left(200)));
        break;
    case Kind::Other:
        break;
    }
}

void TDeviceMgrClient::HandleResult(const QString &AId, const QString &AResult)
{
    // The entry stays after the call, so later results under the same id find it too: the callback
    // of the start command takes both its confirmation and the card numbers that follow.
    const auto it = FCallbackDict.find(AId);
    if (it == FCallbackDict.end())
        throw QmrError(QStringLiteral("未能找到Id[%1]对应的回调方法").arg(AId.left(64)));
    // A copy: the callback may send a command and so change the map.
    const TSendDeviceCMDCallbackProc callback = it->second;
    if (callback)
        callback(AId, AResult);
}

void TDeviceMgrClient::SendDeviceCMD(const QString &AId, const QString &ACMD, const QString &AParams,
                                     TSendDeviceCMDCallbackProc ACallBackProc)
{
    // Logged before the link is checked, so a command refused for want of a link leaves a trace as
    // well.
    FLog->Log(ACMD);
    if (m_state != State::Connected || !m_socket)
        throw QmrError(QStringLiteral("设备管理器未连接"));
    // Built before the callback is registered, so a request that cannot be built leaves no entry
    // behind.
    const QByteArray request = DeviceMgrProtocol::BuildRequest(AId, ACMD, AParams);
    FCallbackDict[AId] = std::move(ACallBackProc);
    m_socket->sendTextMessage(QString::fromUtf8(request));
}
