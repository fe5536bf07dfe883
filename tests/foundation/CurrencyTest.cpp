/*
 * Pins a fixed-point money value that keeps four decimals in a 64-bit integer, so 12.5 is held as
 * 125000. One test turns text into that integer, the next turns it back into text, and the last
 * drives the arithmetic to the ends of the range, where an empty result takes the place of a
 * wrapped number.
 */
#include "foundation/Currency.h"

#include <gtest/gtest.h>

TEST(Currency, ParsesCheckedDecimalText)
{
    struct Case {
        const char *text;
        std::optional<int64_t> scaled;
    };
    const Case cases[] = {
        {"0", 0},
        {"12.5", 125000},
        {" 3.14159 ", 31416},     // fifth decimal rounds
        {"-0.00004", 0},
        {"-1.25", -12500},
        {"+7", 70000},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        {"922337203685477.5808", std::nullopt}, // one past the range
        {"99999999999999999999", std::nullopt},
        {"1,5", std::nullopt},                  // only '.' separates decimals
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto v = Currency::parse(QString::fromLatin1(c.text));
        ASSERT_EQ(v.has_value(), c.scaled.has_value()) << c.text;
        // The assertion above has matched both sides, so c.scaled holds a value here.
        if (v) {
            EXPECT_EQ(v->scaled(), *c.scaled) << c.text;
        }
    }
}

TEST(Currency, FormatsWithDotAndRounding)
{
    EXPECT_EQ(Currency::fromScaled(125000).toString(), "12.50");
    // 12.505 is halfway between two cents and rounds away from zero; its negative twin gives
    // -12.51.
    EXPECT_EQ(Currency::fromScaled(125050).toString(), "12.51");
    EXPECT_EQ(Currency::fromScaled(-125050).toString(), "-12.51");
    // -0.004 rounds to zero, which is printed without a minus sign.
    EXPECT_EQ(Currency::fromScaled(-40).toString(), "0.00");
    EXPECT_EQ(Currency::fromScaled(125000).toShortString(), "12.5");
    EXPECT_EQ(Currency::fromScaled(30000).toShortString(), "3");
    EXPECT_EQ(Currency::fromScaled(INT64_MIN).toString(4), "-922337203685477.5808");
}

TEST(Currency, ArithmeticNeverWraps)
{
    const Currency max = Currency::fromScaled(INT64_MAX);
    EXPECT_FALSE(max.checkedAdd(Currency::fromScaled(1)));
    EXPECT_FALSE(Currency::fromScaled(INT64_MIN).checkedSub(Currency::fromScaled(1)));
    EXPECT_FALSE(max.checkedMul(2));
    EXPECT_EQ(Currency::fromScaled(25000).checkedMul(3)->scaled(), 75000);
    EXPECT_FALSE(Currency::fromDouble(1e300));
    EXPECT_EQ(Currency::fromDouble(0.1)->scaled(), 1000);
    // INT64_MAX / 1000 fits as whole units but not once scaled by 10000.
    EXPECT_FALSE(Currency::fromUnits(INT64_MAX / 1000));
}
