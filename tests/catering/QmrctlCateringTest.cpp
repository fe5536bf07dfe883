/*
 * Runs qmrctl as a separate process against the fake catering server and judges it by exit code,
 * stdout and stderr. The commands that succeed here print one JSON document and exit with 0; the
 * failing ones exit with 1 and give their reason on stderr. What the process sent is read from the
 * server's recorded requests.
 */
#include "CateringFixture.h"

#include <QDir>

namespace {

using QmrctlCatering = QmrctlTest;

TEST_F(QmrctlCatering, PreviewPrintsTheWholePreview)
{
    // Each line is code, optional size, then quantity: 2 x 18.00 + 1.5 x 2.00 = 39.00 before the
    // discount.
    const Run r = run({QStringLiteral("cy"), QStringLiteral("preview"), QStringLiteral("A001=2"),
                       QStringLiteral("D001:2=1.5"), QStringLiteral("--discount"), QStringLiteral("85")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json out = qjson::parse(r.out);
    EXPECT_EQ(out["OrigSubTotal"], "39.00");
    EXPECT_EQ(out["lastTotal"], "33.10"); // 30.60 + 2.55, 0.05 wiped
    ASSERT_EQ(out["Items"].size(), 2u);
    EXPECT_EQ(out["Items"][1]["Key"], "D001");
    // Context is JSON text inside a JSON string, so it has to be parsed a second time.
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
    // Given as 汤, 热菜 and printed the other way round, following the server's class order.
    EXPECT_EQ(qjson::parse(r.out), Json::array({"热菜", "汤"}));

    r = run({QStringLiteral("pinyin"), QStringLiteral("红烧肉")});
    EXPECT_EQ(qjson::parse(r.out)["initials"], "HSR");

    r = run(
        {QStringLiteral("cy"), QStringLiteral("archive"), QStringLiteral("--plan"), QStringLiteral("abc")});
    EXPECT_EQ(r.exitCode, 1);
    // A failed command leaves stdout empty, so a caller never mistakes half a result for JSON.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("无效的方案ID[abc]"))) << r.err.constData();

    // Kept for the end, since the server-backed commands above need it running.
    server.stop();
    r = run({QStringLiteral("cy"), QStringLiteral("shop")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
}

// A broken list once read as "no bills", and a closed-account answer well
// inside the byte cap took gigabytes: both fail with their reason (the memory
// is measured where the reading is tested).
TEST_F(QmrctlCatering, BillsFromABrokenOrOversizedAnswerFailClearly)
{
    const QByteArray closed = "/zq8/canyin/aiidentify/aibill/getaiclosedaccountview";
    struct Case {
        const char *name;
        QByteArray data;
        const char *error;
    } cases[] = {
        {"a text where the list belongs", R"({"tsList":"[]","scList":[],"payWayInfo":[]})",
         "数据格式错误[tsList不是数组]"},
        {"1.5 MB of empty bills",
         R"({"scList":[],"payWayInfo":[],"tsList":[)" + QByteArray("{},").repeated(500000) + "{}]}",
         "JSON数组元素超过10000个"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.answerOnce(closed, ScriptedAnswer::json(R"({"code":1,"data":)" + c.data + "}"));
        const Run r = run({QStringLiteral("cy"), QStringLiteral("bills")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        // The whole of stderr is compared, so any extra output beside the reason would fail too.
        // The second case has 500001 elements, far beyond the cap.
        EXPECT_EQ(QString::fromUtf8(r.err).trimmed(), QString::fromUtf8(c.error));
    }
}

} // namespace
