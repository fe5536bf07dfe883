/*
 * Checks how network adapters are filtered, ordered and formatted. Most tests feed hand-made
 * interfaces to Select, so their results do not depend on the machine. The last one reads the real
 * system and asserts only that the loopback interface is seen but not listed, and that the cached
 * address agrees with a fresh lookup.
 */
#include "catering/AdapterInfo.h"

#include <gtest/gtest.h>

namespace {

using adapterinfo::RawInterface;

// The address is padded with blanks so that trimming can be checked on the result. Interfaces
// count as virtual here when both flags are false.
RawInterface raw(const char *name, QByteArray mac, bool physical, bool loopback = false)
{
    RawInterface r;
    r.name = QString::fromLatin1(name);
    r.hardwareAddress = std::move(mac);
    r.ip = QStringLiteral(" 192.168.7.2 ");
    r.mask = QStringLiteral("255.255.255.0");
    r.physical = physical;
    r.loopback = loopback;
    return r;
}

TEST(AdapterInfo, MacIsUpperCaseHexJoinedByDashes)
{
    EXPECT_EQ(adapterinfo::FormatMac(QByteArray::fromHex("001a2b3c4d5e")),
              QStringLiteral("00-1A-2B-3C-4D-5E"));
    // No address gives an empty text, not a row of dashes.
    EXPECT_EQ(adapterinfo::FormatMac(QByteArray()), QString());
}

TEST(AdapterInfo, SelectsInOrderAndSkipsLoopbackAndVirtualWhenAsked)
{
    const std::vector<RawInterface> system{raw("lo", QByteArray(6, '\0'), false, true),
                                           raw("docker0", QByteArray::fromHex("0242ac110002"), false),
                                           raw("enp3s0", QByteArray::fromHex("001a2b3c4d5e"), true),
                                           raw("wlp2s0", QByteArray::fromHex("a0b1c2d3e4f5"), true)};

    // The first flag asks for one entry only and the second for physical adapters only. With both
    // off, the loopback is still dropped, so four interfaces give three.
    const TIPAdapterInfoList all = adapterinfo::Select(system, false, false);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].ClassID, QStringLiteral("docker0"));

    const TIPAdapterInfoList physical = adapterinfo::Select(system, false, true);
    ASSERT_EQ(physical.size(), 2);
    EXPECT_EQ(physical[0].Name, QStringLiteral("enp3s0"));
    EXPECT_EQ(physical[0].Mac, QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(physical[0].IP, QStringLiteral("192.168.7.2")); // trimmed
    EXPECT_EQ(physical[0].IPMask, QStringLiteral("255.255.255.0"));

    const TIPAdapterInfoList first = adapterinfo::Select(system, true, true);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].Name, QStringLiteral("enp3s0"));
    // With only loopback and virtual interfaces the list is empty; Select does not fall back to a
    // virtual one.
    EXPECT_TRUE(adapterinfo::Select({system[0], system[1]}, true, true).isEmpty());
}

TEST(AdapterInfo, ListHoldsAtMost255)
{
    std::vector<RawInterface> many;
    // All 300 would qualify, so only the limit can shorten the list, and the surplus is dropped
    // without an error.
    for (int i = 0; i < 300; ++i)
        many.push_back(raw("eth", QByteArray(6, char(i)), true));
    EXPECT_EQ(adapterinfo::Select(many, false, false).size(), MaxIPAdapterInfos);
}

TEST(AdapterInfo, ReadsThisMachinesInterfaces)
{
    const std::vector<RawInterface> system = adapterinfo::ReadSystemInterfaces();
    bool sawLoopback = false;
    for (const RawInterface &r : system)
        sawLoopback = sawLoopback || (r.loopback && r.name == QStringLiteral("lo"));
    EXPECT_TRUE(sawLoopback);
    for (const TIPAdapterInfo &a : GetIPAdapterInfos(false, false))
        EXPECT_NE(a.ClassID, QStringLiteral("lo"));
    // Cached once found; on a machine without a physical adapter it stays empty.
    CYResetAdapterCache();
    // The reset above forces a new lookup. Without a physical adapter both sides are empty and the
    // comparison still holds.
    EXPECT_EQ(CYAdapterMac(), GetFirstIPAdapterInfo(true).Mac);
}

} // namespace
