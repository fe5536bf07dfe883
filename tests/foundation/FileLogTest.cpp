/*
 * Runs TFileLog against temporary folders and checks the log, its index and the fallback files it
 * writes when the day's file cannot be used. A log writes a begin marker when constructed and an
 * end marker when destroyed, so tests mostly put it in an inner block and read the files
 * afterwards. FakeClock supplies the time, which decides stamps, day folders and fallback names.
 * entries() reads back through LogIndex, records() decodes the raw index, and later tests feed
 * that reader damaged or linked files.
 */
#include "foundation/FileLog.h"
#include "foundation/LogIndex.h"
#include "foundation/QmrError.h"

#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// EXPECT rather than ASSERT, since ASSERT needs a function returning void; a bad stamp still fails
// the test.
QDateTime at(const QString &stamp)
{
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    EXPECT_TRUE(t.isValid()) << stamp.toStdString();
    return t;
}

// The time every log in a test sees; moved by hand between entries.
class FakeClock {
public:
    explicit FakeClock(const QString &stamp) : m_now(at(stamp)) {}
    void set(const QString &stamp)
    {
        std::lock_guard lock(m_mutex);
        m_now = at(stamp);
    }
    // The returned function points back at this object, so a clock has to be declared before the
    // log that uses it and outlive it: a log asks for the time once more in its destructor.
    TFileLog::Clock fn()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            return m_now;
        };
    }

private:
    // Guards m_now, which a test can set while a log on another thread reads it.
    std::mutex m_mutex;
    QDateTime m_now;
};

struct Line {
    int level;
    QString time;
    QString text;
    bool operator==(const Line &o) const { return level == o.level && time == o.time && text == o.text; }
};

// gtest finds this by argument-dependent lookup, so it must stay in Line's namespace; without it a
// failed comparison would print raw bytes.
void PrintTo(const Line &l, std::ostream *os)
{
    *os << "{" << l.level << ", " << l.time.toStdString() << ", " << l.text.toStdString() << "}";
}

// A QmrError from readEntries passes through to the caller, and the entries collected so far are
// lost with it.
std::vector<Line> entries(const QString &logFile, const LogIndex::TFilter &filter = {})
{
    std::vector<Line> out;
    LogIndex::readEntries(logFile, filter, [&](const LogIndex::TEntry &e) {
        out.push_back({e.Level, e.Time, e.Text});
    });
    return out;
}

// Decodes without the reader's checks. The loop stops before an incomplete record: 27 bytes at 12
// bytes a record give two.
std::vector<LogIndex::TRecord> records(const QString &indexFile)
{
    const QByteArray bytes = readFile(indexFile);
    std::vector<LogIndex::TRecord> out;
    for (qsizetype i = 0; i + LogIndex::RecordSize <= bytes.size(); i += LogIndex::RecordSize)
        out.push_back(LogIndex::decodeRecord(bytes.constData() + i));
    return out;
}

// Fallback files sit in the root itself, named "[stamp] - name.log"; joined for readable failures.
std::string fallbackFiles(const QString &root)
{
    QStringList names;
    // Sorting by name puts the stamps in time order, so the joined string is predictable; the
    // bracket tells these files from others in the root.
    for (const QString &n : QDir(root).entryList(QDir::Files, QDir::Name))
        if (n.startsWith(QLatin1Char('[')))
            names << n;
    return names.join(QLatin1Char('|')).toStdString();
}

// The kernel's thread id, which the log puts in its prefix; std::this_thread::get_id() would not
// match it.
uint32_t threadId()
{
    return uint32_t(::gettid());
}

// Written by the log itself at level 255, and part of the entry counts expected below.
const QString kBegin = QStringLiteral("****** Log Begin ******");
const QString kEnd = QStringLiteral("****** Log End ******");

class FileLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Cleaning runs once per root per process: every test gets its own root.
        m_root = m_dir.path() + QStringLiteral("/Logs/");
    }
    QString root() const { return m_root; }
    // Gives a path ending in a slash when no group is passed, ready for a file name; a group must
    // bring its own slash. Nothing is created.
    QString day(const QString &date, const QString &group = {}) const { return m_root + date + "/" + group; }

    QTemporaryDir m_dir;
    // Ends with a slash. The folder itself does not exist until a log or a test creates it.
    QString m_root;
};

TEST_F(FileLogTest, WritesExactLogAndIndexBytes)
{
    // A fixed umask of 022 makes the modes below repeatable. 0640 and 0750 are narrower than it
    // requires, so they come from the log's own choice.
    const mode_t oldMask = ::umask(022);
    FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
    {
        // The begin marker takes the clock's time at this point. The last set() before the closing
        // brace fixes the end marker's time. false means not to wait for a file that is in use.
        TFileLog log(root(), QString(), QStringLiteral("Test"), false, 0xFFFFFFFFu, clock.fn());
        clock.set(QStringLiteral("2021-03-07 09:15:03.000"));
        log.Log(QStringLiteral("hello"));
        clock.set(QStringLiteral("2021-03-07 09:15:04.005"));
        log.Log(TFileLog::LevelError, QStringLiteral("错误 ünï"));
        clock.set(QStringLiteral("2021-03-07 09:15:05.010"));
    }
    ::umask(oldMask);

    const QString logFile = day(QStringLiteral("2021-03-07")) + "Test.log";
    // The line break comes before an entry, not after it, so the file starts with one and ends
    // without.
    const QByteArray expected = QByteArray("\r\n[2021-03-07 09:15:02.481] ****** Log Begin ******"
                                           "\r\n[2021-03-07 09:15:03.000] hello"
                                           "\r\n[2021-03-07 09:15:04.005] ") +
                                QStringLiteral("错误 ünï").toUtf8() +
                                "\r\n[2021-03-07 09:15:05.010] ****** Log End ******";
    EXPECT_EQ(readFile(logFile), expected);

    // pos, len, level: begin 49 bytes, "hello" 31, the 12-byte UTF-8 text 38, end 47.
    const uchar idx[] = {2,   0, 0, 0, 49, 0, 0, 0, 255, 0, 0, 0, //
                         53,  0, 0, 0, 31, 0, 0, 0, 0,   0, 0, 0, //
                         86,  0, 0, 0, 38, 0, 0, 0, 2,   0, 0, 0, //
                         126, 0, 0, 0, 47, 0, 0, 0, 255, 0, 0, 0};
    // A record is three 32-bit little-endian numbers. Positions skip the line break: 2 + 49 + 2 =
    // 53, then 53 + 31 + 2 = 86 and 86 + 38 + 2 = 126.
    EXPECT_EQ(readFile(logFile + "idx"), QByteArray(reinterpret_cast<const char *>(idx), sizeof idx));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(logFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(QFile::encodeName(day(QStringLiteral("2021-03-07"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(fallbackFiles(root()), "");
}

TEST_F(FileLogTest, ThreadPrefixGroupFolderAndIndexChain)
{
    FakeClock clock(QStringLiteral("2021-03-07 10:00:00.000"));
    {
        TFileLog log(m_dir.path(), QStringLiteral("grp"), QStringLiteral("T"), false, 0xFFFFFFFFu,
                     clock.fn());
        log.SetOptions(uint8_t(TFileLogOption::floThreaID));
        EXPECT_EQ(log.Options(), uint8_t(TFileLogOption::floThreaID));
        for (int i = 0; i < 5; ++i)
            log.Log(QStringLiteral("line %1").arg(i));
    }
    // A root given without its slash gets one; the group is a folder of its own.
    const QString logFile = m_dir.path() + "/2021-03-07/grp/T.log";
    const QString tid = QStringLiteral("[%1]").arg(threadId());
    const std::vector<Line> got = entries(logFile);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].text, kBegin); // the option was set after the begin marker
    EXPECT_EQ(got[3].text, tid + "line 2");
    EXPECT_EQ(got[6].text, tid + kEnd);

    const QByteArray log = readFile(logFile);
    const auto recs = records(logFile + "idx");
    ASSERT_EQ(recs.size(), 7u);
    for (size_t i = 0; i < recs.size(); ++i) {
        // Position points at the stamp's bracket, just past the line break.
        EXPECT_EQ(log.mid(recs[i].Position - 2, 2), QByteArray("\r\n"));
        // The last record has no successor, so the position the next entry would take, two bytes
        // past the end, is used; every record then has to end where the following line break
        // starts.
        const qint64 next = i + 1 < recs.size() ? qint64(recs[i + 1].Position) : log.size() + 2;
        EXPECT_EQ(qint64(recs[i].Position) + recs[i].Length, next - 2);
    }
}

TEST_F(FileLogTest, FoldsRepeatsIntoSummary)
{
    FakeClock clock(QStringLiteral("2021-03-07 08:00:00.000"));
    const QString logFile = day(QStringLiteral("2021-03-07")) + "F.log";
    {
        TFileLog log(root(), QString(), QStringLiteral("F"), false, 0xFFFFFFFFu, clock.fn());
        // Five times the same text with gaps of 100, 250, 50 and 400 ms.
        const char *times[] = {"08:00:01.000", "08:00:01.100", "08:00:01.350", "08:00:01.400",
                               "08:00:01.800"};
        // The first text is written at once and the four repeats are only counted, so the
        // summary's numbers are 4 repeats, 400 the widest gap and 50 the narrowest.
        for (const char *t : times) {
            clock.set(QStringLiteral("2021-03-07 ") + t);
            log.Log(QStringLiteral("same"));
        }
        clock.set(QStringLiteral("2021-03-07 08:00:02.000"));
        log.Log(TFileLog::LevelError, QStringLiteral("other"));
        // One repeat: both intervals are that one gap.
        clock.set(QStringLiteral("2021-03-07 08:00:02.123"));
        // This entry's level differs from that of the first one and it still counts as a repeat,
        // since the text is what is compared.
        log.Log(QStringLiteral("other"));
        clock.set(QStringLiteral("2021-03-07 08:00:03.000"));
        log.Log(QStringLiteral("Other")); // compared with letter case
        clock.set(QStringLiteral("2021-03-07 08:00:03.500"));
        log.Log(QStringLiteral("Other"));
        clock.set(QStringLiteral("2021-03-07 08:00:04.000"));
        // destroyed right after a repeat: the summary comes before the end marker
    }
    // A summary has the time of the last repeat but the level of the entry that ended the run: 2
    // from "other", 0 from "Other", 255 from the end marker.
    const std::vector<Line> expected = {
        {255, "2021-03-07 08:00:00.000", kBegin},
        {0, "2021-03-07 08:00:01.000", "same"},
        {2, "2021-03-07 08:00:01.800", "重复调用4次, 最大间隔400毫秒, 最小间隔50毫秒"},
        {2, "2021-03-07 08:00:02.000", "other"},
        {0, "2021-03-07 08:00:02.123", "重复调用1次, 最大间隔123毫秒, 最小间隔123毫秒"},
        {0, "2021-03-07 08:00:03.000", "Other"},
        {255, "2021-03-07 08:00:03.500", "重复调用1次, 最大间隔500毫秒, 最小间隔500毫秒"},
        {255, "2021-03-07 08:00:04.000", kEnd},
    };
    EXPECT_EQ(entries(logFile), expected);
}

TEST_F(FileLogTest, DuplicateMasks)
{
    struct Case {
        const char *name;
        QString mask;
        QStringList texts; // each logged with the mask
        int written;       // texts that reach the file
        int summaries;
    };
    // A mask decides on repeats in place of equal text: poll 1, poll 22 and poll 3 fold into one
    // entry and one summary. The last case logs the same text three times, and a mask that is no
    // valid regex keeps all three.
    const std::vector<Case> cases = {
        {"regex folds matching texts", "^poll \\d+$", {"poll 1", "poll 22", "poll 3"}, 1, 1},
        {"regex is multi-line", "^ready$", {"a\nready\nb", "ready"}, 1, 1},
        {"dot matches line breaks", "begin.*end", {"begin\n\nend", "begin end"}, 1, 1},
        {"non-matching text ends the run", "^poll", {"poll", "idle", "poll"}, 2, 1},
        {"invalid regex never folds", "(", {"(", "(", "("}, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeClock clock(QStringLiteral("2021-03-07 08:00:00.000"));
        {
            TFileLog log(dir.path(), QString(), QStringLiteral("M"), false, 0xFFFFFFFFu, clock.fn());
            for (const QString &text : c.texts)
                log.Log(0, text, c.mask);
            // Ends a run that is still open, so that its summary is written; the count below
            // leaves this text out.
            log.Log(QStringLiteral("stop"));
        }
        const std::vector<Line> got = entries(dir.path() + "/2021-03-07/M.log");
        int written = 0, summaries = 0;
        for (const Line &l : got) {
            if (l.text.startsWith(QStringLiteral("重复调用")))
                ++summaries;
            else if (l.text != kBegin && l.text != kEnd && l.text != "stop")
                ++written;
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(summaries, c.summaries);
    }
}

TEST_F(FileLogTest, SameTextFromAlternatingThreadsIsWrittenEveryTime)
{
    FakeClock clock(QStringLiteral("2021-03-07 08:00:00.000"));
    {
        TFileLog log(root(), QString(), QStringLiteral("A"), false, 0xFFFFFFFFu, clock.fn());
        for (int round = 0; round < 3; ++round) {
            log.Log(QStringLiteral("tick"));
            // Joining at once keeps the order strict: main thread, new thread, main thread. A
            // repeat needs the same thread as well as the same text, so none of the six entries
            // folds.
            std::thread([&] { log.Log(QStringLiteral("tick")); }).join();
        }
    }
    const std::vector<Line> got = entries(day(QStringLiteral("2021-03-07")) + "A.log");
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 1; i < 7; ++i)
        EXPECT_EQ(got[i].text, "tick");
}

TEST_F(FileLogTest, DayRollOverOpensNewFolderAndClosesOldFiles)
{
    FakeClock clock(QStringLiteral("2021-03-07 23:59:59.999"));
    // Kept alive to the end of the test, so that the second log below can get the old file only if
    // the roll-over released it.
    TFileLog log(root(), QString(), QStringLiteral("D"), false, 0xFFFFFFFFu, clock.fn());
    log.Log(QStringLiteral("late"));
    clock.set(QStringLiteral("2021-03-08 00:00:00.000"));
    log.Log(QStringLiteral("early"));

    const QString oldFile = day(QStringLiteral("2021-03-07")) + "D.log";
    const QString newFile = day(QStringLiteral("2021-03-08")) + "D.log";
    // The roll-over writes no end marker into the old file and no begin marker into the new one.
    EXPECT_EQ(entries(oldFile), (std::vector<Line>{{255, "2021-03-07 23:59:59.999", kBegin},
                                                   {0, "2021-03-07 23:59:59.999", "late"}}));
    EXPECT_EQ(entries(newFile), (std::vector<Line>{{0, "2021-03-08 00:00:00.000", "early"}}));

    // The old day's files were let go: another writer can take them.
    FakeClock other(QStringLiteral("2021-03-07 23:59:59.999"));
    {
        TFileLog second(root(), QString(), QStringLiteral("D"), false, 0xFFFFFFFFu, other.fn());
    }
    EXPECT_EQ(fallbackFiles(root()), "");
    // The two entries from before plus the second log's begin and end markers.
    EXPECT_EQ(entries(oldFile).size(), 4u);
}

TEST_F(FileLogTest, SetLogNameMovesLaterEntriesToTheNewFile)
{
    FakeClock clock(QStringLiteral("2021-03-07 08:00:00.000"));
    {
        TFileLog log(root(), QString(), QStringLiteral("One"), false, 0xFFFFFFFFu, clock.fn());
        log.Log(QStringLiteral("first"));
        log.SetLogName(QStringLiteral("Two"));
        EXPECT_EQ(log.LogName(), QStringLiteral("Two"));
        log.Log(QStringLiteral("second"));
    }
    // One.log has the begin marker and "first"; the end marker follows the current name into
    // Two.log.
    EXPECT_EQ(entries(day(QStringLiteral("2021-03-07")) + "One.log").size(), 2u);
    const std::vector<Line> two = entries(day(QStringLiteral("2021-03-07")) + "Two.log");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text, "second");
    EXPECT_EQ(two[1].text, kEnd);
}

TEST_F(FileLogTest, CleansOldDayFoldersOncePerRootWithoutFollowingLinks)
{
    auto mkdir = [](const QString &p) { ASSERT_TRUE(QDir().mkpath(p)) << p.toStdString(); };
    const QString outside = m_dir.path() + "/outside/";
    mkdir(outside + "target");
    writeFile(outside + "target/keep.txt", "keep");
    mkdir(outside + "inner");
    writeFile(outside + "inner/keep.txt", "keep");

    const QStringList removed = {"2021-03-05", "2020-12-31"}; // 15 days and more before 2021-03-20
    // 2021-03-06 is 14 days back and stays. The rest are a date still to come, a name that is no
    // date, one without zero padding, a day that does not exist and one with a leading letter.
    const QStringList kept = {"2021-03-06", "2021-04-01", "backup", "2021-3-01", "2021-02-30", "x2021-01-01"};
    for (const QString &n : removed + kept)
        mkdir(root() + n + "/grp");
    writeFile(root() + "2021-03-05/grp/old.log", "old");
    // A link inside an old folder goes with it; its target stays.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "inner").constData(),
                        QFile::encodeName(root() + "2021-03-05/grp/link").constData()),
              0);
    // A link named as an old date is not one of our folders.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "target").constData(),
                        QFile::encodeName(root() + "2021-01-02").constData()),
              0);
    writeFile(root() + "2021-01-01", "a file named as a date");

    FakeClock clock(QStringLiteral("2021-03-20 12:00:00.000"));
    {
        TFileLog log(root(), QString(), QStringLiteral("C"), false, 0xFFFFFFFFu, clock.fn());
    }

    for (const QString &n : removed)
        EXPECT_FALSE(QFileInfo::exists(root() + n)) << n.toStdString();
    for (const QString &n : kept)
        EXPECT_TRUE(QFileInfo(root() + n).isDir()) << n.toStdString();
    EXPECT_TRUE(QFileInfo(root() + "2021-03-20/C.log").isFile());
    EXPECT_TRUE(QFileInfo(root() + "2021-01-02").isSymLink());
    EXPECT_TRUE(QFileInfo(root() + "2021-01-01").isFile());
    EXPECT_EQ(readFile(outside + "target/keep.txt"), "keep");
    EXPECT_EQ(readFile(outside + "inner/keep.txt"), "keep");

    // The same root again (given without its slash this time): no second cleaning.
    mkdir(root() + "2020-01-01");
    {
        // Both spellings of the root must count as the same one; otherwise 2020-01-01 would be
        // cleaned away.
        TFileLog again(root().chopped(1), QString(), QStringLiteral("C2"), false, 0xFFFFFFFFu, clock.fn());
    }
    EXPECT_TRUE(QFileInfo(root() + "2020-01-01").isDir());
}

TEST_F(FileLogTest, SecondWriterOnSameFileGoesToFallback)
{
    FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
    auto first =
        std::make_unique<TFileLog>(root(), QString(), QStringLiteral("S"), false, 0xFFFFFFFFu, clock.fn());
    const QString logFile = day(QStringLiteral("2021-03-07")) + "S.log";

    // Another process cannot take the file either.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh open gives a lock of its own to ask for. The descriptor inherited through fork
        // shares the parent's lock, so flock on that one would succeed and prove nothing.
        const int fd = ::open(QFile::encodeName(logFile).constData(), O_RDWR);
        // Exit code 0 means that the file opened and the lock was refused as taken. _exit skips
        // destructors and gtest's own shutdown, which belong to the parent.
        _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    clock.set(QStringLiteral("2021-03-07 09:15:02.500"));
    TFileLog second(root(), QString(), QStringLiteral("S"), false, 0xFFFFFFFFu, clock.fn());
    clock.set(QStringLiteral("2021-03-07 09:15:02.600"));
    EXPECT_NO_THROW(second.Log(QStringLiteral("from second")));

    // A fallback file is named after its entry's time, with dots in place of the colons, so two
    // entries at different times make two files.
    EXPECT_EQ(fallbackFiles(root()), "[2021-03-07 09.15.02.500] - S.log|[2021-03-07 09.15.02.600] - S.log");
    // The body is the reason, an empty line, 30 plus signs and the text.
    EXPECT_EQ(readFile(root() + "[2021-03-07 09.15.02.500] - S.log"),
              QStringLiteral("打开文件失败[%1]: 文件被占用\r\n\r\n").arg(logFile).toUtf8() +
                  QByteArray(30, '+') + "****** Log Begin ******");
    EXPECT_EQ(entries(logFile).size(), 1u); // only the first writer's begin marker

    // Once the first writer is gone the second one takes the file over.
    clock.set(QStringLiteral("2021-03-07 09:15:03.000"));
    // Writes the end marker and releases the file. The next entry of the second log tries the
    // day's file again, which then holds begin, end and "after".
    first.reset();
    second.Log(QStringLiteral("after"));
    const std::vector<Line> got = entries(logFile);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].text, "after");
}

TEST_F(FileLogTest, WaitMutexWaitsForTheHolderOrTimesOut)
{
    FakeClock clock(QStringLiteral("2021-03-07 09:00:00.000"));
    auto holder =
        std::make_unique<TFileLog>(root(), QString(), QStringLiteral("W"), false, 0xFFFFFFFFu, clock.fn());

    clock.set(QStringLiteral("2021-03-07 09:00:00.100"));
    {
        // Waits for at most 50 real milliseconds, whatever the fake clock says, and then writes to
        // the fallback file.
        TFileLog impatient(root(), QString(), QStringLiteral("W"), true, 50, clock.fn());
    }
    const QByteArray timedOut = readFile(root() + "[2021-03-07 09.00.00.100] - W.log");
    EXPECT_TRUE(timedOut.startsWith(QStringLiteral("文件被占用\r\n\r\n").toUtf8())) << timedOut.toStdString();

    // A waiter with time to spare gets the file when the holder lets go.
    clock.set(QStringLiteral("2021-03-07 09:00:01.000"));
    // Should the release come before the patient log asks for the file, that log simply gets it
    // without waiting, so the outcome does not depend on which comes first.
    std::thread release([&] {
        QThread::msleep(50);
        holder.reset();
    });
    {
        TFileLog patient(root(), QString(), QStringLiteral("W"), true, 10000, clock.fn());
    }
    release.join();
    EXPECT_FALSE(QFileInfo::exists(root() + "[2021-03-07 09.00.01.000] - W.log"));
    const std::vector<Line> got = entries(day(QStringLiteral("2021-03-07")) + "W.log");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().text, kEnd);
    EXPECT_EQ(got.back().time, "2021-03-07 09:00:01.000");
}

TEST_F(FileLogTest, UncreatableFolderGoesToFallbackAndNeverThrows)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    // Blocks the day folder while leaving the root writable, so the fallback file can still be
    // made.
    writeFile(root() + "2021-03-07", "a file where the day folder belongs");
    FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
    {
        TFileLog log(root(), QStringLiteral("grp"), QStringLiteral("U"), false, 0xFFFFFFFFu, clock.fn());
        clock.set(QStringLiteral("2021-03-07 09:15:02.999"));
        EXPECT_NO_THROW(log.Log(2, QStringLiteral("lost?")));
        clock.set(QStringLiteral("2021-03-07 09:15:03.500"));
    }
    const QByteArray body = readFile(root() + "[2021-03-07 09.15.02.999] - U.log");
    const QByteArray head = QStringLiteral("创建目录失败[%1]: ").arg(root() + "2021-03-07/grp/").toUtf8();
    EXPECT_TRUE(body.startsWith(head)) << body.toStdString();
    EXPECT_TRUE(body.endsWith("\r\n\r\n" + QByteArray(30, '+') + "lost?")) << body.toStdString();

    // Not even the fallback can be written below a file: still no error.
    const QString hopeless = root() + "2021-03-07/deeper";
    EXPECT_NO_THROW({
        TFileLog log(hopeless, QString(), QStringLiteral("U"), false, 0xFFFFFFFFu, clock.fn());
        log.Log(QStringLiteral("nowhere"));
    });
}

// What this process writes to stderr while `body` runs.
QByteArray stderrOf(const std::function<void()> &body)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "<no capture file>";
    // Text already buffered must go to the real stderr, not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    body();
    // Flushed before stderr is switched back, or the last text would miss the capture.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its offset with the capture file, so it stands at the end
    // of what was written.
    capture.seek(0);
    return capture.readAll();
}

// Tests run as root, so a folder without write permission would still be
// written: a plain file where the folder belongs is what cannot be.
TEST_F(FileLogTest, AFolderThatCannotBeWrittenSaysSoOnceOnStderr)
{
    // root() is this path plus a slash, so neither day folders nor fallback files can be made.
    writeFile(m_dir.path() + "/Logs", "a file where the log folder belongs");
    FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
    const QByteArray err = stderrOf([&] {
        // Two logs on one root, with their markers and three entries each, make ten failed writes
        // but one line in all.
        TFileLog first(root(), QString(), QStringLiteral("A"), false, 0xFFFFFFFFu, clock.fn());
        TFileLog second(root(), QString(), QStringLiteral("B"), false, 0xFFFFFFFFu, clock.fn());
        for (int i = 0; i < 3; ++i) {
            clock.set(QStringLiteral("2021-03-07 09:15:0%1.000").arg(3 + i));
            first.Log(2, QStringLiteral("entry %1").arg(i));
            second.Log(QStringLiteral("entry %1").arg(i));
        }
    });
    const QString text = QString::fromUtf8(err);
    const QString line = QStringLiteral("日志目录不可写[%1]: ").arg(root());
    EXPECT_EQ(text.count(line), 1) << err.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("日志目录不可写")), 1) << err.toStdString();
}

TEST_F(FileLogTest, FailedIndexOpenLeavesNoStrayLineInTheLog)
{
    const QString folder = day(QStringLiteral("2021-03-07"));
    ASSERT_TRUE(QDir().mkpath(folder + "I.logidx")); // a folder where the index belongs
    FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
    {
        TFileLog log(root(), QString(), QStringLiteral("I"), false, 0xFFFFFFFFu, clock.fn());
        clock.set(QStringLiteral("2021-03-07 09:15:03.000"));
    }
    // The begin marker must not be in the log without an index record, so it goes to the fallback
    // file as a whole.
    EXPECT_EQ(readFile(folder + "I.log"), QByteArray());
    const QByteArray body = readFile(root() + "[2021-03-07 09.15.02.481] - I.log");
    EXPECT_TRUE(body.startsWith(QStringLiteral("打开文件失败[%1]: ").arg(folder + "I.logidx").toUtf8()))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith(QByteArray(30, '+') + "****** Log Begin ******"));
}

// A link planted where the day's log or index belongs: nothing is written to
// (or cut off) its target; the entries go to the fallback file, which says why.
TEST_F(FileLogTest, PlantedLinksAreNeverFollowed)
{
    const QString folder = day(QStringLiteral("2021-03-07"));
    for (const char *planted : {"L.log", "L.logidx"}) {
        SCOPED_TRACE(planted);
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        const QByteArray precious = "13 bytes here"; // not a whole index record: a repair would cut it
        writeFile(victim, precious);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Removes the link itself, not its target, so the second case starts without the first
        // one's link.
        QFile::remove(folder + "L.log");
        QFile::remove(folder + "L.logidx");
        ASSERT_TRUE(QFile::link(victim, folder + planted));
        for (const QString &n : QDir(root()).entryList(QDir::Files))
            QFile::remove(root() + n); // the fallback files of the case before

        FakeClock clock(QStringLiteral("2021-03-07 09:15:02.481"));
        {
            // The begin marker at 02.481 gets a fallback file of its own; the checks below read
            // the one for the entry at 02.900.
            TFileLog log(root(), QString(), QStringLiteral("L"), false, 0xFFFFFFFFu, clock.fn());
            clock.set(QStringLiteral("2021-03-07 09:15:02.900"));
            log.Log(2, QStringLiteral("entry"));
            clock.set(QStringLiteral("2021-03-07 09:15:03.000"));
        }
        EXPECT_EQ(readFile(victim), precious);
        const QByteArray body = readFile(root() + "[2021-03-07 09.15.02.900] - L.log");
        const QByteArray warning =
            QStringLiteral("打开文件失败[%1]: 是符号链接, 不写入它指向的文件").arg(folder + planted).toUtf8();
        EXPECT_TRUE(body.startsWith(warning)) << body.toStdString();
        EXPECT_TRUE(body.endsWith(QByteArray(30, '+') + "entry")) << body.toStdString();
        EXPECT_TRUE(QFileInfo(folder + planted).isSymLink());
    }
}

TEST_F(FileLogTest, ReopenedDayKeepsAppendingAndDropsACutRecord)
{
    FakeClock clock(QStringLiteral("2021-03-07 09:00:00.000"));
    {
        TFileLog log(root(), QString(), QStringLiteral("R"), false, 0xFFFFFFFFu, clock.fn());
    }
    const QString logFile = day(QStringLiteral("2021-03-07")) + "R.log";
    // A record cut short, as a full disk would leave it.
    QFile idx(logFile + "idx");
    // Two whole records, 24 bytes, plus these 3 make 27. Reopening has to cut back to 24 first, or
    // the records that follow would be read from the wrong offset. Two more then give 48 bytes, or
    // 4 records.
    ASSERT_TRUE(idx.open(QIODevice::Append));
    idx.write("\x01\x02\x03", 3);
    idx.close();

    clock.set(QStringLiteral("2021-03-07 10:00:00.000"));
    {
        TFileLog log(root(), QString(), QStringLiteral("R"), false, 0xFFFFFFFFu, clock.fn());
    }
    EXPECT_EQ(readFile(logFile + "idx").size(), 4 * LogIndex::RecordSize);
    const std::vector<Line> got = entries(logFile);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2], (Line{255, "2021-03-07 10:00:00.000", kBegin}));
}

TEST_F(FileLogTest, ConcurrentWritersKeepEveryEntryWhole)
{
    constexpr int kThreads = 4, kEach = 200;
    {
        TFileLog log(root(), QString(), QStringLiteral("P"));
        log.SetOptions(uint8_t(TFileLogOption::floThreaID));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                // The filler of 0 to 6 letters varies the entry lengths, and no two texts are
                // equal, so nothing is folded.
                for (int i = 0; i < kEach; ++i)
                    log.Log(QStringLiteral("thread %1 entry %2 %3").arg(t).arg(i).arg(QString(i % 7, 'x')));
            });
        for (auto &th : threads)
            th.join();
    }
    const QString folder = root() + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + "/";
    const std::vector<Line> got = entries(folder + "P.log");
    ASSERT_EQ(got.size(), size_t(kThreads * kEach + 2));
    // The next entry number expected from each thread; the order between threads is left open.
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        // After the first bracket comes, say, "thread 2 entry 15 x", so part 1 is the thread and
        // part 3 its entry number.
        const QStringList parts = got[i].text.section(']', 1).split(' ');
        ASSERT_GE(parts.size(), 4) << got[i].text.toStdString();
        const int t = parts[1].toInt(), n = parts[3].toInt();
        EXPECT_EQ(n, next[t]++); // each thread's entries in its own order
    }
}

TEST(FileLogModule, EmptyRootUsesTheModuleRoot)
{
    QTemporaryDir dir;
    // The module root is shared by the whole process, so it is set back to empty once the log is
    // gone.
    TFileLog::InitializeModule(dir.path() + "/ModLogs");
    EXPECT_EQ(TFileLog::ModuleLogRoot(), dir.path() + "/ModLogs/");
    const QDateTime before = QDateTime::currentDateTime();
    {
        TFileLog log(QStringLiteral("Mod"));
    }
    TFileLog::InitializeModule(QString());
    const QString file =
        dir.path() + "/ModLogs/" + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + "/Mod.log";
    const std::vector<Line> got = entries(file);
    ASSERT_EQ(got.size(), 2u);
    // The system clock's stamp is local time, to the millisecond.
    const QDateTime stamped = at(got[0].time);
    EXPECT_GE(stamped.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
    EXPECT_LE(stamped.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
}

// --- the reader qmrctl prints through -----------------------------------

class LogIndexReaderTest : public FileLogTest {
protected:
    // The log is destroyed at the end of this function, so the file is complete with four entries
    // before a test reads it. The end marker is stamped 10:00, the last time set.
    void SetUp() override
    {
        FileLogTest::SetUp();
        FakeClock clock(QStringLiteral("2021-03-07 09:00:00.000"));
        TFileLog log(root(), QString(), QStringLiteral("V"), false, 0xFFFFFFFFu, clock.fn());
        clock.set(QStringLiteral("2021-03-07 09:30:00.000"));
        log.Log(TFileLog::LevelError, QStringLiteral("失败 \"quoted\"\nsecond line"));
        clock.set(QStringLiteral("2021-03-07 10:00:00.000"));
        log.Log(QStringLiteral("ten"));
        m_log = day(QStringLiteral("2021-03-07")) + "V.log";
    }
    QString m_log;
};

TEST_F(LogIndexReaderTest, FiltersByLevelAndTime)
{
    EXPECT_EQ(entries(m_log).size(), 4u);
    LogIndex::TFilter errors;
    // The level must be equal, not at least as high: the markers at 255 are not returned for 2.
    errors.Level = 2;
    EXPECT_EQ(entries(m_log, errors),
              (std::vector<Line>{{2, "2021-03-07 09:30:00.000", "失败 \"quoted\"\nsecond line"}}));
    LogIndex::TFilter since;
    // The limit is inclusive and needs no milliseconds: the entry at 09:30:00.000 is among the
    // three.
    since.Since = QStringLiteral("2021-03-07 09:30:00");
    EXPECT_EQ(entries(m_log, since).size(), 3u);
    since.Level = 255;
    EXPECT_EQ(entries(m_log, since), (std::vector<Line>{{255, "2021-03-07 10:00:00.000", kEnd}}));
    since.Since = QStringLiteral("7 March");
    EXPECT_THROW(entries(m_log, since), QmrError);
}

TEST_F(LogIndexReaderTest, CorruptIndexNeverReadsPastTheLog)
{
    const QByteArray good = readFile(m_log + "idx");
    const qint64 logSize = QFileInfo(m_log).size();
    // Encodes a record without any check, so that impossible positions and lengths can be written.
    auto record = [](uint32_t pos, int32_t len) {
        char b[LogIndex::RecordSize];
        LogIndex::encodeRecord({pos, len, 0}, b);
        return QByteArray(b, LogIndex::RecordSize);
    };
    struct Case {
        const char *name;
        QByteArray tail;
    };
    // The first case ends one byte past the log, since size - 5 + 6 = size + 1. The second has
    // length 0 and still fails on its position alone.
    const std::vector<Case> cases = {
        {"length past the end", record(uint32_t(logSize - 5), 6)},
        {"position past the end", record(uint32_t(logSize + 10), 0)},
        {"negative length", record(2, -1)},
        {"huge length", record(2, INT32_MAX)},
        {"position going back", record(2, 10)}, // reads as the next 4 GiB
        {"cut record", QByteArray("\x02\x00\x00", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_log + "idx", good + c.tail);
        std::vector<Line> got;
        // Called directly to keep the entries delivered before the exception; the bad record comes
        // after four good ones.
        EXPECT_THROW(LogIndex::readEntries(m_log, {},
                                           [&](const LogIndex::TEntry &e) {
                                               got.push_back({e.Level, e.Time, e.Text});
                                           }),
                     QmrError);
        EXPECT_EQ(got.size(), 4u); // the sound records before the bad one were delivered
    }
    // Ends exactly at the end of the log, which is allowed; the last three characters are those of
    // the end marker.
    writeFile(m_log + "idx", good + record(uint32_t(logSize - 3), 3));
    const std::vector<Line> got = entries(m_log);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], (Line{0, QString(), "***"})); // no stamp: the whole line is the text
}

TEST_F(LogIndexReaderTest, LinksInPlaceOfTheFilesAreNotRead)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    writeFile(victim, "a line that is not a log's");
    const QString folder = day(QStringLiteral("2021-03-08"));
    ASSERT_TRUE(QDir().mkpath(folder));
    char record[LogIndex::RecordSize];
    // Position 0 and length 26 cover the victim's whole text, so the record itself is valid and
    // the link is the one reason to refuse.
    LogIndex::encodeRecord({0, 26, 2}, record);

    // The log a link, the index real; then the other way round.
    ASSERT_TRUE(QFile::link(victim, folder + "A.log"));
    writeFile(folder + "A.logidx", QByteArray(record, LogIndex::RecordSize));
    writeFile(folder + "B.log", readFile(victim));
    ASSERT_TRUE(QFile::link(victim, folder + "B.logidx"));
    const struct {
        QString log, message;
    } cases[] = {
        {folder + "A.log", QStringLiteral("打开日志文件失败[%1]: 是符号链接").arg(folder + "A.log")},
        {folder + "B.log", QStringLiteral("打开日志索引失败[%1]: 是符号链接").arg(folder + "B.logidx")},
    };
    for (const auto &c : cases) {
        int delivered = 0;
        try {
            LogIndex::readEntries(c.log, {}, [&](const LogIndex::TEntry &) { ++delivered; });
            ADD_FAILURE() << "read through a link: " << c.log.toStdString();
        } catch (const QmrError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(delivered, 0);
    }
}

TEST_F(LogIndexReaderTest, QmrctlPrintsEntriesAsJsonLines)
{
    const QString qmrctl = testsupport::binaryPath(QStringLiteral("qmrctl"));
    if (!QFileInfo::exists(qmrctl))
        GTEST_SKIP() << "qmrctl not built";
    const testsupport::ProgramRun p = testsupport::runProgram(
        {qmrctl, "log", "show", m_log, "--level", "2", "--since", "2021-03-07 09:00:00"});
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    // The entry starts at 2 + 49 + 2 = 53 and is 53 bytes long: 26 for the stamp and its space, 27
    // for the UTF-8 text. The line break is escaped, so an entry stays on one output line.
    EXPECT_EQ(QString::fromUtf8(p.out),
              QStringLiteral("{\"pos\":53,\"len\":53,\"level\":2,\"time\":\"2021-03-07 09:30:00.000\","
                             "\"text\":\"失败 \\\"quoted\\\"\\nsecond line\"}\n"));

    // A level out of range is a usage error.
    EXPECT_EQ(testsupport::runProgram({qmrctl, "log", "show", m_log, "--level", "300"}).exitCode, 2);
}

} // namespace
