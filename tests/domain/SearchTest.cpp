/*
 * Runs queries against small in-memory TSearch indexes and compares the ids found, and the
 * characters that may follow, as plain strings. index() hands records to TSearch::Init, which
 * calls source() to collect a record's search and filter pairs; query() then sends the typed text
 * through ToSearchChars and Get and flattens the outcome. The indexing tests build their own
 * index, so they share no state; the last test checks the character set alone.
 */
#include "domain/Search.h"

#include "QtPrinters.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

namespace {

struct Rec {
    QString Id;
    QString PY;
    QString Class;
    QString Other; // a second search value, under "XX", when not empty
};

// The PY and SC pairs are added even when their values are empty, so a test that needs a record
// without them brings its own source.
void source(const Rec &r, QList<TSearchPair> &search, QList<TFilterPair> &filters)
{
    search.append(TSearchPair{QStringLiteral("PY"), ToSearchChars(r.PY)});
    if (!r.Other.isEmpty())
        search.append(TSearchPair{QStringLiteral("XX"), ToSearchChars(r.Other)});
    filters.append(TFilterPair{QStringLiteral("SC"), r.Class});
}

// Ids are joined in result order, so an expected string checks the order of the records too.
QString ids(const QList<Rec> &rs)
{
    QStringList out;
    for (const Rec &r : rs)
        out << r.Id;
    return out.join(QLatin1Char(','));
}

struct Answer {
    QString ids;
    QString next;
};

Answer query(const TSearch<Rec> &s, const QString &typed, const QString &filter = QString(),
             const QString &key = QStringLiteral("PY"))
{
    QList<Rec> result;
    TSearchCharSet next;
    next.Include(u'!'); // must be replaced, not added to
    s.Get(key, ToSearchChars(typed), QStringLiteral("SC"), filter, result, next);
    return {ids(result), next.ToString()};
}

// The caller owns the returned index; the tests take it into a unique_ptr at once.
TSearch<Rec> *index(const QList<Rec> &recs)
{
    auto *s = new TSearch<Rec>;
    s->Init(recs, source);
    return s;
}

} // namespace

// The typed run is compared at one place per value: where its first character first occurs. For
// ABAC, typing AC starts at the A in position 0, meets B where C is wanted and fails, though AC
// does occur at position 2. The next set collects the character right after the run from the
// matches.
TEST(Search, TypedRunIsComparedFromTheFirstOccurrenceOfItsFirstCharacter)
{
    std::unique_ptr<TSearch<Rec>> s(index({
        {"hsr", "HSR", "hot", {}},
        {"hs", "HS", "cold", {}},
        {"sr", "SR", "hot", {}},
        {"abac", "ABAC", "cold", {}},
        {"xyz", "XYZ", "soup", {}},
    }));
    struct Case {
        const char *typed;
        const char *ids;
        const char *next;
    };
    // For HS, hsr offers R while hs ends with the run and adds nothing, so a record can be found
    // without contributing a next character.
    const Case cases[] = {
        {"H", "hsr,hs", "S"},
        {"HS", "hsr,hs", "R"},
        {"S", "hsr,hs,sr", "R"}, // the first two from their position 1
        {"R", "hsr,sr", ""},
        {"HSR", "hsr", ""},
        {"HSRX", "", ""},
        {"Q", "", ""},
        // ABAC: A, AB, ABA, ABAC, B, BA, BAC and C find it, AC and CA do not.
        {"A", "abac", "B"},
        {"AB", "abac", "A"},
        {"ABA", "abac", "C"},
        {"ABAC", "abac", ""},
        {"B", "abac", "A"},
        {"BA", "abac", "C"},
        {"BAC", "abac", ""},
        {"C", "abac", ""},
        {"AC", "", ""},
        {"CA", "", ""},
        {"h", "", ""}, // exact character comparison
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const Answer a = query(*s, QString::fromLatin1(c.typed));
        EXPECT_EQ(a.ids, QString::fromLatin1(c.ids));
        EXPECT_EQ(a.next, QString::fromLatin1(c.next));
    }
}

TEST(Search, EmptyQueryFiltersAndFirstSearchKeys)
{
    std::unique_ptr<TSearch<Rec>> s(index({
        {"hsr", "HSR", "hot", {}},
        {"hs", "HS", "cold", {}},
        {"sr", "SR", "hot", {}},
        {"hy", "HY", "hot", {}},
    }));
    // Every distinct character in the values counts, not just leading ones: R and Y start no value
    // here. ToString lists them in ascending code order.
    EXPECT_EQ(s->FirstSearchKeys().ToString(), "HRSY");

    // No search value, no filter: every record and all first keys.
    Answer a = query(*s, QString());
    EXPECT_EQ(a.ids, "hsr,hs,sr,hy");
    EXPECT_EQ(a.next, "HRSY");

    // A filter alone: the class's records in input order, no next keys.
    a = query(*s, QString(), QStringLiteral("hot"));
    EXPECT_EQ(a.ids, "hsr,sr,hy");
    EXPECT_EQ(a.next, "");
    EXPECT_EQ(query(*s, QString(), QStringLiteral("nosuch")).ids, "");

    // Search and filter together: the next keys come from the class's matches only.
    a = query(*s, QStringLiteral("H"), QStringLiteral("hot"));
    EXPECT_EQ(a.ids, "hsr,hy");
    EXPECT_EQ(a.next, "SY");
    a = query(*s, QStringLiteral("H"), QStringLiteral("cold"));
    EXPECT_EQ(a.ids, "hs");
    EXPECT_EQ(a.next, "S");
}

TEST(Search, CharactersOutsidePrintableAsciiAreDroppedBeforeIndexingAndSearching)
{
    EXPECT_EQ(ToSearchChars(u"H\u00e9S\tR 7~\u7ea2\x7f"), u"HSR 7~");
    std::unique_ptr<TSearch<Rec>> s(index({
        {"a", QStringLiteral("H\u00e9S"), "c", {}},     // indexed as HS
        {"b", QStringLiteral("\u7ea2\u70e7"), "c", {}}, // nothing left to index
    }));
    EXPECT_EQ(s->FirstSearchKeys().ToString(), "HS");
    EXPECT_EQ(query(*s, QStringLiteral("HS")).ids, "a");
    EXPECT_EQ(query(*s, QStringLiteral("H\u00e9")).next, "S");
    // Record b is still returned: source() gave it a pair, even though its value is empty, so it
    // does not count as lacking a search value.
    EXPECT_EQ(query(*s, QStringLiteral("\u7ea2")).ids, "a,b"); // nothing typed is the empty query

    // Values handed in raw by a source are held to the same range.
    TSearch<Rec> raw;
    // Constructing TSearchChars directly skips ToSearchChars, so Init has to drop U+0100 and
    // U+0001 itself and index the value as AB.
    raw.Init({{"r", {}, "c", {}}}, [](const Rec &, QList<TSearchPair> &search, QList<TFilterPair> &) {
        search.append(TSearchPair{QStringLiteral("PY"), TSearchChars(u"A\u0100B\u0001")});
    });
    EXPECT_EQ(raw.FirstSearchKeys().ToString(), "AB");
    EXPECT_EQ(query(raw, QStringLiteral("AB")).ids, "r");
    QList<Rec> result;
    TSearchCharSet next;
    // query() would filter the text first, so Get is called directly; A with U+0100 has to act as
    // A.
    raw.Get(QStringLiteral("PY"), TSearchChars(u"A\u0100"), QString(), QString(), result, next);
    EXPECT_EQ(ids(result), "r");
    EXPECT_EQ(next.ToString(), "B");
}

TEST(Search, EachCharacterIsListedOncePerRecordAndSearchName)
{
    std::unique_ptr<TSearch<Rec>> s(index({
        {"a", "ABAB", "c", "BB"},
        {"b", "BXB", "d", {}},
    }));
    // List keys are S for search or F for filter, then the name, then the character or filter
    // value. A occurs twice in ABAB but puts record a into its list once.
    EXPECT_EQ(s->ListLength(QStringLiteral("S:PY:A")), 1);
    EXPECT_EQ(s->ListLength(QStringLiteral("S:PY:B")), 2);
    EXPECT_EQ(s->ListLength(QStringLiteral("S:XX:B")), 1);
    // -1 means that no such list exists.
    EXPECT_EQ(s->ListLength(QStringLiteral("S:PY:Q")), -1);
    EXPECT_EQ(s->ListLength(QStringLiteral("F:SC:c")), 1);
    // S:PY:A, S:PY:B, S:PY:X, S:XX:B, F:SC:c, F:SC:d
    EXPECT_EQ(s->ListCount(), 6);
    // From the first B only: "BAB" continues with A, "BXB" with X.
    EXPECT_EQ(query(*s, QStringLiteral("B")).next, "AX");
    EXPECT_EQ(query(*s, QStringLiteral("BB")).ids, "");
    // A second search name is a search of its own.
    const Answer xx = query(*s, QStringLiteral("BB"), QString(), QStringLiteral("XX"));
    EXPECT_EQ(xx.ids, "a");
    EXPECT_EQ(query(*s, QStringLiteral("B"), QString(), QStringLiteral("XX")).next, "B");
    EXPECT_EQ(query(*s, QStringLiteral("A"), QString(), QStringLiteral("NO")).ids, "");
}

TEST(Search, RecordsWithFiltersButNoSearchValueAreLeftOut)
{
    TSearch<Rec> s;
    // This source leaves out pairs for empty values. filterOnly has a filter but no search pair
    // and is dropped from the data; bare has neither and stays, though the empty query alone
    // reaches it.
    s.Init({{"keep", "K", "c", {}}, {"filterOnly", {}, "c", {}}, {"bare", {}, {}, {}}},
           [](const Rec &r, QList<TSearchPair> &search, QList<TFilterPair> &filters) {
               if (!r.PY.isEmpty())
                   search.append(TSearchPair{QStringLiteral("PY"), ToSearchChars(r.PY)});
               if (!r.Class.isEmpty())
                   filters.append(TFilterPair{QStringLiteral("SC"), r.Class});
           });
    EXPECT_EQ(ids(s.Data()), "keep,bare");
    EXPECT_EQ(query(s, QString()).ids, "keep,bare");
    EXPECT_EQ(query(s, QString(), QStringLiteral("c")).ids, "keep");
    EXPECT_EQ(query(s, QStringLiteral("K")).ids, "keep");
}

TEST(Search, AFailedInitLeavesThePreviousIndexWorking)
{
    std::unique_ptr<TSearch<Rec>> s(index({{"hsr", "HSR", "hot", {}}}));

    try {
        s->Init({{"x", "X", "c", {}}}, nullptr);
        ADD_FAILURE() << "no error without a source";
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("AOnGetSource不能为空"));
    }
    EXPECT_FALSE(s->Initing());
    EXPECT_EQ(query(*s, QStringLiteral("H")).ids, "hsr");

    // A source that fails halfway: the half-built index is thrown away.
    bool initingSeen = false;
    int calls = 0;
    // Record a is already handed over when the call for b throws, so the empty answer for A below
    // shows that the partial index never became visible.
    EXPECT_THROW(s->Init({{"a", "A", "c", {}}, {"b", "B", "c", {}}},
                         [&](const Rec &r, QList<TSearchPair> &search, QList<TFilterPair> &f) {
                             // Initing() must be true while the source runs and false again after
                             // the exception.
                             initingSeen = s->Initing();
                             if (++calls == 2)
                                 throw QmrError(QStringLiteral("坏数据"));
                             source(r, search, f);
                         }),
                 QmrError);
    EXPECT_TRUE(initingSeen);
    EXPECT_FALSE(s->Initing());
    EXPECT_EQ(query(*s, QStringLiteral("H")).ids, "hsr");
    EXPECT_EQ(query(*s, QStringLiteral("A")).ids, "");
    EXPECT_EQ(s->FirstSearchKeys().ToString(), "HRS");

    // A good rebuild replaces everything.
    s->Init({{"a", "A", "c", {}}}, source);
    EXPECT_EQ(query(*s, QStringLiteral("H")).ids, "");
    EXPECT_EQ(query(*s, QString()).ids, "a");
    EXPECT_EQ(s->FirstSearchKeys().ToString(), "A");
}

TEST(Search, CharSetHasTheKeyboardsByteLayout)
{
    // The set covers codes 0 to 255 as 32 bytes: code c is bit c % 8 of byte c / 8. U+0100 is
    // ignored instead of wrapping round to 0, hence four members.
    TSearchCharSet set = TSearchCharSet::FromString(u"AHS\u00ff\u0100");
    EXPECT_EQ(set.Count(), 4); // 256 is outside the set
    EXPECT_TRUE(set.Contains(u'H'));
    EXPECT_FALSE(set.Contains(u'B'));
    EXPECT_FALSE(set.Contains(u'\u0100'));
    const std::array<uint8_t, 32> bytes = set.Bytes();
    // 'A' = 65 = 8 * 8 + 1, 'H' = 72 = 9 * 8 + 0, 'S' = 83 = 10 * 8 + 3, 255 = 31 * 8 + 7
    EXPECT_EQ(bytes[8], 0x02);
    EXPECT_EQ(bytes[9], 0x01);
    EXPECT_EQ(bytes[10], 0x08);
    EXPECT_EQ(bytes[31], 0x80);
    set.Exclude(u'H');
    EXPECT_EQ(set.ToString(), QStringLiteral("AS\u00ff"));
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
}
