#include "ui/TapButton.h"

TTapButton::TTapButton(QWidget *parent, TapOn on) : QPushButton(parent), m_on(on)
{
    setAutoRepeat(false);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (m_on == TapOn::Press)
            emit tapped();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_on == TapOn::Release)
            emit tapped();
    });
}

TTapButton::TTapButton(const QString &name, const QString &text, QWidget *parent, TapOn on)
    : TTapButton(parent, on)
{
    setObjectName(name);
    setText(text);
}
