#pragma once

#include "dialogs/FamModal.h"
#include "foundation/Currency.h"
#include "foundation/GuardedEvent.h"

#include <functional>

class QLabel;
class QLineEdit;
class TStyleRectangle;
class TTapButton;
class TToolButton;

// Cash received and change, in this order.
using TOnSubmitEvent = TGuardedEvent<void(Currency, Currency)>;

// The cash dialog: the cashier types the cash handed over on its keypad and
// sees the change. It talks to no server; OK hands both amounts to the opener.
// Amounts are read and shown with '.' as the decimal point whatever the locale,
// the same point its keypad types.
class TfamCash : public TFamModal {
    Q_OBJECT
public:
    explicit TfamCash(QWidget *AOwner = nullptr);

    void Init(Currency AAM);
    // Must be set before OK can submit; not called once AReceiver (without one,
    // the AnswerReceiver) is gone.
    void SetOnSubmit(const QObject *AReceiver, TOnSubmitEvent::Handler AOnSubmit)
    {
        FOnSubmit = {AReceiver, std::move(AOnSubmit)};
    }
    void SetOnSubmit(TOnSubmitEvent::Handler AOnSubmit)
    {
        SetOnSubmit(AnswerReceiver(), std::move(AOnSubmit));
    }

    Currency AM() const { return FAM; }
    Currency AM_Change() const { return FAM_Change; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void btnNumClick(QChar ADigit);
    void btnDotClick();
    void btnBackspaceClick();
    void edtCashChange();
    void btnOKClick();
    void layCloseClick();

    Currency FAM;
    Currency FAM_Change;
    TOnSubmitEvent FOnSubmit;

    TStyleRectangle *rtgCashBG;
    TStyleRectangle *rtgCashForm;
    QLabel *txtAM;
    QLineEdit *edtCash;
    QLabel *txtChange;
    TToolButton *btnOK;
};
