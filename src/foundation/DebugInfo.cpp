#include "foundation/DebugInfo.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> g_debugMode{false};
std::mutex g_mutex;
QStringList g_lines;
} // namespace

namespace DebugInfo {

bool DebugMode()
{
    return g_debugMode.load(std::memory_order_acquire);
}

void SetDebugMode(bool AOn)
{
    g_debugMode.store(AOn, std::memory_order_release);
}

void DebugInfoAdd(const QString &AText)
{
    if (!DebugMode())
        return;
    std::lock_guard lock(g_mutex);
    g_lines.append(AText);
    // Trimming in one go at twice the keep count keeps the common append cheap.
    if (g_lines.size() >= 2 * DebugInfoKeep)
        g_lines.erase(g_lines.begin(), g_lines.end() - DebugInfoKeep);
}

QStringList DebugInfoGet()
{
    if (!DebugMode())
        return {};
    std::lock_guard lock(g_mutex);
    return g_lines;
}

void DebugInfoClear()
{
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

} // namespace DebugInfo
