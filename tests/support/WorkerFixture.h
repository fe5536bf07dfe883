#pragma once

// One recognition worker with recording handlers, for the worker's own tests
// and for the screens that drive one. The handlers run on the worker's thread
// and record under `mu`; the test thread is the UI thread and pumps events
// while it waits (waitFor), so hand-overs and error reports reach it.
//
// Link the test target with qmr_recognition.

#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "recognition/WorkingThread.h"

#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// A worker clock that stands still until the test moves it. It counts its
// readings, so a test can wait until the worker has looked at the time (and
// so has decided about a cycle) without sleeping.
class ManualClock {
public:
    TWorkingThread::TClock clock()
    {
        return [this] {
            m_reads.fetch_add(1, std::memory_order_acq_rel);
            return m_now.load(std::memory_order_acquire);
        };
    }
    void advance(int64_t ms) { m_now.fetch_add(ms, std::memory_order_acq_rel); }
    int64_t reads() const { return m_reads.load(std::memory_order_acquire); }

private:
    std::atomic<int64_t> m_now{1000};
    std::atomic<int64_t> m_reads{0};
};

class WorkerFixture : public ::testing::Test {
protected:
    struct Update {
        QStringList keys;
        uint32_t matchingCount;
    };
    struct Order {
        QStringList keys;
        TWorkingThread::TStoredResult stored; // as seen by the handler
    };

    static QStringList keysOf(const TAiPredictDataArray &data)
    {
        QStringList keys;
        for (const auto &box : data)
            keys << box.Food.ID;
        return keys;
    }

    // The recognition server the worker is pointed at.
    virtual QString aiServer() const { return QStringLiteral("127.0.0.1:9"); }

    // Every request at once (no interval, no high-performance mode), two
    // equal answers make a tray final, images as JPEG.
    void SetUp() override
    {
        m_saved = Settings::Snapshot();
        const QString server = aiServer();
        Settings::Update(
            [&](TSetting &s) {
                s.AIServer = server;
                s.MatchInterval = 0;
                s.Timely = false;
                s.MatchingCount = 2;
                s.IMGFormat = QStringLiteral("jpg");
            },
            false);
    }

    void TearDown() override
    {
        thread.reset();
        Settings::Update([this](TSetting &s) { s = m_saved; }, false);
    }

    // A new worker (the old one goes first: one writer per log file). Without
    // `predict` it calls the AI server; without `clock` it uses the system's.
    // Images are those queued in `images`, then, while `endlessImages`,
    // "img1", "img2", ...; `imageError` makes the provider raise.
    void create(TWorkingThread::TPredictProc predict = {}, TWorkingThread::TClock clock = {})
    {
        thread.reset();
        thread = std::make_unique<TWorkingThread>(std::move(predict), std::move(clock));
        thread->SetOnGetImage([this](const QString &ext, QByteArray &stream) {
            std::lock_guard lock(mu);
            extensions << ext;
            if (imageError)
                throw QmrError(QStringLiteral("camera gone"));
            if (images.empty()) {
                if (!endlessImages)
                    return false;
                stream = "img" + QByteArray::number(++imageCounter);
                return true;
            }
            stream = images.front();
            images.pop_front();
            return true;
        });
        thread->SetOnUpdateView([this](const TAiPredictDataArray &data, uint32_t count) {
            std::lock_guard lock(mu);
            updates.push_back({keysOf(data), count});
        });
        // Handlers use the raw pointer: the test's unique_ptr changes while the thread is destroyed.
        TWorkingThread *self = thread.get();
        thread->SetOnAddOrder([this, self](const TAiPredictDataArray &data) {
            Order o{keysOf(data), self->Stored()};
            std::lock_guard lock(mu);
            orders.push_back(o);
        });
        thread->SetOnSyncError([this](const QString &text) {
            EXPECT_TRUE(UiThread::isUiThread());
            std::lock_guard lock(mu);
            errors << text;
        });
    }

    // Pumps the UI thread's events until `done` (read under `mu`) holds.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000)
    {
        return pumpUntil(
            [&] {
                std::lock_guard lock(mu);
                return done();
            },
            timeoutMs);
    }

    template <class T> T locked(const T &value)
    {
        std::lock_guard lock(mu);
        return value;
    }

    ScopedDataRoot root; // the worker's log goes below it
    std::mutex mu;
    std::deque<QByteArray> images;
    bool endlessImages = true;
    bool imageError = false;
    int imageCounter = 0;
    QStringList extensions;
    std::vector<Update> updates;
    std::vector<Order> orders;
    QStringList errors;
    std::unique_ptr<TWorkingThread> thread;

private:
    TSetting m_saved;
};

} // namespace testsupport
