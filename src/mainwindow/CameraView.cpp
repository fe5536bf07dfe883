#include "mainwindow/CameraView.h"

#include "camera/DisplayInfo.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstring>

namespace {

const QColor CorrectedColor(0xFF, 0x71, 0x40);
const QColor NameColor(0x33, 0x33, 0x33);
// The frame: white, 2 px, at 60%; the label: white at 80%.
const QColor FrameColor(0xFF, 0xFF, 0xFF, 153);
const QColor LabelColor(0xFF, 0xFF, 0xFF, 204);
constexpr int FrameRadius = 21;
constexpr int Corner = FrameRadius + 1; // a corner piece, pen included
constexpr int EdgeLength = 2048;

QRectF toQRect(const TRectF &r)
{
    return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized();
}

QImage transparentImage(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// What a rectangle is put together from, drawn once: answers come many
// times a second, and rasterising rounded shapes and text for each of them
// costs far more than copying finished pieces. Each piece is kept by its
// size (and name), so the rectangles of the same dishes in the next answer
// are copies. UI thread only.
class TItemSprites {
public:
    static TItemSprites &Get()
    {
        static TItemSprites sprites;
        return sprites;
    }

    // The top or bottom band of a frame AWidth wide: both corners and the
    // edge between, Corner high.
    const QImage &Band(bool ATop, int AWidth)
    {
        const quint64 key = (quint64(ATop) << 32) | quint64(AWidth);
        auto it = m_bands.find(key);
        if (it != m_bands.end())
            return *it;
        if (m_bands.size() > 512)
            m_bands.clear();
        QImage img = transparentImage(QSize(AWidth, Corner));
        QPainter p(&img);
        const int far = m_frame.width() - Corner;
        const int y = ATop ? 0 : far;
        p.drawImage(QPoint(0, 0), m_frame, QRect(0, y, Corner, Corner));
        p.drawImage(QPoint(AWidth - Corner, 0), m_frame, QRect(far, y, Corner, Corner));
        p.fillRect(QRect(Corner, ATop ? 0 : Corner - 2, AWidth - 2 * Corner, 2), FrameColor);
        p.end();
        return *m_bands.insert(key, img);
    }
    const QImage &VerticalEdge() const { return m_vEdge; }

    // A frame too small for the usual corners, with the rounding its size allows.
    const QImage &SmallFrame(QSize ASize)
    {
        const quint64 key = (quint64(ASize.width()) << 32) | quint64(ASize.height());
        auto it = m_smallFrames.find(key);
        if (it != m_smallFrames.end())
            return *it;
        if (m_smallFrames.size() > 256)
            m_smallFrames.clear();
        QImage img = transparentImage(ASize);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(FrameColor, 2));
        p.setBrush(Qt::NoBrush);
        const qreal radius = std::min<qreal>(FrameRadius, std::min(ASize.width(), ASize.height()) / 2.0);
        p.drawRoundedRect(QRectF(img.rect()).adjusted(1, 1, -1, -1), radius, radius);
        p.end();
        return *m_smallFrames.insert(key, img);
    }

    // The width of the name on one line.
    qreal Advance(const QString &AName, const QFontMetricsF &AMetrics)
    {
        auto it = m_advances.find(AName);
        if (it == m_advances.end()) {
            if (m_advances.size() > 4096)
                m_advances.clear();
            it = m_advances.insert(AName, AMetrics.horizontalAdvance(AName));
        }
        return *it;
    }

    // The white label of that size with the name in its text box (16 px in
    // from the sides, 6 px from top and bottom): one centred line, or wrapped
    // onto two lines.
    const QImage &Label(const QString &AName, const QColor &AColor, bool AOneLine, QSize ASize, const QFont &AFont,
                        const QFontMetricsF &AMetrics)
    {
        const QString key = AName + QChar(0x1F) + QString::number(AColor.rgba(), 16) + QChar(0x1F) +
                            QString::number(ASize.width()) + QLatin1Char('x') + QString::number(ASize.height()) +
                            (AOneLine ? QLatin1Char('1') : QLatin1Char('2'));
        auto it = m_labels.find(key);
        if (it != m_labels.end())
            return *it;
        if (m_labels.size() > 1024)
            m_labels.clear();
        QImage img = transparentImage(ASize);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(LabelColor);
        const qreal radius = std::min<qreal>(20, ASize.height() / 2.0);
        p.drawRoundedRect(QRectF(img.rect()), radius, radius);
        const QRect box = img.rect().adjusted(16, 6, -16, -6);
        if (!box.isEmpty()) {
            // A single line is centred as a whole and cut at the box, like
            // text drawn into the box itself.
            const QSize line(int(std::ceil(Advance(AName, AMetrics))) + 2, int(std::ceil(AMetrics.height())));
            const QRect text = AOneLine ? QRect(QPoint(box.left() + (box.width() - line.width()) / 2,
                                                       box.top() + (box.height() - line.height()) / 2),
                                                line)
                                        : box;
            p.setClipRect(box);
            p.setFont(AFont);
            p.setPen(AColor);
            p.drawText(QRectF(text), Qt::AlignCenter | (AOneLine ? Qt::TextSingleLine : Qt::TextWordWrap), AName);
        }
        p.end();
        return *m_labels.insert(key, img);
    }

private:
    TItemSprites()
    {
        m_frame = transparentImage(QSize(2 * Corner + 2, 2 * Corner + 2));
        QPainter p(&m_frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(FrameColor, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(m_frame.rect()).adjusted(1, 1, -1, -1), FrameRadius, FrameRadius);
        p.end();
        m_vEdge = QImage(2, EdgeLength, QImage::Format_ARGB32_Premultiplied);
        m_vEdge.fill(FrameColor);
    }

    QImage m_frame, m_vEdge;
    QHash<quint64, QImage> m_bands, m_smallFrames;
    QHash<QString, QImage> m_labels;
    QHash<QString, qreal> m_advances;
};

// A side of a frame: copies of the long edge image, as long as the side.
void drawSide(QPainter &APainter, const QImage &AEdge, QRect ATarget)
{
    for (int done = 0; done < ATarget.height(); done += EdgeLength)
        APainter.drawImage(QPoint(ATarget.left(), ATarget.top() + done), AEdge,
                           QRect(0, 0, 2, std::min(EdgeLength, ATarget.height() - done)));
}

// Clears the rectangles of an ARGB32 image to transparent, row by row.
void clearRects(QImage &AImage, const QList<QRect> &ARects)
{
    uchar *bits = AImage.bits();
    const qsizetype stride = AImage.bytesPerLine();
    for (const QRect &r : ARects) {
        const QRect c = r.intersected(AImage.rect());
        for (int y = c.top(); y <= c.bottom(); ++y)
            std::memset(bits + y * stride + c.left() * 4, 0, size_t(c.width()) * 4);
    }
}

} // namespace

TCameraView::TCameraView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IMG"));
    // The view paints every pixel itself (the picture and the black around
    // it), so nothing behind it is painted first for every frame.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TCameraView::SetPicture(const QImage &APicture)
{
    m_picture = APicture;
    update();
}

void TCameraView::ClearPicture()
{
    m_picture = QImage();
    update();
}

QRectF TCameraView::FittedRect() const
{
    if (m_picture.isNull())
        return {};
    return FitDisplayInfo(m_picture.size(), m_picture.devicePixelRatio(), QRectF(rect()), devicePixelRatioF())
        .rect();
}

void TCameraView::SetOverlayItems(const QList<TRecognitionItem> &AItems)
{
    const int backKey = 1 - m_bufferKey;
    QImage &back = m_buffer[backKey];
    const QSize want(std::max(1, width()), std::max(1, height()));
    if (back.size() != want) {
        back = transparentImage(want);
        m_drawn[backKey].clear();
    }
    // Only what the bitmap's last overlay drew is not transparent.
    clearRects(back, m_drawn[backKey]);
    {
        QPainter p(&back);
        m_drawn[backKey] = DrawAIItems(p, AItems);
    }
    m_count = int(AItems.size());
    m_bufferKey = backKey;
    update();
}

void TCameraView::ClearOverlay()
{
    m_count = 0;
    update();
}

void TCameraView::SetOverlayMode(TOverlay AMode)
{
    m_mode = AMode;
    update();
}

void TCameraView::SetItems(const QList<TRecognitionItem> &AItems)
{
    m_items = AItems;
    update();
}

QList<QRect> TCameraView::DrawAIItems(QPainter &APainter, const QList<TRecognitionItem> &AItems)
{
    TItemSprites &sprites = TItemSprites::Get();
    QList<QRect> drawn;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    QFont font = APainter.font();
    font.setPixelSize(20);
    font.setBold(true);
    APainter.setFont(font);
    const QFontMetricsF fm(font);
    // What lies far beyond the canvas is cut to just outside it, so absurd
    // coordinates of a broken answer cannot overflow the raster engine.
    const QRectF bounds = QRectF(APainter.window()).adjusted(-100, -100, 100, 100);
    const QTransform toDevice = APainter.deviceTransform();
    for (const TRecognitionItem &item : AItems) {
        const QRectF raw = toQRect(item.DisplayRect);
        if (!std::isfinite(raw.left()) || !std::isfinite(raw.top()) || !std::isfinite(raw.right()) ||
            !std::isfinite(raw.bottom()))
            continue;
        const QRectF clipped = raw.intersected(bounds);
        if (clipped.isEmpty())
            continue;
        // On whole pixels, so the pieces meet.
        const QRect r(QPoint(qRound(clipped.left()), qRound(clipped.top())),
                      QPoint(qRound(clipped.right()) - 1, qRound(clipped.bottom()) - 1));
        if (r.isEmpty())
            continue;
        const int w = r.width(), h = r.height();

        // The frame: white, 2 px, rounded, at 60%.
        if (w >= 2 * Corner && h >= 2 * Corner) {
            APainter.drawImage(r.topLeft(), sprites.Band(true, w));
            APainter.drawImage(QPoint(r.left(), r.bottom() + 1 - Corner), sprites.Band(false, w));
            drawSide(APainter, sprites.VerticalEdge(), QRect(r.left(), r.top() + Corner, 2, h - 2 * Corner));
            drawSide(APainter, sprites.VerticalEdge(), QRect(r.right() - 1, r.top() + Corner, 2, h - 2 * Corner));
        } else if (w <= 2 * EdgeLength && h <= 2 * EdgeLength) {
            APainter.drawImage(r.topLeft(), sprites.SmallFrame(r.size()));
        }

        // The name on a white label at the top; two lines when it does not fit.
        const QRect lay = r.adjusted(4, 5, -4, 0);
        const qreal textWidth = lay.width() - 32;
        const bool fits = sprites.Advance(item.Data.Name, fm) <= textWidth;
        const int labelHeight = std::min(int(std::ceil(6 + (fits ? 1 : 2) * fm.height() + 6)), lay.height());
        const QRect label(lay.left(), lay.top(), lay.width(), labelHeight);
        if (!label.isEmpty() && label.width() <= 2 * EdgeLength) {
            const QColor color = item.IsCorrected() || item.Editing ? CorrectedColor : NameColor;
            APainter.drawImage(label.topLeft(), sprites.Label(item.Data.Name, color, fits, label.size(), font, fm));
        }
        // The frame's band at the top with the label, the band at the bottom
        // and the two sides between: all the item made not transparent.
        const int top = std::max(std::min(Corner, h), label.bottom() + 1 - r.top());
        const int bottom = std::min(Corner, h - top);
        const QRect pieces[] = {QRect(r.left(), r.top(), w, top),
                                QRect(r.left(), r.bottom() + 1 - bottom, w, bottom),
                                QRect(r.left(), r.top() + top, 2, h - top - bottom),
                                QRect(r.right() - 1, r.top() + top, 2, h - top - bottom)};
        for (const QRect &piece : pieces)
            if (!piece.isEmpty())
                drawn << toDevice.mapRect(piece);
    }
    APainter.restore();
    return drawn;
}

void TCameraView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF fitted = FittedRect();
    if (m_picture.isNull()) {
        p.fillRect(rect(), Qt::black);
    } else {
        // Only the bands beside the picture are filled.
        const QRegion around = QRegion(rect()) - QRegion(fitted.toAlignedRect().adjusted(1, 1, -1, -1));
        for (const QRect &r : around)
            p.fillRect(r, Qt::black);
        p.drawImage(fitted, m_picture);
    }
    switch (m_mode) {
    case TOverlay::Buffer:
        // Only the pieces the rectangles cover: the rest of the bitmap is
        // transparent, and blending it would cost as much as the picture.
        if (m_count > 0) {
            const QImage &front = FrontOverlay();
            for (const QRect &r : m_drawn[m_bufferKey]) {
                const QRect c = r.intersected(front.rect());
                if (!c.isEmpty())
                    p.drawImage(c.topLeft(), front, c);
            }
        }
        break;
    case TOverlay::Items:
        DrawAIItems(p, m_items);
        break;
    case TOverlay::None:
        break;
    }
}

void TCameraView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_onResized)
        m_onResized();
}

void TCameraView::mousePressEvent(QMouseEvent *e)
{
    if (m_onMouseDown)
        m_onMouseDown(e);
    QWidget::mousePressEvent(e);
}
