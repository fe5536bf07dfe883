// The staff road through the real window, with the program's own menu
// commands, refund screen, settings dialog and catering calls over loopback:
// unlock with the stored staff code, find a settled bill by its plate number
// on the refund keyboard, scrap it and land in hand-editing, change the
// catering server (a bad address is refused first), leave with the code.

#include "WindowTest.h"
#include "catering/CYSettle.h"
#include "catering/CateringItems.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamNumPanel.h"
#include "foundation/Paths.h"
#include "foundation/StaffCode.h"
#include "mainwindow/MenuActions.h"
#include "refund/FamScrapOrder.h"
#include "refund/FamScrapOrderKeyboard.h"
#include "refund/ScrapOrderItems.h"
#include "settingsui/FamMainMenu.h"
#include "settingsui/FamSetting.h"

#include <QLineEdit>
#include <future>

namespace {

using wtest::Deadline;

const QByteArray kScrapPath = "/zq8/canyin/aiidentify/aibill/aiscraporder";
const QString kCode = QStringLiteral("0731");

class StaffRoadTest : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override
    {
        // A scrapped bill is put right by hand, which needs hand-editing on.
        s.AllowEdit = true;
        // Stored as the set-staff-code command stores it; the window reads it at start.
        StaffCode::store(SecretStore(), kCode);
    }

    // Bills this equipment settled earlier, through the client's own calls
    // (off the UI thread, where server calls belong); gives them oldest first.
    std::vector<FakeCateringPay::Bill> SettleBills(const QList<QList<TSelectedItem>> &bills)
    {
        auto done = std::async(std::launch::async, [&] {
            CYProbeAITokenId();
            for (const QList<TSelectedItem> &lines : bills) {
                TPreviewItems preview;
                CYGetBillPrice(lines, 100, preview);
                const TBillSettleResult r = CYBillSettle(QStringLiteral("134567890123456789"), preview.Context, 0);
                TPaidInfo info;
                for (int i = 0; i < 10 && !CYCheckSettleStatus(r.BSID, info); ++i) {
                }
            }
        });
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, Deadline));
        done.get();
        return catering.pay().bills();
    }

    static TSelectedItem line(const char *code, const char *qty)
    {
        return TSelectedItem{QString::fromLatin1(code), QString(), -1, *Currency::parse(QString::fromLatin1(qty))};
    }

    template <class T> T *modal() const
    {
        for (TFamModal *m : ModalsOf(window.get()))
            if (auto *d = qobject_cast<T *>(m); d && !d->Released())
                return d;
        return nullptr;
    }
    // The error box in front, wherever it was opened from.
    QString ErrorText() const
    {
        for (auto *box : window->findChildren<TFamErrorMessage *>())
            if (!box->Released() && box->isVisible())
                return box->Message();
        return QString();
    }
    void DismissErrors()
    {
        for (auto *box : window->findChildren<TFamErrorMessage *>())
            delete box;
        Settle();
    }

    // Logo, staff code on the pad, then the menu icon: the open menu.
    TFamMainMenu *StaffMenu()
    {
        window->MenuActions()->LogoTapped();
        TypeCode(kCode);
        EXPECT_FALSE(window->ManagerLock());
        window->MenuActions()->MenuIconTapped();
        return modal<TFamMainMenu>();
    }
    void TypeCode(const QString &digits)
    {
        TFamNumPanel *pad = modal<TFamNumPanel>();
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(pad->CodeMode());
        for (QChar c : digits)
            wt::tap(pad, QStringLiteral("btnNum") + c);
        wt::tap(pad, QStringLiteral("btnOK"));
        Settle();
    }
};

TEST_F(StaffRoadTest, UnlockScrapByPlateChangeTheServerAndExitWithTheCode)
{
    ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
    ASSERT_TRUE(WaitShopLoaded());
    const auto bills = SettleBills({{line("A001", "1"), line("C001", "2")},
                                    {line("A002", "1"), line("A001", "1"), line("C001", "1")},
                                    {line("A002", "2")}});
    ASSERT_EQ(bills.size(), 3u);
    const FakeCateringPay::Bill target = bills[1];
    ASSERT_FALSE(target.orderCode.isEmpty());

    // Without the code the logo gives only the pad, and the icon no menu.
    window->MenuActions()->MenuIconTapped();
    EXPECT_EQ(modal<TFamMainMenu>(), nullptr);

    TFamMainMenu *menu = StaffMenu();
    ASSERT_NE(menu, nullptr);
    wt::tap(menu, QStringLiteral("btnScrapOrder"));
    TFamScrapOrder *screen = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (screen = modal<TFamScrapOrder>()) != nullptr; }, Deadline));
    QPointer<TFamScrapOrder> screenAlive(screen);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->OrderItems().size() == 3 && !screen->Busy(); },
                                       Deadline));

    // The plate number on the refund keyboard's own keys.
    TFamScrapOrderKeyboard *kb = screen->Keyboard();
    wt::tap(kb, QStringLiteral("btnKB_Visible"));
    ASSERT_TRUE(kb->KeysShowing());
    for (QChar c : target.orderCode)
        wt::tap(kb, QStringLiteral("btnKB_") + c);
    EXPECT_EQ(kb->Input(), target.orderCode);
    // The search keeps the bills whose plate or settlement number holds the text.
    int expected = 0;
    for (const auto &b : bills)
        expected += b.orderCode.contains(target.orderCode) || b.tsCode.contains(target.orderCode);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return !kb->FilterPending() && screen->OrderItems().size() == expected; }, Deadline));
    TFamScrapOrderTsItem *card = nullptr;
    for (TFamScrapOrderTsItem *c : screen->OrderItems())
        if (c->TsItem().orderCode == target.orderCode)
            card = c;
    ASSERT_NE(card, nullptr);
    if (!card->Checked())
        wt::tap(card);
    const QString tsId = QString::number(target.tsId);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->CurrTsId() == tsId && !screen->Busy(); }, Deadline));
    EXPECT_EQ(screen->DetailItems().size(), 3); // the bill's three lines
    EXPECT_EQ(textOf(screen, "lbl_orderCode"), QStringLiteral("牌号：") + target.orderCode);
    Shot(QStringLiteral("staff_road_refund_found"));

    wt::tap(screen, QStringLiteral("btnScrapOrder"));
    ASSERT_TRUE(wt::waitGone(screenAlive));
    const std::vector<QByteArray> scraps = catering.bodiesFor(kScrapPath);
    ASSERT_EQ(scraps.size(), 1u);
    EXPECT_EQ(qjson::parse(scraps[0])["tsId"], qjson::toStd(tsId));
    for (const auto &b : catering.pay().bills())
        EXPECT_EQ(b.scrapped, b.tsId == target.tsId) << b.tsId;
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    EXPECT_TRUE(shown(window.get(), "layManual"));
    Shot(QStringLiteral("staff_road_after_scrap"));

    // Settings: a bad catering address keeps the dialog and saves nothing;
    // a good one is saved and the shop is read from it.
    FakeCateringServer other;
    other.start();
    menu = StaffMenu();
    ASSERT_NE(menu, nullptr);
    wt::tap(menu, QStringLiteral("btnMenuSetting"));
    Settle();
    TFamSetting *dialog = modal<TFamSetting>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialog->Asking(); }, Deadline));
    const QByteArray savedBefore = testsupport::readFile(QmrPaths::settingsFile());
    auto *cy = wt::find<QLineEdit>(dialog, QStringLiteral("edtCY"));
    ASSERT_NE(cy, nullptr);
    EXPECT_EQ(cy->text(), catering.hostPort());
    cy->setText(QStringLiteral("http://") + other.hostPort());
    dialog->btnCloseClick();
    Settle();
    EXPECT_TRUE(ErrorText().startsWith(QStringLiteral("CYServer"))) << ErrorText().toStdString();
    ASSERT_FALSE(dialog->Released());
    EXPECT_EQ(Settings::Current().CYServer, catering.hostPort());
    EXPECT_EQ(testsupport::readFile(QmrPaths::settingsFile()), savedBefore);
    DismissErrors();

    const int loads = window->ShopLoads();
    cy->setText(other.hostPort());
    QPointer<TFamSetting> dialogAlive(dialog);
    dialog->btnCloseClick();
    EXPECT_TRUE(wt::waitGone(dialogAlive));
    EXPECT_EQ(Settings::Current().CYServer, other.hostPort());
    TSetting onDisk;
    onDisk.Init();
    onDisk.LoadFromFile(QmrPaths::settingsFile());
    EXPECT_EQ(onDisk.CYServer, other.hostPort());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return window->ShopLoads() > loads; }, Deadline));
    EXPECT_FALSE(other.http().requests().empty());

    // Leaving takes the code again.
    menu = StaffMenu();
    ASSERT_NE(menu, nullptr);
    wt::tap(menu, QStringLiteral("btnMenuClose"));
    Settle();
    TypeCode(kCode);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !window->isVisible(); }, Deadline));
    other.stop();
}

} // namespace
