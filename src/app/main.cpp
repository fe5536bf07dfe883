#include "app/Composition.h"
#include "app/Startup.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/SingleInstance.h"
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    // Taken before anything else, even the application object, so a second
    // instance ends at once, silently, having changed nothing on disk.
    SingleInstance instance;
    if (!instance.Acquire(QmrPaths::instanceLockFile())) {
        if (instance.lastError().isEmpty())
            return 0;
        std::fprintf(stderr, "%s\n", instance.lastError().toUtf8().constData());
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QMRClient"));

    ModuleList modules = BuildModuleList();
    try {
        modules.startAll();
    } catch (const std::exception &e) {
        // Nobody may be watching stderr on a cashier PC: the main log keeps it too.
        const QString message = errorText(e);
        std::fprintf(stderr, "QMRClient: %s\n", message.toUtf8().constData());
        try {
            TFileLog(QStringLiteral("QMRClient"))
                .Log(TFileLog::LevelError, QStringLiteral("启动失败[%1]").arg(message));
        } catch (...) {
        }
        return 1;
    }

    int rc = 0;
    {
        // The long-lived services, built once, around the window that uses
        // them: the device manager's link closes while the application object
        // still exists.
        TAppServices services;
        TfrmMain window(services.ForMainWindow());
        window.show();
        rc = app.exec();
    }
    modules.stopAll();
    return rc;
}
