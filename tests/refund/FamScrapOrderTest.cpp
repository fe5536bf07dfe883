/*
 * Runs the refund screen against an in-memory service and checks which bill is chosen, when the
 * scrap button is offered and how the screen closes. The service calls run away from the UI
 * thread, so a test acts, pumps events until the expected state shows, and then checks it.
 * FakeRefunds can hold an answer back or make it fail, which lets a test look at the screen while
 * a call is under way. The fixture's teardown lets held calls go and waits for them, because they
 * still use the fake.
 */
#include "refund/FamScrapOrder.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "refund/FamScrapOrderKeyboard.h"
#include "refund/ScrapOrderItems.h"
#include "ui/Screenshot.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

constexpr int Deadline = 20000;

// The catering side of the screen: bills and details the test sets, answers
// that wait until the test lets them go, and every call counted.
struct FakeRefunds {
    // Each service call holds this for its whole body except while it waits on cv. The wait gives
    // the lock up, so release() and the counters can get in meanwhile.
    std::mutex m;
    std::condition_variable cv;
    QList<TTsItem> bills;
    std::map<QString, TAIBillDeatil> details;
    QStringList failingDetail; // tsIds whose detail fails
    QStringList heldDetail;    // tsIds whose detail waits for release()
    bool holdScrap = false;
    QString scrapError;
    QStringList detailCalls, scrapCalls;
    int listCalls = 0;

    // Lifts both kinds of hold under the lock, then wakes every waiter to test its own condition
    // again. Failures stay set, so a released call can still throw.
    void release()
    {
        std::lock_guard l(m);
        heldDetail.clear();
        holdScrap = false;
        cv.notify_all();
    }
    // Calls are recorded on entry, before any wait, so a held request is already counted. Tests
    // use this to know that a request is under way.
    int detailCount()
    {
        std::lock_guard l(m);
        return int(detailCalls.size());
    }
    int scrapCount()
    {
        std::lock_guard l(m);
        return int(scrapCalls.size());
    }

    // The lambdas keep a pointer to this fake, so it must outlive every call made through the
    // returned service.
    TFamScrapOrder::TService service()
    {
        TFamScrapOrder::TService s;
        s.ClosedAccounts = [this] {
            std::lock_guard l(m);
            ++listCalls;
            TAIClosedAccount a;
            a.tsList = bills;
            return a;
        };
        s.BillDetail = [this](const QString &id) {
            std::unique_lock l(m);
            detailCalls << id;
            // An id that is not held passes straight through. The failure list is read only after
            // the wait, so a detail can be both held and failing.
            cv.wait(l, [&] { return !heldDetail.contains(id); });
            if (failingDetail.contains(id))
                throw QmrError(QStringLiteral("账单明细读取失败"));
            // An id without a prepared detail gets an empty one, since the map's operator[]
            // inserts it.
            return details[id];
        };
        s.ScrapOrder = [this](const QString &id) {
            std::unique_lock l(m);
            scrapCalls << id;
            // The call is already recorded here, so scrapCount() reads 1 while the scrap is still
            // held.
            cv.wait(l, [&] { return !holdScrap; });
            if (!scrapError.isEmpty())
                throw QmrError(scrapError);
            return TAIScrapOrderReturn{};
        };
        return s;
    }
};

// Builds a bill whose fields all follow from i: bill(3) has tsId 1003, orderCode 13, time 12:03
// and total 23.50. Keep i to one digit, as the settle time has room for just one.
TTsItem bill(int i)
{
    TTsItem b;
    b.tsId = QString::number(1000 + i);
    b.tsCode = QStringLiteral("JS2026123000%1").arg(i);
    b.orderCode = QStringLiteral("%1").arg(10 + i);
    b.settleTime = QStringLiteral("2026-12-30 12:0%1").arg(i);
    b.lastTotal = QStringLiteral("%1.50").arg(20 + i);
    b.discTotal = QStringLiteral("1.00");
    return b;
}

// Builds a detail with the given number of lines, priced 8.00, 9.00 and so on, and one pay way per
// name in the given order. With a quantity of 1 and no discount, the subtotal equals the price.
TAIBillDeatil detail(int lines, const QStringList &ways)
{
    TAIBillDeatil d;
    for (int i = 0; i < lines; ++i) {
        TScItem s;
        s.name = QStringLiteral("菜品%1号").arg(i + 1);
        // The spaces are deliberate input: the screen is expected to show the quantity as "1".
        s.lastQty = QStringLiteral(" 1 ");
        s.lastPrice = QStringLiteral("%1.00").arg(8 + i);
        s.lastSubtotal = s.lastPrice;
        s.discScale = QStringLiteral("100");
        d.scList << s;
    }
    for (const QString &w : ways) {
        TPayWayInfo p;
        p.payWayName = w;
        d.pwList << p;
    }
    return d;
}

// Owns the form, the fake and the screen under test. The screen is held by a QPointer because it
// goes away by itself after a successful scrap, and deleting the then null pointer in the teardown
// does nothing.
class ScrapOrderTest : public ::testing::Test {
protected:
    wt::Form form{QSize(1170, 700)};
    FakeRefunds fake;
    QPointer<TFamScrapOrder> screen;
    QList<bool> closes;

    void TearDown() override
    {
        // The order matters. A held call would never finish, so the holds go first; the screen is
        // deleted next, so late answers find no receiver; the wait comes last and keeps the fake
        // alive until no call uses it.
        fake.release();
        delete screen.data();
        // Answers still on their way go to no one.
        testsupport::pumpUntil([] { return OffUi::pending() == 0; }, Deadline);
    }

    // Fill the fake before calling this, since the list call copies the bills as they stand when
    // it runs.
    void Open()
    {
        screen = new TFamScrapOrder(form.get(), fake.service());
        screen->SetOnClose(screen, [this](bool m) { closes << m; });
        screen->ShowModal(form.get());
        screen->Init();
    }
    // Five bills, the first with eight lines; waits for the first detail.
    void OpenWithBills(int details = 1)
    {
        for (int i = 1; i <= 5; ++i) {
            fake.bills << bill(i);
            fake.details[bill(i).tsId] = detail(i == 1 ? 8 : 2, {QStringLiteral("微信")});
        }
        Open();
        // The current id stays empty until a detail has arrived, so this waits for the list and
        // for the first bill's detail. The count then shows that no other bill's detail was
        // fetched.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->CurrTsId().isEmpty(); }, Deadline));
        ASSERT_EQ(fake.detailCount(), details);
    }
    QString text(const char *name) const
    {
        return wt::find<QLabel>(screen, QString::fromLatin1(name))->text();
    }
    // isVisible() is also false when a parent is hidden, so this tells whether the cashier could
    // really see the button.
    bool scrapShown() const
    {
        return wt::find<QWidget>(screen, QStringLiteral("btnScrapOrder"))->isVisible();
    }
    // Removes the error boxes alone and leaves the other modals on the form in place.
    void closeErrorBoxes()
    {
        for (TFamModal *m : ModalsOf(form.get()))
            if (qobject_cast<TFamErrorMessage *>(m))
                delete m;
    }
    // Gives the text of the first error box found, or an empty string when there is none, so tests
    // can poll it until a box appears.
    QString errorBox()
    {
        for (TFamModal *m : ModalsOf(form.get()))
            if (auto *e = qobject_cast<TFamErrorMessage *>(m))
                return e->Message();
        return QString();
    }
};

TEST_F(ScrapOrderTest, WithoutBillsTheScreenSaysSoAndOffersNothing)
{
    Open();
    // Not being busy would not prove that the list was ever asked for, so the call count is
    // checked as well.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return fake.listCalls > 0 && !screen->Busy(); }, Deadline));
    EXPECT_EQ(screen->EmptyViewList()->EmptyDesc(), QStringLiteral("暂无退单"));
    EXPECT_TRUE(screen->EmptyViewList()->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(screen, QStringLiteral("Layout_Date"))->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(screen, QStringLiteral("Layout_Keyboard"))->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(screen, QStringLiteral("rect_title"))->isVisible());
    EXPECT_FALSE(scrapShown());
    Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("refund_empty")));
}

TEST_F(ScrapOrderTest, TheFirstBillIsChosenAndItsLinesListedFromZero)
{
    OpenWithBills();
    EXPECT_EQ(screen->OrderItems().size(), 5);
    EXPECT_TRUE(screen->OrderItems()[0]->Checked());
    EXPECT_FALSE(screen->OrderItems()[1]->Checked());
    EXPECT_EQ(screen->CurrTsId(), bill(1).tsId);
    EXPECT_EQ(text("lblHeader"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(text("lbl_tsCode"), QStringLiteral("结算流水：") + bill(1).tsCode);
    EXPECT_EQ(text("lbl_orderCode"), QStringLiteral("牌号：11"));
    EXPECT_EQ(text("lbl_payWayName"), QStringLiteral("微信"));
    ASSERT_EQ(screen->DetailItems().size(), 8);
    EXPECT_EQ(wt::find<QLabel>(screen->DetailItems()[0], QStringLiteral("lbl_index"))->text(),
              QStringLiteral("0"));
    EXPECT_EQ(wt::find<QLabel>(screen->DetailItems()[0], QStringLiteral("lbl_lastQty"))->text(),
              QStringLiteral("1"));
    EXPECT_TRUE(scrapShown());
    Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("refund_bills")));
}

TEST_F(ScrapOrderTest, SearchingNarrowsTheCardsAndANoMatchSaysSo)
{
    OpenWithBills();
    // Called directly, so the keyboard's rest time plays no part. Among the five bills "13" occurs
    // only in bill 3, as its orderCode.
    screen->FilterOrders(QStringLiteral("13"));
    ASSERT_EQ(screen->OrderItems().size(), 1);
    EXPECT_EQ(screen->OrderItems()[0]->TsItem().tsId, bill(3).tsId);
    // The first card left by the search is chosen by itself, and its detail has to load before the
    // id is set.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->CurrTsId() == bill(3).tsId; }, Deadline));

    // No bill contains "77", so nothing is chosen and there is nothing to scrap.
    screen->FilterOrders(QStringLiteral("77"));
    EXPECT_EQ(text("lblHeader"), QStringLiteral("搜索0个结果"));
    EXPECT_EQ(screen->EmptyViewList()->EmptyDesc(), QStringLiteral("暂无搜索结果"));
    EXPECT_TRUE(screen->CurrTsId().isEmpty());
    EXPECT_FALSE(scrapShown());
    // The keyboard stays, so the search can be put right.
    EXPECT_TRUE(screen->Keyboard()->isVisible());
    wt::tap(screen->Keyboard(), QStringLiteral("btnKB_Visible"));
    Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("refund_keyboard_no_result")));

    screen->FilterOrders(QString());
    EXPECT_EQ(screen->OrderItems().size(), 5);
    EXPECT_EQ(text("lblHeader"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

TEST_F(ScrapOrderTest, ALateDetailOfAnotherCardIsDroppedAndScrapWaitsForTheShownBill)
{
    // Only bill 2 is held, so bill 1 still loads on opening and bill 3 can overtake it later.
    fake.heldDetail << bill(2).tsId;
    OpenWithBills();
    wt::tap(screen->OrderItems()[1]);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return fake.detailCount() == 2; }, Deadline));
    // Bill 2's detail is on its way: no bill is the scrap's meanwhile.
    EXPECT_TRUE(screen->CurrTsId().isEmpty());
    EXPECT_FALSE(scrapShown());
    wt::tap(screen->OrderItems()[2]);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->CurrTsId() == bill(3).tsId; }, Deadline));
    fake.release(); // bill 2's answer arrives after bill 3 was chosen
    // Waiting for the id would prove nothing, as it is bill 3's already. Once no call is pending,
    // bill 2's late answer has been dealt with and the checks below mean something.
    ASSERT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, Deadline));
    EXPECT_EQ(screen->CurrTsId(), bill(3).tsId);
    EXPECT_TRUE(screen->OrderItems()[2]->Checked());
    EXPECT_EQ(screen->DetailItems().size(), 2);
}

TEST_F(ScrapOrderTest, AFailedDetailHidesTheScrapUntilABillLoads)
{
    fake.failingDetail << bill(2).tsId;
    OpenWithBills();
    wt::tap(screen->OrderItems()[1]);
    // The service's exception text reaches the cashier unchanged in an error box.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !errorBox().isEmpty(); }, Deadline));
    EXPECT_EQ(errorBox(), QStringLiteral("账单明细读取失败"));
    EXPECT_TRUE(screen->CurrTsId().isEmpty());
    EXPECT_FALSE(scrapShown());
    closeErrorBoxes();
    // Tapping another card after the failure loads it as usual and brings the scrap button back.
    wt::tap(screen->OrderItems()[0]);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return screen->CurrTsId() == bill(1).tsId; }, Deadline));
    EXPECT_TRUE(scrapShown());
}

TEST_F(ScrapOrderTest, ThreePayWaysReadAsOneSmallerText)
{
    for (int i = 1; i <= 2; ++i)
        fake.bills << bill(i);
    // Bill 2 needs no detail here, because only the first bill is loaded on opening.
    fake.details[bill(1).tsId] =
        detail(1, {QStringLiteral("微信"), QStringLiteral("现金"), QStringLiteral("会员卡")});
    Open();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->CurrTsId().isEmpty(); }, Deadline));
    auto *ways = wt::find<QLabel>(screen, QStringLiteral("lbl_payWayName"));
    EXPECT_EQ(ways->text(), QStringLiteral("微信、现金、会员卡"));
    EXPECT_TRUE(ways->styleSheet().contains(QStringLiteral("font-size: 14px")))
        << ways->styleSheet().toStdString();
}

TEST_F(ScrapOrderTest, ABillWithoutLinesShowsTheGreyPanelAndNoScrap)
{
    fake.bills << bill(1);
    fake.details[bill(1).tsId] = detail(0, {});
    Open();
    // A bill without lines still becomes the current one. The scrap button therefore depends on
    // the detail having lines, not just on a bill being chosen.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->CurrTsId().isEmpty(); }, Deadline));
    EXPECT_TRUE(screen->EmptyViewDetail()->isVisible());
    EXPECT_FALSE(screen->EmptyViewDetail()->Layout1()->isVisible());
    EXPECT_FALSE(scrapShown());
}

TEST_F(ScrapOrderTest, TheScrapRunsOnceWithTheScreenWaitingThenClosesWithTrue)
{
    fake.holdScrap = true;
    OpenWithBills();
    auto *scrap = wt::find<QPushButton>(screen, QStringLiteral("btnScrapOrder"));
    wt::tap(scrap);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return fake.scrapCount() == 1; }, Deadline));
    // While the service holds the scrap, both the scrap and the close button are disabled, so the
    // screen cannot be left before the outcome is known.
    EXPECT_FALSE(scrap->isEnabled());
    EXPECT_EQ(scrap->text(), QStringLiteral("正在退单…"));
    EXPECT_FALSE(wt::find<QWidget>(screen, QStringLiteral("btnClose"))->isEnabled());
    // No second scrap however often it is pressed.
    QTest::mouseClick(scrap, Qt::LeftButton);
    EXPECT_EQ(fake.scrapCount(), 1);
    EXPECT_TRUE(closes.isEmpty());

    fake.release();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !closes.isEmpty(); }, Deadline));
    EXPECT_EQ(closes, QList<bool>{true});
    // One entry shows that the extra click started no second call, and its id is that of the bill
    // on show.
    EXPECT_EQ(fake.scrapCalls, QStringList{bill(1).tsId});
    EXPECT_TRUE(wt::waitGone(screen));
}

TEST_F(ScrapOrderTest, AFailedScrapKeepsTheScreenOpenAndCloseReportsFalse)
{
    fake.scrapError = QStringLiteral("退单失败: 账单已退");
    OpenWithBills();
    wt::tap(screen, QStringLiteral("btnScrapOrder"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !errorBox().isEmpty(); }, Deadline));
    EXPECT_EQ(errorBox(), QStringLiteral("退单失败: 账单已退"));
    EXPECT_TRUE(closes.isEmpty());
    // After a failure nothing has been reported as changed, and the button gets its text back and
    // can be pressed again.
    EXPECT_FALSE(screen->ModifyOrder());
    auto *scrap = wt::find<QPushButton>(screen, QStringLiteral("btnScrapOrder"));
    EXPECT_TRUE(scrap->isEnabled());
    EXPECT_EQ(scrap->text(), QStringLiteral("退单，去修改账单"));
    closeErrorBoxes();
    wt::tap(screen, QStringLiteral("btnClose"));
    // The single false comes from the close button, since the failed scrap itself reported no
    // close.
    EXPECT_EQ(closes, QList<bool>{false});
}

} // namespace
