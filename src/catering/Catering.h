#pragma once

// The catering server client: module start and stop, the shop, the brand and
// the server's flags. Items, classes and prices are in CateringItems.h; the
// request frame is CYRequest.h.

#include "catering/CateringTypes.h"

#include <QString>
#include <cstdint>

// Starts the module: the "API-CY" log and empty caches. Does nothing while the
// module runs; after CYFinalize it starts the module afresh.
void CYInitialize();
// Drops the log and the module's caches. Any later call raises
// "餐饮模块未启动" until CYInitialize runs again.
void CYFinalize();
bool CYIsStarted();

// No cache: each call asks the server.
TShopInfo CYGetShopInformation();
// Cached after the first answer. A server failure gives an empty brand without
// an error and the next call asks again. (Like every call, it raises
// "餐饮模块未启动" outside CYInitialize/CYFinalize.)
TBOInfo CYGetLoginLogoTitle();
// Cached per code after a successful answer; a failure gives false and is not cached.
bool CYIsPluginEnabled(const QString &code);
// Cached per key for the whole process after a successful answer (the default
// too, when the server has no value); errors are raised and not cached.
QString CYGetSysSettingValue(int64_t key, const QString &def);

// The logo path the brand answer names is used only when it is a plain path
// on the catering host: it starts with one "/" and holds no blanks or control
// characters.
bool CYIsSafeLogoPath(const QString &path);
