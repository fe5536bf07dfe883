/*
 * Runs scanned text and cash amounts through the payment input helpers and compares the exact
 * results. A table pairs raw text with what ScannedInputText must return, and two plain tests pin
 * the log line for dropped input and the text of the cash code. The helpers are called directly,
 * with no dialog or server behind them.
 */
#include "payment/PayInput.h"

#include <gtest/gtest.h>

namespace {

struct InputCase {
    const char *name;
    QString raw;
    // std::nullopt means the input is dropped; an empty string means it is accepted with nothing
    // left in it.
    std::optional<QString> text;
};

class ScannedInput : public ::testing::TestWithParam<InputCase> {};

} // namespace

TEST_P(ScannedInput, IsTrimmedAndKeptOnlyWhenShortPrintableAscii)
{
    EXPECT_EQ(ScannedInputText(GetParam().raw), GetParam().text);
}

// Both sides of the length limit are covered: 128 characters pass, 129 give std::nullopt. The
// escape literal is split after \x1b because a hex escape would otherwise swallow the 34 that
// follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannedInput,
    ::testing::Values(InputCase{"Code", QStringLiteral("123"), QStringLiteral("123")},
                      InputCase{"TrimmedBlanksAndControls", QStringLiteral("\t\r 134567890 \n\x01"),
                                QStringLiteral("134567890")},
                      InputCase{"EmptyStaysAnInput", QString(), QString()},
                      InputCase{"OnlyBlanksIsEmpty", QStringLiteral(" \r\n"), QString()},
                      InputCase{"InnerBlankKept", QStringLiteral("FC#01#20.00/12.50/7.50"),
                                QStringLiteral("FC#01#20.00/12.50/7.50")},
                      InputCase{"At128", QString(128, QLatin1Char('7')), QString(128, QLatin1Char('7'))},
                      InputCase{"Over128", QString(129, QLatin1Char('7')), std::nullopt},
                      InputCase{"InnerControl",
                                QStringLiteral("12\x1b"
                                               "34"),
                                std::nullopt},
                      InputCase{"NotAscii", QStringLiteral("12付款34"), std::nullopt},
                      InputCase{"InnerFormatCharacter", QStringLiteral("12\u200b34"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScannedInput, DroppedLineNamesTheLengthNotTheCharacters)
{
    const QString line = DroppedInputLogLine(QStringLiteral("134567"));
    EXPECT_TRUE(line.contains(QStringLiteral("6")));
    EXPECT_FALSE(line.contains(QStringLiteral("1345")));
}

TEST(CashPayCode, ReceivedDueAndChangeWithTwoDecimals)
{
    // Multiplying before dividing keeps the cents: in integers 5 / 100 would already be 0.
    const auto money = [](int64_t cents) { return Currency::fromScaled(cents * Currency::Scale / 100); };
    EXPECT_EQ(CashPayCode(money(2000), money(1250), money(750)), QStringLiteral("FC#01#20.00/12.50/7.50"));
    EXPECT_EQ(CashPayCode(money(5), money(0), money(5)), QStringLiteral("FC#01#0.05/0.00/0.05"));
}
