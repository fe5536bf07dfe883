/*
 * Turns a computed key layout into tappable buttons and passes each accepted tap to the owner as
 * one character. Init drops the old rows and keys and has Build create new ones; Place then gives
 * them their geometry. A resize only recomputes the layout and calls Place again, so the buttons
 * survive it. That works because FFFLA and m_keys are filled in the order of m_layout.Flows and
 * m_layout.Keys and are matched to them by index.
 */
#include "panels/FamKeyboard.h"

#include "audio/Sound.h"
#include "dialogs/FamErrorMessage.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

using KeyboardLayout::TKeyKind;

namespace {

QRect snapped(const QRectF &r)
{
    // Both edges rounded, so neighbouring keys keep their gaps exactly.
    const QPoint tl(qRound(r.left()), qRound(r.top()));
    const QPoint br(qRound(r.right()), qRound(r.bottom()));
    // Built from a size because QRect's two-corner constructor counts the second corner as inside,
    // which would add a pixel. Edges 10.4 and 30.7 become 10 and 31, so the width is 21.
    return QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
}

QString styleOf(TKeyKind kind)
{
    switch (kind) {
    case TKeyKind::Char:
        return QStringLiteral("Style_Key_Char");
    case TKeyKind::Backspace:
        return QStringLiteral("Style_Key_Backspace");
    case TKeyKind::Clear:
        return QStringLiteral("Style_Key_Clear");
    }
    return {};
}

QString nameOf(const KeyboardLayout::TKeyPlace &k)
{
    switch (k.Kind) {
    case TKeyKind::Char:
        return QStringLiteral("Key_") + k.Caption;
    case TKeyKind::Backspace:
        return QStringLiteral("Key_Backspace");
    case TKeyKind::Clear:
        return QStringLiteral("Key_Clear");
    }
    return {};
}

} // namespace

TFamKeyboard::TFamKeyboard(QWidget *AOwner) : QWidget(AOwner)
{
    // Several keyboards may exist at once; none claims a name.
    setObjectName(QString());
    // Qt holds back the resize event of a widget not yet shown, so resizeEvent does not run before
    // rtgBG exists.
    resize(DesignWidth, DesignHeight);
    rtgBG = new TStyleRectangle(QStringLiteral("rtgBG"), this);
    rtgBG->setDesignFill(QColor(0x44, 0x44, 0x44));
    rtgBG->setRadius(8);
    rtgBG->setGeometry(rect());
}

void TFamKeyboard::Init(uint8_t AMode, TControlKeys AControlKeys)
{
    // Deferred: Init may run inside the tap handler of one of these keys.
    // A released key is no longer a named control of the keyboard.
    for (const QPointer<QWidget> &flow : std::as_const(FFFLA))
        if (flow) {
            flow->hide();
            flow->setObjectName(QString());
            // Until deleteLater takes effect the old keys are still children, and a search by name
            // could find them instead of their replacements.
            for (QWidget *key : flow->findChildren<QWidget *>())
                key->setObjectName(QString());
            flow->deleteLater();
        }
    FFFLA.clear();
    FCharButtons.clear();
    m_keys.clear();
    m_mode = AMode;
    m_controlKeys = AControlKeys;
    m_built = true;
    Build();
}

void TFamKeyboard::Build()
{
    m_layout = m_mode == 0 ? KeyboardLayout::Grid(width(), height(), m_controlKeys.testFlag(ckClear))
                           : KeyboardLayout::Typewriter(width());
    for (qsizetype i = 0; i < m_layout.Flows.size(); ++i) {
        auto *flow = new QWidget(this);
        flow->setObjectName(QStringLiteral("FFLA%1").arg(i));
        flow->show();
        FFFLA.append(flow);
    }
    for (const KeyboardLayout::TKeyPlace &k : std::as_const(m_layout.Keys)) {
        // The row is the key's parent, so all rows must exist before this loop, and hiding or
        // deleting a row takes its keys along.
        auto *key = new TTapButton(nameOf(k), k.Caption, FFFLA[k.Flow]);
        SetStyleLookup(key, styleOf(k.Kind));
        key->setProperty("keyCode", int(k.Code.unicode()));
        connect(key, &TTapButton::tapped, this, [this, key] { KeyTap(key); });
        key->show();
        m_keys.append(key);
        if (k.Kind == TKeyKind::Char)
            FCharButtons.append(key);
    }
    Place();
}

void TFamKeyboard::Place()
{
    for (qsizetype i = 0; i < m_layout.Flows.size() && i < FFFLA.size(); ++i)
        if (FFFLA[i])
            FFFLA[i]->setGeometry(snapped(m_layout.Flows[i]));
    for (qsizetype i = 0; i < m_layout.Keys.size() && i < m_keys.size(); ++i) {
        const KeyboardLayout::TKeyPlace &k = m_layout.Keys[i];
        // k.Rect is in keyboard coordinates, but the key is placed inside its row. Subtracting the
        // already rounded row origin avoids a second rounding error: row 10.6 and key 30.4 give 30
        // - 11 = 19, which lands on 30 again.
        if (m_keys[i])
            m_keys[i]->setGeometry(snapped(k.Rect).translated(-snapped(m_layout.Flows[k.Flow]).topLeft()));
    }
}

void TFamKeyboard::resizeEvent(QResizeEvent *)
{
    rtgBG->setGeometry(rect());
    if (!m_built)
        return;
    // The same keys (and their enabled states), placed for the new size.
    m_layout = m_mode == 0 ? KeyboardLayout::Grid(width(), height(), m_controlKeys.testFlag(ckClear))
                           : KeyboardLayout::Typewriter(width());
    Place();
}

// The enabled state lives on the buttons alone: it outlasts a resize but not Init, after which
// this has to be called again.
void TFamKeyboard::NextKeys(const TSearchCharSet &AKeys)
{
    for (const QPointer<TTapButton> &key : std::as_const(FCharButtons))
        if (key)
            key->setEnabled(AKeys.Contains(char16_t(key->property("keyCode").toInt())));
}

QList<TTapButton *> TFamKeyboard::CharButtons() const
{
    QList<TTapButton *> out;
    for (const QPointer<TTapButton> &key : FCharButtons)
        if (key)
            out.append(key);
    return out;
}

void TFamKeyboard::KeyTap(TTapButton *AKey)
{
    if (!m_keys.contains(AKey))
        return; // a key of a layout that has been replaced
    // Read now and captured by value, so the handler may call Init and replace the keys while it
    // runs.
    const QChar code(char16_t(AKey->property("keyCode").toInt()));
    PlaySound(SoundCue::Button);
    if (!FOnKey)
        return;
    // The owner's search runs from here; its failure is shown, not thrown
    // out of the tap.
    GuardedCall(this, [this, code] { FOnKey(this, code); });
}
