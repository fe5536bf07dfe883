#pragma once

#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamModal.h"
#include "dialogs/FamReferrer.h"
#include "foundation/FileLog.h"
#include "foundation/InputMonitor.h"
#include "foundation/OffUi.h"
#include "foundation/Setting.h"
#include "payment/FamMember.h"
#include "payment/FamMemberCapture.h"
#include "payment/FamMemberCards.h"
#include "payment/MemberItems.h"
#include "payment/TopUpFollower.h"
#include "ui/AppStyle.h"
#include "ui/MainForm.h"
#include "ui/StylePath.h"
#include "ui/ToolButton.h"
#include "ui/UiClock.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

inline const QByteArray kMemberPath = "/zq8/canyin/aiidentify/aibill/getcrmmember";
inline const QByteArray kSavingPath = "/zq8/canyin/aiidentify/aibill/getcrmsuitablesaving";
inline const QByteArray kRechargePath = "/zq8/canyin/aiidentify/aibill/rechargesettle";
inline const QByteArray kRechargeStatusPath = "/zq8/canyin/aiidentify/aibill/getcrmbillstatus";
inline const QByteArray kEmpsPath = "/zq8/canyin/aiidentify/aibill/getshopvalidemps";

// The member centre on a window against the fake catering server's sample
// members (李娜 with the cards 8800000001..3, 赵强 with 8800000010), with the
// on-screen clock in the test's hands so the 60-second wait and the five
// minutes of following pass at once.
class MemberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStyle::Apply();
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        cy.start();
        Settings::Update(
            [&](TSetting &s) {
                s.CYServer = cy.hostPort();
                s.DeviceID = QStringLiteral("EQ01");
                s.DefaultReferrer = QStringLiteral("E002");
            },
            false);
        CYResetProcessCaches();
        CYInitialize();
        CYSetLogObserver([this](uint8_t, const QString &text) {
            std::lock_guard lock(logMutex);
            cyLog.append(text + QLatin1Char('\n'));
        });
        TTopUpFollower::SetPollIntervalMs(40);
        log = std::make_unique<TFileLog>(QStringLiteral("Main"));
        form.resize(1024, 900);
        form.show();
        MainForm::Set(&form);
    }

    void TearDown() override
    {
        for (TFamModal *m : ModalsOf(&form))
            m->Release();
        delete dialog.data();
        for (QObject *f : form.findChildren<TTopUpFollower *>())
            delete f;
        EXPECT_TRUE(testsupport::pumpUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return OffUi::pending() == 0;
        }));
        testsupport::drainPostedEvents();
        MainForm::Set(nullptr);
        TTopUpFollower::SetPollIntervalMs(1000);
        CYSetLogObserver({});
        CYFinalize();
        CYResetProcessCaches();
        Settings::Update(
            [](TSetting &s) {
                s.CYServer.clear();
                s.DeviceID.clear();
                s.DefaultReferrer.clear();
            },
            false);
    }

    void open(const QString &number, Currency money = Currency())
    {
        dialog = new TFamMember(&form);
        dialog->SetOnClose([this](bool ok) { closes.push_back(ok); });
        dialog->SetOnNotice([this](const QString &text) { notices.append(text); });
        dialog->SetLog(log.get());
        dialog->ShowModal(&form);
        dialog->Init(number, money);
    }

    // The dialog has its member, its items and its referrers (or is gone).
    bool loaded()
    {
        return testsupport::pumpUntil(
            [this] { return !dialog || (!dialog->Busy() && !dialog->CurrCard().isEmpty()); });
    }

    template <class T> T *topModal() const
    {
        const QList<TFamModal *> open = ModalsOf(&form);
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (auto *m = qobject_cast<T *>(*it); m && !m->Released())
                return m;
        return nullptr;
    }
    QStringList errorBoxes() const
    {
        QStringList texts;
        for (TFamModal *m : ModalsOf(&form))
            if (auto *box = qobject_cast<TFamErrorMessage *>(m); box && !box->Released())
                texts.append(box->Message());
        return texts;
    }
    bool waitForErrorBox(const QString &text)
    {
        return testsupport::pumpUntil([&] { return errorBoxes().contains(text); });
    }
    TToolButton *okButton() const { return dialog->findChild<TToolButton *>(QStringLiteral("btnOK")); }
    QString text(const char *name) const
    {
        auto *l = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

    // Chooses item `index`, taps "立即充值" and shows `payCode` to the scanner.
    void topUp(int index, const QString &payCode)
    {
        ASSERT_LT(index, dialog->ItemButtons().size());
        dialog->ItemButtons().at(index)->click();
        ASSERT_TRUE(okButton()->isEnabled());
        okButton()->click();
        ASSERT_TRUE(testsupport::pumpUntil([this] { return topModal<TFamMemberGetPayCode>() != nullptr; }));
        DispatchInput(payCode);
    }
    bool waiting()
    {
        return testsupport::pumpUntil(
            [this] { return !dialog || dialog->State() == TFamMember::psWait || !errorBoxes().isEmpty(); });
    }

    bool waitGone()
    {
        return testsupport::pumpUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        });
    }

    void advance(qint64 ms) { clockMs += ms; }

    std::vector<FakeCateringPay::Recharge> recharges() { return cy.pay().recharges(); }
    size_t requests(const QByteArray &path) { return cy.http().requestsFor(path).size(); }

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
    std::unique_ptr<TFileLog> log;
    QWidget form;
    qint64 clockMs = 1'000'000;
    UiClock::ScopedOverride clock{[this] { return clockMs; }};
    QPointer<TFamMember> dialog;
    std::vector<bool> closes;
    QStringList notices;
    std::mutex logMutex;
    QString cyLog;
};
