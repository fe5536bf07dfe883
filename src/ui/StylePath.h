#pragma once

#include <QStringView>
#include <QVariant>

class QWidget;

// Sets and reads properties of a template's named elements by dotted path:
// the first name is the element (a descendant widget with that object name),
// the rest is the property: "ItemName.Text", "BG.Fill.Color",
// "layAmount.Width", "Delete.Visible".
//
// Every widget knows: Visible, Enabled, HitTest, Width, Height, Position.X,
// Position.Y, Opacity, Margins.Left/Top/Right/Bottom, and Text for labels,
// buttons and edits. Elements derived from TStyleElement add their own
// (Fill.Color, TextSettings.FontColor, ...) and are asked first.
namespace StylePath {

// The named element below `root` (or `root` itself when its name matches).
QWidget *findElement(const QWidget *root, QStringView name);

// False (and a warning in the debug log) when the element or the property does
// not exist or the value does not fit: a fault of the template, not of the user.
bool setValue(QWidget *root, QStringView path, const QVariant &value);
// Invalid when the element or the property does not exist.
QVariant value(const QWidget *root, QStringView path);

} // namespace StylePath
