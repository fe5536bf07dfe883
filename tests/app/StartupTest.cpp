/*
 * Starts the real client in throwaway data roots and checks how it begins and ends: the lock that
 * allows one instance, the refusal to start with broken settings or an unusable lock, and the
 * clean end on a signal. The tests see the client from outside, through its exit code, its error
 * output and the files in its data root. A settings file that has gained "SavingTime" is their
 * sign that the modules are up. Other tests run the settings commands of qmrctl, or check in this
 * process the order of names that BuildModuleList gives.
 */
#include "app/Startup.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set during static initialization, so binaryPath has to work before main runs.
const QString kClient = testsupport::binaryPath(QStringLiteral("QMRClient"));

// QMR_HOME points the client at the scratch folder, and the offscreen platform lets it run without
// a display.
QStringList envFor(const QString &home)
{
    return {QStringLiteral("QMR_HOME=") + home, QStringLiteral("QT_QPA_PLATFORM=offscreen")};
}

testsupport::ProgramRun runClient(const QString &home)
{
    return testsupport::runProgram({kClient}, {}, envFor(home));
}

// Tries to take the lock through a descriptor of its own. A flock belongs to the open file, so a
// lock held through another open conflicts even within one process.
bool lockHeldByOther(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    // A missing file counts as not held, so a test can start polling before the client has created
    // it.
    if (fd < 0)
        return false;
    // LOCK_NB makes the call return at once; without it the probe would wait until the holder
    // ended. A lock won here is given up again by the close.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Every file below `root` with its size and modification time.
QStringList tree(const QString &root)
{
    QStringList r;
    // Folders and hidden entries are listed too, so a new empty folder or a dot file shows up as a
    // change.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The time in milliseconds reveals a file rewritten with the same size.
        r << QStringLiteral("%1 %2 %3")
                 .arg(it.filePath())
                 .arg(it.fileInfo().size())
                 .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, and callers compare two listings directly.
    r.sort();
    return r;
}

// Holds the lock file the way a running instance does, for as long as it lives.
class HeldLock {
public:
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy would
    // share the lock and keep it alive after this object has closed its own.
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        // If the open failed, flock is not tried and the object reports that it holds nothing.
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor releases the lock; the file itself stays.
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time and drop the lock while the other
    // object still reports it as held.
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace

TEST(Startup, TheRunningClientHoldsTheInstanceLock)
{
    testsupport::ScopedDataRoot root;
    // Port 1 on the local machine is normally closed, so the client gets well-formed addresses
    // with no server behind them.
    testsupport::writeFile(root.file("QMR.Setting"),
                           R"({"AIServer":"127.0.0.1:1","CYServer":"127.0.0.1:1"})");
    testsupport::RunningProgram first({kClient}, envFor(root.path()));
    ASSERT_TRUE(first.started());
    const QString lock = root.file("QMRClient.lock");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return lockHeldByOther(lock); }, 60000));
    // The instance has started its modules once it has rewritten the settings.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::readFile(root.file("QMR.Setting")).contains("SavingTime"); }, 60000));
    // A signal ends it (an audio library must not have taken SIGTERM over).
    first.stop();
    EXPECT_FALSE(first.killed());
    // This holds whether or not the lock file stays behind, since a missing file also counts as
    // not held.
    EXPECT_FALSE(lockHeldByOther(lock));
}

// The lock is held here as a running instance holds it, so nothing else
// writes in the data root while the second instance runs.
TEST(Startup, SecondInstanceEndsAtOnceAndTouchesNothing)
{
    testsupport::ScopedDataRoot root;
    testsupport::writeFile(root.file("QMR.Setting"),
                           R"({"AIServer":"127.0.0.1:1","CYServer":"127.0.0.1:1"})");
    const HeldLock lock(root.file("QMRClient.lock"));
    ASSERT_TRUE(lock.held());
    // Taken after the lock, because HeldLock may create the file and that must not count as a
    // change made by the client.
    const QStringList before = tree(root.path());

    const testsupport::ProgramRun second = runClient(root.path());
    // A second start is no error: it ends with code 0 and prints nothing.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.out.isEmpty());
    EXPECT_TRUE(second.err.isEmpty()) << second.err.constData();
    EXPECT_EQ(tree(root.path()), before);
}

// A lock file that cannot be opened ends the program with its error: a second
// client must never run beside the first for want of a lock.
TEST(Startup, UnopenableInstanceLockEndsTheProgram)
{
    struct Case {
        const char *name;
        // Prepares the given folder for the case and returns the path to use as data root, which
        // may be the folder itself or something in it.
        std::function<QString(const QString &)> dataRoot; // from an empty folder
    };
    const Case cases[] = {
        {"data root is a plain file",
         [](const QString &dir) {
             const QString file = dir + "/not-a-folder";
             testsupport::writeFile(file, "x");
             return file;
         }},
        {"lock file is a folder",
         [](const QString &dir) {
             // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has
             // to return a path.
             EXPECT_TRUE(QDir(dir).mkdir("QMRClient.lock"));
             return dir;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDataRoot scratch;
        const QString home = c.dataRoot(scratch.path());
        // Lists the scratch folder and not the data root, which is a plain file in the first case;
        // this way anything created beside that file shows too.
        const QStringList before = tree(scratch.path());
        const testsupport::ProgramRun p = runClient(home);
        EXPECT_EQ(p.exitCode, 1);
        const QString err = QString::fromUtf8(p.err);
        EXPECT_TRUE(err.contains(QStringLiteral("打开实例锁文件失败[") + home + "/QMRClient.lock]"))
            << err.toStdString();
        EXPECT_EQ(tree(scratch.path()), before); // ended before touching anything
    }
}

// A service manager's stop and Ctrl-C end the program through its close path
// with exit code 0, also after the sound module brought SDL up.
TEST(Startup, SigtermAndSigintEndTheProgramCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        testsupport::ScopedDataRoot root;
        testsupport::writeFile(root.file("QMR.Setting"),
                               R"({"AIServer":"127.0.0.1:1","CYServer":"127.0.0.1:1"})");
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first equals sign: "QMR_HOME=/tmp/a=b" gives the name QMR_HOME and the
        // value "/tmp/a=b".
        for (const QString &kv : envFor(root.path()))
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        // Lets SDL open an audio device on machines that have none.
        env.insert("SDL_AUDIODRIVER", "dummy");
        client.setProcessEnvironment(env);
        client.start(kClient);
        ASSERT_TRUE(client.waitForStarted());
        // Modules are started (and the handlers long installed) once the settings were rewritten.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return testsupport::readFile(root.file("QMR.Setting")).contains("SavingTime"); }, 20000));
        ::kill(pid_t(client.processId()), signal);
        const bool ended = client.waitForFinished(20000);
        // The assertion below leaves the test at once, so a client that did not react is killed
        // first. The result is kept in a variable because the second wait says nothing about the
        // signal.
        if (!ended) {
            client.kill();
            client.waitForFinished();
        }
        ASSERT_TRUE(ended) << "signal " << signal;
        // A process ended by the default action of the signal would count as crashed, so this
        // shows that the client handled it.
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(client.exitCode(), 0) << "signal " << signal << client.readAllStandardError().constData();
    }
}

TEST(Startup, UnreadableSettingsStopStartWithTheMessage)
{
    testsupport::ScopedDataRoot root;
    testsupport::writeFile(root.file("QMR.Setting"), "{\"AIServer\": [");
    const testsupport::ProgramRun p = runClient(root.path());
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(p.err.contains("QMRClient:")) << p.err.constData();
    // The broken file stays as it was, so its contents can still be repaired by hand.
    EXPECT_EQ(testsupport::readFile(root.file("QMR.Setting")), "{\"AIServer\": [");
    // The log has one folder per day, named by the date.
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_TRUE(testsupport::readFile(root.file("Logs/" + day + "/QMRClient.log")).contains("启动失败["));
}

TEST(Qmrctl, SettingsShowAndCheck)
{
    testsupport::ScopedDataRoot root;
    // No settings file exists yet, so this checks an empty data root.
    testsupport::ProgramRun r = testsupport::runQmrctl(root.path(), {"settings", "check"});
    EXPECT_EQ(r.exitCode, 1);
    // Only the end is compared, after trimming, so text before the message and the final line
    // break do not matter.
    EXPECT_TRUE(QString::fromUtf8(r.err).trimmed().endsWith("没有设置AI识别服务地址")) << r.err.constData();

    testsupport::writeFile(root.file("QMR.Setting"),
                           R"({"AIServer":"a:1","CYServer":"c","DeviceID":"D9","Interval":250})");
    const QByteArray before = testsupport::readFile(root.file("QMR.Setting"));
    r = testsupport::runQmrctl(root.path(), {"settings", "check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    r = testsupport::runQmrctl(root.path(), {"settings", "show"});
    ASSERT_EQ(r.exitCode, 0);
    const Json shown = qjson::parse(r.out);
    EXPECT_EQ(shown["Interval"], 250);
    EXPECT_EQ(shown["DeviceID"], "D9");
    // Timely is not in the file above, so the value shown is the default.
    EXPECT_EQ(shown["Timely"], true);
    EXPECT_EQ(testsupport::readFile(root.file("QMR.Setting")), before)
        << "inspection must not rewrite the file";

    r = testsupport::runQmrctl(root.path(), {"no", "such"});
    EXPECT_EQ(r.exitCode, 2); // an unknown command
}

TEST(Startup, ModuleOrderStartsWithLogAndSettings)
{
    const QStringList names = BuildModuleList().names();
    ASSERT_GE(names.size(), 3);
    // With the log ahead of the settings, a failure to read them can still be written to the log
    // file.
    EXPECT_EQ(names.mid(0, 3), (QStringList{"FileLog", "DataRoot", "Settings"}));
}

TEST(Startup, OutboxStartsAfterSettingsAndBeforeTheMessageThread)
{
    const QStringList names = BuildModuleList().names();
    // A missing name gives -1, so a list without Outbox fails the first comparison.
    const qsizetype outbox = names.indexOf(QStringLiteral("Outbox"));
    EXPECT_GT(outbox, names.indexOf(QStringLiteral("Settings")));
    EXPECT_LT(outbox, names.indexOf(QStringLiteral("MessageThread")));
}

TEST(Startup, SearchIndexesStartEmptyBetweenFileInfoAndTheMessageThread)
{
    const QStringList names = BuildModuleList().names();
    const qsizetype fileInfo = names.indexOf(QStringLiteral("FileInfo"));
    const qsizetype items = names.indexOf(QStringLiteral("SearchBusinessItems"));
    const qsizetype archive = names.indexOf(QStringLiteral("SearchItemInfo"));
    const qsizetype messages = names.indexOf(QStringLiteral("MessageThread"));
    // Once FileInfo is known to be present, the chain of comparisons also proves the other three:
    // a missing one would give -1 and break it.
    ASSERT_GE(fileInfo, 0);
    EXPECT_GT(items, fileInfo);
    EXPECT_GT(archive, items);
    EXPECT_GT(messages, archive);
}
