// qmrctl doctor against qmr-simulator, against the same settings with the
// simulator gone, and against installations broken one way at a time.
#include "ProgramRun.h"
#include "SimulatorRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;
using testsupport::Simulator;

// The order counts: the output is compared with this list position by position, and its size is
// the number of lines doctor must print.
const QStringList kChecks{"settings",    "AI server",      "dish images", "catering server",
                          "card reader", "device manager", "card key",    "camera",
                          "sound",       "Chinese font",   "disk space",  "log folder"};

struct Line {
    QString mark; // "[ok]", "[warn]", "[FAIL]"
    QString name;
    // What follows the first colon and blank, including the fix text when there is one.
    QString rest;
};

// Turns each non-empty line of stdout into a Line; stderr is not looked at. The line "[ok] card
// key: found: mode 600" gives the mark [ok], the name card key and the rest "found: mode 600",
// because later separators stay in rest.
QList<Line> linesOf(const ProgramRun &r)
{
    QList<Line> lines;
    for (const QString &text : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
        const QString mark = text.section(' ', 0, 0);
        const QString body = text.mid(text.indexOf(']') + 1).trimmed();
        lines << Line{mark, body.section(QStringLiteral(": "), 0, 0), body.section(QStringLiteral(": "), 1)};
    }
    return lines;
}

// An unknown name gives an empty Line, so a missing check shows up as a wrong mark in the caller's
// expectation instead of a crash.
Line lineNamed(const QList<Line> &lines, const QString &name)
{
    for (const Line &l : lines)
        if (l.name == name)
            return l;
    return {};
}

class Doctor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        root = home.path();
    }

    ProgramRun ctl(const QStringList &args) { return testsupport::runQmrctl(root, args); }
    // Runs doctor on root with a video file in place of a camera and the cache folder inside root,
    // so neither the machine's camera nor the user's cache is involved. The default port 1 is for
    // tests that run without a device manager.
    ProgramRun doctor(const QString &devmgrPort = QStringLiteral("1"))
    {
        return testsupport::runProgram(
            {testsupport::binaryPath(QStringLiteral("qmrctl")), "--home", root, "doctor", "--devmgr-port",
             devmgrPort},
            {},
            {QStringLiteral("QMR_CAMERA=file:" QMR_SHORT_TRAY_VIDEO), "XDG_CACHE_HOME=" + root + "/cache"});
    }
    // What the simulator leaves to the installer: card reading, its key, the camera's size.
    void finishSetup()
    {
        // The size set here is what the camera line has to report as 640x360 later.
        ASSERT_EQ(ctl({"settings", "set", "DeviceMgrReadCard", "true", "Camera.Width", "640", "Camera.Height",
                       "360"})
                      .exitCode,
                  0);
        ASSERT_EQ(ctl({"secret", "set-card-key", "0123456789AB"}).exitCode, 0);
    }
    // Both streams together, as the message of a failed expectation.
    static std::string shown(const ProgramRun &r) { return (r.out + r.err).toStdString(); }

    QTemporaryDir home;
    // Read anew by ctl() and doctor() on each call, so a test can point them at another
    // installation by assigning it.
    QString root; // the data root doctor looks at
};

TEST_F(Doctor, EveryLinePassesAgainstTheSimulator)
{
    // Uses the same folder as root, so doctor finds the settings that lead to the simulator. It
    // has to be ready before the set-up and the checks run.
    Simulator sim(home.path(), {"--quiet"});
    ASSERT_TRUE(sim.ready) << sim.program.lines().join('\n').toStdString();
    finishSetup();

    const ProgramRun r = doctor(sim.devmgrPort);
    const QList<Line> lines = linesOf(r);
    // Stops here on a wrong count, since the loop below indexes lines by the position in kChecks.
    ASSERT_EQ(lines.size(), kChecks.size()) << shown(r);
    for (qsizetype i = 0; i < kChecks.size(); ++i) {
        EXPECT_EQ(lines[i].name, kChecks[i]) << shown(r);
        // Sound output and a Chinese font depend on the machine running the test, so these two may
        // warn; a [FAIL] is still an error.
        const bool mayWarn = kChecks[i] == "sound" || kChecks[i] == "Chinese font";
        EXPECT_TRUE(lines[i].mark == "[ok]" || (mayWarn && lines[i].mark == "[warn]")) << shown(r);
    }
    EXPECT_TRUE(lineNamed(lines, "AI server").rest.contains(sim.aiServer)) << shown(r);
    EXPECT_TRUE(lineNamed(lines, "card reader").rest.contains("SIM01")) << shown(r);
    EXPECT_TRUE(lineNamed(lines, "card key").rest.contains("mode 600")) << shown(r);
    EXPECT_TRUE(lineNamed(lines, "camera").rest.contains("640x360")) << shown(r);
    EXPECT_FALSE(r.out.contains("0123456789AB")) << "the card key is shown masked";
    // Holds even when those two lines warn: a warning does not change the exit code.
    EXPECT_EQ(r.exitCode, 0) << shown(r);
}

TEST_F(Doctor, AStoppedSimulatorNamesEachServerWithItsFix)
{
    QString devmgrPort;
    {
        Simulator sim(home.path(), {"--quiet"});
        ASSERT_TRUE(sim.ready);
        // Copied out because the simulator object is gone at the end of the block, while doctor
        // still needs the port it used.
        devmgrPort = sim.devmgrPort;
        finishSetup();
        // Stopped after the set-up, so the settings stay behind and point at addresses where
        // nobody answers any more.
        ASSERT_EQ(sim.program.stop(), 0);
    }
    const ProgramRun r = doctor(devmgrPort);
    const QList<Line> lines = linesOf(r);
    ASSERT_EQ(lines.size(), kChecks.size()) << shown(r);
    EXPECT_EQ(lineNamed(lines, "settings").mark, "[ok]") << shown(r);
    // Two lines depend on another server's line: dish images on the AI server and the card reader
    // on the catering server. Their fix names the line to mend first instead of a server to start.
    const struct {
        const char *line;
        const char *fix;
    } servers[] = {{"AI server", "start the AI server"},
                   {"dish images", "mend the AI server line first"},
                   {"catering server", "start the catering server"},
                   {"card reader", "mend the catering server line first"},
                   {"device manager", "start the device manager"}};
    for (const auto &s : servers) {
        const Line l = lineNamed(lines, s.line);
        EXPECT_EQ(l.mark, "[FAIL]") << s.line << "\n" << shown(r);
        EXPECT_TRUE(l.rest.contains(QStringLiteral("fix: ") + s.fix)) << s.line << "\n" << shown(r);
    }
    EXPECT_TRUE(lineNamed(lines, "device manager").rest.contains("127.0.0.1:" + devmgrPort)) << shown(r);
    EXPECT_EQ(lineNamed(lines, "camera").mark, "[ok]") << "the other lines still run: " << shown(r);
    EXPECT_EQ(r.exitCode, 1);
}

// Nothing has been written to root here, so the settings line fails first and the AI server line
// says its address is not set.
TEST_F(Doctor, AMissingSettingsFileFailsTheFirstLine)
{
    const ProgramRun r = doctor();
    const QList<Line> lines = linesOf(r);
    ASSERT_EQ(lines.size(), kChecks.size()) << shown(r);
    EXPECT_EQ(lines[0].mark, "[FAIL]");
    EXPECT_EQ(lines[0].name, "settings");
    EXPECT_TRUE(lines[0].rest.startsWith("no settings file")) << shown(r);
    EXPECT_TRUE(lines[0].rest.contains("fix: qmrctl settings set AIServer")) << shown(r);
    // 16 is the length of the expected text, so the line has to begin with it whatever follows.
    EXPECT_EQ(lineNamed(lines, "AI server").rest.left(16), "AIServer not set") << shown(r);
    EXPECT_EQ(r.exitCode, 1);
}

// One fault at a time on an installation without servers: the line it
// belongs to fails with its own words and fix.
TEST_F(Doctor, EachLocalFaultFailsItsLine)
{
    // Each breakIt prepares a fresh folder with one fault; line names the check that must report
    // it and finding a part of its words.
    const struct {
        const char *name;
        std::function<void(const QString &home)> breakIt;
        const char *line;
        const char *finding;
    } cases[] = {
        {"settings that do not parse",
         [](const QString &h) { testsupport::writeFile(h + "/QMR.Setting", "{\"AIServer\": "); }, "settings",
         "配置文件格式错误["},
        {"an address the clients refuse",
         [](const QString &h) {
             // This is valid JSON, unlike the case before it, so the fault must be found in the
             // address itself: abc is no port number.
             testsupport::writeFile(
                 h + "/QMR.Setting",
                 R"({"AIServer":"127.0.0.1:abc","CYServer":"127.0.0.1:1","DeviceID":"D1"})");
         },
         "settings", "AIServer 地址无效[127.0.0.1:abc]"},
        {"a card key others can read",
         [](const QString &h) {
             testsupport::writeFile(h + "/QMR.Secret", R"({"CardKey":"0123456789AB"})");
             // Owner read and write plus read for others is mode 604, one bit more than the 600
             // the fix asks for.
             QFile::setPermissions(h + "/QMR.Secret",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         },
         "card key", "chmod 600"},
        {"a clip rectangle outside the frame",
         [](const QString &h) {
             // ClipRight 900 lies beyond the width of 640, while ClipBottom 300 still fits into
             // the height of 360.
             testsupport::writeFile(
                 h + "/QMR.Setting",
                 R"({"Camera":{"Width":640,"Height":360,"ClipRight":900,"ClipBottom":300}})");
         },
         "camera", "reaches outside"},
        {"a file where the log folder goes",
         [](const QString &h) { testsupport::writeFile(h + "/Logs", "not a folder"); }, "log folder",
         "is a file"},
    };
    for (const auto &c : cases) {
        QTemporaryDir other;
        ASSERT_TRUE(other.isValid());
        // Points doctor() at this case's folder, so the faults of earlier cases do not add up. It
        // must happen before breakIt, which writes into root.
        root = other.path();
        c.breakIt(root);
        const ProgramRun r = doctor();
        // With no server running other lines fail as well, so the exit code alone would not tell
        // the cases apart; the mark, the finding and the fix are read from the line the fault
        // belongs to.
        const Line l = lineNamed(linesOf(r), c.line);
        EXPECT_EQ(l.mark, "[FAIL]") << c.name << "\n" << shown(r);
        EXPECT_TRUE(l.rest.contains(QString::fromUtf8(c.finding))) << c.name << "\n" << shown(r);
        EXPECT_TRUE(l.rest.contains("fix: ")) << c.name << "\n" << shown(r);
        EXPECT_EQ(r.exitCode, 1) << c.name;
    }
}

} // namespace
