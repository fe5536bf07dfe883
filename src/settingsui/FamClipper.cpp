/*
 * Resizes a camera clip rectangle by its corners, working in view units and reporting in camera
 * pixels. TSelection holds the rectangle and turns mouse events into calls on TFamClipper.
 * SetSelection stores each new rectangle there, PlaceVeils lays the veils and labels around it,
 * and Clipping refreshes the size label and tells the handler. Releasing a grip after a real
 * change ends in Clipped, a double click inside the selection in Close. Init has to supply the
 * display scale before a drag can be converted to camera pixels.
 */
#include "settingsui/FamClipper.h"

#include "settingsui/ClipperGeometry.h"
#include "ui/StyleRectangle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Clipper {

// The selection rectangle with its grips. It spans the whole editor and
// draws the selection itself, so the grips stay whole and reachable at the
// picture's edges.
class TSelection : public QWidget {
public:
    // Radius of a drawn grip, and how far its centre is kept from the widget's edges. For a corner
    // at (0, 0) the circle is centred on (8, 8); its farthest point is about 19.3 units from the
    // corner, still within GripReach.
    static constexpr qreal GripSize = 8;
    // A finger needs more room than the grip shows.
    static constexpr qreal GripReach = 24;
    // In view units: at a display scale of 0.5 it stands for 32 camera pixels.
    static constexpr qreal MinimumSize = 16;

    explicit TSelection(TFamClipper *owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("sltRect"));
        setMouseTracking(false);
    }

    QRectF rectF() const { return m_rect; }
    void setRectF(const QRectF &r)
    {
        m_rect = r;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xFF, 0x71, 0x40), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_rect.adjusted(1, 1, -1, -1));
        p.setPen(QPen(QColor(0xFF, 0x71, 0x40), 1));
        p.setBrush(Qt::white);
        for (int c = 0; c < 4; ++c) {
            const QPointF at = corner(c);
            const QPointF inside(std::clamp(at.x(), GripSize, width() - GripSize),
                                 std::clamp(at.y(), GripSize, height() - GripSize));
            p.drawEllipse(inside, GripSize, GripSize);
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        m_grip = -1;
        if (e->button() != Qt::LeftButton)
            return;
        const QPointF pos = e->position();
        // Starting from the reach makes one comparison both limit the distance and find the
        // nearest corner. On a tie the later corner wins: a press in the middle of a 16 by 16
        // selection is 11.3 from all four and takes corner 3.
        qreal best = GripReach;
        for (int c = 0; c < 4; ++c) {
            const qreal d = QLineF(pos, corner(c)).length();
            if (d <= best) {
                best = d;
                m_grip = c;
            }
        }
        m_changed = false;
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Without a grip under the press the selection stays where it is:
        // it is resized by its grips, never dragged as a whole.
        if (m_grip < 0 || !(e->buttons() & Qt::LeftButton))
            return;
        const QRectF next =
            ClipperGeometry::DragCorner(m_rect, m_grip, e->position(), QSizeF(size()), MinimumSize);
        // Pulling on against the frame or the minimum size yields the same rectangle, which is no
        // change to report.
        if (next == m_rect)
            return;
        m_changed = true;
        m_owner->SetSelection(next, true);
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        // A press on a grip without a resulting change reports nothing.
        if (m_grip >= 0 && m_changed)
            m_owner->Clipped();
        m_grip = -1;
        m_changed = false;
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // A double tap reaches here as a double click too.
        if (e->button() == Qt::LeftButton && m_rect.contains(e->position()))
            m_owner->Close();
    }

private:
    // The numbering must match ACorner of DragCorner, because the index found on press is passed
    // straight to it.
    QPointF corner(int c) const
    {
        switch (c) {
        case 0:
            return m_rect.topLeft();
        case 1:
            return m_rect.topRight();
        case 2:
            return m_rect.bottomRight();
        default:
            return m_rect.bottomLeft();
        }
    }

    TFamClipper *m_owner;
    QRectF m_rect;
    int m_grip = -1;
    bool m_changed = false;
};

} // namespace Clipper

namespace {
TStyleRectangle *veil(const char *name, QWidget *parent)
{
    auto *r = new TStyleRectangle(QString::fromLatin1(name), parent);
    r->setDesignFill(QColor(0xFF, 0xFF, 0xFF, 0xC8));
    r->setAttribute(Qt::WA_TransparentForMouseEvents);
    return r;
}
} // namespace

TFamClipper::TFamClipper(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("FamClipper"));
    rtgBGTop = veil("rtgBGTop", this);
    rtgBGBottom = veil("rtgBGBottom", this);
    rtgBGLeft = veil("rtgBGLeft", this);
    rtgBGRight = veil("rtgBGRight", this);
    sltRect = new Clipper::TSelection(this);

    laySize = new QWidget(this);
    laySize->setObjectName(QStringLiteral("laySize"));
    laySize->setAttribute(Qt::WA_TransparentForMouseEvents);
    laySize->setAttribute(Qt::WA_StyledBackground);
    laySize->setFixedSize(111, 25);
    auto *shadow = new QGraphicsDropShadowEffect(laySize);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    laySize->setGraphicsEffect(shadow);
    auto *sizeLay = new QVBoxLayout(laySize);
    sizeLay->setContentsMargins(0, 0, 0, 0);
    labSize = new QLabel(QStringLiteral("1024 × 768"), laySize);
    labSize->setObjectName(QStringLiteral("labSize"));
    labSize->setAlignment(Qt::AlignCenter);
    sizeLay->addWidget(labSize);

    layHint = new QWidget(this);
    layHint->setObjectName(QStringLiteral("layHint"));
    layHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    layHint->setAttribute(Qt::WA_StyledBackground);
    layHint->setFixedSize(180, 40);
    auto *hintLay = new QVBoxLayout(layHint);
    hintLay->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(QStringLiteral("双击屏幕退出调试"), layHint);
    hint->setObjectName(QStringLiteral("txtHint"));
    hint->setAlignment(Qt::AlignCenter);
    hintLay->addWidget(hint);
    // Stays after the children are made: a resize leads to PlaceVeils, which uses all of them.
    resize(794, 489);
}

// Example: a picture of 1588 by 978 at scale 0.5 with an empty clip rectangle gives the selection
// (0, 0, 794, 489). The widget itself is not resized here; the veils are measured against its
// present size and again on each resize.
void TFamClipper::Init(QSizeF ARealSize, const TRectF &ARealClipRect, float ADisplayScale)
{
    FRealSize = ARealSize;
    FDisplayScale = ADisplayScale;
    SetSelection(ClipperGeometry::SelectionFor(ARealSize, ARealClipRect, ADisplayScale), false);
    // Until the first change the label tells the stored rectangle ("0 * 0" for none).
    labSize->setText(ClipperGeometry::SizeText(ARealClipRect));
}

QRectF TFamClipper::Selection() const
{
    return sltRect->rectF();
}

QString TFamClipper::SizeText() const
{
    return labSize->text();
}

void TFamClipper::SetSelection(const QRectF &ASelection, bool AReport)
{
    // Must come first, since PlaceVeils and Clipping both read the rectangle back from sltRect.
    sltRect->setRectF(ASelection);
    PlaceVeils();
    if (AReport)
        Clipping();
}

// The left and right veils take the full height and the other two fill the gap between them, so
// the translucent areas do not overlap and look denser. In a 794 by 489 frame, the selection (100,
// 50, 400, 300) gives 100 left, 294 right, 50 top and 139 bottom; the bottom veil starts at y 350.
void TFamClipper::PlaceVeils()
{
    const QRectF sel = sltRect->rectF();
    const ClipperGeometry::TVeils v = ClipperGeometry::VeilsFor(QSizeF(size()), sel);
    const int w = width(), h = height();
    rtgBGLeft->setGeometry(QRectF(0, 0, v.Left, h).toRect());
    rtgBGRight->setGeometry(QRectF(w - v.Right, 0, v.Right, h).toRect());
    rtgBGTop->setGeometry(QRectF(v.Left, 0, w - v.Left - v.Right, v.Top).toRect());
    rtgBGBottom->setGeometry(QRectF(v.Left, h - v.Bottom, w - v.Left - v.Right, v.Bottom).toRect());
    for (QWidget *veil : {rtgBGLeft, rtgBGRight, rtgBGTop, rtgBGBottom})
        veil->setVisible(veil->width() > 0 && veil->height() > 0);
    // Covering the whole editor makes mouse positions, selection and frame share one coordinate
    // system.
    sltRect->setGeometry(rect());
    laySize->move(int(sel.center().x() - laySize->width() / 2.0), int(sel.top() + 8));
    layHint->move(int(sel.center().x() - layHint->width() / 2.0), int(sel.bottom() - 24 - layHint->height()));
    // The grips go above the veils and the labels above the grips; the labels let mouse events
    // through, so a grip beneath one can still be taken.
    sltRect->raise();
    laySize->raise();
    layHint->raise();
}

void TFamClipper::Clipping()
{
    const TRectF real = ClipperGeometry::ClipFor(sltRect->rectF(), FDisplayScale);
    // Set before the handler runs, so that SizeText() already gives the new size there.
    labSize->setText(ClipperGeometry::SizeText(real));
    if (FOnClipping)
        FOnClipping(this, real);
}

void TFamClipper::Clipped()
{
    if (FOnClipped)
        FOnClipped(this);
}

void TFamClipper::Close()
{
    if (m_closed)
        return;
    // Set before the handler, so a call to Close from inside it returns at once.
    m_closed = true;
    if (FOnClose)
        FOnClose(this);
    hide();
    // Deferred because Close is called from a mouse handler of the child sltRect, which must
    // outlive that call.
    deleteLater();
}

// The selection keeps its view coordinates; only what surrounds it is laid out anew.
void TFamClipper::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    PlaceVeils();
}
