#pragma once

#include <QPointF>
#include <QPushButton>

// A button that acts once per press, from a finger or a mouse.
//
// A mouse acts as the button is told: on the release inside (like clicked())
// or, for buttons that must react at once (a row's decrease and delete), on
// the press. A finger always acts as a tap: on lifting inside the button,
// and only when it did not travel (a drag that scrolls a list is no tap).
// Qt hands a touch to a button as synthesized mouse events; those are told
// apart by their source, so one press never acts twice.
class TTapButton : public QPushButton {
    Q_OBJECT
public:
    enum class TapOn { Release, Press };

    explicit TTapButton(QWidget *parent = nullptr, TapOn on = TapOn::Release);
    TTapButton(const QString &name, const QString &text, QWidget *parent, TapOn on = TapOn::Release);

    TapOn tapOn() const { return m_on; }
    void setTapOn(TapOn on) { m_on = on; }

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    TapOn m_on;
    bool m_inMouse = false; // inside a mouse handler: clicked() is handled there
    bool m_touch = false;   // the current press comes from a finger
    bool m_travelled = false;
    QPointF m_pressAt; // global
};
