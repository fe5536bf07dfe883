#pragma once

#include <QChar>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Where the keys of the on-screen keyboard go, computed from the keyboard's
// size alone (no widgets), in keyboard coordinates.
namespace KeyboardLayout {

enum class TKeyKind { Char, Backspace, Clear };

struct TKeyPlace {
    TKeyKind Kind = TKeyKind::Char;
    QChar Code;      // what the key sends: the letter, 9 or 27
    QString Caption; // "A", "←", "清空"
    QRectF Rect;
    int Flow = 0; // the flow layout (row container) that holds the key
};

struct TLayout {
    QList<QRectF> Flows; // the flow layouts, in keyboard coordinates
    QList<TKeyPlace> Keys;
    // The figures the layout was built from (for the record and for tests).
    qreal KeyWidth = 0, KeyHeight = 0;
    qreal HGap = 0, VGap = 0;            // grid; typewriter: HGap of the last row
    qreal SideMargin = 0, TopMargin = 0; // grid only
    QList<qreal> RowGaps;                // typewriter: the gap of each row
};

// Mode 0: the alphabetical grid, four keys a row, seven rows, filling W x H.
// With the clear key, "←" and "清空" share the last row's two free cells;
// without it "←" takes both.
TLayout Grid(qreal W, qreal H, bool AWithClear);

// Any other mode: three typewriter rows (QWERTYUIOP, ASDFGHJKL, ZXCVBNM),
// 48 high, with "←" at the end of the third; the width follows W.
TLayout Typewriter(qreal W);

// Places boxes of the given sizes in a flow inside `area`: left to right,
// wrapping to a new line when the next box would cross the right edge, each
// line centred horizontally (the last line too), lines `vgap` apart.
QList<QRectF> Flow(const QRectF &area, const QList<QSizeF> &sizes, qreal hgap, qreal vgap);

} // namespace KeyboardLayout
