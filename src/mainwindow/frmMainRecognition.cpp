// The cashier window's recognition view, bill composition, multi-tray bills,
// whole-bill discount, hand-editing and error correction.

#include "ai/AiClient.h"
#include "audio/Sound.h"
#include "camera/DisplayInfo.h"
#include "dialogs/FamNextWarning.h"
#include "dialogs/FamNumPanel.h"
#include "domain/SearchBusinessItems.h"
#include "foundation/QmrError.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainBill.h"
#include "mainwindow/RecognitionView.h"
#include "mainwindow/frmMain.h"
#include "outbox/Outbox.h"
#include "panels/FamECEditor.h"
#include "panels/FamManualItemSearch.h"
#include "panels/FamManualItems.h"
#include "panels/FamSelectedItems.h"
#include "ui/ToolButton.h"

#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

// Turns the recogniser's answers into rectangles over the camera picture and lines on the bill,
// and lets staff correct or replace them. Answers reach the window through a synchronous hand-over
// and are dropped outside UIM_AI, so the other modes work on frozen rectangles. FRecognitionItems
// and m_answerImage are set and cleared together, because a correction is uploaded with the
// picture it was made on. Corrections must be queued before a mode switch or a new tray discards
// the rectangles; cancelling correction mode skips that step on purpose.
TFamECEditor *TfrmMain::ECEditor() const
{
    return FFamEC;
}

// FIRT must already exist here, since it is dereferenced without a check.
void TfrmMain::WireRecognition()
{
    // Held apart from FIRT: the window's pointer is already null while the
    // worker's destructor still waits for a hand-over of this thread.
    m_recogniser = FIRT.get();
    FIRT->SetOnUpdateView([this](const TAiPredictDataArray &AData, uint32_t AMatchingCount) {
        OnAIUpdateView(AData, AMatchingCount);
    });
    FIRT->SetOnAddOrder([this](const TAiPredictDataArray &AData) { OnAIAddOrder(AData); });
    connect(tmrItemEditSound, &QTimer::timeout, this, [this] { tmrItemEditSoundTimer(); });
    connect(btnBatchBillNext, &TTapButton::tapped, this, [this] { btnBatchBillNextTap(); });
    connect(btnBatchBillClear, &TTapButton::tapped, this, [this] { btnBatchBillClearTap(); });
    connect(btnDiscount, &TTapButton::tapped, this, [this] { btnDiscountTap(); });
    connect(btnItemsEdit, &TTapButton::tapped, this, [this] { btnItemsEditTap(); });
    connect(btnEC, &TTapButton::tapped, this, [this] { btnECTap(); });
    // A single press does nothing; the double click's position picks the dish to correct.
    IMG->SetOnMouseDown(this, [this](QMouseEvent *e) {
        if (e->type() == QEvent::MouseButtonDblClick)
            DoEC(e->position());
    });
    // Shared by amount changes and deletions, so the picking panel and the sound follow both
    // alike. The panel may not exist, hence the check.
    const auto amountChanged = [this](TFamSelectedItems *, const TItemData &AItem, Currency AAmount) {
        if (FFamManualItems)
            FFamManualItems->UpdateAmount(AItem.Key, AAmount);
        if (Settings::Current().EditNotify)
            PlaySound(SoundCue::Notify_ItemEdit);
    };
    FFamSelectItems->SetOnItemAmountChange(this,
                                           [amountChanged](TFamSelectedItems *s, const TItemData &AItem) {
                                               amountChanged(s, AItem, AItem.Amount);
                                           });
    // A deleted line is reported with a default amount in place of AItem.Amount, so the panel
    // stops showing the old figure.
    FFamSelectItems->SetOnItemDelete(
        this, [amountChanged](TFamSelectedItems *s, const TItemData &AItem) { amountChanged(s, AItem, {}); });
}

// The picture is fetched and measured before the hand-over, leaving the window's thread just the
// drawing. The lambda captures locals by reference, so it must have finished or been abandoned
// when runSync returns; the stop signal lets a stopping worker give up the wait.
void TfrmMain::OnAIUpdateView(const TAiPredictDataArray &AData, uint32_t AMatchingCount)
{
    if (FUIMode != TUIMode::UIM_AI)
        return;
    const QByteArray image = m_recogniser->AnswerImage();
    const QSize imageSize = RecognitionView::EncodedImageSize(image);
    UiThread::runSync(
        [&] {
            // Asked again here: a switch to correction or hand-editing made
            // while the answer was on its way keeps the screen as it is.
            if (FUIMode != TUIMode::UIM_AI || m_closed)
                return;
            // Rectangles are scaled to the size of IMG, so the widget positions of later clicks
            // can be compared with them directly in DoEC.
            const TDisplayInfo info = FitDisplayInfo(imageSize, 1, QRectF(QPointF(0, 0), QSizeF(IMG->size())),
                                                     IMG->devicePixelRatioF());
            ShowRecognition(RecognitionView::BuildItems(AData, info), image, AMatchingCount);
        },
        &m_recogniser->stopSignal());
}

// Items and picture are replaced in one go on the window's thread, so a later correction can't
// pair a rectangle with another answer's picture.
void TfrmMain::ShowRecognition(const QList<TRecognitionItem> &AItems, const QByteArray &AImage,
                               uint32_t AMatchingCount)
{
    FRecognitionItems.Assign(AItems);
    m_answerImage = AImage;
    IMG->SetOverlayItems(AItems);
    // Capped before the cast, because a large unsigned count would turn negative: 3000000000
    // becomes 2147483647, then the bar's maximum.
    psbMathingInt->setValue(std::clamp(int(std::min<uint32_t>(AMatchingCount, INT32_MAX)),
                                       psbMathingInt->minimum(), psbMathingInt->maximum()));
}

// Fills the bill, while OnAIUpdateView just draws. The mode is checked before the hand-over to
// save a pointless wait, and again inside it because it may have changed meanwhile.
void TfrmMain::OnAIAddOrder(const TAiPredictDataArray &AData)
{
    if (FUIMode != TUIMode::UIM_AI)
        return;
    UiThread::runSync(
        [&] {
            if (FUIMode != TUIMode::UIM_AI || m_closed)
                return;
            m_bill->DoSetSelectedItems(AData);
        },
        &m_recogniser->stopSignal());
}

// The editor is released first, because it was opened on one of the items cleared below.
void TfrmMain::DropRecognition()
{
    if (FFamEC)
        FFamEC->Release();
    FRecognitionItems.Clear();
    m_answerImage.clear();
    psbMathingInt->setValue(psbMathingInt->minimum());
}

// Redraws from the stored items, so corrections made since the last answer become visible.
void TfrmMain::ShowFrozenItems()
{
    IMG->SetItems(FRecognitionItems.Items());
}

void TfrmMain::tmrItemEditSoundTimer()
{
    m_bill->SoundTimerTimeout();
}

// Order matters: corrections are queued while their rectangles still exist, and the current tray
// is locked before the next one starts. A tap while the warning is still showing is ignored, so
// one tray isn't advanced twice.
void TfrmMain::btnBatchBillNextTap()
{
    if (!Settings::Current().BatchBill || TFamNextWarning::Showing())
        return;
    UploadCorrections();
    m_bill->LockCurrentTray();
    SetUIMode(TUIMode::UIM_AI);
    m_bill->StartNextTray();
    TFamNextWarning::View(layCA);
}

void TfrmMain::btnBatchBillClearTap()
{
    if (HasWorkingState(wsInit) || !Settings::Current().BatchBill)
        return;
    // Staff have looked into the payment whose outcome was unknown.
    StopUnknownPayment(QStringLiteral("店员已清空"));
    // With the follow-up ended above, DoPay no longer refuses, so the emptied bill can be followed
    // by a new payment.
    m_bill->ResetBill();
    SetUIMode(TUIMode::UIM_AI);
}

void TfrmMain::btnDiscountTap()
{
    auto *pad = new TFamNumPanel(this);
    QPointer<TfrmMain> self = this;
    // The pad may answer after the window is gone, hence the guarded pointer; a cancelled pad
    // leaves the discount as it was.
    pad->SetOnClose(this, [self](bool AConfirmed, Currency ANum) {
        if (!self || !AConfirmed)
            return;
        // Whole percent: the fraction is cut off.
        self->m_bill->SetDiscount(int(ANum.scaled() / Currency::Scale));
    });
    pad->ShowModal(this);
    // The current percentage is widened to 64 bits before scaling, and the close handler divides
    // by the same scale: 85 goes in as 85 * Scale and comes back as 85. The pattern admits 100 or
    // one to two digits, which keeps the result within 0 to 100.
    pad->Init(QStringLiteral("全单优惠(比例)"),
              Currency::fromScaled(int64_t(m_bill->CurrBillInfo().Discount) * Currency::Scale),
              QStringLiteral("^(100|\\d{1,2})$"), false);
}

// Toggles hand-editing. Corrections are queued on the way in, before the mode changes; the way
// back has nothing to send.
void TfrmMain::btnItemsEditTap()
{
    if (FUIMode == TUIMode::UIM_Manual) {
        SetUIMode(TUIMode::UIM_AI);
        return;
    }
    UploadCorrections();
    SetUIMode(TUIMode::UIM_Manual);
}

// Enters or leaves correction mode without choosing a dish; in hand-editing the tap has no effect.
void TfrmMain::btnECTap()
{
    if (FUIMode == TUIMode::UIM_AI) {
        SetUIMode(TUIMode::UIM_EC);
        ShowFrozenItems();
    } else if (FUIMode == TUIMode::UIM_EC) {
        // "恢复识别": the corrections are dropped with the rectangles, unsent.
        SetUIMode(TUIMode::UIM_AI);
    }
}

// Opens the correction editor on the double-clicked dish, switching from recognition to correction
// mode if needed. A click outside the rectangles changes nothing.
void TfrmMain::DoEC(QPointF APoint)
{
    if ((FUIMode != TUIMode::UIM_AI && FUIMode != TUIMode::UIM_EC) || !Settings::Current().AllowEC)
        return;
    const qsizetype at = RecognitionView::ItemAt(FRecognitionItems.Items(), APoint);
    if (at < 0)
        return;
    // The dish is taken before the mode switch, from the same items the click was tested against.
    const PRecognitionItem target = FRecognitionItems.Ref(at);
    if (FUIMode != TUIMode::UIM_EC)
        SetUIMode(TUIMode::UIM_EC);
    // Asked again because the switch may not have taken effect, and the editor belongs to
    // correction mode alone.
    if (FUIMode != TUIMode::UIM_EC)
        return;
    // Puts the bill in step with the frozen rectangles before editing starts.
    m_bill->DoSetSelectedItems(FRecognitionItems.Items());
    // An editor already open is reused: double-clicking a second dish just runs Init again with
    // the new target.
    if (!FFamEC) {
        auto *ec = new TFamECEditor(this);
        ec->setObjectName(QStringLiteral("FFamEC"));
        FFamEC = ec;
        QPointer<TfrmMain> self = this;
        ec->SetOnChange(this, [self](TFamECEditor *) {
            if (!self)
                return;
            self->ShowFrozenItems();
            if (Settings::Current().ECNotify)
                PlaySound(SoundCue::EC);
        });
        ec->SetOnClose(this, [self, ec](TFamECEditor *) {
            if (!self)
                return;
            // An editor closing late must not clear the pointer to a newer one.
            if (self->FFamEC == ec)
                self->FFamEC = nullptr;
            // The corrected items become the bill here, when the editor closes, rather than at
            // each change.
            self->m_bill->DoSetSelectedItems(self->FRecognitionItems.Items());
            self->ShowFrozenItems();
            // Search mode hides layInfo, so closing in the middle of a search has to bring it
            // back.
            self->layInfo->setVisible(true);
            self->CloseKeyboard();
        });
        ec->SetOnSearchEvent(
            this, [self](TFamECEditor *, const QString &AText, QList<TBusinessItem> &AItems, int AMax) {
                // The search also yields the characters that can follow, and the on-screen
                // keyboard is narrowed to them.
                TSearchCharSet next;
                AItems = SearchBusinessItems::SearchByPY(AText, next, AMax);
                if (self)
                    self->SetKeyboardKeys(next);
            });
        ec->SetOnSetSearchMode(this, [self](TFamECEditor *Sender, bool ASearchMode) {
            if (!self)
                return;
            self->layInfo->setVisible(!ASearchMode);
            if (!ASearchMode) {
                self->CloseKeyboard();
                return;
            }
            // The keyboard's handler may be called after the editor is destroyed, so it holds a
            // guarded pointer.
            QPointer<TFamECEditor> editor = Sender;
            self->ShowKeyboard(
                self->layClientRight, Qt::AlignCenter,
                [editor](QChar AKey) {
                    if (editor)
                        editor->SetSearchChar(AKey);
                },
                0, QSize(0, 0));
            self->SetKeyboardKeys(SearchBusinessItems::GetFirstSearchKeys());
        });
        // Qt hides a widget when its parent changes, so show must come after setParent; raise then
        // puts the editor above its siblings.
        ec->setParent(layItems);
        ec->setGeometry(layItems->rect());
        ec->show();
        ec->raise();
    }
    try {
        FFamEC->Init(target);
    } catch (const std::exception &e) {
        SetErrorMessage(errorText(e), true);
    }
    ShowFrozenItems();
}

// Queues staff's corrections with the picture they belong to. Failures end in the log and are not
// thrown on, so a payment or mode change that called this goes ahead regardless.
void TfrmMain::UploadCorrections()
{
    const QList<TAIModify> records = RecognitionView::Corrections(FRecognitionItems.Items());
    if (records.isEmpty())
        return;
    if (m_answerImage.isEmpty()) {
        // Another picture would teach the server the wrong dish.
        FLog->Log(TFileLog::LevelError, QStringLiteral("上传纠错信息失败: 识别图像已不在"));
        return;
    }
    // Queued, not sent: the outbox's thread delivers it, and keeps it while the server is away.
    try {
        OutboxModule::Modify(m_answerImage, records);
    } catch (const std::exception &e) {
        FLog->Log(TFileLog::LevelError, QStringLiteral("上传纠错信息失败: ") + errorText(e));
    }
}

Quality::Tray TfrmMain::TrayQuality() const
{
    // Dishes are added by hand only in UIM_Manual, over the rectangles frozen
    // when it began. Elsewhere the bill is the stabiliser's final result and
    // the rectangles the latest answer: a dish one answer missed is no dish
    // added by hand.
    QList<TItemData> tray;
    if (FUIMode == TUIMode::UIM_Manual) {
        // Earlier trays of a batch bill are locked lines without their rectangles.
        for (const TItemData &line : FFamSelectItems->GetData())
            if (!line.Locked && line.GroupIndex == m_bill->CurrBillInfo().CurrGroup)
                tray << line;
    }
    return RecognitionView::TrayQuality(FRecognitionItems.Items(), tray);
}

// The manual panel is optional, so without it there is nothing to connect.
void TfrmMain::WireManualPicking()
{
    if (!FFamManualItems)
        return;
    FFamManualItems->SetOnSelected(
        this, [this](TFamManualItems *, const QString &AKey, const QString &AName, Currency &AAmount) {
            try {
                // AAmount hands the new amount back to the panel. If adding throws, it stays
                // unchanged and the search is not sent its key, so staff can try again from where
                // they were.
                AAmount = m_bill->AddManualItem(AKey, AName);
                if (FFamManualItemSearch)
                    FFamManualItemSearch->SetSearchChar(QChar(27));
            } catch (const std::exception &e) {
                SetErrorMessage(errorText(e), true);
            }
        });
    // The panel asks the bill for amounts, so the bill remains the one source for them.
    FFamManualItems->SetOnGetItemAmount(this,
                                        [this](TFamManualItems *, const QString &AKey, Currency &AAmount) {
                                            m_bill->GetItemAmount(AKey, AAmount);
                                        });
}
