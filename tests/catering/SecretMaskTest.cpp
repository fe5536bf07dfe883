#include "catering/SecretMask.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMask, MasksSecretMembersInJsonText)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"payCode":"281234567890123456","equipCode":"POS01"})",
         R"({"payCode":"****3456","equipCode":"POS01"})"},
        // Any letter case, any depth, arrays of objects too.
        {R"({"a":{"CARDNO":"6222000011112222"},"l":[{"TokenId":"tok-abcdefgh"}]})",
         R"({"a":{"CARDNO":"****2222"},"l":[{"TokenId":"****efgh"}]})"},
        // Short values give nothing away; numbers are masked as well.
        {R"({"pin":"1234"})", R"({"pin":"****"})"},
        {R"({"cardNo":62220000111122})", R"({"cardNo":"****1122"})"},
        // Blanks and line breaks of indented text stay as they were.
        {"{\n  \"payCode\" : \"281234567890123456\"\n}", "{\n  \"payCode\" : \"****3456\"\n}"},
        // An escaped member name is still that member.
        {R"({"pay\u0043ode":"281234567890123456"})", R"({"pay\u0043ode":"****3456"})"},
        // Not members: a name as a value, a name in an array, a longer name.
        {R"({"note":"payCode","x":["pin","123456789"],"payCodeType":"123456789"})",
         R"({"note":"payCode","x":["pin","123456789"],"payCodeType":"123456789"})"},
        // Truncated text (an answer cut off) is still masked.
        {R"({"code":1,"data":{"cardNo":"62220000111122)", R"({"code":1,"data":{"cardNo":"****1122")"},
        // Escapes inside a value count as the characters they stand for.
        {R"({"pin":"12345678\"9"})", R"({"pin":"****78\"9"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecretsInJsonText(QByteArray(c.in)), QByteArray(c.out)) << c.in;
}

TEST(SecretMask, MaskKeepsAtMostFourCharacters)
{
    EXPECT_EQ(MaskSecretValue(QString()), QStringLiteral("****"));
    EXPECT_EQ(MaskSecretValue(QStringLiteral("1234567")), QStringLiteral("****"));
    EXPECT_EQ(MaskSecretValue(QStringLiteral("12345678")), QStringLiteral("****5678"));
    EXPECT_EQ(MaskSecretValue(QString::fromUtf8("卡号一二三四五六七八")), QString::fromUtf8("****五六七八"));
}

TEST(SecretMask, SecretMemberValuesAreFoundAtAnyDepth)
{
    const Json request = Json::parse(R"({"payCode":"281234567890123456","Pin":"1234","tokenId":"",
        "list":[{"cardNo":62220000111122}],"x":{"TOKENID":"tok-abcdefgh"},"note":"281234567890123456",
        "again":{"payCode":"281234567890123456"}})");
    QStringList values = SecretMemberValues(request);
    values.sort();
    EXPECT_EQ(values, (QStringList{"1234", "281234567890123456", "62220000111122", "tok-abcdefgh"}));

    // A peer's value nested far deeper than any call stack would go.
    Json deep = Json{{"cardNo", "6222000011112222"}};
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_EQ(SecretMemberValues(deep), QStringList{"6222000011112222"});
}

TEST(SecretMask, MasksValuesWhereverTheyAppear)
{
    const QStringList values{"281234567890123456", "6222000011112222", "1234", "123", "", "78901234"};
    struct Case {
        QString in, out;
    } cases[] = {
        {"支付码281234567890123456已失效", "支付码****3456已失效"},
        {"281234567890123456/281234567890123456", "****3456/****3456"},
        {"卡6222000011112222, pin=1234", "卡****2222, pin=****"},
        // The longer value is masked whole, not the shorter one ("78901234") inside it.
        {"281234567890123456", "****3456"},
        {"78901234", "****1234"},
        // Shorter than four characters: left alone, it would mask ordinary text.
        {"123 items", "123 items"},
        {"nothing secret", "nothing secret"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskSecretValues(c.in, values), c.out) << c.in.toStdString();
}

} // namespace
