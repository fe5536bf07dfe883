/*
 * Holds the refund screen's search, column and payment text rules as functions that keep no state
 * and work only on their arguments.
 */
#include "refund/ScrapOrderLogic.h"

namespace ScrapOrder {

QList<TTsItem> Filter(const QList<TTsItem> &bills, const QString &text)
{
    if (text.isEmpty())
        return bills;
    QList<TTsItem> found;
    for (const TTsItem &b : bills)
        if (b.orderCode.contains(text, Qt::CaseSensitive) || b.tsCode.contains(text, Qt::CaseSensitive))
            found << b;
    return found;
}

QList<TColumn> Columns(int W)
{
    constexpr int IndexWidth = 60;
    // Division rounds down and the name takes the rest, so no gap is left. For W = 1039, C is 122
    // and the name gets 1039 - 60 - 732 = 247.
    const int C = qMax(0, (W - IndexWidth) / 8);
    QList<TColumn> cols;
    cols << TColumn{0, IndexWidth};
    cols << TColumn{IndexWidth, qMax(0, W - IndexWidth - 6 * C)};
    for (int i = 0; i < 6; ++i)
        cols << TColumn{cols.last().x + cols.last().width, C};
    return cols;
}

QString PayWayNames(const QList<TPayWayInfo> &ways)
{
    QStringList names;
    for (const TPayWayInfo &w : ways)
        names << w.payWayName;
    return names.join(QChar(0x3001));
}

int PayWayFontSize(int names)
{
    if (names <= 2)
        return 16;
    if (names == 3)
        return 14;
    if (names == 4)
        return 12;
    return 10;
}

} // namespace ScrapOrder
