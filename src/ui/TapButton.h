#pragma once

#include <QPushButton>

// A button that acts once per press, from a finger or a mouse. Qt turns a
// touch on a button into one synthesized mouse press and release, so acting on
// exactly one of the two gives one action per press whatever the source.
// Most buttons act when released inside (like clicked()); buttons that must
// react at once (a row's decrease and delete) act on the press.
class TTapButton : public QPushButton {
    Q_OBJECT
public:
    enum class TapOn { Release, Press };

    explicit TTapButton(QWidget *parent = nullptr, TapOn on = TapOn::Release);
    TTapButton(const QString &name, const QString &text, QWidget *parent, TapOn on = TapOn::Release);

    TapOn tapOn() const { return m_on; }
    void setTapOn(TapOn on) { m_on = on; }

signals:
    void tapped();

private:
    TapOn m_on;
};
