#pragma once

#include "ui/StyledControl.h"

class TTapButton;

// An item template that takes taps as a whole (a dish tile, a class button, a
// dish button of the correction editor). A borderless tap surface lies over
// the elements, so one press acts once, from a finger or a mouse, and a
// finger that drags the list it sits in does not tap (see TTapButton).
//
// Tiles are released, never deleted in place: a tap handler often replaces
// the very list the tile belongs to. A released tile is hidden, ignores taps
// and is freed by the event loop once the handler has returned.
class TTapTile : public TStyledControl {
    Q_OBJECT
public:
    explicit TTapTile(const QString &styleLookup, QWidget *parent = nullptr);

    void Release();
    bool Released() const { return m_released; }

    // Whether a tap reaches tapped() (the selected dish of the editor takes
    // the press but does nothing).
    void SetTapEnabled(bool on) { m_tapEnabled = on; }
    bool TapEnabled() const { return m_tapEnabled; }

    // The surface that takes the presses (for tests that press it directly).
    TTapButton *TapSurface() const { return m_surface; }

signals:
    void tapped();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void childEvent(QChildEvent *e) override;

    // Re-reads the template's style after a trigger property changed, so
    // rules such as [IsPressed="true"] take effect.
    void ApplyTrigger();

private:
    TTapButton *m_surface = nullptr;
    bool m_released = false;
    bool m_tapEnabled = true;
};

// Sets a pressed flag exclusively among the siblings of one class: turning it
// on for `self` turns it off for every other T in the same parent.
template <class T> void PressExclusive(T *self)
{
    if (!self || !self->parentWidget())
        return;
    for (QObject *o : self->parentWidget()->children())
        if (auto *sibling = qobject_cast<T *>(o); sibling && sibling != self)
            sibling->SetIsPressed(false);
}
