#pragma once

// The program's link to the device manager, the local service that owns the
// card reader. The main window connects once when it is shown; on every
// connection the client asks for automatic card reading, and every card
// number read is published as TMessage_ReadCardNo on the application's
// message bus (foundation/MessageBus.h). Closing the window sends the stop
// command and disconnects.
//
// Everything is switched by the setting DeviceMgrReadCard: when it is off no
// connection is made and the start and stop commands do nothing.
//
// One TDeviceMgr object holds the unit's state; use it on the UI thread only.

#include "devicemgr/DeviceMgrClient.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Message category of the device manager's texts in the message queue.
inline const QString DeviceMgrMessageCategory = QStringLiteral("设备管理器");

// Where the client connects. The program always uses the defaults; tests and
// qmrctl point it elsewhere before DeviceMgrConnect.
struct TDeviceMgrEndpoint {
    QString Host = QStringLiteral("127.0.0.1");
    quint16 Port = 5414;
    TDeviceMgrClientOptions Client;
};

// The parameter text of the start command. The default asks the catering
// server for this equipment's card reader and adds the card key from the
// secrets file; it raises when either fails, and then nothing is sent. It
// runs on a pool thread (OffUi), never on the UI thread.
using TReadCardParamsProvider = std::function<QString()>;

// The message procedure the main window hands to DeviceMgrConnect: every
// text goes to the process's message queue under DeviceMgrMessageCategory.
TLogMessageProc DeviceMgrMessageQueueProc();

// The device manager unit: its client, message procedure and card state.
// Whoever starts the device manager creates one and keeps it for as long as
// the link may be used (the program: for the main window's life); destroying
// it ends the unit (clears the message procedure and disconnects).
class TDeviceMgr {
public:
    TDeviceMgr() = default;
    ~TDeviceMgr();
    TDeviceMgr(const TDeviceMgr &) = delete;
    TDeviceMgr &operator=(const TDeviceMgr &) = delete;

    // Where the next DeviceMgrConnect connects.
    void SetEndpoint(const TDeviceMgrEndpoint &AEndpoint) { m_endpoint = AEndpoint; }
    const TDeviceMgrEndpoint &Endpoint() const { return m_endpoint; }
    // An empty function restores the default.
    void SetReadCardParamsProvider(TReadCardParamsProvider AProvider)
    {
        m_paramsProvider = std::move(AProvider);
    }

    // Creates the client (when the setting is on) and starts connecting.
    // ALogMessageProc receives the text of every failed connection attempt and
    // the failures of the start and stop commands.
    void DeviceMgrConnect(TLogMessageProc ALogMessageProc);
    // Asks for the reader parameters off the UI thread and sends the start
    // command when they are there; called on every successful connection while
    // no card number has arrived since the last stop reply. A failure goes to
    // the message procedure ("开启自动读卡失败[…]") and nothing is sent.
    void DeviceMgr_AutoReadCardSettle_Start();
    // Sends the stop command. Without a link it only writes to the log.
    void DeviceMgr_AutoReadCardSettle_Stop();
    // Closes the link and destroys the client.
    void DeviceMgrDisconnect();

    // The client, or nullptr; and whether a card number has arrived since the
    // last reply to a stop command. For the program's own checks and tests.
    TDeviceMgrClient *Client() const { return m_client; }
    bool CardNoReceived() const { return m_cardNoReceived; }
    // Whether the device manager has confirmed a start command, or sent a
    // card number (it does so only while reading), since the client was made.
    bool ReadingConfirmed() const { return m_readingConfirmed; }

private:
    void report(const QString &text);
    void connected();
    void sendStart(const QString &AParams);
    void startReply(const QString &AResult);
    void stopReply(const QString &AResult);
    void rememberSecrets(const QStringList &values);

    TDeviceMgrEndpoint m_endpoint;
    TReadCardParamsProvider m_paramsProvider;
    TLogMessageProc m_messageProc;
    // Owned; a client whose own event is on the stack is released with deleteLater.
    TDeviceMgrClient *m_client = nullptr;
    bool m_cardNoReceived = false;
    bool m_readingConfirmed = false;
    // The card key (and any other secret) of the start parameters sent and
    // the card numbers read lately: masked wherever a reply repeats them.
    QStringList m_secrets;
    // The context of a start still waiting for its parameters (OffUi).
    std::unique_ptr<QObject> m_paramsRequest;
};
