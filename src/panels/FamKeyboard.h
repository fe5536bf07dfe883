#pragma once

#include "domain/Search.h"
#include "foundation/GuardedEvent.h"
#include "panels/KeyboardLayout.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class TStyleRectangle;
class TTapButton;

// The letter keyboard of the touch screen, for the pinyin searches. It
// builds its keys at run time in one of two layouts, sized from its own size
// (and re-laid when it is resized), and sends every key as one character:
// the letter, 9 for backspace, 27 for clear. Each press first plays the
// "Button" cue. Keys that cannot continue the current search are disabled
// through NextKeys.
class TFamKeyboard : public QWidget {
    Q_OBJECT
public:
    enum TControlKey { ckClear = 0x1 };
    Q_DECLARE_FLAGS(TControlKeys, TControlKey)

    using TKeyEvent = TGuardedEvent<void(TFamKeyboard *Sender, QChar AKey)>;

    static constexpr int DesignWidth = 536;
    static constexpr int DesignHeight = 675;

    explicit TFamKeyboard(QWidget *AOwner = nullptr);

    // Removes all keys and builds the layout: 0 the alphabetical grid (with
    // "清空" when AControlKeys holds ckClear), any other mode the typewriter
    // rows (no clear key). New keys are all enabled.
    void Init(uint8_t AMode, TControlKeys AControlKeys = {});
    // Enables each letter key whose letter is in AKeys and disables the
    // others; backspace and clear stay enabled.
    void NextKeys(const TSearchCharSet &AKeys);

    void SetOnKey(const QObject *AReceiver, TKeyEvent::Handler e) { FOnKey = {AReceiver, std::move(e)}; }

    uint8_t Mode() const { return m_mode; }
    TControlKeys ControlKeys() const { return m_controlKeys; }
    // The letter keys, A to Z in the layout's order.
    QList<TTapButton *> CharButtons() const;
    // The geometry the keys were last placed by.
    const KeyboardLayout::TLayout &Layout() const { return m_layout; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void Build();
    void Place();
    void KeyTap(TTapButton *AKey);

    TKeyEvent FOnKey;
    QList<QPointer<QWidget>> FFFLA; // the flow layouts (row containers) holding the keys
    QList<QPointer<TTapButton>> FCharButtons;
    QList<QPointer<TTapButton>> m_keys; // every key, parallel to m_layout.Keys
    KeyboardLayout::TLayout m_layout;
    uint8_t m_mode = 0;
    TControlKeys m_controlKeys;
    bool m_built = false;
    TStyleRectangle *rtgBG;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TFamKeyboard::TControlKeys)
