/*
 * Pins how JSON text is turned into records through their field tables, covering values, defaults,
 * accepted conversions and the exact error texts. TSample has a field of each supported kind and
 * nests TInner both directly and in a list, so one record reaches the different branches. sample()
 * supplies the two members that may not be missing, which lets a test vary a single field.
 * Failures are mostly compared as whole strings, so the wording and the nesting of the brackets
 * are part of what is fixed here.
 */
#include "foundation/JsonMapping.h"
#include "AiTestUtil.h"

#include <gtest/gtest.h>

using aitest::errorOf;
using jsonmap::field;

namespace {

enum class TColor { Red, Green, Blue };

} // namespace

// An explicit specialization has to stand in a namespace that encloses the template, so the
// unnamed namespace is closed before it and opened again afterwards. It also has to come before
// the field table that uses the enumeration.
template <> struct jsonmap::MapEnum<TColor> {
    static constexpr const char *Name = "TColor";
    // The highest ordinal allowed, not the number of values: 2 is Blue and passes, 3 is refused.
    // It must be raised when a value is added to TColor.
    static constexpr int64_t Max = 2;
};

namespace {

struct TInner {
    QString Name;
    int32_t Count = 0;

    // Appears in the error texts, for example as the holder in "JSON节点不是对象[TInner][5]".
    static constexpr const char *MapTypeName = "TInner";
    static const jsonmap::FieldTable<TInner> &MapFields()
    {
        // Built once on first use and then shared, so handing out a reference is fine for the life
        // of the program.
        static const jsonmap::FieldTable<TInner> t{
            field<&TInner::Name>("Name", TMapJSONAttribut("name", "")),
            field<&TInner::Count>("Count", TMapJSONAttribut("count", int32_t(0))),
        };
        return t;
    }
};

// Every kind of field, with defaults that are not the zero value so a test
// can tell "took the default" from "left at zero".
struct TSample {
    QString Text;
    int32_t Small = 0;
    int64_t Big = 0;
    uint8_t Byte = 0;
    double Ratio = 0;
    Currency Money;
    bool Flag = false;
    TColor Color = TColor::Red;
    TInner Inner;
    QList<TInner> List;
    int Untouched = 7; // no attribute: the mapping never writes it

    static constexpr const char *MapTypeName = "TSample";
    static const jsonmap::FieldTable<TSample> &MapFields()
    {
        // A row ties a member to two names: the first is shown in errors and the one in the
        // attribute is looked up in the JSON. A failure on "small" is thus reported as [Small].
        // The last argument is the default, and nested records and lists pass nullptr there.
        static const jsonmap::FieldTable<TSample> t{
            field<&TSample::Text>("Text", TMapJSONAttribut("text", "dflt")),
            field<&TSample::Small>("Small", TMapJSONAttribut("small", int32_t(42))),
            field<&TSample::Big>("Big", TMapJSONAttribut("big", int64_t(-5))),
            field<&TSample::Byte>("Byte", TMapJSONAttribut("byte", int32_t(0))),
            field<&TSample::Ratio>("Ratio", TMapJSONAttribut("ratio", 0.25)),
            field<&TSample::Money>("Money", TMapJSONAttribut("money", Currency::fromScaled(15000))),
            field<&TSample::Flag>("Flag", TMapJSONAttribut("flag", false)),
            field<&TSample::Color>("Color", TMapJSONAttribut("color", int32_t(0))),
            field<&TSample::Inner>("Inner", TMapJSONAttribut("inner", nullptr)),
            field<&TSample::List>("List", TMapJSONAttribut("list", nullptr)),
        };
        return t;
    }
};

// The members every TSample text needs so that one test looks at one field.
QByteArray sample(const char *members)
{
    // Flag and Color fail when their member is missing, in spite of the defaults in the table, so
    // both are always written.
    QByteArray text = R"({"flag":true,"color":1)";
    // The comma is added only when something follows. An empty string gives
    // {"flag":true,"color":1}, which must remain valid JSON.
    if (*members)
        text += QByteArray(",") + members;
    return text + "}";
}

} // namespace

TEST(JsonMapping, FillsEveryKindOfField)
{
    const TSample s = MapFromJson<TSample>(QByteArray(
        R"({"text":"菜","small":-3,"big":9007199254740993,"byte":255,"ratio":2,"money":1.25,"flag":true,"color":2,)"
        R"("inner":{"name":"a","count":1},"list":[{"name":"b","count":2},{"name":"c"}]})"));
    EXPECT_EQ(s.Text, QStringLiteral("菜"));
    EXPECT_EQ(s.Small, -3);
    // This is 2 to the power of 53 plus 1, which a double cannot hold. It would come back as
    // ...992 if the value passed through floating point on the way.
    EXPECT_EQ(s.Big, 9007199254740993LL);
    EXPECT_EQ(s.Byte, 255);
    EXPECT_DOUBLE_EQ(s.Ratio, 2.0); // an integer is accepted by a floating field
    // Currency counts in ten-thousandths, so 1.25 becomes 12500.
    EXPECT_EQ(s.Money.scaled(), 12500);
    EXPECT_TRUE(s.Flag);
    EXPECT_EQ(s.Color, TColor::Blue); // the highest ordinal is accepted
    EXPECT_EQ(s.Inner.Name, "a");
    ASSERT_EQ(s.List.size(), 2);
    EXPECT_EQ(s.List[0].Name, "b");
    EXPECT_EQ(s.List[1].Name, "c");
    // The second list element has no "count" and takes the default from TInner's own table.
    EXPECT_EQ(s.List[1].Count, 0);
    EXPECT_EQ(s.Untouched, 7);
}

TEST(JsonMapping, MissingAndNullMembersTakeTheDefaults)
{
    // Two members are null and the others are absent, and both cases must lead to the same
    // defaults.
    const TSample s = MapFromJson<TSample>(sample(R"("text":null,"ratio":null)"));
    EXPECT_EQ(s.Text, "dflt");
    EXPECT_EQ(s.Small, 42);
    EXPECT_EQ(s.Big, -5);
    EXPECT_DOUBLE_EQ(s.Ratio, 0.25);
    EXPECT_EQ(s.Money.scaled(), 15000);
    EXPECT_EQ(s.Inner.Name, "");
    EXPECT_TRUE(s.List.isEmpty());
}

TEST(JsonMapping, MissingNestedRecordIsZeroedAndMissingArrayIsKept)
{
    TSample s;
    // Both members are filled beforehand, because FromJson writes into an existing record. Only
    // with old content in place can a reset be told from a member that was left alone.
    s.Inner = TInner{"old", 9};
    s.List = {TInner{"kept", 1}};
    const Json bare = qjson::parse(sample(""));
    jsonmap::FromJson(&bare, s);
    EXPECT_EQ(s.Inner.Name, "");
    EXPECT_EQ(s.Inner.Count, 0);
    ASSERT_EQ(s.List.size(), 1);
    EXPECT_EQ(s.List[0].Name, "kept");

    // An empty array member does replace what was there.
    const Json emptyList = qjson::parse(sample(R"("list":[])"));
    jsonmap::FromJson(&emptyList, s);
    EXPECT_TRUE(s.List.isEmpty());
}

TEST(JsonMapping, NamesIgnoreLetterCaseAndUnknownMembersAreIgnored)
{
    // Upper case and mixed case both find their field, inside the nested record too. The member
    // "other" belongs to no field and must not cause an error.
    const TSample s = MapFromJson<TSample>(
        QByteArray(R"({"FLAG":1,"Color":0,"Text":"x","other":[1,2],"INNER":{"NAME":"n"}})"));
    EXPECT_EQ(s.Text, "x");
    EXPECT_TRUE(s.Flag);
    EXPECT_EQ(s.Inner.Name, "n");
}

TEST(JsonMapping, BooleansFromFlagsNumbersAndTexts)
{
    // Numbers other than zero count as true, including 2 and the fraction 0.5. Texts are accepted
    // as true or false in any letter case, or as "1" and "0".
    const struct {
        const char *value;
        bool expected;
    } accepted[] = {{"true", true},        {"false", false}, {"1", true},         {"0", false},
                    {"2", true},           {"0.5", true},    {R"("true")", true}, {R"("TRUE")", true},
                    {R"("False")", false}, {R"("1")", true}, {R"("0")", false}};
    for (const auto &c : accepted) {
        const QByteArray text = QByteArray(R"({"color":0,"flag":)") + c.value + "}";
        EXPECT_EQ(MapFromJson<TSample>(text).Flag, c.expected) << c.value;
    }
    // The inner text is only the innermost bracket of the message; the loop below wraps it in the
    // part that is the same for all rows. A missing member and an explicit null are refused with
    // different texts, although a string field takes its default in both cases.
    const struct {
        const char *text;
        const char *inner;
    } refused[] = {
        {R"({"color":0})", "缺少成员[flag]"},
        {R"({"color":0,"flag":null})", "不是布尔值[null]"},
        {R"({"color":0,"flag":"yes"})", R"(不是布尔值["yes"])"},
        {R"({"color":0,"flag":""})", R"(不是布尔值[""])"},
        {R"({"color":0,"flag":[true]})", "不是布尔值[[true]]"},
        {R"({"color":0,"flag":{}})", "不是布尔值[{}]"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(
            errorOf([&] { MapFromJson<TSample>(QByteArray(c.text)); }),
            QStringLiteral("映射数据失败[_FromJson失败[TSample][Flag][%1]]").arg(QString::fromUtf8(c.inner)))
            << c.text;
}

TEST(JsonMapping, EnumerationRange)
{
    // Both ends of the range are checked, and the text names the limit that was broken: 3 is above
    // Max[2] and -1 is below Min[0].
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(QByteArray(R"({"flag":1,"color":3})")); }),
              "映射数据失败[_FromJson失败[TSample][Color][枚举类型[TColor]超出范围[V[3] > Max[2]]]]");
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(QByteArray(R"({"flag":1,"color":-1})")); }),
              "映射数据失败[_FromJson失败[TSample][Color][枚举类型[TColor]超出范围[V[-1] < Min[0]]]]");
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(QByteArray(R"({"flag":1})")); }),
              "映射数据失败[_FromJson失败[TSample][Color][缺少成员[color]]]");
    // A boolean accepts the text "1", but an enumeration takes its ordinal only as a number.
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(QByteArray(R"({"flag":1,"color":"1"})")); }),
              "映射数据失败[_FromJson失败[TSample][Color][类型不匹配[文本 -> TColor]]]");
}

TEST(JsonMapping, WrongValueTypesFailWithTheTypeAndField)
{
    // The kind of the JSON number matters, not just its value, so 2.0 is refused for an integer
    // field although it is whole. Range errors use the same text as type errors: 3000000000 is
    // above the 32-bit limit of 2147483647, and 256 and -1 do not fit a byte.
    const struct {
        const char *members;
        const char *field;
        const char *inner;
    } cases[] = {
        {R"("text":5)", "Text", "类型不匹配[整数 -> string]"},
        {R"("text":true)", "Text", "类型不匹配[布尔值 -> string]"},
        {R"("text":{"a":1})", "Text", "类型不匹配[JSON对象 -> string]"},
        {R"("small":"5")", "Small", "类型不匹配[文本 -> Integer]"},
        {R"("small":1.5)", "Small", "类型不匹配[浮点数 -> Integer]"},
        {R"("small":2.0)", "Small", "类型不匹配[浮点数 -> Integer]"},
        {R"("small":3000000000)", "Small", "类型不匹配[整数 -> Integer]"},
        {R"("byte":256)", "Byte", "类型不匹配[整数 -> Byte]"},
        {R"("byte":-1)", "Byte", "类型不匹配[整数 -> Byte]"},
        {R"("big":[1])", "Big", "类型不匹配[JSON数组 -> Int64]"},
        {R"("ratio":"0.5")", "Ratio", "类型不匹配[文本 -> Double]"},
        {R"("money":"1.5")", "Money", "类型不匹配[文本 -> Currency]"},
        {R"("inner":5)", "Inner", "JSON节点不是对象[TInner][5]"},
        {R"("list":{"name":"x"})", "List", R"(JSON节点不是数组[{"name":"x"}])"},
    };
    // The arg() call with two arguments fills both places in one pass, so a percent sign inside an
    // inserted text could not be mistaken for a placeholder.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { MapFromJson<TSample>(sample(c.members)); }),
                  QStringLiteral("映射数据失败[_FromJson失败[TSample][%1][%2]]")
                      .arg(QLatin1String(c.field), QString::fromUtf8(c.inner)))
            << c.members;
}

TEST(JsonMapping, ErrorsNestOneLevelPerRecord)
{
    // The second element fails: the inner record's type and field sit inside the outer brackets.
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(sample(R"("list":[{"count":1},{"count":"x"}])")); }),
              "映射数据失败[_FromJson失败[TSample][List][_FromJson失败[TInner][Count][类型不匹配[文本 -> "
              "Integer]]]]");
    // The element 7 is no object, so the mapping stops before it reaches a field of TInner and the
    // text has no field bracket for that level.
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(sample(R"("list":[{"count":1},7])")); }),
              "映射数据失败[_FromJson失败[TSample][List][JSON节点不是对象[TInner][7]]]");
}

TEST(JsonMapping, JsonGetFailureNamesTheMemberAndItsHolder)
{
    // The number is the largest unsigned 64-bit value: the parser accepts it, but it does not fit
    // Int64. The failure therefore comes from reading the member, and the text quotes the whole
    // object that holds it.
    EXPECT_EQ(
        errorOf(
            [] { MapFromJson<TSample>(QByteArray(R"({"flag":1,"color":0,"big":18446744073709551615})")); }),
        "映射数据失败[_FromJson失败[TSample][Big][_JsonGet[Name:[big]; Q:[{\"flag\":1,\"color\":0,\"big\":"
        "18446744073709551615}]]失败[整数超出Int64范围[18446744073709551615]]]]");
}

TEST(JsonMapping, TextThatIsNotJsonOrNotAnObject)
{
    // The samples range from empty text to a trailing comma, and the last has a byte-order mark
    // before broken text. The start and the end of the message are compared, because what lies
    // between is the detail of the parse failure.
    for (const char *text : {"", "{", "not json", R"({"flag":true,})", "\xEF\xBB\xBF{x}"}) {
        const QString e = errorOf([&] { MapFromJson<TSample>(QByteArray(text)); });
        EXPECT_TRUE(e.startsWith("映射数据失败[解析JSON失败[")) << text << " -> " << e.toStdString();
        EXPECT_TRUE(e.endsWith("]]")) << e.toStdString();
    }
    // This text is valid JSON, so it passes the parser and fails one step later with the text for
    // a node of the wrong kind.
    EXPECT_EQ(errorOf([] { MapFromJson<TSample>(QByteArray("[1,2]")); }),
              "映射数据失败[JSON节点不是对象[TSample][[1,2]]]");
    // A byte-order mark in front of valid text is no fault.
    EXPECT_EQ(MapFromJson<TSample>(QByteArray("\xEF\xBB\xBF{\"flag\":1,\"color\":0,\"text\":\"b\"}")).Text,
              "b");
    // UTF-16 text goes through the same road.
    EXPECT_EQ(MapFromJson<TSample>(QStringLiteral(R"({"flag":1,"color":0,"text":"汤"})")).Text,
              QStringLiteral("汤"));
}
