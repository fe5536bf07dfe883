/*
 * Computes key rectangles from the keyboard's size. Grid and Typewriter first settle key size and
 * gaps, then build keys that carry only a size, and placeKeys hands those sizes to Flow and
 * appends the positioned keys to the layout. Flow does the wrapping and centring, so the widths
 * chosen by the callers decide which keys share a line.
 */
#include "panels/KeyboardLayout.h"

namespace KeyboardLayout {

namespace {

// Sizes computed from a width that just fits must not wrap by a rounding error.
constexpr qreal Slack = 1e-6;

void placeKeys(TLayout &l, int flow, const QRectF &area, const QList<TKeyPlace> &keys, qreal hgap, qreal vgap)
{
    QList<QSizeF> sizes;
    for (const TKeyPlace &k : keys)
        sizes.append(k.Rect.size());
    const QList<QRectF> rects = Flow(area, sizes, hgap, vgap);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        TKeyPlace k = keys[i];
        k.Rect = rects[i];
        k.Flow = flow;
        l.Keys.append(k);
    }
}

TKeyPlace charKey(QChar c, qreal w, qreal h)
{
    return TKeyPlace{TKeyKind::Char, c, QString(c), QRectF(0, 0, w, h), 0};
}

TKeyPlace backspaceKey(qreal w, qreal h)
{
    return TKeyPlace{TKeyKind::Backspace, QChar(9), QStringLiteral("←"), QRectF(0, 0, w, h), 0};
}

} // namespace

// The area's height is not checked, so lines may run past its bottom. With width 100, gap 10 and
// three boxes 40 wide, two take 90 and start at x = 5; the third would need 140, so it wraps and
// starts at 30. Taking at least one box keeps the loop advancing even when a box is wider than the
// area.
QList<QRectF> Flow(const QRectF &area, const QList<QSizeF> &sizes, qreal hgap, qreal vgap)
{
    QList<QRectF> out(sizes.size());
    qsizetype lineStart = 0;
    qreal y = area.top();
    while (lineStart < sizes.size()) {
        // Take as many boxes as fit on this line (at least one).
        qreal used = sizes[lineStart].width();
        qreal lineHeight = sizes[lineStart].height();
        qsizetype end = lineStart + 1;
        while (end < sizes.size() && used + hgap + sizes[end].width() <= area.width() + Slack) {
            used += hgap + sizes[end].width();
            lineHeight = qMax(lineHeight, sizes[end].height());
            ++end;
        }
        qreal x = area.left() + (area.width() - used) / 2;
        for (qsizetype i = lineStart; i < end; ++i) {
            out[i] = QRectF(QPointF(x, y), sizes[i]);
            x += sizes[i].width() + hgap;
        }
        y += lineHeight + vgap;
        lineStart = end;
    }
    return out;
}

TLayout Grid(qreal W, qreal H, bool AWithClear)
{
    TLayout l;
    // 344 is four keys of 86 side by side; 602 seven rows of 86.
    qreal g = (W - 344) / 7;
    // Seven gaps are three between keys and two at each side. W = 400 gives gap 8 with keys of 86;
    // W = 330 would give -2, so the gap becomes 4 and the keys shrink to 75.5.
    qreal w = 86;
    if (g < 4) {
        g = 4;
        w = (W - 7 * g) / 4;
    }
    // Eight gaps are six between rows plus top and bottom. H = 624 would give 2.75, so the gap
    // becomes 8 and the keys 80 high.
    qreal v = (H - 602) / 8;
    qreal h = 86;
    if (v < 8) {
        v = 8;
        h = (H - 8 * v) / 7;
    } else if (v > g) {
        v = g;
    }
    const qreal side = 2 * g;
    const qreal top = (H - 7 * h - 6 * v) / 2;
    l.KeyWidth = w;
    l.KeyHeight = h;
    l.HGap = g;
    l.VGap = v;
    l.SideMargin = side;
    l.TopMargin = top;
    l.Flows.append(QRectF(0, 0, W, H));

    QList<TKeyPlace> keys;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        keys.append(charKey(QChar(c), w, h));
    if (AWithClear) {
        keys.append(backspaceKey(w, h));
        keys.append(TKeyPlace{TKeyKind::Clear, QChar(27), QStringLiteral("清空"), QRectF(0, 0, w, h), 0});
    } else {
        // Two cells and the gap between them, so the last row is as wide as the others.
        keys.append(backspaceKey(2 * w + g, h));
    }
    placeKeys(l, 0, QRectF(side, top, W - 2 * side, H - 2 * top), keys, g, v);
    return l;
}

TLayout Typewriter(qreal W)
{
    TLayout l;
    static const char *const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr qreal RowHeight = 48;
    qreal w = 56;
    qreal s = 8;
    qreal y = 0;
    for (int r = 0; r < 3; ++r) {
        const QString letters = QString::fromLatin1(rows[r]);
        const qsizetype n = letters.size();
        const qreal margin = s; // this row's top margin, before it changes s
        // n + 3 gaps are n - 1 between letters and two at each side. W = 625 gives the first row
        // (625 - 560) / 13 = 5, and s drops to 5, which caps the gaps and top margins of the rows
        // below: the rows start at 8, 61 and 114.
        qreal g = (W - n * w) / (n + 3);
        if (g < 4) {
            g = 4;
            w = (W - (n + 3) * 4) / n; // the narrower keys stay for the rows below
        } else if (g > s) {
            g = s;
        } else if (g < s) {
            s = g;
        }
        const QRectF row(0, y + margin, W, RowHeight);
        l.Flows.append(row);
        l.RowGaps.append(g);
        QList<TKeyPlace> keys;
        for (QChar c : letters)
            keys.append(charKey(c, w, RowHeight));
        if (r == 2)
            keys.append(backspaceKey(1.5 * w, RowHeight));
        placeKeys(l, r, row, keys, g, 0);
        l.HGap = g;
        y += margin + RowHeight;
    }
    l.KeyWidth = w;
    l.KeyHeight = RowHeight;
    return l;
}

} // namespace KeyboardLayout
