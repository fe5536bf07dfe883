#pragma once

class QWidget;

// The application's main form: the window the error box and the other
// "shown on the main window" dialogs are laid over. The cashier window
// registers itself when it is created; it is cleared when that window goes.
namespace MainForm {

void Set(QWidget *form);
// The registered form, or none.
QWidget *Get();

} // namespace MainForm
