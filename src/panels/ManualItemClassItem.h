#pragma once

#include "panels/TapTile.h"

#include <cstdint>

namespace ManualItemClass {

// One small-class button of the class strip, style "Style_ManualItemClass"
// (101 x 43): a background BG and the class name Text. The chosen class
// shows through the style's [IsPressed="true"] rule.
class TItem : public TTapTile {
    Q_OBJECT
    Q_PROPERTY(bool IsPressed READ IsPressed WRITE SetIsPressed)
public:
    static constexpr int ItemWidth = 101;
    static constexpr int ItemHeight = 43;

    explicit TItem(QWidget *AOwner = nullptr);

    void SetText(const QString &AText);
    QString Text() const;

    uint32_t DataIndex() const { return FDataIndex; }
    void SetDataIndex(uint32_t i) { FDataIndex = i; }

    bool IsPressed() const { return FIsPressed; }
    // Exclusive among the buttons of one strip; setting the current value does nothing.
    void SetIsPressed(bool AOn);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    uint32_t FDataIndex = 0;
    bool FIsPressed = false;
};

} // namespace ManualItemClass
