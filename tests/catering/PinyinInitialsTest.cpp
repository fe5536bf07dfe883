#include "catering/PinyinInitials.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace {

struct Case {
    const char *text; // UTF-8
    const char *initials;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.text << " -> " << c.initials;
}

class PinyinText : public ::testing::TestWithParam<Case> {};

TEST_P(PinyinText, GivesInitials)
{
    const Case &c = GetParam();
    EXPECT_EQ(PinyinInitials(QString::fromUtf8(c.text)), QString::fromUtf8(c.initials)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinyinText,
    ::testing::Values(
        // Names as the cashier's search keyboard sees them.
        Case{"红烧肉", "HSR"}, Case{"A5套餐", "A5TC"}, Case{"hsr", "HSR"}, Case{"鱼香肉丝 2份", "YXRS 2F"},
        // Ends of first-level runs: 澳 B0C4 / 芭 B0C5, 哈 B9FE, 哦 C5B6, 座 D7F9, 贰 B7A1.
        Case{"澳芭哈哦座贰", "ABHOZE"},
        // 参 (B2CE) sits alone in its run with S.
        Case{"参", "S"},
        // Second-level characters with a single reading.
        Case{"亍", "C"}, Case{"丌", "J"}, Case{"邸", "D"}, Case{"琛", "C"}, Case{"怼", "D"}, Case{"逍", "X"},
        Case{"稹", "Z"}, Case{"齄", "Z"},
        // Ideographic comma and full stop; full-width ASCII keeps its case.
        Case{"、。", ",."}, Case{"Ａｂ１", "Ab1"},
        // GBK characters outside GB2312 are one "_" each and the letters after
        // them stay right: 丂 (8140, lead below A0), 癅 (B040), 饸饹 (F09A F09B).
        Case{"丂a", "_A"}, Case{"癅b", "_B"}, Case{"饸饹面", "__M"},
        // Not in GBK at all: one "?" for the character, surrogate pair included.
        Case{"😀x", "?X"}, Case{"", ""}));

TEST(PinyinGbk, ReadsBytesByTheRules)
{
    struct ByteCase {
        QByteArray gbk;
        QString initials;
    } cases[] = {
        {QByteArray("\xA1\xA4", 2), QStringLiteral("_")},          // another A1 symbol
        {QByteArray("\xA3\xC1\xA3\xE1", 4), QStringLiteral("Aa")}, // full-width A a
        {QByteArray("\xB0\xA1", 2), QStringLiteral("A")},          // 啊, first of all
        {QByteArray("\xD8\x7F", 2), QStringLiteral("_")},          // second level, trail out of range
        {QByteArray("\xF8\xA1", 2), QStringLiteral("_")},          // past the second level
        {QByteArray("a\xB0", 2), QStringLiteral("A_")},            // lead byte cut off at the end
        {QByteArray("z\x80!", 3), QString::fromLatin1("Z\x80!")},  // other single bytes kept
    };
    for (const auto &c : cases)
        EXPECT_EQ(PinyinInitialsOfGbk(c.gbk), c.initials) << c.gbk.toHex().constData();
}

TEST(PinyinGbk, EncodesThroughGbk)
{
    EXPECT_EQ(EncodeGbk(QStringLiteral("红A")), QByteArray("\xBA\xEC"
                                                           "A"));
    EXPECT_EQ(EncodeGbk(QString::fromUtf8("饸")), QByteArray("\xF0\x9A"));
    // A lone surrogate is one unrepresentable character.
    EXPECT_EQ(EncodeGbk(QString(QChar(0xD800)) + QLatin1Char('x')), QByteArray("?x"));
}

TEST(PinyinGbk, ConvertsOnManyThreadsAtOnce)
{
    // Each thread has its own converter; shared state would garble results.
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 500; ++i)
                if (PinyinInitials(QStringLiteral("红烧肉%1").arg(i)) != QStringLiteral("HSR%1").arg(i))
                    ++wrong[size_t(t)];
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
