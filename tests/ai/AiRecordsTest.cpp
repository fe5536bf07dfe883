/*
 * Checks how an answer of the AI service turns into TAiPredict records, and what those records
 * then compute. The tests feed JSON text to MapFromJson and look either at the mapped fields or,
 * through errorOf, at the exact message raised. Further tests cover the rectangle arithmetic of
 * TAiRect, the two food visitors and the memory a mapping takes at its peak. The messages are
 * compared as whole strings, so rewording one in the mapper, or renaming a record or field it
 * quotes, breaks tests here.
 */
#include "ai/AiRecords.h"
#include "AiTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using aitest::errorOf;

// Keys match whatever their case: the first box spells them "Rect", "FOOD" and "Confidence", the
// second "food" and "confidence", and both map. The unknown member "extra" is skipped without an
// error.
TEST(AiPredictMapping, FullAnswerKeepsBoxAndCandidateOrder)
{
    const TAiPredict p = MapFromJson<TAiPredict>(
        QStringLiteral(R"({"Code":0,"MSG":"好","Success":true,"extra":{"ignored":1},"DATA":[)"
                       R"({"Rect":{"X":100,"Y":50,"W":40,"H":20},"FOOD":{"ID":"A1","Confidence":"0.9"},)"
                       R"("Ext":[{"id":"B2","confidence":"0.05"},{"id":"C3","confidence":"0.01"}]},)"
                       R"({"food":{"id":"D4","confidence":"0.8"}}]})"));
    EXPECT_EQ(p.Code, 0);
    EXPECT_EQ(p.Msg, QStringLiteral("好"));
    EXPECT_TRUE(p.Success);
    ASSERT_EQ(p.Data.size(), 2);
    EXPECT_EQ(p.Data[0].Rect, (TAiRect{100, 50, 40, 20}));
    EXPECT_EQ(p.Data[0].Food.ID, "A1");
    EXPECT_EQ(p.Data[0].Food.Confidence, "0.9");
    ASSERT_EQ(p.Data[0].ExtFoods.size(), 2);
    EXPECT_EQ(p.Data[0].ExtFoods[0].ID, "B2");
    EXPECT_EQ(p.Data[0].ExtFoods[1].ID, "C3");
    // A box without "rect" is a zero box; without "ext" no candidates.
    EXPECT_EQ(p.Data[1].Rect, TAiRect{});
    EXPECT_EQ(p.Data[1].Food.ID, "D4");
    EXPECT_TRUE(p.Data[1].ExtFoods.isEmpty());
}

TEST(AiPredictMapping, EnvelopesWithoutBoxes)
{
    const TAiPredict empty =
        MapFromJson<TAiPredict>(QStringLiteral(R"({"code":0,"success":true,"data":[]})"));
    EXPECT_TRUE(empty.Data.isEmpty());
    EXPECT_TRUE(empty.Success);

    const TAiPredict failed =
        MapFromJson<TAiPredict>(QStringLiteral(R"({"code":1,"msg":"x","success":false})"));
    EXPECT_EQ(failed.Code, 1);
    EXPECT_EQ(failed.Msg, "x");
    EXPECT_FALSE(failed.Success);
    EXPECT_TRUE(failed.Data.isEmpty());

    // The text "true" is accepted for a boolean, and a missing "code" stays 0. The leniency does
    // not reach numbers: the next test expects "code":"0" to be refused.
    const TAiPredict viaText = MapFromJson<TAiPredict>(QStringLiteral(R"({"success":"true"})"));
    EXPECT_TRUE(viaText.Success);
    EXPECT_EQ(viaText.Code, 0);
}

// Each record on the way down wraps the error of the one below it, so the message reads from
// TAiPredict to the field that failed. It quotes the record's field name beside the cause:
// "x":100.5 is reported as CenterX, not as x. It carries no array index, so the third case does
// not tell that the second box was at fault.
TEST(AiPredictMapping, MalformedAnswersNameTheFailingField)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {R"({"code":0,"data":[]})", "映射数据失败[_FromJson失败[TAiPredict][Success][缺少成员[success]]]"},
        {R"({"code":0,"success":true,"data":[{"food":{"id":"A","confidence":0.93}}]})",
         "映射数据失败[_FromJson失败[TAiPredict][Data][_FromJson失败[TAiPredictData][Food][_FromJson失败["
         "TAiPredictDataFood][Confidence][类型不匹配[浮点数 -> string]]]]]"},
        {R"({"code":0,"success":true,"data":[{"rect":{"x":1},"food":{}},{"rect":{"x":100.5,"y":1}}]})",
         "映射数据失败[_FromJson失败[TAiPredict][Data][_FromJson失败[TAiPredictData][Rect][_FromJson失败["
         "TAiRect][CenterX][类型不匹配[浮点数 -> Int64]]]]]"},
        {R"({"code":"0","success":true})",
         "映射数据失败[_FromJson失败[TAiPredict][Code][类型不匹配[文本 -> Int64]]]"},
        {R"({"code":0,"success":true,"data":[{"ext":[{"id":5}]}]})",
         "映射数据失败[_FromJson失败[TAiPredict][Data][_FromJson失败[TAiPredictData][ExtFoods][_FromJson失败["
         "TAiPredictDataFood][ID][类型不匹配[整数 -> string]]]]]"},
        {R"({"code":0,"success":true,"data":{"rect":{}}})",
         R"(映射数据失败[_FromJson失败[TAiPredict][Data][JSON节点不是数组[{"rect":{}}]]])"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { MapFromJson<TAiPredict>(QString::fromUtf8(c.text)); }),
                  QString::fromUtf8(c.message))
            << c.text;
    // Only the start is compared here, which leaves the parser's own description of the fault free
    // to change.
    const QString notJson =
        errorOf([] { MapFromJson<TAiPredict>(QStringLiteral("<html>502 Bad Gateway</html>")); });
    EXPECT_TRUE(notJson.startsWith("映射数据失败[解析JSON失败[")) << notJson.toStdString();
}

// X and Y are the centre of the box, so each edge lies half a side away. For {10,10,5,3} the left
// edge is 10 - 2.5 = 7.5 and the top 10 - 1.5 = 8.5; halving in integers would give 8 and 9 and
// lose a pixel of width and height.
TEST(AiRect, ToRectFComputesHalvesInFloatingPoint)
{
    const struct {
        TAiRect rect;
        TRectF expected;
    } cases[] = {
        {{100, 50, 40, 20}, {80, 40, 120, 60}},
        {{10, 10, 5, 3}, {7.5f, 8.5f, 12.5f, 11.5f}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-4, 2, 8, 1}, {-8, 1.5f, 0, 2.5f}},
    };
    for (const auto &c : cases) {
        const TRectF r = c.rect.ToRectF();
        EXPECT_FLOAT_EQ(r.Left, c.expected.Left);
        EXPECT_FLOAT_EQ(r.Top, c.expected.Top);
        EXPECT_FLOAT_EQ(r.Right - r.Left, float(c.rect.W));
        EXPECT_FLOAT_EQ(r.Bottom - r.Top, float(c.rect.H));
        EXPECT_FLOAT_EQ(r.Right, c.expected.Right);
        EXPECT_FLOAT_EQ(r.Bottom, c.expected.Bottom);
    }
    // Mapped from the answer, as the view uses it.
    const TAiPredict p = MapFromJson<TAiPredict>(
        QStringLiteral(R"({"success":true,"data":[{"rect":{"x":100,"y":50,"w":40,"h":20}}]})"));
    EXPECT_EQ(p.Data[0].Rect.ToRectF(), (TRectF{80, 40, 120, 60}));
}

TEST(AiPredict, GetAllFoodVisitsInOrderAndStopsEarly)
{
    const TAiPredict p = MapFromJson<TAiPredict>(QStringLiteral(
        R"({"success":true,"data":[{"food":{"id":"a"}},{"food":{"id":"b"}},{"food":{"id":"c"}}]})"));
    QStringList seen;
    // The visitor's return value means "go on". The food for which it returns false has already
    // been seen, so "b" is in the list and "c" is not.
    p.GetAllFood([&](const TAiPredictDataFood &f) {
        seen << f.ID;
        return f.ID != "b";
    });
    EXPECT_EQ(seen, (QStringList{"a", "b"}));

    QList<int> indexes;
    seen.clear();
    p.GetAllFoodEx([&](const TAiPredictDataFood &f, int i) {
        seen << f.ID;
        indexes << i;
        return true;
    });
    EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2}));
}

// An answer inside the byte cap once took gigabytes to map. Past a cap it now
// costs the scan of its text; at the caps it costs its nodes and records:
// about 12 times the text for real boxes, about 33 for "{}" candidates (some
// 90 bytes for every three of text), which the cap on all elements together
// holds to some 10 MB.
TEST(AiPredictMapping, MemoryStaysWithinASmallMultipleOfTheAnswer)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test at this point, so the measurements below do not run in such
    // a build.
    GTEST_SKIP() << "the sanitizers keep memory of their own";
#endif
    const QByteArray head = R"({"code":0,"success":true,"data":)";
    const QByteArray box =
        R"({"rect":{"x":100,"y":50,"w":40,"h":20},"food":{"id":"1001","confidence":"0.93"},)"
        R"("ext":[{"id":"1002","confidence":"0.05"},{"id":"1003","confidence":"0.01"}]})";
    // This makes 5001 elements, below the 10000 allowed in one array. The second case therefore
    // passes the cap on a single array and fails on the total, which its boxes exceed together
    // after about twenty of the 500.
    const QByteArray emptyBoxes = QByteArray("{},").repeated(5000) + "{}";
    struct Case {
        const char *name;
        QByteArray text;
        QString error; // empty: maps
        // Allowed growth as a multiple of the text size. The refused answers get 1, since they
        // must fail before records are built. The mapped ones sit at or near the caps: exactly
        // 10000 boxes in one array, and 19 * 4999 = 94981 candidates against a total of 100000.
        int multiple;
    } cases[] = {
        {"7 MB of empty boxes", head + "[" + QByteArray("{},").repeated(2400000) + "{}]}",
         QStringLiteral("映射数据失败[解析JSON失败[JSON数组元素超过10000个]]"), 1},
        {"8 MB of boxes with 5000 empty candidates each",
         head + "[" + (R"({"ext":[)" + emptyBoxes + "]},").repeated(500) + "{}]}",
         QStringLiteral("映射数据失败[解析JSON失败[JSON数组元素总数超过100000个]]"), 1},
        {"10000 boxes with every member", head + "[" + (box + ",").repeated(9999) + box + "]}", QString(),
         20},
        {"20 boxes of 4999 empty candidates",
         head + "[" +
             (R"({"food":{"id":"1"},"ext":[)" + QByteArray("{},").repeated(4998) + "{}]},").repeated(19) +
             R"({"food":{"id":"1"}}]})",
         QString(), 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the mapping starts, as growth is counted from here. The records are
        // gone when growthKb() is read, so the peak is what counts, not the memory still held.
        const testsupport::PeakMemory peak;
        const QString error = aitest::errorOf([&] {
            const TAiPredict p = MapFromJson<TAiPredict>(c.text);
            // Reached only by the cases that map, because MapFromJson throws first for the others.
            // The first character of the name picks the expected count, so renaming a case can
            // break this check.
            EXPECT_EQ(p.Data.size(), c.name[0] == '1' ? 10000 : 20);
        });
        const long grownKb = peak.growthKb();
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
        ASSERT_GE(grownKb, 0) << "no high-water mark to read";
        // The multiplication comes before the division to keep the fraction, and 1024 KiB of slack
        // absorbs unrelated allocations. For the 7 MB case the limit is 7031 + 1024 = 8055 KiB.
        EXPECT_LE(grownKb, c.multiple * c.text.size() / 1024 + 1024)
            << c.text.size() / 1024 << " KiB of text";
    }
}
