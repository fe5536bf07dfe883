/*
 * Tests the stabiliser that turns a stream of recognition answers into a few reports. AddData
 * counts how many answers in a row hold the same dishes in the same numbers, and calls the sink
 * once that run is long enough and differs from the last report. How long is enough depends on
 * what was reported before and on the matching count setting. A recorder notes the index of the
 * answer behind each report, so the tests check the moment as well as the content.
 */
#include "recognition/PredictList.h"

#include "foundation/Setting.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace {

// An answer whose boxes carry the given dish keys. Boxes get distinct
// positions and confidences so that only keys and counts can make two answers equal.
TAiPredict answer(const QStringList &keys)
{
    TAiPredict a;
    a.Success = true;
    int i = 0;
    for (const auto &k : keys) {
        TAiPredictData box;
        box.Food.ID = k;
        // Box 0 gets confidence 0.5 and centre 10,20; box 1 gets 0.51 and 47,31.
        box.Food.Confidence = QString::number(0.5 + 0.01 * i);
        box.Rect.CenterX = 10 + 37 * i;
        box.Rect.CenterY = 20 + 11 * i;
        box.Rect.W = 30;
        box.Rect.H = 30;
        a.Data.push_back(box);
        ++i;
    }
    return a;
}

QStringList keysOf(const TAiPredictDataArray &data)
{
    QStringList keys;
    for (const auto &box : data)
        keys << box.Food.ID;
    return keys;
}

struct Report {
    size_t atAnswer;  // index of the answer that made the report
    QStringList keys; // the reported boxes' keys, in the answer's order
    bool operator==(const Report &) const = default;
};

// GoogleTest picks this up by the argument type; a report shows as "@4 [a,c]" in a failure.
void PrintTo(const Report &r, std::ostream *os)
{
    *os << "@" << r.atAnswer << " [" << r.keys.join(',').toStdString() << "]";
}

// A stabiliser whose reports are recorded with the index of the answer being added.
struct Recorder {
    // Both lambdas hold this, so a Recorder must stay where it was built. list is declared before
    // setting and is constructed first, so the setting may not be read during its construction,
    // only later.
    explicit Recorder(int32_t matchingCount)
        : list(nullptr, [this] { return setting; }), setting(matchingCount)
    {
        list.SetOnAddOrder([this](const TAiPredictDataArray &data) {
            reports.push_back({current, keysOf(data)});
        });
    }
    void feed(const std::vector<QStringList> &answers)
    {
        // current is raised after AddData because the sink runs inside that call and must see the
        // index of the answer being added. It keeps counting across several feed calls.
        for (const auto &a : answers) {
            list.AddData(answer(a));
            ++current;
        }
    }
    TPredictList list;
    int32_t setting;
    size_t current = 0;
    std::vector<Report> reports;
};

// A and B share one dish, so going from one to the other changes just part of the tray. C has
// nothing in common with them, and E is an empty tray.
const QStringList A{"a", "b"};
const QStringList B{"a", "c"};
const QStringList C{"d"};
const QStringList E{};

struct Sequence {
    const char *name;
    int32_t matchingCount;
    std::vector<QStringList> answers;
    std::vector<Report> expected;
};

void PrintTo(const Sequence &s, std::ostream *os)
{
    *os << s.name;
}

class RecognitionPredictListSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(RecognitionPredictListSequence, ReportsExactlyAtTheExpectedAnswers)
{
    const Sequence &s = GetParam();
    Recorder r(s.matchingCount);
    r.feed(s.answers);
    // Comparing the complete list catches missing, late and additional reports alike.
    EXPECT_EQ(r.reports, s.expected);
}

// Answers are numbered from 0. A tray is reported at two even answers when nothing or an empty
// tray was reported before, and an emptied tray also takes two. A change from one filled tray to
// another takes as many as the setting: with 3, B at 2, 3 and 4 is reported at 4. A differing
// answer restarts the run, so in A, B, C, B, B the B at 1 does not count and the report comes at
// 4. Zero or a negative setting turns off reports of such changes alone.
const Sequence kSequences[] = {
    {"FirstTrayAtTwoEvenWithHighSetting", 5, {A, A}, {{1, A}}},
    {"UnchangedTrayReportedOnce", 3, {A, A, A, A, A, A}, {{1, A}}},
    {"FlickerBeforeFirstTraySettles", 5, {A, B, C, B, B, B}, {{4, B}}},
    {"ChangedTrayAtSetting", 3, {A, A, B, B, B, B, B}, {{1, A}, {4, B}}},
    {"ChangeBackToLastReportIsNotReported", 3, {A, A, B, B, A, A, A, A}, {{1, A}}},
    {"EmptiedTrayAfterTwoEmpties", 5, {A, A, E, E, E, E}, {{1, A}, {3, E}}},
    {"SingleEmptyFlickerIsNotReported", 2, {A, A, E, A, A, A}, {{1, A}}},
    {"NewTrayAfterEmptyReportAtTwo", 5, {A, A, E, E, C, C, C}, {{1, A}, {3, E}, {5, C}}},
    {"SameTrayAgainAfterEmptyReportIsReported", 5, {A, A, E, E, A, A}, {{1, A}, {3, E}, {5, A}}},
    {"FirstAnswerEmptyReportedAtOnce", 2, {E, E, E, A, A}, {{0, E}, {4, A}}},
    {"SettingOneReportsEveryChangeAtOnce", 1, {A, A, B, C, C, B}, {{1, A}, {2, B}, {3, C}, {5, B}}},
    {"SettingOneStillNeedsTwoForFirstTray", 1, {A, B, B}, {{2, B}}},
    {"SettingZeroNeverReportsAChange", 0, {A, A, B, B, B, B, E, E, C, C}, {{1, A}, {7, E}, {9, C}}},
    {"NegativeSettingNeverReportsAChange", -1, {A, A, B, B, B, B, E, E, C, C}, {{1, A}, {7, E}, {9, C}}},
    {"OrderOfBoxesDoesNotMatter", 2, {{"a", "b", "a"}, {"b", "a", "a"}}, {{1, {"b", "a", "a"}}}},
    {"SameKeysOtherCountsDiffer",
     2,
     {{"a", "a", "b"}, {"a", "b", "b"}, {"a", "b", "b"}},
     {{2, {"a", "b", "b"}}}},
    {"ChangedCountOfOneDishIsAChange",
     2,
     {{"a"}, {"a"}, {"a", "a"}, {"a", "a"}},
     {{1, {"a"}}, {3, {"a", "a"}}}},
};

// The sequence names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, RecognitionPredictListSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecognitionPredictList, ClearReportsEmptyAndForgetsTheLastReport)
{
    Recorder r(5);
    r.feed({A, A, A});
    ASSERT_EQ(r.reports.size(), 1u);
    // The run goes on counting after the report at two; the third answer raises it without a
    // second report.
    EXPECT_EQ(r.list.MatchingCount(), 3u);

    // Clear calls the sink itself, with an empty list.
    r.list.Clear();
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_TRUE(r.reports[1].keys.isEmpty());
    EXPECT_EQ(r.list.MatchingCount(), 0u);

    // The same tray is final again after two answers: the clear forgot it.
    r.feed({A, A});
    ASSERT_EQ(r.reports.size(), 3u);
    // Numbering continues over both feeds: the new answers are 3 and 4.
    EXPECT_EQ(r.reports[2], (Report{4, A}));
}

TEST(RecognitionPredictList, CreationMakesNoReportAndStartsCleared)
{
    TPredictList list(nullptr, [] { return 2; });
    EXPECT_EQ(list.MatchingCount(), 0u);
    int reports = 0;
    list.SetOnAddOrder([&](const TAiPredictDataArray &) { ++reports; });
    list.AddData(answer(A));
    // A single filled answer is counted but not yet reported.
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(list.MatchingCount(), 1u);
}

TEST(RecognitionPredictList, ReportCarriesTheWholeAnswerInOrder)
{
    Recorder r(2);
    TAiPredict second = answer({"b", "a", "b"});
    // Extra foods play no part in the comparison, so both answers still count as even, yet they
    // must arrive with the report.
    second.Data[1].ExtFoods.push_back({"x", "0.1"});
    TAiPredictDataArray got;
    // Takes the place of the sink set by the Recorder, whose reports stay empty here.
    r.list.SetOnAddOrder([&](const TAiPredictDataArray &data) { got = data; });
    r.list.AddData(answer({"b", "b", "a"}));
    r.list.AddData(second);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(keysOf(got), (QStringList{"b", "a", "b"}));
    EXPECT_EQ(got[1].Rect.CenterX, second.Data[1].Rect.CenterX);
    ASSERT_EQ(got[1].ExtFoods.size(), 1);
    EXPECT_EQ(got[1].ExtFoods[0].ID, "x");
}

// Counts of one byte would wrap at 256 and make 257 boxes equal to one box.
TEST(RecognitionPredictList, LargeCountsDoNotWrap)
{
    QStringList many;
    for (int i = 0; i < 257; ++i)
        many << "a";
    Recorder r(2);
    // The single box is reported at answer 1 and the 257 boxes at answer 3.
    r.feed({{"a"}, {"a"}, many, many});
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1].atAnswer, 3u);
    EXPECT_EQ(r.reports[1].keys.size(), 257);

    const TCacheItems items = TCacheItemsHelper::Create(answer(many));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Count, 257u);
}

TEST(RecognitionPredictList, CompositionCountsKeysInFirstOccurrenceOrder)
{
    const TCacheItems items = TCacheItemsHelper::Create(answer({"b", "a", "b", "c", "b"}));
    // b stands at positions 0, 2 and 4, giving one entry with count 3, placed first because it is
    // met first.
    EXPECT_EQ(items, (TCacheItems{{"b", 3}, {"a", 1}, {"c", 1}}));
    EXPECT_TRUE(TCacheItemsHelper::Create(answer({})).empty());
}

TEST(RecognitionPredictList, SameCountsComparesKeysAndCountsOnly)
{
    struct Case {
        TCacheItems a, b;
        bool same;
    };
    // Order is irrelevant but both sides must be covered completely. The pair 300 and 44 differs
    // by 256 and would look equal if counts were cut to one byte.
    const Case cases[] = {
        {{}, {}, true},
        {{{"a", 1}, {"b", 2}}, {{"b", 2}, {"a", 1}}, true},
        {{{"a", 1}}, {}, false},
        {{}, {{"a", 1}}, false},
        {{{"a", 1}, {"b", 2}}, {{"a", 1}}, false}, // B is a part of A
        {{{"a", 1}}, {{"a", 1}, {"b", 2}}, false}, // A is a part of B
        {{{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 3}}, false},
        {{{"a", 2}}, {{"a", 1}}, false},
        {{{"a", 1}}, {{"c", 1}}, false},
        {{{"a", 300}}, {{"a", 44}}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TPredictList::SameCounts(c.a, c.b), c.same);
        // Swapping the sides catches a comparison that merely looks up the entries of one list in
        // the other.
        EXPECT_EQ(TPredictList::SameCounts(c.b, c.a), c.same);
    }
}

// Without its own source the stabiliser follows the process-wide setting,
// read at the moment of the decision.
TEST(RecognitionPredictList, ReadsTheMatchingCountSettingWhenItDecides)
{
    // The setting belongs to the whole process, so its value is kept here and put back at the end.
    const int32_t saved = Settings::Snapshot().MatchingCount;
    Settings::Update([](TSetting &s) { s.MatchingCount = 4; }, false);
    TPredictList list(nullptr);
    std::vector<QStringList> reported;
    list.SetOnAddOrder([&](const TAiPredictDataArray &d) { reported.push_back(keysOf(d)); });
    for (const auto &a : {A, A, B, B, B})
        list.AddData(answer(a));
    // A is reported at its second answer; three answers of B fall short of the 4 in force.
    EXPECT_EQ(reported.size(), 1u);
    // Changed while the list exists: C starts a new run, and its third answer reaches the new
    // value.
    Settings::Update([](TSetting &s) { s.MatchingCount = 3; }, false);
    list.AddData(answer(C));
    list.AddData(answer(C));
    list.AddData(answer(C));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], C);
    Settings::Update([saved](TSetting &s) { s.MatchingCount = saved; }, false);
}

TEST(RecognitionPredictList, ErrorsOfTheSinkReachTheCaller)
{
    Recorder r(2);
    r.list.SetOnAddOrder([](const TAiPredictDataArray &) { throw std::runtime_error("sink"); });
    r.list.AddData(answer(A));
    // The first answer does not reach the sink; the second one calls it, and its exception must
    // pass through AddData.
    EXPECT_THROW(r.list.AddData(answer(A)), std::runtime_error);
}

} // namespace
