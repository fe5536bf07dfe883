#pragma once

#include "ui/TapButton.h"

#include <QColor>

class QVariantAnimation;

// A rounded tool button whose fill moves from its normal to its pressed colour
// in 0.2 s while it is held (or while IsPressed is set, for buttons that show
// a chosen state), and back when released. The colours, radius and font come
// from the style sheet:
//     TToolButton[styleLookup="Style_ToolButton"] { qproperty-normalColor: ...;
//         qproperty-pressedColor: ...; qproperty-radius: 8; color: ...; font-size: ... }
class TToolButton : public TTapButton {
    Q_OBJECT
    Q_PROPERTY(QColor normalColor READ normalColor WRITE setNormalColor)
    Q_PROPERTY(QColor pressedColor READ pressedColor WRITE setPressedColor)
    Q_PROPERTY(QColor disabledColor READ disabledColor WRITE setDisabledColor)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius)
    Q_PROPERTY(bool IsPressed READ IsPressed WRITE SetIsPressed)
public:
    static constexpr int AnimationMs = 200;

    explicit TToolButton(QWidget *parent = nullptr);
    TToolButton(const QString &name, const QString &text, const QString &styleLookup, QWidget *parent);

    QColor normalColor() const { return m_normal; }
    void setNormalColor(const QColor &c);
    QColor pressedColor() const { return m_pressed; }
    void setPressedColor(const QColor &c);
    QColor disabledColor() const { return m_disabled; }
    void setDisabledColor(const QColor &c);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);

    bool IsPressed() const { return m_isPressed; }
    void SetIsPressed(bool on);

    // The fill being drawn now (between the two colours while animating).
    QColor currentFill() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void animateTo(bool pressed);

    QColor m_normal{0xD7, 0xDB, 0xE5};
    QColor m_pressed{0xFF, 0x71, 0x40};
    QColor m_disabled{0xCC, 0xCC, 0xCC};
    qreal m_radius = 8;
    bool m_isPressed = false;
    bool m_shownPressed = false;
    qreal m_progress = 0; // 0 normal .. 1 pressed
    QVariantAnimation *m_anim;
};
