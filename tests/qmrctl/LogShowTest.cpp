// qmrctl log show by a log's name, in the data root's day folders.
#include "ProgramRun.h"
#include "foundation/FileLog.h"
#include "foundation/Json.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;

// Builds a data root with two logs called Sample, one of today in the group API and one of a fixed
// past day without a group, then runs qmrctl log show on it. The tests compare only the text
// member of the printed entries, so level and day filters show up as a shorter list. Exit code 1
// stands for a log that is not there, 2 for an option value that is refused.
class QmrctlLogShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Today's log in a group folder, and one of another day.
        TFileLog log(logRoot(), QStringLiteral("API"), QStringLiteral("Sample"));
        log.Log(TFileLog::LevelNormal, QStringLiteral("normal"));
        log.Log(TFileLog::LevelError, QStringLiteral("failed"));
        log.Log(TFileLog::LevelMarker, QStringLiteral("marker"));
        // The last argument replaces the clock, which puts this entry in the folder of 2026-01-02
        // whatever day the test runs. Both logs share the name, so only the day tells them apart.
        TFileLog old(logRoot(), {}, QStringLiteral("Sample"), false, 0xFFFFFFFFu,
                     [] { return QDateTime(QDate(2026, 1, 2), QTime(8, 0)); });
        old.Log(TFileLog::LevelNormal, QStringLiteral("old day"));
    }
    QString logRoot() const { return home.path() + QStringLiteral("/Logs/"); }
    // Every non-empty stdout line must be one JSON object. The split leaves an empty piece after
    // the final newline, which is skipped.
    static QStringList texts(const ProgramRun &r)
    {
        QStringList out;
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                out << qjson::getString(qjson::parse(line), "text");
        // The log's own begin and end lines (marker level) are left out.
        out.removeIf([](const QString &t) { return t.startsWith(QStringLiteral("******")); });
        return out;
    }
    ProgramRun ctl(const QStringList &args) { return testsupport::runQmrctl(home.path(), args); }
    QTemporaryDir home;
};

TEST_F(QmrctlLogShow, FindsTheLogByNameAndFiltersByLevel)
{
    struct Case {
        QStringList extra;
        QStringList texts;
    };
    // --level 2 keeps exactly that level, while --min-level 2 also lets the marker through.
    // Without --day the entry "old day" must not appear.
    for (const Case &c :
         {Case{{}, {"normal", "failed", "marker"}}, Case{{"--level", "2"}, {"failed"}},
          Case{{"--min-level", "2"}, {"failed", "marker"}}, Case{{"--day", "2026-01-02"}, {"old day"}}}) {
        const ProgramRun r = ctl(QStringList{"log", "show", "Sample"} + c.extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(texts(r), c.texts) << c.extra.join(' ').toStdString();
    }
}

TEST_F(QmrctlLogShow, NamesWhatIsMissingOrWrong)
{
    ProgramRun r = ctl({"log", "show", "Nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errLine(0).startsWith(QStringLiteral("没有找到日志[Nothing.log]"))) << r.err.constData();
    r = ctl({"log", "show", "Sample", "--day", "02.01.2026"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errLine(0), QStringLiteral("qmrctl: log show: --day needs a date yyyy-MM-dd"));
    r = ctl({"log", "show", "Sample", "--min-level", "256"});
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
