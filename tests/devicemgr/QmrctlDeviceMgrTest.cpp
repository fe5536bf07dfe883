// `qmrctl devmgr listen`, run as the real program against the fake device
// manager and the fake catering server.
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "TestSupport.h"
#include "foundation/Json.h"
#include "foundation/SecretStore.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the command line program as a child process, collects its output and compares it with
// what the two fakes saw. Settings and card key reach the child through files in a temporary home
// directory, so they must be written before the run. The calling thread blocks in poll until the
// child closes its output and pumps no Qt events meanwhile, so the fakes have to answer without
// it. An exit code of -1 means that the child was not started, hung or ended by a signal.
struct CtlRun {
    int exitCode = -1;
    QList<Json> lines; // stdout, one JSON value per line
    QByteArray out;
    QByteArray err;
};

class DeviceMgrQmrctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both servers start before the settings are written, as the catering address goes into
        // the file.
        dm.start();
        cy.start();
        writeSettings(true);
    }

    // Replaces the whole file, with a UTF-8 byte order mark in front. A running child is not the
    // target: the next run reads the new value.
    void writeSettings(bool readCard)
    {
        const Json s{{"CYServer", qjson::toStd(cy.hostPort())},
                     {"DeviceID", "SIM01"},
                     {"DeviceMgrReadCard", readCard}};
        testsupport::writeFile(home.filePath("QMR.Setting"),
                               QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(s));
    }

    // posix_spawn rather than QProcess: ThreadSanitizer refuses a forked
    // child of this multi-threaded process.
    CtlRun qmrctl(const QStringList &args)
    {
        std::vector<std::string> words{QMR_BIN_DIR "/qmrctl", "--home", home.path().toStdString(), "devmgr",
                                       "listen"};
        for (const QString &a : args)
            words.push_back(a.toStdString());
        // The pointers refer to the strings in words, which must not grow or change from here
        // until the spawn.
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);

        CtlRun r;
        int out[2], err[2];
        // Close-on-exec keeps the pipe ends themselves out of the child. The copies made as
        // descriptors 1 and 2 below do not inherit the flag and stay open there.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return r;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write ends must go, or the pipes would never report their end and the loop
        // below would wait for its timeout.
        close(out[1]);
        close(err[1]);
        if (spawned == 0) {
            // Both pipes are read together. Emptying one before the other could leave the child
            // stuck on a full pipe.
            pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
            QByteArray *sinks[2] = {&r.out, &r.err};
            int open = 2;
            // The 60 seconds apply to each wait, not to the whole run: output starts them again.
            while (open > 0 && poll(fds, 2, 60000) > 0) {
                for (int i = 0; i < 2; ++i) {
                    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                        continue;
                    char buf[4096];
                    const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                    if (n > 0) {
                        sinks[i]->append(buf, n);
                    } else {
                        // poll skips negative descriptors, so a finished pipe no longer wakes the
                        // loop. The real descriptor is still in out or err and is closed further
                        // down.
                        fds[i].fd = -1;
                        --open;
                    }
                }
            }
            int status = 0;
            // A pipe still open here means that the wait timed out or failed. The child is killed
            // so that waitpid cannot block, and the exit code stays -1.
            if (open > 0)
                kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (open == 0 && WIFEXITED(status))
                r.exitCode = WEXITSTATUS(status);
        }
        close(out[0]);
        close(err[0]);
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                r.lines << qjson::parse(line);
        return r;
    }

    static QString event(const Json &line) { return qjson::getString(line, "event"); }

    QTemporaryDir home;
    FakeDeviceMgr dm{{QStringLiteral("127.0.0.1"), 0}};
    FakeCateringServer cy;
};

TEST_F(DeviceMgrQmrctl, ListensPrintsMaskedCardsAndStops)
{
    SecretStore(home.filePath("QMR.Secret")).setCardKey(QStringLiteral("A1B2C3D4E5F6"));
    // The cards are read once the program has started reading.
    std::atomic<bool> quit{false};
    // qmrctl() blocks this thread, so the cards have to come from another one. The flag lets that
    // thread finish even if the program ends without ever reading.
    std::thread reader([&] {
        while (!quit && dm.readingCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const char *card : {"8800000001", "8800000010"})
            if (!quit)
                dm.emitCard(QString::fromLatin1(card));
    });
    // The second card ends the run; the 60 seconds are only the upper limit.
    const CtlRun r = qmrctl({"--port", QString::number(dm.port()), "--cards", "2", "--seconds", "60"});
    quit = true;
    // Joined before the first ASSERT, because leaving the test with a joinable std::thread would
    // terminate the process.
    reader.join();

    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.lines.size(), 4) << r.out.constData();
    EXPECT_EQ(event(r.lines[0]), QStringLiteral("connected"));
    EXPECT_EQ(event(r.lines[1]), QStringLiteral("card"));
    // Six of the ten digits are masked and the last four stay: 8800000001 becomes ******0001. The
    // two cards differ in these four digits, so their order can be checked as well.
    EXPECT_EQ(qjson::getString(r.lines[1], "cardNo"), QStringLiteral("******0001"));
    EXPECT_EQ(qjson::getString(r.lines[2], "cardNo"), QStringLiteral("******0010"));
    EXPECT_EQ(event(r.lines[3]), QStringLiteral("end"));
    EXPECT_EQ(qjson::getInt(r.lines[3], "cards"), 2);
    EXPECT_FALSE(r.out.contains("8800000001"));

    const auto starts = dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(qjson::getString(starts[0].paramsJson, "pin"), QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(qjson::getInt(starts[0].paramsJson, "comport"), 3); // the sample reader's port
    // The program sends the stop itself before it ends, and just once.
    EXPECT_EQ(dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_stop")).size(), 1u);
}

TEST_F(DeviceMgrQmrctl, RefusesWhenCardReadingIsSwitchedOffAndReportsAMissingKey)
{
    writeSettings(false);
    // With the switch off, the program gives up before it opens a connection, and its error output
    // names the setting to change.
    CtlRun off = qmrctl({"--port", QString::number(dm.port()), "--seconds", "5"});
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(off.err).contains(QStringLiteral("DeviceMgrReadCard")))
        << off.err.constData();
    EXPECT_EQ(dm.connectionsAccepted(), 0);

    writeSettings(true);
    // This home has no card key. The link still comes up and the run lasts its one second, so the
    // exit code is 0 and the failure is only an event line after the first one.
    CtlRun noKey = qmrctl({"--port", QString::number(dm.port()), "--seconds", "1"});
    ASSERT_EQ(noKey.exitCode, 0) << noKey.err.constData();
    ASSERT_GE(noKey.lines.size(), 2);
    EXPECT_EQ(qjson::getString(noKey.lines[1], "text"), QStringLiteral("开启自动读卡失败[未配置读卡密钥]"));
    EXPECT_TRUE(dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start")).empty());
}

} // namespace
