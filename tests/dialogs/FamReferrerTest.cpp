/*
 * Runs the referrer dialog over a shown form and checks which TReferrer it hands back on closing.
 * The fixture points the settings at a fake server; open() shows the dialog and waits for its
 * list, close() clicks btnClose and waits for the object to go. Results gather in chosen, which
 * belongs to the fixture and so can still be read once the dialog is gone. The layout test needs
 * neither server nor dialog, as ItemPos is static.
 */
#include "dialogs/FamReferrer.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/Setting.h"
#include "ui/TapButton.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>
#include <gtest/gtest.h>

// The referrer choice against the fake catering server's three employees
// (E001 to E003), loaded off the UI thread.
class FamReferrerTest : public ::testing::Test {
protected:
    // The server is started first because its address goes into the settings, and CYInitialize
    // comes only after that address is in place.
    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        server.start();
        Settings::Update([&](TSetting &s) { s.CYServer = server.hostPort(); }, false);
        CYResetProcessCaches();
        CYInitialize();
        form.resize(1024, 768);
        form.show();
    }
    void TearDown() override
    {
        // Null after a normal close, where delete does nothing; a test that stopped early still
        // has its dialog removed before CYFinalize.
        delete dialog.data();
        CYFinalize();
        CYResetProcessCaches();
        Settings::Update([](TSetting &s) { s.CYServer.clear(); }, false);
    }

    void open(const QString &id)
    {
        dialog = new TFamReferrer(&form);
        dialog->SetOnClose(dialog, [this](const TReferrer &r) { chosen.push_back(r); });
        dialog->ShowModal(&form);
        dialog->Init(id);
        ASSERT_TRUE(testsupport::pumpUntil([this] { return !dialog->Loading(); }));
    }
    void close()
    {
        dialog->findChild<TTapButton *>(QStringLiteral("btnClose"))->click();
        testsupport::pumpUntil([this] {
            // Qt leaves deferred deletes out of a plain processEvents call, so they are sent by
            // hand on each round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        });
    }

    testsupport::ScopedDataRoot root;
    FakeCateringServer server;
    QWidget form;
    QPointer<TFamReferrer> dialog;
    std::vector<TReferrer> chosen;
};

TEST_F(FamReferrerTest, TheGivenIdIsCheckedAndAClickChoosesAnother)
{
    open(QStringLiteral("E002"));
    const auto items = dialog->Items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_EQ(dialog->Selected().ID, QStringLiteral("E002"));
    items[2]->click();
    close();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].ID, QStringLiteral("E003"));
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(FamReferrerTest, AnUnknownIdChecksNoneAndClosesWithAnEmptyReferrer)
{
    open(QStringLiteral("NOPE"));
    for (QRadioButton *b : dialog->Items())
        EXPECT_FALSE(b->isChecked());
    close();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_TRUE(chosen[0].IsEmpty());
}

TEST_F(FamReferrerTest, NoServerGivesAnEmptyListAndClosesWithTheGivenReferrer)
{
    // The fixture's server keeps running, but the dialog now asks another address. Loading() must
    // turn false after a failure too, or open() would time out.
    Settings::Update([](TSetting &s) { s.CYServer = QStringLiteral("127.0.0.1:1"); }, false);
    open(QStringLiteral("E001"));
    EXPECT_TRUE(dialog->Items().isEmpty());
    close();
    ASSERT_EQ(chosen.size(), 1u);
    // The stored choice is not lost to an unreachable server.
    EXPECT_EQ(chosen[0].ID, QStringLiteral("E001"));
}

TEST(FamReferrerLayout, FiveToARow)
{
    EXPECT_EQ(TFamReferrer::ItemPos(0), QPoint(0, 0));
    EXPECT_EQ(TFamReferrer::ItemPos(4), QPoint(4 * 176, 0));
    EXPECT_EQ(TFamReferrer::ItemPos(5), QPoint(0, 103));
    // Item 11 is in row 11 / 5 = 2 and column 11 % 5 = 1, which gives x = 1 * 176 and y = 2 * 103.
    EXPECT_EQ(TFamReferrer::ItemPos(11), QPoint(176, 206));
}
