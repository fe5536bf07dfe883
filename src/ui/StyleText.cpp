/*
 * Draws one piece of text with the font and palette that the style sheet gives the widget, unless
 * a colour or weight was set from code. Those two overrides are kept apart from the widget's font
 * and palette and are merged in only on reading, by fontColor() and drawFont(). Measuring and
 * painting both go through drawFont(), so the size hints match what is drawn. Style path names are
 * mapped to the setters in setStyleValue(), which returns false for an unknown name or an unusable
 * value.
 */
#include "ui/StyleText.h"

#include <QPainter>

namespace {

// Accepts the enum itself, a bool (true is Bold) or the names "Bold" and "Regular" in any case.
// The bool is tested before the text, because as text it would read "true" or "false" and match
// neither name.
std::optional<TStyleText::FontStyle> fontStyleFrom(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<TStyleText::FontStyle>())
        return v.value<TStyleText::FontStyle>();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? TStyleText::FontStyle::Bold : TStyleText::FontStyle::Regular;
    const QString s = v.toString();
    if (s.compare(QLatin1String("Bold"), Qt::CaseInsensitive) == 0)
        return TStyleText::FontStyle::Bold;
    if (s.compare(QLatin1String("Regular"), Qt::CaseInsensitive) == 0)
        return TStyleText::FontStyle::Regular;
    return std::nullopt;
}

std::optional<TStyleText::Trimming> trimmingFrom(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<TStyleText::Trimming>())
        return v.value<TStyleText::Trimming>();
    const QString s = v.toString();
    if (s.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return TStyleText::Trimming::None;
    if (s.compare(QLatin1String("Character"), Qt::CaseInsensitive) == 0)
        return TStyleText::Trimming::Character;
    if (s.compare(QLatin1String("Word"), Qt::CaseInsensitive) == 0)
        return TStyleText::Trimming::Word;
    return std::nullopt;
}

} // namespace

TStyleText::TStyleText(QWidget *parent) : QWidget(parent)
{
    // Text never takes a press: the row or button beneath it does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TStyleText::TStyleText(const QString &name, QWidget *parent) : TStyleText(parent)
{
    setObjectName(name);
}

void TStyleText::setText(const QString &text)
{
    // Setting the same text again costs neither a new layout pass nor a repaint.
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void TStyleText::setAlignment(Qt::Alignment a)
{
    m_alignment = a;
    update();
}

void TStyleText::setTrimming(Trimming t)
{
    m_trimming = t;
    update();
}

QColor TStyleText::fontColor() const
{
    // Without an override the colour is looked up at each call, so a palette change shows at the
    // next paint.
    return m_color ? *m_color : palette().color(foregroundRole());
}

void TStyleText::setFontColor(const QColor &c)
{
    m_color = c;
    update();
}

TStyleText::FontStyle TStyleText::fontStyle() const
{
    if (m_style)
        return *m_style;
    return font().bold() ? FontStyle::Bold : FontStyle::Regular;
}

void TStyleText::setFontStyle(FontStyle s)
{
    m_style = s;
    updateGeometry();
    update();
}

QFont TStyleText::drawFont() const
{
    // The weight is applied to a copy. The widget's own font stays as the style sheet left it, and
    // a new font from there still gets the override.
    QFont f = font();
    if (m_style)
        f.setBold(*m_style == FontStyle::Bold);
    return f;
}

bool TStyleText::setStyleValue(QStringView property, const QVariant &value)
{
    if (property == u"Text") {
        setText(value.toString());
        return true;
    }
    if (property == u"TextSettings.FontColor") {
        QColor c = value.value<QColor>();
        if (!c.isValid())
            c = QColor::fromString(value.toString());
        if (!c.isValid())
            return false;
        setFontColor(c);
        return true;
    }
    if (property == u"TextSettings.Font.Style") {
        const auto s = fontStyleFrom(value);
        if (!s)
            return false;
        setFontStyle(*s);
        return true;
    }
    if (property == u"TextSettings.Font.Size") {
        bool ok = false;
        const qreal px = value.toReal(&ok);
        if (!ok || px <= 0)
            return false;
        // Unlike colour and weight, the size has no separate override: it goes into the widget's
        // own font, where drawFont() finds it. It is rounded to whole pixels, so 12.6 becomes 13.
        QFont f = font();
        f.setPixelSize(qRound(px));
        setFont(f);
        return true;
    }
    if (property == u"TextSettings.Trimming") {
        const auto t = trimmingFrom(value);
        if (!t)
            return false;
        setTrimming(*t);
        return true;
    }
    return false;
}

QVariant TStyleText::styleValue(QStringView property) const
{
    if (property == u"Text")
        return m_text;
    if (property == u"TextSettings.FontColor")
        return fontColor();
    if (property == u"TextSettings.Font.Style")
        return QVariant::fromValue(fontStyle());
    // QFontInfo reports the pixel size in actual use, which also works for a font whose size was
    // given in points.
    if (property == u"TextSettings.Font.Size")
        return qreal(QFontInfo(drawFont()).pixelSize());
    if (property == u"TextSettings.Trimming")
        return QVariant::fromValue(m_trimming);
    return {};
}

QSize TStyleText::sizeHint() const
{
    const QFontMetrics fm(drawFont());
    const QMargins m = contentsMargins();
    // Two spare pixels are added to the width: a text 50 wide with margins of 4 on each side asks
    // for 60.
    return QSize(fm.horizontalAdvance(m_text) + m.left() + m.right() + 2, fm.height() + m.top() + m.bottom());
}

QSize TStyleText::minimumSizeHint() const
{
    const QFontMetrics fm(drawFont());
    const QMargins m = contentsMargins();
    // The text's width is left out, so a layout may squeeze the element down to its margins and
    // leave the rest to the trimming.
    return QSize(m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

void TStyleText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = drawFont();
    p.setFont(f);
    p.setPen(fontColor());
    const QRect r = contentsRect();
    const QFontMetrics fm(f);
    switch (m_trimming) {
    case Trimming::None:
        p.drawText(r, int(m_alignment) | Qt::TextSingleLine, m_text);
        break;
    // The text is cut to the width inside the margins and ends in an ellipsis; Word below wraps
    // onto further lines instead and adds none.
    case Trimming::Character:
        p.drawText(r, int(m_alignment) | Qt::TextSingleLine,
                   fm.elidedText(m_text, Qt::ElideRight, r.width()));
        break;
    case Trimming::Word:
        p.drawText(r, int(m_alignment) | Qt::TextWordWrap, m_text);
        break;
    }
}
