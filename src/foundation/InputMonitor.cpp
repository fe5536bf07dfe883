#include "foundation/InputMonitor.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Entry {
    TMonitorEvent handler;
    bool removed = false; // seen by a round that still holds the entry
};

// UI thread only, like every caller.
std::vector<std::shared_ptr<Entry>> &monitors()
{
    static std::vector<std::shared_ptr<Entry>> list;
    return list;
}

std::vector<std::shared_ptr<Entry>>::iterator find(const TMonitorEvent &handler)
{
    auto &list = monitors();
    return std::find_if(list.begin(), list.end(),
                        [&](const std::shared_ptr<Entry> &e) { return e->handler.sameHandler(handler); });
}

} // namespace

void AddMonitor(const TMonitorEvent &AHandler)
{
    // Dispatch calls the stored callable unchecked, so an empty one must not get in.
    if (!AHandler.isValid())
        return;
    auto &list = monitors();
    auto it = find(AHandler);
    if (it != list.end()) {
        // Reusing the entry keeps it shared with a running round, so a later removal still reaches
        // that round. With A, B, C listed, adding A again gives B, C, A.
        std::shared_ptr<Entry> entry = *it;
        entry->handler = AHandler;
        list.erase(it);
        list.push_back(std::move(entry));
        return;
    }
    list.push_back(std::make_shared<Entry>(Entry{AHandler}));
}

void RemoveMonitor(const TMonitorEvent &AHandler)
{
    auto &list = monitors();
    auto it = find(AHandler);
    if (it == list.end())
        return;
    (*it)->removed = true;
    list.erase(it);
}

void DispatchInput(const QString &AInput)
{
    // Copying the pointers keeps entries alive and iterators valid while handlers edit the list; a
    // handler added meanwhile waits for the next input.
    const std::vector<std::shared_ptr<Entry>> round = monitors();
    for (auto it = round.rbegin(); it != round.rend(); ++it) {
        const std::shared_ptr<Entry> &entry = *it;
        if (entry->removed)
            continue;
        bool handle = false;
        // A copy: the handler may re-register itself and replace the stored one.
        const TMonitorEvent handler = entry->handler;
        handler(AInput, handle);
        if (handle)
            return;
    }
}

TMonitorRegistration::TMonitorRegistration(TMonitorEvent AHandler) : m_handler(std::move(AHandler))
{
    AddMonitor(m_handler);
}

TMonitorRegistration::~TMonitorRegistration()
{
    reset();
}

TMonitorRegistration::TMonitorRegistration(TMonitorRegistration &&other) noexcept
    : m_handler(std::exchange(other.m_handler, TMonitorEvent()))
{
}

TMonitorRegistration &TMonitorRegistration::operator=(TMonitorRegistration &&other) noexcept
{
    if (this != &other) {
        // Registering the same handler again (`reg = TMonitorRegistration(sameHandler)`)
        // keeps it: the new registration already moved it to the front, and
        // removing the old one would take it out of the list altogether.
        if (m_handler.isValid() && !m_handler.sameHandler(other.m_handler))
            RemoveMonitor(m_handler);
        m_handler = std::exchange(other.m_handler, TMonitorEvent());
    }
    return *this;
}

void TMonitorRegistration::reset()
{
    if (!m_handler.isValid())
        return;
    RemoveMonitor(m_handler);
    m_handler = TMonitorEvent();
}

namespace InputMonitorModule {

void Start()
{
    monitors().clear();
}

void Stop()
{
    // Flagging comes before clearing so that a round in progress skips its remaining handlers.
    for (auto &e : monitors())
        e->removed = true;
    monitors().clear();
}

int Count()
{
    return int(monitors().size());
}

} // namespace InputMonitorModule
