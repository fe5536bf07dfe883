/*
 * Keeps the registered window in one QPointer, which becomes null when the window is destroyed.
 */
#include "ui/MainForm.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> &form()
{
    static QPointer<QWidget> f;
    return f;
}
} // namespace

void MainForm::Set(QWidget *f)
{
    form() = f ? f->window() : nullptr;
}

QWidget *MainForm::Get()
{
    return form();
}
