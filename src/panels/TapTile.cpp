#include "panels/TapTile.h"

#include "ui/TapButton.h"

#include <QChildEvent>

namespace {
// Takes the presses of the whole tile and draws nothing: the look is the
// template's.
class TapSurfaceButton : public TTapButton {
public:
    explicit TapSurfaceButton(QWidget *parent) : TTapButton(parent)
    {
        setObjectName(QStringLiteral("tapSurface"));
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};
} // namespace

TTapTile::TTapTile(const QString &styleLookup, QWidget *parent) : TStyledControl(styleLookup, parent)
{
    m_surface = new TapSurfaceButton(this);
    connect(m_surface, &TTapButton::tapped, this, [this] {
        if (!m_released && m_tapEnabled)
            emit tapped();
    });
}

void TTapTile::Release()
{
    if (m_released)
        return;
    m_released = true;
    hide();
    // No longer a named control: lookups by name find the tile that replaced it.
    setObjectName(QString());
    deleteLater();
}

void TTapTile::resizeEvent(QResizeEvent *e)
{
    TStyledControl::resizeEvent(e);
    m_surface->setGeometry(rect());
    m_surface->raise();
}

void TTapTile::childEvent(QChildEvent *e)
{
    TStyledControl::childEvent(e);
    // Elements added after the surface must stay beneath it.
    if (e->added() && m_surface && e->child() != m_surface)
        m_surface->raise();
}

void TTapTile::ApplyTrigger()
{
    ApplyStyle();
}
