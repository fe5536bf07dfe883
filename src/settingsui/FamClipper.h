#pragma once

#include "foundation/GuardedEvent.h"
#include "foundation/Setting.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QLabel;
class TStyleRectangle;

namespace Clipper {
class TSelection;
}

// The editor of the camera's clip rectangle, laid exactly over the picture:
// four veils over what lies outside the selection, a label with the
// selection's size in camera pixels, grips at the corners to resize it (it
// cannot be dragged as a whole) and a double tap or double click to close.
class TFamClipper : public QWidget {
    Q_OBJECT
public:
    using TClippingEvent = TGuardedEvent<void(TFamClipper *Sender, const TRectF &ARect)>;
    using TNotifyEvent = TGuardedEvent<void(TFamClipper *Sender)>;

    explicit TFamClipper(QWidget *AOwner = nullptr);

    // Places the veils and the selection for a clip rectangle in camera
    // pixels (empty: the whole picture) without reporting a change.
    void Init(QSizeF ARealSize, const TRectF &ARealClipRect, float ADisplayScale);

    // During every change, with the selection in camera pixels (unrounded).
    void SetOnClipping(const QObject *AReceiver, TClippingEvent::Handler e)
    {
        FOnClipping = {AReceiver, std::move(e)};
    }
    // After each change.
    void SetOnClipped(const QObject *AReceiver, TNotifyEvent::Handler e)
    {
        FOnClipped = {AReceiver, std::move(e)};
    }
    // When the editor closes; the editor then frees itself.
    void SetOnClose(const QObject *AReceiver, TNotifyEvent::Handler e)
    {
        FOnClose = {AReceiver, std::move(e)};
    }

    // The selection in view units, and what the size label reads.
    QRectF Selection() const;
    QString SizeText() const;
    QSizeF RealSize() const { return FRealSize; }
    float DisplayScale() const { return FDisplayScale; }
    // Calls OnClose once and releases the editor.
    void Close();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    friend class Clipper::TSelection;
    void SetSelection(const QRectF &ASelection, bool AReport);
    void Clipping();
    void Clipped();
    void PlaceVeils();

    QSizeF FRealSize;
    float FDisplayScale = 1;
    TClippingEvent FOnClipping;
    TNotifyEvent FOnClipped;
    TNotifyEvent FOnClose;
    bool m_closed = false;

    TStyleRectangle *rtgBGTop, *rtgBGBottom, *rtgBGLeft, *rtgBGRight;
    Clipper::TSelection *sltRect;
    QWidget *laySize;
    QLabel *labSize;
    QWidget *layHint;
};
