#pragma once

#include <QGraphicsEffect>
#include <QLabel>
#include <QWidget>

// The brand logo's light-up effect while staff functions are open: the
// picture with its brightness raised and its contrast stretched.
class TContrastEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    TContrastEffect(double ABrightness, double AContrast, QObject *parent = nullptr);

    double Brightness() const { return m_brightness; }
    double Contrast() const { return m_contrast; }
    // One colour channel (0..255) through the effect.
    static int Apply(int AChannel, double ABrightness, double AContrast);

protected:
    void draw(QPainter *painter) override;

private:
    double m_brightness;
    double m_contrast;
};

// The debug text of the window, laid over everything and blind to presses:
// the title and then the debug lines, each drawn in black and once more one
// pixel up and left in colour so they read on any picture.
class TDebugOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TDebugOverlay(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A label that reacts to a press like a tap (the brand name, the menu glyph).
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};
