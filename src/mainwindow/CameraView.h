#pragma once

#include "domain/RecognitionItem.h"
#include "foundation/GuardedEvent.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <array>
#include <functional>

// The camera view `IMG`: the latest picture, fitted into the view with its
// aspect kept and centred, and over it the overlay of recognised rectangles.
// The overlay is drawn once per result into the back one of two bitmaps that
// then becomes the front one, so a paint only blits a picture and a bitmap.
// Everything here runs on the UI thread.
class TCameraView : public QWidget {
    Q_OBJECT
public:
    // What the paint draws over the picture.
    enum class TOverlay { Buffer, Items, None };

    explicit TCameraView(QWidget *parent = nullptr);

    // The picture to show from now on (the view keeps a shallow copy).
    void SetPicture(const QImage &APicture);
    void ClearPicture();
    const QImage &Picture() const { return m_picture; }
    bool HasPicture() const { return !m_picture.isNull(); }

    // Where the picture stands in the view (device-pixel aligned); empty
    // without a picture.
    QRectF FittedRect() const;

    // Draws the rectangles into the back bitmap and makes it the front one.
    void SetOverlayItems(const QList<TRecognitionItem> &AItems);
    void ClearOverlay();
    int OverlayCount() const { return m_count; }
    // The front bitmap (for tests and screenshots).
    const QImage &FrontOverlay() const { return m_buffer[m_bufferKey]; }

    void SetOverlayMode(TOverlay AMode);
    TOverlay OverlayMode() const { return m_mode; }
    // The rectangles painted straight onto the view in TOverlay::Items.
    void SetItems(const QList<TRecognitionItem> &AItems);

    // Called after every resize (IMGResized) and on every press (IMGMouseDown).
    // Neither is called once AReceiver is gone.
    void SetOnResized(const QObject *AReceiver, std::function<void()> f)
    {
        m_onResized = {AReceiver, std::move(f)};
    }
    void SetOnMouseDown(const QObject *AReceiver, std::function<void(QMouseEvent *)> f)
    {
        m_onMouseDown = {AReceiver, std::move(f)};
    }

    // One rectangle with its dish name, as the overlay and the frozen view
    // draw it. Gives the device rectangles it drew into (for a painter
    // without a transform: where the overlay is not transparent).
    static QList<QRect> DrawAIItems(QPainter &APainter, const QList<TRecognitionItem> &AItems);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QImage m_picture;
    std::array<QImage, 2> m_buffer;
    // Where each bitmap is not transparent: all a paint blits, all the next
    // drawing clears.
    std::array<QList<QRect>, 2> m_drawn;
    int m_bufferKey = 1;
    int m_count = 0;
    TOverlay m_mode = TOverlay::Buffer;
    QList<TRecognitionItem> m_items;
    TGuardedEvent<void()> m_onResized;
    TGuardedEvent<void(QMouseEvent *)> m_onMouseDown;
};
