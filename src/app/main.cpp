#include "app/Composition.h"
#include "app/Startup.h"
#include "camera/CameraSelection.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/SingleInstance.h"
#include "foundation/TerminationSignals.h"
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    // Environment first, while this is the only thread.
    PrepareCameraEnvironment();
    // Taken before anything else, even the application object, so a second
    // instance ends at once, silently, having changed nothing on disk. A lock
    // that cannot be taken at all (the data root is a file or not writable)
    // ends this one too: without it two clients could share one data root.
    SingleInstance instance;
    if (!instance.Acquire(QmrPaths::instanceLockFile())) {
        if (instance.lastError().isEmpty())
            return 0;
        std::fprintf(stderr, "QMRClient: %s\n", instance.lastError().toUtf8().constData());
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QMRClient"));
    // SIGINT/SIGTERM close the window the way the menu's exit does, then
    // leave the event loop (exit, not quit: quit would ask the window, which
    // refuses every close but its own); a signal that comes during start-up
    // waits in the pipe until the loop runs.
    TfrmMain *mainWindow = nullptr;
    TerminationSignals stopSignals([&mainWindow](int) {
        if (mainWindow)
            mainWindow->CloseWindow();
        QCoreApplication::exit(0);
    });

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
        mainWindow = &window;
        window.show();
        rc = app.exec();
        mainWindow = nullptr;
    }
    modules.stopAll();
    return rc;
}
