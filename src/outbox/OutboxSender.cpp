/*
 * Runs one thread that attempts uploads, then sleeps on a condition variable until the next due
 * time or a wake. Each pass first sends what sendDirect() left in memory, then calls round(),
 * whose return value sets the length of the sleep. The send function's outcome decides whether a
 * stored entry is deleted, marked failed or rescheduled. m_stop, m_woken and m_direct are shared
 * with callers and changed under m_mutex, while loop() keeps its store on the sender's thread.
 */
#include "outbox/OutboxSender.h"

#include "ai/AiClient.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>

namespace {

QString describe(const OutboxStore::Entry &e)
{
    return QStringLiteral("%1 %2").arg(OutboxStore::kindName(e.kind), QString::number(e.id));
}

} // namespace

OutboxSender::OutboxSender(QString path, SendFn send, ClockFn clock)
    : m_path(std::move(path)), m_send(std::move(send)), m_clock(std::move(clock))
{
}

OutboxSender::~OutboxSender()
{
    stop();
}

int64_t OutboxSender::wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::optional<int64_t> OutboxSender::round(OutboxStore &store)
{
    for (;;) {
        const int64_t now = m_clock();
        std::optional<OutboxStore::Entry> entry = store.nextDue(now);
        if (!entry)
            return store.earliestPending();
        // Checked before sending, so an entry found eight days old after a long shutdown is marked
        // failed without another attempt. retryNow() resets createdMs and so restarts the seven
        // days.
        if (now - entry->createdMs >= GiveUpMs) {
            store.markFailed(entry->id, QStringLiteral("7天未能送达"));
            OutboxLog(
                QStringLiteral("发件箱放弃%1: 7天未能送达[%2]").arg(describe(*entry), entry->lastError));
            continue;
        }
        const Result r = m_send(*entry);
        switch (r.outcome) {
        case Outcome::Delivered:
            // Deleted only after the server took it: a process killed in between sends the entry
            // again rather than losing it.
            store.remove(entry->id);
            m_delayMs = FirstDelayMs;
            break;
        case Outcome::Refused:
            store.markFailed(entry->id, r.error);
            OutboxLog(QStringLiteral("发件箱放弃%1: 服务器拒绝[%2]").arg(describe(*entry), r.error));
            break;
        case Outcome::Retry: {
            // The clock is read again because the send may have taken long: the delay counts from
            // its end.
            const int64_t next = m_clock() + m_delayMs;
            store.scheduleRetry(entry->id, next, r.error);
            // Failures in a row wait 1, 2, 4, 8, 16 and 32 s; the next doubling, 64, is capped at
            // 60.
            m_delayMs = std::min(m_delayMs * 2, MaxDelayMs);
            return next;
        }
        }
    }
}

void OutboxSender::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { loop(); });
}

void OutboxSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // Joined without holding the mutex, which loop() needs to see m_stop; holding it here would
    // deadlock.
    if (m_thread.joinable())
        m_thread.join();
}

void OutboxSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_all();
}

void OutboxSender::sendDirect(OutboxStore::Entry entry)
{
    {
        std::lock_guard lock(m_mutex);
        m_direct.push_back(std::move(entry));
        m_woken = true;
    }
    m_cv.notify_all();
}

void OutboxSender::loop()
{
    // The connection is made, used and removed on this thread alone.
    std::unique_ptr<OutboxStore> store;
    if (!m_path.isEmpty()) {
        try {
            store = std::make_unique<OutboxStore>(m_path);
        } catch (const std::exception &e) {
            OutboxLog(QStringLiteral("发件箱不可用, 直接上传[%1]").arg(errorText(e)), true);
        }
    }
    for (;;) {
        std::deque<OutboxStore::Entry> direct;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            direct.swap(m_direct);
            // Cleared before the round, so an entry queued while it runs sets the flag again and
            // the wait below ends at once.
            m_woken = false;
        }
        for (const OutboxStore::Entry &e : direct) {
            const Result r = m_send(e);
            if (r.outcome != Outcome::Delivered)
                OutboxLog(QStringLiteral("直接上传%1失败[%2]").arg(describe(e), r.error));
        }
        std::optional<int64_t> next;
        if (store) {
            try {
                next = round(*store);
                store->checkpoint();
                Health::SetOutboxLength(store->count());
            } catch (const std::exception &e) {
                OutboxLog(QStringLiteral("发件箱发送出错[%1]").arg(errorText(e)));
                // A database error waits a full minute instead of spinning.
                next = m_clock() + MaxDelayMs;
            }
        }
        std::unique_lock lock(m_mutex);
        const auto ready = [this] { return m_stop || m_woken || !m_direct.empty(); };
        if (next) {
            const int64_t waitMs = std::max<int64_t>(0, *next - m_clock());
            m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        } else {
            // qmrctl outbox retry changes the file behind this thread's back: look again now and then.
            m_cv.wait_for(lock, std::chrono::milliseconds(MaxDelayMs), ready);
        }
    }
}

OutboxSender::Result OutboxSender::sendToAiServer(const OutboxStore::Entry &entry,
                                                  const std::function<bool()> &abort)
{
    try {
        AiEndpoint endpoint = AiEndpoint::FromSettings();
        endpoint.AbortCheck = abort;
        const HttpResponse r =
            entry.kind == OutboxStore::Kind::UploadLog
                ? AIPostUploadLog(entry.image, QString::fromUtf8(entry.info), entry.billId, endpoint)
                : AIPostModify(entry.image, entry.info, endpoint);
        if (r.ok())
            return {Outcome::Delivered, {}};
        // A 404 is final for this entry; a 503 falls through to Retry, and so does an exception.
        if (r.status >= 400 && r.status < 500)
            return {Outcome::Refused, r.failureText()};
        return {Outcome::Retry, r.failureText()};
    } catch (const std::exception &e) {
        return {Outcome::Retry, errorText(e)};
    }
}
