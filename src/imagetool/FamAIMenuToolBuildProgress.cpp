/*
 * Runs a model build on a worker thread and mirrors its progress in a small fixed-size box. Init
 * claims a process-wide flag and starts Execute, which starts the build, polls the server's state
 * and hands each result to the UI thread through UiThread::runSync; the worker touches widgets
 * only inside those hand-overs. On success the box releases itself and calls the close handler
 * with true. On failure it stays open with the error text and a close button.
 */
#include "imagetool/FamAIMenuToolBuildProgress.h"

#include "ai/AiLibrary.h"
#include "foundation/FileLog.h"
#include "foundation/QmrError.h"
#include "ui/TapButton.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <atomic>
#include <chrono>

namespace {
// Shared by all boxes of the process; atomic because the UI thread claims it and the worker clears
// it.
std::atomic<bool> g_running{false};
std::atomic<int> g_pollMs{1000};
} // namespace

TFamAIMenuTool_BuildProgress::TFamAIMenuTool_BuildProgress(QWidget *AOwner) : TFamModal(AOwner)
{
    setObjectName(QStringLiteral("FamAIMenuTool_BuildProgress"));
    resize(DesignWidth, DesignHeight);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("rtgBuildProgress"));
    m_box->setAutoFillBackground(true);
    QPalette pal = m_box->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_box->setPalette(pal);
    m_box->setGeometry(0, 0, DesignWidth, DesignHeight);
    lblBuildProgress = new QLabel(QStringLiteral("正在构建，已经耗时 0 秒，请稍候..."), m_box);
    lblBuildProgress->setObjectName(QStringLiteral("lblBuildProgress"));
    // The bar starts at x = 39 and is 579 wide. The label gives up 90 of that and ends at 528, so
    // the 80-wide close button at 538 fits beside it.
    lblBuildProgress->setGeometry((DesignWidth - 579) / 2, (DesignHeight - 51) / 2, 579 - 90, 25);
    ProgressBar1 = new QProgressBar(m_box);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry((DesignWidth - 579) / 2, (DesignHeight - 51) / 2 + 25, 579, 26);
    ProgressBar1->setRange(0, 100);
    m_close = new TTapButton(QStringLiteral("btnBuildClose"), QStringLiteral("关闭"), m_box);
    m_close->setGeometry((DesignWidth + 579) / 2 - 80, (DesignHeight - 51) / 2 - 4, 80, 28);
    m_close->hide();
    connect(m_close, &TTapButton::tapped, this, [this] { Release(); });
}

TFamAIMenuTool_BuildProgress::~TFamAIMenuTool_BuildProgress()
{
    // A pending hand-over is abandoned and a request in flight aborted, so
    // the join is short even while the UI thread is the one waiting.
    m_stop.requestStop();
    // A box whose Init was refused or never called has no thread to join. A started one must be
    // joined, because Execute uses this object's members.
    if (m_thread.joinable())
        m_thread.join();
}

bool TFamAIMenuTool_BuildProgress::Running()
{
    return g_running.load();
}

void TFamAIMenuTool_BuildProgress::SetPollIntervalMs(int AMs)
{
    g_pollMs.store(AMs);
}

int TFamAIMenuTool_BuildProgress::ProgressValue() const
{
    return ProgressBar1->value();
}

QString TFamAIMenuTool_BuildProgress::ProgressText() const
{
    return lblBuildProgress->text();
}

float TFamAIMenuTool_BuildProgress::Percent(const TIMPTool_BuildState &AState)
{
    // Without a total there is nothing to divide by, so the bar stays at 0.
    if (AState.Data_All <= 0)
        return 0;
    // 3 of 8 steps give 37.5; a count above the total is held at 100, the top of the bar's range.
    const double p = static_cast<double>(AState.Data_Curr) / static_cast<double>(AState.Data_All) * 100.0;
    return static_cast<float>(std::clamp(p, 0.0, 100.0));
}

void TFamAIMenuTool_BuildProgress::ShowModal(QWidget *AForm)
{
    SetParent(AForm);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    resize(DesignWidth, DesignHeight);
    centre();
    show();
    raise();
}

void TFamAIMenuTool_BuildProgress::centre()
{
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void TFamAIMenuTool_BuildProgress::resizeEvent(QResizeEvent *e)
{
    // The base follows the window's size; this box keeps its own.
    if (size() != QSize(DesignWidth, DesignHeight)) {
        // This resize leads to another event with the design size, which takes the path below, so
        // the base is handed only that size.
        resize(DesignWidth, DesignHeight);
        centre();
        return;
    }
    TFamModal::resizeEvent(e);
    centre();
}

void TFamAIMenuTool_BuildProgress::Init()
{
    ProgressBar1->setRange(0, 100);
    lblBuildProgress->setText(QStringLiteral("正在构建，已经耗时 0 秒，请稍候..."));
    bool expected = false;
    // Test and claim are one atomic step, so two boxes cannot both find the flag free. The loser
    // shows the message with its close button and starts no thread.
    if (!g_running.compare_exchange_strong(expected, true)) {
        showFailure(QStringLiteral("已有模型构建正在进行，请稍后再试"));
        return;
    }
    m_owner = true;
    m_thread = std::thread([this] { Execute(); });
}

// Must run on the UI thread. It leaves the box open and does not call the close handler; the
// button releases the box.
void TFamAIMenuTool_BuildProgress::showFailure(const QString &AMessage)
{
    m_failed = true;
    lblBuildProgress->setText(AMessage);
    lblBuildProgress->setStyleSheet(QStringLiteral("color:#C03030;"));
    m_close->show();
}

void TFamAIMenuTool_BuildProgress::Execute()
{
    TFileLog log(QStringLiteral("QMRC.Fam.Modal.AIMenuTool.BuildProgress"));
    AiEndpoint endpoint;
    UiThread::runSync([&endpoint] { endpoint = AiEndpoint::FromSettings(); }, &m_stop);
    // Set after the settings are copied in, since that assignment replaces the whole endpoint.
    endpoint.AbortCheck = [this] { return m_stop.stopRequested(); };
    QElapsedTimer clock;
    clock.start();
    // Goes into the log line on failure to tell which step was reached: 1 is starting the build, 2
    // polling, 3 a failure reported by the server.
    int checkpoint = 0;
    // The interval is read anew for each pause. A false result means a stop was requested, and the
    // callers turn it into an exception to leave through the catch.
    const auto pause = [this] { return m_stop.sleepFor(std::chrono::milliseconds(g_pollMs.load())); };
    try {
        checkpoint = 1;
        AIPreBuild(endpoint);
        if (!pause())
            throw QmrError(QStringLiteral("已停止"));
        for (;;) {
            checkpoint = 2;
            TIMPTool_BuildState state;
            AIBuildState(state, endpoint);
            const qint64 elapsed = clock.elapsed() / 1000;
            // Code 1 is handled as a failed build; throwing carries the server's message to the
            // catch, which logs and shows it.
            if (state.Code == 1) {
                checkpoint = 3;
                throw QmrError(state.Msg);
            }
            checkpoint = 4;
            const float value = Percent(state);
            const QString text = QStringLiteral("正在构建，已经耗时 %1 秒，请稍候...").arg(elapsed);
            checkpoint = 5;
            if (!UiThread::runSync(
                    [this, value, text] {
                        // The cast drops the fraction, so 37.5 shows as 37.
                        ProgressBar1->setValue(static_cast<int>(value));
                        lblBuildProgress->setText(text);
                    },
                    &m_stop))
                throw QmrError(QStringLiteral("已停止"));
            // Tested after the display step, so the final report is shown before the loop ends.
            if (state.Succ)
                break;
            if (!pause())
                throw QmrError(QStringLiteral("已停止"));
        }
        if (!pause())
            throw QmrError(QStringLiteral("已停止"));
        checkpoint = 6;
        // Cleared before the close handler runs, so Running() is already false there.
        g_running.store(false);
        // The callback holds its own copy of the handler and does not read a member of a box being
        // released.
        UiThread::runSync([this] { ReleaseThen([cb = FOnClose] { cb(true); }); }, &m_stop);
    } catch (const std::exception &e) {
        const QString message = errorText(e);
        log.Log(QStringLiteral("TQryBuildStateThread.Execute 异常(CheckPoint=%1):%2")
                    .arg(checkpoint)
                    .arg(message));
        g_running.store(false);
        // After a stop request the box is going away, so the error is only logged.
        if (!m_stop.stopRequested())
            UiThread::runSync(
                [this, message] { showFailure(QStringLiteral("模型构建失败: %1").arg(message)); }, &m_stop);
    }
    g_running.store(false);
}
