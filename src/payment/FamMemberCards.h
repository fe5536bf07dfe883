#pragma once

#include "catering/CYMember.h"
#include "dialogs/FamModal.h"

#include <QList>
#include <functional>

class QScrollArea;
class TMemberCardButton;
class TStyleRectangle;

// "请选择卡型": one tile per card of the member, the card shown now checked.
// A tap on a tile hands its index to the opener and closes; the close button
// closes without a choice.
class TFamMemberCards : public TFamModal {
    Q_OBJECT
public:
    using TSelectedMemberCardEvent = std::function<void(int AIndex)>;

    explicit TFamMemberCards(QWidget *AOwner = nullptr);

    void Init(const QList<TCardInfo> &ACards, const QString &ACurrCard);
    void SetOnSelected(TSelectedMemberCardEvent e) { FOnSelected = std::move(e); }

    QList<TMemberCardButton *> Items() const { return FItems; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void Choose(int AIndex);

    TSelectedMemberCardEvent FOnSelected;
    QList<TMemberCardButton *> FItems;
    TStyleRectangle *rtgBG;
    TStyleRectangle *layForm;
    QScrollArea *slbCards;
    QWidget *slbContent;
};
