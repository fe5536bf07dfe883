/*
 * Paints a rounded rectangle from two layers of colours: the design values written through the
 * style sheet properties, and optional overrides that win once set. Property names from a style
 * path arrive in setStyleValue() and styleValue(), which pass them to the ordinary setters and
 * getters. The setters only store a value and schedule a repaint; paintEvent() reads the effective
 * values when Qt calls it.
 */
#include "ui/StyleRectangle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Takes a colour object or its text form. An invalid result means neither worked, and
// setStyleValue() then returns false and leaves the old colour.
QColor colorFrom(const QVariant &v)
{
    QColor c = v.value<QColor>();
    if (!c.isValid())
        c = QColor::fromString(v.toString());
    return c;
}
} // namespace

TStyleRectangle::TStyleRectangle(QWidget *parent) : QWidget(parent) {}

TStyleRectangle::TStyleRectangle(const QString &name, QWidget *parent) : TStyleRectangle(parent)
{
    setObjectName(name);
}

void TStyleRectangle::setDesignFill(const QColor &c)
{
    m_fill = c;
    update();
}

void TStyleRectangle::setDesignStroke(const QColor &c)
{
    m_stroke = c;
    update();
}

void TStyleRectangle::setStrokeThickness(qreal t)
{
    m_thickness = qMax<qreal>(0, t);
    update();
}

void TStyleRectangle::setRadius(qreal r)
{
    m_radius = qMax<qreal>(0, r);
    update();
}

void TStyleRectangle::setStrokeSides(int sides)
{
    // Only the four side bits are kept, so 31 becomes 15 (all sides) and 16 becomes 0 (no side).
    m_sides = sides & 15;
    update();
}

void TStyleRectangle::setFillColor(const QColor &c)
{
    m_fillOverride = c;
    update();
}

void TStyleRectangle::setStrokeColor(const QColor &c)
{
    m_strokeOverride = c;
    update();
}

bool TStyleRectangle::setStyleValue(QStringView property, const QVariant &value)
{
    if (property == u"Fill.Color" || property == u"Stroke.Color") {
        const QColor c = colorFrom(value);
        if (!c.isValid())
            return false;
        property == u"Fill.Color" ? setFillColor(c) : setStrokeColor(c);
        return true;
    }
    bool ok = false;
    const qreal n = value.toReal(&ok);
    if (property == u"Stroke.Thickness" && ok) {
        setStrokeThickness(n);
        return true;
    }
    if ((property == u"XRadius" || property == u"YRadius" || property == u"Radius") && ok) {
        setRadius(n);
        return true;
    }
    return false;
}

QVariant TStyleRectangle::styleValue(QStringView property) const
{
    if (property == u"Fill.Color")
        return fillColor();
    if (property == u"Stroke.Color")
        return strokeColor();
    if (property == u"Stroke.Thickness")
        return m_thickness;
    if (property == u"XRadius" || property == u"YRadius" || property == u"Radius")
        return m_radius;
    return {};
}

void TStyleRectangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QColor stroke = strokeColor();
    const bool fullBorder = m_thickness > 0 && stroke.alpha() > 0 && m_sides == 15;
    // A pen is centred on its path, so the path moves in by half the thickness to keep the border
    // within the widget. With thickness 2 and width 100 the path runs from 1 to 99 and the stroke
    // covers 0 to 2 and 98 to 100.
    const qreal inset = fullBorder ? m_thickness / 2 : 0;
    const QRectF body = r.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(body, m_radius, m_radius);
    p.fillPath(path, fillColor());
    if (m_thickness <= 0 || stroke.alpha() == 0)
        return;
    QPen pen(stroke, m_thickness);
    if (fullBorder) {
        p.strokePath(path, pen);
        return;
    }
    // Single sides are drawn as straight lines inside the shape.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The same half offset keeps a single side within the edge: thickness 2 puts the left line at
    // x = 1.
    const qreal h = m_thickness / 2;
    p.setPen(pen);
    if (m_sides & 1)
        p.drawLine(QPointF(r.left() + h, r.top()), QPointF(r.left() + h, r.bottom()));
    if (m_sides & 2)
        p.drawLine(QPointF(r.left(), r.top() + h), QPointF(r.right(), r.top() + h));
    if (m_sides & 4)
        p.drawLine(QPointF(r.right() - h, r.top()), QPointF(r.right() - h, r.bottom()));
    if (m_sides & 8)
        p.drawLine(QPointF(r.left(), r.bottom() - h), QPointF(r.right(), r.bottom() - h));
}
