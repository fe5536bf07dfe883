#pragma once

#include "ai/AiClient.h"
#include "foundation/FileLog.h"
#include "foundation/Setting.h"
#include "foundation/UiThread.h"
#include "recognition/PredictList.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The recognition loop of one main window: asks the window for a picture,
// posts it to the AI server, shows every answer, and feeds the answers to the
// stabiliser, which decides when a tray is final. Every recognition request
// of the program is made on this thread, one at a time.
//
// Created suspended: nothing runs until Start(). The destructor ends the
// thread in every state (running, suspended, inside an AI request, inside a
// hand-over to the UI thread) without waiting out a time-out. It waits for
// the loop to end, so it must not run inside one of the thread's own handlers.
class TWorkingThread {
public:
    // Fills `AStream` with one image encoded as the extension `AExt` names
    // (".jpg"); gives false when no image can be given now.
    using TGetImageProc = std::function<bool(const QString &AExt, QByteArray &AStream)>;
    // Every answer, with the stabiliser's count from before the answer was added.
    using TUpdateViewProc = std::function<void(const TAiPredictDataArray &AData, uint32_t AMatchingCount)>;
    using TAddOrderProc = ::TAddOrderProc;
    using TInfoProc = std::function<void(const QString &AInfo)>;
    // Posts one image to the recognition server named by the endpoint and
    // gives the answer text; raises on failure. It must give up promptly once
    // the endpoint's abort check holds (the thread is being destroyed).
    using TPredictProc = std::function<QString(const QByteArray &AImage, const AiEndpoint &AEndpoint)>;
    // Milliseconds on a clock that never goes back; MatchInterval is measured
    // on it. Called on the worker's thread only.
    using TClock = std::function<int64_t()>;

    // The image and answer text that belong to the last final result, always
    // taken together so that an upload never pairs a picture with another
    // picture's answer.
    struct TStoredResult {
        QByteArray IMG;
        QString AiRInfo;
    };

    // Without `predict` the AI server's recognition (AIPredict) is used;
    // without `clock`, the system's monotonic clock.
    explicit TWorkingThread(TPredictProc predict = {}, TClock clock = {});
    ~TWorkingThread();
    TWorkingThread(const TWorkingThread &) = delete;
    TWorkingThread &operator=(const TWorkingThread &) = delete;

    // Starts the loop once; later calls do nothing.
    void Start();
    // Takes effect before the next cycle, never in the middle of one.
    void Suspend();
    void Resume();
    bool Suspended() const;
    // True while the loop waits at the closed gate: after Suspend, the cycle
    // that was under way has ended and no other begins until Resume.
    bool Parked() const;
    // The stabiliser is cleared by the thread itself at the start of its next
    // cycle; an answer of a request in flight is still added before that.
    void Clear();

    // The image the answer being shown was recognised on. Only for the
    // OnUpdateView handler, on this thread, while it runs: a correction must
    // be uploaded with the picture its rectangles belong to.
    QByteArray AnswerImage() const { return m_answerImage; }

    TStoredResult Stored() const;

    // Handlers may be set at any time; each is taken under a lock per use.
    // OnSyncError runs on the UI thread; the others run on this thread, and
    // their UI work must be handed over with UiThread::runSync and stopSignal().
    void SetOnSyncError(TInfoProc proc);
    void SetOnGetImage(TGetImageProc proc);
    void SetOnUpdateView(TUpdateViewProc proc);
    void SetOnAddOrder(TAddOrderProc proc);

    // Raised when the thread is being destroyed: pending hand-overs and
    // waiting image providers give up on it.
    StopSignal &stopSignal() { return m_stop; }
    QString LogName() const;

private:
    void Execute();
    // One pass of the loop; gives false when the thread is to end.
    bool Cycle();
    bool WaitForRun();
    void Recognise(const TSetting &settings);
    void StoreAndForward(const TAiPredictDataArray &AData);
    void LogError(const QString &AError);

    template <class Proc> Proc handler(const Proc &slot) const
    {
        std::lock_guard lock(m_procMutex);
        return slot;
    }

    TFileLog FLog;
    StopSignal m_stop;
    TPredictProc m_predict;

    mutable std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    bool m_gateOpen = true; // the run gate: open = running
    bool m_parked = false;  // the loop waits at the closed gate

    std::atomic<bool> FNeedClear{false};

    mutable std::mutex m_procMutex;
    TInfoProc FOnSyncError;
    TGetImageProc FGetImageProc;
    TUpdateViewProc FUpdateViewProc;
    TAddOrderProc FAddOrderProc;

    // Touched only by the loop.
    TPredictList FDataList;
    QByteArray FLastIMG;
    QByteArray m_answerImage;
    QString FLastAiRInfo;
    bool m_serverMissingReported = false;
    TClock m_clock;
    int64_t m_intervalStart = 0; // m_clock at the start or the last successful request

    mutable std::mutex m_storedMutex;
    QByteArray FStoredIMG;
    QString FStoredAiRInfo;

    std::thread m_thread;
};
