#include "app/Startup.h"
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
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kClient = QStringLiteral(QMR_BIN_DIR "/QMRClient");
const QString kCtl = QStringLiteral(QMR_BIN_DIR "/qmrctl");

QProcessEnvironment envFor(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QMR_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool lockHeldByOther(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Every file below `root` with its size and modification time.
QStringList tree(const QString &root)
{
    QStringList r;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        r << QStringLiteral("%1 %2 %3")
                 .arg(it.filePath())
                 .arg(it.fileInfo().size())
                 .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    r.sort();
    return r;
}

struct CtlRun {
    int exitCode;
    QByteArray out, err;
};

CtlRun runCtl(const QString &home, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(envFor(home));
    p.start(kCtl, QStringList{"--home", home} + args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

TEST(Startup, SecondInstanceEndsAtOnceAndTouchesNothing)
{
    testsupport::ScopedDataRoot root;
    testsupport::writeFile(root.file("QMR.Setting"),
                           R"({"AIServer":"127.0.0.1:1","CYServer":"127.0.0.1:1"})");

    QProcess first;
    first.setProcessEnvironment(envFor(root.path()));
    first.start(kClient);
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = root.file("QMRClient.lock");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lockHeldByOther(lock); }, 20000));
    // The first instance has started its modules once it has rewritten the settings.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::readFile(root.file("QMR.Setting")).contains("SavingTime"); }, 20000));
    QThread::msleep(300);
    const QStringList before = tree(root.path());

    QProcess second;
    second.setProcessEnvironment(envFor(root.path()));
    second.start(kClient);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_EQ(tree(root.path()), before);

    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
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
        QProcessEnvironment env = envFor(root.path());
        env.insert("SDL_AUDIODRIVER", "dummy");
        client.setProcessEnvironment(env);
        client.start(kClient);
        ASSERT_TRUE(client.waitForStarted());
        // Modules are started (and the handlers long installed) once the settings were rewritten.
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return testsupport::readFile(root.file("QMR.Setting")).contains("SavingTime"); }, 20000));
        ::kill(pid_t(client.processId()), signal);
        const bool ended = client.waitForFinished(20000);
        if (!ended) {
            client.kill();
            client.waitForFinished();
        }
        ASSERT_TRUE(ended) << "signal " << signal;
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(client.exitCode(), 0) << "signal " << signal << client.readAllStandardError().constData();
    }
}

TEST(Startup, UnreadableSettingsStopStartWithTheMessage)
{
    testsupport::ScopedDataRoot root;
    testsupport::writeFile(root.file("QMR.Setting"), "{\"AIServer\": [");
    QProcess p;
    p.setProcessEnvironment(envFor(root.path()));
    p.start(kClient);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("QMRClient:"));
    EXPECT_EQ(testsupport::readFile(root.file("QMR.Setting")), "{\"AIServer\": [");
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_TRUE(testsupport::readFile(root.file("Logs/" + day + "/QMRClient.log")).contains("启动失败["));
}

TEST(Qmrctl, SettingsShowAndCheck)
{
    testsupport::ScopedDataRoot root;
    CtlRun r = runCtl(root.path(), {"settings", "check"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(r.err).trimmed(), "没有设置AI识别服务地址");

    testsupport::writeFile(root.file("QMR.Setting"),
                           R"({"AIServer":"a:1","CYServer":"c","DeviceID":"D9","Interval":250})");
    const QByteArray before = testsupport::readFile(root.file("QMR.Setting"));
    r = runCtl(root.path(), {"settings", "check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    r = runCtl(root.path(), {"settings", "show"});
    ASSERT_EQ(r.exitCode, 0);
    const Json shown = qjson::parse(r.out);
    EXPECT_EQ(shown["MatchInterval"], 250);
    EXPECT_EQ(shown["DeviceID"], "D9");
    EXPECT_EQ(shown["Timely"], true);
    EXPECT_EQ(testsupport::readFile(root.file("QMR.Setting")), before)
        << "inspection must not rewrite the file";

    r = runCtl(root.path(), {"no", "such"});
    EXPECT_EQ(r.exitCode, 2); // an unknown command
}

TEST(Startup, ModuleOrderStartsWithLogAndSettings)
{
    const QStringList names = BuildModuleList().names();
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"FileLog", "DataRoot", "Settings"}));
}

TEST(Startup, SearchIndexesStartEmptyBetweenFileInfoAndTheMessageThread)
{
    const QStringList names = BuildModuleList().names();
    const qsizetype fileInfo = names.indexOf(QStringLiteral("FileInfo"));
    const qsizetype items = names.indexOf(QStringLiteral("SearchBusinessItems"));
    const qsizetype archive = names.indexOf(QStringLiteral("SearchItemInfo"));
    const qsizetype messages = names.indexOf(QStringLiteral("MessageThread"));
    ASSERT_GE(fileInfo, 0);
    EXPECT_GT(items, fileInfo);
    EXPECT_GT(archive, items);
    EXPECT_GT(messages, archive);
}
