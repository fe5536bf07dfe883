#pragma once

#include "foundation/UiThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Messages of background work, collected by category so a failure repeated
// every few hundred milliseconds reaches the title line once, not as a flood.
// Within a category the waiting messages are distinct (letter case ignored)
// and come out in sorted order; categories take turns.
class TMessageQueue {
public:
    struct TMessageInfo {
        QString Category;
        QString Message;
    };

    TMessageQueue() = default;
    TMessageQueue(const TMessageQueue &) = delete;
    TMessageQueue &operator=(const TMessageQueue &) = delete;

    // Callable from any thread.
    void Enqueue(const QString &ACategory, const QString &AMsessage);
    // Gives the next message, refilling the ready queue with one message per
    // category when it has run dry.
    bool Dequeue(QString &ACategory, QString &AMessage);
    // Messages not yet taken out, in the ready queue and in every category.
    int Count();

    // Case-insensitive, locale-aware order of the messages of one category;
    // 0 means the two count as the same message.
    static int CompareMessages(const QString &a, const QString &b);

private:
    // Sorted, duplicate-free list of the messages waiting in one category.
    using TMessageList = QStringList;

    std::mutex m_lock;
    std::deque<TMessageInfo> FQuque;
    std::map<QString, TMessageList> FDict;
};

// The one thread that feeds the queue's messages to the title line. It runs
// for the whole life of the process; the main window sets the sink when it is
// first shown and clears it when it goes.
class TMessageQueueThread {
public:
    using TUpdateMessageProc = std::function<void(const QString &ACategory, const QString &AMessage)>;

    struct Options {
        std::chrono::milliseconds pollInterval{10};
        // After this long without a message the empty message clears the line.
        std::chrono::milliseconds idleInterval{3000};
        // Called on the message thread right before a delivery is handed to the
        // UI thread (lets tests stop the thread while a hand-over waits).
        std::function<void()> beforeHandOver;
    };

    static inline const QString ErrorCategory = QStringLiteral("消息线程异常");

    // Created suspended; Start() runs the loop.
    TMessageQueueThread();
    explicit TMessageQueueThread(Options options);
    ~TMessageQueueThread(); // stops and waits
    TMessageQueueThread(const TMessageQueueThread &) = delete;
    TMessageQueueThread &operator=(const TMessageQueueThread &) = delete;

    void Start();
    // Asks the loop to end, abandons a delivery still waiting for the UI
    // thread, and waits for the thread. Call from the UI thread (or any thread
    // but the message thread itself).
    void Stop();

    void Enqueue(const QString &ACategory, const QString &AMsessage);
    int PendingCount() { return FMessageQueue.Count(); }

    // Set and cleared on the UI thread, also while the thread runs. A delivery
    // reads the sink on the UI thread at the moment it runs, so once cleared
    // the old sink is never called again.
    TUpdateMessageProc OnUpdateMessage() const;
    void SetOnUpdateMessage(TUpdateMessageProc proc);

private:
    void Execute();
    void DoUpdateMessage(const QString &ACategory, const QString &AMessage);

    Options m_options;
    TMessageQueue FMessageQueue;
    mutable std::mutex m_sinkLock;
    TUpdateMessageProc FOnUpdateMessage;
    StopSignal m_stop;
    std::thread m_thread;
};

// The process's message thread, or none before its module started and once
// it is being stopped.
TMessageQueueThread *MessageThread();

namespace MessageQueueModule {
// Creates and starts the process's message thread.
void Start();
// Clears MessageThread(), then stops and frees the thread.
void Stop();
} // namespace MessageQueueModule
