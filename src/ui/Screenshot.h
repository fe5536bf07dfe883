#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Renders a widget (with everything laid over it) into a picture, also on the
// offscreen platform, so a screen can be looked at without a display.
namespace Screenshot {

// Lays out pending layouts first so a widget just built renders as it will show.
QImage Render(QWidget *w);
// Writes a PNG, creating the folder; false when it cannot be written.
bool SavePng(QWidget *w, const QString &path);

} // namespace Screenshot
