/*
 * Holds the catering client's single running state behind one mutex and hands out shared
 * references to it. Starting publishes a new state and finalising takes it away; repeating either
 * changes nothing. Operations that already hold a reference keep working on the old state.
 */
#include "catering/CYModule.h"

#include "catering/AdapterInfo.h"
#include "catering/CYRequest.h"
#include "catering/CYSettle.h"
#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/QmrError.h"

namespace {

std::mutex g_moduleMutex;
std::shared_ptr<CYState> g_state;

} // namespace

std::shared_ptr<CYState> CYModuleStateOrNull()
{
    std::lock_guard lock(g_moduleMutex);
    return g_state;
}

std::shared_ptr<CYState> CYModuleState()
{
    std::shared_ptr<CYState> state = CYModuleStateOrNull();
    if (!state)
        throw QmrError(QStringLiteral("餐饮模块未启动"));
    return state;
}

void CYInitialize()
{
    std::lock_guard lock(g_moduleMutex);
    if (g_state)
        return;
    // The state is completed before it is published, so an exception here leaves the module not
    // started.
    auto state = std::make_shared<CYState>();
    state->log = std::make_shared<TFileLog>(QStringLiteral("API-CY"));
    g_state = std::move(state);
}

void CYFinalize()
{
    std::shared_ptr<CYState> old;
    {
        std::lock_guard lock(g_moduleMutex);
        old.swap(g_state);
    }
    // `old` goes out of scope here, outside the lock; an operation still
    // running keeps its own reference until it returns.
}

bool CYIsStarted()
{
    return CYModuleStateOrNull() != nullptr;
}

void CYResetProcessCaches()
{
    // These caches live outside CYState, so a finalise alone does not clear them.
    CYResetSettingCache();
    CYResetAdapterCache();
    CYResetTokenSupport();
}
