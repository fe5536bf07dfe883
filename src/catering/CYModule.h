#pragma once

// Inside the catering client: the state CYInitialize creates and CYFinalize
// drops. Callers take a shared reference for the length of one operation, so
// a finalise that runs meanwhile never frees what an operation still uses;
// after it, CYModuleState() raises instead of handing out the old state.

#include "catering/CateringTypes.h"

#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class TFileLog;

struct CYState {
    std::shared_ptr<TFileLog> log;

    // Caches are filled on first use by whichever thread needs them.
    std::mutex mutex;
    std::map<QString, bool> plugins;
    TBOInfo brand;
    bool brandLoaded = false;
    std::optional<QHash<QString, int>> smallClassOrder;
};

// The running module's state; raises "餐饮模块未启动" when it is not started.
std::shared_ptr<CYState> CYModuleState();
// The same, or nullptr instead of raising.
std::shared_ptr<CYState> CYModuleStateOrNull();

// Writes one "API-CY" entry (and hands it to the test observer).
void CYLog(CYState &state, uint8_t level, const QString &text);

// The process-wide setting value cache of CYGetSysSettingValue.
void CYResetSettingCache();
