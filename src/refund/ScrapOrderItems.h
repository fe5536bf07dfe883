#pragma once

#include "catering/CYRefund.h"
#include "foundation/GuardedEvent.h"

#include <QWidget>
#include <functional>

class QLabel;
class TStyleRectangle;

// A settled bill as a card of the refund screen's list. A press anywhere on
// the card (its texts take none) asks for the bill's detail.
class TFamScrapOrderTsItem : public QWidget {
    Q_OBJECT
public:
    using TViewChargebackOrderDetailProc = TGuardedEvent<void(TFamScrapOrderTsItem *, const TTsItem &)>;
    static constexpr int CardHeight = 81;

    explicit TFamScrapOrderTsItem(QWidget *AOwner = nullptr);

    void SetTSInfo(const TTsItem &ATsItem);
    void SetChecked(bool AChecked);
    bool Checked() const { return m_checked; }
    const TTsItem &TsItem() const { return FTsItem; }
    void SetOnViewChargebackOrderDetail(const QObject *AReceiver, TViewChargebackOrderDetailProc::Handler p)
    {
        FOnView = {AReceiver, std::move(p)};
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    TTsItem FTsItem;
    TViewChargebackOrderDetailProc FOnView;
    bool m_checked = false;
    TStyleRectangle *Rectangle1;
    QLabel *txt_tsCode, *txt_settleTime, *txt_lastTotal, *txt_orderCode;
};

// One line of the shown bill in the line table.
class TFamScrapOrderScItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 35;

    explicit TFamScrapOrderScItem(QWidget *AOwner = nullptr);
    // Places the eight labels over a content width.
    void AdjustLabelPos(float AContainWidth);
    void SetScInfo(int AScIdx, const TScItem &AScItem);

private:
    QList<QLabel *> m_labels; // lbl_index, lbl_name, lbl_lastQty, ... lbl_discFlg
};

// The grey "nothing here" surface over the bill list or the line table.
class TFamScrapOrderEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit TFamScrapOrderEmptyView(QWidget *AOwner = nullptr);
    void SetEmptyDesc(const QString &AEmptyDesc);
    QString EmptyDesc() const;
    // The group of picture and text (hidden over the line table).
    QWidget *Layout1() const { return m_layout1; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    TStyleRectangle *m_rect;
    QWidget *m_layout1;
    QLabel *txtEmptyMsg;
};
