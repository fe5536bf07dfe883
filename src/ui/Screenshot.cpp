/*
 * Brings a widget's styles and layouts up to date, then grabs it as an image that can be saved as
 * PNG.
 */
#include "ui/Screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace {
void activateLayouts(QWidget *w)
{
    // Polishing comes before the layout because a style can change the size hints the layout uses.
    w->ensurePolished();
    if (QLayout *l = w->layout())
        l->activate();
    for (QObject *child : w->children())
        if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isWindow())
            activateLayouts(cw);
}
} // namespace

QImage Screenshot::Render(QWidget *w)
{
    if (!w)
        return {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    activateLayouts(w);
    // Activating layouts can post further layout requests, which are delivered before the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return w->grab().toImage();
}

bool Screenshot::SavePng(QWidget *w, const QString &path)
{
    const QImage img = Render(w);
    if (img.isNull())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return img.save(path, "PNG");
}
