#include "catering/CYMember.h"

#include "catering/CYModule.h"
#include "catering/CYRequest.h"
#include "catering/CateringRead.h"
#include "foundation/QmrError.h"

#include <memory>
#include <mutex>

namespace {

const QString kEmpsPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getshopvalidemps");
const QString kMemberPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getcrmmember");
const QString kSavingPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getcrmsuitablesaving");
const QString kRechargePath = QStringLiteral("/zq8/canyin/aiidentify/aibill/rechargesettle");
const QString kRechargeStatusPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getcrmbillstatus");

constexpr int64_t kPaid = 200;

// The employee list belongs to one run of the module: it counts only for the
// module state it was loaded under, so a restart of the module starts empty.
struct EmployeeCache {
    std::mutex mutex;
    std::weak_ptr<CYState> owner;
    QList<TReferrer> list;
};

EmployeeCache &employees()
{
    static EmployeeCache cache;
    return cache;
}

Currency moneyOf(const Json &obj, std::string_view name)
{
    const Json *v = cyread::node(obj, name);
    if (!v)
        return Currency();
    return cyread::toMoney(*v).value_or(Currency());
}

Json cardBody(const QString &cardNo)
{
    Json body = Json::object();
    body["cardNo"] = qjson::toStd(cardNo);
    return body;
}

// Whole amounts as JSON integers (100, not 100.0), others as decimals.
Json moneyJson(Currency amount)
{
    if (amount.scaled() % Currency::Scale == 0)
        return Json(amount.scaled() / Currency::Scale);
    return Json(amount.toDouble());
}

} // namespace

QList<TReferrer> CYGetShopValidEmps()
{
    const std::shared_ptr<CYState> state = CYModuleStateOrNull();
    if (!state)
        return {};
    EmployeeCache &cache = employees();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.owner.lock() == state)
            return cache.list;
    }
    try {
        const Json answer = CYPost(kEmpsPath, Json::object());
        const Json &emps =
            cyread::requireArray(answer, "data.validEmps", QStringLiteral("缺少data.validEmps数据"));
        QList<TReferrer> list;
        for (const Json &e : emps)
            list.append(TReferrer{cyread::text(e, "empId"), cyread::text(e, "empName"),
                                  cyread::text(e, "empMobile")});
        std::lock_guard lock(cache.mutex);
        cache.owner = state;
        cache.list = list;
        return list;
    } catch (const std::exception &) {
        return {}; // not loaded: the next call asks again
    }
}

TReferrer CYFindReferrer(const QString &id)
{
    TReferrer found;
    found.Empty();
    for (const TReferrer &r : CYGetShopValidEmps())
        if (r.ID == id)
            return r;
    return found;
}

QList<TCardInfo> CYGetCrmMember(const QString &cardNo)
{
    const Json answer = CYPost(kMemberPath, cardBody(cardNo));
    const Json &cards =
        cyread::requireArray(answer, "data.cardList", QStringLiteral("缺少data.cardList数据"));
    QList<TCardInfo> result;
    for (const Json &c : cards) {
        TCardInfo card;
        card.Number = cyread::text(c, "cardNo");
        card.TypeName = cyread::text(c, "cardTypeName");
        card.Money = moneyOf(c, "balanceMoney");
        card.EndDate = cyread::text(c, "validateEndTime").left(10);
        result.append(card);
    }
    return result;
}

QList<TTopUpItem> CYGetCrmSuitableSaving(const QString &cardNo)
{
    const Json answer = CYPost(kSavingPath, cardBody(cardNo));
    const Json &rules =
        cyread::requireArray(answer, "data.detailed", QStringLiteral("缺少data.detailed数据"));
    QList<TTopUpItem> result;
    for (const Json &r : rules) {
        TTopUpItem item;
        item.ID = cyread::integer(r, "savingRuleId", 0);
        item.SavingType = cyread::integer(r, "savingType", 255);
        item.IimitMoney = moneyOf(r, "limitMoney");
        item.GivingMoney = moneyOf(r, "givingMoney");
        result.append(item);
    }
    return result;
}

int64_t CYRechargeSettle(const QString &cardNo, const TTopUpItem &item, const QString &payCode,
                         const QString &empId)
{
    Json body = Json::object();
    body["cardNo"] = qjson::toStd(cardNo);
    body["value"] = moneyJson(item.IimitMoney);
    body["payCode"] = qjson::toStd(payCode);
    body["savingRuleId"] = item.ID;
    body["savingType"] = item.SavingType;
    body["empId"] = qjson::toStd(empId);
    const Json answer = CYPost(kRechargePath, body);
    const Json *data = cyread::node(answer, "data");
    return data ? cyread::integer(*data, "tsCode", -1) : -1;
}

bool CYGetCrmBillStatus(int64_t tsCode)
{
    Json body = Json::object();
    body["tsCode"] = tsCode;
    const Json answer = CYPost(kRechargeStatusPath, body);
    const Json *data = cyread::node(answer, "data");
    return data && cyread::integer(*data, "payStatus", 0) == kPaid;
}
