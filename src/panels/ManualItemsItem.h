#pragma once

#include "foundation/Currency.h"
#include "panels/TapTile.h"

#include <cstdint>

namespace ManualItems {

// One dish tile of the manual picking grid, built from the style
// "Style_ManualItem": BG, the name Text, Price, the promotion mark rtgSale
// with Sale, and the quantity badge layAmount with Amount. The pressed look
// (the last tile tapped) is the style's [IsPressed="true"] rule.
class TItem : public TTapTile {
    Q_OBJECT
    Q_PROPERTY(bool IsPressed READ IsPressed WRITE SetIsPressed)
public:
    explicit TItem(QWidget *AOwner = nullptr);

    // Name, price with "￥" in front (unless it has one) and the promotion
    // price, whose mark shows only when it is set and differs from the price.
    void SetInfo(const QString &AName, const QString &APrice, const QString &APromotePrice);

    Currency Amount() const { return FAmount; }
    // Shows the quantity in its shortest form; 0 hides the badge.
    void SetAmount(Currency AAmount);

    int32_t DataIndex() const { return FDataIndex; }
    void SetDataIndex(int32_t i) { FDataIndex = i; }

    bool IsPressed() const { return FIsPressed; }
    // Exclusive among the tiles of one grid; setting the current value does nothing.
    void SetIsPressed(bool AOn);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void PlaceBadge();

    Currency FAmount;
    int32_t FDataIndex = -1;
    bool FIsPressed = false;
};

} // namespace ManualItems
