#pragma once

#include "catering/CYMember.h"
#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"

#include <QList>
#include <QPoint>
#include <functional>

class QRadioButton;
class QScrollArea;
class QLabel;

// The choice of the staff member who referred a top-up ("推荐人"). The shop's
// employees come from the catering server off the UI thread; while they load
// the dialog says so. Closing hands the chosen one (or an empty referrer) to
// OnClose.
class TFamReferrer : public TFamModal {
    Q_OBJECT
public:
    using TCloseEvent = TGuardedEvent<void(const TReferrer &)>;

    explicit TFamReferrer(QWidget *AOwner = nullptr);

    // Starts loading the shop's employees; the one with AReferrerID is checked
    // and chosen once they are there.
    void Init(const QString &AReferrerID);
    // Not called once AReceiver is gone; without one, the dialog's AnswerReceiver.
    void SetOnClose(const QObject *AReceiver, TCloseEvent::Handler e)
    {
        FOnClose = {AReceiver, std::move(e)};
    }
    void SetOnClose(TCloseEvent::Handler e) { SetOnClose(AnswerReceiver(), std::move(e)); }

    TReferrer Selected() const { return FSelected; }
    bool Loading() const { return FLoading; }
    QList<QRadioButton *> Items() const { return FItems; }

    // Where item `index` sits in the scroll box: five to a row, 160 x 87 with 16 between.
    static QPoint ItemPos(int index);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void showReferrers(const QList<TReferrer> &list, const QString &checkedID);
    void btnCloseTap();

    TReferrer FSelected;
    QList<TReferrer> FReferrers;
    TCloseEvent FOnClose;
    bool FLoading = false;
    bool FClosed = false;
    QList<QRadioButton *> FItems;

    QWidget *layForm;
    QLabel *txtState;
    QScrollArea *slb;
    QWidget *slbContent;
};
