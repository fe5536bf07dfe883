#pragma once

#include "FakeAiServer.h"
#include "FakeCateringPay.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "ai/AiClient.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "catering/CateringItems.h"
#include "foundation/FileLog.h"
#include "foundation/Setting.h"
#include "outbox/Outbox.h"
#include "payment/famAddOrder.h"
#include "ui/TapButton.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

// A pay dialog on a window, against the fake catering and AI servers on
// loopback, in a fresh data root. The dialog's second is shrunk so the
// 60-second settlement window lasts a few real seconds; every wait is on a
// condition with a generous deadline.
class PayTest : public ::testing::Test {
protected:
    // A shrunk second for the cases that must run into the 60-second window
    // (about 3 real seconds); the others keep the real one, so a slow machine
    // cannot turn an answer into a time-out.
    static constexpr int kShortSecondMs = 50;

    // Server calls are not made on the test's thread, which is the UI thread.
    template <class F> static auto offUi(F f) { return std::async(std::launch::async, f).get(); }

    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        cy.start();
        ai.start();
        Settings::Update(
            [&](TSetting &s) {
                s.CYServer = cy.hostPort();
                s.AIServer = ai.hostPort();
                s.DeviceID = QStringLiteral("EQ01");
                s.AutoClose_SuccessPay = 5;
            },
            false);
        CYResetProcessCaches();
        CYInitialize();
        AIInitialize();
        // The paid tray's upload goes through the outbox, as in the client.
        OutboxModule::Initialize(root.file(QStringLiteral("outbox.sqlite")));
        CYSetLogObserver([this](uint8_t, const QString &text) {
            std::lock_guard lock(logMutex);
            cyLog.append(text + QLatin1Char('\n'));
        });
        TfamAddOrder::SetSecondMs(1000);
        log = std::make_unique<TFileLog>(QStringLiteral("Main"));
        form.resize(789, 673);
        form.show();
        // As the window does at start: the server hands out settlement tokens.
        offUi([] {
            CYProbeAITokenId();
            return 0;
        });
        context = offUi([] {
            TPreviewItems preview;
            CYGetBillPrice({TSelectedItem{QStringLiteral("A001"), QStringLiteral("红烧肉"), -1,
                                          Currency::fromScaled(Currency::Scale)}},
                           100, preview);
            return preview.Context;
        });
    }

    // Everything queued has reached the fake AI server: an entry leaves the
    // outbox only once the server has taken it.
    static bool uploadsDelivered()
    {
        return testsupport::pumpUntil([] { return OutboxModule::Length() == 0; }, 30000);
    }

    void TearDown() override
    {
        if (dialog)
            closeNow();
        // Still waiting: destroying it stops its worker too.
        delete dialog.data();
        EXPECT_TRUE(testsupport::pumpUntil([] { return TfamAddOrder::RunningWorkers() == 0; }));
        testsupport::drainPostedEvents();
        TfamAddOrder::SetSecondMs(1000);
        CYSetLogObserver({});
        OutboxModule::Finalize();
        AIFinalize();
        CYFinalize();
        CYResetProcessCaches();
        Settings::Update(
            [](TSetting &s) {
                s.CYServer.clear();
                s.AIServer.clear();
                s.DeviceID.clear();
            },
            false);
    }

    // Opens the dialog as the window does and starts paying with `code`.
    void pay(const QString &code, bool withStored = true)
    {
        dialog = new TfamAddOrder(&form);
        dialog->SetSoundPlayer([this](const QString &cue) { sounds.append(cue); });
        dialog->SetOnClose([this](bool paid) { closes.push_back(paid); });
        dialog->SetOnResultUnknown([this](int64_t bsid) { unknowns.push_back(bsid); });
        if (withStored)
            dialog->SetOnGetStoredData([this](QByteArray &image, QString &info) {
                image = storedImage;
                info = storedInfo;
            });
        dialog->ShowModal(&form);
        dialog->Init(code, Currency::fromScaled(12 * Currency::Scale), context, log.get());
    }

    bool waitForState()
    {
        return testsupport::pumpUntil(
            [this] { return !dialog || (dialog->PayState() != TfamAddOrder::psWait && workersIdle()); });
    }
    static bool workersIdle() { return TfamAddOrder::RunningWorkers() == 0; }

    TTapButton *button(const QString &name) const { return dialog->findChild<TTapButton *>(name); }

    void closeNow()
    {
        if (TTapButton *b = button(QStringLiteral("btnClose")); b && b->isVisible())
            b->click();
        else if (TTapButton *c = button(QStringLiteral("btnCancelPay")))
            c->click();
        waitGone();
    }

    // The dialog frees itself with deleteLater; deferred deletes posted from
    // the test's own code need delivering explicitly.
    bool waitGone(int timeoutMs = 30000)
    {
        return testsupport::pumpUntil(
            [this] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return dialog.isNull();
            },
            timeoutMs);
    }

    size_t settleRequests()
    {
        return cy.http().requestsFor("/zq8/canyin/aiidentify/aibill/billsettle").size();
    }

    // Every log the run wrote: the files under the data root and the
    // catering module's own lines.
    QString allLogs()
    {
        QString all;
        QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all += QString::fromUtf8(testsupport::readFile(it.next()));
        std::lock_guard lock(logMutex);
        return all + cyLog;
    }

    testsupport::ScopedDataRoot root;
    FakeCateringServer cy;
    FakeAiServer ai;
    std::unique_ptr<TFileLog> log;
    QWidget form;
    QString context;
    QPointer<TfamAddOrder> dialog;
    std::vector<bool> closes;
    std::vector<int64_t> unknowns;
    QStringList sounds;
    QByteArray storedImage = QByteArray("\xFF\xD8tray-1", 8);
    QString storedInfo = QStringLiteral("{\"tray\":1}");
    std::mutex logMutex;
    QString cyLog;
};
