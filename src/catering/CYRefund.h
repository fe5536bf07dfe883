#pragma once

// The settled bills of this equipment, one bill's lines and payment ways, and
// scrapping (refunding) a bill. The records keep every value as the server's
// text (a JSON number becomes its literal, "lastQty": 2 gives "2"), so the
// refund screen shows them unchanged.

#include "foundation/Json.h"

#include <QList>
#include <QString>
#include <cstdint>

// Records whose fields are all texts are declared by one list each: the list
// gives the fields of the record and the table (CYTextField) that reads them
// from the member of the same name, and that anything else printing or
// building them (qmrctl, tests) walks.
// clang-format off
#define QMR_TTSITEM_FIELDS(F)                                                                              \
    F(pointName) F(settleTime) F(wipeMoney) F(modifierName) F(presentMoney) F(pointId) F(promoteMoney)     \
    F(incomeTotal) F(invoiceMoney) F(origMoney) F(posName) F(posId) F(discFixMoney) F(modifyTime)           \
    F(lastTotal) F(tearingInvoiceMoney) F(bsId) F(memberMoney) F(discMoney) F(discTotal) F(shiftName)      \
    F(orderType) F(isTourGuidesCommission) F(isGiveInvoice) F(pointCode) F(tsId) F(bsCode) F(tsCode)       \
    F(origTotal) F(orderCode)

#define QMR_TSCITEM_FIELDS(F)                                                                              \
    F(costPrice) F(lastQty) F(member_price) F(smallClassCode) F(wipeMoney) F(enableHalf) F(origSubtotal)   \
    F(isBuffet) F(lastSubtotal) F(bigClassId) F(tempItemName) F(pkgRaisePrice) F(serveWayName) F(discType) \
    F(confirmWeighType) F(pinyin) F(priceType) F(lastPrice) F(saleTypeId) F(code) F(itemSizeName)          \
    F(discFlg) F(price) F(smallClassId) F(classCode) F(salePrice) F(unitId) F(itemSizeId) F(scaleFlg)      \
    F(isExchange) F(discScale) F(presentMoney) F(isAdvanceWeighing) F(busiType) F(realScId) F(stdPrice)    \
    F(hastenTimes) F(isChangePrice) F(name) F(scId) F(pkgFlg) F(pkgType) F(origMakeFee) F(bsId)            \
    F(promotePrice) F(oldPrice) F(itemName) F(discMoney) F(isTeamSc) F(itemType) F(smallClassName)         \
    F(serveWayId) F(orderTime) F(discountGiveItemFlg) F(exchangeType) F(itemId) F(lastItemPrice) F(ssId)   \
    F(isKaijing) F(lastMakeFee) F(unitName) F(newDiscFlg) F(exchangeMode) F(auxiliaryUnitQty)              \
    F(auxiliaryUnitName)
// clang-format on

// One text field of a record: the JSON member name and the field.
template <class Record> struct CYTextField {
    const char *name;
    QString Record::*member;
};

#define QMR_DECLARE_TEXT_FIELD(name) QString name;

// One settled bill. tsId names it in the detail and scrap requests; tsCode
// (settlement number) and orderCode (plate number) are what a cashier searches by.
struct TTsItem {
    QMR_TTSITEM_FIELDS(QMR_DECLARE_TEXT_FIELD)

    static const QList<CYTextField<TTsItem>> &Fields(); // 30, in field order
};

// One line of a settled bill.
struct TScItem {
    QMR_TSCITEM_FIELDS(QMR_DECLARE_TEXT_FIELD)

    static const QList<CYTextField<TScItem>> &Fields(); // 65, in field order
};

#undef QMR_DECLARE_TEXT_FIELD

// One payment way of a settled bill.
struct TPayWayInfo {
    QString id;
    bool isEnableFulloffRule = false;
    QString payMoney;
    QString sortOrder;
    QString exchangeRate;
    QString foreignCurrencyMoney;
    QString isEnableTicketClass;
    QString paywayTypeId;
    QString code;
    QString payWayName;
    QString pwDetailId;
    QString paywayId;

    static const QList<CYTextField<TPayWayInfo>> &Fields(); // the eleven texts, in field order
};

struct TAIClosedAccount {
    QList<TScItem> scList;
    QList<TTsItem> tsList;
    QList<TPayWayInfo> pwList;
};

struct TAIBillDeatil {
    QList<TScItem> scList;
    QList<TPayWayInfo> pwList;
};

struct TAIScrapOrderReturn {
    bool isHaveCashPayWay = false; // the scrapped bill was (partly) paid in cash
    QString parallelPrintData;
    QString pointId;
    QString buffetPointId;
    QString bsId;
};

// The bills this equipment settled; `code` (a settlement or order code, sent as
// typed) narrows them, empty for all. Unless the answer holds all three lists
// "scList", "tsList" and "payWayInfo", the result is empty, without an error.
TAIClosedAccount CYGetAIClosedAccountView(const QString &code = QString());

// The lines and payment ways of one bill (empty unless the answer holds both
// "scList" and "payWayInfo"). The tsId goes out as a JSON integer; one that is
// no decimal integer raises "无效的账单ID[tsId]" before any request.
TAIBillDeatil CYGetAIBillDeatil(const QString &tsId);

// Scraps one bill. A fresh token is fetched first, whatever the probe found;
// when that fails nothing is sent. The tsId goes out as a string. Waits up to
// 20 seconds for the answer. Without "data" the result is empty.
TAIScrapOrderReturn CYAIScrapOrder(const QString &tsId);

// One record from one element of an answer's list; members are matched without
// regard to letter case, missing ones give empty texts (false for the flag).
TTsItem CYReadTsItem(const Json &element);
TScItem CYReadScItem(const Json &element);
TPayWayInfo CYReadPayWayInfo(const Json &element);
