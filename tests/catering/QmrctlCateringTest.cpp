/*
 * Runs the catering commands of qmrctl as a separate process against the fake server and judges
 * them from outside: exit code, JSON on standard output, errors on standard error. The recorded
 * requests and the log folder in the temporary home show what the process did besides printing.
 */
#include "CateringFixture.h"

#include <QDir>

namespace {

using QmrctlCatering = QmrctlTest;

TEST_F(QmrctlCatering, PreviewPrintsTheWholePreview)
{
    // Arguments read code[:size]=quantity, so the bill is 2 x 18.00 + 1.5 x 2.00 = 39.00.
    const Run r = run({QStringLiteral("cy"), QStringLiteral("preview"), QStringLiteral("A001=2"),
                       QStringLiteral("D001:2=1.5"), QStringLiteral("--discount"), QStringLiteral("85")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json out = qjson::parse(r.out);
    EXPECT_EQ(out["OrigSubTotal"], "39.00");
    EXPECT_EQ(out["lastTotal"], "33.10"); // 30.60 + 2.55, 0.05 wiped
    ASSERT_EQ(out["Items"].size(), 2u);
    EXPECT_EQ(out["Items"][1]["Key"], "D001");
    // Context is a string that itself holds JSON, so it is parsed a second time.
    EXPECT_EQ(qjson::parse(qjson::fromStd(out["Context"].get<std::string>()))["lastTotal"], "33.10");
    // The names came from the item list, as the bill panel would send them.
    const QByteArray body = server.bodiesFor("/zq8/canyin/aiidentify/aibill/getbillprice").at(0);
    EXPECT_TRUE(body.contains("\"itemName\": \"米饭\""));
    // And the request went into the home's own log.
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/Logs")).exists());
}

TEST_F(QmrctlCatering, CommandsPrintJsonAndFailOnStderr)
{
    Run r = run({QStringLiteral("cy"), QStringLiteral("plugin"), QStringLiteral("2003070")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(qjson::parse(r.out), (Json{{"code", "2003070"}, {"enabled", true}}));

    r = run({QStringLiteral("cy"), QStringLiteral("classes"), QStringLiteral("汤"), QStringLiteral("热菜")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(qjson::parse(r.out), Json::array({"热菜", "汤"}));

    r = run({QStringLiteral("pinyin"), QStringLiteral("红烧肉")});
    EXPECT_EQ(qjson::parse(r.out)["initials"], "HSR");

    r = run(
        {QStringLiteral("cy"), QStringLiteral("archive"), QStringLiteral("--plan"), QStringLiteral("abc")});
    EXPECT_EQ(r.exitCode, 1);
    // A failing command leaves standard output empty, so a caller parsing it gets no half result.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("无效的方案ID[abc]"))) << r.err.constData();

    server.stop();
    r = run({QStringLiteral("cy"), QStringLiteral("shop")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
}

} // namespace
