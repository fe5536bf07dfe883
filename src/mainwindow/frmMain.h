#pragma once

#include "domain/RecognitionItem.h"
#include "foundation/Currency.h"
#include "foundation/FileLog.h"
#include "foundation/InputMonitor.h"
#include "foundation/UiThread.h"
#include "mainwindow/MainServices.h"
#include "mainwindow/ShopState.h"
#include "outbox/Quality.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QScrollArea;
class QTimer;
class TCameraView;
class TContrastEffect;
class TDebugOverlay;
class TFamECEditor;
class TFamMember;
class TFamSetting;
class TFamKeyboard;
class TFamManualItemClass;
class TFamManualItemSearch;
class TFamManualItems;
class TFamSelectedItems;
class TMainBill;
class TMainCamera;
class TMenuActions;
class TStyleRectangle;
class TStyleText;
class TTapButton;
class TToolButton;
class TSearchCharSet;
class TWorkingThread;
struct TPaidInfo;

// The cashier window: the only window of the program. This class is the form
// itself, its start and stop, its three modes and what each shows, the staff
// lock, the debug text and the error line. The camera view, the bill and the
// later flows (payment, correction, menu) live in their own classes and reach
// the form through narrow calls.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    enum TWorkingState : uint8_t { wsInit = 1, wsCameraIniting = 2, wsCameraReady = 4 };
    enum class TUIMode : uint8_t { UIM_AI, UIM_EC, UIM_Manual };

    // FormCreate runs here; FormShow at the first showing; FormClose when the
    // window closes; FormDestroy in the destructor.
    explicit TfrmMain(TMainServices AServices, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Any thread. With ANeedConfirm the error box opens over the window,
    // otherwise the text goes to the title line. A text from another thread
    // while the window is closing is dropped (still logged).
    void SetErrorMessage(const QString &AErrorMessage, bool ANeedConfirm);
    void ClearAsyncError();
    // Reads the shop from the catering server off the UI thread, then shows
    // it and re-applies the mode. OnShopLoaded hears every finished load.
    void LoadShopInfo();
    void SetUIMode(TUIMode AMode);
    void SetManagerLock(bool ALocked);
    // Closes the window through the program's own path (the window system's
    // close, Alt+F4 among them, is ignored).
    void CloseWindow();

    // Keyboard of manual picking (and of the later search screens).
    void ShowKeyboard(QWidget *AParent, Qt::Alignment AAlign, std::function<void(QChar)> AOnKey,
                      uint8_t AMode, QSize ASize);
    void CloseKeyboard();
    void SetKeyboardKeys(const TSearchCharSet &AKeys);

    // Member top-up (frmMainMember.cpp): the member centre over the window for
    // a member number (empty: the card is asked for first) and an amount.
    void ShowMemberTopUp(const QString &ANumber, Currency AMoney);

    TUIMode UIMode() const { return FUIMode.load(); }
    // wsInit is the window's; the camera states come from the camera.
    uint8_t WorkingStates() const;
    bool HasWorkingState(TWorkingState s) const { return (WorkingStates() & s) != 0; }
    TMainCamera *Camera() const { return m_camera; }
    bool ManagerLock() const { return FManagerLock; }
    TFamSelectedItems *SelectItems() const { return FFamSelectItems; }
    TCameraView *CameraView() const { return IMG; }
    TMainBill *Bill() const { return m_bill.get(); }
    TWorkingThread *Worker() const { return FIRT.get(); }
    TMenuActions *MenuActions() const { return m_menuActions; }
    // Where the staff menu's column opens: the client area's top-left corner.
    QPointF ClientTopLeft() const;
    const TShopState &Shop() const { return m_shop; }
    // How many shop loads have been answered (successfully or not).
    int ShopLoads() const { return m_shopLoads; }

    // The rectangles of the answer on screen (frozen while correcting).
    const TRecognitionItems &RecognitionItems() const { return FRecognitionItems; }
    TFamECEditor *ECEditor() const;
    // Opens the correction editor for the rectangle under the point of IMG.
    void DoEC(QPointF APoint);
    // Queues the corrections of the rectangles on screen with their picture
    // in the outbox; a failure is only logged.
    void UploadCorrections();
    // What the tray on screen tells of the recognition if it is paid now:
    // its rectangles and, in UIM_Manual, the current tray's bill lines.
    Quality::Tray TrayQuality() const;

    // Payment (frmMainPayment.cpp). Starts paying the priced bill on screen
    // with a scanned code, a card number or the code of a cash payment.
    // AForce: the caller's own dialog (cash) is still open over the window.
    void DoPay(const QString &AText, bool AForce);
    // A settlement whose outcome is not known yet is being followed up; no
    // other payment starts until it is known, staff clear it or it times out.
    bool PaymentUnknown() const { return m_payUnknown.has_value(); }

    // The tool buttons in the order their handlers are listed.
    TToolButton *btnBatchBillClear, *btnBatchBillNext, *btnCash, *btnDiscount, *btnMemberTopUp, *btnEC,
        *btnItemsEdit;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void childEvent(QChildEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Builds the controls (frmMainForm.cpp).
    void BuildForm();
    void BuildTitle(QWidget *parent);
    void BuildBottom(QWidget *parent);
    void BuildClient(QWidget *parent);
    void BuildInfo(QWidget *parent);
    void BuildTools(QWidget *parent);
    void PlaceBottomOverlays();

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void FormResize();
    // AAtStart: the window's first load, whose failure opens the settings dialog.
    void LoadShop(bool AAtStart);
    // The settings or the first shop load are not usable at start: the
    // settings dialog (behind the staff code) and the reason in the error box.
    void SettingsNeededAtStart(const QString &AReason);
    void ApplyShop(const TShopState &AShop);
    void ApplyBrand(const TBOInfo &ABrand);
    void ArrangeTools(const QList<QWidget *> &AOrder);
    void ApplyToolVisibility(TUIMode AMode);
    void EnsureManualPanels();
    void StopReading();

    // Recognition view, bill composition and correction (frmMainRecognition.cpp).
    void WireRecognition();
    void OnAIUpdateView(const TAiPredictDataArray &AData, uint32_t AMatchingCount);
    void OnAIAddOrder(const TAiPredictDataArray &AData);
    void ShowRecognition(const QList<TRecognitionItem> &AItems, const QByteArray &AImage,
                         uint32_t AMatchingCount);
    void ShowFrozenItems();
    void DropRecognition();
    void btnBatchBillNextTap();
    void btnBatchBillClearTap();
    void btnDiscountTap();
    void btnItemsEditTap();
    void btnECTap();
    void tmrItemEditSoundTimer();
    void WireManualPicking();

    // Member top-up (frmMainMember.cpp).
    void WireMember();
    void btnMemberTopUpTap();
    void layMemberPriceClick();
    // Opens the member centre; AOnClose hears once whether the top-up was confirmed.
    TFamMember *OpenMemberTopUp(const QString &ANumber, Currency AMoney, std::function<void(bool)> AOnClose);

    void tmrDTTimer();
    void actDebugExecute();
    void actCloseExecute() {}
    void btnBOLogoClick();
    void labBONameClick();
    void layMainMenuClick();
    void OnInputText(const QString &AInput, bool &AHandle);
    void OnReadCardNo(const QString &ACardNo);

    // Payment (frmMainPayment.cpp).
    void WirePayment();
    // The scanner types into the window: every key of the window passes here
    // first. True when the key was the scanner's and is taken.
    bool ScannerKey(QKeyEvent *e);
    void FormKeyDown(const QString &AKeyChar);
    void FormKeyUp(int AKey);
    void tmrKeyBuffTimer();
    void btnCashTap();
    bool RefusedWhileUnknown();
    void PaySucceeded();
    void OnPayResultUnknown(int64_t ABSID, const std::optional<TWorkingThread::TStoredResult> &ATray,
                            const Quality::Tray &AQuality);
    void ScheduleUnknownPoll(int AMs);
    void PollUnknownPayment();
    void UnknownPaymentAnswered(bool AFinished, const TPaidInfo &AInfo);
    void EndUnknownPayment();
    void StopUnknownPayment(const QString &AWhy);

    TMainServices m_services;
    std::atomic<uint8_t> FWorkingStates{0};
    std::unique_ptr<TFileLog> FLog;
    std::unique_ptr<TMainBill> m_bill;
    TMenuActions *m_menuActions = nullptr;
    QPointer<TFamSetting> m_settingsDialog;
    QPointer<TFamManualItemClass> FFamManualItemClass;
    QPointer<TFamManualItems> FFamManualItems;
    QPointer<TFamManualItemSearch> FFamManualItemSearch;
    TFamSelectedItems *FFamSelectItems = nullptr;
    QPointer<TFamKeyboard> FFamKeyboard;
    std::unique_ptr<TWorkingThread> FIRT;
    TMainCamera *m_camera = nullptr; // freed in FormDestroy, after the worker
    std::atomic<TUIMode> FUIMode{TUIMode::UIM_AI};
    bool FManagerLock = true;
    TShopState m_shop;
    int m_shopLoads = 0;
    // Contexts of the server reads in flight; destroying one drops its answer.
    QPointer<QObject> m_shopContext, m_brandContext;
    bool m_shown = false;
    bool m_closed = false;
    bool m_closeAllowed = false;
    bool m_inResize = false;
    // Raised when the window starts to close: hand-overs from other threads
    // (an error line of the worker) are dropped from then on.
    StopSignal m_closing;
    // The window takes scanner input from FormShow until it closes.
    TMonitorRegistration m_input;
    QString FKeyBuff;
    // The settlement whose outcome is unknown, and what its follow-up needs.
    struct TUnknownPayment {
        int64_t BSID = 0; // 0: the settlement was sent but its id never came back
        // The tray paid for, copied when the payment started; none in UIM_Manual.
        std::optional<TWorkingThread::TStoredResult> Tray;
        Quality::Tray Evidence; // what it tells of the recognition, taken then too
        QDeadlineTimer Until;
        QString LastNote; // the last poll error or odd status, logged once
    };
    std::optional<TUnknownPayment> m_payUnknown;
    // Context of the follow-up's timer and poll in flight; deleting it ends both.
    QPointer<QObject> m_payFollowUp;
    TRecognitionItems FRecognitionItems;
    // The encoded picture FRecognitionItems were recognised on.
    QByteArray m_answerImage;
    QPointer<TFamECEditor> FFamEC;
    TWorkingThread *m_recogniser = nullptr;

    // Controls, named as on the form.
    QWidget *layTitle, *layMainMenu, *layBottom, *layClient, *layClientRight, *layInfo, *layItems, *layCA,
        *layManual, *layMemberPrice;
    QLabel *txtShopName, *txtASyncErrorMessage, *txtNotice, *imgBOLogo, *labBOName, *txtVersion, *txtDT;
    TContrastEffect *eftBOLogo;
    TTapButton *btnBOLogo;
    QScrollArea *slbTools;
    QWidget *slbToolsContent;
    QList<QWidget *> m_toolOrder;
    TStyleRectangle *rtgInfoBGBottom, *rtgInfoBGClient, *rtgDiscountTag, *rtgCABG;
    QLabel *txtAR1, *txtDisc, *txtMA, *txtPriceMember, *txtPricePromote, *labMemberTopup, *txtItemsCount;
    QProgressBar *psbMathingInt;
    TCameraView *IMG;
    TDebugOverlay *m_debugOverlay;
    QTimer *tmrDT, *tmrKeyBuff, *tmrItemEditSound;

    friend class TMainBill;
};
