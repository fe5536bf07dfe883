/*
 * Drives the dish-picking panels the way a window would: handlers are set on them, taps and key
 * codes go in, and the tests read back tile styles, callbacks and geometry. Control runs from a
 * keyboard key to the search line, through its search handler to the grid, and from a tapped tile
 * back to the search line when a pick clears the search. One form owns the widgets of a test.
 * Tests that need a menu start SearchBusinessItems, install the dishes and stop it again at the
 * end.
 */
#include "domain/SearchBusinessItems.h"
#include "panels/FamKeyboard.h"
#include "panels/FamManualItemClass.h"
#include "panels/FamManualItemSearch.h"
#include "panels/FamManualItems.h"
#include "panels/ManualItemClassItem.h"
#include "panels/ManualItemsItem.h"

#include "../ui/WidgetTest.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "ui/Screenshot.h"
#include "ui/TapButton.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using ManualItems::TGridGeometry;

namespace {

// The arguments after the name have defaults the tests lean on: no promotion price, no search
// letters and one common class, so a test names just the values it checks. Prices are text, which
// lets a test pass one with a currency sign or an empty one.
TBusinessItem dish(const QString &key, const QString &name, const QString &price = QStringLiteral("10.00"),
                   const QString &promote = QString(), const QString &py = QString(),
                   const QString &cls = QStringLiteral("热菜"))
{
    TBusinessItem b;
    b.Key = key;
    b.Name = name;
    b.Price = price;
    b.PromotePrice = promote;
    b.PY = py;
    b.SmallClass = cls;
    return b;
}

// Numbers the keys with three padded digits, D000 to D022 for n = 23, and prices dish i at i + 1.
// The dishes share the letters in py, so tests tell them apart by key.
QList<TBusinessItem> dishes(int n, const QString &prefix = QStringLiteral("D"),
                            const QString &py = QStringLiteral("HS"))
{
    QList<TBusinessItem> out;
    for (int i = 0; i < n; ++i)
        out << dish(QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("菜%1").arg(i), QStringLiteral("%1.00").arg(i + 1), QString(), py);
    return out;
}

// Reads the tile's style by path, such as "Price.Text", so a test sees what the tile shows without
// reaching for its inner parts.
QString text(ManualItems::TItem *t, const char *path)
{
    return t->StyleValue(QString::fromLatin1(path)).toString();
}

// Appends ".Visible" itself, so callers pass the element alone: "Sale", not "Sale.Visible".
bool visible(ManualItems::TItem *t, const char *element)
{
    return t->StyleValue(QString::fromLatin1(element) + QStringLiteral(".Visible")).toBool();
}

// Whole portions only; a fraction such as 2.5 goes through Currency::parse. The result is
// dereferenced unchecked, so n must be a count that Currency can hold.
Currency qty(int n)
{
    return *Currency::fromUnits(n);
}

} // namespace

// A tile is 165 wide and 104 high, and there are as many columns as fit side by side, but at least
// one. What is left over is shared among the gaps: at 966, five tiles take 825 and the other 141
// makes four gaps of 35.25.
TEST(ManualItemsGeometry, ColumnsAndMarginsFollowTheWidth)
{
    struct Case {
        float width;
        int cols;
        float margin;
    };
    // The widths sit around the steps: 824 still has four columns with wide gaps, 825 is exactly
    // five with none, and 659 is one short of four. At 100 a single tile is wider than the grid
    // and still gets its column.
    const Case cases[] = {
        {719, 4, 59.0f / 3}, // 19.67
        {1000, 6, 2},        {660, 4, 0}, {824, 4, 164.0f / 3}, {825, 5, 0}, {966, 5, 141.0f / 4},
        // Narrower than four tiles: fewer columns, never overlapping.
        {659, 3, 82}, {362, 2, 32}, {330, 2, 0}, {200, 1, 0}, {100, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const TGridGeometry g = TGridGeometry::ForWidth(c.width);
        EXPECT_EQ(g.ColCount, c.cols);
        // Thirds such as 59 / 3 have no exact float, hence the tolerance.
        EXPECT_NEAR(g.MarginWidth, c.margin, 1e-3);
        EXPECT_EQ(g.MarginHeight, g.MarginWidth);
        EXPECT_GE(g.MarginWidth, 0);
        // The last column touches the right edge (one tile alone keeps to the left).
        if (c.cols > 1) {
            EXPECT_NEAR(g.Position(c.cols - 1).x() + 165, c.width, 1e-3);
        }
        // Index ColCount is the first tile of the second row: one tile height and one gap down.
        EXPECT_NEAR(g.Position(c.cols).y(), 104 + g.MarginHeight, 1e-3);
    }
}

namespace {

// The three picking frames as the window lays them out in its manual area:
// the class strip on top, the dish grid, the search line with the keyboard.
class PickingTest : public ::testing::Test {
protected:
    // Runs before the first panel exists, so SDL finds its dummy audio driver and the tests need
    // no sound device.
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    // Makes the area 966 wide, which the grid tests rely on for their five columns. The keyboard
    // goes into the search line's host widget, not into the area's own layout.
    void SetUp() override
    {
        area = new QWidget(form.get());
        area->setGeometry(20, 0, 966, 760);
        auto *lay = new QVBoxLayout(area);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(8);
        strip = new TFamManualItemClass(area);
        grid = new TFamManualItems(area);
        search = new TFamManualItemSearch(area);
        search->setFixedHeight(TFamManualItemSearch::DesignHeight);
        lay->addWidget(strip);
        lay->addWidget(grid, 1);
        lay->addWidget(search);
        kb = new TFamKeyboard(search->KeyboardHost());
        search->KeyboardHost()->layout()->addWidget(kb);
        area->show();
        // A layout may leave its work in a posted event, and no event loop runs here. The flush
        // gives the panels their final sizes before a test measures them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        kb->Init(1);
        // Collects the grid's errors, so a test can compare the texts or check that there were
        // none. The grid is its own receiver, so the handler lasts as long as the grid does.
        grid->SetOnError(grid, [this](TFamManualItems *, const QString &m) { errors << m; });
    }

    // Lets released tiles go.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Owns the panels below through Qt's parent chain; the raw pointers are borrowed and must not
    // be deleted.
    wt::Form form{QSize(1024, 768)};
    QWidget *area;
    TFamManualItemClass *strip;
    TFamManualItems *grid;
    TFamManualItemSearch *search;
    TFamKeyboard *kb;
    QStringList errors;
};

} // namespace

TEST_F(PickingTest, TilesShowNamePricePromotionAndAmount)
{
    // Set before SetData, so the amounts are there as soon as the tiles are. For keys other than B
    // the handler leaves amount as it came, and those tiles show none.
    grid->SetOnGetItemAmount(grid, [](TFamManualItems *, const QString &key, Currency &amount) {
        if (key == QStringLiteral("B"))
            amount = *Currency::parse(u"2.5");
    });
    // Four cases in one list: a promotion equal to the price, a real promotion, a price that
    // brings its own currency sign, and no price.
    grid->SetData({dish("A", "红烧肉", "18.00", "18.00"), dish("B", "宫保鸡丁", "15.00", "12.00"),
                   dish("C", "米饭", "￥1.00"), dish("D", "赠品", QString(), QString())});
    const QList<ManualItems::TItem *> tiles = grid->Items();
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(text(tiles[0], "Text.Text"), QStringLiteral("红烧肉"));
    EXPECT_EQ(text(tiles[0], "Price.Text"), QStringLiteral("￥18.00"));
    EXPECT_FALSE(visible(tiles[0], "Sale")) << "a promotion price equal to the price is none";
    EXPECT_FALSE(visible(tiles[0], "rtgSale"));
    EXPECT_EQ(text(tiles[1], "Sale.Text"), QStringLiteral("12.00"));
    EXPECT_TRUE(visible(tiles[1], "Sale"));
    EXPECT_TRUE(visible(tiles[1], "rtgSale"));
    // The sign is not doubled when the price text already has one; the empty price below leaves
    // the sign standing alone.
    EXPECT_EQ(text(tiles[2], "Price.Text"), QStringLiteral("￥1.00"));
    EXPECT_EQ(text(tiles[3], "Price.Text"), QStringLiteral("￥"));

    EXPECT_FALSE(visible(tiles[0], "layAmount"));
    EXPECT_EQ(text(tiles[0], "Amount.Text"), QString());
    EXPECT_TRUE(visible(tiles[1], "layAmount"));
    EXPECT_EQ(text(tiles[1], "Amount.Text"), QStringLiteral("2.5"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tiles[i]->DataIndex(), i);

    // Changes the tile in place by its key, without a new SetData. A whole amount shows no
    // decimals: 4, against 2.5 above.
    grid->UpdateAmount(QStringLiteral("A"), qty(4));
    EXPECT_EQ(text(tiles[0], "Amount.Text"), QStringLiteral("4"));
    // A zero amount hides the amount area instead of showing 0.
    grid->UpdateAmount(QStringLiteral("A"), Currency());
    EXPECT_FALSE(visible(tiles[0], "layAmount"));
    grid->UpdateAmount(QStringLiteral("NOPE"), qty(1)); // ignored
    EXPECT_TRUE(errors.isEmpty());
}

// The amount travels both ways by reference: the handler gets it, writes the new one, and the tile
// shows what it finds there afterwards.
TEST_F(PickingTest, TappingATileAddsItAndShowsTheReturnedAmount)
{
    grid->SetData({dish("A", "红烧肉"), dish("B", "宫保鸡丁"), dish("C", "米饭")});
    QList<ManualItems::TItem *> tiles = grid->Items();
    // Without a handler a tap does nothing at all.
    wt::tap(tiles[1]);
    EXPECT_FALSE(tiles[1]->IsPressed());

    QStringList picked;
    grid->SetOnSelected(
        grid, [&](TFamManualItems *sender, const QString &key, const QString &name, Currency &amount) {
            EXPECT_EQ(sender, grid);
            EXPECT_EQ(amount, Currency());
            picked << key + QLatin1Char('/') + name;
            amount = qty(3);
        });
    wt::tap(tiles[1]);
    EXPECT_EQ(picked, QStringList{QStringLiteral("B/宫保鸡丁")});
    EXPECT_EQ(text(tiles[1], "Amount.Text"), QStringLiteral("3"));
    EXPECT_TRUE(tiles[1]->IsPressed());

    // The pressed look moves to the last tile tapped.
    wt::tap(tiles[2]);
    EXPECT_TRUE(tiles[2]->IsPressed());
    EXPECT_FALSE(tiles[1]->IsPressed());
    EXPECT_FALSE(tiles[0]->IsPressed());

    // A failing handler is reported and the tile keeps its amount.
    grid->SetOnSelected(grid, [](TFamManualItems *, const QString &, const QString &, Currency &) {
        // The grid catches this and hands the text to its error handler, so the exception does not
        // leave the tap.
        throw QmrError(QStringLiteral("点菜失败"));
    });
    wt::tap(tiles[1]);
    EXPECT_EQ(errors, QStringList{QStringLiteral("点菜失败")});
    // The 3 is from the first tap; a failed pick neither clears nor raises it.
    EXPECT_EQ(text(tiles[1], "Amount.Text"), QStringLiteral("3"));
}

TEST_F(PickingTest, DuplicateKeysAreReportedAndStillShown)
{
    grid->SetData({dish("D001", "小碗米饭"), dish("E", "汤"), dish("D001", "大碗米饭")});
    // The message names the later dish first, then the one that already had the key.
    EXPECT_EQ(errors, QStringList{QStringLiteral("品项[大碗米饭]与[小碗米饭] ID重复")});
    ASSERT_EQ(grid->Items().size(), 3);
    // The amount of a key reaches the first of its tiles.
    grid->UpdateAmount(QStringLiteral("D001"), qty(2));
    EXPECT_EQ(text(grid->Items()[0], "Amount.Text"), QStringLiteral("2"));
    EXPECT_FALSE(visible(grid->Items()[2], "layAmount"));
}

TEST_F(PickingTest, TilesFillTheGridRowByRowAndScroll)
{
    // In five columns, 23 tiles fill four rows and put three in the fifth, so index 22 is row 4,
    // column 2, both counted from 0.
    grid->SetData(dishes(23));
    const TGridGeometry &g = grid->Geometry();
    const int width = grid->ScrollBox()->viewport()->width();
    EXPECT_EQ(width, 966);
    EXPECT_EQ(g.ColCount, 5);
    const QList<ManualItems::TItem *> tiles = grid->Items();
    ASSERT_EQ(tiles.size(), 23);
    EXPECT_EQ(tiles[0]->geometry(), QRect(0, 0, 165, 104));
    // Four steps of 165 + 35.25 start the fifth tile at 801, and its 165 end exactly at 966.
    EXPECT_EQ(tiles[4]->geometry().right() + 1, width);
    // Margins of 35.25 both ways.
    EXPECT_EQ(tiles[5]->geometry().topLeft(), QPoint(0, 139));
    // Column 2 starts at 2 * 200.25 = 400.5, rounded to 401; row 4 starts at 4 * 139.25 = 557.
    EXPECT_EQ(tiles[22]->geometry().topLeft(), QPoint(401, 557));

    // Five rows do not fit: the last one is reached by scrolling.
    QScrollBar *bar = grid->ScrollBox()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QStringList picked;
    grid->SetOnSelected(grid, [&](TFamManualItems *, const QString &key, const QString &, Currency &amount) {
        picked << key;
        amount = qty(1);
    });
    // The last row is brought into view before the tap, which then has to pick the dish at that
    // place and no other.
    bar->setValue(bar->maximum());
    wt::tap(tiles[22]);
    EXPECT_EQ(picked, QStringList{QStringLiteral("D022")});

    // A wider grid gets more columns.
    area->setFixedWidth(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(grid->Geometry().ColCount, 6);
    EXPECT_EQ(tiles[6]->geometry().topLeft(), QPoint(0, 106));
}

// The window's search handler keeps the first 21 dishes; picking one clears
// the search, which reloads the grid under the tile being tapped.
TEST_F(PickingTest, TapThatRefreshesItsOwnGridNeverTouchesAFreedTile)
{
    SearchBusinessItems::Start();
    QList<TBusinessItem> menu = dishes(40, QStringLiteral("H"), QStringLiteral("HSR"));
    // Gives XH a single match, while H finds more dishes than the limit of 21.
    menu << dish("X1", "西红柿蛋汤", "5.00", QString(), QStringLiteral("XHSDT"));
    SearchBusinessItems::Install(SearchBusinessItems::Prepare(menu));

    QHash<QString, Currency> bill;
    search->SetOnSearch(search, [&](TFamManualItemSearch *, const QString &text) {
        TSearchCharSet next;
        // SearchByPY returns the dishes and fills next with the letters that can follow. For an
        // empty text the keyboard gets the menu's first letters instead.
        grid->SetData(SearchBusinessItems::SearchByPY(text, next, 21));
        kb->NextKeys(text.isEmpty() ? SearchBusinessItems::GetFirstSearchKeys() : next);
    });
    kb->SetOnKey(kb, [&](TFamKeyboard *, QChar c) { search->SetSearchChar(c); });
    grid->SetOnGetItemAmount(
        grid, [&](TFamManualItems *, const QString &key, Currency &amount) { amount = bill.value(key); });
    // The order matters: the bill is raised before the search is cleared, because clearing reloads
    // the grid, and the new tiles ask the bill for their amounts. When this handler returns, the
    // tile that called it has already been released.
    grid->SetOnSelected(grid, [&](TFamManualItems *, const QString &key, const QString &, Currency &amount) {
        // A dish not yet in the bill reads as zero, so its first pick makes 1.
        bill[key] = *bill.value(key).checkedAdd(qty(1));
        amount = bill[key];
        // Code 27 empties the search line, which runs the search handler at once, still inside
        // this pick.
        search->SetSearchChar(QChar(27));
    });
    kb->NextKeys(SearchBusinessItems::GetFirstSearchKeys());

    wt::tapAll(kb, {QStringLiteral("Key_X"), QStringLiteral("Key_H")});
    EXPECT_EQ(search->Text(), QStringLiteral("XH"));
    ASSERT_EQ(grid->Items().size(), 1);
    // Only S can follow XH.
    EXPECT_TRUE(wt::find<TTapButton>(kb, QStringLiteral("Key_S"))->isEnabled());
    // R occurs in this menu only in the dishes that begin with H, so it cannot follow XH.
    EXPECT_FALSE(wt::find<TTapButton>(kb, QStringLiteral("Key_R"))->isEnabled());

    // Each tap takes off one letter, so two bring XH back to an empty text.
    wt::tap(kb, QStringLiteral("Key_Backspace"));
    wt::tap(kb, QStringLiteral("Key_Backspace"));
    wt::tap(kb, QStringLiteral("Key_H"));
    ASSERT_EQ(grid->Items().size(), 21) << "at most 21 dishes from a search";
    EXPECT_EQ(grid->Data().first().Key, QStringLiteral("H000"));
    EXPECT_EQ(grid->Data().last().Key, QStringLiteral("H020"));

    // A QPointer, since the tap may lead to the tile's deletion and a plain pointer could not be
    // checked afterwards.
    QPointer<ManualItems::TItem> tapped = grid->Items()[3];
    wt::tap(tapped);
    EXPECT_EQ(bill.value(QStringLiteral("H003")), qty(1));
    EXPECT_EQ(search->Text(), QString());
    // The grid now lists the empty search (the first 21 of everything) with
    // the bill's amounts; the tapped tile is on its way out, untouched.
    const QList<ManualItems::TItem *> fresh = grid->Items();
    // The menu has 41 dishes, cut to 21 again, and H003 is the fourth as before.
    ASSERT_EQ(fresh.size(), 21);
    EXPECT_FALSE(fresh.contains(tapped.data()));
    EXPECT_EQ(text(fresh[3], "Amount.Text"), QStringLiteral("1"));
    // The tile may be deleted by now or only marked as released; its state can be read only in the
    // second case.
    if (tapped) {
        EXPECT_TRUE(tapped->Released());
        EXPECT_FALSE(visible(tapped, "layAmount")) << "the released tile must not show the new amount";
    }
    EXPECT_TRUE(wt::waitGone(tapped));

    // Tapping the same dish on the new grid goes on from the bill's amount.
    wt::tap(fresh[3]);
    EXPECT_EQ(bill.value(QStringLiteral("H003")), qty(2));
    // Read from the grid again, because the second tap has replaced the tiles in fresh as well.
    EXPECT_EQ(text(grid->Items()[3], "Amount.Text"), QStringLiteral("2"));
    settle();
    SearchBusinessItems::Stop();
}

TEST_F(PickingTest, ClassStripPicksOneClassAtATime)
{
    strip->SetData(QStringLiteral("refresh-1"),
                   {QStringLiteral("热菜"), QStringLiteral("凉菜"), QStringLiteral("汤")});
    EXPECT_EQ(strip->DataKey(), QStringLiteral("refresh-1"));
    const QList<ManualItemClass::TItem *> buttons = strip->Items();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[1]->Text(), QStringLiteral("凉菜"));
    // Buttons are 101 wide with 8 between them, so the second starts at 109.
    EXPECT_EQ(buttons[1]->geometry().left(), 109);
    EXPECT_EQ(buttons[1]->size(), QSize(101, 43));
    EXPECT_EQ(strip->height(), 94);
    // -1 means that no class is pressed, at the start as well as after new data.
    EXPECT_EQ(strip->PressedIndex(), -1);

    // Nothing happens without a handler.
    wt::tap(buttons[1]);
    EXPECT_FALSE(buttons[1]->IsPressed());
    // Select follows the same rule as a tap: without a handler the class does not become pressed.
    strip->Select(1);
    EXPECT_EQ(strip->PressedIndex(), -1);

    QStringList picked;
    strip->SetOnSelected(strip, [&](TFamManualItemClass *, const QString &name) { picked << name; });
    strip->Select(-1); // nothing pressed: nothing to repeat
    EXPECT_TRUE(picked.isEmpty());
    wt::tap(buttons[1]);
    EXPECT_EQ(picked, QStringList{QStringLiteral("凉菜")});
    EXPECT_TRUE(buttons[1]->IsPressed());
    EXPECT_EQ(strip->PressedIndex(), 1);
    strip->Select(-1); // the pressed class again
    strip->Select(7);  // out of range: the same
    strip->Select(0);
    // One tap and three calls: -1 and the out-of-range 7 both repeat the pressed class, then 0
    // moves to the first. A repeat calls the handler again and is not swallowed as no change.
    EXPECT_EQ(picked, (QStringList{"凉菜", "凉菜", "凉菜", "热菜"}));
    EXPECT_TRUE(buttons[0]->IsPressed());
    EXPECT_FALSE(buttons[1]->IsPressed());

    // A new list has nothing pressed.
    strip->SetData(QStringLiteral("refresh-2"), {QStringLiteral("饮料")});
    EXPECT_EQ(strip->PressedIndex(), -1);
    ASSERT_EQ(strip->Items().size(), 1);
    EXPECT_FALSE(strip->Items()[0]->IsPressed());
    settle();
}

TEST_F(PickingTest, ClassStripFillsTheGridAndMayRefillItselfFromATap)
{
    SearchBusinessItems::Start();
    SearchBusinessItems::Install(
        SearchBusinessItems::Prepare({dish("A", "红烧肉", "18.00", QString(), "HSR", "热菜"),
                                      dish("B", "拍黄瓜", "6.00", QString(), "PHG", "凉菜"),
                                      dish("C", "凉拌木耳", "8.00", QString(), "LBME", "凉菜")}));
    strip->SetOnSelected(strip, [&](TFamManualItemClass *, const QString &name) {
        // The name is used before the strip is refilled, since the refill releases the button that
        // was tapped.
        grid->SetData(SearchBusinessItems::GetItemsBySmallClass(name));
        // As when the window finds the index refreshed under it.
        strip->SetData(SearchBusinessItems::GetRefreshID(), SearchBusinessItems::GetSmallClasses());
    });
    strip->SetData(QString(), SearchBusinessItems::GetSmallClasses());
    // Watched through a QPointer because its own tap replaces it.
    QPointer<ManualItemClass::TItem> cold = strip->Items()[1];
    wt::tap(cold);
    EXPECT_EQ(grid->Data().size(), 2);
    EXPECT_EQ(grid->Data()[1].Name, QStringLiteral("凉拌木耳"));
    EXPECT_EQ(strip->DataKey(), SearchBusinessItems::GetRefreshID());
    EXPECT_TRUE(wt::waitGone(cold));
    EXPECT_EQ(strip->Items().size(), 2);
    // The refilled strip keeps its handler, so this picks the first class and lists its one dish.
    strip->Select(0);
    EXPECT_EQ(grid->Data().size(), 1);
    settle();
    SearchBusinessItems::Stop();
}

TEST_F(PickingTest, SearchLineTakesKeyboardCodes)
{
    QStringList searches;
    search->SetOnSearch(search, [&](TFamManualItemSearch *, const QString &t) { searches << t; });
    auto *clear = wt::find<TTapButton>(search, QStringLiteral("btnClear"));
    auto *edit = wt::find<QLineEdit>(search, QStringLiteral("edtSearch"));
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("请输入菜品首拼"));
    EXPECT_FALSE(clear->isVisible());

    // Seven codes make four searches: h is raised to H, S gives HS, the digit, the underscore and
    // the Chinese character are ignored, code 9 takes off the S, and r gives HR. An ignored code
    // starts no search.
    for (QChar c :
         {QChar(u'h'), QChar(u'S'), QChar(u'1'), QChar(u'_'), QChar(u'\u7ea2'), QChar(9), QChar(u'r')})
        search->SetSearchChar(c);
    EXPECT_EQ(searches, (QStringList{"H", "HS", "H", "HR"}));
    EXPECT_EQ(edit->text(), QStringLiteral("HR"));
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_TRUE(clear->isVisible());

    // Clearing is a change like any other and reports an empty text.
    search->SetSearchChar(QChar(27));
    EXPECT_EQ(searches.last(), QString());
    EXPECT_FALSE(clear->isVisible());
    const qsizetype n = searches.size();
    search->SetSearchChar(QChar(27)); // already empty: no change, no search
    search->SetSearchChar(QChar(9));
    EXPECT_EQ(searches.size(), n);

    search->SetSearchChar(u'G');
    wt::tap(clear);
    // The clear button has the same effect as code 27: one search with an empty text.
    EXPECT_EQ(searches.mid(n), (QStringList{"G", ""}));
    EXPECT_EQ(edit->text(), QString());
}

TEST_F(PickingTest, RendersTheManualArea)
{
    strip->SetData(QString(), {"热菜", "凉菜", "汤", "主食", "饮料", "小吃", "甜品", "酒水", "套餐", "特价"});
    // Without a handler Select would press nothing, so even an empty one is needed to get a
    // pressed class into the picture.
    strip->SetOnSelected(strip, [](TFamManualItemClass *, const QString &) {});
    strip->Select(1);
    grid->SetOnGetItemAmount(grid, [](TFamManualItems *, const QString &key, Currency &amount) {
        if (key == QStringLiteral("A002"))
            amount = *Currency::fromUnits(2);
        if (key == QStringLiteral("D001"))
            amount = *Currency::parse(u"1.5");
    });
    grid->SetData({dish("A001", "红烧肉", "18.00"), dish("A002", "宫保鸡丁", "15.00", "12.00"),
                   dish("A003", "鱼香肉丝", "14.50"), dish("A004", "麻婆豆腐", "9.90"),
                   dish("B001", "拍黄瓜", "6.00"), dish("B002", "凉拌木耳", "8.00", "6.50"),
                   dish("C001", "西红柿鸡蛋汤", "5.00"), dish("D001", "米饭", "1.00"),
                   dish("D002", "A5套餐", "25.00", "20.00"), dish("E001", "鲜榨橙汁（大杯）", "12.00")});
    grid->SetOnSelected(grid,
                        [](TFamManualItems *, const QString &, const QString &, Currency &a) { a = qty(1); });
    wt::tap(grid->Items()[2]);
    search->SetOnSearch(search, [](TFamManualItemSearch *, const QString &) {});
    search->SetSearchChar(u'H');
    search->SetSearchChar(u'S');
    // Leaves R, D and T as the next letters, so the picture has both enabled and disabled keys.
    kb->NextKeys(TSearchCharSet::FromString(u"RDT"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    settle();
    testsupport::pumpFor(300); // the edit's font colour and the scroller settle
    // Only the saving is checked; how the area looks is for a person to judge.
    EXPECT_TRUE(Screenshot::SavePng(area, wt::shotPath(QStringLiteral("manual_area"))));
}
