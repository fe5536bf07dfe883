/*
 * Checks the widget-free rules behind the image tool: rows and pages, merging library entries into
 * dishes, the view filters, search keys, the date limit and the build percentage. Each test passes
 * plain values to static or free functions and compares results, so no window or server is
 * involved and the tests share no state.
 */
#include "imagetool/AIMenuToolLogic.h"
#include "imagetool/FamAIMenuToolBuildProgress.h"
#include "imagetool/FrameItemInfo.h"

#include <gtest/gtest.h>

using namespace AIMenuToolLogic;

namespace {

TItemInfo dish(const char *key)
{
    TItemInfo i;
    i.Key = QString::fromLatin1(key);
    return i;
}

TEST(AIMenuToolLogicTest, RowsAndPages)
{
    // 837 / 72 gives 11 whole rows and 525 / 72 gives 7; a height below 72, even a negative one,
    // gives 0.
    EXPECT_EQ(RowsFor(1080 - 243), 11);
    EXPECT_EQ(RowsFor(768 - 243), 7);
    EXPECT_EQ(RowsFor(71), 0);
    EXPECT_EQ(RowsFor(-50), 0);
    // A partly filled page counts as a page: 23 dishes at 11 a page need 3, while 22 fill exactly
    // 2.
    EXPECT_EQ(PageCount(23, 11), 3);
    EXPECT_EQ(PageCount(22, 11), 2);
    EXPECT_EQ(PageCount(0, 11), 0);
    EXPECT_EQ(PageCount(23, 0), 0); // no rows: no division
}

TEST(AIMenuToolLogicTest, MergeTakesTheFirstEntryOfACodeAndBoundsCounts)
{
    QList<TItemInfo> items{dish("A01"), dish("A02"), dish("A03")};
    TIMPTool_Info info;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1764547200);
    // The second A01 entry must not overwrite the first, and ZZZ matches no dish, so it is
    // dropped.
    info.Items = {{"A01", 3, true, true, t},
                  {"A01", 9, false, false, {}},
                  {"A02", -4, true, false, t},
                  {"ZZZ", 5, true, true, t}};
    MergeIMPInfo(items, info);
    EXPECT_EQ(items[0].IMP_ImgCount, 3);
    EXPECT_TRUE(items[0].IMP_Active);
    EXPECT_TRUE(items[0].IMP_Builded);
    EXPECT_EQ(items[0].IMP_CreateTime, t);
    EXPECT_EQ(items[1].IMP_ImgCount, 0); // a negative count is none
    EXPECT_EQ(items[2].IMP_ImgCount, 0); // no entry: untouched
    EXPECT_FALSE(items[2].IMP_Active);
    EXPECT_FALSE(items[2].IMP_CreateTime.isValid());

    EXPECT_EQ(Filter(items, TView::WithPictures).size(), 1);
    EXPECT_EQ(Filter(items, TView::WithoutPictures).size(), 2);
    EXPECT_EQ(Filter(items, TView::All).size(), 3);
    EXPECT_EQ(CodesWithPictures(items), QStringList{"A01"});
}

TEST(AIMenuToolLogicTest, KeysEditTheSearchText)
{
    // Character 9 removes the last letter and 27 clears the text; a letter is added in the case
    // given, and a digit is ignored.
    EXPECT_EQ(ApplyKey("HB", QChar(9)), "H");
    EXPECT_EQ(ApplyKey("", QChar(9)), "");
    EXPECT_EQ(ApplyKey("HB", QChar(27)), "");
    EXPECT_EQ(ApplyKey("H", QLatin1Char('b')), "Hb");
    EXPECT_EQ(ApplyKey("H", QLatin1Char('1')), "H");
}

TEST(AIMenuToolLogicTest, CreateTimeIsShownOnlyForThePast2000Days)
{
    const QDateTime now(QDate(2026, 12, 30), QTime(12, 0));
    EXPECT_FALSE(TFrameItemInfo::CreateTimeShown({}, now));
    EXPECT_FALSE(TFrameItemInfo::CreateTimeShown(QDateTime::fromSecsSinceEpoch(0), now));
    EXPECT_TRUE(TFrameItemInfo::CreateTimeShown(now.addDays(-1999), now));
    EXPECT_FALSE(TFrameItemInfo::CreateTimeShown(now.addDays(-2000), now));
    EXPECT_FALSE(TFrameItemInfo::CreateTimeShown(now.addYears(30), now)); // far future
}

TEST(AIMenuToolLogicTest, BuildPercent)
{
    TIMPTool_BuildState s;
    s.Data_All = 0;
    s.Data_Curr = 5;
    EXPECT_EQ(TFamAIMenuTool_BuildProgress::Percent(s), 0.f);
    s.Data_All = 100;
    s.Data_Curr = 25;
    EXPECT_EQ(TFamAIMenuTool_BuildProgress::Percent(s), 25.f);
    // 400 of 100 is capped at 100.
    s.Data_Curr = 400;
    EXPECT_EQ(TFamAIMenuTool_BuildProgress::Percent(s), 100.f);
}

} // namespace
