#pragma once

// Shared by the window suites.

#include "../ui/WidgetTest.h"
#include "QtPrinters.h"
#include "WindowTestBase.h"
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
