// qmrctl settings show / check / set on a data root, run as the real program.
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"
#include "foundation/Setting.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;
using testsupport::readFile;
using testsupport::writeFile;

// Runs the settings commands as separate processes on a temporary data root and judges them by
// exit code, output and the QMR.Setting file left behind. Command lines are written as plain text
// and cut at single spaces, so an argument with a space in it cannot be given this way. Where a
// file must already be there, the test writes it or has the program write it first, then compares
// the bytes or the parsed JSON afterwards. Exit code 2 is expected for a refused set, 1 for a
// failed check or an unusable data root.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '));
}

// Flattens nested objects into dotted names in iteration order:
// {"Interval":5,"Camera":{"Width":1}} gives Interval, Camera.Width. An empty object adds nothing,
// and an array counts as a single key. Values are ignored, so two documents compare equal when
// their keys and key order agree.
QStringList keysOf(const Json &obj, const QString &prefix = {})
{
    QStringList keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QString key = prefix + QString::fromStdString(it.key());
        keys << (it.value().is_object() ? keysOf(it.value(), key + '.') : QStringList{key});
    }
    return keys;
}

// Each test gets its own root, removed with the fixture. The root starts without a settings file,
// which the tests for a missing file rely on.
class QmrctlSettings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    ProgramRun ctl(const QStringList &args) { return testsupport::runQmrctl(home.path(), args); }
    QString file() const { return home.filePath(QStringLiteral("QMR.Setting")); }
    QTemporaryDir home;
};

TEST_F(QmrctlSettings, SetWritesACompleteFileThatShowPrintsUnderTheFilesKeys)
{
    // cyserver and camera.width are typed in the wrong case on purpose; the reply must list them
    // as CYServer and Camera.Width.
    ProgramRun r = ctl(words("settings set AIServer 127.0.0.1:18080 cyserver 127.0.0.1:18081 DeviceID SIM01 "
                             "Interval 250 camera.width 1280 Camera.FrameRate 29.97 DeviceMgrReadCard true"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The keys as the file spells them, whatever case was typed.
    EXPECT_EQ(keysOf(qjson::parse(r.out)["set"]),
              (QStringList{"AIServer", "CYServer", "DeviceID", "Interval", "Camera.Width", "Camera.FrameRate",
                           "DeviceMgrReadCard"}));

    const Json saved = qjson::parse(readFile(file()));
    // The expected key list comes from a default TSetting rather than a copy typed here, so it
    // follows the class when a setting is added. SavingTime is assigned only to have its name in
    // the list; keysOf does not look at the value.
    Json expectedKeys = TSetting().ToFileJson();
    expectedKeys["SavingTime"] = "";
    EXPECT_EQ(keysOf(saved), keysOf(expectedKeys)) << "every key, in the file's order";
    EXPECT_EQ(saved["Camera"]["Width"], 1280);
    EXPECT_EQ(saved["Interval"], 250);

    r = ctl(words("settings show"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    const Json shown = qjson::parse(r.out);
    EXPECT_EQ(shown["Interval"], 250);
    // MathingCount and CaptureIndex were not in the set command, so these are the values a
    // complete file gets for settings nobody typed.
    EXPECT_EQ(shown["MathingCount"], 2);
    EXPECT_EQ(shown["CaptureIndex"], 0);
    EXPECT_EQ(shown["Camera"]["FrameRate"], 29.97);
    EXPECT_EQ(shown["AIServer"], "127.0.0.1:18080");

    // What show prints, written as the file, is read back the same.
    writeFile(file(), r.out);
    // Byte equality is meant: feeding show its own output must change neither values, key order
    // nor number formatting.
    EXPECT_EQ(ctl(words("settings show")).out, r.out);
    EXPECT_EQ(ctl(words("settings check")).exitCode, 0);
}

// One refused command. args is cut at spaces and appended to "settings set"; stderrStart needs to
// hold only the beginning of the message, so some rows stop early.
struct SetCase {
    const char *args;
    const char *stderrStart; // after "qmrctl: settings set: "
};

class QmrctlSettingsSet : public QmrctlSettings, public ::testing::WithParamInterface<SetCase> {};

// A valid file is written first, so that the comparison at the end is between real contents and
// not between two missing files.
TEST_P(QmrctlSettingsSet, RefusesWhatTheProgramWouldNotTakeAndLeavesTheFile)
{
    ASSERT_EQ(ctl(words("settings set AIServer 127.0.0.1:1 Interval 300")).exitCode, 0);
    const QByteArray before = readFile(file());
    const ProgramRun r = ctl(QStringList{"settings", "set"} + words(GetParam().args));
    EXPECT_EQ(r.exitCode, 2) << r.err.constData();
    EXPECT_TRUE(r.errLine(0).startsWith(QStringLiteral("qmrctl: settings set: ") +
                                        QString::fromUtf8(GetParam().stderrStart)))
        << r.err.constData();
    EXPECT_EQ(readFile(file()), before);
}

// The numeric rows fail for different reasons: abc is no number, 1.5 is one but not whole, and
// 99999999999 is whole but above 2147483647, the top of a 32-bit int. Port 99999 is above 65535.
// The setting is spelled MathingCount, so MatchingCount is unknown, and Camera alone names a
// group, not a setting. The last row leaves a key without its value.
INSTANTIATE_TEST_SUITE_P(
    Table, QmrctlSettingsSet,
    ::testing::Values(SetCase{"AIServer http://127.0.0.1:18080", "AIServer 地址无效[http://127.0.0.1:18080]"},
                      SetCase{"CYServer 127.0.0.1:99999", "CYServer 地址无效"},
                      SetCase{"CYServer 127.0.0.1:abc", "CYServer 地址无效"},
                      SetCase{"Interval abc", "Interval takes a number, not \"abc\""},
                      SetCase{"Interval 1.5", "Interval cannot hold 1.5"},
                      SetCase{"Camera.Width 99999999999", "Camera.Width cannot hold 99999999999"},
                      SetCase{"Cash yes", "Cash takes true or false"},
                      SetCase{"MatchingCount 3", "no setting MatchingCount; the settings are CYServer, "},
                      SetCase{"Camera 1", "no setting Camera;"},
                      SetCase{"Timely false", "Timely is not read"},
                      SetCase{"IMGFormat gif", "IMGFormat 只能是"},
                      SetCase{"AutoClose_SuccessPay 2", "AutoClose_SuccessPay"},
                      SetCase{"MathingCount 0", "MathingCount 至少为1"},
                      SetCase{"Interval 250 AIServer", "needs KEY VALUE pairs"}));

TEST_F(QmrctlSettings, ShowSaysOnStderrWhatItDidNotRead)
{
    // A missing file is no failure for show: stdout carries the defaults as clean JSON, and the
    // remark goes to stderr so that it cannot spoil the parse.
    ProgramRun r = ctl(words("settings show"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.errLine(0).startsWith(QStringLiteral("no settings file ") + file())) << r.err.constData();
    EXPECT_EQ(qjson::parse(r.out), TSetting().ToFileJson());
    EXPECT_FALSE(QFileInfo::exists(file())) << "showing writes nothing";

    // Three separate faults: a number given as a string, a fraction for a whole number, and an
    // unknown key. The values of the wrong type are reported before the unknown key, although
    // MatchingCount stands ahead of Camera in the file.
    writeFile(file(), R"({"Interval":"800","MatchingCount":3,"Camera":{"Width":1280.5}})");
    r = ctl(words("settings show"));
    EXPECT_EQ(r.exitCode, 0);
    const QStringList lines = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.err.constData();
    EXPECT_TRUE(lines[0].startsWith("ignored Interval: a value of the wrong type")) << r.err.constData();
    EXPECT_TRUE(lines[1].startsWith("ignored Camera.Width: a value of the wrong type")) << r.err.constData();
    EXPECT_EQ(lines[2], "ignored MatchingCount: not a setting");
    // The string "800" is not converted; the setting keeps its default of 500.
    EXPECT_EQ(qjson::parse(r.out)["Interval"], 500);
}

// The address rule every request applies, not just "is it set".
TEST_F(QmrctlSettings, CheckAppliesTheClientsAddressRule)
{
    // The last address differs from a good one only by its leading space, so the check must not
    // trim. The file is written directly because words() would split at that space.
    for (const char *bad :
         {"http://127.0.0.1:18081", "127.0.0.1:99999", "127.0.0.1:abc", " 127.0.0.1:18081"}) {
        const Json s{{"AIServer", "127.0.0.1:18080"}, {"CYServer", bad}, {"DeviceID", "SIM01"}};
        writeFile(file(), qjson::dumpCompact(s));
        const ProgramRun r = ctl(words("settings check"));
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_TRUE(QString::fromUtf8(r.err).startsWith(QStringLiteral("CYServer 地址无效[")))
            << r.err.constData();
    }
    writeFile(file(), R"({"AIServer":"127.0.0.1:18080","CYServer":"127.0.0.1:18081","DeviceID":"SIM01"})");
    const ProgramRun ok = ctl(words("settings check"));
    EXPECT_EQ(ok.exitCode, 0) << ok.err.constData();
    EXPECT_EQ(qjson::parse(ok.out), (Json{{"ok", true}}));
}

// A mistyped --home stops before any folder is made; a new root beside existing folders is made.
TEST_F(QmrctlSettings, DataRootIsCreatedOnlyWhereItsParentExists)
{
    // Two levels are missing here, no and no/such. Commands that only read are held to the same
    // rule as those that write.
    const QString typo = home.filePath(QStringLiteral("no/such/root"));
    for (const QStringList &args :
         {words("settings set Interval 300"), words("secret set-card-key A1B2C3D4E5F6"), words("cy shop"),
          words("settings show")}) {
        const ProgramRun r = testsupport::runQmrctl(typo, args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("其上级目录也不存在[") + typo))
            << r.err.constData();
    }
    // Checking the topmost missing folder is enough: had any part of the path been made, "no"
    // would exist.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("no"))));

    const QString fresh = home.filePath(QStringLiteral("fresh"));
    const ProgramRun r = testsupport::runQmrctl(fresh, words("settings set Interval 300"));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("/QMR.Setting")));
}

} // namespace
