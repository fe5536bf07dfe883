#include "WindowTestBase.h"

#include "../../ui/WidgetTest.h"
#include "app/Composition.h"
#include "app/Startup.h"
#include "camera/ScriptedCamera.h"
#include "catering/CYModule.h"
#include "foundation/Paths.h"
#include "mainwindow/frmMain.h"
#include "recognition/WorkingThread.h"
#include "ui/Screenshot.h"

#include <QCoreApplication>
#include <QTest>

namespace wtest {

WindowTestBase::WindowTestBase() = default;
WindowTestBase::~WindowTestBase() = default;

void WindowTestBase::SetUp()
{
    // No sound device in a test run; the cues must still load.
    qputenv("SDL_AUDIODRIVER", "dummy");
    catering.start();
    ai.start();
    TSetting s;
    s.Init();
    s.DeviceID = QStringLiteral("T01");
    Configure(s);
    if (s.CYServer.isEmpty())
        s.CYServer = catering.hostPort();
    if (s.AIServer.isEmpty())
        s.AIServer = ai.hostPort();
    // "-" keeps a server address out of a test that wants it missing.
    if (s.CYServer == QLatin1String("-"))
        s.CYServer.clear();
    if (s.AIServer == QLatin1String("-"))
        s.AIServer.clear();
    s.SaveToFile(QmrPaths::settingsFile());
    // Server setting values are kept for the life of a process; every test
    // stands for a fresh start of the program.
    CYResetSettingCache();
    modules = BuildModuleList();
    modules.startAll();
    appServices = std::make_unique<TAppServices>();
}

void WindowTestBase::TearDown()
{
    DestroyWindow();
    appServices.reset();
    modules.stopAll();
    ai.stop();
    catering.stop();
}

bool WindowTestBase::OpenWindow(QSize size)
{
    TMainServices services = appServices->ForMainWindow();
    services.Kiosk = false;
    // Never the machine's own camera: a source that delivers nothing unless
    // the test pushes frames.
    services.NewCamera = [] { return std::make_unique<ScriptedCamera>(); };
    Adjust(services);
    window = std::make_unique<TfrmMain>(std::move(services));
    window->resize(size);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

bool WindowTestBase::WaitShopLoaded(int timeoutMs)
{
    return testsupport::pumpUntil([&] { return window && window->ShopLoads() > 0; }, timeoutMs);
}

bool WindowTestBase::QuietWorker()
{
    if (!WaitShopLoaded())
        return false;
    window->Worker()->Suspend();
    if (!testsupport::pumpUntil([&] { return window->Worker()->Parked(); }, Deadline))
        return false;
    Settle();
    return true;
}

void WindowTestBase::CloseWindow()
{
    if (window)
        window->CloseWindow();
}

void WindowTestBase::DestroyWindow()
{
    if (!window)
        return;
    window->CloseWindow();
    window.reset();
    Settle();
}

void WindowTestBase::Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QImage WindowTestBase::Shot(const QString &name)
{
    Settle();
    Screenshot::SavePng(window.get(), wt::shotPath(name));
    return Screenshot::Render(window.get());
}

void WindowTestBase::ChangeSettings(const std::function<void(TSetting &)> &change)
{
    Settings::Update(change, false);
}

} // namespace wtest
