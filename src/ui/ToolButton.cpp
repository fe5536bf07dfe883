/*
 * Draws a button whose fill is blended between two colours by m_progress. The pressed and released
 * signals and SetIsPressed() all lead to animateTo(), which runs the animation towards 0 or 1;
 * each step stores the new progress and repaints. A finger or mouse lifting returns the fill to
 * the state IsPressed asks for, not always to normal.
 */
#include "ui/ToolButton.h"

#include "ui/StyledControl.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
// Blends each channel on its own, alpha included: red 215 and 255 at t = 0.5 give 235.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    const auto lerp = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}
} // namespace

TToolButton::TToolButton(QWidget *parent) : TTapButton(parent), m_anim(new QVariantAnimation(this))
{
    m_anim->setDuration(AnimationMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(true); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(m_isPressed); });
}

TToolButton::TToolButton(const QString &name, const QString &text, const QString &styleLookup,
                         QWidget *parent)
    : TToolButton(parent)
{
    setObjectName(name);
    setText(text);
    SetStyleLookup(this, styleLookup);
}

void TToolButton::setNormalColor(const QColor &c)
{
    m_normal = c;
    update();
}

void TToolButton::setPressedColor(const QColor &c)
{
    m_pressed = c;
    update();
}

void TToolButton::setDisabledColor(const QColor &c)
{
    m_disabled = c;
    update();
}

void TToolButton::setRadius(qreal r)
{
    m_radius = qMax<qreal>(0, r);
    update();
}

void TToolButton::SetIsPressed(bool on)
{
    if (on == m_isPressed)
        return;
    m_isPressed = on;
    // Clearing the flag while the button is held keeps the pressed look; the released signal then
    // lets it fade.
    animateTo(on || isDown());
}

QColor TToolButton::currentFill() const
{
    if (!isEnabled())
        return m_disabled;
    return mix(m_normal, m_pressed, m_progress);
}

void TToolButton::animateTo(bool pressed)
{
    // Nothing to do when the fill already rests at the wanted end. A running animation is
    // restarted even for the same target, from its present point.
    if (pressed == m_shownPressed && m_anim->state() != QAbstractAnimation::Running)
        return;
    m_shownPressed = pressed;
    m_anim->stop();
    // Declared as qreal to match m_progress: QVariantAnimation interpolates only between values of
    // one type.
    const qreal target = pressed ? 1 : 0;
    // Resume from where a cut-short animation stood, at the same speed.
    m_anim->setStartValue(m_progress);
    m_anim->setEndValue(target);
    // Time shrinks with the distance left: from 0.4 to 1 takes 120 of the 200 ms. The minimum of 1
    // covers a start already at the target.
    m_anim->setDuration(qMax(1, qRound(AnimationMs * qAbs(target - m_progress))));
    m_anim->start();
}

void TToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, currentFill());
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QIcon ic = icon();
    // The icon is drawn only when there is no text; with both set, the text wins.
    if (!ic.isNull() && text().isEmpty()) {
        const QSize s = iconSize();
        const QRect r(rect().center() - QPoint(s.width() / 2, s.height() / 2), s);
        ic.paint(&p, r);
        return;
    }
    p.drawText(rect(), Qt::AlignCenter, text());
}
