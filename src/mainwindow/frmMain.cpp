#include "mainwindow/frmMain.h"

#include "ai/AiClient.h"
#include "catering/Catering.h"
#include "devicemgr/DeviceMgr.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamModal.h"
#include "domain/SearchBusinessItems.h"
#include "foundation/DebugInfo.h"
#include "foundation/FileInfo.h"
#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "imagetool/FamAIMenuTool.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainBill.h"
#include "mainwindow/MainCamera.h"
#include "mainwindow/MainFormParts.h"
#include "mainwindow/MenuActions.h"
#include "panels/FamECEditor.h"
#include "panels/FamKeyboard.h"
#include "panels/FamManualItemClass.h"
#include "panels/FamManualItemSearch.h"
#include "panels/FamManualItems.h"
#include "panels/FamSelectedItems.h"
#include "payment/famAddOrder.h"
#include "recognition/WorkingThread.h"
#include "settingsui/FamSetting.h"
#include "ui/MainForm.h"
#include "ui/StyleRectangle.h"
#include "ui/ToolButton.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace {

const QString RecognitionCategory = QStringLiteral("图像识别");

// A step of a handler: its exception becomes the window's error box.
template <class Fn> void guarded(TfrmMain *w, Fn fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        w->SetErrorMessage(errorText(e), true);
    }
}

} // namespace

TfrmMain::TfrmMain(TMainServices AServices, QWidget *parent)
    : QWidget(parent), m_services(std::move(AServices))
{
    BuildForm();
    if (m_services.Kiosk)
        setWindowFlag(Qt::FramelessWindowHint);
    // Error boxes belong to the main window, whoever raises them.
    MainForm::Set(this);
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    MainForm::Set(nullptr);
}

void TfrmMain::FormCreate()
{
    CYInitialize();
    AIInitialize();

    FWorkingStates = wsInit;
    FUIMode = TUIMode::UIM_AI;
    eftBOLogo->setEnabled(false);
    SetManagerLock(true);

    FLog = std::make_unique<TFileLog>(QStringLiteral("QMRClient"));
    FLog->Log(GetFileInfo().Version);
    {
        TMenuActions::TDeps deps =
            TMenuActions::DefaultDeps([this](const QString &AText) { FLog->Log(AText); });
        // Read at the tap: the camera side is built just below.
        deps.OpenClipper = [this] {
            if (m_camera)
                m_camera->OpenClipper();
        };
        // The settings dialog: the capture modes the camera offers, then the
        // shop, items and mode reloaded with what was saved.
        // One dialog at a time: a second request while it is open is dropped.
        deps.OpenSettings = [this] {
            if (m_settingsDialog && !m_settingsDialog->Released())
                return;
            auto *dialog = new TFamSetting();
            m_settingsDialog = dialog;
            dialog->ShowModal(this);
            dialog->SetOnClose(this, [this] { LoadShopInfo(); });
            if (m_camera)
                dialog->Init(m_camera->Pipeline().CameraSettings(),
                             m_camera->Pipeline().CameraSettingIndex());
            else
                dialog->Init({}, -1);
        };
        // The dish-image tool over the window; its snap dialog shows and
        // photographs the picture this window's view shows.
        deps.OpenImageTool = [this](QWidget *AForm) {
            guarded(this, [&] {
                TFamAIMenuTool::Open(AForm, [view = QPointer<TCameraView>(IMG)] {
                    return view ? view->Picture() : QImage();
                });
            });
        };
        m_menuActions = new TMenuActions(*this, std::move(deps));
    }

    m_camera = new TMainCamera(IMG, {m_services.NewCamera, m_services.Clock, [this](const QString &AText) {
                                         // On the UI thread, or on a source's thread that failed to open.
                                         if (FLog)
                                             FLog->Log(AText);
                                         DebugInfo::DebugInfoAdd(AText);
                                     }});
    m_camera->setObjectName(QStringLiteral("FOCVCA"));

    // Created suspended: it starts when the window is first shown.
    FIRT = std::make_unique<TWorkingThread>(m_services.Predict);
    // The worker is freed before the camera, so the camera outlives every request.
    FIRT->SetOnGetImage(
        [this](const QString &AExt, QByteArray &AStream) { return m_camera->OnAIGetImage(AExt, AStream); });
    FIRT->SetOnSyncError([this](const QString &AInfo) {
        if (m_services.Messages)
            m_services.Messages->Enqueue(RecognitionCategory, AInfo);
    });

    const TSetting &s = Settings::Current();
    btnItemsEdit->setVisible(s.AllowEdit);
    btnBatchBillNext->setVisible(s.BatchBill);
    btnBatchBillClear->setVisible(s.BatchBill);

    FFamSelectItems = new TFamSelectedItems(rtgInfoBGClient);
    FFamSelectItems->setObjectName(QStringLiteral("FFamSelectItems"));
    static_cast<QBoxLayout *>(rtgInfoBGClient->layout())->insertWidget(0, FFamSelectItems, 1);
    m_bill = std::make_unique<TMainBill>(
        FFamSelectItems,
        TMainBill::TTotalsView{txtAR1, txtDisc, txtMA, txtItemsCount, txtPriceMember, txtPricePromote,
                               rtgDiscountTag},
        TMainBill::TWindow{[this] { return FUIMode == TUIMode::UIM_AI; },
                           [this](const QString &AMessage) { SetErrorMessage(AMessage, true); },
                           [this] { ClearAsyncError(); }, nullptr});
    FFamSelectItems->SetOnDataChage(this, [this](TFamSelectedItems *) { m_bill->DataChanged(); });
    FFamSelectItems->SetOnPreviewFailed(this, [this](const QString &AMessage) { m_bill->PreviewFailed(AMessage); });
    FFamSelectItems->SetOnError(this, [this](const QString &AMessage) { SetErrorMessage(AMessage, true); });

    psbMathingInt->setMaximum(std::max(1, s.MatchingCount));
    psbMathingInt->setMinimum(1);
    psbMathingInt->setValue(1);

    tmrDT = new QTimer(this);
    tmrDT->setObjectName(QStringLiteral("tmrDT"));
    tmrDT->setInterval(500);
    connect(tmrDT, &QTimer::timeout, this, [this] { tmrDTTimer(); });
    tmrDT->start();
    tmrKeyBuff = new QTimer(this);
    tmrKeyBuff->setObjectName(QStringLiteral("tmrKeyBuff"));
    tmrKeyBuff->setInterval(500);
    tmrItemEditSound = new QTimer(this);
    tmrItemEditSound->setObjectName(QStringLiteral("tmrItemEditSound"));
    tmrItemEditSound->setInterval(500);
    m_bill->SetSoundTimer(tmrItemEditSound);
    WireRecognition();
    WirePayment();

    auto *actDebug = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
    actDebug->setObjectName(QStringLiteral("actDebug"));
    connect(actDebug, &QShortcut::activated, this, [this] { actDebugExecute(); });
    auto *actClose = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    actClose->setObjectName(QStringLiteral("actClose"));
    connect(actClose, &QShortcut::activated, this, [this] { actCloseExecute(); });

    tmrDTTimer();
    FLog->Log(QStringLiteral("窗口初始化完成"));
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        // The scanner's keys reach the window before any of its controls.
        if (QWindow *handle = windowHandle())
            handle->installEventFilter(this);
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    FLog->Log(QStringLiteral("窗口显示开始"));
    if (m_services.Kiosk && !(windowState() & Qt::WindowFullScreen))
        setWindowState(windowState() | Qt::WindowFullScreen);
    txtVersion->setText(QStringLiteral("V") + GetFileInfo().Version);

    // The brand is a server call: read off the UI thread. The name of the
    // settings stands in until it arrives; a failed read ends the program,
    // which cannot run without its shop.
    const QString boName = Settings::Current().BO_Name;
    if (!boName.isEmpty())
        labBOName->setText(boName);
    m_brandContext = new QObject(this);
    OffUi::run(
        m_brandContext.data(), [] { return CYGetLoginLogoTitle(); },
        [this](const TBOInfo &ABrand) {
            m_brandContext->deleteLater();
            ApplyBrand(ABrand);
        },
        [this](const QString &AMessage) {
            m_brandContext->deleteLater();
            SetErrorMessage(AMessage, true);
            CloseWindow();
        });

    if (m_services.Bus) {
        connect(m_services.Bus, &TMessageBus::TMessage_ReadCardNo, this,
                [this](const QString &ACardNo) { OnReadCardNo(ACardNo); });
    }
    WireMember();

    FIRT->Start();
    const QString resolution = QStringLiteral("屏幕分辨率: %1 * %2").arg(width()).arg(height());
    FLog->Log(resolution);
    DebugInfo::DebugInfoAdd(resolution);

    m_camera->SetClipperMode(TCameraClipperMode::ccmOn);
    FLog->Log(QStringLiteral("初始化摄像头"));
    try {
        m_camera->InitCamera();
        m_bill->ResetBill();
        FUIMode = TUIMode::UIM_AI;
        FLog->Log(QStringLiteral("加载配置"));
        try {
            Settings::Current().Check();
            LoadShop(true);
        } catch (const std::exception &e) {
            SettingsNeededAtStart(errorText(e));
        }
        if (m_services.Messages) {
            m_services.Messages->SetOnUpdateMessage(
                [this](const QString &, const QString &AMessage) { SetErrorMessage(AMessage, false); });
        }
        m_input = TMonitorRegistration(TMonitorEvent(this, &TfrmMain::OnInputText));
        FLog->Log(QStringLiteral("连接设备管理器"));
        if (m_services.DeviceMgr)
            m_services.DeviceMgr->DeviceMgrConnect(DeviceMgrMessageQueueProc());
        FWorkingStates &= uint8_t(~wsInit);
        m_camera->SetWindowReady(true);
    } catch (const std::exception &e) {
        SetErrorMessage(errorText(e), true);
    }
    FLog->Log(QStringLiteral("窗体显示"));
}

void TfrmMain::ApplyBrand(const TBOInfo &ABrand)
{
    if (!ABrand.Title.isEmpty())
        labBOName->setText(ABrand.Title);
    if (ABrand.hasIcon()) {
        QPixmap logo;
        // A logo that is no picture is left out; the name still shows.
        if (logo.loadFromData(ABrand.ICON))
            imgBOLogo->setPixmap(logo.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void TfrmMain::LoadShopInfo()
{
    LoadShop(false);
}

void TfrmMain::LoadShop(bool AAtStart)
{
    // A newer load replaces the one in flight: only the latest answer applies.
    delete m_shopContext;
    m_shopContext = new QObject(this);
    OffUi::run(
        m_shopContext.data(), [] { return ReadShopState(); },
        [this](const TShopState &AShop) {
            m_shopContext->deleteLater();
            ++m_shopLoads;
            guarded(this, [&] { ApplyShop(AShop); });
        },
        [this, AAtStart](const QString &AMessage) {
            m_shopContext->deleteLater();
            ++m_shopLoads;
            // Only the first load hands over to the settings dialog: the
            // dialog's own close reloads, and a failure then must not reopen
            // it (staff would never get out).
            if (AAtStart)
                SettingsNeededAtStart(AMessage);
            else
                SetErrorMessage(AMessage, true);
        });
}

void TfrmMain::SettingsNeededAtStart(const QString &AReason)
{
    // The window runs on (recognition, device manager) with the settings
    // dialog over it; the error box comes last so it lies on top and names
    // what is missing or what the server said before staff put it right.
    m_menuActions->OpenSettingsForStaff();
    SetErrorMessage(AReason, true);
}

void TfrmMain::ApplyShop(const TShopState &AShop)
{
    m_shop = AShop;
    m_shop.Index.reset(); // in use from here on, not kept twice
    txtShopName->setText(AShop.ShopName);
    txtNotice->setVisible(!AShop.HideNotice);
    SearchBusinessItems::Install(AShop.Index);
    m_bill->DiscountAllowed(Settings::Current().Discount);
    SetUIMode(FUIMode);
}

void TfrmMain::SetUIMode(TUIMode AMode)
{
    try {
        const TSetting &s = Settings::Current();
        // A switch that is refused (hand-editing or correction switched off,
        // correction asked for while editing) keeps the mode, and the buttons
        // are those of the mode that stays: showing the buttons of a mode the
        // window is not in would offer commands that do not apply there.
        TUIMode mode = AMode;
        if (AMode == TUIMode::UIM_Manual && !s.AllowEdit)
            mode = FUIMode;
        if (AMode == TUIMode::UIM_EC && (FUIMode != TUIMode::UIM_AI || !s.AllowEC))
            mode = FUIMode;
        ApplyToolVisibility(mode);
        if (mode != AMode)
            return;
        // Only the live mode shows and hands over frames (the picture freezes otherwise).
        m_camera->SetShowingLive(mode == TUIMode::UIM_AI);

        switch (AMode) {
        case TUIMode::UIM_AI:
            FIRT->Clear();
            DropRecognition();
            FFamSelectItems->SetData({});
            FFamSelectItems->SetEditMode(false);
            IMG->ClearOverlay();
            IMG->SetItems({});
            IMG->SetOverlayMode(TCameraView::TOverlay::Buffer);
            layCA->setVisible(true);
            layClientRight->setFixedWidth(480);
            btnItemsEdit->setText(QStringLiteral("修改账单"));
            layManual->setVisible(false);
            if (FFamManualItems)
                FFamManualItems->Clear();
            FUIMode = TUIMode::UIM_AI;
            break;
        case TUIMode::UIM_EC:
            IMG->SetItems(FRecognitionItems.Items());
            IMG->SetOverlayMode(TCameraView::TOverlay::Items);
            FUIMode = TUIMode::UIM_EC;
            break;
        case TUIMode::UIM_Manual:
            btnCash->setVisible(s.Cash);
            layClientRight->setFixedWidth(550);
            layCA->setVisible(false);
            IMG->SetOverlayMode(TCameraView::TOverlay::None);
            FFamSelectItems->SetEditMode(true);
            btnItemsEdit->setText(QStringLiteral("返回账单"));
            layManual->setVisible(true);
            // The editor goes at once: its rectangles are no longer shown.
            delete FFamEC.data();
            EnsureManualPanels();
            WireManualPicking();
            FUIMode = TUIMode::UIM_Manual;
            break;
        }
    } catch (const std::exception &e) {
        SetErrorMessage(errorText(e), true);
    }
}

void TfrmMain::ApplyToolVisibility(TUIMode AMode)
{
    const TSetting &s = Settings::Current();
    ClearAsyncError();
    btnMemberTopUp->setVisible(false);
    btnEC->setVisible(s.AllowEC && AMode != TUIMode::UIM_Manual);
    if (AMode == TUIMode::UIM_AI)
        btnEC->setText(QStringLiteral("纠错"));
    else if (AMode == TUIMode::UIM_EC)
        btnEC->setText(QStringLiteral("恢复识别"));
    btnItemsEdit->setVisible(s.AllowEdit);
    btnDiscount->setVisible(!m_shop.MemberPlugin && s.Discount && AMode == TUIMode::UIM_Manual);
    btnCash->setVisible(s.Cash && AMode == TUIMode::UIM_Manual);
    btnBatchBillNext->setVisible(s.BatchBill);
    // "清空" does nothing without multi-tray bills, so it is not offered then.
    btnBatchBillClear->setVisible(s.BatchBill);
    const bool topUp = AMode != TUIMode::UIM_Manual && (m_shop.MemberPlugin || m_shop.MemberTopUpSetting);
    labMemberTopup->setVisible(topUp);
    layMemberPrice->setFixedHeight(topUp ? 92 : 53);
    if (AMode == TUIMode::UIM_Manual)
        ArrangeTools(
            {btnBatchBillNext, btnItemsEdit, btnCash, btnDiscount, btnBatchBillClear, btnEC, btnMemberTopUp});
    else
        ArrangeTools(
            {btnEC, btnBatchBillNext, btnItemsEdit, btnBatchBillClear, btnCash, btnDiscount, btnMemberTopUp});
}

void TfrmMain::EnsureManualPanels()
{
    auto *lay = static_cast<QBoxLayout *>(layManual->layout());
    if (!FFamManualItemClass) {
        FFamManualItemClass = new TFamManualItemClass(layManual);
        FFamManualItemClass->setObjectName(QStringLiteral("FFamManualItemClass"));
        lay->insertWidget(0, FFamManualItemClass);
        FFamManualItemClass->SetOnSelected(this, [this](TFamManualItemClass *, const QString &AClassName) {
            if (FFamManualItems)
                FFamManualItems->SetData(SearchBusinessItems::GetItemsBySmallClass(AClassName));
        });
    }
    if (!FFamManualItems) {
        FFamManualItems = new TFamManualItems(layManual);
        FFamManualItems->setObjectName(QStringLiteral("FFamManualItems"));
        lay->insertWidget(1, FFamManualItems, 1);
        FFamManualItems->SetOnError(
            this, [this](TFamManualItems *, const QString &AMessage) { SetErrorMessage(AMessage, true); });
    }
    if (!FFamManualItemSearch) {
        FFamManualItemSearch = new TFamManualItemSearch(layManual);
        FFamManualItemSearch->setObjectName(QStringLiteral("FFamManualItemSearch"));
        FFamManualItemSearch->setFixedHeight(TFamManualItemSearch::DesignHeight);
        lay->addWidget(FFamManualItemSearch);
        FFamManualItemSearch->SetOnSearch(this, [this](TFamManualItemSearch *, const QString &AText) {
            TSearchCharSet next;
            const QList<TBusinessItem> found = SearchBusinessItems::SearchByPY(AText, next, 21);
            if (FFamManualItems)
                FFamManualItems->SetData(found);
            SetKeyboardKeys(next);
        });
        FFamManualItemSearch->SetSearchChar(QChar(27));
    }
    QPointer<TFamManualItemSearch> search = FFamManualItemSearch;
    ShowKeyboard(
        FFamManualItemSearch->KeyboardHost(), Qt::AlignCenter,
        [search](QChar AKey) {
            if (search)
                search->SetSearchChar(AKey);
        },
        1, QSize(100, 0));
    const QString id = SearchBusinessItems::GetRefreshID();
    if (FFamManualItemClass->DataKey() != id) {
        FFamManualItemClass->SetData(id, SearchBusinessItems::GetSmallClasses());
        FFamManualItemClass->Select(0);
    } else {
        FFamManualItemClass->Select(-1);
    }
    SetKeyboardKeys(SearchBusinessItems::GetFirstSearchKeys());
}

void TfrmMain::ShowKeyboard(QWidget *AParent, Qt::Alignment, std::function<void(QChar)> AOnKey, uint8_t AMode,
                            QSize ASize)
{
    if (!FFamKeyboard) {
        FFamKeyboard = new TFamKeyboard(this);
        FFamKeyboard->setObjectName(QStringLiteral("FFamKeyboard"));
    }
    FFamKeyboard->setMinimumSize(ASize);
    FFamKeyboard->SetOnKey(this, [AOnKey = std::move(AOnKey)](TFamKeyboard *, QChar AKey) {
        if (AOnKey)
            AOnKey(AKey);
    });
    if (FFamKeyboard->parentWidget() != AParent) {
        FFamKeyboard->setParent(AParent);
        // The hosts give the keyboard their whole area.
        if (AParent->layout())
            AParent->layout()->addWidget(FFamKeyboard);
    }
    FFamKeyboard->Init(AMode);
    FFamKeyboard->setVisible(true);
    FFamKeyboard->raise();
}

void TfrmMain::CloseKeyboard()
{
    if (FFamKeyboard)
        FFamKeyboard->deleteLater();
    FFamKeyboard = nullptr;
}

void TfrmMain::SetKeyboardKeys(const TSearchCharSet &AKeys)
{
    if (FFamKeyboard)
        FFamKeyboard->NextKeys(AKeys);
}

void TfrmMain::SetErrorMessage(const QString &AErrorMessage, bool ANeedConfirm)
{
    if (!AErrorMessage.isEmpty() && FLog)
        FLog->Log(TFileLog::LevelError, AErrorMessage);
    const auto show = [this, AErrorMessage, ANeedConfirm] {
        if (ANeedConfirm)
            TFamErrorMessage::CreateModalShow(this, AErrorMessage);
        else
            txtASyncErrorMessage->setText(AErrorMessage);
    };
    if (UiThread::isUiThread()) {
        show();
        return;
    }
    // From another thread: handed over and waited for, unless the window is
    // closing (then the UI thread may be the one waiting for this thread).
    try {
        UiThread::runSync(show, &m_closing);
    } catch (...) {
        // Showing an error must never become another one.
    }
}

void TfrmMain::ClearAsyncError()
{
    txtASyncErrorMessage->clear();
}

void TfrmMain::SetManagerLock(bool ALocked)
{
    FManagerLock = ALocked;
    eftBOLogo->setEnabled(!ALocked);
}

void TfrmMain::btnBOLogoClick()
{
    m_menuActions->LogoTapped();
}

void TfrmMain::labBONameClick()
{
    if (FManagerLock)
        return;
    SetManagerLock(true);
    showMinimized();
}

void TfrmMain::layMainMenuClick()
{
    m_menuActions->MenuIconTapped();
}

QPointF TfrmMain::ClientTopLeft() const
{
    return QPointF(layClient->mapTo(this, QPoint(0, 0)));
}

void TfrmMain::tmrDTTimer()
{
    txtDT->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日  hh:mm:ss")));
    if (m_camera && !m_closed)
        m_camera->WatchdogTick();
}

void TfrmMain::actDebugExecute()
{
    DebugInfo::SetDebugMode(!DebugInfo::DebugMode());
    m_debugOverlay->raise();
    m_debugOverlay->update();
}

void TfrmMain::CloseWindow()
{
    m_closeAllowed = true;
    close();
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // Alt+F4 and the window system's close are ignored: the program is left
    // through its own menu (or a stop signal), never by accident.
    if (!m_closeAllowed) {
        e->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(e);
}

void TfrmMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing.requestStop();
    delete m_brandContext;
    delete m_shopContext;
    StopUnknownPayment(QStringLiteral("窗口关闭"));
    tmrKeyBuff->stop();
    StopReading();
    m_input.reset();
    if (FIRT)
        FIRT->Suspend();
    m_camera->DisableCamera();
    if (m_services.DeviceMgr)
        m_services.DeviceMgr->DeviceMgrDisconnect();
}

void TfrmMain::StopReading()
{
    if (!m_services.DeviceMgr)
        return;
    try {
        m_services.DeviceMgr->DeviceMgr_AutoReadCardSettle_Stop();
    } catch (const std::exception &e) {
        FLog->Log(TFileLog::LevelError, errorText(e));
    }
}

void TfrmMain::FormDestroy()
{
    m_closing.requestStop();
    if (!m_closed && m_shown)
        FormClose();
    if (m_services.Messages)
        m_services.Messages->SetOnUpdateMessage({});
    m_input.reset();
    // Tasks still in flight lose their context: their requests end at once.
    delete m_brandContext;
    delete m_shopContext;
    // A worker request waiting for a frame ends at once, then the worker
    // goes, then the camera: nothing is left to call into the other.
    m_camera->Shutdown();
    try {
        FIRT.reset();
    } catch (...) {
        qWarning("recognition worker: not stopped cleanly: %s", qUtf8Printable(currentErrorText()));
    }
    delete m_camera;
    m_camera = nullptr;
    IMG->ClearPicture();
    IMG->ClearOverlay();
    // A pay dialog's worker writes to this log: it ends before the log goes.
    for (TfamAddOrder *pay : findChildren<TfamAddOrder *>())
        pay->StopWorker();
    if (TfamAddOrder::WaitWorkersEnded(10000)) {
        FLog.reset();
    } else {
        // Better a log left behind than one freed under a running writer.
        qWarning("pay workers still running while the window goes; its log is left open");
        (void)FLog.release();
    }
    AIFinalize();
    CYFinalize();
}

uint8_t TfrmMain::WorkingStates() const
{
    uint8_t s = FWorkingStates.load();
    if (m_camera) {
        if (m_camera->CameraIniting())
            s |= wsCameraIniting;
        if (m_camera->CameraReady())
            s |= wsCameraReady;
    }
    return s;
}

void TfrmMain::childEvent(QChildEvent *e)
{
    QWidget::childEvent(e);
    if (!m_camera)
        return;
    // The camera hands no frame to the worker while a dialog is over the window.
    if (e->added() && qobject_cast<TFamModal *>(e->child()))
        m_camera->SetModalOpen(true);
    else if (e->removed())
        QTimer::singleShot(0, this, [this] {
            if (m_camera)
                m_camera->SetModalOpen(HasModal(this));
        });
}

void TfrmMain::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_debugOverlay->setGeometry(rect());
    FormResize();
}

void TfrmMain::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        FormResize();
}

void TfrmMain::FormResize()
{
    // The kiosk window cannot be left in any other size once it is up.
    if (!m_services.Kiosk || HasWorkingState(wsInit) || m_inResize || m_closed || !isVisible())
        return;
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized))
        return;
    if (windowState() & Qt::WindowMinimized)
        return; // minimised on purpose (the brand name), restored by the user
    m_inResize = true;
    setWindowState(Qt::WindowNoState);
    setWindowState(Qt::WindowMaximized);
    m_inResize = false;
}
