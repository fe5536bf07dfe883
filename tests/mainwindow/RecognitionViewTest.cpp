/*
 * Checks the path from a recogniser's answer to a paid tray: summing bill lines per tray and dish,
 * turning predictions into display items, hit-testing, correction records, tray quality, and
 * drawing the frames. Most tests pass plain lists to static functions of TMainBill,
 * RecognitionView and TCameraView and compare what comes back, while the last one drives a live
 * TCameraView through several answers. Small builders produce the input, and the tests share no
 * state, so they can run in any order. An item carries two dishes, DefaultData as recognised and
 * Data as it now stands, and the correction and quality checks rest on whether those two differ.
 */
#include "mainwindow/RecognitionView.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainBill.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The rectangle is given by its centre and size, not by a corner: 100, 100, 40, 20 covers x 80 to
// 120 and y 90 to 110. Each candidate in ext gets the same second value, so tests can tell
// candidates apart only by key and order.
TAiPredictData entry(const char *key, int64_t cx, int64_t cy, int64_t w, int64_t h, QStringList ext = {})
{
    TAiPredictData d;
    d.Food.ID = QString::fromLatin1(key);
    d.Rect = {cx, cy, w, h};
    for (const QString &e : ext)
        d.ExtFoods << TAiPredictDataFood{e, QStringLiteral("0.1")};
    return d;
}

// amount counts whole units and is multiplied by Currency::Scale here; a caller that needs a raw
// scaled value must set Amount itself. Name repeats the key.
TItemData line(const char *key, int amount, uint8_t group)
{
    TItemData l;
    l.Key = QString::fromLatin1(key);
    l.Name = l.Key;
    l.Amount = Currency::fromScaled(amount * Currency::Scale);
    l.GroupIndex = group;
    return l;
}

TEST(MergeItem, SumsOneDishPerTrayAndKeepsTraysApart)
{
    struct Case {
        const char *name;
        QList<TItemData> lines;
        QStringList want; // "key:amount" per map entry, in key order
    };
    const Case cases[] = {
        {"same dish same tray", {line("A", 1, 0), line("A", 2, 0)}, {"(G:0)A:3"}},
        {"same dish two trays", {line("A", 1, 0), line("A", 1, 1)}, {"(G:0)A:1", "(G:1)A:1"}},
        {"two dishes", {line("A", 1, 0), line("B", 1, 0), line("A", 1, 0)}, {"(G:0)A:2", "(G:0)B:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMainBill::TMergeMap map;
        // The map starts empty for each case, so no sums carry over. For the third case, A, B, A
        // gives 1 + 1 = 2 for A and 1 for B, both under tray 0.
        TMainBill::MergeItems(map, c.lines);
        QStringList got;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            got << it.key() + QLatin1Char(':') + it->Amount.toString(0);
        EXPECT_EQ(got, c.want);
    }
    TMainBill::TMergeMap map;
    TMainBill::MergeItem(map, line("A", 2, 3));
    // MergeItem returns the running total of the merged entry, here 2 + 5 = 7, not the amount just
    // added.
    EXPECT_EQ(TMainBill::MergeItem(map, line("A", 5, 3)), Currency::fromScaled(7 * Currency::Scale));
    // The group goes in front as a decimal number, and a colon inside the dish key is kept as it
    // is.
    EXPECT_EQ(TMainBill::MergeKey(line("A01:2", 1, 12)), QStringLiteral("(G:12)A01:2"));
}

TEST(MergeItem, AnAmountBeyondTheRangeIsRefused)
{
    TMainBill::TMergeMap map;
    TItemData big = line("A", 0, 0);
    big.Amount = Currency::fromScaled(INT64_MAX);
    // The first merge must succeed, since INT64_MAX alone still fits. Only the second, adding
    // INT64_MAX to the stored INT64_MAX, leaves the 64-bit range and has to throw instead of
    // wrapping to a negative amount.
    TMainBill::MergeItem(map, big);
    EXPECT_THROW(TMainBill::MergeItem(map, big), std::exception);
}

TEST(RecognitionView, BuildsTheDisplayRectanglesAndCandidates)
{
    TDisplayInfo info;
    info.OffsetPoint = QPointF(10, 20);
    info.Scale = 0.5;
    const QList<TRecognitionItem> items =
        RecognitionView::BuildItems({entry("K1", 100, 100, 40, 20, {"K2", "K3"})}, info);
    ASSERT_EQ(items.size(), 1);
    const TRecognitionItem &it = items[0];
    // Picture edges are scaled first and then shifted by the offset. Left is 10 + (100 - 20) * 0.5
    // = 50 and top is 20 + (100 - 10) * 0.5 = 65. AIRect below keeps the unscaled picture values.
    EXPECT_EQ(it.DisplayRect, (TRectF{10 + 40, 20 + 45, 10 + 60, 20 + 55}));
    EXPECT_EQ(it.AIRect, (TAiRect{100, 100, 40, 20}));
    // No item index: the key is the name.
    EXPECT_EQ(it.Data, (TRecognitionData{"K1", "K1"}));
    EXPECT_EQ(it.DefaultData, it.Data);
    EXPECT_FALSE(it.Editing);
    // The recognised dish itself comes first in the candidates, followed by K2 and K3 in their
    // given order, hence 3 entries for 2 extras.
    ASSERT_EQ(it.ExtData.size(), 3);
    EXPECT_EQ(it.ExtData[0], it.Data);
    EXPECT_EQ(it.ExtData[2].Key, QStringLiteral("K3"));
}

TEST(RecognitionView, FindsTheFirstRectangleUnderThePointInvertedOnesIncluded)
{
    TDisplayInfo info;
    QList<TRecognitionItem> items = RecognitionView::BuildItems(
        {entry("A", 50, 50, 100, 100), entry("B", 60, 60, 100, 100), entry("C", 500, 500, 10, 10)}, info);
    items[2].DisplayRect = {600, 600, 400, 400}; // inverted
    // A covers 0 to 100 and B covers 10 to 110 on both axes, so 55 lies in both and the lower
    // index wins, while 105 lies in B alone. The inverted C spans 400 to 600, which leaves 300
    // outside everything and gives -1.
    EXPECT_EQ(RecognitionView::ItemAt(items, QPointF(55, 55)), 0);
    EXPECT_EQ(RecognitionView::ItemAt(items, QPointF(105, 105)), 1);
    EXPECT_EQ(RecognitionView::ItemAt(items, QPointF(500, 500)), 2);
    EXPECT_EQ(RecognitionView::ItemAt(items, QPointF(300, 300)), -1);
}

TEST(RecognitionView, OnlyCorrectedRectanglesBecomeRecords)
{
    TDisplayInfo info;
    QList<TRecognitionItem> items = RecognitionView::BuildItems(
        {entry("A", 50, 50, 10, 10), entry("B", 9, 8, 7, 6), entry("C", 1, 1, 2, 2)}, info);
    // Freshly built items have Data equal to DefaultData, so nothing counts as corrected yet.
    EXPECT_TRUE(RecognitionView::Corrections(items).isEmpty());
    items[1].Data = {QStringLiteral("X"), QStringLiteral("新菜")};
    items[2].Data = {QStringLiteral("C"), QStringLiteral("C")}; // picked back: not corrected
    const QList<TAIModify> records = RecognitionView::Corrections(items);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].NewID, QStringLiteral("X"));
    EXPECT_EQ(records[0].NewName, QStringLiteral("新菜"));
    EXPECT_EQ(records[0].OldID, QStringLiteral("B"));
    EXPECT_EQ(records[0].OldName, QStringLiteral("B"));
    // The record carries the recogniser's own centre and size from AIRect, not the corners used
    // for display.
    EXPECT_EQ(records[0].Rect, (TAiRect{9, 8, 7, 6}));
}

TEST(RecognitionView, APaidTrayTellsRecognisedCorrectedAndAddedByHand)
{
    struct Case {
        const char *name;
        QList<QPair<const char *, const char *>> rectangles; // recognised as, paid as
        QList<TItemData> lines;                              // the tray's bill lines
        QStringList recognised, corrected, added;            // keys; corrected "from>to"
    };
    // Added dishes are what the bill holds beyond the rectangles paid as that dish, one entry per
    // unit. With B billed 3 times and two rectangles paid as B, one of them corrected from A, 3 -
    // 2 = 1 B is added. A shortfall adds nothing and does not take the dish out of recognised: B
    // without a line is still listed there.
    const QList<Case> cases{
        {"all as named", {{"A", "A"}, {"B", "B"}}, {line("A", 1, 0), line("B", 1, 0)}, {"A", "B"}, {}, {}},
        {"one corrected", {{"A", "C"}, {"B", "B"}}, {line("C", 1, 0), line("B", 1, 0)}, {"B"}, {"A>C"}, {}},
        {"two more by hand", {{"A", "A"}}, {line("A", 2, 0), line("D", 1, 0)}, {"A"}, {}, {"A", "D"}},
        {"corrected to a dish also on the tray",
         {{"A", "B"}, {"B", "B"}},
         {line("B", 3, 0)},
         {"B"},
         {"A>B"},
         {"B"}},
        {"a line removed by hand adds nothing",
         {{"A", "A"}, {"B", "B"}},
         {line("A", 1, 0)},
         {"A", "B"},
         {},
         {}},
        {"a hand-made bill", {}, {line("E", 2, 0)}, {}, {}, {"E", "E"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TRecognitionItem> items;
        for (const auto &[named, paid] : c.rectangles) {
            TRecognitionItem it;
            // Names are derived from keys, so the checks below can prove that each side of a
            // correction keeps the name belonging to its own key.
            it.DefaultData = {QString::fromLatin1(named), QStringLiteral("菜") + QString::fromLatin1(named)};
            it.Data = {QString::fromLatin1(paid), QStringLiteral("菜") + QString::fromLatin1(paid)};
            items << it;
        }
        const Quality::Tray tray = RecognitionView::TrayQuality(items, c.lines);
        QStringList recognised, corrected, added;
        for (const Quality::Dish &d : tray.recognised)
            recognised << d.key;
        for (const Quality::Correction &k : tray.corrected) {
            corrected << k.from.key + QLatin1Char('>') + k.to.key;
            EXPECT_EQ(k.from.name, QStringLiteral("菜") + k.from.key);
            EXPECT_EQ(k.to.name, QStringLiteral("菜") + k.to.key);
        }
        for (const Quality::Dish &d : tray.added)
            added << d.key;
        EXPECT_EQ(recognised, c.recognised);
        EXPECT_EQ(corrected, c.corrected);
        EXPECT_EQ(added, c.added);
    }
}

// Rectangles beyond the picture, of no size, inverted or with absurd
// coordinates are clipped or skipped; 200 of them draw.
TEST(RecognitionView, BadRectanglesAreClippedOrSkipped)
{
    QList<TRecognitionItem> items;
    const TRectF rects[] = {{-500, -500, 50, 50}, {900, 700, 5000, 5000}, {100, 100, 100, 100},
                            {300, 300, 200, 200}, {0, 0, 0, 300},         {-1e30f, -1e30f, 1e30f, 1e30f}};
    for (const TRectF &r : rects) {
        TRecognitionItem it;
        it.Data = it.DefaultData = {QStringLiteral("A"), QStringLiteral("红烧肉")};
        it.DisplayRect = r;
        items << it;
    }
    QImage img(800, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is read, refilled and handed to a
        // second one; Qt allows only one active painter per image.
        QPainter p(&img);
        TCameraView::DrawAIItems(p, items);
    }
    // The inverted one is drawn where it spans: its left frame is there.
    EXPECT_GT(qAlpha(img.pixel(201, 250)), 0);
    // This point lies left of the inverted box, which spans 200 to 300, but inside the huge last
    // rectangle, so it also shows that a frame's interior is left unfilled here.
    EXPECT_EQ(qAlpha(img.pixel(150, 250)), 0);

    items.clear();
    for (int i = 0; i < 200; ++i) {
        TRecognitionItem it;
        it.Data = it.DefaultData = {QStringLiteral("B"), QStringLiteral("一个很长很长的菜品名称")};
        it.DisplayRect = {float(i * 3), float(i * 2), float(i * 3 + 120), float(i * 2 + 90)};
        items << it;
    }
    img.fill(Qt::transparent);
    QPainter p(&img);
    TCameraView::DrawAIItems(p, items);
    p.end();
    // Box 0 starts at x = 0 and runs from y = 0 to 90, so this point sits on its left edge; box 1
    // begins only at x = 3.
    EXPECT_GT(qAlpha(img.pixel(1, 60)), 0);
}

// With corrected set, the recognised key becomes OLD while the current key stays K, so the item
// counts as changed although both names are the same.
TRecognitionItem boxAt(const char *name, float l, float t, float r, float b, bool corrected = false)
{
    TRecognitionItem it;
    it.Data = it.DefaultData = {QStringLiteral("K"), QString::fromUtf8(name)};
    if (corrected)
        it.DefaultData.Key = QStringLiteral("OLD");
    it.DisplayRect = {l, t, r, b};
    return it;
}

// The overlays of three answers in a row: each bitmap only clears what its
// last overlay drew, so what shows must be exactly the newest answer, drawn
// as on a fresh bitmap; and the view's paint (which copies only the pieces
// drawn) must look like the picture with the whole bitmap over it.
TEST(CameraViewOverlay, EachAnswerShowsAloneAndThePaintShowsAllOfIt)
{
    // The boxes move from one answer to the next, so pixels left over from an earlier one would
    // break the comparison. The third answer includes a box reaching past the top left corner, and
    // the empty last one requires a fully transparent bitmap.
    const QList<QList<TRecognitionItem>> answers = {
        {boxAt("红烧肉", 10, 10, 200, 160), boxAt("一个很长很长的菜品名称", 220, 20, 330, 140)},
        {boxAt("米饭", 250, 150, 390, 290, true)},
        {boxAt("汤", 5, 170, 40, 200), boxAt("拍黄瓜", 60, 180, 230, 295), boxAt("X", -50, -50, 30, 30)},
        {},
    };
    // One view serves all the answers; a new view per answer would have nothing old to clear and
    // would prove nothing about leftovers.
    TCameraView view;
    view.resize(400, 300);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x4A, 0x44, 0x3C));
    view.SetPicture(picture);
    for (const QList<TRecognitionItem> &items : answers) {
        SCOPED_TRACE(items.size());
        view.SetOverlayItems(items);
        QImage fresh(view.size(), QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::transparent);
        {
            QPainter p(&fresh);
            TCameraView::DrawAIItems(p, items);
        }
        EXPECT_TRUE(view.FrontOverlay() == fresh);

        QImage painted(view.size(), QImage::Format_RGB32);
        view.render(&painted);
        // QImage leaves its pixels uninitialised, so this comparison depends on the picture
        // covering the whole view. Keep both at the same 400 x 300 size, or fill the images first.
        QImage expected(view.size(), QImage::Format_RGB32);
        {
            QPainter p(&expected);
            p.drawImage(view.FittedRect(), picture);
            p.drawImage(QPoint(0, 0), fresh);
        }
        EXPECT_TRUE(painted == expected);
    }
    // Something was drawn at all (the comparisons hold for an empty overlay too).
    view.SetOverlayItems(answers[0]);
    // The first box runs from x = 10 to 200 with its top at y = 10, so the two points lie near
    // mid-width, 1 and 20 pixels below that edge. They must move along if the box in answers
    // changes.
    EXPECT_GT(qAlpha(view.FrontOverlay().pixel(100, 11)), 0); // the top edge of the first frame
    EXPECT_GT(qAlpha(view.FrontOverlay().pixel(100, 30)), 0); // its label
}

} // namespace
