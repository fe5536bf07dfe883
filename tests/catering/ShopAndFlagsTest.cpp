/*
 * Checks the shop, brand, plugin and setting lookups against a fake catering server: a test
 * scripts an answer, makes the call, then compares both the result and the number of requests the
 * server saw. Those counts tell a kept value from a fresh one, since the shop is asked for again
 * on each call while brand, plugin and setting values stay after a success. One-time answers must
 * be queued before the call that is to use them. CYFinalize drops the brand but not the setting
 * values.
 */
#include "CateringFixture.h"

namespace {

using cytest::messageOf;
using ShopAndFlags = CateringTest;

TEST_F(ShopAndFlags, ShopReadsTextsInAnyLetterCase)
{
    const TShopInfo shop = CYGetShopInformation();
    EXPECT_EQ(shop.ID, QStringLiteral("1001"));
    EXPECT_EQ(shop.Code, QStringLiteral("S001"));
    EXPECT_EQ(shop.GID, QStringLiteral("1"));
    EXPECT_EQ(shop.GName, QStringLiteral("示例餐饮集团"));

    // The keys now differ in letter case from one another, and both ids are JSON numbers that must
    // come out as the texts "1001" and "7". The code is left out and reads as an empty string, not
    // as an error.
    server.answerDataOnce(cypath::shop, Json{{"ID", 1001}, {"Name", "店"}, {"centershopid", 7}});
    const TShopInfo other = CYGetShopInformation();
    EXPECT_EQ(other.ID, QStringLiteral("1001"));
    EXPECT_EQ(other.Name, QStringLiteral("店"));
    EXPECT_EQ(other.GID, QStringLiteral("7"));
    EXPECT_EQ(other.Code, QString());

    // Code 1 alone is not enough: without a data member the call raises. The failed call still
    // counts as a request, which makes three.
    server.answerOnce(cypath::shop, ScriptedAnswer::json(R"({"code":1,"msg":""})"));
    EXPECT_EQ(messageOf([] { CYGetShopInformation(); }), QStringLiteral("缺少data数据"));
    EXPECT_EQ(requestsTo(cypath::shop), 3u); // no cache
}

TEST_F(ShopAndFlags, BrandIsLoadedOnceWithItsLogo)
{
    const TBOInfo brand = CYGetLoginLogoTitle();
    EXPECT_EQ(brand.Title, QStringLiteral("Menuvo 示例食堂"));
    ASSERT_TRUE(brand.hasIcon());
    // The escape ends after 89 because P is no hex digit, so this compares the first four bytes of
    // a PNG signature.
    EXPECT_TRUE(brand.ICON.startsWith("\x89PNG"));
    const TBOInfo again = CYGetLoginLogoTitle();
    EXPECT_EQ(again.Title, brand.Title);
    // Comparing addresses instead of bytes is deliberate: a second download would hold equal bytes
    // in another buffer.
    EXPECT_EQ(again.ICON.constData(), brand.ICON.constData()); // the module's one image, shared
    EXPECT_EQ(requestsTo(cypath::brand), 1u);
    EXPECT_EQ(requestsTo("/zq8/canyin/static/brand/logo.png"), 1u);
    // The logo download is not a logged request.
    EXPECT_EQ(logEntries().size(), 1u);
}

TEST_F(ShopAndFlags, FailedLogoKeepsTheTitleAndCountsAsLoaded)
{
    // Only the image request fails here. The brand answer itself was good, so the result is kept
    // without an icon and the second call sends no new brand request.
    server.answerOnce("/zq8/canyin/static/brand/logo.png", ScriptedAnswer::json("", 404, "Not Found"));
    const TBOInfo brand = CYGetLoginLogoTitle();
    EXPECT_EQ(brand.Title, QStringLiteral("Menuvo 示例食堂"));
    EXPECT_FALSE(brand.hasIcon());
    EXPECT_FALSE(CYGetLoginLogoTitle().hasIcon());
    EXPECT_EQ(requestsTo(cypath::brand), 1u);
}

TEST_F(ShopAndFlags, OversizedLogoCountsAsNoLogo)
{
    // One byte over 8 MiB: 8388608 + 1 = 8388609. The title must survive the refused image.
    server.setBrand(QStringLiteral("大"), QStringLiteral("/big.png"), QByteArray(8 * 1024 * 1024 + 1, 'x'));
    const TBOInfo brand = CYGetLoginLogoTitle();
    EXPECT_EQ(brand.Title, QStringLiteral("大"));
    EXPECT_FALSE(brand.hasIcon());
}

TEST_F(ShopAndFlags, LogoPathMustBeAPlainPathOnTheCateringHost)
{
    // The first two rows name another host, the third has no leading slash, the next three contain
    // a space, a line break or a tab, and the last is empty.
    const QString unsafe[] = {QStringLiteral("//evil.example/x.png"),
                              QStringLiteral("http://evil.example/x.png"),
                              QStringLiteral("logo.png"),
                              QStringLiteral("/a b.png"),
                              QStringLiteral("/a.png\r\nHost: evil"),
                              QStringLiteral("/a\t.png"),
                              QString()};
    for (const QString &path : unsafe) {
        // A restart forgets the brand of the previous row; without it the later rows would be
        // answered from memory and send no request at all.
        CYFinalize();
        CYInitialize();
        server.http().clearRequests();
        server.answerDataOnce(
            cypath::brand,
            Json{{"titleMode", 2}, {"title", "T"}, {"logoMode", 2}, {"logoArr", qjson::toStd(path)}});
        const TBOInfo brand = CYGetLoginLogoTitle();
        EXPECT_EQ(brand.Title, QStringLiteral("T")) << path.toStdString();
        EXPECT_FALSE(brand.hasIcon()) << path.toStdString();
        EXPECT_EQ(server.http().requestCount(), 1u) << path.toStdString(); // no download tried
    }
    // A query string after the path is accepted.
    EXPECT_TRUE(CYIsSafeLogoPath(QStringLiteral("/zq8/img/logo.png?v=2")));
}

TEST_F(ShopAndFlags, BrandModesOtherThanTwoGiveNothing)
{
    // Title and logo are both filled in, so the empty result can only come from the modes being 1
    // instead of 2.
    server.answerDataOnce(cypath::brand, Json{{"titleMode", 1},
                                              {"title", "T"},
                                              {"logoMode", 1},
                                              {"logoArr", "/zq8/canyin/static/brand/logo.png"}});
    const TBOInfo brand = CYGetLoginLogoTitle();
    EXPECT_EQ(brand.Title, QString());
    EXPECT_FALSE(brand.hasIcon());
}

TEST_F(ShopAndFlags, FailedBrandRequestIsAskedAgain)
{
    // Unlike the shop lookup, this one swallows the server's failure and returns an empty brand
    // that is not kept.
    server.answerFailureOnce(cypath::brand, 0, QStringLiteral("维护中"));
    const TBOInfo first = CYGetLoginLogoTitle(); // no error, an empty brand
    EXPECT_EQ(first.Title, QString());
    EXPECT_FALSE(first.hasIcon());
    // An answer with no logo fields still counts as loaded: the third call is served from memory,
    // so the total is the failed request plus this one.
    server.answerOnce(cypath::brand, FakeCateringServer::ok(Json{{"titleMode", 2}, {"title", "好"}}));
    EXPECT_EQ(CYGetLoginLogoTitle().Title, QStringLiteral("好"));
    EXPECT_EQ(CYGetLoginLogoTitle().Title, QStringLiteral("好"));
    EXPECT_EQ(requestsTo(cypath::brand), 2u);
}

TEST_F(ShopAndFlags, PluginFlagIsCachedOnlyAfterSuccess)
{
    // A failed request reads as "off" without raising, and the next call asks again.
    server.answerOnce(cypath::plugin, ScriptedAnswer::json("", 503, "Service Unavailable"));
    EXPECT_FALSE(CYIsPluginEnabled(QStringLiteral("2001112")));
    server.answerOnce(cypath::plugin, ScriptedAnswer::json(R"({"code":1,"data":{"2001112":true}})"));
    EXPECT_TRUE(CYIsPluginEnabled(QStringLiteral("2001112")));
    EXPECT_TRUE(CYIsPluginEnabled(QStringLiteral("2001112")));
    const auto bodies = server.bodiesFor(cypath::plugin);
    ASSERT_EQ(bodies.size(), 2u);
    // Index 1 is the request after the 503. Its body is an indented JSON array of codes behind a
    // byte order mark.
    EXPECT_EQ(bodies[1], withBom("[\n  \"2001112\"\n]"));

    // A code the answer does not name is off, and that answer is cached too.
    server.answerOnce(cypath::plugin, ScriptedAnswer::json(R"({"code":1,"data":{}})"));
    // Answers are kept per code, so the stored 2001112 does not serve 9999 and a third request
    // goes out.
    EXPECT_FALSE(CYIsPluginEnabled(QStringLiteral("9999")));
    EXPECT_FALSE(CYIsPluginEnabled(QStringLiteral("9999")));
    EXPECT_EQ(requestsTo(cypath::plugin), 3u);
}

TEST_F(ShopAndFlags, SettingValueIsCachedForTheProcessAfterSuccess)
{
    // The default "0" differs from the expected "1", which proves that the value came from the
    // server.
    EXPECT_EQ(CYGetSysSettingValue(101502004, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_EQ(server.bodiesFor(cypath::setting).at(0), withBom("[\n  101502004\n]"));
    server.setSettingValue(101502004, QStringLiteral("0"));
    EXPECT_EQ(CYGetSysSettingValue(101502004, QStringLiteral("0")), QStringLiteral("1"));
    // The cache outlives the module: it belongs to the process.
    CYFinalize();
    CYInitialize();
    EXPECT_EQ(CYGetSysSettingValue(101502004, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_EQ(requestsTo(cypath::setting), 1u);

    // A missing value gives the default, cached as well.
    EXPECT_EQ(CYGetSysSettingValue(42, QStringLiteral("d")), QStringLiteral("d"));
    server.setSettingValue(42, QStringLiteral("x"));
    // The first call stored "d", so neither the server's new "x" nor this call's own default is
    // used.
    EXPECT_EQ(CYGetSysSettingValue(42, QStringLiteral("other")), QStringLiteral("d"));

    // Errors reach the caller and are not cached; numbers read as their text.
    server.answerFailureOnce(cypath::setting, 0, QStringLiteral("无权限"));
    // In contrast to the plugin flag, a failure here raises with the server's message.
    EXPECT_EQ(messageOf([] { CYGetSysSettingValue(101502005, QString()); }), QStringLiteral("无权限"));
    server.answerOnce(cypath::setting, ScriptedAnswer::json(R"({"code":1,"data":{"101502005":2}})"));
    EXPECT_EQ(CYGetSysSettingValue(101502005, QString()), QStringLiteral("2"));
}

} // namespace
