/*
 * Checks the JSON helpers that work on raw text by comparing their output with the source spelling
 * and with what the parser and the indenting writer make of the same input. Inputs go in as views
 * over byte arrays, and the slices that come back are compared as text or parsed again. Long
 * numbers, trailing zeros and escapes are used because a trip through parsed values could change
 * their spelling.
 */
#include "foundation/JsonText.h"

#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

namespace {
// The view borrows the array's bytes, so it is valid only while the array lives unchanged. A
// temporary may be passed only where the result is used up within the same expression.
std::string_view view(const QByteArray &text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}
} // namespace

TEST(JsonText, CompactTextDropsOnlyTheBlanksOutsideStrings)
{
    const QByteArray text = "\xEF\xBB\xBF { \"a b\" :\r\n [ 1 , \"x \\\" y\" ,\t{ } ] , \"n\" : 1.50E+3 }";
    // mid(3) cuts off the three bytes of the UTF-8 byte order mark first, so the helper starts at
    // the blank before the brace.
    EXPECT_EQ(qjson::compactText(view(text.mid(3))), QByteArray(R"({"a b":[1,"x \" y",{}],"n":1.50E+3})"));
}

// Laid out from compact text, a value reads exactly as dumpIndented writes it.
TEST(JsonText, IndentTextLaysOutLikeTheWriter)
{
    const QByteArray texts[] = {
        R"({"z":1,"a":[1.5,-2,"中\"x",true,null,{},[]],"m":{"k":{"q":"\u0001"}},"e":[[[]]]})",
        "[]",
        "{}",
        R"("text")",
        "[{\"a\":[1,{\"b\":{}}]}]",
    };
    for (const QByteArray &t : texts) {
        const QByteArray compact = qjson::dumpCompact(qjson::parse(t));
        EXPECT_EQ(qjson::indentText(view(compact), 2), qjson::dumpIndented(qjson::parse(t), 2))
            << t.constData();
    }
    // Literals stay as they were written.
    EXPECT_EQ(qjson::indentText(view(QByteArray(R"({"t":123456789012345678901234567890,"r":1.10})")), 2),
              QByteArray("{\n  \"t\": 123456789012345678901234567890,\n  \"r\": 1.10\n}"));
}

TEST(JsonText, MembersAndElementsAreTheirTextAsWritten)
{
    const QByteArray text =
        R"({"Total" : 123456789012345678901234567890, "list":[1, {"a":[2,"],"]}, "x,]"] ,"s":"\u4e2d","Total":1.50})";
    // The brackets and commas inside "],"]" style strings must not end a value; otherwise the list
    // would be split in the wrong place.
    const std::vector<qjson::RawMember> members = qjson::rawMembers(view(text));
    ASSERT_EQ(members.size(), 3u);
    // A name given twice keeps its first place and takes its last value, as the parser reads it.
    EXPECT_EQ(members[0].name, "Total");
    EXPECT_EQ(members[0].value, "1.50");
    EXPECT_EQ(members[1].name, "list");
    EXPECT_EQ(members[2].value, R"("\u4e2d")");
    EXPECT_EQ(qjson::rawMember(view(text), "TOTAL"), std::optional<std::string_view>("1.50"));
    EXPECT_EQ(qjson::rawMember(view(text), "missing"), std::nullopt);

    const std::vector<std::string_view> elements = qjson::rawElements(members[1].value);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0], "1");
    EXPECT_EQ(elements[1], R"({"a":[2,"],"]})");
    EXPECT_EQ(elements[2], R"("x,]")");
    EXPECT_TRUE(qjson::rawElements(" [ ] ").empty());

    EXPECT_THROW(qjson::rawMembers("[1]"), QmrError);
    EXPECT_THROW(qjson::rawElements("{}"), QmrError);
}

// The lookup of the text finds the member find() finds, letter case and repeats included.
TEST(JsonText, MemberLookupAgreesWithTheParsedValue)
{
    const QByteArray text = R"({"lastTotal":"1","LASTTOTAL":"2","lastTotal":"3","data":{"x":1}})";
    const Json parsed = qjson::parse(text);
    for (const char *name : {"lasttotal", "LastTotal", "LASTTOTAL", "DATA"}) {
        const std::optional<std::string_view> raw = qjson::rawMember(view(text), name);
        ASSERT_TRUE(raw.has_value()) << name;
        // The expected value comes from find() itself, so the test holds the two lookups together
        // without fixing which of the three spellings wins.
        EXPECT_EQ(qjson::parse(QByteArray(raw->data(), qsizetype(raw->size()))), *qjson::find(parsed, name))
            << name;
    }
}
