#pragma once

// Shared by the window suites.

#include "../ui/WidgetTest.h"
#include "QtPrinters.h"
#include "WindowTestBase.h"
#include "dialogs/FamModal.h"
#include "mainwindow/frmMain.h"
#include "ui/ToolButton.h"

#include <QDirIterator>
#include <QLabel>

using TUIMode = TfrmMain::TUIMode;

inline QString textOf(const QObject *root, const char *name)
{
    auto *l = wt::find<QLabel>(root, QString::fromLatin1(name));
    return l ? l->text() : QString();
}

// Shown on the form (its own flag; the window itself may be hidden in a test).
inline bool shown(const QObject *root, const char *name)
{
    auto *w = wt::find<QWidget>(root, QString::fromLatin1(name));
    return w && !w->isHidden();
}

// The oldest dialog of type T open on the form and not on its way out.
template <class T> T *openDialog(const QWidget *form)
{
    for (TFamModal *m : ModalsOf(form))
        if (auto *d = qobject_cast<T *>(m); d && !d->Released())
            return d;
    return nullptr;
}

// How many dialogs of type T are open on the form and not on their way out.
template <class T> int openDialogs(const QWidget *form)
{
    int n = 0;
    for (TFamModal *m : ModalsOf(form))
        if (auto *d = qobject_cast<T *>(m); d && !d->Released())
            ++n;
    return n;
}

// Every line of the window's log files below the data root.
inline QString windowLog(const QString &root)
{
    QString all;
    QDirIterator it(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("QMRClient")))
            all += QString::fromUtf8(testsupport::readFile(path));
    }
    return all;
}
