#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

TEST(Json, LookupIgnoresCaseAndTakesFirstMatch)
{
    const Json j = qjson::parse(QByteArray(R"({"Code":1,"code":2,"data":{"Items":{"n":"x"}}})"));
    ASSERT_NE(qjson::find(j, "CODE"), nullptr);
    EXPECT_EQ(qjson::find(j, "CODE")->get<int>(), 1);
    ASSERT_NE(qjson::findPath(j, "DATA.items.N"), nullptr);
    EXPECT_EQ(qjson::toText(*qjson::findPath(j, "data.items.n")), "x");
    EXPECT_EQ(qjson::findPath(j, "data.missing.n"), nullptr);
    // An array has no named members, so the lookup answers null, as it does for a missing name.
    EXPECT_EQ(qjson::find(Json::array(), "x"), nullptr);
}

TEST(Json, TypedReadsFallBackToDefaults)
{
    const Json j = qjson::parse(QByteArray(R"({"s":"t","i":7,"f":1.5,"b":true,"n":null})"));
    EXPECT_EQ(qjson::getString(j, "S"), "t");
    EXPECT_EQ(qjson::getString(j, "i", "def"), "def");
    EXPECT_EQ(qjson::getInt(j, "I"), 7);
    // 1.5 is not cut down to 1: a fraction counts as the wrong type for an integer read, whereas
    // getDouble below accepts the integer 7 as 7.0.
    EXPECT_EQ(qjson::getInt(j, "f", -1), -1);
    EXPECT_DOUBLE_EQ(qjson::getDouble(j, "i"), 7.0);
    EXPECT_TRUE(qjson::getBool(j, "B"));
    EXPECT_EQ(qjson::getString(j, "n", "d"), "d");
}

TEST(Json, NumbersAsTextKeepTheirLiteral)
{
    const Json j = qjson::parse(QByteArray(R"({"q":2,"p":1.5,"neg":-3,"s":"a b","b":false,"o":{"x":1}})"));
    EXPECT_EQ(qjson::toText(j["q"]), "2");
    EXPECT_EQ(qjson::toText(j["p"]), "1.5");
    EXPECT_EQ(qjson::toText(j["neg"]), "-3");
    EXPECT_EQ(qjson::toText(j["s"]), "a b");
    EXPECT_EQ(qjson::toText(j["b"]), "false");
    EXPECT_EQ(qjson::toText(j["o"]), R"({"x":1})");
}

TEST(Json, ParseSkipsByteOrderMarkAndReportsErrors)
{
    EXPECT_EQ(qjson::parse(QByteArray("\xEF\xBB\xBF{\"a\":1}"))["a"], 1);
    EXPECT_THROW(qjson::parse(QByteArray("{\"a\":")), QmrError);
    // Empty input is an error too, not an empty document.
    EXPECT_THROW(qjson::parse(QByteArray("")), QmrError);
    // Member order survives a round trip: peers read some bodies positionally.
    const QByteArray text = R"({"z":1,"a":2,"m":[3,"中"]})";
    EXPECT_EQ(qjson::dumpCompact(qjson::parse(text)), text);
}

namespace {
QByteArray nested(int depth, char open = '[', char close = ']')
{
    return QByteArray(depth, open) + QByteArray(depth, close);
}
QString parseError(const QByteArray &text, const qjson::ParseLimits &limits = {})
{
    try {
        qjson::parse(text, limits);
    } catch (const QmrError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(Json, NestingBeyondTheLimitIsRefusedBeforeParsing)
{
    const QString tooDeep = QStringLiteral("JSON嵌套超过64层");
    struct Case {
        QByteArray text;
        QString error;
    } cases[] = {
        {nested(qjson::MaxDepth), QStringLiteral("<no error>")},
        {nested(qjson::MaxDepth + 1), tooDeep},
        {nested(qjson::MaxDepth + 1, '{', '}'), tooDeep}, // the limit comes first, the syntax after
        // About 200 KB: once enough to overflow the stack of whoever wrote it out.
        {nested(100000), tooDeep},
        {"{\"a\":" + nested(40) + ",\"b\":{\"c\":" + nested(qjson::MaxDepth - 2) + "}}",
         QStringLiteral("<no error>")},
        {"{\"a\":" + nested(40) + ",\"b\":{\"c\":" + nested(qjson::MaxDepth - 1) + "}}", tooDeep},
        // Brackets inside strings, escaped quotes included, are text.
        {"[\"" + QByteArray(200, '[') + "\\\"" + QByteArray(200, '{') + "\"]", QStringLiteral("<no error>")},
        // Depth is what is open at once, not how many containers there are.
        {QByteArray("[") + QByteArray("[],").repeated(500) + "[]]", QStringLiteral("<no error>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << c.text.left(80).constData();
    // The settings file and every other caller go through the same limit.
    EXPECT_EQ(parseError(QByteArray("\xEF\xBB\xBF") + nested(70)), tooDeep);
}

TEST(Json, ArraysLongerThanTheCapAreRefusedBeforeParsing)
{
    const qjson::ParseLimits three{qjson::MaxDepth, 3};
    const QString tooMany = QStringLiteral("JSON数组元素超过3个");
    struct Case {
        QByteArray text;
        QString error;
    } cases[] = {
        {"[1,2,3]", QStringLiteral("<no error>")},
        {"[1,2,3,4]", tooMany},
        {R"({"a":[{},{},{}],"b":[[1,2,3],[4,5,6],[]]})", QStringLiteral("<no error>")},
        {R"({"a":[{},{},{"x":[1,2,3,4]}]})", tooMany},
        // Commas of objects and of strings are not elements.
        {R"([{"a":1,"b":2,"c":3,"d":4},"w,x,y,z",3])", QStringLiteral("<no error>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseError(c.text, three), c.error) << c.text.constData();
    // All arrays together have their own cap: nested arrays would multiply the one of each.
    const qjson::ParseLimits inAll{qjson::MaxDepth, 3, 5};
    EXPECT_EQ(parseError("[[1,2],[3,4]]", inAll), QStringLiteral("JSON数组元素总数超过5个"));
    EXPECT_EQ(parseError(R"([[1],[2],{"a":[]}])", inAll), QStringLiteral("<no error>"));
    EXPECT_EQ(parseError(R"({"a":[1,2],"b":[3],"c":[4,5,6]})", inAll),
              QStringLiteral("JSON数组元素总数超过5个"));
    EXPECT_EQ(parseError(R"({"a":[1,2],"b":["[4,5,6]"]})", inAll), QStringLiteral("<no error>"));
    // Without a cap any length is read.
    EXPECT_EQ(qjson::parse(QByteArray("[") + QByteArray("0,").repeated(20000) + "0]").size(), 20001u);
}

TEST(Json, BoundedTextWritesWhatDumpWritesUpToTheLimit)
{
    const Json values[] = {
        qjson::parse(QByteArray(R"({"z":1,"a":[1.5,-2,"中\"x",true,null,{},[]],"m":{"k":{"q":"\u0001"}}})")),
        Json::array(),
        Json("text"),
        Json(12),
    };
    for (const Json &v : values) {
        EXPECT_EQ(qjson::boundedText(v, 1000), qjson::dumpCompactText(v));
        EXPECT_EQ(qjson::boundedText(v, 1000, 2), QString::fromUtf8(qjson::dumpIndented(v, 2)));
    }
    const Json big =
        qjson::parse(QByteArray("[") + QByteArray("{\"name\":\"红烧肉\"},").repeated(10000) + "1]");
    const QString cut = qjson::boundedText(big, 64);
    EXPECT_EQ(cut, qjson::dumpCompactText(big).left(64) + "...");
    // A long string is cut on a character, never inside one.
    const Json longText(std::string(300, 'a') + std::string("中文").append(3000, 'b'));
    EXPECT_EQ(qjson::boundedText(longText, 302), QStringLiteral("\"") + QString(300, 'a') + "中...");
    EXPECT_EQ(qjson::shortText(longText, 301), QString(300, 'a') + "中...");
    EXPECT_EQ(qjson::shortText(Json("短")), QStringLiteral("短"));
    EXPECT_EQ(qjson::shortText(Json()), QString());
    EXPECT_EQ(qjson::shortText(Json(1.5)), QStringLiteral("1.5"));
}
