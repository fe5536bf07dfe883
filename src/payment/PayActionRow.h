#pragma once

#include <QList>

// Widths of the fail-action row of the pay dialog: "放弃支付" (128 wide, 16
// to its right) first, then one button per action with 16 to its left. The
// box around the row is the row plus 32, but never narrower than 500.
struct TPayActionRowWidths {
    int row = 0;
    int box = 0;
};

// `actionTextWidths`: the width of each action's text on the dialog's font;
// each action button is that plus 64.
TPayActionRowWidths PayActionRowWidths(const QList<int> &actionTextWidths);
