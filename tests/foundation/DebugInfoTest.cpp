/*
 * Checks how DebugInfo trims its list of lines and hides it while debug mode is off. Lines and
 * mode belong to the whole process, so the fixture resets both before and after a test.
 */
#include "foundation/DebugInfo.h"

#include <gtest/gtest.h>

namespace {

class DebugInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DebugInfo::DebugInfoClear();
        DebugInfo::SetDebugMode(true);
    }
    void TearDown() override
    {
        DebugInfo::SetDebugMode(false);
        DebugInfo::DebugInfoClear();
    }
    static void add(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            DebugInfo::DebugInfoAdd(QString::number(i));
    }
};

// The 40th line triggers the cut down to the newest 20, here 21 to 40.
TEST_F(DebugInfoTest, KeepsUpTo39LinesThenTheNewest20)
{
    add(1, 39);
    ASSERT_EQ(DebugInfo::DebugInfoGet().size(), 39);
    EXPECT_EQ(DebugInfo::DebugInfoGet().front(), QStringLiteral("1"));
    add(40, 40);
    const QStringList lines = DebugInfo::DebugInfoGet();
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.front(), QStringLiteral("21"));
    EXPECT_EQ(lines.back(), QStringLiteral("40"));
}

TEST_F(DebugInfoTest, NothingIsKeptOrShownWhileDebugModeIsOff)
{
    add(1, 3);
    DebugInfo::SetDebugMode(false);
    add(4, 6);
    EXPECT_TRUE(DebugInfo::DebugInfoGet().isEmpty());
    DebugInfo::SetDebugMode(true);
    EXPECT_EQ(DebugInfo::DebugInfoGet(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

} // namespace
