#pragma once

#include <QAbstractButton>
#include <QPoint>

class QLabel;

// The tiles of the member centre: a top-up item ("Style_TopUpItem", what the
// member pays and what is given on top) and a card of the card choice
// ("Style_MemberCard"). Both are checkable buttons of an exclusive group;
// their texts are named elements ("Text_TopUp.Text", "CardName.Text") so they
// are set by style path like every other template.
class TMemberTile : public QAbstractButton {
    Q_OBJECT
public:
    TMemberTile(const QString &styleLookup, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    QLabel *addText(const QString &name, int pixelSize, bool bold);
};

class TTopUpItemButton : public TMemberTile {
    Q_OBJECT
public:
    static constexpr int Width = 140;
    static constexpr int Height = 96;
    static constexpr int Gap = 16;
    static constexpr int PerRow = 3;

    explicit TTopUpItemButton(QWidget *parent);

    // Where item `index` sits: three to a row, 16 between them.
    static QPoint Pos(int index);
};

class TMemberCardButton : public TMemberTile {
    Q_OBJECT
public:
    static constexpr int Height = 110;
    static constexpr int Gap = 10;

    explicit TMemberCardButton(QWidget *parent);
};
