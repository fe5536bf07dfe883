/*
 * Settles a bill and follows its payment through the request functions of CYRequest.h. A
 * successful probe sets the token flag, and from then on CYBillSettle fetches a token before it
 * sends the settlement. The BSID it returns is what CYCheckSettleStatus polls with until that
 * returns true; a failed payment may list actions whose ids go back into CYBillSettle. The card
 * reader record is separate: it is filled from the server and then turned into parameters for the
 * device manager.
 */
#include "catering/CYSettle.h"

#include "catering/AdapterInfo.h"
#include "catering/CateringRead.h"
#include "foundation/JsonText.h"
#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"
#include "foundation/Setting.h"

#include <atomic>
#include <climits>

namespace {

const QString kTokenPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getaitokenid");
const QString kSettlePath = QStringLiteral("/zq8/canyin/aiidentify/aibill/billsettle");
const QString kStatusPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/checksettlestatus");
const QString kReaderPath = QStringLiteral("/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo");

// Set once by a successful probe, never cleared while the process runs.
std::atomic<bool> g_tokenSupported{false};

// The members the settlement itself writes after the context's own.
constexpr const char *kSettleMembers[] = {"payCode", "tokenId", "equipCode", "actionId", "macAddress"};

std::string str(const QString &s)
{
    return qjson::toStd(s);
}

Json equipBody()
{
    Json body = Json::object();
    body["equipCode"] = str(Settings::Snapshot().DeviceID);
    return body;
}

// Returns a reference into `answer`, so the caller must keep the answer in a variable for as long
// as it reads the data.
const Json &requireData(const Json &answer)
{
    return cyread::require(answer, "data", QStringLiteral("缺少data数据"));
}

int32_t int32Of(const Json &obj, std::string_view name, int32_t def)
{
    const int64_t v = cyread::integer(obj, name, def);
    // A value outside 32 bits becomes the default instead of wrapping: 4294967297 would otherwise
    // be narrowed to 1.
    return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : def;
}

bool isSettleMember(const std::string &name)
{
    const QString n = qjson::fromStd(name);
    for (const char *m : kSettleMembers)
        if (n.compare(QLatin1String(m), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "data"."status": missing or null is 0 (not settled); an integer from 0 to 255
// is itself; anything else (out of range, a fraction, another type) is unknown.
uint8_t statusOf(const Json &data)
{
    const Json *v = qjson::find(data, "status");
    if (!v || v->is_null())
        return TPaidInfo::StatusNotSettled;
    // A decimal string or a whole floating number counts as an integer too, so "1" and 1.0 both
    // read as paid.
    const std::optional<int64_t> i = cyread::toInteger(*v);
    if (!i || *i < 0 || *i > 255)
        return TPaidInfo::StatusUnknown;
    return uint8_t(*i);
}

} // namespace

void CYResetTokenSupport()
{
    g_tokenSupported = false;
}

bool CYIsAITokenSupported()
{
    return g_tokenSupported;
}

void CYProbeAITokenId()
{
    try {
        // With no place for an answer the "code" is not checked: a reply with status 200 is enough
        // to set the flag, and a failure jumps past the next line.
        CYRequest(kTokenPath, std::nullopt, nullptr, CYDefaultTimeouts);
        g_tokenSupported = true;
    } catch (const std::exception &) {
        // A server without tokens: settlements go without one.
    }
}

QString CYGetAITokenId(const CYAbortCheck &abort)
{
    const Json answer = CYPost(kTokenPath, equipBody(), abort);
    // Missing "data" raises, but a missing tokenId gives an empty text.
    return cyread::text(requireData(answer), "tokenId");
}

TBillSettleResult CYBillSettle(const QString &controlCode, const QString &context, int32_t actionId,
                               const CYAbortCheck &abort)
{
    TBillSettleResult result;
    result.BSID = 0;
    result.OperationType = 1;

    // The context goes back member by member as the server wrote it: parsed
    // and written again, a 30-digit total would come back as 1.2e+29.
    const QByteArray contextText = context.toUtf8();
    // Parsed for the check alone; the members sent below are taken from the raw text.
    if (!qjson::parse(contextText).is_object())
        throw QmrError(QStringLiteral("结算上下文不是JSON对象"));
    QByteArray body("{");
    // Appends one member; `valueText` goes in unescaped and must already be valid JSON. A size of
    // 1 means the body is still just "{", so the first member gets no comma: {"a":1 and then
    // {"a":1,"b":2.
    const auto add = [&body](const std::string &name, const QByteArray &valueText) {
        if (body.size() > 1)
            body += ',';
        body += qjson::dumpCompact(Json(name)) + ':' + valueText;
    };
    // A view into contextText, which therefore has to outlive the loop.
    const std::string_view contextView(contextText.constData(), size_t(contextText.size()));
    for (const qjson::RawMember &m : qjson::rawMembers(contextView))
        if (!isSettleMember(m.name))
            add(m.name, qjson::compactText(m.value));

    add("payCode", qjson::dumpCompact(Json(str(controlCode))));
    // The token request runs before the settlement is sent, so if it fails or is cancelled the
    // error leaves here and no settlement goes out.
    if (g_tokenSupported)
        add("tokenId", qjson::dumpCompact(Json(str(CYGetAITokenId(abort)))));
    add("equipCode", qjson::dumpCompact(Json(str(Settings::Snapshot().DeviceID))));
    if (actionId != 0)
        add("actionId", QByteArray::number(actionId));
    add("macAddress", qjson::dumpCompact(Json(str(CYAdapterMac()))));
    body += '}';

    Json answer;
    // Sent as text so the context's literals survive, and with the settlement time-outs, which
    // wait 20 seconds for the answer instead of 5.
    CYRequestText(kSettlePath, body, &answer, CYSettleTimeouts, abort);
    const Json &data = requireData(answer);
    // Missing and unreadable ids fall back to 0, so the one test below refuses them together with
    // a real 0.
    result.BSID = cyread::integer(data, "bsId", 0);
    if (result.BSID == 0)
        throw QmrError(QStringLiteral("无效的BSID"));
    // Without a usable value this is 1, payment started, so the caller goes on to query the status
    // instead of taking the order as done.
    result.OperationType = int32Of(data, "operationType", 1);
    return result;
}

bool CYCheckSettleStatus(int64_t BSID, TPaidInfo &paidInfo, const CYAbortCheck &abort)
{
    Json body = Json::object();
    body["bsId"] = BSID;
    body["equipCode"] = str(Settings::Snapshot().DeviceID);
    const Json answer = CYPost(kStatusPath, body, abort);
    const Json &data = requireData(answer);

    // Written before the finished test, so the caller sees the status even when false is returned.
    // Errors from the request or from missing data come earlier and leave paidInfo untouched.
    paidInfo.Status = statusOf(data);
    // The server's flag decides when present. Without it, status 0 means still running and any
    // other status, unknown ones included, means finished.
    const bool finished =
        cyread::boolean(data, "accomplishFlg", paidInfo.Status != TPaidInfo::StatusNotSettled);
    if (!finished)
        return false;

    paidInfo.Desc = cyread::text(data, "des");
    // The caller may pass the same record to several polls, so the list is emptied even when the
    // payment did not fail.
    paidInfo.FailActions.clear();
    if (paidInfo.Status == TPaidInfo::StatusFailed) {
        const Json *actions = cyread::node(data, "action");
        if (actions && actions->is_array())
            for (const Json &a : *actions) {
                // Entries without a usable id are dropped, since 0 passed to CYBillSettle means no
                // action.
                const int32_t id = int32Of(a, "id", 0);
                if (id != 0)
                    paidInfo.FailActions.append(TPayFailAction{id, cyread::text(a, "name")});
            }
    }

    // -1 stands until a readable amount replaces it, which keeps "not reported" apart from a real
    // amount of 0.
    paidInfo.BSMoney = Currency::fromScaled(-Currency::Scale);
    if (const Json *money = cyread::node(data, "currentBsCrmMoney"))
        if (const std::optional<Currency> c = cyread::toMoney(*money))
            paidInfo.BSMoney = *c;

    paidInfo.MemNumber.clear();
    if (paidInfo.Status != TPaidInfo::StatusNotSettled)
        paidInfo.MemNumber = cyread::text(data, "cardNo");
    return true;
}

void CYGetCardReaderInfo(TDeviceMgrReadCardParamsRec &rec)
{
    rec = TDeviceMgrReadCardParamsRec();
    const Json answer = CYPost(kReaderPath, equipBody());
    const Json &data = requireData(answer);
    // Filled apart from `rec` and assigned at the end, so an error midway cannot leave the caller
    // with a half-filled record.
    TDeviceMgrReadCardParamsRec read;
    read.PosId = cyread::integer(data, "posId", 0);
    read.rDeviceId = int32Of(data, "deviceId", 2);
    read.rComPort = int32Of(data, "devicePort", 1);
    // "deveceRate" is how the server spells it.
    if (cyread::node(data, "deveceRate"))
        read.rComRate = cyread::text(data, "deveceRate");
    rec = read;
}

QString TDeviceMgrReadCardParamsRec::ToReadCardParamJsonString() const
{
    const QString key = SecretStore().cardKey();
    if (key.isEmpty())
        throw QmrError(QStringLiteral("未配置读卡密钥"));
    // The configured key passes through the same format check as one given by the caller.
    return ToReadCardParamJsonString(key);
}

QString TDeviceMgrReadCardParamsRec::ToReadCardParamJsonString(const QString &cardKey) const
{
    // Checked before anything is built, so a malformed key does not reach the parameter text.
    if (!SecretStore::isValidCardKey(cardKey))
        throw QmrError(QStringLiteral("读卡密钥必须是12位十六进制数字"));
    Json params = Json::object();
    params["mode"] = rDeviceId;
    params["comport"] = rComPort;
    params["comrate"] = str(rComRate);
    params["pin"] = str(cardKey);
    params["crmVersion"] = 1;
    params["clientId"] = "QMRClient";
    return qjson::dumpCompactText(params);
}
