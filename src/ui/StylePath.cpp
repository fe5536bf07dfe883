/*
 * Reads and writes properties of named widgets inside a template through dotted paths. A path is
 * split at its first dot into an element name and a property, and the element is searched for from
 * the given root. A widget that is also a TStyleElement is asked first; the properties common to
 * widgets are the fallback. A failed write logs a warning and gives false, while a failed read
 * quietly gives an invalid QVariant.
 */
#include "ui/StylePath.h"

#include "ui/StyleElement.h"

#include <QAbstractButton>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

// Gives false when the value does not convert to a number, so callers can reject it instead of
// applying 0.
bool toReal(const QVariant &v, qreal &out)
{
    bool ok = false;
    out = v.toReal(&ok);
    return ok;
}

bool setWidgetValue(QWidget *w, QStringView prop, const QVariant &v)
{
    qreal n = 0;
    if (prop == u"Visible") {
        w->setVisible(v.toBool());
        return true;
    }
    if (prop == u"Enabled") {
        w->setEnabled(v.toBool());
        return true;
    }
    if (prop == u"HitTest") {
        // The attribute means the opposite of the property: HitTest false lets mouse events pass
        // through the widget.
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !v.toBool());
        return true;
    }
    if (prop == u"Width") {
        if (!toReal(v, n) || n < 0)
            return false;
        // Sets both minimum and maximum, so a layout can no longer stretch or shrink the widget in
        // this direction.
        w->setFixedWidth(qRound(n));
        return true;
    }
    if (prop == u"Height") {
        if (!toReal(v, n) || n < 0)
            return false;
        w->setFixedHeight(qRound(n));
        return true;
    }
    if (prop == u"Position.X" || prop == u"Position.Y") {
        if (!toReal(v, n))
            return false;
        // Inside a layout the layout decides positions; the move only holds for free elements.
        if (prop == u"Position.X")
            w->move(qRound(n), w->y());
        else
            w->move(w->x(), qRound(n));
        return true;
    }
    if (prop == u"Opacity") {
        if (!toReal(v, n))
            return false;
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            // The widget owns the effect and holds only one, so an effect of another kind is
            // replaced here.
            w->setGraphicsEffect(effect);
        }
        // Out-of-range values are clamped, not refused: 1.5 becomes 1.
        effect->setOpacity(qBound<qreal>(0, n, 1));
        return true;
    }
    if (prop.startsWith(u"Margins.")) {
        if (!toReal(v, n))
            return false;
        // Starts from the current margins so that the other three sides keep their values.
        QMargins m = w->contentsMargins();
        // Skips the eight characters of "Margins.", so "Margins.Left" leaves "Left".
        const QStringView side = prop.mid(8);
        if (side == u"Left")
            m.setLeft(qRound(n));
        else if (side == u"Top")
            m.setTop(qRound(n));
        else if (side == u"Right")
            m.setRight(qRound(n));
        else if (side == u"Bottom")
            m.setBottom(qRound(n));
        else
            return false;
        w->setContentsMargins(m);
        return true;
    }
    if (prop == u"Text") {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(v.toString());
        else if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(v.toString());
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(v.toString());
        else
            return false;
        return true;
    }
    return false;
}

QVariant widgetValue(const QWidget *w, QStringView prop)
{
    // Reads the widget's own hidden flag, so a child that is not hidden itself still counts as
    // visible while its parent is hidden.
    if (prop == u"Visible")
        return !w->isHidden();
    if (prop == u"Enabled")
        return w->isEnabled();
    if (prop == u"HitTest")
        return !w->testAttribute(Qt::WA_TransparentForMouseEvents);
    if (prop == u"Width")
        return qreal(w->width());
    if (prop == u"Height")
        return qreal(w->height());
    if (prop == u"Position.X")
        return qreal(w->x());
    if (prop == u"Position.Y")
        return qreal(w->y());
    if (prop == u"Opacity") {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()))
            return effect->opacity();
        // Without an opacity effect the widget is drawn fully opaque.
        return qreal(1);
    }
    if (prop.startsWith(u"Margins.")) {
        const QMargins m = w->contentsMargins();
        const QStringView side = prop.mid(8);
        if (side == u"Left")
            return qreal(m.left());
        if (side == u"Top")
            return qreal(m.top());
        if (side == u"Right")
            return qreal(m.right());
        if (side == u"Bottom")
            return qreal(m.bottom());
        return {};
    }
    if (prop == u"Text") {
        if (auto *b = qobject_cast<const QAbstractButton *>(w))
            return b->text();
        if (auto *l = qobject_cast<const QLabel *>(w))
            return l->text();
        if (auto *e = qobject_cast<const QLineEdit *>(w))
            return e->text();
    }
    return {};
}

bool split(QStringView path, QStringView &element, QStringView &prop)
{
    const qsizetype dot = path.indexOf(u'.');
    // Refuses a path with no dot, an empty element name or an empty property.
    // "ItemName.TextSettings.FontColor" gives "ItemName" and "TextSettings.FontColor", since only
    // the first dot splits.
    if (dot <= 0 || dot == path.size() - 1)
        return false;
    element = path.left(dot);
    prop = path.mid(dot + 1);
    return true;
}

} // namespace

QWidget *StylePath::findElement(const QWidget *root, QStringView name)
{
    if (!root || name.isEmpty())
        return nullptr;
    // The root may itself be the named element; findChild would look only at its descendants.
    if (root->objectName() == name)
        return const_cast<QWidget *>(root);
    const QString n = name.toString();
    return root->findChild<QWidget *>(n, Qt::FindChildrenRecursively);
}

bool StylePath::setValue(QWidget *root, QStringView path, const QVariant &value)
{
    QStringView element, prop;
    QWidget *w = split(path, element, prop) ? findElement(root, element) : nullptr;
    if (!w) {
        qWarning() << "style element not found:" << path;
        return false;
    }
    // A refusal by the element is not final: the same property is then tried as a common widget
    // property.
    if (auto *e = dynamic_cast<TStyleElement *>(w); e && e->setStyleValue(prop, value))
        return true;
    if (setWidgetValue(w, prop, value))
        return true;
    qWarning() << "style property not set:" << path << value;
    return false;
}

QVariant StylePath::value(const QWidget *root, QStringView path)
{
    QStringView element, prop;
    const QWidget *w = split(path, element, prop) ? findElement(root, element) : nullptr;
    if (!w)
        return {};
    if (auto *e = dynamic_cast<const TStyleElement *>(w)) {
        QVariant v = e->styleValue(prop);
        if (v.isValid())
            return v;
    }
    return widgetValue(w, prop);
}
