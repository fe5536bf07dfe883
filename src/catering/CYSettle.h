#pragma once

// Settling a priced bill with the catering server, following its payment,
// the AI token the server may require, and the card reader this equipment
// uses (for the device manager).
//
// Threads: every function here may run on any thread; the pay dialog settles
// and polls from a short-lived worker. They read the settings through
// Settings::Snapshot() and the module through CYModuleState(), and they keep
// no state of their own apart from the token-supported flag (atomic). Each
// request function takes an optional abort check: it is polled while the
// request is in flight and, once it returns true, the request ends at once
// with "请求已取消" (HttpClient::setAbortCheck), so a dialog that closes never
// waits out the settlement's 20-second answer time-out.

#include "catering/CYRequest.h"
#include "foundation/Currency.h"

#include <QList>
#include <QString>
#include <cstdint>

struct TBillSettleResult {
    int64_t BSID = 0; // the settlement's id; never 0 after a successful CYBillSettle
    // 0: the order was added and no payment follows; otherwise a payment was
    // started and CYCheckSettleStatus tells how it ends.
    int32_t OperationType = 1;
};

// One action the cashier may take after a failed payment; the pay dialog
// settles again with its ID.
struct TPayFailAction {
    int32_t ID = 0; // never 0 in a result
    QString Name;
};

struct TPaidInfo {
    static constexpr uint8_t StatusNotSettled = 0; // the order stands unpaid
    static constexpr uint8_t StatusPaid = 1;
    static constexpr uint8_t StatusFailed = 2;
    // What a status that is no integer from 0 to 255 reads as, so a value
    // such as 257 can never wrap round to "paid". Values 3 to 255 are kept as
    // the server sent them; all of them are unknown to the pay dialog.
    static constexpr uint8_t StatusUnknown = 255;

    uint8_t Status = StatusNotSettled;
    QString Desc;
    QString MemNumber; // member card used; only read when Status is not 0
    Currency BSMoney = Currency::fromScaled(-Currency::Scale); // -1 when the server reports none
    QList<TPayFailAction> FailActions;                         // offered with Status 2
};

// The card reader of this equipment, as the catering server configures it.
struct TDeviceMgrReadCardParamsRec {
    int64_t PosId = 0;
    int32_t rDeviceId = 2; // reader mode for the device manager ("mode")
    int32_t rComPort = 1;
    QString rComRate = QStringLiteral("9600");

    // The parameters of the device manager's "qbnx.cardop.auto_read_start",
    // compact JSON in this order: "mode", "comport", "comrate", "pin",
    // "crmVersion" 1, "clientId" "QMRClient" (PosId is not sent). "pin" is the
    // card key from the secrets file (SecretStore, QMR.Secret); without one this
    // raises "未配置读卡密钥" and no card reading may start. The text holds the
    // key: pass it to the device manager only, and log it through
    // MaskSecretsInJsonText.
    QString ToReadCardParamJsonString() const;
    // The same with a given key; raises "读卡密钥必须是12位十六进制数字" unless it
    // is 12 hexadecimal digits.
    QString ToReadCardParamJsonString(const QString &cardKey) const;
};

// Asks the token path once without a body and without reading the answer;
// when that succeeds the server is taken to support tokens for the rest of
// the process. Every error is swallowed and leaves the flag as it was.
void CYProbeAITokenId();
bool CYIsAITokenSupported();
// A fresh token ("data"."tokenId", empty when the answer has none).
QString CYGetAITokenId(const CYAbortCheck &abort = {});

// Settles the bill. The body is the context object (TPreviewItems::Context)
// with its members in their own order, then "payCode", "tokenId" (with token
// support, fetched first by a request of its own), "equipCode", "actionId"
// (only when `actionId` is not 0) and "macAddress". Context members with
// those five names, in any letter case, are dropped first: the settlement
// alone decides them. A context that is not JSON raises the reader's error,
// one that is no object "结算上下文不是JSON对象", both before any request.
// Raises "无效的BSID" when the server gives no settlement id.
TBillSettleResult CYBillSettle(const QString &controlCode, const QString &context, int32_t actionId,
                               const CYAbortCheck &abort = {});

// One status query. Returns false while the payment is not finished (then only
// paidInfo.Status is written); true with the whole paidInfo filled.
bool CYCheckSettleStatus(int64_t BSID, TPaidInfo &paidInfo, const CYAbortCheck &abort = {});

// Sets the record to its defaults, then fills it from the server. On an error
// the record keeps the defaults and the error is raised.
void CYGetCardReaderInfo(TDeviceMgrReadCardParamsRec &rec);

// Test hook (also run by CYResetProcessCaches): forgets the token support.
void CYResetTokenSupport();
