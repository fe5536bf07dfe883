#include "mainwindow/CameraView.h"

#include "camera/DisplayInfo.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

const QColor CorrectedColor(0xFF, 0x71, 0x40);
const QColor NameColor(0x33, 0x33, 0x33);

QRectF toQRect(const TRectF &r)
{
    return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized();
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
    QImage &back = m_buffer[1 - m_bufferKey];
    const QSize want(std::max(1, width()), std::max(1, height()));
    if (back.size() != want)
        back = QImage(want, QImage::Format_ARGB32_Premultiplied);
    back.fill(Qt::transparent);
    {
        QPainter p(&back);
        DrawAIItems(p, AItems);
    }
    m_count = int(AItems.size());
    m_bufferKey = 1 - m_bufferKey;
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

void TCameraView::DrawAIItems(QPainter &APainter, const QList<TRecognitionItem> &AItems)
{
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
    for (const TRecognitionItem &item : AItems) {
        const QRectF raw = toQRect(item.DisplayRect);
        if (!std::isfinite(raw.left()) || !std::isfinite(raw.top()) || !std::isfinite(raw.right()) ||
            !std::isfinite(raw.bottom()))
            continue;
        const QRectF r = raw.intersected(bounds);
        if (r.isEmpty())
            continue;
        // The frame: white, 2 px, rounded, at 60%.
        APainter.setOpacity(0.6);
        APainter.setPen(QPen(Qt::white, 2));
        APainter.setBrush(Qt::NoBrush);
        const qreal radius = std::min<qreal>(21, std::min(r.width(), r.height()) / 2);
        APainter.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);

        // The name on a white label at the top; two lines when it does not fit.
        const QRectF lay = r.adjusted(4, 5, -4, 0);
        const qreal textWidth = lay.width() - 32;
        const bool fits = fm.horizontalAdvance(item.Data.Name) <= textWidth;
        const qreal labelHeight = 6 + (fits ? 1 : 2) * fm.height() + 6;
        const QRectF label(lay.left(), lay.top(), lay.width(), std::min(labelHeight, lay.height()));
        APainter.setOpacity(0.8);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(Qt::white);
        const qreal lr = std::min<qreal>(20, label.height() / 2);
        APainter.drawRoundedRect(label, lr, lr);
        APainter.setOpacity(1.0);
        APainter.setPen(item.IsCorrected() || item.Editing ? CorrectedColor : NameColor);
        const QRectF text = label.adjusted(16, 6, -16, -6);
        if (fits)
            APainter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, item.Data.Name);
        else
            APainter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, item.Data.Name);
    }
    APainter.restore();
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
        if (m_count > 0)
            p.drawImage(QRectF(rect()), FrontOverlay());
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
