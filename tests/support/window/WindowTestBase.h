#pragma once

// The cashier window under test: the program's own module start-up and
// composition root over a fresh data root, the catering and AI servers as
// loopback fakes with the sample menu, and the window built from the services
// the root hands out, on the offscreen platform, at a size the test picks.

#include "FakeAiServer.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "foundation/ModuleList.h"
#include "foundation/Setting.h"
#include "mainwindow/MainServices.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class TAppServices;
class TfrmMain;

namespace wtest {

class WindowTestBase : public ::testing::Test {
protected:
    WindowTestBase();
    ~WindowTestBase() override;

    // Settings written to the data root before the modules start; the server
    // addresses are filled in afterwards.
    virtual void Configure(TSetting &) {}
    // The services before the window takes them (the camera hook goes here).
    virtual void Adjust(TMainServices &) {}

    void SetUp() override;
    void TearDown() override;

    // Builds and shows the window (FormCreate, then FormShow). Gives false
    // when the window was not exposed in time.
    bool OpenWindow(QSize size = QSize(1024, 768));
    // Waits until the first shop load has been answered.
    bool WaitShopLoaded(int timeoutMs = 20000);
    // Waits for the shop, then holds the recognition worker at its gate: a
    // cleared worker hands the window an empty bill on its next cycle, which
    // clears the error line, so a test that reads that line quiets it first.
    bool QuietWorker();
    // Closes through the program's own path and destroys the window.
    void CloseWindow();
    void DestroyWindow();
    // Lets posted work (deferred deletes, queued deliveries) run.
    static void Settle();

    // A PNG of the window for looking at (under the run's shot folder).
    QImage Shot(const QString &name);

    // Changes the settings in memory (as the settings dialog would, unsaved).
    void ChangeSettings(const std::function<void(TSetting &)> &change);

    testsupport::ScopedDataRoot root;
    FakeCateringServer catering;
    FakeAiServer ai{FakeAiServerOptions::sampleData()};
    ModuleList modules;
    std::unique_ptr<TAppServices> appServices;
    std::unique_ptr<TfrmMain> window;
};

// Generous deadlines: the suites run under sanitizers on loaded machines.
constexpr int Deadline = 20000;

} // namespace wtest
