#include "foundation/OffUi.h"

#include "foundation/QmrError.h"
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <mutex>

namespace OffUi {

namespace {

// One started task. The UI-side members are touched on the UI thread only;
// the pool thread writes the outcome before the hand-over that delivers it.
struct Job {
    std::atomic<bool> cancelled{false};
    QPointer<QObject> context;
    QMetaObject::Connection watch;
    std::function<void()> work;
    std::function<void()> done;
    ErrorHandler failed;
    bool threw = false;
    QString error;
};

thread_local const std::atomic<bool> *t_cancelled = nullptr;
std::atomic<int> g_pending{0};

// Qt hands a runnable to its pool thread under its own locks, which
// ThreadSanitizer cannot see; this lock, taken around the start and again
// before the task reads its captures, makes that hand-off visible to it.
std::mutex g_startFence;

// The pool of screen tasks. A request may take its full time-out, so these
// do not share the small global pool; it ends with the application object,
// whose children are freed after the event loop has stopped delivering.
QThreadPool *pool()
{
    static QPointer<QThreadPool> p;
    if (!p) {
        p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("OffUi"));
        p->setMaxThreadCount(8);
    }
    return p;
}

void deliver(const std::shared_ptr<Job> &job)
{
    // A task that ends while the application goes away has no one to tell.
    if (!QCoreApplication::instance()) {
        g_pending.fetch_sub(1);
        return;
    }
    UiThread::post([job] {
        QObject::disconnect(job->watch);
        // Taken out first: the handlers are released here on the UI thread, delivered or not.
        std::function<void()> done = std::move(job->done);
        ErrorHandler failed = std::move(job->failed);
        g_pending.fetch_sub(1);
        if (!job->context)
            return;
        try {
            if (!job->threw) {
                if (done)
                    done();
            } else if (failed) {
                failed(job->error);
            }
        } catch (const std::exception &e) {
            // Handlers report their own failures; one that escapes must not cross the event loop.
            qWarning("OffUi: a result handler raised: %s", e.what());
        }
    });
}

} // namespace

bool cancelled()
{
    return t_cancelled && t_cancelled->load(std::memory_order_acquire);
}

int pending()
{
    return g_pending.load();
}

namespace detail {

void start(QObject *context, std::function<void()> work, std::function<void()> done, ErrorHandler failed)
{
    if (!context)
        return;
    auto job = std::make_shared<Job>();
    job->context = context;
    job->work = std::move(work);
    job->done = std::move(done);
    job->failed = std::move(failed);
    job->watch = QObject::connect(context, &QObject::destroyed,
                                  [job] { job->cancelled.store(true, std::memory_order_release); });
    g_pending.fetch_add(1);

    std::lock_guard fence(g_startFence);
    pool()->start(QRunnable::create([job] {
        {
            std::lock_guard seen(g_startFence);
        }
        t_cancelled = &job->cancelled;
        try {
            job->work();
        } catch (const QmrError &e) {
            job->threw = true;
            job->error = e.message();
        } catch (const std::exception &e) {
            job->threw = true;
            job->error = QString::fromUtf8(e.what());
        } catch (...) {
            job->threw = true;
            job->error = QStringLiteral("未知错误");
        }
        t_cancelled = nullptr;
        job->work = nullptr; // its captures go on this thread, where they were used
        deliver(job);
    }));
}

} // namespace detail

} // namespace OffUi
