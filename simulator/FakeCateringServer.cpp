#include "FakeCateringServer.h"

#include "foundation/Currency.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>
#include <deque>
#include <map>
#include <mutex>

namespace {

// These are compared whole with the path of a request, so a path spelled differently here falls
// through to the 404 in handle().
const QByteArray kShopPath = "/zq8/canyin/aiidentify/sysinfo/getshopinformation";
const QByteArray kBrandPath = "/zq8/canyin/aiidentify/aibill/getloginlogotitle";
const QByteArray kPluginPath = "/zq8/canyin/index/index/getplugindata";
const QByteArray kSettingPath = "/zq8/canyin/aiidentify/aibill/getsyssettingvalue";
const QByteArray kItemInfoPath = "/zq8/canyin/aiidentify/archives/iteminfo";
const QByteArray kArchivePath = "/zq8/canyin/aiidentify/archives/iteminfonofilter";
const QByteArray kArchivePlanPath = "/zq8/canyin/aiidentify/archives/iteminfonofilterplan";
const QByteArray kModesPath = "/zq8/canyin/aiidentify/archives/allbmprilocal";
const QByteArray kSmallClassPath = "/zq8/canyin/aiidentify/archives/smallclass";
const QByteArray kBillPricePath = "/zq8/canyin/aiidentify/aibill/getbillprice";

std::string str(const QString &s)
{
    return qjson::toStd(s);
}
QString text(const Json &obj, std::string_view name)
{
    return qjson::getString(obj, name);
}

// Gives back a reference, so a member that is missing or not an array yields one shared static
// empty array and not a temporary. Callers can loop without a check and may keep the reference as
// long as obj lives.
const Json &arrayMember(const Json &obj, const char *name)
{
    static const Json empty = Json::array();
    const Json *v = qjson::find(obj, name);
    return v && v->is_array() ? *v : empty;
}

// Text that does not parse counts as zero. Where "no price" and "price 0" must differ, ask
// hasMoney() first, as priceBill() does for promotion and member prices.
Currency money(const Json &obj, std::string_view name)
{
    return Currency::parse(text(obj, name)).value_or(Currency());
}

bool hasMoney(const Json &obj, std::string_view name)
{
    return Currency::parse(text(obj, name)).has_value();
}

// Sums are kept as integers in units of 0.0001, so 18.75 is held as 187500 and printed with two
// decimals.
QString moneyText(int64_t scaled)
{
    return Currency::fromScaled(scaled).toString(2);
}

// scaled / divisor, half away from zero.
int64_t divRound(__int128 value, __int128 divisor)
{
    // Integer division cuts toward zero and the remainder takes the sign of value, so the size of
    // the remainder decides and the quotient moves away from zero. For -5 / 2, q is -2 and r is
    // -1; 1 * 2 >= 2 holds, so the result is -3. The divisor must be positive.
    __int128 q = value / divisor, r = value % divisor;
    if ((r < 0 ? -r : r) * 2 >= divisor)
        q += value < 0 ? -1 : 1;
    return int64_t(q);
}

// price x quantity, to the fen (0.01), as a scaled currency value.
int64_t lineMoney(Currency price, Currency quantity)
{
    // The cast comes before the multiplication so that the product is formed in 128 bits. Price
    // 3.33 by quantity 0.5 is 33300 * 5000 = 166500000; divided by 1000000 that is 166.5 fen,
    // rounded to 167, and times 100 it is 16700, or 1.67.
    const __int128 product = __int128(price.scaled()) * quantity.scaled(); // scale 10^8
    return divRound(product, 1000000) * 100;
}

Currency quantityOf(const Json &line)
{
    // The quantity may come as a JSON number or as text. A missing, unreadable, zero or negative
    // one ends up in the same error, so the bill is refused as a whole and no line is dropped from
    // it.
    const Json *q = qjson::find(line, "itemQty");
    std::optional<Currency> c;
    if (q && q->is_number())
        c = Currency::fromDouble(q->get<double>());
    else if (q && q->is_string())
        c = Currency::parse(qjson::fromStd(q->get_ref<const std::string &>()));
    if (!c || c->scaled() <= 0)
        throw QmrError(QStringLiteral("品项数量无效"));
    return *c;
}

} // namespace

struct FakeCateringServer::Impl {
    Options options;
    // Not recursive, so code that already holds it must call the methods of Impl and not the
    // public ones, which lock again. The http pointer is read without it, so start() and stop()
    // must not overlap with calls that use the pointer.
    mutable std::mutex mutex;
    Json menu;
    std::map<QString, bool> plugins;
    std::map<int64_t, QString> settings;
    QString title;
    int titleMode = 0;
    QString logoPath;
    QByteArray logo;
    std::map<QByteArray, Route> routes;
    std::map<QByteArray, std::deque<ScriptedAnswer>> once;
    std::unique_ptr<FakeHttpServer> http;
    std::unique_ptr<FakeCateringPay> pay;

    // Runs once, from the constructor, and so takes no lock. Plugin flags, settings and brand are
    // copied into fields of their own, which the setters change; menu itself stays as loaded.
    void loadMenu()
    {
        const QString file = QDir(options.dataDir).filePath(QStringLiteral("menu.json"));
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw QmrError(QStringLiteral("读取示例菜单失败[%1]: %2").arg(file, f.errorString()));
        menu = qjson::parse(f.readAll());
        if (!menu.is_object())
            throw QmrError(QStringLiteral("示例菜单格式错误[%1]").arg(file));
        // Only a JSON true switches a flag on; a number or a text such as "true" loads as off.
        if (const Json *p = qjson::find(menu, "plugins"); p && p->is_object())
            for (auto it = p->begin(); it != p->end(); ++it)
                plugins[qjson::fromStd(it.key())] = it.value().is_boolean() && it.value().get<bool>();
        // JSON object keys are text but requests ask by integer, so "12" becomes 12 here. The keys
        // must be numeric.
        if (const Json *s = qjson::find(menu, "settings"); s && s->is_object())
            for (auto it = s->begin(); it != s->end(); ++it)
                settings[std::stoll(it.key())] = qjson::toText(it.value());
        const Json *brand = qjson::find(menu, "brand");
        if (brand && brand->is_object()) {
            titleMode = int(qjson::getInt(*brand, "titleMode"));
            title = text(*brand, "title");
            // In any other mode logoPath stays empty, which the brand route and handle() both take
            // as "no logo". A logo file that cannot be opened does not stop the menu from loading.
            if (qjson::getInt(*brand, "logoMode") == 2) {
                logoPath = text(*brand, "logoArr");
                const QString logoFile = text(*brand, "logoFile");
                QFile lf(QDir(options.dataDir).filePath(logoFile));
                if (!logoFile.isEmpty() && lf.open(QIODevice::ReadOnly))
                    logo = lf.readAll();
            }
        }
    }

    // The result points into menu, which does not change after loading, and is null for an unknown
    // id.
    const Json *smallClass(const QString &id) const
    {
        for (const Json &c : arrayMember(menu, "smallClasses"))
            if (text(c, "id") == id)
                return &c;
        return nullptr;
    }
    // The first match wins. An unknown code gives an empty object, so the caller can go on reading
    // fields from it without a null check.
    Json named(const char *list, const char *key, const QString &code) const
    {
        for (const Json &c : arrayMember(menu, list))
            if (text(c, key) == code)
                return c;
        return Json::object();
    }

    Json archiveEntry(const Json &item) const
    {
        // The links differ in kind: an item names its small class by id, the small class names its
        // big class by code, and the item names its brand by code. A link that leads nowhere is
        // read as an empty object, so the entry still has all its positions.
        const Json *sc = smallClass(text(item, "smallClass"));
        const Json scJson = sc ? *sc : Json::object();
        const Json bc = named("bigClasses", "code", text(scJson, "bigClass"));
        const Json brand = named("brands", "code", text(item, "brand"));
        // Positional: id, code, name, unit, big class code and name, small
        // class code and name, brand code and name.
        return Json::array({text(item, "id").toStdString(), str(text(item, "code")), str(text(item, "name")),
                            str(text(item, "unit")), str(text(bc, "code")), str(text(bc, "name")),
                            str(text(scJson, "code")), str(text(scJson, "name")), str(text(brand, "code")),
                            str(text(brand, "name"))});
    }

    Json sellable(const Json &item, const Json *size) const
    {
        // Prices come from the size when there is one, otherwise from the item; name, unit and
        // class come from the item in both cases. The size keys are left out, not sent empty, for
        // an item without sizes.
        const Json &src = size ? *size : item;
        const Json *sc = smallClass(text(item, "smallClass"));
        Json o = Json::object();
        o["itemCode"] = str(text(item, "code"));
        if (size)
            o["itemSize"] = qjson::getInt(*size, "id");
        o["itemName"] = str(text(item, "name"));
        if (size)
            o["itemSizeName"] = str(text(*size, "name"));
        o["smallClassName"] = str(sc ? text(*sc, "name") : QString());
        o["itemPrice"] = str(text(src, "price"));
        o["promotePrice"] = str(text(src, "promotePrice"));
        o["memberPrice"] = str(text(src, "memberPrice"));
        if (!text(item, "py").isEmpty())
            o["PY"] = str(text(item, "py"));
        o["unitName"] = str(text(item, "unit"));
        return o;
    }

    Json handleItems() const
    {
        Json items = Json::array();
        for (const Json &item : arrayMember(menu, "items")) {
            // An item with sizes is listed once per size and not by itself: one plain item and one
            // with three sizes make four rows.
            const Json &sizes = arrayMember(item, "sizes");
            if (sizes.empty())
                items.push_back(sellable(item, nullptr));
            for (const Json &s : sizes)
                items.push_back(sellable(item, &s));
        }
        return Json{{"items", items}};
    }

    Json handleArchive(const Json &body, bool withPlan) const
    {
        QString plan;
        if (withPlan) {
            const Json *id = qjson::find(body, "planId");
            // A planId sent as text is refused, even if its digits match a plan. The error thrown
            // here reaches the client as a failure envelope through handle().
            if (!id || !id->is_number_integer())
                throw QmrError(QStringLiteral("planId必须是整数"));
            plan = QString::number(id->get<int64_t>());
            bool known = false;
            // An unknown plan is an error, while a known plan that no item has a price for gives
            // an empty list.
            for (const Json &p : arrayMember(menu, "plans"))
                known = known || text(p, "id") == plan;
            if (!known)
                throw QmrError(QStringLiteral("价格方案不存在[%1]").arg(plan));
        }
        Json data = Json::array();
        for (const Json &item : arrayMember(menu, "items")) {
            if (withPlan) {
                // With a plan, only items that have an entry for it under planPrices are kept. The
                // entry just decides membership; its price is not part of the answer.
                const Json *prices = qjson::find(item, "planPrices");
                if (!prices || !qjson::find(*prices, str(plan)))
                    continue;
            }
            data.push_back(archiveEntry(item));
        }
        return data;
    }

    Json handleSmallClasses() const
    {
        Json data = Json::array();
        for (const Json &c : arrayMember(menu, "smallClasses"))
            data.push_back(Json{
                {"id", str(text(c, "id"))}, {"code", str(text(c, "code"))}, {"name", str(text(c, "name"))}});
        return data;
    }

    // Needs the mutex held by the caller. Any bad line throws, so there is no partly priced bill.
    Json priceBill(const Json &body) const
    {
        if (!body.is_object())
            throw QmrError(QStringLiteral("请求格式错误"));
        const Json *discParams = qjson::find(body, "discParams");
        // Type 0 means no discount and type 4 a percentage to pay, so a scale of 80 takes 20% off.
        // The start value of 100 takes nothing off and is reported back when no scale applies.
        int discType = 0, discScale = 100;
        if (discParams && discParams->is_object()) {
            discType = int(qjson::getInt(*discParams, "discType"));
            if (discType == 4) {
                const Json *scale = qjson::find(*discParams, "discScale");
                if (!scale || !scale->is_number_integer() || scale->get<int64_t>() < 0 ||
                    scale->get<int64_t>() > 100)
                    throw QmrError(QStringLiteral("折扣比例无效"));
                discScale = int(scale->get<int64_t>());
            } else if (discType != 0) {
                throw QmrError(QStringLiteral("不支持的折扣方式[%1]").arg(discType));
            }
        }
        const Json *lines = qjson::find(body, "items");
        if (!lines || !lines->is_array())
            throw QmrError(QStringLiteral("缺少items"));

        int64_t orig = 0, last = 0, disc = 0, member = 0, promote = 0;
        Json outLines = Json::array();
        for (const Json &line : *lines) {
            const QString code = text(line, "itemCode");
            const Json *item = nullptr;
            // The loop does not stop at a match, so if two menu items share a code the later one
            // is used.
            for (const Json &i : arrayMember(menu, "items"))
                if (text(i, "code") == code)
                    item = &i;
            if (!item)
                throw QmrError(QStringLiteral("品项不存在[%1]").arg(code));
            // A missing id on the line reads as -1 and a missing id on a menu size as -2, so two
            // missing ids never match each other. An item with sizes thus needs a matching id, and
            // one without sizes accepts only -1.
            const int64_t sizeId = qjson::getInt(line, "itemSizeId", -1);
            const Json &sizes = arrayMember(*item, "sizes");
            const Json *priced = item;
            if (!sizes.empty()) {
                priced = nullptr;
                for (const Json &s : sizes)
                    if (qjson::getInt(s, "id", -2) == sizeId)
                        priced = &s;
                if (!priced)
                    throw QmrError(QStringLiteral("品项[%1]没有规格%2").arg(code).arg(sizeId));
            } else if (sizeId != -1) {
                throw QmrError(QStringLiteral("品项[%1]没有规格%2").arg(code).arg(sizeId));
            }
            const Currency qty = quantityOf(line);
            const Currency price = money(*priced, "price");
            const int64_t lineOrig = lineMoney(price, qty);
            // This is the money the promotion takes off, not the promoted total. Price 10.00,
            // promotion price 8.00 and quantity 2 give 20.00 - 16.00 = 4.00; without a promotion
            // price it is 0.
            const int64_t linePromote = hasMoney(*priced, "promotePrice")
                                            ? lineOrig - lineMoney(money(*priced, "promotePrice"), qty)
                                            : 0;
            const int64_t afterPromote = lineOrig - linePromote;
            // The percentage applies to what the promotion left. For 18.75 at scale 80 this is
            // 187500 * 20 = 3750000, divided by 10000 it is 375 fen, and times 100 it is 37500, or
            // 3.75. Rounding is done per line, so the totals are sums of the line amounts shown.
            const int64_t lineDisc =
                discType == 4 ? divRound(__int128(afterPromote) * (100 - discScale), 10000) * 100 : 0;
            const int64_t lineDiscMoney = linePromote + lineDisc;
            const int64_t lineLast = lineOrig - lineDiscMoney;
            // The member total stands beside the bill and does not lower it. Neither promotion nor
            // discount enters it, and a line without a member price counts at its normal price.
            const int64_t lineMember =
                lineMoney(hasMoney(*priced, "memberPrice") ? money(*priced, "memberPrice") : price, qty);
            orig += lineOrig;
            last += lineLast;
            disc += lineDiscMoney;
            member += lineMember;
            promote += linePromote;

            Json o = Json::object();
            o["itemCode"] = str(code);
            o["itemName"] = str(text(*item, "name"));
            o["itemQty"] = str(qty.toShortString());
            o["itemSizeId"] = sizeId;
            o["itemPrice"] = str(moneyText(price.scaled()));
            o["origSubTotal"] = str(moneyText(lineOrig));
            o["promoteMoney"] = str(moneyText(linePromote));
            o["discMoney"] = str(moneyText(lineDiscMoney));
            o["lastSubTotal"] = str(moneyText(lineLast));
            outLines.push_back(std::move(o));
        }
        // The shop wipes off the fen below one jiao.
        const int64_t wipe = last % 1000;
        Json data = Json::object();
        data["origSubTotal"] = str(moneyText(orig));
        // The wiped money moves from the total to the discount, so lastTotal and discMoneyTotal
        // still add up to origSubTotal. A sum of 15.06 is 150600; 150600 % 1000 = 600, so 0.06 is
        // wiped and 15.00 is left to pay.
        data["lastTotal"] = str(moneyText(last - wipe));
        data["discMoneyTotal"] = str(moneyText(disc + wipe));
        data["wipeMoney"] = str(moneyText(wipe));
        data["memPriceToTal"] = str(moneyText(member));
        data["promotePriceToTal"] = str(moneyText(promote));
        data["discType"] = discType;
        data["discScale"] = discScale;
        data["items"] = std::move(outLines);
        return data;
    }

    void installRoutes()
    {
        // Wraps a function that only makes data into a full route: it takes the mutex, runs the
        // function and puts the result in a success envelope. Functions passed in must not lock
        // the mutex again, or the request would hang.
        auto data = [this](std::function<Json(const Call &)> fn) -> Route {
            return [this, fn](const Call &call) {
                std::lock_guard lock(mutex);
                return FakeCateringServer::ok(fn(call));
            };
        };
        routes[kShopPath] = data([this](const Call &) {
            const Json *shop = qjson::find(menu, "shop");
            return shop ? *shop : Json::object();
        });
        routes[kBrandPath] = data([this](const Call &) {
            Json o = Json::object();
            o["titleMode"] = titleMode;
            o["title"] = str(title);
            o["logoMode"] = logoPath.isEmpty() ? 0 : 2;
            o["logoArr"] = str(logoPath);
            return o;
        });
        routes[kPluginPath] = data([this](const Call &call) {
            Json o = Json::object();
            // The body is a list of codes, and each of them gets an answer, with false for an
            // unknown one. A body that is not a list gives an empty object.
            if (call.body.is_array())
                for (const Json &c : call.body) {
                    const QString code = qjson::toText(c);
                    auto it = plugins.find(code);
                    o[str(code)] = it != plugins.end() && it->second;
                }
            return o;
        });
        routes[kSettingPath] = data([this](const Call &call) {
            Json o = Json::object();
            // Unlike plugin flags, a key without a value is left out of the answer, so the client
            // can tell "not set" from an empty value. Keys that are not integers are skipped.
            if (call.body.is_array())
                for (const Json &k : call.body)
                    if (k.is_number_integer())
                        if (auto it = settings.find(k.get<int64_t>()); it != settings.end())
                            o[std::to_string(it->first)] = str(it->second);
            return o;
        });
        routes[kItemInfoPath] = data([this](const Call &) { return handleItems(); });
        routes[kArchivePath] = data([this](const Call &call) { return handleArchive(call.body, false); });
        routes[kArchivePlanPath] = data([this](const Call &call) { return handleArchive(call.body, true); });
        routes[kModesPath] = data([this](const Call &) {
            Json plans = Json::array();
            for (const Json &p : arrayMember(menu, "plans"))
                plans.push_back(Json{{"id", str(text(p, "id"))},
                                     {"code", str(text(p, "code"))},
                                     {"name", str(text(p, "name"))}});
            return plans;
        });
        routes[kSmallClassPath] = data([this](const Call &) { return handleSmallClasses(); });
        routes[kBillPricePath] = data([this](const Call &call) { return priceBill(call.body); });
    }

    std::function<void(const QString &)> sink;

    ScriptedAnswer handle(const RecordedRequest &request)
    {
        ScriptedAnswer a = answer(request);
        std::function<void(const QString &)> tell;
        {
            std::lock_guard lock(mutex);
            tell = sink;
        }
        if (tell)
            tell(eventLine(request, a));
        return a;
    }

    // "/path: code 1" for an envelope, the message of a failing one, or the HTTP status.
    static QString eventLine(const RecordedRequest &request, const ScriptedAnswer &a)
    {
        QString what = QStringLiteral("HTTP %1").arg(a.status);
        if (a.status == 200 && a.contentType.startsWith("application/json")) {
            try {
                const Json body = qjson::parse(a.body);
                what = QStringLiteral("code %1").arg(qjson::getInt(body, "code"));
                if (const QString msg = qjson::getString(body, "msg"); !msg.isEmpty())
                    what += QStringLiteral(" ") + msg;
            } catch (const QmrError &) {
            }
        } else if (a.status == 200) {
            what =
                QStringLiteral("%1 bytes of %2").arg(a.body.size()).arg(QString::fromLatin1(a.contentType));
        }
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(request.path), what);
    }

    ScriptedAnswer answer(const RecordedRequest &request)
    {
        Route route;
        QByteArray logoBytes;
        bool isLogo = false;
        {
            std::lock_guard lock(mutex);
            if (auto o = once.find(request.path); o != once.end() && !o->second.empty()) {
                ScriptedAnswer a = std::move(o->second.front());
                o->second.pop_front();
                return a;
            }
            auto it = routes.find(request.path);
            if (it != routes.end())
                route = it->second;
            else if (!logoPath.isEmpty() && request.path == logoPath.toUtf8()) {
                isLogo = true;
                logoBytes = logo;
            }
        }
        if (isLogo) {
            ScriptedAnswer a;
            a.contentType = "image/png";
            a.body = logoBytes;
            return a;
        }
        if (!route) {
            ScriptedAnswer a;
            a.status = 404;
            a.reason = "Not Found";
            a.contentType = "text/plain";
            a.body = "no such path";
            return a;
        }
        Json body;
        if (!request.body.isEmpty()) {
            try {
                body = qjson::parse(request.body);
            } catch (const QmrError &) {
                return FakeCateringServer::failure(0, QStringLiteral("请求格式错误"));
            }
        }
        try {
            return route(Call{request, body});
        } catch (const QmrError &e) {
            return FakeCateringServer::failure(0, e.message());
        } catch (const std::exception &e) {
            return FakeCateringServer::failure(0, QString::fromUtf8(e.what()));
        }
    }
};

FakeCateringServer::FakeCateringServer(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->loadMenu();
    d->installRoutes();
    // Comes last because it is given *this: the menu and the built-in routes are in place by then,
    // and a path it sets with setRoute() replaces a built-in one.
    d->pay = std::make_unique<FakeCateringPay>(*this, d->options.dataDir);
}

FakeCateringServer::~FakeCateringServer()
{
    // HTTP has to stop before the members go. pay is declared after http and so is destroyed
    // first, and the request handler holds a plain pointer to Impl.
    stop();
}

QString FakeCateringDefaultDataDir()
{
    // The folder is a string literal joined in at build time, so it names a place on the building
    // machine unless dataDir is set.
    return QStringLiteral(QMR_SIMULATOR_DATA_DIR "/catering");
}

void FakeCateringServer::start()
{
    // A second start() does nothing. After a stop() a new HTTP server is made, so with option port
    // 0 the port can differ from the one before.
    if (d->http)
        return;
    d->http = std::make_unique<FakeHttpServer>(d->options.port, d->options.bindAddress);
    Impl *impl = d.get();
    d->http->setHandler([impl](const RecordedRequest &r) { return impl->handle(r); });
}

void FakeCateringServer::stop()
{
    if (!d->http)
        return;
    d->http->stop();
    d->http.reset();
}

void FakeCateringServer::setEventSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(d->mutex);
    d->sink = std::move(sink);
}

bool FakeCateringServer::isRunning() const
{
    return d->http != nullptr;
}

uint16_t FakeCateringServer::port() const
{
    return d->http ? d->http->port() : 0;
}

QString FakeCateringServer::hostPort() const
{
    return d->http ? d->http->hostPort() : QString();
}

// The reference is good until stop(), which destroys the object behind it.
FakeHttpServer &FakeCateringServer::http()
{
    if (!d->http)
        throw QmrError(QStringLiteral("模拟餐饮服务未启动"));
    return *d->http;
}

// Can be called before start(), as the queue belongs to Impl and not to the HTTP server.
void FakeCateringServer::answerOnce(const QByteArray &path, const ScriptedAnswer &answer)
{
    std::lock_guard lock(d->mutex);
    d->once[path].push_back(answer);
}

void FakeCateringServer::answerDataOnce(const QByteArray &path, const Json &data)
{
    answerOnce(path, ok(data));
}

void FakeCateringServer::answerFailureOnce(const QByteArray &path, int code, const QString &msg)
{
    answerOnce(path, failure(code, msg));
}

// Reads what the current HTTP server recorded, so the list is empty after stop() and begins anew
// with the next start().
std::vector<QByteArray> FakeCateringServer::bodiesFor(const QByteArray &path) const
{
    std::vector<QByteArray> bodies;
    if (!d->http)
        return bodies;
    for (const RecordedRequest &r : d->http->requestsFor(path))
        bodies.push_back(r.body);
    return bodies;
}

void FakeCateringServer::setPluginFlag(const QString &code, bool enabled)
{
    std::lock_guard lock(d->mutex);
    d->plugins[code] = enabled;
}

void FakeCateringServer::setSettingValue(int64_t key, const QString &value)
{
    std::lock_guard lock(d->mutex);
    d->settings[key] = value;
}

void FakeCateringServer::removeSettingValue(int64_t key)
{
    std::lock_guard lock(d->mutex);
    d->settings.erase(key);
}

// All four values change under one lock, so a brand request cannot see a new title with an old
// logo.
void FakeCateringServer::setBrand(const QString &title, const QString &logoPath, const QByteArray &logoBytes)
{
    std::lock_guard lock(d->mutex);
    d->titleMode = 2;
    d->title = title;
    d->logoPath = logoPath;
    d->logo = logoBytes;
}

// The route is called without the mutex, so it may use the locking methods of this class, such as
// priceBill(). State of its own needs its own guard. A request that has already copied the old
// route still finishes with it.
void FakeCateringServer::setRoute(const QByteArray &path, Route route)
{
    std::lock_guard lock(d->mutex);
    d->routes[path] = std::move(route);
}

FakeCateringPay &FakeCateringServer::pay()
{
    return *d->pay;
}

// A copy of the file's content; changes made by the setters do not show in it.
Json FakeCateringServer::menu() const
{
    std::lock_guard lock(d->mutex);
    return d->menu;
}

// Takes the lock around Impl's version. The built-in price route calls that version directly,
// since it holds the lock already.
Json FakeCateringServer::priceBill(const Json &body) const
{
    std::lock_guard lock(d->mutex);
    return d->priceBill(body);
}

ScriptedAnswer FakeCateringServer::ok(const Json &data)
{
    Json envelope = Json::object();
    envelope["code"] = 1;
    envelope["msg"] = "";
    envelope["data"] = data;
    return ScriptedAnswer::json(qjson::dumpCompact(envelope));
}

// Differs from ok() in having no "data" key at all.
ScriptedAnswer FakeCateringServer::failure(int code, const QString &msg)
{
    Json envelope = Json::object();
    envelope["code"] = code;
    envelope["msg"] = str(msg);
    return ScriptedAnswer::json(qjson::dumpCompact(envelope));
}
