#include "recognition/WorkingThread.h"

#include "foundation/JsonMapping.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QFileInfo>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kCycleSleep{10};

QString recognitionLogName()
{
    QString exe = QFileInfo(QmrPaths::executableName()).completeBaseName();
    if (exe.isEmpty())
        exe = QStringLiteral("QMRClient");
    return QStringLiteral("Recognition_") + exe;
}

// Runs `step`; an error of it is raised again as "<prefix>[<message>]".
template <class Step> auto wrapped(const QString &prefix, Step &&step) -> decltype(step())
{
    try {
        return step();
    } catch (...) {
        throw QmrError(wrapMessage(prefix, currentErrorText()));
    }
}

int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The answer of one request as a tray: an answer whose envelope reports a
// failure is an error however many boxes it lists, since a server that failed
// has not recognised anything worth billing.
TAiPredict readTray(const QString &answerText)
{
    TAiPredict answer = MapFromJson<TAiPredict>(answerText);
    if (!answer.Success || answer.Code != 0) {
        const QString msg = answer.Msg.trimmed().left(AiMaxMessageChars);
        throw QmrError(msg.isEmpty() ? QStringLiteral("未知错误") : msg);
    }
    return answer;
}

// Removes the boxes that name no dish: there is nothing to bill for them.
qsizetype dropBoxesWithoutDish(TAiPredict &answer)
{
    return answer.Data.removeIf([](const TAiPredictData &box) { return box.Food.ID.trimmed().isEmpty(); });
}

} // namespace

TWorkingThread::TWorkingThread(TPredictProc predict, TClock clock)
    : FLog(recognitionLogName()), m_predict(predict ? std::move(predict) : TPredictProc(AIPredict)),
      FDataList(&FLog), m_clock(clock ? std::move(clock) : TClock(steadyMilliseconds))
{
    FDataList.SetOnAddOrder([this](const TAiPredictDataArray &data) { StoreAndForward(data); });
}

TWorkingThread::~TWorkingThread()
{
    // Stop first, so that a pending hand-over to the UI thread (which may be
    // this very caller) is abandoned and a request in flight is aborted;
    // then open the gate so that a suspended loop wakes up and sees the stop.
    m_stop.requestStop();
    {
        std::lock_guard lock(m_gateMutex);
        m_gateOpen = true;
    }
    m_gateCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TWorkingThread::Start()
{
    if (m_thread.joinable() || m_stop.stopRequested())
        return;
    m_thread = std::thread([this] { Execute(); });
}

void TWorkingThread::Suspend()
{
    std::lock_guard lock(m_gateMutex);
    m_gateOpen = false;
}

void TWorkingThread::Resume()
{
    {
        std::lock_guard lock(m_gateMutex);
        m_gateOpen = true;
    }
    m_gateCv.notify_all();
}

bool TWorkingThread::Suspended() const
{
    std::lock_guard lock(m_gateMutex);
    return !m_gateOpen;
}

void TWorkingThread::Clear()
{
    FNeedClear.store(true, std::memory_order_release);
}

TWorkingThread::TStoredResult TWorkingThread::Stored() const
{
    std::lock_guard lock(m_storedMutex);
    return {FStoredIMG, FStoredAiRInfo};
}

void TWorkingThread::SetOnSyncError(TInfoProc proc)
{
    std::lock_guard lock(m_procMutex);
    FOnSyncError = std::move(proc);
}

void TWorkingThread::SetOnGetImage(TGetImageProc proc)
{
    std::lock_guard lock(m_procMutex);
    FGetImageProc = std::move(proc);
}

void TWorkingThread::SetOnUpdateView(TUpdateViewProc proc)
{
    std::lock_guard lock(m_procMutex);
    FUpdateViewProc = std::move(proc);
}

void TWorkingThread::SetOnAddOrder(TAddOrderProc proc)
{
    std::lock_guard lock(m_procMutex);
    FAddOrderProc = std::move(proc);
}

QString TWorkingThread::LogName() const
{
    return FLog.LogName();
}

bool TWorkingThread::Parked() const
{
    std::lock_guard lock(m_gateMutex);
    return m_parked;
}

bool TWorkingThread::WaitForRun()
{
    std::unique_lock lock(m_gateMutex);
    m_parked = true;
    m_gateCv.wait(lock, [this] { return m_gateOpen || m_stop.stopRequested(); });
    m_parked = false;
    return m_gateOpen && !m_stop.stopRequested();
}

void TWorkingThread::Execute()
{
    m_intervalStart = m_clock();
    m_serverMissingReported = false;
    while (!m_stop.stopRequested()) {
        try {
            if (!Cycle())
                break;
        } catch (...) {
            if (m_stop.stopRequested())
                break;
            try {
                LogError(QStringLiteral("TWorkingThread线程发生未处理异常[%1],线程将继续运行")
                             .arg(currentErrorText()));
            } catch (...) {
                // The error sink itself failed; the entry is in the log and the loop goes on.
            }
        }
    }
}

bool TWorkingThread::Cycle()
{
    if (!m_stop.sleepFor(kCycleSleep))
        return false;
    if (!WaitForRun())
        return !m_stop.stopRequested();

    const TSetting settings = Settings::Snapshot();
    if (!settings.Timely && m_clock() - m_intervalStart < settings.MatchInterval)
        return true;

    if (settings.AIServer.isEmpty()) {
        if (!m_serverMissingReported) {
            // Set first: a failing error sink must not turn this into a report every 10 ms.
            m_serverMissingReported = true;
            LogError(QStringLiteral("未设置识别服务器"));
        }
        return true;
    }
    m_serverMissingReported = false;

    try {
        Recognise(settings);
    } catch (...) {
        // A request aborted because the thread is going away is no failure to report.
        if (m_stop.stopRequested())
            return false;
        LogError(wrapMessage(QStringLiteral("图像识别失败"), currentErrorText()));
    }
    return true;
}

void TWorkingThread::Recognise(const TSetting &settings)
{
    if (FNeedClear.exchange(false, std::memory_order_acq_rel))
        FDataList.Clear();

    // The picture and the answer of this cycle are kept apart until the
    // answer has been read: a failed cycle leaves the last pair as it was.
    QByteArray image;
    const bool gotImage = wrapped(QStringLiteral("保存图像失败"), [&] {
        const TGetImageProc getImage = handler(FGetImageProc);
        return getImage && getImage(QStringLiteral(".") + settings.IMGFormat, image);
    });
    if (!gotImage || image.isEmpty())
        return;

    QString answerText;
    TAiPredict answer = wrapped(QStringLiteral("调用Ai接口失败"), [&] {
        AiEndpoint endpoint;
        endpoint.Server = settings.AIServer;
        endpoint.ImageFormat = settings.IMGFormat;
        endpoint.AbortCheck = [this] { return m_stop.stopRequested(); };
        answerText = m_predict(image, endpoint);
        return readTray(answerText);
    });
    if (const qsizetype dropped = dropBoxesWithoutDish(answer))
        FLog.Log(TFileLog::LevelNormal, QStringLiteral("识别结果中有%1个框没有菜品ID,已忽略").arg(dropped));

    if (const TUpdateViewProc updateView = handler(FUpdateViewProc)) {
        m_answerImage = image;
        updateView(answer.Data, FDataList.MatchingCount());
        m_answerImage.clear();
    }

    FLastIMG = std::move(image);
    FLastAiRInfo = std::move(answerText);
    m_intervalStart = m_clock();

    wrapped(QStringLiteral("本地逻辑执行失败"), [&] { FDataList.AddData(answer); });
}

void TWorkingThread::StoreAndForward(const TAiPredictDataArray &AData)
{
    {
        // Published as one unit: a reader gets this pair or the previous one.
        std::lock_guard lock(m_storedMutex);
        FStoredIMG = FLastIMG;
        FStoredAiRInfo = FLastAiRInfo;
    }
    if (const TAddOrderProc addOrder = handler(FAddOrderProc))
        addOrder(AData);
}

void TWorkingThread::LogError(const QString &AError)
{
    FLog.Log(TFileLog::LevelError, AError);
    if (const TInfoProc onError = handler(FOnSyncError))
        UiThread::runSync([&] { onError(AError); }, &m_stop);
}
