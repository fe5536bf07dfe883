/*
 * Pins down how JSON text is parsed, searched and turned back into text. Lookups ignore case and
 * return a null pointer when nothing matches, while typed reads return the caller's default
 * instead of converting a value of another type. Malformed text is the case that raises QmrError.
 */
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
