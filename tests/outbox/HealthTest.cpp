/*
 * Checks the process-wide health figures by recording samples, errors and states through static
 * calls and reading them back as JSON from Snapshot(), as rendered text, or through the qmrctl
 * program. Because the figures are shared by the whole process, the fixture resets them before and
 * after each test. The file tests write status.json with a StatusWriter, once where that works and
 * once where it cannot.
 */
#include "foundation/Health.h"

#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct HealthTest : ::testing::Test {
    void SetUp() override { Health::Reset(); }
    void TearDown() override { Health::Reset(); }
};

// Both figures are samples that were really measured, picked by rank from the sorted window. For
// 51..150 the 50th of 100 values is 100 and the 95th is 145; for 10, 20, 30 the ranks round up to
// the 2nd and 3rd, giving 20 and 30.
TEST_F(HealthTest, RoundTripsAreTheMedianAndP95OfTheLast100)
{
    struct Case {
        QList<int64_t> samples;
        int64_t median, p95, count;
    };
    QList<int64_t> ramp;
    for (int i = 1; i <= 150; ++i)
        ramp.append(i); // only 51..150 count
    const QList<Case> cases{{{7}, 7, 7, 1}, {{30, 10, 20}, 20, 30, 3}, {ramp, 100, 145, 100}};
    for (const Case &c : cases) {
        Health::Reset();
        for (int64_t ms : c.samples)
            Health::RecordAiRoundTrip(ms);
        const Json s = Health::Snapshot();
        EXPECT_EQ(s["aiRoundTrip"]["medianMs"], c.median);
        EXPECT_EQ(s["aiRoundTrip"]["p95Ms"], c.p95);
        EXPECT_EQ(s["aiRoundTrip"]["count"], c.count);
        EXPECT_TRUE(s["cateringRoundTrip"]["medianMs"].is_null()) << "none measured";
    }
}

TEST_F(HealthTest, KeepsTheLastTenErrorsAndTheFiguresSet)
{
    // Twelve errors go in and ten stay, so 错误1 and 错误2 fall out and the list runs from 错误3, oldest
    // first.
    for (int i = 1; i <= 12; ++i)
        Health::RecordError(QStringLiteral("错误%1").arg(i));
    Health::SetOutboxLength(3);
    Health::SetDeviceLink(QStringLiteral("connected"));
    Health::RecordCameraRecreation();
    const Json s = Health::Snapshot();
    ASSERT_EQ(s["errors"].size(), 10u);
    EXPECT_EQ(s["errors"][0]["text"], "错误3");
    EXPECT_EQ(s["errors"][9]["text"], "错误12");
    EXPECT_EQ(s["outboxLength"], 3);
    EXPECT_EQ(s["deviceLink"], "connected");
    EXPECT_EQ(s["camera"]["recreations"], 1);
    const QString text = Health::RenderText(s);
    EXPECT_TRUE(text.contains(QStringLiteral("发件箱: 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("错误12"))) << text.toStdString();
}

TEST_F(HealthTest, APanelsLookLeavesTheFrameCountOfStatusJsonRunning)
{
    // Lets at least 3 ms pass, so that a frame rate is taken over a measurable span.
    const auto later = [] {
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(testsupport::spinUntil([&] { return t.elapsed() >= 3; }));
    };
    Health::Snapshot(); // status.json's count starts here
    for (int i = 0; i < 5; ++i)
        Health::RecordCameraFrame();
    later();
    // Passing false reads the rate without starting a new count. The five frames must therefore
    // still show in the next full Snapshot(), which does restart it and leaves 0.0 for the one
    // after.
    const Json panel = Health::Snapshot(false);
    later();
    const Json written = Health::Snapshot();
    ASSERT_TRUE(panel["camera"]["fps"].is_number());
    EXPECT_GT(panel["camera"]["fps"].get<double>(), 0.0);
    ASSERT_TRUE(written["camera"]["fps"].is_number());
    EXPECT_GT(written["camera"]["fps"].get<double>(), 0.0) << "the panel did not take the frames away";
    later();
    EXPECT_EQ(Health::Snapshot()["camera"]["fps"].get<double>(), 0.0) << "no frame since the last write";
}

TEST_F(HealthTest, TheWriterLeavesAWholeStatusFileAndQmrctlPrintsIt)
{
    testsupport::ScopedDataRoot root;
    Health::RecordCateringRoundTrip(40);
    {
        Health::StatusWriter writer(root.file(QStringLiteral("status.json")), 3600 * 1000);
        EXPECT_TRUE(writer.writeNow());
    }
    testsupport::ProgramRun r = testsupport::runQmrctl(root.path(), {"status"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json s = Json::parse(r.out.toStdString());
    EXPECT_EQ(s["cateringRoundTrip"]["medianMs"], 40);
    r = testsupport::runQmrctl(root.path(), {"status", "--text"});
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("餐饮往返: 中位 40 ms")))
        << r.out.constData();
}

TEST_F(HealthTest, AnUnwritableFolderFailsTheWriteWithoutACrash)
{
    QTemporaryDir dir;
    // Tests run as root: a plain file where the folder should be.
    testsupport::writeFile(dir.filePath(QStringLiteral("root")), "x");
    Health::StatusWriter writer(dir.filePath(QStringLiteral("root/status.json")), 3600 * 1000);
    EXPECT_FALSE(writer.writeNow());
    // A second attempt shows that a failed write leaves the writer usable, and that failures are
    // not counted in writes().
    EXPECT_FALSE(writer.writeNow());
    EXPECT_EQ(writer.writes(), 0);
}

} // namespace
