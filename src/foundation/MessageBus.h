#pragma once

#include "foundation/Currency.h"

#include <QMetaType>
#include <QObject>
#include <QString>

// Payload of the member top-up message: the member's card number and the
// amount that was topped up.
struct TMember_Message_TopUp {
    QString Number;
    Currency Money;
};
Q_DECLARE_METATYPE(TMember_Message_TopUp)

// The application's typed publish/subscribe bus: one signal per message type.
// Signals are always emitted on the UI thread, so a subscriber may touch
// controls whatever thread published the message. Published on the UI thread,
// a message reaches its subscribers before Publish returns; from any other
// thread it is queued to the UI thread.
class TMessageBus : public QObject {
    Q_OBJECT
public:
    static TMessageBus &Instance();

    void PublishReadCardNo(const QString &ACardNo);
    void PublishMemberTopUp(const TMember_Message_TopUp &AMessage);

signals:
    // A card number read by the device manager's card reader.
    void TMessage_ReadCardNo(const QString &ACardNo);
    void TMessage_MemberTopUp(const TMember_Message_TopUp &AMessage);

private:
    TMessageBus();
};
