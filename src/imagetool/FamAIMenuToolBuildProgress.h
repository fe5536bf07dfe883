#pragma once

#include "ai/AiRecords.h"
#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"
#include "foundation/UiThread.h"

#include <QString>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class TTapButton;

using TBuildProgressCloseProc = TGuardedEvent<void(bool ASucc)>;

// The box that follows a model build: a thread starts the build at the AI
// server and polls its state once a second; the box shows the percentage and
// the seconds and closes one second after the server reports it finished.
// A failed build shows its error with a close button. Only one build is
// followed at a time: a box opened while one runs says so and starts none.
class TFamAIMenuTool_BuildProgress : public TFamModal {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 657;
    static constexpr int DesignHeight = 94;

    explicit TFamAIMenuTool_BuildProgress(QWidget *AOwner = nullptr);
    ~TFamAIMenuTool_BuildProgress() override;

    // Keeps its own size, centred on AForm.
    void ShowModal(QWidget *AForm) override;
    void Init();
    // Not called once AReceiver is gone.
    void SetOnClose(const QObject *AReceiver, TBuildProgressCloseProc::Handler p)
    {
        FOnClose = {AReceiver, std::move(p)};
    }

    // Whether a build is being followed in this process right now.
    static bool Running();
    // The pause between polls (1000 ms; tests shorten it).
    static void SetPollIntervalMs(int AMs);

    int ProgressValue() const;
    QString ProgressText() const;
    bool Failed() const { return m_failed; }

    // Percentage for one state report: Data_Curr / Data_All, 0 without steps.
    static float Percent(const TIMPTool_BuildState &AState);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void Execute();
    void showFailure(const QString &AMessage);
    void centre();

    TBuildProgressCloseProc FOnClose;
    StopSignal m_stop;
    std::thread m_thread;
    bool m_owner = false; // this box started the build thread
    bool m_failed = false;
    QWidget *m_box;
    QLabel *lblBuildProgress;
    QProgressBar *ProgressBar1;
    TTapButton *m_close;
};
