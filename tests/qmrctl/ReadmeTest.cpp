// The README's examples under "Trying it without real servers", run as
// written against qmr-simulator, and the simulator's own promises: it writes
// the settings that point at it and keeps serving, one line per request.
#include "ProgramRun.h"
#include "SimulatorRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;
using testsupport::RunningProgram;
using testsupport::Simulator;

const QString kProgram = QStringLiteral("./build/default/bin/qmrctl");

// The indented qmrctl lines of the README's section, comments cut off.
QList<QStringList> readmeExamples()
{
    const QString readme =
        QString::fromUtf8(testsupport::readFile(QStringLiteral(QMR_SOURCE_DIR "/README.md")));
    const qsizetype start = readme.indexOf(QStringLiteral("## Trying it without real servers"));
    const qsizetype end = readme.indexOf(QStringLiteral("\n## "), start + 1);
    QList<QStringList> examples;
    for (QString line : readme.mid(start, end < 0 ? -1 : end - start).split('\n')) {
        if (!line.startsWith(QStringLiteral("    ") + kProgram))
            continue;
        line = line.section(QStringLiteral("  #"), 0, 0).trimmed();
        examples << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return examples;
}

TEST(Readme, SimulatorExamplesRunAsWritten)
{
    const QList<QStringList> examples = readmeExamples();
    QStringList commands;
    for (const QStringList &e : examples)
        commands << e.mid(3, 2).join(' ');
    for (const char *needed : {"settings show", "cy preview", "ai predict", "devmgr listen"})
        ASSERT_TRUE(commands.contains(QString::fromLatin1(needed))) << commands.join(", ").toStdString();

    // A fresh clone: the data root "run" does not exist yet, its parent does.
    QTemporaryDir clone;
    ASSERT_TRUE(clone.isValid());
    const QString home = clone.filePath(QStringLiteral("run"));
    Simulator sim(home, {"--card-every", "1"});
    ASSERT_TRUE(sim.ready) << sim.program.lines().join('\n').toStdString();

    for (QStringList words : examples) {
        const QString shown = words.join(' ');
        ASSERT_EQ(words.mid(0, 3), (QStringList{kProgram, "--home", "run"})) << shown.toStdString();
        words[0] = testsupport::binaryPath(QStringLiteral("qmrctl"));
        words[2] = home;
        // Paths in the examples are relative to the source folder.
        for (QString &w : words)
            if (w.contains('/') && QFileInfo::exists(QStringLiteral(QMR_SOURCE_DIR "/") + w))
                w = QStringLiteral(QMR_SOURCE_DIR "/") + w;
        // The simulator's device manager is on a free port here, not the client's fixed one.
        if (shown.contains(QStringLiteral(" devmgr listen")))
            words << "--port" << sim.devmgrPort;
        const ProgramRun r = testsupport::runProgram(words);
        EXPECT_EQ(r.exitCode, 0) << shown.toStdString() << "\n" << r.err.constData();
        ASSERT_FALSE(r.out.isEmpty()) << shown.toStdString();
        if (shown.contains(QStringLiteral(" settings show"))) {
            EXPECT_EQ(qjson::getString(qjson::parse(r.outLine(0)), "AIServer"), sim.aiServer);
        }
        if (shown.contains(QStringLiteral(" cy preview"))) {
            EXPECT_FALSE(qjson::getString(qjson::parse(r.outLine(0)), "lastTotal").isEmpty());
        }
        if (shown.contains(QStringLiteral(" devmgr listen"))) {
            EXPECT_TRUE(r.out.contains("\"event\":\"card\"")) << r.out.constData();
        }
    }
    // One line per request of each fake.
    for (const char *tag : {"[AI] ", "[CY] ", "[DM] "})
        EXPECT_FALSE(sim.program.waitForLine([&](const QString &l) { return l.startsWith(tag); }).isEmpty())
            << tag;
    EXPECT_EQ(sim.program.stop(), 0);
}

TEST(Readme, WriteSettingsKeepsTheOtherValuesAndLeavesABrokenFileAlone)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("QMR.Setting"));
    testsupport::writeFile(file, R"({"AIServer":"old:1","Interval":250,"Cash":true})");
    {
        Simulator sim(home.path(), {"--quiet"});
        ASSERT_TRUE(sim.ready);
        const Json saved = qjson::parse(testsupport::readFile(file));
        EXPECT_EQ(qjson::getString(saved, "AIServer"), sim.aiServer);
        EXPECT_EQ(saved["Interval"], 250);
        EXPECT_EQ(saved["Cash"], true);
        EXPECT_EQ(saved["DeviceID"], "SIM01");
        ASSERT_TRUE(saved.contains("Camera")) << "a complete file";

        // --quiet: no request lines from any of the three.
        const ProgramRun r = testsupport::runQmrctl(home.path(), {"cy", "shop"});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        sim.program.stop();
        for (const QString &line : sim.program.lines())
            EXPECT_FALSE(line.startsWith('[')) << line.toStdString();
    }

    testsupport::writeFile(file, "{\"AIServer\": ");
    RunningProgram broken({testsupport::binaryPath(QStringLiteral("qmr-simulator")), "--ai-port", "0",
                           "--cy-port", "0", "--devmgr-port", "0", "--write-settings", home.path()});
    broken.waitForLine([](const QString &) { return false; });
    EXPECT_EQ(broken.stop(), 1);
    EXPECT_EQ(testsupport::readFile(file), "{\"AIServer\": ");

    // A data root whose parent is missing is not built.
    RunningProgram typo({testsupport::binaryPath(QStringLiteral("qmr-simulator")), "--ai-port", "0",
                         "--cy-port", "0", "--devmgr-port", "0", "--write-settings",
                         home.filePath("no/such")});
    typo.waitForLine([](const QString &) { return false; });
    EXPECT_EQ(typo.stop(), 1);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("no")));
}

} // namespace
