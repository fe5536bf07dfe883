#pragma once

#include "ui/StyleElement.h"

#include <QColor>
#include <QWidget>
#include <optional>

// A filled, optionally rounded and bordered shape of an item template.
// Its design values come from the style sheet as qproperty-fillColor,
// qproperty-strokeColor, qproperty-strokeThickness, qproperty-radius and
// qproperty-strokeSides (1 left, 2 top, 4 right, 8 bottom; 15 = all). What the
// code sets through the style path (Fill.Color, Stroke.Color) overrides them.
class TStyleRectangle : public QWidget, public TStyleElement {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ designFill WRITE setDesignFill)
    Q_PROPERTY(QColor strokeColor READ designStroke WRITE setDesignStroke)
    Q_PROPERTY(qreal strokeThickness READ strokeThickness WRITE setStrokeThickness)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius)
    Q_PROPERTY(int strokeSides READ strokeSides WRITE setStrokeSides)
public:
    explicit TStyleRectangle(QWidget *parent = nullptr);
    TStyleRectangle(const QString &name, QWidget *parent);

    QColor designFill() const { return m_fill; }
    void setDesignFill(const QColor &c);
    QColor designStroke() const { return m_stroke; }
    void setDesignStroke(const QColor &c);
    qreal strokeThickness() const { return m_thickness; }
    void setStrokeThickness(qreal t);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);
    int strokeSides() const { return m_sides; }
    void setStrokeSides(int sides);

    QColor fillColor() const { return m_fillOverride.value_or(m_fill); }
    void setFillColor(const QColor &c);
    QColor strokeColor() const { return m_strokeOverride.value_or(m_stroke); }
    void setStrokeColor(const QColor &c);

    bool setStyleValue(QStringView property, const QVariant &value) override;
    QVariant styleValue(QStringView property) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_stroke = Qt::transparent;
    std::optional<QColor> m_fillOverride, m_strokeOverride;
    qreal m_thickness = 0;
    qreal m_radius = 0;
    int m_sides = 15;
};

// A plain container of template elements (layAmount, layDelete, ...): it only
// groups and positions; named so the style sheet and the path helper find it.
class TStyleLayout : public QWidget {
    Q_OBJECT
public:
    explicit TStyleLayout(QWidget *parent = nullptr) : QWidget(parent) {}
    TStyleLayout(const QString &name, QWidget *parent) : QWidget(parent) { setObjectName(name); }
};
