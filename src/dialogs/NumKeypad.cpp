/*
 * Lays out twelve tap buttons in four rows of three and turns their taps into signals. A digit
 * signal carries its character, while point and backspace carry nothing, and no typed text is kept
 * here. The constructor does all the work from the given look, which is not needed afterwards.
 */
#include "dialogs/NumKeypad.h"

#include "ui/AppStyle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

#include <QGridLayout>

namespace {
TTapButton *key(const QString &name, const QString &text, const QSize &size, QWidget *parent)
{
    auto *b = new TTapButton(name, text, parent);
    SetStyleLookup(b, QStringLiteral("btnNumStyle"));
    b->setFixedSize(size);
    return b;
}
} // namespace

TNumKeypad::TNumKeypad(const TLook &ALook, QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("layNumKeys"));
    // Always the height of its four rows: a dialog that is tight on room
    // squeezes its stretch, never the keys.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(ALook.HorizontalSpacing);
    grid->setVerticalSpacing(ALook.VerticalSpacing);
    auto addDigit = [&](int d, int row, int col) {
        // For d = 7 this is '0' + 7, the character '7', used both as the key's label and as the
        // signal's value.
        const QChar digit(QLatin1Char(char('0' + d)));
        TTapButton *k = key(QStringLiteral("btnNum%1").arg(d), QString(digit), ALook.KeySize, this);
        grid->addWidget(k, row, col);
        // The tap handler outlives this constructor, so it copies the digit instead of referring
        // to it.
        connect(k, &TTapButton::tapped, this, [this, digit] { emit digitTapped(digit); });
    };
    // Digit 6 goes to row 5 / 3 = 1 and column 5 % 3 = 2.
    for (int d = 1; d <= 9; ++d)
        addDigit(d, (d - 1) / 3, (d - 1) % 3);
    m_point = key(ALook.PointName, QStringLiteral("."), ALook.KeySize, this);
    grid->addWidget(m_point, 3, 0);
    connect(m_point, &TTapButton::tapped, this, &TNumKeypad::pointTapped);
    // A hidden decimal point keeps its cell, so the 0 stays under the 8.
    QSizePolicy keep = m_point->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_point->setSizePolicy(keep);
    addDigit(0, 3, 1);
    TTapButton *back = key(QStringLiteral("btnBackspace"), QString(), ALook.KeySize, this);
    back->setIcon(AppStyle::Picture(QStringLiteral("backspace")));
    back->setIconSize(ALook.BackspaceIconSize);
    grid->addWidget(back, 3, 2);
    connect(back, &TTapButton::tapped, this, &TNumKeypad::backspaceTapped);
}
