/*
 * Adds up the row: texts of 60 and 80 give 144 + 140 + 160 = 444, and the box stays at 500.
 */
#include "payment/PayActionRow.h"

#include <algorithm>

TPayActionRowWidths PayActionRowWidths(const QList<int> &actionTextWidths)
{
    TPayActionRowWidths w;
    w.row = 128 + 16;
    for (int t : actionTextWidths)
        w.row += 16 + t + 64;
    w.box = std::max(500, w.row + 32);
    return w;
}
