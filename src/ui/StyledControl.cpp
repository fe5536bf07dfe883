/*
 * Forwards style path calls to StylePath with the control itself as the root, and makes Qt match
 * the style sheet again when the style name changes. A name set before the widget is first
 * polished needs no extra work, since that polish will read it.
 */
#include "ui/StyledControl.h"

#include "ui/StylePath.h"

#include <QStyle>

namespace {
void repolish(QWidget *w)
{
    QStyle *s = w->style();
    s->unpolish(w);
    s->polish(w);
    // Rules for the children can depend on this widget's property, so they are polished again too.
    // Those not yet polished are left to their first polish.
    for (QWidget *child : w->findChildren<QWidget *>())
        if (child->testAttribute(Qt::WA_WState_Polished)) {
            child->style()->unpolish(child);
            child->style()->polish(child);
        }
    w->update();
}
} // namespace

TStyledControl::TStyledControl(const QString &styleLookup, QWidget *parent)
    : QWidget(parent), m_styleLookup(styleLookup)
{
}

void TStyledControl::SetStyleLookup(const QString &name)
{
    if (name == m_styleLookup)
        return;
    m_styleLookup = name;
    if (testAttribute(Qt::WA_WState_Polished))
        repolish(this);
}

QWidget *TStyledControl::FindStyleResource(QStringView name) const
{
    return StylePath::findElement(this, name);
}

bool TStyledControl::SetStyleValue(QStringView path, const QVariant &value)
{
    return StylePath::setValue(this, path, value);
}

QVariant TStyledControl::StyleValue(QStringView path) const
{
    return StylePath::value(this, path);
}

void TStyledControl::ApplyStyle()
{
    repolish(this);
}

void SetStyleLookup(QWidget *w, const QString &name)
{
    w->setProperty("styleLookup", name);
    if (w->testAttribute(Qt::WA_WState_Polished))
        repolish(w);
}
