#include "ui/MainForm.h"

#include <QApplication>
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
    if (QWidget *f = form())
        return f;
    return QApplication::activeWindow();
}
