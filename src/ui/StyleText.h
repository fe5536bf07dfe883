#pragma once

#include "ui/StyleElement.h"

#include <QColor>
#include <QWidget>
#include <optional>

// A text element of an item template. Its font and colour come from the
// application style sheet (font-size, font-weight, color); what the code sets
// through the style path (TextSettings.FontColor, TextSettings.Font.Style)
// overrides them and survives any later re-polish of the style sheet.
class TStyleText : public QWidget, public TStyleElement {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    enum class Trimming { None, Character, Word };
    enum class FontStyle { Regular, Bold };

    explicit TStyleText(QWidget *parent = nullptr);
    TStyleText(const QString &name, QWidget *parent);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setAlignment(Qt::Alignment a);
    Qt::Alignment alignment() const { return m_alignment; }
    void setTrimming(Trimming t);
    Trimming trimming() const { return m_trimming; }

    // The colour and weight the text is drawn with.
    QColor fontColor() const;
    void setFontColor(const QColor &c);
    FontStyle fontStyle() const;
    void setFontStyle(FontStyle s);
    QFont drawFont() const;

    bool setStyleValue(QStringView property, const QVariant &value) override;
    QVariant styleValue(QStringView property) const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Trimming m_trimming = Trimming::Character;
    std::optional<QColor> m_color;
    std::optional<FontStyle> m_style;
};
