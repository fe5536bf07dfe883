/*
 * Turns mouse, touch and programmatic clicks into a single tapped() signal. The press handler
 * records where the press began and whether it came from a finger, the move handler notes travel,
 * and the release handler decides from both. QPushButton still does its own work in between, and
 * m_inMouse keeps its clicked() from being counted as a second tap.
 */
#include "ui/TapButton.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>

namespace {
bool fromTouch(const QMouseEvent *e)
{
    if (e->source() != Qt::MouseEventNotSynthesized)
        return true;
    const QPointingDevice *dev = e->pointingDevice();
    return dev && dev->type() == QInputDevice::DeviceType::TouchScreen;
}
} // namespace

TTapButton::TTapButton(QWidget *parent, TapOn on) : QPushButton(parent), m_on(on)
{
    setAutoRepeat(false);
    setFocusPolicy(Qt::NoFocus);
    // click() from code (no mouse) counts as one tap.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_inMouse)
            emit tapped();
    });
}

TTapButton::TTapButton(const QString &name, const QString &text, QWidget *parent, TapOn on)
    : TTapButton(parent, on)
{
    setObjectName(name);
    setText(text);
}

void TTapButton::mousePressEvent(QMouseEvent *e)
{
    m_touch = fromTouch(e);
    m_travelled = false;
    m_pressAt = e->globalPosition();
    // The base handler emits signals whose slots may delete this button, so members are touched
    // afterwards only if it still exists.
    QPointer<TTapButton> alive(this);
    m_inMouse = true;
    QPushButton::mousePressEvent(e);
    if (!alive)
        return;
    m_inMouse = false;
    if (e->button() == Qt::LeftButton && isDown() && !m_touch && m_on == TapOn::Press)
        emit tapped();
}

void TTapButton::mouseMoveEvent(QMouseEvent *e)
{
    if (m_touch && !m_travelled &&
        (e->globalPosition() - m_pressAt).manhattanLength() >
            QGuiApplication::styleHints()->startDragDistance())
        m_travelled = true;
    QPushButton::mouseMoveEvent(e);
}

void TTapButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Read before the base handler runs, because that clears the down state.
    const bool wasDown = isDown();
    const bool inside = hitButton(e->position().toPoint());
    // Distance is checked again here, since a release can arrive without a move event before it.
    if (m_touch && (e->globalPosition() - m_pressAt).manhattanLength() >
                       QGuiApplication::styleHints()->startDragDistance())
        m_travelled = true;
    QPointer<TTapButton> alive(this);
    m_inMouse = true;
    QPushButton::mouseReleaseEvent(e);
    if (!alive)
        return;
    m_inMouse = false;
    if (e->button() != Qt::LeftButton || !wasDown || !inside)
        return;
    // A finger taps here even with TapOn::Press, as the press handler skipped it; a mouse with
    // TapOn::Press has already had its tap.
    if (m_touch ? !m_travelled : m_on == TapOn::Release)
        emit tapped();
}
