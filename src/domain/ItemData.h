#pragma once

#include "foundation/Currency.h"

#include <QList>
#include <QString>
#include <cstdint>

// One bill line. Key is an item code, or an item code, a colon and a size id
// ("A01:2"). GroupIndex is the tray of a multi-tray bill; lines of earlier
// trays are Locked. Default is false for a dish the cashier corrected.
struct TItemData {
    QString Key;
    QString Name;
    Currency Amount;
    bool Default = false;
    uint16_t Index = 0;
    uint8_t GroupIndex = 0;
    bool Locked = false;

    friend bool operator==(const TItemData &, const TItemData &) = default;
};

using TItemDataList = QList<TItemData>;
