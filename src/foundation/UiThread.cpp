#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <memory>
#include <vector>

void StopSignal::requestStop()
{
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(m_mutex);
        m_stop.store(true, std::memory_order_release);
        for (auto &[id, w] : m_wakers)
            wakers.push_back(w);
    }
    m_cv.notify_all();
    for (auto &w : wakers)
        w();
}

void StopSignal::reset()
{
    std::lock_guard lock(m_mutex);
    m_stop.store(false, std::memory_order_release);
}

bool StopSignal::sleepFor(std::chrono::milliseconds ms)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, ms, [this] { return m_stop.load(std::memory_order_acquire); });
}

int StopSignal::addWaker(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    m_wakers.emplace(id, std::move(wake));
    return id;
}

void StopSignal::removeWaker(int id)
{
    std::lock_guard lock(m_mutex);
    m_wakers.erase(id);
}

namespace UiThread {

namespace {
enum class CallState { Pending, Running, Done, Abandoned };

struct Call {
    std::mutex mutex;
    std::condition_variable cv;
    CallState state = CallState::Pending;
    const std::function<void()> *fn = nullptr; // valid only while the caller waits
    std::exception_ptr error;
};

// Qt passes a posted closure to the UI thread under its own locks, which
// ThreadSanitizer cannot see (the system's Qt is not built with it). Taking
// this lock around the post and again before the closure touches its captures
// makes the hand-off visible, so the tsan runs report only real races.
std::mutex g_handOff;

std::atomic<int> g_waitingCallers{0};

void handOffFence()
{
    std::lock_guard lock(g_handOff);
}
} // namespace

bool isUiThread()
{
    auto *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool runSync(const std::function<void()> &fn, StopSignal *stop)
{
    if (isUiThread()) {
        fn();
        return true;
    }
    if (stop && stop->stopRequested())
        return false;

    auto call = std::make_shared<Call>();
    call->fn = &fn;
    int wakerId = 0;
    if (stop)
        wakerId = stop->addWaker([call] {
            std::lock_guard lock(call->mutex);
            call->cv.notify_all();
        });

    std::unique_lock handOff(g_handOff);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call] {
            handOffFence();
            {
                std::lock_guard lock(call->mutex);
                if (call->state != CallState::Pending)
                    return; // the caller gave up waiting; its closure may be gone
                call->state = CallState::Running;
            }
            try {
                (*call->fn)();
            } catch (...) {
                call->error = std::current_exception();
            }
            std::lock_guard lock(call->mutex);
            call->state = CallState::Done;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    handOff.unlock();
    g_waitingCallers.fetch_add(1, std::memory_order_acq_rel);

    bool ran = true;
    std::exception_ptr error;
    {
        std::unique_lock lock(call->mutex);
        call->cv.wait(lock, [&] {
            if (call->state == CallState::Done)
                return true;
            // A call already running finishes: the UI thread is busy with it,
            // so it cannot be the one waiting for us.
            return call->state == CallState::Pending && stop && stop->stopRequested();
        });
        if (call->state == CallState::Pending) {
            call->state = CallState::Abandoned;
            ran = false;
        }
        // Taken out here so the exception is released by this thread alone,
        // not by whichever thread drops the last reference to the call.
        error = std::move(call->error);
    }
    g_waitingCallers.fetch_sub(1, std::memory_order_acq_rel);
    if (stop)
        stop->removeWaker(wakerId);
    if (error)
        std::rethrow_exception(error);
    return ran;
}

int waitingCallers()
{
    return g_waitingCallers.load(std::memory_order_acquire);
}

void post(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    std::lock_guard handOff(g_handOff);
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            handOffFence();
            fn();
        },
        Qt::QueuedConnection);
}

} // namespace UiThread
