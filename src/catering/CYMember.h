#pragma once

// Member services: the shop's employees (referrers of a top-up), a member's
// stored-value cards, the top-up rules of a card, the top-up itself and its
// payment status. Typed card numbers and payment codes go into the bodies as
// JSON strings, written by the JSON writer.

#include "foundation/Currency.h"

#include <QList>
#include <QString>
#include <cstdint>

// An employee who may be named as the referrer of a top-up.
struct TReferrer {
    QString ID;
    QString Name;
    QString Mobile;

    void Empty()
    {
        ID.clear();
        Name.clear();
        Mobile.clear();
    }
    bool IsEmpty() const { return ID.isEmpty(); }
};

// One stored-value card of a member.
struct TCardInfo {
    QString Number;
    QString TypeName;
    Currency Money;  // balance
    QString EndDate; // "yyyy-MM-dd", the date part of the server's end time
};

// One top-up rule of a card.
struct TTopUpItem {
    int64_t ID = 0;
    // The server's own integer, sent back unchanged with the top-up (a value
    // beyond eight bits is not cut down); 255 when the server gives none.
    int64_t SavingType = 255;
    Currency IimitMoney;  // what the member pays
    Currency GivingMoney; // what is given on top
};

// The shop's valid employees, asked once per module start and then kept.
// Never raises: a failed request (or a module that is not started) gives an
// empty list and the next call asks again.
QList<TReferrer> CYGetShopValidEmps();
// The employee with exactly this id, or an empty referrer. Never raises.
TReferrer CYFindReferrer(const QString &id);

// The cards of the member that holds this card number (as read or typed).
// Raises "缺少data.cardList数据" when the answer has no card list.
QList<TCardInfo> CYGetCrmMember(const QString &cardNo);
// The top-up rules that suit the card. Raises "缺少data.detailed数据".
QList<TTopUpItem> CYGetCrmSuitableSaving(const QString &cardNo);
// Starts a top-up of `item.IimitMoney` paid with `payCode`, optionally
// referred by `empId` (empty for none). Returns the top-up's settlement code,
// -1 when the server gives none.
int64_t CYRechargeSettle(const QString &cardNo, const TTopUpItem &item, const QString &payCode,
                         const QString &empId);
// True once the top-up's payment is confirmed ("payStatus" 200).
bool CYGetCrmBillStatus(int64_t tsCode);
