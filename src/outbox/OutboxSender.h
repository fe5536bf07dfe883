#pragma once

#include "outbox/OutboxStore.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Delivers the outbox from its own thread. Entries go oldest first; one that
// the server takes is deleted. A refusal the server may get over (5xx, no
// answer, no connection) puts the whole outbox on hold for a back-off that
// starts at 1 s and doubles up to 60 s, and starts over after any delivery.
// A 4xx answer, or 7 days without delivery, marks the entry failed: it is kept
// for support (qmrctl outbox) and logged.
class OutboxSender {
public:
    enum class Outcome { Delivered, Retry, Refused };
    struct Result {
        Outcome outcome = Outcome::Delivered;
        QString error;
    };
    using SendFn = std::function<Result(const OutboxStore::Entry &)>;
    using ClockFn = std::function<int64_t()>;

    static constexpr int64_t FirstDelayMs = 1000;
    static constexpr int64_t MaxDelayMs = 60000;
    static constexpr int64_t GiveUpMs = int64_t(7) * 24 * 3600 * 1000;

    // `path` empty: no database, only uploads handed to sendDirect() go out.
    OutboxSender(QString path, SendFn send, ClockFn clock = wallClock);
    ~OutboxSender(); // stop()
    OutboxSender(const OutboxSender &) = delete;
    OutboxSender &operator=(const OutboxSender &) = delete;

    // One round on the calling thread: every due entry until one must wait.
    // Returns when the next entry falls due, none when nothing is pending.
    std::optional<int64_t> round(OutboxStore &store);
    int64_t delayMs() const { return m_delayMs; }

    void start();
    void stop();
    // Something was queued: look at once.
    void wake();
    // Without a usable database: one attempt from the sender's thread, a failure logged.
    void sendDirect(OutboxStore::Entry entry);

    // The sender's answer of the real AI server.
    static Result sendToAiServer(const OutboxStore::Entry &entry, const std::function<bool()> &abort);
    static int64_t wallClock();

private:
    void loop();

    QString m_path;
    SendFn m_send;
    ClockFn m_clock;
    int64_t m_delayMs = FirstDelayMs;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_woken = false;
    std::deque<OutboxStore::Entry> m_direct;
    std::thread m_thread;
};
