/*
 * Asks the catering server for the shop record, the login brand, plugin flags and system settings,
 * and reads the `data` node of the answers. The shop is never cached. The brand and the plugin
 * flags are kept in the shared module state under its mutex, while settings sit in a process-wide
 * map under a mutex of their own. The cached getters look up under the lock, release it for the
 * request and lock again to store, so a slow server does not block other threads' lookups. Shop
 * and setting errors reach the caller; brand and plugin request errors become an empty or false
 * result.
 */
#include "catering/CYModule.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "catering/CateringRead.h"
#include "foundation/QmrError.h"

#include <map>
#include <mutex>

namespace {

const QString kShopPath = QStringLiteral("/zq8/canyin/aiidentify/sysinfo/getshopinformation");
const QString kBrandPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getloginlogotitle");
const QString kPluginPath = QStringLiteral("/zq8/canyin/index/index/getplugindata");
const QString kSettingPath = QStringLiteral("/zq8/canyin/aiidentify/aibill/getsyssettingvalue");

std::mutex g_settingMutex;
std::map<int64_t, QString> g_settingCache;

const QString kNoData = QStringLiteral("缺少data数据");

} // namespace

void CYResetSettingCache()
{
    std::lock_guard lock(g_settingMutex);
    g_settingCache.clear();
}

TShopInfo CYGetShopInformation()
{
    const Json answer = CYPost(kShopPath);
    // `data` refers into `answer`, so `answer` must outlive the reads below. Single members that
    // are missing just give empty texts.
    const Json &data = cyread::require(answer, "data", kNoData);
    TShopInfo shop;
    shop.ID = cyread::text(data, "id");
    shop.Code = cyread::text(data, "code");
    shop.Name = cyread::text(data, "name");
    shop.GID = cyread::text(data, "centerShopId");
    shop.GName = cyread::text(data, "centerShopName");
    return shop;
}

bool CYIsSafeLogoPath(const QString &path)
{
    // "/logo/a.png" passes; "//host/a.png" is refused because a leading double slash names another
    // host. An empty path fails the first test.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return false;
    for (const QChar c : path)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace())
            return false;
    return true;
}

TBOInfo CYGetLoginLogoTitle()
{
    // Taken outside the try, so an error raised here reaches the caller instead of turning into an
    // empty brand.
    const std::shared_ptr<CYState> state = CYModuleState();
    {
        std::lock_guard lock(state->mutex);
        if (state->brandLoaded)
            return state->brand;
    }
    TBOInfo brand;
    try {
        const Json answer = CYPost(kBrandPath);
        const Json &data = cyread::require(answer, "data", kNoData);
        // In any other mode, or with no mode given, the title stays empty even if the server sent
        // one.
        if (cyread::integer(data, "titleMode", 0) == 2)
            brand.Title = cyread::text(data, "title");
        const Json *logo = qjson::find(data, "logoArr");
        if (cyread::integer(data, "logoMode", 0) == 2 && logo && logo->is_string()) {
            const QString logoPath = qjson::toText(*logo);
            // Anything but a plain path on the catering host counts as no logo.
            if (CYIsSafeLogoPath(logoPath)) {
                // The inner try keeps a failed download from reaching the outer catch, which would
                // discard the title too. The brand is then cached without a logo.
                try {
                    brand.ICON = CYHttpPost(logoPath, std::nullopt, CYDefaultTimeouts, CYMaxLogoBytes);
                } catch (const std::exception &) {
                    brand.ICON.clear(); // the title stands without a logo
                }
            }
        }
    } catch (const std::exception &) {
        std::lock_guard lock(state->mutex);
        state->brand = TBOInfo();
        state->brandLoaded = false;
        return {};
    }
    std::lock_guard lock(state->mutex);
    // Another thread may have loaded it meanwhile; the first one stays.
    if (!state->brandLoaded) {
        state->brand = brand;
        state->brandLoaded = true;
    }
    return state->brand;
}

bool CYIsPluginEnabled(const QString &code)
{
    const std::shared_ptr<CYState> state = CYModuleState();
    {
        std::lock_guard lock(state->mutex);
        if (auto it = state->plugins.find(code); it != state->plugins.end())
            return it->second;
    }
    try {
        const Json answer = CYPost(kPluginPath, Json::array({qjson::toStd(code)}));
        bool enabled = false;
        // An answer without `data`, or without this code in it, is a valid "false" and gets
        // cached; only an exception leaves the cache as it was.
        if (const Json *data = cyread::node(answer, "data"))
            enabled = cyread::boolean(*data, qjson::toStd(code), false);
        std::lock_guard lock(state->mutex);
        state->plugins[code] = enabled;
        return enabled;
    } catch (const std::exception &) {
        return false;
    }
}

QString CYGetSysSettingValue(int64_t key, const QString &def)
{
    // Settings outlive the module, so without this check a cached key would still be answered
    // while the module is stopped.
    CYRequireStarted();
    {
        std::lock_guard lock(g_settingMutex);
        if (auto it = g_settingCache.find(key); it != g_settingCache.end())
            return it->second;
    }
    const Json answer = CYPost(kSettingPath, Json::array({key}));
    QString value = def;
    if (const Json *data = cyread::node(answer, "data")) {
        // The answer names its members by the decimal key: key 12 is read from member "12".
        const Json *v = qjson::find(*data, std::to_string(key));
        if (v && !v->is_null())
            value = qjson::toText(*v);
    }
    std::lock_guard lock(g_settingMutex);
    // When `def` was used it is stored as well, so a later call for this key with another default
    // still gets this one.
    g_settingCache[key] = value;
    return value;
}
