#pragma once

#include <QPixmap>
#include <QString>

// The application style sheet and the pictures of the screens, compiled into
// the program as Qt resources (":/ui/...").
namespace AppStyle {

// Registers the resources and sets the style sheet on the application.
// Called once at start-up (and by widget tests) before any screen is built.
void Apply();
QString StyleSheet();
// A picture of resources/ui/pictures by its base name ("empty_bill").
QPixmap Picture(const QString &name);

} // namespace AppStyle
