#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

// The stop request of one background thread. Every stop path raises it
// before waiting for the thread, so a hand-over that the thread has pending on
// the UI thread is abandoned instead of waited for (the UI thread may be the
// one waiting for the thread to end).
class StopSignal {
public:
    void requestStop();
    void reset();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Sleeps up to `ms` milliseconds; returns early (false) when a stop is requested.
    bool sleepFor(std::chrono::milliseconds ms);

    // Wakers are called (under no lock of the caller's) when a stop is requested.
    int addWaker(std::function<void()> wake);
    void removeWaker(int id);

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<int, std::function<void()>> m_wakers;
    int m_nextId = 1;
};

namespace UiThread {

// True on the thread that runs the application's event loop (or when there
// is no application object, where every thread counts as the UI thread).
bool isUiThread();

// Runs `fn` on the UI thread and waits for it to return; runs it directly when
// already there. Gives false, without running `fn`, when `stop` is raised before
// the UI thread took the call up. An exception of `fn` is raised again here.
bool runSync(const std::function<void()> &fn, StopSignal *stop = nullptr);

// Queues `fn` for the UI thread and returns at once.
void post(std::function<void()> fn);

// How many threads are waiting in runSync for the UI thread right now (their
// call is queued or running there). For diagnostics and tests.
int waitingCallers();

} // namespace UiThread
