#include "foundation/MessageQueue.h"

#include "foundation/QmrError.h"

#include <algorithm>
#include <optional>

int TMessageQueue::CompareMessages(const QString &a, const QString &b)
{
    const int c = QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
    if (c != 0)
        return c;
    // Some collations call distinct texts equal (ignorable characters); the
    // plain case-insensitive order keeps such messages apart.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

void TMessageQueue::Enqueue(const QString &ACategory, const QString &AMsessage)
{
    std::lock_guard lock(m_lock);
    TMessageList &list = FDict[ACategory];
    const auto less = [](const QString &x, const QString &y) { return CompareMessages(x, y) < 0; };
    const auto at = std::lower_bound(list.begin(), list.end(), AMsessage, less);
    if (at != list.end() && CompareMessages(*at, AMsessage) == 0)
        return; // the same message is still waiting
    list.insert(at, AMsessage);
}

bool TMessageQueue::Dequeue(QString &ACategory, QString &AMessage)
{
    std::lock_guard lock(m_lock);
    if (FQuque.empty()) {
        for (auto &[category, list] : FDict) {
            if (list.isEmpty())
                continue;
            FQuque.push_back(TMessageInfo{category, list.takeFirst()});
        }
    }
    if (FQuque.empty())
        return false;
    ACategory = std::move(FQuque.front().Category);
    AMessage = std::move(FQuque.front().Message);
    FQuque.pop_front();
    return true;
}

int TMessageQueue::Count()
{
    std::lock_guard lock(m_lock);
    qsizetype n = qsizetype(FQuque.size());
    for (const auto &[category, list] : FDict)
        n += list.size();
    return int(n);
}

TMessageQueueThread::TMessageQueueThread() : TMessageQueueThread(Options{}) {}

TMessageQueueThread::TMessageQueueThread(Options options) : m_options(std::move(options)) {}

TMessageQueueThread::~TMessageQueueThread()
{
    Stop();
}

void TMessageQueueThread::Start()
{
    if (m_thread.joinable())
        return;
    m_stop.reset();
    m_thread = std::thread([this] { Execute(); });
}

void TMessageQueueThread::Stop()
{
    m_stop.requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void TMessageQueueThread::Enqueue(const QString &ACategory, const QString &AMsessage)
{
    FMessageQueue.Enqueue(ACategory, AMsessage);
}

TMessageQueueThread::TUpdateMessageProc TMessageQueueThread::OnUpdateMessage() const
{
    std::lock_guard lock(m_sinkLock);
    return FOnUpdateMessage;
}

void TMessageQueueThread::SetOnUpdateMessage(TUpdateMessageProc proc)
{
    std::lock_guard lock(m_sinkLock);
    FOnUpdateMessage = std::move(proc);
}

void TMessageQueueThread::Execute()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastMessageAt; // the stopwatch; empty while stopped

    while (!m_stop.stopRequested()) {
        if (!m_stop.sleepFor(m_options.pollInterval))
            break;
        QString errorMessage;
        try {
            QString category, message;
            if (FMessageQueue.Dequeue(category, message)) {
                lastMessageAt = Clock::now();
                DoUpdateMessage(category, message);
            } else if (lastMessageAt && Clock::now() - *lastMessageAt > m_options.idleInterval) {
                lastMessageAt.reset();
                DoUpdateMessage(QString(), QString());
            }
            continue;
        } catch (const std::exception &e) {
            errorMessage = errorText(e);
        } catch (...) {
            errorMessage = QStringLiteral("未知异常");
        }
        // The error is a message of its own: it is cleared like any other, and
        // a sink that fails on it too must not end the loop.
        lastMessageAt = Clock::now();
        try {
            DoUpdateMessage(ErrorCategory, errorMessage);
        } catch (...) {
            qWarning("message thread: the error message [%s] failed too: %s", qUtf8Printable(errorMessage),
                     qUtf8Printable(currentErrorText()));
        }
    }
}

void TMessageQueueThread::DoUpdateMessage(const QString &ACategory, const QString &AMessage)
{
    // No sink: the message is dropped here, without waking the UI thread (whose
    // event loop may not even run yet).
    if (!OnUpdateMessage())
        return;
    if (m_options.beforeHandOver)
        m_options.beforeHandOver();
    UiThread::runSync(
        [&] {
            // Read again on the UI thread: the sink may have been cleared while
            // this call waited, and its owner may be gone.
            const TUpdateMessageProc sink = OnUpdateMessage();
            if (sink)
                sink(ACategory, AMessage);
        },
        &m_stop);
}

namespace {
std::unique_ptr<TMessageQueueThread> g_owner;
std::atomic<TMessageQueueThread *> g_thread{nullptr};
} // namespace

TMessageQueueThread *MessageThread()
{
    return g_thread.load(std::memory_order_acquire);
}

namespace MessageQueueModule {

void Start()
{
    if (g_owner)
        return;
    g_owner = std::make_unique<TMessageQueueThread>();
    g_owner->Start();
    g_thread.store(g_owner.get(), std::memory_order_release);
}

void Stop()
{
    g_thread.store(nullptr, std::memory_order_release);
    g_owner.reset();
}

} // namespace MessageQueueModule
