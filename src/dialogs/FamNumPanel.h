#pragma once

#include "dialogs/FamModal.h"
#include "foundation/Currency.h"
#include "foundation/GuardedEvent.h"

#include <QRegularExpression>
#include <functional>

class QLabel;
class TStyleRectangle;
class TTapButton;
class TToolButton;

// Confirmed flag and the number typed (0 when cancelled).
using TNumPanelCloseEvent = TGuardedEvent<void(bool, Currency)>;

// The number pad: a number typed on its keys (or the physical keyboard
// through SetKey) under a regular-expression mask. Every text is read with
// '.' as the decimal point whatever the locale, and with a checked conversion:
// a text too long for the currency range counts as unreadable.
class TFamNumPanel : public TFamModal {
    Q_OBJECT
public:
    explicit TFamNumPanel(QWidget *AOwner = nullptr);

    void Init(const QString &ATitle, Currency ANum, const QString &AMask, bool ADPSupport);
    // The masked mode of a code: every digit is kept as typed (leading zeros
    // too) up to AMaxDigits, the display shows one dot per digit, no decimal
    // point; OK closes with the code confirmed (Num stays 0) and Code() gives
    // the digit string. The code never reaches the display or a log.
    void InitCode(const QString &ATitle, int AMaxDigits);
    QString Code() const { return FCode; }
    bool CodeMode() const { return FCodeMode; }

    // A physical key: KeyChar '0'..'9' and '.' first, then Key 8 (backspace)
    // or 13 (OK); Qt's Key_Backspace, Key_Return and Key_Enter count the same.
    void SetKey(int Key, QChar KeyChar, Qt::KeyboardModifiers Shift = {});

    // Must be set before the panel can close; not called once AReceiver
    // (without one, the AnswerReceiver) is gone.
    void SetOnClose(const QObject *AReceiver, TNumPanelCloseEvent::Handler AOnClose)
    {
        FOnClose = {AReceiver, std::move(AOnClose)};
    }
    void SetOnClose(TNumPanelCloseEvent::Handler AOnClose)
    {
        SetOnClose(AnswerReceiver(), std::move(AOnClose));
    }
    const TNumPanelCloseEvent &OnClose() const { return FOnClose; }

    QString Text() const;
    Currency Num() const { return FNum; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void btnNumClick(QChar ADigit);
    void btnDPointClick();
    void btnBackspaceClick();
    void btnOKClick();
    void btnCloseClick();
    void DoClose(bool AConfirmed, Currency ANum);

    Currency FNum;
    bool FReplaceAll = false;
    QString FMask;
    QRegularExpression FMaskRe;
    bool FDPSupport = false;
    bool FCodeMode = false;
    int FCodeMax = 0;
    QString FCode;
    TNumPanelCloseEvent FOnClose;

    TStyleRectangle *rtgNumPanel;
    QLabel *txtTitle;
    TTapButton *btnClose;
    TStyleRectangle *rtgAmount;
    QLabel *txtAmount;
    TTapButton *btnDPoint;
    TToolButton *btnOK;
};
