#pragma once

#include "catering/CYRefund.h"

#include <QList>
#include <QString>

// The widget-free rules of the refund screen: which bills a search lists,
// how the line table's columns share the width, how the payment ways read.
namespace ScrapOrder {

// The bills, in order, whose plate number (orderCode) or settlement number
// (tsCode) holds `text` as it is; all of them for an empty text.
QList<TTsItem> Filter(const QList<TTsItem> &bills, const QString &text);

struct TColumn {
    int x = 0;
    int width = 0;
};
// The eight columns (index, name, then quantity, auxiliary quantity, price,
// discount, subtotal, remark) over a content width W: the index 60 wide,
// six value columns of (W - 60) / 8 each, the name taking what is left.
QList<TColumn> Columns(int W);

// The names joined with "、".
QString PayWayNames(const QList<TPayWayInfo> &ways);
// Font size of the joined names: 1-2 names 16, 3 names 14, 4 names 12, more 10.
int PayWayFontSize(int names);

} // namespace ScrapOrder
