/*
 * Tests the record of how often recognised dishes were corrected, from plain functions up to a
 * separate program. Hand-made counts check the wording and the ranking first. Then trays go
 * through an outbox file and the day is read back after a reopen. Last, a paid tray enters through
 * the outbox module, shows in the health snapshot and is read again by a qmrctl process under the
 * same data root.
 */
#include "outbox/Quality.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Health.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Quality::Dish;

const Dish Pork{QStringLiteral("A01"), QStringLiteral("红烧肉")};
const Dish PorkBelly{QStringLiteral("A02"), QStringLiteral("梅菜扣肉")};
const Dish Greens{QStringLiteral("B01"), QStringLiteral("青菜")};
const Dish Rice{QStringLiteral("C01"), QStringLiteral("米饭")};

// The corrected total and the list of targets are set independently, so a case may have nine
// corrections and no target.
Quality::DishDay dishDay(const Dish &d, int recognised, int corrected, QList<Quality::CorrectedTo> to = {})
{
    Quality::DishDay dd;
    dd.dish = d;
    dd.recognised = recognised;
    dd.corrected = corrected;
    dd.correctedTo = std::move(to);
    return dd;
}

TEST(Quality, TheLineNamesTheShareAndWhereItWentMostOften)
{
    struct Case {
        Quality::DishDay day;
        QString line;
    };
    // The total is recognised plus corrected, so 68 + 12 gives 80, and the target with 9 beats the
    // one with 3. Without corrections the line names no target.
    const QList<Case> cases{
        {dishDay(Pork, 68, 12, {{PorkBelly, 9}, {Greens, 3}}),
         QStringLiteral("红烧肉: 12 of 80 corrected, mostly to 梅菜扣肉")},
        {dishDay(Greens, 5, 0), QStringLiteral("青菜: 0 of 5 corrected")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Quality::Line(c.day), c.line);
}

TEST(Quality, TheWorstAreTheMostCorrectedThenTheLargestShare)
{
    // PorkBelly leads with 9 corrections. Pork and Greens tie at 4, so the share decides: 4 of 10
    // comes before 4 of 54.
    const QList<Quality::DishDay> day{dishDay(Greens, 50, 4), dishDay(Rice, 90, 0), dishDay(Pork, 6, 4),
                                      dishDay(PorkBelly, 1, 9)};
    QStringList names;
    for (const Quality::DishDay &d : Quality::Worst(day, 3))
        names << d.dish.name;
    EXPECT_EQ(names, (QStringList{PorkBelly.name, Pork.name, Greens.name})) << "never corrected: not listed";
    EXPECT_EQ(Quality::Worst(day, 1).size(), 1);
}

TEST(Quality, TraysAddUpPerDishAndDayInTheOutboxFile)
{
    QTemporaryDir dir;
    const QDate today(2026, 12, 31), yesterday(2026, 12, 30);
    {
        // The inner scope closes this store, so the reads below depend on what reached the file.
        OutboxStore store(dir.filePath(QStringLiteral("outbox.sqlite")));
        Quality::Tray tray;
        tray.recognised = {Pork, Greens};
        tray.corrected = {{Pork, PorkBelly}};
        tray.added = {Rice, Rice};
        store.recordTray(today, tray);
        // Emptied between trays, or the dishes recognised and added before would be counted a
        // second time.
        tray = {};
        tray.corrected = {{Pork, PorkBelly}, {Pork, Greens}};
        store.recordTray(today, tray);
        tray = {};
        tray.corrected = {{Greens, Pork}};
        store.recordTray(yesterday, tray);
    }
    OutboxStore store(dir.filePath(QStringLiteral("outbox.sqlite"))); // kept across a reopen
    const QList<Quality::DishDay> day = store.qualityOfDay(today);
    // Pork, Greens and Rice have rows. PorkBelly was only a target of corrections, so it gets
    // none.
    ASSERT_EQ(day.size(), 3);
    EXPECT_EQ(day[0].dish.key, Pork.key);
    EXPECT_EQ(day[0].dish.name, Pork.name);
    EXPECT_EQ(day[0].recognised, 1);
    EXPECT_EQ(day[0].corrected, 3);
    ASSERT_EQ(day[0].correctedTo.size(), 2);
    EXPECT_EQ(day[0].correctedTo[0].dish.name, PorkBelly.name);
    EXPECT_EQ(day[0].correctedTo[0].times, 2);
    EXPECT_EQ(day[0].correctedTo[1].dish.name, Greens.name);
    EXPECT_EQ(Quality::Line(day[0]), QStringLiteral("红烧肉: 3 of 4 corrected, mostly to 梅菜扣肉"));
    for (const Quality::DishDay &d : day) {
        if (d.dish.key == Greens.key) {
            EXPECT_EQ(d.recognised, 1);
            EXPECT_EQ(d.corrected, 0) << "yesterday's correction stays on yesterday";
        } else if (d.dish.key == Rice.key) {
            EXPECT_EQ(d.added, 2);
            // An added dish was neither recognised nor corrected, so it stays out of the total
            // behind the share.
            EXPECT_EQ(d.named(), 0);
        }
    }
    ASSERT_EQ(store.qualityOfDay(yesterday).size(), 1);
    EXPECT_EQ(store.qualityOfDay(yesterday)[0].corrected, 1);
    EXPECT_TRUE(store.qualityOfDay(QDate(2026, 1, 1)).isEmpty());
}

TEST(Quality, APaidTrayReachesTheHealthViewAndQmrctlStats)
{
    testsupport::ScopedDataRoot root;
    Health::Reset();
    OutboxModule::Initialize();
    Quality::Tray tray;
    tray.recognised = {Pork, Pork, Greens};
    tray.corrected = {{Pork, PorkBelly}};
    OutboxModule::RecordPaidTray(tray);
    OutboxModule::RecordPaidTray({}); // nothing to count: no row
    const QString line = QStringLiteral("红烧肉: 1 of 3 corrected, mostly to 梅菜扣肉");
    const Json status = Health::Snapshot();
    EXPECT_EQ(status["worstDishes"], Json::array({line.toStdString()}));
    EXPECT_TRUE(Health::RenderText(status).contains(line)) << Health::RenderText(status).toStdString();
    // The module is shut down before qmrctl runs, so the second process works from what was left
    // under the data root.
    OutboxModule::Finalize();
    Health::Reset();

    testsupport::ProgramRun r = testsupport::runQmrctl(root.path(), {"stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json stats = Json::parse(r.out.toStdString());
    EXPECT_EQ(stats["day"], QDate::currentDate().toString(Qt::ISODate).toStdString());
    ASSERT_EQ(stats["dishes"].size(), 2u);
    EXPECT_EQ(stats["dishes"][0]["name"], "红烧肉");
    EXPECT_EQ(stats["dishes"][0]["corrected"], 1);
    EXPECT_EQ(stats["dishes"][0]["named"], 3);
    EXPECT_EQ(stats["dishes"][0]["correctedTo"][0]["name"], "梅菜扣肉");
    EXPECT_EQ(stats["dishes"][0]["line"], line.toStdString());

    r = testsupport::runQmrctl(root.path(), {"stats", "--day", "2020-02-02"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Json::parse(r.out.toStdString())["dishes"].size(), 0u);
    // Month 13, a plain word and text that runs on after a date give exit code 2, while a valid
    // day without trays gives 0 and an empty list.
    for (const char *bad : {"2026-13-01", "yesterday", "2026-1-1; DROP TABLE quality"}) {
        r = testsupport::runQmrctl(root.path(), {"stats", "--day", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}

} // namespace
