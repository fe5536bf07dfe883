// The command-line habits users bring to qmrctl: help on stdout with exit 0,
// a command line qmrctl cannot take named in one line plus a pointer at the
// help, exit 2.
#include "ProgramRun.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;
using testsupport::runQmrctl;

struct Case {
    QStringList args;
    int exitCode;
    const char *stream; // "out" or "err": where the first line is expected
    // An empty text matches whatever the line says, which leaves the exit code and the stream
    // rules as the check.
    QString firstLine;  // the line starts with this
    QString secondLine; // when set, the whole of the second line
};

class QmrctlConventions : public ::testing::TestWithParam<Case> {
protected:
    // A new folder for every case, so no settings from an earlier run or from the user's own home
    // play a part.
    QTemporaryDir home;
};

TEST_P(QmrctlConventions, ExitCodeAndFirstLine)
{
    const Case &c = GetParam();
    ASSERT_TRUE(home.isValid());
    const ProgramRun r = runQmrctl(home.path(), c.args);
    // The cases are numbered rather than named, so each failure message carries the arguments and
    // both streams.
    const QString where = c.args.join(QLatin1Char(' ')) + QStringLiteral("\nstdout: ") +
                          QString::fromUtf8(r.out) + QStringLiteral("\nstderr: ") + QString::fromUtf8(r.err);
    EXPECT_EQ(r.exitCode, c.exitCode) << where.toStdString();
    const bool onOut = QLatin1String(c.stream) == QLatin1String("out");
    const QString first = onOut ? r.outLine(0) : r.errLine(0);
    EXPECT_TRUE(first.startsWith(c.firstLine)) << where.toStdString();
    // Left empty where the second line is not fixed, as for the usage text; the count of lines is
    // then not checked either.
    if (!c.secondLine.isEmpty()) {
        EXPECT_EQ(onOut ? r.outLine(1) : r.errLine(1), c.secondLine) << where.toStdString();
        // One line of reason and one of pointer, not the whole usage.
        EXPECT_EQ((onOut ? r.out : r.err).count('\n'), 2) << where.toStdString();
    }
    // Success keeps stderr empty and a refused command line keeps stdout empty, so a script can
    // read stdout without sorting out messages. Exit 1 is held to neither rule.
    if (c.exitCode == 0) {
        EXPECT_TRUE(r.err.isEmpty()) << where.toStdString();
    }
    if (c.exitCode == 2) {
        EXPECT_TRUE(r.out.isEmpty()) << where.toStdString();
    }
}

// Splits at single blanks and knows no quoting. The case without arguments uses {} instead,
// because splitting an empty text would give one empty argument.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '));
}

const QString kUsage = QStringLiteral("usage: qmrctl [--home DIR] <command> [options]");
// The pointer for a command line whose command is not recognized; once the command is known, the
// pointer names that command's own help.
const QString kTryHelp = QStringLiteral("Try 'qmrctl --help'.");

// The refusals expect exit 2 with no server running, so they have to be found before a request is
// made. An unknown option is reported with its command when it follows one, and alone when it
// stands in front, as in --bogus settings show. Help is reached by --help after the command or by
// help or -h before it, and a name given to help is checked like a command.
INSTANTIATE_TEST_SUITE_P(
    Table, QmrctlConventions,
    ::testing::Values(
        Case{words("--help"), 0, "out", kUsage, {}}, Case{words("-h"), 0, "out", kUsage, {}},
        Case{words("help"), 0, "out", kUsage, {}}, Case{{}, 2, "err", kUsage, {}},
        Case{words("bogus"), 2, "err", QStringLiteral("qmrctl: unknown command: bogus"), kTryHelp},
        Case{words("cy frobnicate"), 2, "err", QStringLiteral("qmrctl: unknown command: cy frobnicate"),
             kTryHelp},
        Case{words("help bogus"), 2, "err", QStringLiteral("qmrctl: unknown command: bogus"), kTryHelp},
        Case{words("--bogus settings show"), 2, "err", QStringLiteral("qmrctl: unknown option --bogus"),
             kTryHelp},
        Case{words("cy preview A001=2 --discont 90"), 2, "err",
             QStringLiteral("qmrctl: cy preview: unknown option --discont"),
             QStringLiteral("Try 'qmrctl cy preview --help'.")},
        Case{words("cy shop --verbose"), 2, "err",
             QStringLiteral("qmrctl: cy shop: unknown option --verbose"),
             QStringLiteral("Try 'qmrctl cy shop --help'.")},
        Case{words("cy preview A001=2 --discount"), 2, "err",
             QStringLiteral("qmrctl: cy preview: option --discount needs a value"),
             QStringLiteral("Try 'qmrctl cy preview --help'.")},
        Case{words("ai predict x.png --mapped=yes"), 2, "err",
             QStringLiteral("qmrctl: ai predict: option --mapped takes no value"),
             QStringLiteral("Try 'qmrctl ai predict --help'.")},
        Case{words("settings show extra"), 2, "err",
             QStringLiteral("qmrctl: settings show: unexpected argument extra"),
             QStringLiteral("Try 'qmrctl settings show --help'.")},
        Case{words("cy preview"), 2, "err", QStringLiteral("qmrctl: cy preview: at least one KEY=QTY"),
             QStringLiteral("Try 'qmrctl cy preview --help'.")},
        Case{words("recognize a.jpg --count 0"), 2, "err", QStringLiteral("qmrctl: recognize: --count"), {}},
        Case{words("--home"), 2, "err", QStringLiteral("qmrctl: option --home needs a value"), kTryHelp},
        Case{words("cy preview --help"),
             0,
             "out",
             QStringLiteral("usage: qmrctl [--home DIR] cy preview KEY=QTY... [--discount N]"),
             {}},
        Case{words("help cy preview"),
             0,
             "out",
             QStringLiteral("usage: qmrctl [--home DIR] cy preview KEY=QTY... [--discount N]"),
             {}},
        Case{words("-h cy shop"), 0, "out", QStringLiteral("usage: qmrctl [--home DIR] cy shop"), {}},
        // Both spellings of a value are taken: the command then fails only for want of a server.
        Case{words("cy preview A001=2 --discount=90"), 1, "err", QString(), {}}));

// Every command listed in the usage answers its own --help.
TEST(QmrctlHelp, EveryListedCommandHasItsOwnUsage)
{
    QTemporaryDir home;
    const ProgramRun all = runQmrctl(home.path(), {QStringLiteral("--help")});
    ASSERT_EQ(all.exitCode, 0);
    const QList<QByteArray> lines = all.out.split('\n');
    // The heading has to match the whole line; a missing one gives -1, and the assertion stops the
    // test before the loop would start at the wrong place.
    const qsizetype start = lines.indexOf("commands:");
    ASSERT_GE(start, 0) << all.out.constData();
    int commands = 0;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        // Command lines are known by their indent of two blanks; blank lines and text at the
        // margin are passed over.
        if (!lines[i].startsWith("  "))
            continue;
        // "  settings show   print the settings ...": the words stand apart by two blanks.
        const QStringList cmd =
            QString::fromUtf8(lines[i]).trimmed().section(QStringLiteral("  "), 0, 0).split(QLatin1Char(' '));
        // For the sample line above cmd is settings and show, so this runs qmrctl settings show
        // --help.
        const ProgramRun one = runQmrctl(home.path(), cmd + QStringList{QStringLiteral("--help")});
        EXPECT_EQ(one.exitCode, 0) << lines[i].constData();
        EXPECT_TRUE(one.outLine(0).startsWith(QStringLiteral("usage: qmrctl [--home DIR] ") + cmd.join(' ')))
            << lines[i].constData();
        ++commands;
    }
    // Guards against a changed layout: if no line were taken for a command, the loop would check
    // nothing and the test would still pass.
    ASSERT_GT(commands, 0) << all.out.constData();
}

} // namespace
