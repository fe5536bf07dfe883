/*
 * Small drawing and input parts that share no state: an effect that recolours its source through a
 * lookup table, a text overlay that paints only in debug mode, and a label that turns a
 * left-button release into a signal.
 */
#include "mainwindow/MainFormParts.h"

#include "foundation/DebugInfo.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

TContrastEffect::TContrastEffect(double ABrightness, double AContrast, QObject *parent)
    : QGraphicsEffect(parent), m_brightness(ABrightness), m_contrast(AContrast)
{
}

int TContrastEffect::Apply(int AChannel, double ABrightness, double AContrast)
{
    // Contrast pivots around the middle grey, brightness adds a share of white.
    const double v = (AChannel / 255.0 - 0.5) * AContrast + 0.5 + ABrightness;
    // With brightness 0.1 and contrast 1.2, channel 200 becomes 240, while 250 would reach 300 and
    // is cut to 255.
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

void TContrastEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
    if (source.isNull())
        return;
    // The loop reads pixels as QRgb, so it needs 32 bits each; the format is not premultiplied, so
    // the table sees true colour values.
    QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32);
    int table[256];
    // Computed once per possible value, so the pixel loop only looks up.
    for (int i = 0; i < 256; ++i)
        table[i] = Apply(i, m_brightness, m_contrast);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgba(table[qRed(c)], table[qGreen(c)], table[qBlue(c)], qAlpha(c));
        }
    }
    painter->save();
    // Pixmap and offset are already in device coordinates; the painter's own transform would be
    // applied a second time.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, img);
    painter->restore();
}

TDebugOverlay::TDebugOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layDebug"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves the background unfilled, so the window below shows through around the text.
    setAttribute(Qt::WA_NoSystemBackground);
}

void TDebugOverlay::paintEvent(QPaintEvent *)
{
    if (!DebugInfo::DebugMode())
        return;
    QPainter p(this);
    QFont f = font();
    f.setPointSize(12);
    p.setFont(f);
    const auto twice = [&p](const QRectF &r, int flags, const QString &text, const QColor &colour) {
        p.setPen(QColor(0xFF000000u));
        p.drawText(r, flags, text);
        p.setPen(colour);
        p.drawText(r.translated(-1, -1), flags, text);
    };
    const QRectF all(0, 0, width(), height());
    twice(QRectF(QPointF(1, 21), all.bottomRight()), Qt::TextWordWrap, QStringLiteral("---- 调试模式 ----"),
          QColor(0xFFFF0000u));
    twice(QRectF(QPointF(1, 40), all.bottomRight()), Qt::AlignLeft | Qt::AlignTop,
          DebugInfo::DebugInfoGet().join(QLatin1Char('\n')), QColor(0xFFFFFF00u));
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    // A release outside the label cancels the tap, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}
