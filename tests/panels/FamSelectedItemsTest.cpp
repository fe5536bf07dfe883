#include "panels/FamSelectedItems.h"
#include "../ui/WidgetTest.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "catering/Catering.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/FileLog.h"
#include "foundation/Json.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "panels/SelectedItemsItem.h"
#include "ui/Screenshot.h"
#include "ui/StyleText.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using SelectedItems::TItem;

namespace {

// The request path under which the fake server records the preview bodies and takes prepared
// answers.
const QByteArray BillPrice = "/zq8/canyin/aiidentify/aibill/getbillprice";

Currency qty(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Passing isDefault as false makes a corrected dish, whose name is shown in orange; locked changes
// the name from bold to regular.
TItemData line(const char *key, const char *name, const char *amount, uint8_t group = 0, uint16_t index = 0,
               bool locked = false, bool isDefault = true)
{
    TItemData d;
    d.Key = QString::fromUtf8(key);
    d.Name = QString::fromUtf8(name);
    d.Amount = qty(amount);
    d.GroupIndex = group;
    d.Index = index;
    d.Locked = locked;
    d.Default = isDefault;
    return d;
}

// Gives the text of what fn throws, or an empty string when it returns normally, so a missing
// exception also fails the comparison.
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// The bill panel on a window, its catering preview answered by the fake
// server with the sample menu on loopback.
class SelectedItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        server.start();
        Settings::Update([&](TSetting &s) { s.CYServer = server.hostPort(); }, false);
        CYInitialize();
        panel = new TFamSelectedItems(form.get());
        panel->setGeometry(0, 0, 534, 700);
        panel->show();
        panel->SetOnDataChage(form.get(), [this](TFamSelectedItems *) { ++dataChanges; });
        panel->SetOnItemAmountChange(form.get(),
                                     [this](TFamSelectedItems *, const TItemData &item) { changed << item; });
        panel->SetOnItemDelete(form.get(),
                               [this](TFamSelectedItems *, const TItemData &item) { deleted << item; });
        panel->SetOnPreviewFailed(form.get(), [this](const QString &m) { previewErrors << m; });
    }

    void TearDown() override
    {
        // The panel is deleted while the catering module it sends through is still initialised.
        // Deleting it also takes it off the form, which therefore does not delete it again.
        delete panel;
        CYFinalize();
        Settings::Update([](TSetting &s) { s.CYServer.clear(); }, false);
    }

    // The bill lines the preview requests asked about, each as "code:size:qty".
    QStringList requested(size_t i) const
    {
        const Json body = qjson::parse(server.bodiesFor(BillPrice).at(i));
        QStringList out;
        // Items keep the order in which they were sent. A dish without a size has size -1, so
        // D001:2 with 1.5 reads "D001:2:1.5" and a single A001 reads "A001:-1:1".
        for (const Json &item : body["items"])
            out << QStringLiteral("%1:%2:%3")
                       .arg(qjson::getString(item, "itemCode"))
                       .arg(qjson::getInt(item, "itemSizeId"))
                       .arg(qjson::toText(item["itemQty"]));
        return out;
    }
    Json discParams(size_t i) const { return qjson::parse(server.bodiesFor(BillPrice).at(i))["discParams"]; }
    size_t requests() const { return server.bodiesFor(BillPrice).size(); }

    QList<TItem *> rows() const { return panel->Rows(); }
    QStringList rowTexts() const
    {
        QStringList out;
        for (TItem *r : rows())
            out << r->ItemName() + QLatin1Char(' ') + r->StyleValue(u"Amount.Text").toString() +
                       QLatin1Char(' ') + r->Price();
        return out;
    }
    // The preview has answered (or failed), and what it posted is served.
    bool priced() const
    {
        const bool done = testsupport::pumpUntil([&] { return !panel->PendingPreview(); }, 30000);
        QCoreApplication::processEvents();
        return done;
    }
    void settle() { ASSERT_TRUE(priced()); }

    // Bill previews that hold a dish with this code answer only after delayMs
    // (or when the client hangs up); the rest answer from the menu at once.
    void slowFor(const QString &code, int delayMs)
    {
        server.setRoute(BillPrice, [this, code, delayMs](const FakeCateringServer::Call &call) {
            ScriptedAnswer answer;
            try {
                answer = FakeCateringServer::ok(server.priceBill(call.body));
            } catch (const QmrError &e) {
                answer = FakeCateringServer::failure(0, e.message());
            }
            if (call.request.body.contains(code.toUtf8()))
                answer.delayMs = delayMs;
            return answer;
        });
    }

    testsupport::ScopedDataRoot root;
    FakeCateringServer server;
    wt::Form form;
    TFamSelectedItems *panel = nullptr;
    int dataChanges = 0;
    QList<TItemData> changed, deleted;
    QStringList previewErrors;
};

} // namespace

TEST_F(SelectedItemsTest, AnEmptyBillShowsThePictureAndZeroTotalsWithoutAsking)
{
    panel->SetData({});
    EXPECT_TRUE(wt::find<QWidget>(panel, QStringLiteral("imgNone"))->isVisible());
    EXPECT_EQ(wt::find<QLabel>(panel, QStringLiteral("Text1"))->text(), QStringLiteral("暂无菜品"));
    EXPECT_TRUE(rows().isEmpty());
    // An empty bill has totals of "0". After a failed preview they are empty strings instead, so
    // the two states can be told apart.
    for (const QString &total : {panel->OrigSubTotal(), panel->lastTotal(), panel->DiscMoneyTotal(),
                                 panel->WipeMoney(), panel->MemPriceToTal(), panel->PromotePriceToTal()})
        EXPECT_EQ(total, QStringLiteral("0"));
    EXPECT_TRUE(panel->Context().isEmpty());
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(panel->DataCount(), Currency());
}

TEST_F(SelectedItemsTest, SetDataSortsPricesAndStylesTheRows)
{
    panel->SetData({line("B001", "拍黄瓜", "1", 1, 0), line("A002", "宫保鸡丁", "2", 0, 1, false, false),
                    line("A001", "红烧肉", "1", 0, 0, true), line("D001:2", "米饭", "1.5", 0, 1)});
    EXPECT_FALSE(wt::find<QWidget>(panel, QStringLiteral("imgNone"))->isVisible());
    ASSERT_TRUE(priced());
    ASSERT_EQ(requests(), 1u);
    // Within a tray and index the names decide: 宫 (U+5BAB) before 米 (U+7C73).
    EXPECT_EQ(requested(0), (QStringList{"A001:-1:1", "A002:-1:2", "D001:2:1.5", "B001:-1:1"}));
    EXPECT_EQ(discParams(0), Json({{"discType", 0}}));

    EXPECT_EQ(rowTexts(), (QStringList{"红烧肉 x1 ￥18.00", "宫保鸡丁 x2 ￥30.00", "米饭 x1.5 ￥3.00",
                                       "拍黄瓜 x1 ￥6.00"}));
    EXPECT_EQ(panel->OrigSubTotal(), QStringLiteral("57.00"));
    EXPECT_FALSE(panel->lastTotal().isEmpty());
    EXPECT_EQ(qjson::parse(panel->Context()),
              server.priceBill(qjson::parse(server.bodiesFor(BillPrice).at(0))));
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(panel->DataCount(), qty("6")); // 1 + 2 (1.5 up) + 2 + 1

    const QList<TItem *> r = rows();
    ASSERT_EQ(r.size(), 4);
    // Trays alternate white and grey; a corrected dish's name is orange; locked names are regular.
    EXPECT_EQ(r[0]->StyleValue(u"BG.Fill.Color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(r[3]->StyleValue(u"BG.Fill.Color").value<QColor>(), QColor(0xEC, 0xEC, 0xEC));
    EXPECT_EQ(r[0]->StyleValue(u"ItemName.TextSettings.FontColor").value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(r[1]->StyleValue(u"ItemName.TextSettings.FontColor").value<QColor>(), QColor(0xFF, 0x71, 0x40));
    EXPECT_EQ(r[2]->StyleValue(u"ItemName.TextSettings.FontColor").value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(r[0]->StyleValue(u"ItemName.TextSettings.Font.Style").value<TStyleText::FontStyle>(),
              TStyleText::FontStyle::Regular);
    EXPECT_EQ(r[1]->StyleValue(u"ItemName.TextSettings.Font.Style").value<TStyleText::FontStyle>(),
              TStyleText::FontStyle::Bold);
    EXPECT_EQ(panel->GetData().at(2).Key, QStringLiteral("D001:2"));

    // A new bill replaces every row.
    panel->SetData({line("C001", "西红柿蛋汤", "1")});
    settle();
    EXPECT_EQ(rowTexts(), QStringList{"西红柿蛋汤 x1 ￥5.00"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel->findChildren<TItem *>().size(), 1);
}

TEST_F(SelectedItemsTest, EditButtonsActOnTheLineTheyShowEvenWhenTheDishIsInTwoTrays)
{
    // Tray 0 (locked) and tray 1 both hold 红烧肉.
    panel->SetData({line("A001", "红烧肉", "2", 0, 0, true), line("B001", "拍黄瓜", "1", 0, 1, true),
                    line("A001", "红烧肉", "1", 1, 0), line("C001", "西红柿蛋汤", "1", 1, 1)});
    panel->SetEditMode(true);
    settle();
    ASSERT_EQ(rows().size(), 4);
    TItem *tray1Pork = rows()[2];
    ASSERT_TRUE(wt::find<QWidget>(tray1Pork, QStringLiteral("AmountA"))->isVisible());
    dataChanges = 0;

    // "+" on tray 1's line changes that line only.
    wt::tap(tray1Pork, QStringLiteral("AmountA"));
    ASSERT_TRUE(priced());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].GroupIndex, 1);
    EXPECT_EQ(changed[0].Amount, qty("2"));
    EXPECT_EQ(panel->GetData()[0].Amount, qty("2"));
    EXPECT_EQ(panel->GetData()[2].Amount, qty("2"));
    ASSERT_EQ(requests(), 2u);
    EXPECT_EQ(requested(1), (QStringList{"A001:-1:2", "B001:-1:1", "A001:-1:2", "C001:-1:1"}));
    EXPECT_EQ(dataChanges, 1);

    // "−" on tray 0's line (amount 2) gives 1 there.
    wt::tap(rows()[0], QStringLiteral("AmountD"));
    ASSERT_TRUE(priced());
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1].GroupIndex, 0);
    EXPECT_EQ(changed[1].Amount, qty("1"));
    EXPECT_EQ(requested(2), (QStringList{"A001:-1:1", "B001:-1:1", "A001:-1:2", "C001:-1:1"}));
    EXPECT_EQ(rowTexts()[0], QStringLiteral("红烧肉 x1 ￥18.00"));

    // "−" on amount 1 deletes the line: the event first, then the row goes.
    QPointer<TItem> tray0Pork = rows()[0];
    wt::tap(tray0Pork, QStringLiteral("AmountD"));
    ASSERT_TRUE(priced());
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].GroupIndex, 0);
    EXPECT_EQ(deleted[0].Key, QStringLiteral("A001"));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(wt::waitGone(tray0Pork));
    ASSERT_EQ(panel->GetData().size(), 3);
    EXPECT_EQ(panel->GetData()[1].GroupIndex, 1);
    EXPECT_EQ(panel->GetData()[1].Key, QStringLiteral("A001"));
    EXPECT_EQ(requested(3), (QStringList{"B001:-1:1", "A001:-1:2", "C001:-1:1"}));

    // The delete button removes tray 1's 红烧肉, whatever its amount.
    QPointer<TItem> pork = rows()[1];
    wt::tap(pork, QStringLiteral("Delete"));
    ASSERT_TRUE(priced());
    EXPECT_TRUE(wt::waitGone(pork));
    ASSERT_EQ(deleted.size(), 2);
    EXPECT_EQ(deleted[1].GroupIndex, 1);
    EXPECT_EQ(deleted[1].Amount, qty("2"));
    EXPECT_EQ(requested(4), (QStringList{"B001:-1:1", "C001:-1:1"}));
    settle();
    EXPECT_EQ(rowTexts(), (QStringList{"拍黄瓜 x1 ￥6.00", "西红柿蛋汤 x1 ￥5.00"}));
    // The rows close up: the second row now sits right under the first.
    EXPECT_EQ(rows()[1]->y(), rows()[0]->geometry().bottom() + 1);
}

TEST_F(SelectedItemsTest, EditModeShowsTheButtonsAndWithoutAHandlerTheyChangeNothing)
{
    panel->SetData({line("A001", "红烧肉", "2")});
    settle();
    TItem *row = rows().at(0);
    EXPECT_FALSE(wt::find<QWidget>(row, QStringLiteral("AmountA"))->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(row, QStringLiteral("Delete"))->isVisible());
    EXPECT_EQ(row->StyleValue(u"layAmount.Width").toInt(), 52);
    panel->SetEditMode(true);
    settle();
    EXPECT_TRUE(wt::find<QWidget>(row, QStringLiteral("AmountD"))->isVisible());
    EXPECT_TRUE(wt::find<QWidget>(row, QStringLiteral("Delete"))->isVisible());
    EXPECT_EQ(row->StyleValue(u"layAmount.Width").toInt(), 164);
    EXPECT_EQ(row->StyleValue(u"AmountA.Width").toInt(), 56);
    // Rows made later take the mode too.
    panel->SetData({line("A001", "红烧肉", "2"), line("B001", "拍黄瓜", "1", 0, 1)});
    settle();
    EXPECT_TRUE(wt::find<QWidget>(rows().at(1), QStringLiteral("AmountA"))->isVisible());

    panel->SetOnItemAmountChange(form.get(), {});
    const size_t before = requests();
    wt::tap(rows().at(0), QStringLiteral("AmountA"));
    wt::tap(rows().at(0), QStringLiteral("AmountD"));
    EXPECT_EQ(panel->GetData().at(0).Amount, qty("2"));
    EXPECT_EQ(requests(), before);

    panel->SetEditMode(false);
    settle();
    EXPECT_FALSE(wt::find<QWidget>(rows().at(0), QStringLiteral("AmountA"))->isVisible());
}

TEST_F(SelectedItemsTest, SetItemAmountTakesTheFirstLineAndAsksOnlyOnAChange)
{
    panel->SetData({line("A001", "红烧肉", "1", 0), line("A001", "红烧肉", "1", 1)});
    settle();
    dataChanges = 0;
    panel->SetItemAmount(QStringLiteral("A001"), qty("1"));
    EXPECT_FALSE(panel->PendingPreview());
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(dataChanges, 0);

    panel->SetItemAmount(QStringLiteral("A001"), qty("3"));
    ASSERT_TRUE(priced());
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(requested(1), (QStringList{"A001:-1:3", "A001:-1:1"}));
    EXPECT_EQ(rowTexts().at(0), QStringLiteral("红烧肉 x3 ￥54.00"));
    EXPECT_EQ(dataChanges, 1);
    EXPECT_TRUE(changed.isEmpty()); // no event but OnDataChage

    EXPECT_EQ(messageOf([&] { panel->SetItemAmount(QStringLiteral("Z99"), qty("2")); }),
              QStringLiteral("找不到已选品项"));
    EXPECT_EQ(panel->GetData().size(), 2);
    EXPECT_EQ(requests(), 2u);
}

TEST_F(SelectedItemsTest, TheDiscountGoesWithEveryPreview)
{
    panel->SetData({line("A001", "红烧肉", "1")});
    settle();
    panel->SetDiscount(85);
    EXPECT_EQ(panel->Discount(), 85);
    ASSERT_TRUE(priced());
    ASSERT_EQ(requests(), 2u);
    EXPECT_EQ(discParams(1), Json({{"discType", 4}, {"discScale", 85}}));
    EXPECT_EQ(panel->lastTotal(), QStringLiteral("15.30"));
    panel->SetData({line("A001", "红烧肉", "2")});
    settle();
    EXPECT_EQ(discParams(2), Json({{"discType", 4}, {"discScale", 85}}));
    panel->SetDiscount(100);
    settle();
    EXPECT_EQ(discParams(3), Json({{"discType", 0}}));
}

TEST_F(SelectedItemsTest, SizedDishesGetTheirOwnPrices)
{
    panel->SetData(
        {line("D001:1", "米饭", "1"), line("D001:2", "米饭", "2"), line("E001:2", "鲜榨橙汁", "1")});
    settle();
    EXPECT_EQ(requested(0), (QStringList{"D001:1:1", "D001:2:2", "E001:2:1"}));
    EXPECT_EQ(rowTexts(), (QStringList{"米饭 x1 ￥1.00", "米饭 x2 ￥4.00", "鲜榨橙汁 x1 ￥12.00"}));
}

TEST_F(SelectedItemsTest, APreviewLineMissingForARowShowsADash)
{
    Json data = server.priceBill(Json{
        {"items", Json::array({Json{
                      {"itemCode", "A001"}, {"itemName", "红烧肉"}, {"itemQty", 1}, {"itemSizeId", -1}}})},
        {"discParams", Json{{"discType", 0}}}});
    server.answerDataOnce(BillPrice, data);
    panel->SetData({line("A001", "红烧肉", "1"), line("B001", "拍黄瓜", "1", 0, 1)});
    settle();
    EXPECT_EQ(rowTexts(), (QStringList{"红烧肉 x1 ￥18.00", "拍黄瓜 x1 -"}));
}

TEST_F(SelectedItemsTest, AFailedPreviewIsReportedAndLeavesTheLinesUnpriced)
{
    panel->SetData({line("A001", "红烧肉", "1")});
    settle();
    ASSERT_FALSE(panel->Context().isEmpty());
    EXPECT_TRUE(panel->Priced());
    dataChanges = 0;

    panel->SetData({line("A001", "红烧肉", "2"), line("ZZZ", "?", "1", 0, 1)});
    ASSERT_TRUE(priced());
    EXPECT_EQ(previewErrors, QStringList{QStringLiteral("品项不存在[ZZZ]")});
    // The bill is the new one, shown without prices; nothing of the old
    // preview is left to pay with.
    ASSERT_EQ(panel->GetData().size(), 2);
    EXPECT_EQ(panel->GetData()[0].Amount, qty("2"));
    EXPECT_EQ(rowTexts(), (QStringList{"红烧肉 x2 -", "? x1 -"}));
    EXPECT_TRUE(panel->Context().isEmpty());
    EXPECT_TRUE(panel->lastTotal().isEmpty());
    EXPECT_TRUE(panel->OrigSubTotal().isEmpty());
    EXPECT_FALSE(panel->Priced());
    EXPECT_EQ(dataChanges, 1);

    // The next good preview prices it again.
    panel->SetData({line("A001", "红烧肉", "2")});
    settle();
    EXPECT_EQ(rowTexts(), QStringList{"红烧肉 x2 ￥36.00"});
    EXPECT_FALSE(panel->Context().isEmpty());
    EXPECT_TRUE(panel->Priced());
    EXPECT_EQ(previewErrors.size(), 1);
}

TEST_F(SelectedItemsTest, AFailedPreviewAfterARowButtonIsShownAndTheChangeStays)
{
    panel->SetOnPreviewFailed(form.get(), {});
    panel->SetData({line("A001", "红烧肉", "1"), line("B001", "拍黄瓜", "1", 0, 1)});
    panel->SetEditMode(true);
    settle();

    // Without an error handler the error box opens on the window.
    server.answerFailureOnce(BillPrice, 0, QStringLiteral("服务器忙"));
    wt::tap(rows().at(0), QStringLiteral("AmountA"));
    ASSERT_TRUE(priced());
    ASSERT_TRUE(HasModal(form.get()));
    auto *box = qobject_cast<TFamErrorMessage *>(ModalsOf(form.get()).at(0));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->Message().contains(QStringLiteral("服务器忙"))) << box->Message().toStdString();
    EXPECT_EQ(panel->GetData()[0].Amount, qty("2"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(panel->Context().isEmpty());
    delete box;

    // With one, the window gets the message (to log and show it).
    QStringList errors;
    panel->SetOnError(form.get(), [&](const QString &m) { errors << m; });
    server.answerFailureOnce(BillPrice, 0, QStringLiteral("服务器忙"));
    QPointer<TItem> gone = rows().at(1);
    wt::tap(gone, QStringLiteral("Delete"));
    ASSERT_TRUE(priced());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(HasModal(form.get()));
    EXPECT_TRUE(wt::waitGone(gone));
    EXPECT_EQ(panel->GetData().size(), 1);
}

// The server takes two seconds; the UI thread goes on serving its events
// meanwhile (the timer ticks before the answer is there), the lines show at
// once and nothing can be paid until the prices come.
TEST_F(SelectedItemsTest, ASlowPreviewLeavesTheUiThreadFreeAndTheBillUnpayableUntilItAnswers)
{
    panel->SetData({line("A001", "红烧肉", "1")});
    settle();
    ASSERT_FALSE(panel->Context().isEmpty());
    dataChanges = 0;

    slowFor(QStringLiteral("B001"), 2000);
    int ticks = 0, ticksAtAnswer = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    panel->SetOnDataChage(form.get(), [&](TFamSelectedItems *) {
        ++dataChanges;
        ticksAtAnswer = ticks;
    });
    panel->SetData({line("A001", "红烧肉", "1"), line("B001", "拍黄瓜", "2", 0, 1)});

    // Shown at once, priced later; no figure of the last bill is left.
    EXPECT_EQ(rowTexts(), (QStringList{"红烧肉 x1 ", "拍黄瓜 x2 "}));
    EXPECT_TRUE(panel->PendingPreview());
    EXPECT_FALSE(panel->Priced());
    EXPECT_TRUE(panel->Context().isEmpty());
    EXPECT_TRUE(panel->lastTotal().isEmpty());
    EXPECT_EQ(dataChanges, 0);

    ASSERT_TRUE(priced());
    EXPECT_GT(ticksAtAnswer, 0);
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(rowTexts(), (QStringList{"红烧肉 x1 ￥18.00", "拍黄瓜 x2 ￥12.00"}));
    EXPECT_EQ(qjson::parse(panel->Context()),
              server.priceBill(qjson::parse(server.bodiesFor(BillPrice).back())));
    EXPECT_TRUE(panel->Priced());
}

// A change while the slow preview is out supersedes it: only the newer bill's
// answer applies, and OnDataChage fires once, for it.
TEST_F(SelectedItemsTest, ANewerChangeSupersedesAPendingPreview)
{
    slowFor(QStringLiteral("B001"), 2000);
    panel->SetData({line("B001", "拍黄瓜", "1")});
    ASSERT_TRUE(panel->PendingPreview());
    panel->SetData({line("A001", "红烧肉", "3")});
    // Both tasks are over: the newer answered, the older was cancelled.
    ASSERT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(rowTexts(), QStringList{"红烧肉 x3 ￥54.00"});
    EXPECT_EQ(panel->OrigSubTotal(), QStringLiteral("54.00"));
    const Json newest = server.priceBill(qjson::parse(server.bodiesFor(BillPrice).back()));
    EXPECT_EQ(qjson::parse(panel->Context()), newest);
    EXPECT_TRUE(previewErrors.isEmpty());
}

// A payment code scanned while the bill is pricing waits for the answer and
// goes on with the priced figures, after the window saw them (OnDataChage).
TEST_F(SelectedItemsTest, APaymentHeldWhilePricingGoesOnWithTheAnswer)
{
    QStringList events;
    panel->SetOnDataChage(form.get(), [&](TFamSelectedItems *) { events << QStringLiteral("data"); });
    slowFor(QStringLiteral("B001"), 1000);
    panel->SetData({line("B001", "拍黄瓜", "1")});
    ASSERT_TRUE(panel->PendingPreview());

    // One at most: the later scan replaces the earlier one.
    panel->WhenPriced(
        form.get(), [&] { events << QStringLiteral("first"); },
        [&](const QString &) { events << QStringLiteral("first failed"); });
    QString contextAtPay;
    panel->WhenPriced(
        form.get(),
        [&] {
            events << QStringLiteral("pay");
            contextAtPay = panel->Context();
        },
        [&](const QString &m) { events << m; });
    // A change meanwhile: the held payment waits for the newest bill's answer.
    panel->SetData({line("B001", "拍黄瓜", "2")});
    EXPECT_TRUE(events.isEmpty());

    ASSERT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (QStringList{"data", "pay"}));
    EXPECT_FALSE(contextAtPay.isEmpty());
    EXPECT_EQ(contextAtPay, panel->Context());
    EXPECT_EQ(panel->OrigSubTotal(), QStringLiteral("12.00"));

    // With nothing pending it goes on at once, on the figures there are.
    events.clear();
    panel->WhenPriced(
        form.get(), [&] { events << QStringLiteral("pay"); }, [&](const QString &m) { events << m; });
    EXPECT_EQ(events, QStringList{"pay"});
}

TEST_F(SelectedItemsTest, APaymentHeldWhilePricingIsDroppedWhenThePreviewFails)
{
    QStringList events;
    panel->SetOnDataChage(form.get(), [&](TFamSelectedItems *) { events << QStringLiteral("data"); });
    slowFor(QStringLiteral("ZZZ"), 1000);
    panel->SetData({line("A001", "红烧肉", "1"), line("ZZZ", "?", "1", 0, 1)});
    panel->WhenPriced(
        form.get(), [&] { events << QStringLiteral("pay"); }, [&](const QString &m) { events << m; });
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(priced());
    EXPECT_EQ(events, (QStringList{"data", TFamSelectedItems::PricingFailed}));
    EXPECT_EQ(TFamSelectedItems::PricingFailed, QStringLiteral("账单计价失败, 请重试"));
    EXPECT_EQ(previewErrors, QStringList{QStringLiteral("品项不存在[ZZZ]")});

    // Asked after the failure, it fails at once: the bill has no price.
    events.clear();
    panel->WhenPriced(
        form.get(), [&] { events << QStringLiteral("pay"); }, [&](const QString &m) { events << m; });
    EXPECT_EQ(events, QStringList{TFamSelectedItems::PricingFailed});
}

// Handlers tied to a receiver that is gone are not called: neither a held
// payment nor the panel's events.
TEST_F(SelectedItemsTest, HandlersOfAGoneReceiverAreNotCalled)
{
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    panel->SetOnDataChage(receiver.get(), [&](TFamSelectedItems *) { ++calls; });
    slowFor(QStringLiteral("A001"), 500);
    panel->SetData({line("A001", "红烧肉", "1")});
    panel->WhenPriced(
        receiver.get(), [&] { ++calls; }, [&](const QString &) { ++calls; });
    receiver.reset();
    ASSERT_TRUE(priced());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(panel->Priced());
}

// The panel goes while its preview is out: the request is cancelled at once
// (the server would take 20 s) and nothing is delivered to the freed panel.
TEST_F(SelectedItemsTest, APanelDestroyedWhilePricingCancelsTheRequest)
{
    slowFor(QStringLiteral("A001"), 20000);
    bool held = false;
    panel->SetData({line("A001", "红烧肉", "1")});
    panel->WhenPriced(
        form.get(), [&] { held = true; }, [&](const QString &) { held = true; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return requests() == 1; }, 30000));
    dataChanges = 0;
    delete panel;
    panel = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([] { return OffUi::pending() == 0; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dataChanges, 0);
    EXPECT_FALSE(held);
    EXPECT_TRUE(previewErrors.isEmpty());
}

TEST_F(SelectedItemsTest, ACommaLocaleChangesNothingThatIsSent)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    panel->SetData({line("D001:2", "米饭", "1.5")});
    // The request is written on the pool thread: the locale stays until it is out.
    const bool done = priced();
    QLocale::setDefault(before);
    ASSERT_TRUE(done);
    EXPECT_EQ(requested(0), QStringList{"D001:2:1.5"});
    EXPECT_EQ(rowTexts(), QStringList{"米饭 x1.5 ￥3.00"});
}

TEST_F(SelectedItemsTest, ALongBillScrollsToItsLastLine)
{
    QList<TItemData> many;
    // The running index gives the equal dishes a fixed order. 14 rows of 78 pixels make 1092, well
    // over the panel's height of 700.
    for (int i = 0; i < 14; ++i)
        many << line("C001", "西红柿蛋汤", "1", 0, uint16_t(i));
    panel->SetData(many);
    auto *slb = wt::find<QScrollArea>(panel, QStringLiteral("slb"));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            // Without the check for a maximum above 0, value and maximum would both be 0 before
            // the layout has run and the wait would end at once.
            return slb->verticalScrollBar()->maximum() > 0 &&
                   slb->verticalScrollBar()->value() == slb->verticalScrollBar()->maximum();
        },
        3000));
    TItem *last = rows().last();
    // Translates the row into viewport coordinates, so that the check covers its full height and
    // not only its top edge.
    const QRect shown(last->mapTo(slb->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(slb->viewport()->rect().contains(shown));
}

TEST_F(SelectedItemsTest, Look)
{
    // Enlarged so that the panel, 534 by 700 at (33, 30), fits with a margin around it.
    form->resize(600, 760);
    panel->setGeometry(33, 30, 534, 700);
    panel->SetData({});
    settle();
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("bill_empty"))));

    // Five lines over two trays; tray 0 locked, one dish corrected.
    panel->SetData({line("A001", "红烧肉", "2", 0, 0, true), line("D001:2", "米饭", "1.5", 0, 1, true),
                    line("A002", "宫保鸡丁", "1", 1, 0), line("B002", "凉拌木耳", "1", 1, 1, false, false),
                    line("E001:2", "鲜榨橙汁", "1", 1, 2)});
    settle();
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("bill_five_lines"))));
    const QImage img = Screenshot::Render(panel);
    // Tray 0 rows white, tray 1 rows grey, below them the panel's own background.
    EXPECT_EQ(QColor(img.pixel(300, 10)), QColor(Qt::white));
    // Rows are 78 high and tray 0 has two, so y = 2 * 78 + 10 = 166 lies in the first row of tray
    // 1. At x = 300 the sample is expected to hit plain background.
    EXPECT_EQ(QColor(img.pixel(300, 2 * 78 + 10)), QColor(0xEC, 0xEC, 0xEC));
    panel->SetEditMode(true);
    settle();
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("bill_five_lines_edit"))));
}
