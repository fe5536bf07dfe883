/*
 * Registers the "cy" commands and "pinyin", whose handlers print their results as JSON. A command
 * that talks to the server holds a CateringSession, under the alias ModuleRun, as a local
 * variable, so the catering module is up for its calls and is finalised when the handler returns
 * or throws. Arguments that can be refused are checked before the session starts. The adapter and
 * pinyin commands open no session. Small converters turn the module's records into JSON.
 */
#include "CateringSession.h"
#include "Command.h"

#include "catering/AdapterInfo.h"
#include "catering/Catering.h"
#include "catering/CateringItems.h"
#include "catering/PinyinInitials.h"
#include "foundation/QmrError.h"

#include <QSaveFile>

// qmrctl cy ...: single catering operations against the configured CYServer,
// through the same client the program uses (and into the same "API-CY" log).
namespace {

using qmrctl::Args;
using qmrctl::UsageError;

std::string str(const QString &s)
{
    return qjson::toStd(s);
}

using ModuleRun = qmrctl::CateringSession;
using qmrctl::integerArg;

Json itemJson(const TBusinessItem &i)
{
    // The prices go through str and so appear as strings, which keeps their decimal text out of
    // floating-point numbers. A script reading this must convert them itself.
    return Json{{"Key", str(i.Key)},     {"Sped", i.Sped},
                {"Name", str(i.Name)},   {"SmallClass", str(i.SmallClass)},
                {"Price", str(i.Price)}, {"PromotePrice", str(i.PromotePrice)},
                {"PY", str(i.PY)},       {"UnitName", str(i.UnitName)}};
}

Json archiveJson(const TItemInfo &i)
{
    return Json{{"Key", str(i.Key)},
                {"Name", str(i.Name)},
                {"BCCode", str(i.BCCode)},
                {"BCName", str(i.BCName)},
                {"SCCode", str(i.SCCode)},
                {"SCName", str(i.SCName)},
                {"BrandCode", str(i.BrandCode)},
                {"BrandName", str(i.BrandName)},
                {"PY", str(i.PY)}};
}

Json adapterJson(const TIPAdapterInfo &a)
{
    return Json{{"Name", str(a.Name)},
                {"ClassID", str(a.ClassID)},
                {"Mac", str(a.Mac)},
                {"IP", str(a.IP)},
                {"IPMask", str(a.IPMask)}};
}

Json previewJson(const TPreviewItems &p)
{
    // Stays [] when the preview holds no items. The amounts per item and for the whole bill are
    // copied from the result; nothing is added up here.
    Json items = Json::array();
    for (const TPreviewItem &i : p.Items)
        items.push_back(
            Json{{"Key", str(i.Key)}, {"OrigSubTotal", str(i.OrigSubTotal)}, {"Discount", str(i.Discount)}});
    return Json{{"OrigSubTotal", str(p.OrigSubTotal)},
                {"lastTotal", str(p.lastTotal)},
                {"DiscMoneyTotal", str(p.DiscMoneyTotal)},
                {"WipeMoney", str(p.WipeMoney)},
                {"MemPriceToTal", str(p.MemPriceToTal)},
                {"PromotePriceToTal", str(p.PromotePriceToTal)},
                {"Items", items},
                {"Context", str(p.Context)}};
}

const qmrctl::CommandRegistrar shop("cy shop", "shop information", [](const Args &) {
    // Not used by name, but it must be a named variable: a temporary would be destroyed at the end
    // of this line and finalise the module before the call below.
    ModuleRun run;
    const TShopInfo s = CYGetShopInformation();
    qmrctl::printJson(Json{{"ID", str(s.ID)},
                           {"Code", str(s.Code)},
                           {"Name", str(s.Name)},
                           {"GID", str(s.GID)},
                           {"GName", str(s.GName)}});
    return 0;
});

const qmrctl::CommandRegistrar
    brand("cy brand", "[--logo FILE]  brand title and logo (saved to FILE)", [](const Args &a) {
        ModuleRun run;
        const TBOInfo b = CYGetLoginLogoTitle();
        // With --logo but no icon on the server, no file is written and no error raised; HasIcon
        // in the output tells the caller.
        if (a.has(QStringLiteral("--logo")) && b.hasIcon()) {
            QSaveFile out(a.value(QStringLiteral("--logo")));
            // The file at the given path is replaced only when commit succeeds, so a failed save
            // keeps an earlier logo.
            if (!out.open(QIODevice::WriteOnly) || out.write(b.ICON) != b.ICON.size() || !out.commit())
                throw QmrError(QStringLiteral("保存图标失败[%1]: %2").arg(out.fileName(), out.errorString()));
        }
        qmrctl::printJson(
            Json{{"Title", str(b.Title)}, {"HasIcon", b.hasIcon()}, {"IconBytes", b.ICON.size()}});
        return 0;
    });

const qmrctl::CommandRegistrar
    plugin("cy plugin", "CODE  whether a server plugin is enabled", [](const Args &a) {
        const QString code = a.positional(0);
        ModuleRun run;
        qmrctl::printJson(Json{{"code", str(code)}, {"enabled", CYIsPluginEnabled(code)}});
        return 0;
    });

const qmrctl::CommandRegistrar
    setting("cy setting", "ID [--default TEXT]  a system setting value", [](const Args &a) {
        // Parsed before the session is opened, so a bad ID fails without starting the module.
        const int64_t key = integerArg(a.positional(0), "ID");
        ModuleRun run;
        // The --default text is handed to the lookup, which settles when it applies; this command
        // does not compare or replace the value.
        const QString value = CYGetSysSettingValue(key, a.value(QStringLiteral("--default")));
        qmrctl::printJson(Json{{"key", key}, {"value", str(value)}});
        return 0;
    });

const qmrctl::CommandRegistrar items("cy items", "sellable items", [](const Args &) {
    ModuleRun run;
    Json out = Json::array();
    // The returned list lives until the loop ends, and items keep the order in which the call
    // delivered them.
    for (const TBusinessItem &i : CYGetItemInfo())
        out.push_back(itemJson(i));
    qmrctl::printJson(out);
    return 0;
});

const qmrctl::CommandRegistrar
    archive("cy archive", "[--plan ID]  the dish archive, of one price plan", [](const Args &a) {
        ModuleRun run;
        Json out = Json::array();
        for (const TItemInfo &i : CYGetItemInfoNoFilter(a.value(QStringLiteral("--plan"))))
            out.push_back(archiveJson(i));
        qmrctl::printJson(out);
        return 0;
    });

const qmrctl::CommandRegistrar plans("cy plans", "price plans (business modes)", [](const Args &) {
    ModuleRun run;
    Json out = Json::array();
    for (const TBusinessMode &m : CYGetBusinessModes())
        out.push_back(Json{{"ID", str(m.ID)}, {"Code", str(m.Code)}, {"Name", str(m.Name)}});
    qmrctl::printJson(out);
    return 0;
});

const qmrctl::CommandRegistrar
    classes("cy classes",
            "[TEXT...]  small classes (given ones, or those of the items) in the server's order",
            [](const Args &a) {
                ModuleRun run;
                QStringList list = a.positional();
                // Only when no class was named are the items fetched. Each class is taken once, at
                // its first appearance: Soup, Rice, Soup gives Soup, Rice. Classes given as
                // arguments are not checked against the items.
                if (list.isEmpty())
                    for (const TBusinessItem &i : CYGetItemInfo())
                        if (!list.contains(i.SmallClass))
                            list << i.SmallClass;
                // Reorders the list in place, so the output must be built after this call.
                SortSmallClass(list);
                Json out = Json::array();
                for (const QString &c : list)
                    out.push_back(str(c));
                qmrctl::printJson(out);
                return 0;
            });

const qmrctl::CommandRegistrar
    preview("cy preview",
            "KEY=QTY... [--discount N]  price a bill (KEY is CODE or CODE:SIZE; N percent to pay, 100 none)",
            [](const Args &a) {
                if (a.positional().isEmpty())
                    throw UsageError("at least one KEY=QTY");
                // The number is the share to pay: 80 takes a fifth off, and the default of 100
                // takes nothing off.
                const int64_t discount =
                    integerArg(a.value(QStringLiteral("--discount"), QStringLiteral("100")), "--discount");
                // The bound is that of the uint8_t passed to CYGetBillPrice; without it 256 would
                // wrap round to 0.
                if (discount < 0 || discount > 255)
                    throw UsageError("--discount must be 0 to 255");
                QList<TSelectedItem> lines;
                for (const QString &arg : a.positional()) {
                    // Splits at the last equals sign, so "A001:2=1.5" gives the key "A001:2" and
                    // the quantity 1.5. A missing sign (-1) or an empty key (0) fails the eq > 0
                    // test below and is refused like a bad quantity.
                    const qsizetype eq = arg.lastIndexOf(QLatin1Char('='));
                    const std::optional<Currency> qty =
                        eq > 0 ? Currency::parse(arg.mid(eq + 1)) : std::nullopt;
                    // qty must be tested before it is read: it is empty when the text did not
                    // parse. Zero and negative quantities are refused too.
                    if (!qty || qty->scaled() <= 0)
                        throw UsageError("not KEY=QTY with a positive quantity: " + arg.toStdString());
                    TSelectedItem line;
                    ParseSelectedItemKey(arg.left(eq), line);
                    line.Amount = *qty;
                    lines.append(line);
                }
                // Opened only after every line has parsed, so a typing error in the last one still
                // costs no server call.
                ModuleRun run;
                // The bill panel sends each line's name; take it from the item list.
                const QList<TBusinessItem> known = CYGetItemInfo();
                // Code and size must both match, as one code can be sold in several sizes. A line
                // without a match gets no name here and is still sent for pricing.
                for (TSelectedItem &line : lines)
                    for (const TBusinessItem &i : known)
                        if (i.Key == line.Code && i.Sped == line.Sped)
                            line.Name = i.Name;
                TPreviewItems result;
                CYGetBillPrice(lines, uint8_t(discount), result);
                qmrctl::printJson(previewJson(result));
                return 0;
            });

const qmrctl::CommandRegistrar
    adapter("cy adapter", "[--all]  network adapters (physical ones unless --all)", [](const Args &a) {
        Json out = Json::array();
        // The flag is inverted: the second argument is true, meaning physical adapters only,
        // unless --all is given.
        for (const TIPAdapterInfo &i : GetIPAdapterInfos(false, !a.has(QStringLiteral("--all"))))
            out.push_back(adapterJson(i));
        qmrctl::printJson(out);
        return 0;
    });

const qmrctl::CommandRegistrar pinyin("pinyin", "TEXT  search initials of a text", [](const Args &a) {
    // Words typed without quotes are joined with single spaces, so the text is treated as one and
    // printed back that way.
    const QString text = a.positional().join(QLatin1Char(' '));
    if (text.isEmpty())
        throw UsageError("missing TEXT");
    qmrctl::printJson(Json{{"text", str(text)}, {"initials", str(PinyinInitials(text))}});
    return 0;
});

} // namespace
