#include "catering/CYModule.h"
#include "catering/CYRequest.h"
#include "catering/CateringItems.h"
#include "catering/CateringRead.h"
#include "catering/PinyinInitials.h"
#include "foundation/JsonText.h"
#include "foundation/QmrError.h"

#include <algorithm>
#include <climits>

namespace {

const QString kItemInfoPath = QStringLiteral("/zq8/canyin/aiidentify/archives/iteminfo");
const QString kArchivePath = QStringLiteral("/zq8/canyin/aiidentify/archives/iteminfonofilter");
const QString kArchivePlanPath = QStringLiteral("/zq8/canyin/aiidentify/archives/iteminfonofilterplan");
const QString kModesPath = QStringLiteral("/zq8/canyin/aiidentify/archives/allbmprilocal");
const QString kSmallClassPath = QStringLiteral("/zq8/canyin/aiidentify/archives/smallclass");
const QString kBillPricePath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getbillprice");

constexpr int kArchiveEntries = 10;

int32_t toInt32(int64_t v, int32_t def)
{
    return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : def;
}

// The element's entry as text; an element too short to hold it is refused
// rather than read past its end.
QString entryText(const Json &element, size_t index, size_t position)
{
    if (!element.is_array() || element.size() < kArchiveEntries)
        throw QmrError(
            QStringLiteral("档案数据第%1项不完整: 需要%2个值").arg(position + 1).arg(kArchiveEntries));
    return qjson::toText(element[index]);
}

// A quantity as a JSON number: whole quantities as integers, others as decimals.
Json quantityJson(Currency amount)
{
    if (amount.scaled() % Currency::Scale == 0)
        return Json(amount.scaled() / Currency::Scale);
    return Json(amount.toDouble());
}

// A price is read within the cap on its lines, and its text is kept for the context.
CYRead priceRead(QByteArray *text)
{
    return CYRead{qjson::RecordLimits, text};
}

// A plain decimal: digits with at most one '.' between digits; no sign, no
// exponent, no blanks, and small enough for Currency.
bool isDecimalMoney(const QString &text)
{
    qsizetype digits = 0, dots = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && i > 0 && i + 1 < text.size() && dots == 0) {
            ++dots;
        } else {
            return false;
        }
    }
    return digits > 0 && Currency::parse(text).has_value();
}

// A money member of the price answer as the server wrote it: a number's own
// literal, a text's content. Missing (or null) is empty; anything that is not
// a plain decimal refuses the whole preview, since the screen would show it
// and the payment would charge it.
QString moneyOf(const Json &holder, std::string_view holderText, const char *name)
{
    const Json *v = qjson::find(holder, name);
    if (!v || v->is_null())
        return {};
    QString text;
    if (v->is_string())
        text = qjson::fromStd(v->get_ref<const std::string &>());
    else if (v->is_number())
        text = QString::fromUtf8(qjson::rawMember(holderText, name).value_or(std::string_view()));
    else
        text = qjson::shortText(*v);
    if (!isDecimalMoney(text))
        throw QmrError(QStringLiteral("无效的金额[%1]").arg(qjson::shortText(Json(qjson::toStd(text)))));
    return text;
}

} // namespace

QList<TBusinessItem> CYGetItemInfo()
{
    const Json answer = CYPost(kItemInfoPath);
    const Json &items = cyread::requireArray(answer, "data.items", QStringLiteral("缺少data.items数据"));
    QList<TBusinessItem> result;
    result.reserve(qsizetype(items.size()));
    for (const Json &e : items) {
        TBusinessItem item;
        item.Key = cyread::text(e, "itemCode");
        item.Sped = toInt32(cyread::integer(e, "itemSize", -1), -1);
        item.Name = cyread::text(e, "itemName");
        item.SmallClass = cyread::text(e, "smallClassName");
        item.Price = cyread::text(e, "itemPrice");
        item.PromotePrice = cyread::text(e, "promotePrice");
        item.UnitName = cyread::text(e, "unitName");
        const QString py = cyread::text(e, "PY").toUpper();
        item.PY = PinyinInitials(py.isEmpty() ? item.Name : py);
        result.append(std::move(item));
    }
    return result;
}

QList<TItemInfo> CYGetItemInfoNoFilter(const QString &planId)
{
    Json answer;
    if (planId.isEmpty()) {
        answer = CYPost(kArchivePath);
    } else {
        bool ok = false;
        const qlonglong id = planId.toLongLong(&ok, 10);
        if (!ok)
            throw QmrError(QStringLiteral("无效的方案ID[%1]").arg(planId));
        Json body = Json::object();
        body["planId"] = int64_t(id);
        answer = CYPost(kArchivePlanPath, body);
    }
    const Json &data = cyread::requireArray(answer, "data", QStringLiteral("缺少data数据"));
    QList<TItemInfo> result;
    result.reserve(qsizetype(data.size()));
    for (size_t i = 0; i < data.size(); ++i) {
        const Json &e = data[i];
        TItemInfo info;
        info.Key = entryText(e, 1, i);
        info.Name = entryText(e, 2, i);
        info.BCCode = entryText(e, 4, i);
        info.BCName = entryText(e, 5, i);
        info.SCCode = entryText(e, 6, i);
        info.SCName = entryText(e, 7, i);
        info.BrandCode = entryText(e, 8, i);
        info.BrandName = entryText(e, 9, i);
        info.PY = PinyinInitials(info.Name);
        result.append(std::move(info));
    }
    return result;
}

QList<TBusinessMode> CYGetBusinessModes()
{
    const Json answer = CYPost(kModesPath);
    const Json &data = cyread::requireArray(answer, "data", QStringLiteral("缺少data"));
    QList<TBusinessMode> result;
    for (const Json &e : data)
        result.append(TBusinessMode{cyread::text(e, "id"), cyread::text(e, "code"), cyread::text(e, "name")});
    return result;
}

void SortSmallClass(QStringList &classes)
{
    std::shared_ptr<CYState> state = CYModuleStateOrNull();
    if (!state)
        return;
    std::optional<QHash<QString, int>> order;
    {
        std::lock_guard lock(state->mutex);
        order = state->smallClassOrder;
    }
    if (!order) {
        try {
            const Json answer = CYPost(kSmallClassPath);
            const Json &data = cyread::requireArray(answer, "data", QStringLiteral("缺少data"));
            QHash<QString, int> loaded;
            int position = 0;
            for (const Json &e : data) {
                loaded.insert(cyread::text(e, "id"), position);
                loaded.insert(cyread::text(e, "name"), position);
                ++position;
            }
            order = std::move(loaded);
            std::lock_guard lock(state->mutex);
            state->smallClassOrder = order;
        } catch (const std::exception &) {
            return; // no class list this time; the next call asks again
        }
    }
    std::stable_sort(classes.begin(), classes.end(), [&order](const QString &a, const QString &b) {
        return order->value(a, INT_MAX) < order->value(b, INT_MAX);
    });
}

Json CYBillPriceRequest(const QList<TSelectedItem> &lines, uint8_t discount)
{
    Json items = Json::array();
    for (const TSelectedItem &line : lines) {
        Json o = Json::object();
        o["itemCode"] = qjson::toStd(line.Code);
        o["itemName"] = qjson::toStd(line.Name);
        o["itemQty"] = quantityJson(line.Amount);
        o["itemSizeId"] = line.Sped;
        items.push_back(std::move(o));
    }
    Json disc = Json::object();
    if (discount >= 100) {
        disc["discType"] = 0;
    } else {
        disc["discType"] = 4;
        disc["discScale"] = int(discount);
    }
    Json body = Json::object();
    body["items"] = std::move(items);
    body["discParams"] = std::move(disc);
    return body;
}

TPreviewItems CYReadBillPrice(const Json &answer, const QByteArray &answerText)
{
    const Json &data = cyread::require(answer, "data", QStringLiteral("缺少data数据"));
    // The same member as `data`: the lookups of the text and of the value agree.
    const std::string_view answerView(answerText.constData(), size_t(answerText.size()));
    const std::string_view dataText = qjson::rawMember(answerView, "data").value_or(std::string_view());
    TPreviewItems preview;
    preview.Init();
    // The context goes back to the server at settlement: every literal as it came.
    preview.Context = QString::fromUtf8(qjson::compactText(dataText));
    preview.OrigSubTotal = moneyOf(data, dataText, "origSubTotal");
    preview.lastTotal = moneyOf(data, dataText, "lastTotal");
    preview.DiscMoneyTotal = moneyOf(data, dataText, "discMoneyTotal");
    preview.WipeMoney = moneyOf(data, dataText, "wipeMoney");
    preview.MemPriceToTal = moneyOf(data, dataText, "memPriceToTal");
    preview.PromotePriceToTal = moneyOf(data, dataText, "promotePriceToTal");
    const Json &items = cyread::requireArray(data, "items", QStringLiteral("缺少items数据"));
    const std::vector<std::string_view> itemTexts =
        qjson::rawElements(qjson::rawMember(dataText, "items").value_or(std::string_view()));
    preview.Items.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const Json &e = items[i];
        const std::string_view text = i < itemTexts.size() ? itemTexts[i] : std::string_view();
        preview.Items.append(TPreviewItem{cyread::text(e, "itemCode"), moneyOf(e, text, "origSubTotal"),
                                          moneyOf(e, text, "discMoney")});
    }
    return preview;
}

void CYGetBillPrice(const QList<TSelectedItem> &lines, uint8_t discount, TPreviewItems &preview)
{
    // Read into a local record and hand it over only whole, so a failed
    // preview never leaves the caller with half of an answer.
    QByteArray text;
    const Json answer = CYPost(kBillPricePath, CYBillPriceRequest(lines, discount), {}, priceRead(&text));
    TPreviewItems result = CYReadBillPrice(answer, text);
    preview = std::move(result);
}

void ParseSelectedItemKey(const QString &key, TSelectedItem &line)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        line.Code = key;
        line.Sped = -1;
        return;
    }
    line.Code = key.left(colon);
    bool ok = false;
    const int sped = key.mid(colon + 1).toInt(&ok, 10);
    line.Sped = ok ? sped : -1;
}

void TPreviewItems::Init()
{
    const QString zero = QStringLiteral("0");
    OrigSubTotal = lastTotal = DiscMoneyTotal = WipeMoney = MemPriceToTal = PromotePriceToTal = zero;
    Items.clear();
}
