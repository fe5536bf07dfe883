/*
 * Plays the payment side of a catering back end: it answers token, settlement, status, bill,
 * member and recharge requests through routes set on a FakeCateringServer. A settlement request
 * only records an open settlement; later status polls are counted until the result falls due, and
 * a paid result turns into a bill that can be listed, read and scrapped. Recharges follow the same
 * poll-driven path but end in a changed card balance. All state sits in one Impl behind one mutex,
 * which the request handlers and the public accessors take, while the helpers below them expect it
 * to be held already. Refusals leave the handlers as QmrError.
 */
#include "FakeCateringPay.h"

#include "FakeCateringServer.h"
#include "foundation/QmrError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <mutex>
#include <set>

namespace {

const QByteArray kTokenPath = "/zq8/canyin/aiidentify/aibill/getaitokenid";
const QByteArray kSettlePath = "/zq8/canyin/aiidentify/aibill/billsettle";
const QByteArray kStatusPath = "/zq8/canyin/aiidentify/aibill/checksettlestatus";
const QByteArray kReaderPath = "/zq8/canyin/aiidentify/sysinfo/getcardreaderinfo";
const QByteArray kClosedPath = "/zq8/canyin/aiidentify/aibill/getaiclosedaccountview";
const QByteArray kDetailPath = "/zq8/canyin/aiidentify/aibill/getaibilldeatil";
const QByteArray kScrapPath = "/zq8/canyin/aiidentify/aibill/aiscraporder";
const QByteArray kEmpsPath = "/zq8/canyin/aiidentify/aibill/getshopvalidemps";
const QByteArray kMemberPath = "/zq8/canyin/aiidentify/aibill/getcrmmember";
const QByteArray kSavingPath = "/zq8/canyin/aiidentify/aibill/getcrmsuitablesaving";
const QByteArray kRechargePath = "/zq8/canyin/aiidentify/aibill/rechargesettle";
const QByteArray kRechargeStatusPath = "/zq8/canyin/aiidentify/aibill/getcrmbillstatus";

// Used for recharges only; a settlement's status answer counts 0, 1 and 2 instead.
constexpr int kPayStatusPending = 100;
constexpr int kPayStatusPaid = 200;
constexpr int kPayStatusFailed = 400;

// The members the client appends to the context.
constexpr const char *kAppended[] = {"payCode", "tokenId", "equipCode", "actionId", "macAddress"};

std::string str(const QString &s)
{
    return qjson::toStd(s);
}

// A missing member gives an empty string, so callers cannot tell absent from empty.
QString text(const Json &obj, std::string_view name)
{
    const Json *v = qjson::find(obj, name);
    return v ? qjson::toText(*v) : QString();
}

// A missing member or one of another type reads as an empty array, so callers can loop without
// checking. The result is a reference, so obj must outlive its use.
const Json &arrayOf(const Json &obj, std::string_view name)
{
    static const Json empty = Json::array();
    const Json *v = qjson::find(obj, name);
    return v && v->is_array() ? *v : empty;
}

// The amount is parsed from the value's text form rather than read as a double.
std::optional<Currency> moneyOf(const Json &value)
{
    return Currency::parse(qjson::toText(value));
}

// Empty both when the member is missing and when its text is no amount; most callers turn either
// into zero with value_or.
std::optional<Currency> moneyMember(const Json &obj, std::string_view name)
{
    const Json *v = qjson::find(obj, name);
    return v ? moneyOf(*v) : std::nullopt;
}

QString money2(Currency c)
{
    return c.toString(2);
}

// A required member of one JSON type, or the failure the server gives.
const Json &need(const Json &body, const char *name, bool (Json::*is)() const noexcept, const QString &what)
{
    // Absence and a wrong type end in the same message. The check is passed as a pointer to a Json
    // predicate such as is_string, and the returned reference points into body.
    const Json *v = qjson::find(body, name);
    if (!v || !((*v).*is)())
        throw QmrError(QStringLiteral("%1必须是%2").arg(QLatin1String(name), what));
    return *v;
}
// An empty string passes; handlers that need content, as for payCode, test for it themselves.
QString needString(const Json &body, const char *name)
{
    return qjson::toText(need(body, name, &Json::is_string, QStringLiteral("字符串")));
}
// Neither the string "5" nor a number written as 5.0 counts as an integer here.
int64_t needInteger(const Json &body, const char *name)
{
    return need(body, name, &Json::is_number_integer, QStringLiteral("整数")).get<int64_t>();
}

// What a bill's payment record says about the way it was paid; typeId goes out as both
// paywayTypeId and paywayId.
struct PayWay {
    QString code, name, typeId;
};

} // namespace

struct FakeCateringPay::Impl {
    // Decides how complete() finds the result: from a script, from the card balance, or from the
    // cash amount inside the pay code.
    enum class Kind { Script, Member, Cash };

    struct Card {
        QString cardNo, type, endTime;
        Currency balance;
        // Index into members. It stays valid because both lists are filled by load() and never
        // shrink or get reordered.
        int member = 0;
    };
    struct Member {
        QString name, mobile;
    };
    // pub is the part settlements() hands out; the rest is working state for complete() and
    // statusAnswer(). The script is a copy taken when the settlement is made, so a later
    // setScript() does not change an open settlement.
    struct SettlementState {
        Settlement pub;
        Kind kind = Kind::Script;
        FakeSettleScript script;
        Currency total;
        Currency cashReceived;
        QString des;
        Json actions = Json::array();
    };
    // The three Json parts are built once in addBill() and replayed as they are by handleClosed()
    // and handleDetail(), so both describe a bill in the same words.
    struct BillState {
        Bill pub;
        Json ts;
        Json lines = Json::array();
        Json payWays = Json::array();
    };
    // Neither pub.paid nor failed set means the recharge is still pending; once one is set the
    // outcome no longer changes.
    struct RechargeState {
        Recharge pub;
        FakeSettleScript script;
        Currency giving;
        bool failed = false;
    };

    FakeCateringServer &server;
    // Not recursive: a helper called under the lock, such as card(), bill() or addBill(), must not
    // lock it again.
    mutable std::mutex mutex;
    // When false, the token path answers 404 and settlements are taken without a token.
    bool token = true;
    // Tokens handed out and not yet used; takeToken() removes one on use.
    std::set<QString> tokens;
    std::vector<FakeSettleScript> scripts = defaultScripts();
    Json cardReader = Json{{"posId", 0}, {"deviceId", 2}, {"devicePort", 1}, {"deveceRate", "9600"}};
    Json point = Json::object();
    Json employees = Json::array();
    Json cardTypes = Json::array();
    Json savingRules = Json::array();
    std::vector<Member> members;
    std::vector<Card> cards;
    std::vector<SettlementState> settlements;
    std::vector<BillState> bills;
    std::vector<RechargeState> recharges;
    // Advanced under the mutex. The starting points lie at least 10000 apart, so a number from one
    // counter does not turn up in another until that many have been issued.
    int64_t nextBsId = 90001, nextTsId = 70001, nextScId = 50001, nextRechargeCode = 60001;
    // Raised before use, so the first bill gets number 1; both the tsCode and the orderCode are
    // made from it.
    int billSeq = 0;

    explicit Impl(FakeCateringServer &s) : server(s) {}

    // With only a prefix given, the script accepts the settlement (operationType 1) and reports it
    // paid at the first poll (pendingPolls 0, status 1). The default text depends on the status
    // read just before, so a script that fails without a "des" has an empty message, not the
    // success text.
    static FakeSettleScript scriptFrom(const Json &j)
    {
        FakeSettleScript s;
        s.prefix = text(j, "prefix");
        s.operationType = int(qjson::getInt(j, "operationType", 1));
        s.pendingPolls = int(qjson::getInt(j, "pendingPolls", 0));
        s.status = int(qjson::getInt(j, "status", 1));
        s.des = qjson::getString(j, "des", s.status == 1 ? QStringLiteral("支付成功") : QString());
        s.actions = arrayOf(j, "actions");
        return s;
    }

    // The prefix is the key: a script with a known prefix replaces the old one in its place, so an
    // entry "13" in pay.json overrides the built-in "13" instead of competing with it.
    void putScript(const FakeSettleScript &script)
    {
        for (FakeSettleScript &s : scripts)
            if (s.prefix == script.prefix) {
                s = script;
                return;
            }
        scripts.push_back(script);
    }

    // Called from the constructor before any route is set, so it works without the lock. A missing
    // pay.json is no error and leaves the defaults standing; a file that cannot be opened or holds
    // no JSON object raises QmrError.
    void load(const QString &dataDir)
    {
        const QString file = QDir(dataDir).filePath(QStringLiteral("pay.json"));
        QFile f(file);
        if (!f.exists())
            return;
        if (!f.open(QIODevice::ReadOnly))
            throw QmrError(QStringLiteral("读取示例数据失败[%1]: %2").arg(file, f.errorString()));
        const Json data = qjson::parse(f.readAll());
        if (!data.is_object())
            throw QmrError(QStringLiteral("示例数据格式错误[%1]").arg(file));
        token = qjson::getBool(data, "token", true);
        // cardReader and point keep their defaults unless the file holds an object for them,
        // whereas the lists below become empty when they are missing.
        if (const Json *r = qjson::find(data, "cardReader"); r && r->is_object())
            cardReader = *r;
        if (const Json *p = qjson::find(data, "point"); p && p->is_object())
            point = *p;
        employees = arrayOf(data, "employees");
        cardTypes = arrayOf(data, "cardTypes");
        savingRules = arrayOf(data, "savingRules");
        // Each member is appended before its cards, so members.size() - 1 is the index of the
        // owner the cards must point to.
        for (const Json &m : arrayOf(data, "members")) {
            members.push_back(Member{text(m, "name"), text(m, "mobile")});
            for (const Json &c : arrayOf(m, "cards"))
                cards.push_back(Card{text(c, "cardNo"), text(c, "cardType"), text(c, "validateEndTime"),
                                     moneyMember(c, "balance").value_or(Currency()),
                                     int(members.size() - 1)});
        }
        for (const Json &s : arrayOf(data, "scripts"))
            putScript(scriptFrom(s));
    }

    // An empty number matches no card. handleScrap() relies on this, since bills not paid by card
    // carry an empty cardNo. The pointer leads into the shared list, so use it only under the
    // mutex.
    Card *card(const QString &cardNo)
    {
        for (Card &c : cards)
            if (!cardNo.isEmpty() && c.cardNo == cardNo)
                return &c;
        return nullptr;
    }

    QString cardTypeName(const QString &type) const
    {
        for (const Json &t : cardTypes)
            if (text(t, "id") == type)
                return text(t, "name");
        return QString();
    }

    // The longest matching prefix wins: "9912" matches both "99" and the empty prefix, and gets
    // the "99" script. The default scripts include one with an empty prefix, which matches every
    // code, and putScript() can replace it but not remove it. The reference points into scripts,
    // so callers copy it while they hold the lock.
    const FakeSettleScript &scriptFor(const QString &code) const
    {
        static const FakeSettleScript fallback;
        const FakeSettleScript *best = nullptr;
        for (const FakeSettleScript &s : scripts)
            if (code.startsWith(s.prefix) && (!best || s.prefix.size() > best->prefix.size()))
                best = &s;
        return best ? *best : fallback;
    }

    // Erasing the token is also the check that it exists, so each one works once and a repeated
    // request is refused. Needs the mutex held.
    void takeToken(const Json &body)
    {
        const Json *t = qjson::find(body, "tokenId");
        const QString id = t && t->is_string() ? qjson::toText(*t) : QString();
        if (id.isEmpty() || tokens.erase(id) == 0)
            throw QmrError(QStringLiteral("tokenId无效"));
    }

    // Cash and member payments have fixed ways. For scripted ones the first digit of the pay code
    // decides: "13..." gives 02, "28..." or "30..." gives 03, and "99..." gives 04.
    static PayWay payWayFor(Kind kind, const QString &code)
    {
        if (kind == Kind::Cash)
            return {QStringLiteral("01"), QStringLiteral("现金"), QStringLiteral("1")};
        if (kind == Kind::Member)
            return {QStringLiteral("05"), QStringLiteral("会员卡"), QStringLiteral("5")};
        if (code.startsWith(QLatin1Char('1')))
            return {QStringLiteral("02"), QStringLiteral("微信支付"), QStringLiteral("2")};
        if (code.startsWith(QLatin1Char('2')) || code.startsWith(QLatin1Char('3')))
            return {QStringLiteral("03"), QStringLiteral("支付宝"), QStringLiteral("3")};
        return {QStringLiteral("04"), QStringLiteral("聚合支付"), QStringLiteral("4")};
    }

    // ---- token, settlement, status -------------------------------------

    ScriptedAnswer handleToken(const Json &body)
    {
        std::lock_guard lock(mutex);
        // Answers with a plain 404 instead of throwing, so that the client sees a path that does
        // not exist rather than a refused request.
        if (!token) {
            ScriptedAnswer a;
            a.status = 404;
            a.reason = "Not Found";
            a.contentType = "text/plain";
            a.body = "no such path";
            return a;
        }
        // Id128 writes the UUID as 32 hex digits without braces or dashes.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        // The client's probe (no body) only asks whether the path exists; its
        // token is never used, so it is not kept open.
        if (!body.is_null())
            tokens.insert(id);
        return FakeCateringServer::ok(Json{{"tokenId", str(id)}});
    }

    // Only records the settlement; no balance changes and no bill appears until handleStatus()
    // completes it. The form is checked in full before the token is taken, so a malformed request
    // neither uses up a token nor leaves a settlement behind.
    Json handleSettle(const Json &body)
    {
        if (!body.is_object())
            throw QmrError(QStringLiteral("请求格式错误"));
        const QString payCode = needString(body, "payCode");
        if (payCode.isEmpty())
            throw QmrError(QStringLiteral("缺少payCode"));
        const QString equipCode = needString(body, "equipCode");
        const QString mac = needString(body, "macAddress");
        // May be left out and then counts as 0, but when present it must be an integer.
        int32_t actionId = 0;
        if (qjson::find(body, "actionId"))
            actionId = int32_t(needInteger(body, "actionId"));

        // The request is the settlement context with the client's own members added at the top
        // level; taking those out again leaves the context, which addBill() later reads.
        Json context = Json::object();
        for (auto it = body.begin(); it != body.end(); ++it)
            if (std::none_of(std::begin(kAppended), std::end(kAppended),
                             [&](const char *n) { return it.key() == n; }))
                context[it.key()] = it.value();
        // lastTotal must be an amount of zero or more and items an array, though an empty array
        // passes.
        const Json *last = qjson::find(context, "lastTotal");
        const std::optional<Currency> total = last ? moneyOf(*last) : std::nullopt;
        const Json *items = qjson::find(context, "items");
        if (!total || total->scaled() < 0 || !items || !items->is_array())
            throw QmrError(QStringLiteral("结算上下文无效"));

        std::lock_guard lock(mutex);
        QString tokenId;
        // With tokens switched off, a tokenId in the request is not checked and is recorded as
        // empty.
        if (token) {
            takeToken(body);
            tokenId = text(body, "tokenId");
        }
        SettlementState s;
        s.pub.bsId = nextBsId++;
        s.pub.payCode = payCode;
        s.pub.actionId = actionId;
        s.pub.equipCode = equipCode;
        s.pub.macAddress = mac;
        s.pub.tokenId = tokenId;
        s.pub.context = context;
        s.total = *total;
        // The order of the tests matters: a known card number wins over everything, then the cash
        // form, and only then the scripts. Member payments stay pending for one poll and are
        // decided at the second.
        if (card(payCode)) {
            s.kind = Kind::Member;
            s.script.pendingPolls = 1;
            s.pub.cardNo = payCode;
        } else if (payCode.startsWith(QLatin1String("FC#"))) {
            // FC#01#received/due/change
            s.kind = Kind::Cash;
            // No pending polls, so the first status request already decides a cash payment.
            s.script.pendingPolls = 0;
            // For "FC#01#20/18/2" this leaves "20/18/2", and the first part, 20, is the money
            // received. An amount that cannot be parsed counts as zero. The due and change parts
            // are not read; complete() compares with the total from the context.
            const QString amounts = payCode.section(QLatin1Char('#'), 2);
            s.cashReceived = Currency::parse(amounts.section(QLatin1Char('/'), 0, 0)).value_or(Currency());
        } else {
            s.script = scriptFor(payCode);
        }
        const int operationType = s.kind == Kind::Script ? s.script.operationType : 1;
        // The order is accepted without payment: it is finished at once with status 0, so status
        // polls never reach complete() and no bill is made.
        if (operationType == 0) {
            s.pub.finished = true;
            s.pub.status = 0;
            s.des = QStringLiteral("已加单，未结账");
        }
        // Copied out because s is moved into the list on the next line.
        const int64_t bsId = s.pub.bsId;
        settlements.push_back(std::move(s));
        return Json{{"bsId", bsId}, {"operationType", operationType}};
    }

    // Decides an open settlement; handleStatus() calls it once, under the mutex, when the pending
    // polls are over. Status 1 means paid and 2 failed, and only 1 creates a bill.
    void complete(SettlementState &s, const Json &menu)
    {
        switch (s.kind) {
        case Kind::Member: {
            // The balance is looked at now and not when the settlement was made, so a setBalance()
            // in between counts. A balance equal to the total is enough: 30.00 pays 30.00 and
            // leaves zero, while 29.99 fails and stays untouched.
            Card *c = card(s.pub.cardNo);
            if (c && c->balance >= s.total) {
                c->balance = *c->balance.checkedSub(s.total);
                s.pub.status = 1;
                s.des = QStringLiteral("会员卡支付成功");
            } else {
                s.pub.status = 2;
                s.des = QStringLiteral("会员卡余额不足");
                s.actions = Json::array(
                    {Json{{"id", 4}, {"name", "会员充值"}}, Json{{"id", 1}, {"name", "重新支付"}}});
            }
            break;
        }
        case Kind::Cash:
            // Received 20 against a total of 18 gives 1; received 15 gives 2.
            s.pub.status = s.cashReceived >= s.total ? 1 : 2;
            s.des = s.pub.status == 1 ? QStringLiteral("现金收款成功") : QStringLiteral("收款金额不足");
            break;
        case Kind::Script:
            s.pub.status = s.script.status;
            s.des = s.script.des;
            // The actions are copied for a failure only, the one status for which statusAnswer()
            // sends them.
            if (s.pub.status == 2)
                s.actions = s.script.actions;
            break;
        }
        s.pub.finished = true;
        // The bill is made last, when the status is settled, and its id is kept so that the
        // settlement can be matched with it.
        if (s.pub.status == 1)
            s.pub.tsId = addBill(s, menu);
    }

    // For finished settlements only. accomplishFlg is what tells an unpaid order with status 0
    // from a pending one, which also has status 0 but sends false.
    Json statusAnswer(const SettlementState &s) const
    {
        Json o = Json::object();
        o["status"] = s.pub.status;
        o["accomplishFlg"] = true;
        o["des"] = str(s.des);
        if (s.pub.status == 2)
            o["action"] = s.actions;
        // The settlement's total for every kind of payment, not just for member cards.
        o["currentBsCrmMoney"] = s.total.toDouble();
        if (!s.pub.cardNo.isEmpty())
            o["cardNo"] = str(s.pub.cardNo);
        return o;
    }

    // The polls drive the settlement: nothing happens by time, only by the client asking again.
    Json handleStatus(const Json &body)
    {
        const int64_t bsId = needInteger(body, "bsId");
        // Fetched before the lock is taken, so the mutex is not held during the call into the
        // server.
        const Json menu = server.menu();
        std::lock_guard lock(mutex);
        auto it = std::find_if(settlements.begin(), settlements.end(),
                               [&](const SettlementState &s) { return s.pub.bsId == bsId; });
        if (it == settlements.end())
            throw QmrError(QStringLiteral("结算单不存在"));
        SettlementState &s = *it;
        if (!s.pub.finished) {
            // Counted before the comparison: with pendingPolls 2, polls 1 and 2 answer pending and
            // poll 3 completes. A negative pendingPolls never completes.
            ++s.pub.polls;
            if (s.script.pendingPolls < 0 || s.pub.polls <= s.script.pendingPolls)
                return Json{{"status", 0}, {"accomplishFlg", false}, {"des", "支付中"}};
            complete(s, menu);
        } else {
            // Later polls are counted but repeat the stored result, so a card is not charged twice
            // and no second bill appears.
            ++s.pub.polls;
        }
        return statusAnswer(s);
    }

    // ---- settled bills ---------------------------------------------------

    static Json menuItem(const Json &menu, const QString &code)
    {
        // A dish that is not on the menu gives an empty object, whose fields all read as empty
        // text, so the bill line is still made.
        for (const Json &i : arrayOf(menu, "items"))
            if (text(i, "code") == code)
                return i;
        return Json::object();
    }
    static Json smallClass(const Json &menu, const QString &id)
    {
        for (const Json &c : arrayOf(menu, "smallClasses"))
            if (text(c, "id") == id)
                return c;
        return Json::object();
    }
    static Json sizeName(const Json &item, int64_t sizeId)
    {
        // The default -2 differs from the -1 that lineJson() uses for a line without a size, so a
        // menu size lacking an id cannot match such a line.
        for (const Json &s : arrayOf(item, "sizes"))
            if (qjson::getInt(s, "id", -2) == sizeId)
                return str(text(s, "name"));
        return "";
    }

    // Joins one line of the settlement context, which gives quantity and prices, with the menu,
    // which gives ids, classes and units. Each call uses up a number from nextScId, so it must run
    // once per line and under the mutex.
    Json lineJson(const Json &ctxLine, const Json &menu, int64_t bsId, const Json &context,
                  const QString &time)
    {
        const QString code = text(ctxLine, "itemCode");
        const Json item = menuItem(menu, code);
        const Json sc = smallClass(menu, text(item, "smallClass"));
        // A quantity that is missing or cannot be parsed counts as one, since Scale scaled units
        // make 1.
        const Currency qty =
            Currency::parse(text(ctxLine, "itemQty")).value_or(Currency::fromScaled(Currency::Scale));
        const Currency price = Currency::parse(text(ctxLine, "itemPrice")).value_or(Currency());
        const Currency lastSub = Currency::parse(text(ctxLine, "lastSubTotal")).value_or(Currency());
        const Currency disc = Currency::parse(text(ctxLine, "discMoney")).value_or(Currency());
        // The unit price after discount: a lastSubTotal of 18.00 for 2 pieces gives 9.00. The test
        // for a positive quantity avoids dividing by zero and falls back to the plain price.
        const Currency lastPrice =
            qty.scaled() > 0 ? Currency::fromDouble(lastSub.toDouble() / qty.toDouble()).value_or(Currency())
                             : price;
        const int64_t sizeId = qjson::getInt(ctxLine, "itemSizeId", -1);
        // One number goes out twice, as scId and realScId.
        const int64_t scId = nextScId++;
        // A whole quantity goes out as a JSON number, the way the server writes it.
        const Json qtyJson =
            qty.scaled() % Currency::Scale == 0 ? Json(qty.scaled() / Currency::Scale) : Json(qty.toDouble());
        Json o = Json::object();
        o["costPrice"] = "0.00";
        o["lastQty"] = qtyJson;
        // Uses the ordinary price when the menu has no member price for the dish.
        o["member_price"] =
            str(text(item, "memberPrice").isEmpty() ? money2(price) : text(item, "memberPrice"));
        o["smallClassCode"] = str(text(sc, "code"));
        o["wipeMoney"] = "0.00";
        o["enableHalf"] = "0";
        // Passed on as the context wrote it, while amounts that go through money2() are written
        // with two decimals.
        o["origSubtotal"] = str(text(ctxLine, "origSubTotal"));
        o["isBuffet"] = "0";
        o["lastSubtotal"] = str(money2(lastSub));
        o["bigClassId"] = str(text(sc, "bigClass"));
        o["tempItemName"] = "";
        o["pkgRaisePrice"] = "0.00";
        o["serveWayName"] = "";
        // discType and discScale belong to the whole order and repeat on every line; discFlg and
        // discMoney below come from this line alone.
        o["discType"] = str(text(context, "discType"));
        o["confirmWeighType"] = "0";
        o["pinyin"] = str(text(item, "py"));
        o["priceType"] = "1";
        o["lastPrice"] = str(money2(lastPrice));
        o["saleTypeId"] = "1";
        o["code"] = str(code);
        o["itemSizeName"] = sizeName(item, sizeId);
        o["discFlg"] = disc.scaled() > 0 ? "1" : "0";
        o["price"] = str(money2(price));
        o["smallClassId"] = str(text(sc, "id"));
        o["classCode"] = str(text(sc, "code"));
        o["salePrice"] = str(money2(price));
        o["unitId"] = "";
        o["itemSizeId"] = sizeId;
        o["scaleFlg"] = "0";
        o["isExchange"] = "0";
        o["discScale"] = str(text(context, "discScale"));
        o["presentMoney"] = "0.00";
        o["isAdvanceWeighing"] = "0";
        o["busiType"] = "1";
        o["realScId"] = scId;
        o["stdPrice"] = str(money2(price));
        o["hastenTimes"] = 0;
        o["isChangePrice"] = "0";
        o["name"] = str(text(ctxLine, "itemName"));
        o["scId"] = scId;
        o["pkgFlg"] = "0";
        o["pkgType"] = "0";
        o["origMakeFee"] = "0.00";
        o["bsId"] = bsId;
        o["promotePrice"] = str(text(item, "promotePrice"));
        o["oldPrice"] = str(money2(price));
        o["itemName"] = str(text(ctxLine, "itemName"));
        o["discMoney"] = str(money2(disc));
        o["isTeamSc"] = "0";
        o["itemType"] = "1";
        o["smallClassName"] = str(text(sc, "name"));
        o["serveWayId"] = "";
        o["orderTime"] = str(time);
        o["discountGiveItemFlg"] = "0";
        o["exchangeType"] = "0";
        o["itemId"] = str(text(item, "id"));
        o["lastItemPrice"] = str(money2(lastPrice));
        o["ssId"] = "";
        o["isKaijing"] = "0";
        o["lastMakeFee"] = "0.00";
        o["unitName"] = str(text(item, "unit"));
        o["newDiscFlg"] = "0";
        o["exchangeMode"] = "0";
        o["auxiliaryUnitQty"] = 0;
        o["auxiliaryUnitName"] = "";
        return o;
    }

    // Builds all Json of a paid settlement in advance and returns the new tsId. It changes bills
    // but not settlements, so the caller's reference s stays valid. Needs the mutex held.
    int64_t addBill(const SettlementState &s, const Json &menu)
    {
        BillState b;
        b.pub.tsId = nextTsId++;
        ++billSeq;
        const QDateTime now = QDateTime::currentDateTime();
        const QString time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The day followed by the sequence number padded to four digits, so bill 7 ends in "0007".
        // The sequence runs on across days, and from 10000 the code just gets longer.
        b.pub.tsCode = now.toString(QStringLiteral("yyyyMMdd")) +
                       QStringLiteral("%1").arg(billSeq, 4, 10, QLatin1Char('0'));
        // Only three digits, so it repeats: bills 1 and 1001 both get "001". A search by orderCode
        // can therefore find more than one bill.
        b.pub.orderCode = QStringLiteral("%1").arg(billSeq % 1000, 3, 10, QLatin1Char('0'));
        b.pub.bsId = s.pub.bsId;
        b.pub.equipCode = s.pub.equipCode;
        b.pub.total = s.total;
        b.pub.cash = s.kind == Kind::Cash;
        // Left empty unless a card paid; handleScrap() uses it to decide whether money goes back
        // to a card.
        b.pub.cardNo = s.kind == Kind::Member ? s.pub.cardNo : QString();

        const Json &ctx = s.pub.context;
        const QString total = money2(s.total);
        Json ts = Json::object();
        ts["pointName"] = str(text(point, "pointName"));
        ts["settleTime"] = str(time);
        ts["wipeMoney"] = str(text(ctx, "wipeMoney"));
        ts["modifierName"] = "";
        ts["presentMoney"] = "0.00";
        ts["pointId"] = str(text(point, "pointId"));
        ts["promoteMoney"] = str(text(ctx, "promotePriceToTal"));
        ts["incomeTotal"] = str(total);
        ts["invoiceMoney"] = "0.00";
        ts["origMoney"] = str(text(ctx, "origSubTotal"));
        ts["posName"] = str(text(point, "posName"));
        ts["posId"] = str(text(point, "posId"));
        ts["discFixMoney"] = "0.00";
        ts["modifyTime"] = str(time);
        ts["lastTotal"] = str(total);
        ts["tearingInvoiceMoney"] = "0.00";
        ts["bsId"] = b.pub.bsId;
        // The full total for a card payment and zero otherwise, as a bill has a single way of
        // payment.
        ts["memberMoney"] = str(s.kind == Kind::Member ? total : QStringLiteral("0.00"));
        ts["discMoney"] = str(text(ctx, "discMoneyTotal"));
        ts["discTotal"] = str(text(ctx, "discMoneyTotal"));
        ts["shiftName"] = str(text(point, "shiftName"));
        ts["orderType"] = "1";
        ts["isTourGuidesCommission"] = "0";
        ts["isGiveInvoice"] = "0";
        ts["pointCode"] = str(text(point, "pointCode"));
        ts["tsId"] = b.pub.tsId;
        ts["bsCode"] = str(QStringLiteral("BS%1").arg(b.pub.bsId));
        ts["tsCode"] = str(b.pub.tsCode);
        ts["origTotal"] = str(text(ctx, "origSubTotal"));
        ts["orderCode"] = str(b.pub.orderCode);
        b.ts = std::move(ts);

        for (const Json &line : arrayOf(ctx, "items"))
            b.lines.push_back(lineJson(line, menu, b.pub.bsId, ctx, time));

        // One payment record covers the whole total. Its id is made from the bill's: tsId 70001
        // gives "700011", which stays unique because each bill has just one record.
        const PayWay way = payWayFor(s.kind, s.pub.payCode);
        Json pw = Json::object();
        pw["id"] = str(QString::number(b.pub.tsId * 10 + 1));
        pw["isEnableFulloffRule"] = false;
        pw["payMoney"] = str(total);
        pw["sortOrder"] = "1";
        pw["exchangeRate"] = "1";
        pw["foreignCurrencyMoney"] = "0.00";
        pw["isEnableTicketClass"] = "0";
        pw["paywayTypeId"] = str(way.typeId);
        pw["code"] = str(way.code);
        pw["payWayName"] = str(way.name);
        pw["pwDetailId"] = str(QString::number(b.pub.tsId * 10 + 1));
        pw["paywayId"] = str(way.typeId);
        b.payWays.push_back(std::move(pw));

        // Read before b is moved into the list.
        const int64_t tsId = b.pub.tsId;
        bills.push_back(std::move(b));
        return tsId;
    }

    // Lists the bills of one device that are not scrapped, newest first. An absent or empty
    // tsCodeOrOrderCode means no filter; otherwise either code may match. Lines and payments of
    // all bills go into flat lists, where a line is tied to its bill by bsId.
    Json handleClosed(const Json &body)
    {
        const QString equip = needString(body, "equipCode");
        QString code;
        if (qjson::find(body, "tsCodeOrOrderCode"))
            code = needString(body, "tsCodeOrOrderCode");
        std::lock_guard lock(mutex);
        Json ts = Json::array(), sc = Json::array(), pw = Json::array();
        for (auto it = bills.rbegin(); it != bills.rend(); ++it) {
            if (it->pub.scrapped || it->pub.equipCode != equip)
                continue;
            if (!code.isEmpty() && it->pub.tsCode != code && it->pub.orderCode != code)
                continue;
            ts.push_back(it->ts);
            for (const Json &l : it->lines)
                sc.push_back(l);
            for (const Json &p : it->payWays)
                pw.push_back(p);
        }
        return Json{{"tsList", ts}, {"scList", sc}, {"payWayInfo", pw}};
    }

    // Throws instead of returning nothing, so callers can use the result directly. The reference
    // is good only under the mutex, because a new bill may move the list's storage.
    BillState &bill(int64_t tsId)
    {
        for (BillState &b : bills)
            if (b.pub.tsId == tsId)
                return b;
        throw QmrError(QStringLiteral("账单不存在"));
    }

    Json handleDetail(const Json &body)
    {
        // An integer here, while handleScrap() takes the same id as a string.
        const int64_t tsId = needInteger(body, "tsId");
        std::lock_guard lock(mutex);
        const BillState &b = bill(tsId);
        return Json{{"scList", b.lines}, {"payWayInfo", b.payWays}};
    }

    Json handleScrap(const Json &body)
    {
        const QString equip = needString(body, "equipCode");
        const QString tsIdText = needString(body, "tsId");
        std::lock_guard lock(mutex);
        // Taken before the bill is looked at, so a scrap refused for any reason below has still
        // used up its token.
        takeToken(body);
        bool ok = false;
        const int64_t tsId = tsIdText.toLongLong(&ok);
        if (!ok)
            throw QmrError(QStringLiteral("账单不存在"));
        BillState &b = bill(tsId);
        if (b.pub.equipCode != equip)
            throw QmrError(QStringLiteral("不是本设备结算的账单"));
        // Refusing a second scrap also keeps a card from being refunded twice.
        if (b.pub.scrapped)
            throw QmrError(QStringLiteral("账单已退单"));
        b.pub.scrapped = true;
        // Only a card payment is refunded: 70.00 left after paying 30.00 becomes 100.00 again.
        // Other bills have an empty cardNo and find no card. Should the sum overflow, the balance
        // stays as it is.
        if (Card *c = card(b.pub.cardNo))
            c->balance = c->balance.checkedAdd(b.pub.total).value_or(c->balance);
        Json o = Json::object();
        o["isHaveCashPayWay"] = b.pub.cash;
        o["parallelPrintData"] = "";
        o["pointId"] = str(text(point, "pointId"));
        o["buffetPointId"] = "";
        o["bsId"] = str(QString::number(b.pub.bsId));
        return o;
    }

    // ---- members ---------------------------------------------------------

    Json handleMember(const Json &body)
    {
        const QString number = needString(body, "cardNo");
        std::lock_guard lock(mutex);
        // The number is tried as a card number first and then as a mobile number. If neither fits,
        // member stays -1, which no card has, and the answer is an empty list rather than a
        // failure.
        int member = -1;
        if (const Card *c = card(number))
            member = c->member;
        for (size_t i = 0; member < 0 && i < members.size(); ++i)
            if (!number.isEmpty() && members[i].mobile == number)
                member = int(i);
        Json list = Json::array();
        for (const Card &c : cards)
            if (c.member == member)
                list.push_back(Json{{"cardNo", str(c.cardNo)},
                                    {"cardTypeName", str(cardTypeName(c.type))},
                                    {"balanceMoney", c.balance.toDouble()},
                                    {"validateEndTime", str(c.endTime)}});
        return Json{{"cardList", list}};
    }

    Json handleSaving(const Json &body)
    {
        const QString number = needString(body, "cardNo");
        std::lock_guard lock(mutex);
        const Card *c = card(number);
        if (!c)
            throw QmrError(QStringLiteral("会员卡不存在"));
        Json list = Json::array();
        // Only rules for this card's type are offered; the list may be empty, but an unknown card
        // is a failure.
        for (const Json &r : savingRules)
            if (text(r, "cardType") == c->type)
                list.push_back(
                    Json{{"savingRuleId", qjson::getInt(r, "savingRuleId")},
                         {"savingType", qjson::getInt(r, "savingType")},
                         {"limitMoney", moneyMember(r, "limitMoney").value_or(Currency()).toDouble()},
                         {"givingMoney", moneyMember(r, "givingMoney").value_or(Currency()).toDouble()}});
        return Json{{"detailed", list}};
    }

    // Checks the request against the card and the chosen rule, then records an open recharge. The
    // balance changes only when handleRechargeStatus() finds it paid.
    Json handleRecharge(const Json &body)
    {
        const QString number = needString(body, "cardNo");
        const Json &valueJson = need(body, "value", &Json::is_number, QStringLiteral("数字"));
        const QString payCode = needString(body, "payCode");
        const int64_t ruleId = needInteger(body, "savingRuleId");
        const int64_t savingType = needInteger(body, "savingType");
        const QString empId = needString(body, "empId");
        if (payCode.isEmpty())
            throw QmrError(QStringLiteral("缺少payCode"));
        const std::optional<Currency> value = Currency::fromDouble(valueJson.get<double>());

        std::lock_guard lock(mutex);
        const Card *c = card(number);
        if (!c)
            throw QmrError(QStringLiteral("会员卡不存在"));
        const Json *rule = nullptr;
        // The loop runs to the end, so of two rules with the same id the later one counts.
        for (const Json &r : savingRules)
            if (qjson::getInt(r, "savingRuleId") == ruleId)
                rule = &r;
        if (!rule)
            throw QmrError(QStringLiteral("储值规则不存在"));
        if (text(*rule, "cardType") != c->type)
            throw QmrError(QStringLiteral("储值规则不适用于该卡"));
        if (qjson::getInt(*rule, "savingType") != savingType)
            throw QmrError(QStringLiteral("储值类型与规则不符"));
        // The amount must equal the rule's exactly: for a limitMoney of 100, both 99 and 200 are
        // refused.
        if (value != moneyMember(*rule, "limitMoney"))
            throw QmrError(QStringLiteral("充值金额与规则不符"));
        // An empty empId means nobody recommended the recharge and skips the check.
        if (!empId.isEmpty() && std::none_of(employees.begin(), employees.end(),
                                             [&](const Json &e) { return text(e, "empId") == empId; }))
            throw QmrError(QStringLiteral("推荐人不存在"));

        RechargeState r;
        r.pub.tsCode = nextRechargeCode++;
        r.pub.cardNo = number;
        r.pub.payCode = payCode;
        r.pub.empId = empId;
        r.pub.savingRuleId = ruleId;
        r.pub.value = *value;
        r.giving = moneyMember(*rule, "givingMoney").value_or(Currency());
        // Chosen by pay code prefix just as for settlements, and copied, so a later setScript()
        // leaves this recharge alone.
        r.script = scriptFor(payCode);
        const int64_t tsCode = r.pub.tsCode;
        recharges.push_back(std::move(r));
        return Json{{"tsCode", tsCode}};
    }

    // Works like handleStatus(), except that the result is a credit to the card and no bill is
    // made.
    Json handleRechargeStatus(const Json &body)
    {
        const int64_t tsCode = needInteger(body, "tsCode");
        std::lock_guard lock(mutex);
        auto it = std::find_if(recharges.begin(), recharges.end(),
                               [&](const RechargeState &r) { return r.pub.tsCode == tsCode; });
        if (it == recharges.end())
            throw QmrError(QStringLiteral("充值单不存在"));
        RechargeState &r = *it;
        ++r.pub.polls;
        if (!r.pub.paid && !r.failed) {
            // With pendingPolls 1, the first poll is pending and the second decides; a negative
            // value stays pending for good.
            const bool pending = r.script.pendingPolls < 0 || r.pub.polls <= r.script.pendingPolls;
            // Setting paid in the same step makes sure that the card is credited once. A script
            // status other than 1 or 2 leaves the recharge pending.
            if (!pending && r.script.status == 1) {
                r.pub.paid = true;
                // Adds the amount and then the gift: 50 with a value of 100 and a giving of 10
                // becomes 160. An addition that overflows falls back to the balance from before
                // the recharge.
                if (Card *c = card(r.pub.cardNo))
                    c->balance = c->balance.checkedAdd(r.pub.value)
                                     .value_or(c->balance)
                                     .checkedAdd(r.giving)
                                     .value_or(c->balance);
            } else if (!pending && r.script.status == 2) {
                r.failed = true;
            }
        }
        const int payStatus = r.pub.paid ? kPayStatusPaid : r.failed ? kPayStatusFailed : kPayStatusPending;
        return Json{{"payStatus", payStatus}};
    }

    // The routes capture this Impl, so it must stay alive for as long as the server may call them.
    void install()
    {
        using Call = FakeCateringServer::Call;
        // Turns a handler method that returns bare Json into a route with the success envelope
        // around it. The token route is set directly, because handleToken() builds its whole
        // answer itself, including the 404.
        auto data = [this](Json (Impl::*fn)(const Json &)) {
            return [this, fn](const Call &call) { return FakeCateringServer::ok((this->*fn)(call.body)); };
        };
        server.setRoute(kTokenPath, [this](const Call &call) { return handleToken(call.body); });
        server.setRoute(kSettlePath, data(&Impl::handleSettle));
        server.setRoute(kStatusPath, data(&Impl::handleStatus));
        server.setRoute(kReaderPath, [this](const Call &) {
            std::lock_guard lock(mutex);
            return FakeCateringServer::ok(cardReader);
        });
        server.setRoute(kClosedPath, data(&Impl::handleClosed));
        server.setRoute(kDetailPath, data(&Impl::handleDetail));
        server.setRoute(kScrapPath, data(&Impl::handleScrap));
        server.setRoute(kEmpsPath, [this](const Call &) {
            std::lock_guard lock(mutex);
            return FakeCateringServer::ok(Json{{"validEmps", employees}});
        });
        server.setRoute(kMemberPath, data(&Impl::handleMember));
        server.setRoute(kSavingPath, data(&Impl::handleSaving));
        server.setRoute(kRechargePath, data(&Impl::handleRecharge));
        server.setRoute(kRechargeStatusPath, data(&Impl::handleRechargeStatus));
    }
};

// The data is loaded before the routes are set, so no request sees half-filled lists, and when
// load() throws no route has been set.
FakeCateringPay::FakeCateringPay(FakeCateringServer &server, const QString &dataDir)
    : d(std::make_unique<Impl>(server))
{
    d->load(dataDir);
    d->install();
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
FakeCateringPay::~FakeCateringPay() = default;

// Together they cover the outcomes by pay code: "13" is pending twice and then paid, "99" fails at
// the first poll, "98" stays pending, "97" is accepted without payment, and anything else is
// pending once and then paid.
std::vector<FakeSettleScript> FakeCateringPay::defaultScripts()
{
    FakeSettleScript paidLater{QStringLiteral("13"), 1, 2, 1, QStringLiteral("支付成功"), Json::array()};
    FakeSettleScript failing{
        QStringLiteral("99"),
        1,
        0,
        2,
        QStringLiteral("支付失败: 付款码已失效"),
        Json::array({Json{{"id", 1}, {"name", "重新支付"}}, Json{{"id", 4}, {"name", "会员充值"}}})};
    FakeSettleScript never{QStringLiteral("98"), 1, -1, 1, QStringLiteral("支付成功"), Json::array()};
    FakeSettleScript orderOnly{QStringLiteral("97"), 0, 0, 0, QString(), Json::array()};
    FakeSettleScript other{QString(), 1, 1, 1, QStringLiteral("支付成功"), Json::array()};
    return {paidLater, failing, never, orderOnly, other};
}

// Acts on settlements and recharges made from now on; open ones keep their copy.
void FakeCateringPay::setScript(const FakeSettleScript &script)
{
    std::lock_guard lock(d->mutex);
    d->putScript(script);
}

void FakeCateringPay::setTokenSupported(bool supported)
{
    std::lock_guard lock(d->mutex);
    d->token = supported;
}

// Leaves out tokens given to body-less probes, which were never stored. The order is that of the
// set, not of issue.
std::vector<QString> FakeCateringPay::openTokens() const
{
    std::lock_guard lock(d->mutex);
    return {d->tokens.begin(), d->tokens.end()};
}

std::vector<FakeCateringPay::Settlement> FakeCateringPay::settlements() const
{
    std::lock_guard lock(d->mutex);
    std::vector<Settlement> out;
    for (const auto &s : d->settlements)
        out.push_back(s.pub);
    return out;
}

// Scrapped bills are included and can be told by their flag, unlike in the list handleClosed()
// sends.
std::vector<FakeCateringPay::Bill> FakeCateringPay::bills() const
{
    std::lock_guard lock(d->mutex);
    std::vector<Bill> out;
    for (const auto &b : d->bills)
        out.push_back(b.pub);
    return out;
}

// No value means an unknown card, which is different from a balance of zero.
std::optional<Currency> FakeCateringPay::balance(const QString &cardNo) const
{
    std::lock_guard lock(d->mutex);
    if (const Impl::Card *c = d->card(cardNo))
        return c->balance;
    return std::nullopt;
}

// An unknown card number is ignored. The new balance also counts for settlements that are still
// open.
void FakeCateringPay::setBalance(const QString &cardNo, Currency money)
{
    std::lock_guard lock(d->mutex);
    if (Impl::Card *c = d->card(cardNo))
        c->balance = money;
}

std::vector<FakeCateringPay::Recharge> FakeCateringPay::recharges() const
{
    std::lock_guard lock(d->mutex);
    std::vector<Recharge> out;
    for (const auto &r : d->recharges)
        out.push_back(r.pub);
    return out;
}

// Replaces the whole answer of the card reader path; members missing from data are not filled in
// from the old value.
void FakeCateringPay::setCardReader(const Json &data)
{
    std::lock_guard lock(d->mutex);
    d->cardReader = data;
}
