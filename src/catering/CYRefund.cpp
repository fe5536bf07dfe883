#include "catering/CYRefund.h"

#include "catering/CYRequest.h"
#include "catering/CYSettle.h"
#include "catering/CateringRead.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

namespace {

const QString kClosedAccountPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getaiclosedaccountview");
const QString kBillDetailPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getaibilldeatil");
const QString kScrapPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/aiscraporder");

template <class Record> Record readTextRecord(const Json &element)
{
    Record r;
    // f.member is a pointer to member, so one loop serves all three record types. A field left out
    // of its table would stay empty without an error.
    for (const CYTextField<Record> &f : Record::Fields())
        r.*(f.member) = cyread::text(element, f.name);
    return r;
}

// Bill answers are parsed with a cap on every list: a bill list is read into
// records of some thirty texts each.
const CYRead kBillRead{qjson::RecordLimits};

// The list, or nothing when the member is missing. A member that is there but
// holds no list is a broken answer, not an empty one: the screen would say
// "no bills" for bills that exist.
const Json *listOf(const Json &data, const char *name)
{
    const Json *list = cyread::node(data, name);
    if (list && !list->is_array())
        throw QmrError(QStringLiteral("数据格式错误[%1不是数组]").arg(QLatin1String(name)));
    return list;
}

template <class Record>
QList<Record> readList(const Json &list, const char *name, Record (*read)(const Json &))
{
    QList<Record> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &e : list) {
        if (!e.is_object())
            throw QmrError(QStringLiteral("数据格式错误[%1第%2项不是对象]")
                               .arg(QLatin1String(name))
                               .arg(out.size() + 1));
        out.append(read(e));
    }
    return out;
}

} // namespace

// #name turns the field's identifier into the JSON member name, so renaming a field in the list
// also changes what is read from the server. The trailing comma separates the entries and is
// allowed after the last one.
#define QMR_TEXT_FIELD_ENTRY(Record, name) CYTextField<Record>{#name, &Record::name},
#define QMR_TS_ENTRY(name) QMR_TEXT_FIELD_ENTRY(TTsItem, name)
#define QMR_SC_ENTRY(name) QMR_TEXT_FIELD_ENTRY(TScItem, name)

const QList<CYTextField<TTsItem>> &TTsItem::Fields()
{
    static const QList<CYTextField<TTsItem>> fields{QMR_TTSITEM_FIELDS(QMR_TS_ENTRY)};
    return fields;
}

const QList<CYTextField<TScItem>> &TScItem::Fields()
{
    static const QList<CYTextField<TScItem>> fields{QMR_TSCITEM_FIELDS(QMR_SC_ENTRY)};
    return fields;
}

const QList<CYTextField<TPayWayInfo>> &TPayWayInfo::Fields()
{
    using P = TPayWayInfo;
    // This table is written by hand, so a new text field of the record must be added here too. The
    // bool flag cannot be listed, since the table takes QString members only.
    static const QList<CYTextField<P>> fields{{"id", &P::id},
                                              {"payMoney", &P::payMoney},
                                              {"sortOrder", &P::sortOrder},
                                              {"exchangeRate", &P::exchangeRate},
                                              {"foreignCurrencyMoney", &P::foreignCurrencyMoney},
                                              {"isEnableTicketClass", &P::isEnableTicketClass},
                                              {"paywayTypeId", &P::paywayTypeId},
                                              {"code", &P::code},
                                              {"payWayName", &P::payWayName},
                                              {"pwDetailId", &P::pwDetailId},
                                              {"paywayId", &P::paywayId}};
    return fields;
}

#undef QMR_SC_ENTRY
#undef QMR_TS_ENTRY
#undef QMR_TEXT_FIELD_ENTRY

TTsItem CYReadTsItem(const Json &element)
{
    return readTextRecord<TTsItem>(element);
}

TScItem CYReadScItem(const Json &element)
{
    return readTextRecord<TScItem>(element);
}

TPayWayInfo CYReadPayWayInfo(const Json &element)
{
    TPayWayInfo p = readTextRecord<TPayWayInfo>(element);
    p.isEnableFulloffRule = cyread::boolean(element, "isEnableFulloffRule", false);
    return p;
}

TAIClosedAccount CYGetAIClosedAccountView(const QString &code)
{
    Json body = Json::object();
    body["equipCode"] = qjson::toStd(Settings::Snapshot().DeviceID);
    if (!code.isEmpty())
        body["tsCodeOrOrderCode"] = qjson::toStd(code);
    const Json answer = CYPost(kClosedAccountPath, body, {}, kBillRead);

    TAIClosedAccount result;
    const Json *data = cyread::node(answer, "data");
    if (!data)
        return result;
    const Json *sc = listOf(*data, "scList");
    const Json *ts = listOf(*data, "tsList");
    const Json *pw = listOf(*data, "payWayInfo");
    if (!sc || !ts || !pw)
        return result;
    result.scList = readList(*sc, "scList", &CYReadScItem);
    result.tsList = readList(*ts, "tsList", &CYReadTsItem);
    result.pwList = readList(*pw, "payWayInfo", &CYReadPayWayInfo);
    return result;
}

TAIBillDeatil CYGetAIBillDeatil(const QString &tsId)
{
    bool ok = false;
    const qlonglong id = tsId.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw QmrError(QStringLiteral("无效的账单ID[%1]").arg(tsId));
    Json body = Json::object();
    body["tsId"] = int64_t(id);
    const Json answer = CYPost(kBillDetailPath, body, {}, kBillRead);

    TAIBillDeatil result;
    const Json *data = cyread::node(answer, "data");
    if (!data)
        return result;
    const Json *sc = listOf(*data, "scList");
    const Json *pw = listOf(*data, "payWayInfo");
    if (!sc || !pw)
        return result;
    result.scList = readList(*sc, "scList", &CYReadScItem);
    result.pwList = readList(*pw, "payWayInfo", &CYReadPayWayInfo);
    return result;
}

TAIScrapOrderReturn CYAIScrapOrder(const QString &tsId)
{
    // An empty token, from an answer without "tokenId", is still sent; only a raised error stops
    // the scrapping here.
    const QString token = CYGetAITokenId();
    Json body = Json::object();
    body["equipCode"] = qjson::toStd(Settings::Snapshot().DeviceID);
    body["tsId"] = qjson::toStd(tsId);
    body["tokenId"] = qjson::toStd(token);

    Json answer;
    try {
        // CYPost would give up after its 5-second answer time-out, so the scrap calls CYRequest
        // with the longer one.
        CYRequest(kScrapPath, body, &answer, CYSettleTimeouts);
    } catch (const std::exception &e) {
        // Whatever type the failure had, callers get a QmrError with its text. The token request
        // stands outside this try, so its errors keep their own type.
        throw QmrError(errorText(e));
    }
    TAIScrapOrderReturn result;
    const Json *data = cyread::node(answer, "data");
    if (!data)
        return result;
    result.isHaveCashPayWay = cyread::boolean(*data, "isHaveCashPayWay", false);
    result.parallelPrintData = cyread::text(*data, "parallelPrintData");
    result.pointId = cyread::text(*data, "pointId");
    result.buffetPointId = cyread::text(*data, "buffetPointId");
    result.bsId = cyread::text(*data, "bsId");
    return result;
}
