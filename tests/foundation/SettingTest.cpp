/*
 * Checks how settings travel between a JSON file, a TSetting object and the process-wide Settings
 * instance, using real files under a temporary data root. A load starts from defaults, takes what
 * it can use from the file and then writes the file back in its full, ordered form, so many tests
 * inspect both the object and the bytes on disk. Failures follow two rules: a file that cannot be
 * parsed or saved keeps its old bytes, and a change made through Settings stays in memory even
 * when saving it throws. The later tests cover how change notices reach their receivers, how
 * errors are worded, the size limit and writes to a full disk.
 */
#include "foundation/Setting.h"
#include "FailingDevice.h"
#include "TestSupport.h"
#include "foundation/FileLog.h"
#include "foundation/Json.h"
#include "foundation/LogIndex.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {
QString settingsPath(const testsupport::ScopedDataRoot &root)
{
    return root.file("QMR.Setting");
}

// Every saved file must begin with the UTF-8 byte order mark. The mark is still in front when the
// bytes are parsed, so qjson::parse has to accept it too.
Json savedJson(const QString &path)
{
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return qjson::parse(bytes);
}

// The names come out in the order the object iterates them. Comparing the list with a fixed one
// therefore checks the order of the keys as well as their presence.
QStringList keys(const Json &obj)
{
    QStringList r;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        r << QString::fromStdString(it.key());
    return r;
}
} // namespace

TEST(Setting, MissingFileKeepsDefaultsAndWritesNothing)
{
    testsupport::ScopedDataRoot root;
    TSetting s;
    // A value that is not the default goes in first. Finding it empty after the load shows that
    // loading resets the object even when there is no file to read.
    s.AIServer = "x";
    s.LoadFromFile(settingsPath(root));
    EXPECT_EQ(s.AIServer, "");
    EXPECT_EQ(s.MatchingCount, 2);
    EXPECT_EQ(s.MatchInterval, 500);
    EXPECT_EQ(s.IMGFormat, "jpg");
    EXPECT_TRUE(s.BatchBill);
    EXPECT_FALSE(s.Timely);
    EXPECT_FALSE(QFile::exists(settingsPath(root)));
    // With nothing configured, Check throws for the AI server address first. FAIL marks the case
    // where it returns instead of throwing.
    try {
        s.Check();
        FAIL() << "Check passed without servers";
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(), "没有设置AI识别服务地址");
    }
}

TEST(Setting, LoadRewritesEveryKeyInOrder)
{
    testsupport::ScopedDataRoot root;
    // The input mixes several cases: keys in another letter case (aiserver, CYSERVER, width), both
    // spellings of the matching count with different values, a key the reader does not know, and a
    // Camera object with only some of its members.
    writeFile(settingsPath(root), R"({"aiserver":"10.0.0.5:8080","CYSERVER":"cy","Timely":false,
        "MatchingCount":9,"MathingCount":3,"Unknown":1,"BO":{"Name":"一号店"},
        "Camera":{"FrameRate":15.004,"ClipLeft":10.5,"width":1280}})");
    TSetting s;
    s.LoadFromFile(settingsPath(root));
    EXPECT_EQ(s.AIServer, "10.0.0.5:8080");
    EXPECT_EQ(s.CYServer, "cy");
    EXPECT_TRUE(s.Timely) << "Timely is forced on after every load";
    EXPECT_EQ(s.MatchingCount, 3) << "only the historical spelling is read";
    EXPECT_EQ(s.BO_Name, "一号店");
    EXPECT_EQ(s.CameraWidth, 1280);
    // Camera.Height is absent from the file, so its default stays although its neighbour Width was
    // read.
    EXPECT_EQ(s.CameraHeight, 1080);
    EXPECT_FLOAT_EQ(s.CameraClipRect.Left, 10.5f);

    const Json saved = savedJson(settingsPath(root));
    // The whole list is compared, so a key that is added, dropped or moved in the writer fails
    // here. It includes keys the input never mentioned: a rewrite fills the file up with the
    // current value of each setting.
    EXPECT_EQ(keys(saved),
              (QStringList{"CYServer",   "AIServer",          "MathingCount", "CaptureIndex",
                           "Interval",   "DeviceID",          "BatchBill",    "AllowEdit",
                           "EditNotify", "AllowEC",           "ECNotify",     "Cash",
                           "Timely",     "DeviceMgrReadCard", "IMGFormat",    "AutoClose_SuccessPay",
                           "Discount",   "DefaultReferrer",   "POSBrowser",   "Camera",
                           "BO",         "SavingTime"}));
    EXPECT_EQ(keys(saved["Camera"]), (QStringList{"Width", "Height", "FrameRate", "ClipLeft", "ClipTop",
                                                  "ClipRight", "ClipBottom"}));
    // The text is compared, not the number, so the format counts as well. 15.004 is written as 15
    // with no trailing decimals, while 10.5 keeps its fraction; the round trip further down shows
    // that 29.97 keeps both of its decimals.
    EXPECT_EQ(qjson::dumpCompact(saved["Camera"]["FrameRate"]), "15");
    EXPECT_EQ(qjson::dumpCompact(saved["Camera"]["ClipLeft"]), "10.5");
    // The file said false. The value forced on by the load is also the one written back.
    EXPECT_EQ(saved["Timely"], true);
    EXPECT_EQ(saved["BO"]["Name"], "一号店");
    EXPECT_TRUE(saved["SavingTime"].is_string());
    // A rewrite holds known keys only, so an unknown entry is lost after the first successful
    // load.
    EXPECT_FALSE(saved.contains("Unknown"));
}

TEST(Setting, WrongTypesKeepDefaults)
{
    testsupport::ScopedDataRoot root;
    // No value is converted: the string "800" does not become 800 and "no" does not become false.
    // A Camera that is an array is passed over as a whole, so its width stays 1920, and a null
    // leaves the default just as a wrong type does.
    writeFile(
        settingsPath(root),
        R"({"AIServer":5,"Interval":"800","BatchBill":"no","MathingCount":2.5,"Camera":[1],"IMGFormat":null})");
    TSetting s;
    s.LoadFromFile(settingsPath(root));
    EXPECT_EQ(s.AIServer, "");
    EXPECT_EQ(s.MatchInterval, 500);
    EXPECT_TRUE(s.BatchBill);
    EXPECT_EQ(s.MatchingCount, 2);
    EXPECT_EQ(s.CameraWidth, 1920);
    EXPECT_EQ(s.IMGFormat, "jpg");
}

// What the reader leaves aside is named as the file names it, so an
// installer can find the line to mend.
TEST(Setting, ReadNotesNameTheKeysLeftAside)
{
    TSetting s;
    TSettingReadNotes notes;
    // One sample of each kind: wrong types at the top level and inside Camera, -1 for an unsigned
    // value, a misspelt Widht, an unknown object and a section that is a plain number. FrameRate
    // is valid and must still be read although its neighbours are not.
    s.FromFileBytes(R"({"AIServer":5,"interval":"800","MathingCount":2.5,"AutoClose_SuccessPay":-1,
                        "MatchingCount":3,"Camera":{"Width":true,"Widht":1280,"FrameRate":25},"BO":7,
                        "Timely":false,"SavingTime":"2026-01-01 00:00:00","Extra":{"A":1}})",
                    QString(), &notes);
    // The names follow the order in which the keys are written, not that of the input:
    // MathingCount comes before Interval although the text has them the other way round. A member
    // of a section is given with its path, as Camera.Width, but a section of the wrong type is
    // named alone, as BO.
    EXPECT_EQ(notes.WrongType, (QStringList{"AIServer", "MathingCount", "Interval", "AutoClose_SuccessPay",
                                            "Camera.Width", "BO"}));
    // Unknown names keep the order of the text. Extra is listed once by its own name, and its
    // member A is not listed separately. Timely and SavingTime appear in neither list.
    EXPECT_EQ(notes.Unknown, (QStringList{"MatchingCount", "Camera.Widht", "Extra"}));
    EXPECT_EQ(s.AutoClose_SuccessPay, 5u);
    EXPECT_EQ(s.CameraFrameRate, 25);

    // Bytes produced by the writer must read back without a single note; otherwise an untouched
    // file would be reported as needing repair.
    TSettingReadNotes clean;
    s.FromFileBytes(TSetting().ToFileBytes(QDateTime::currentDateTime()), QString(), &clean);
    EXPECT_TRUE(clean.WrongType.isEmpty());
    EXPECT_TRUE(clean.Unknown.isEmpty());
}

TEST(Setting, FileJsonIsTheFileWithoutSavingTime)
{
    TSetting s;
    s.MatchInterval = 250;
    Json saved = qjson::parse(s.ToFileBytes(QDateTime::currentDateTime()));
    // Without this assertion the erase below could do nothing and the comparison would no longer
    // show that SavingTime is the one difference.
    ASSERT_TRUE(saved.contains("SavingTime"));
    saved.erase("SavingTime");
    EXPECT_EQ(s.ToFileJson(), saved);
}

TEST(Setting, UnreadableFileRaisesReaderMessage)
{
    testsupport::ScopedDataRoot root;
    // The text stops after the colon, so parsing throws before the load gets to its rewrite step.
    writeFile(settingsPath(root), "{\"AIServer\": ");
    TSetting s;
    EXPECT_THROW(s.LoadFromFile(settingsPath(root)), QmrError);
    EXPECT_EQ(readFile(settingsPath(root)), "{\"AIServer\": ") << "a failed load must not overwrite the file";
}

TEST(Setting, RoundTripAndCheckOrder)
{
    testsupport::ScopedDataRoot root;
    TSetting a;
    // The values differ from the defaults, so a field that the writer or the reader forgets shows
    // up as a default in the second object.
    a.AIServer = "ai:1";
    a.MatchInterval = 250;
    a.CameraFrameRate = 29.97;
    a.CameraClipRect = {1.25f, 2, 3, 4};
    a.AllowEC = true;
    // Zero is a real value here and must not be taken for a missing one, which would bring back
    // the default of 5.
    a.AutoClose_SuccessPay = 0;
    a.DefaultReferrer = "E01";
    a.POSBrowser = "/opt/zq8/Zq8Browser";
    a.SaveToFile(settingsPath(root));
    TSetting b;
    b.LoadFromFile(settingsPath(root));
    a.Timely = true;
    EXPECT_EQ(b.AIServer, a.AIServer);
    EXPECT_EQ(b.MatchInterval, 250);
    EXPECT_DOUBLE_EQ(b.CameraFrameRate, 29.97);
    EXPECT_EQ(b.CameraClipRect, a.CameraClipRect);
    EXPECT_TRUE(b.AllowEC);
    EXPECT_EQ(b.AutoClose_SuccessPay, 0u);
    EXPECT_EQ(b.DefaultReferrer, "E01");
    EXPECT_EQ(b.POSBrowser, "/opt/zq8/Zq8Browser");

    // Turns the outcome of Check into a string, the empty one meaning that it passed, so that each
    // step below is a single comparison.
    const auto checkMessage = [](const TSetting &s) -> QString {
        try {
            s.Check();
            return {};
        } catch (const QmrError &e) {
            return e.message();
        }
    };
    // Check stops at the first gap. The AI address is already set, so filling in one value at a
    // time reveals the next demand: dining server, then device ID, then none.
    EXPECT_EQ(checkMessage(b), "没有设置餐饮服务地址");
    b.CYServer = "cy";
    EXPECT_EQ(checkMessage(b), "没有设置设备ID");
    b.DeviceID = "D1";
    EXPECT_EQ(checkMessage(b), "");
}

TEST(Setting, SaveIsAtomicAndLeavesNoTemporaryFiles)
{
    testsupport::ScopedDataRoot root;
    TSetting a;
    a.AIServer = "first";
    a.SaveToFile(settingsPath(root));
    // A folder where the file should be makes the save fail; the old file stays whole.
    const QString blocked = root.file("blocked");
    // mkpath makes a directory with the name of the settings file, which a save cannot replace
    // with a file.
    QDir().mkpath(blocked + "/QMR.Setting");
    EXPECT_THROW(a.SaveToFile(blocked + "/QMR.Setting"), QmrError);
    a.AIServer = "second";
    a.SaveToFile(settingsPath(root));
    // Two successful saves and a failed one have run by now, so a temporary file left in this
    // folder would appear in the list. The blocked folder is not a file and is not counted.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{"QMR.Setting"});
    EXPECT_EQ(savedJson(settingsPath(root))["AIServer"], "second");
}

TEST(Setting, ProcessInstanceUpdateSavesAndSnapshots)
{
    testsupport::ScopedDataRoot root;
    Settings::Initialize(settingsPath(root));
    EXPECT_EQ(Settings::Current().AIServer, "");
    // Called without a second argument, Update also writes the file. The new value is therefore
    // looked for in the snapshot and on disk.
    Settings::Update([](TSetting &s) { s.AIServer = "host:9"; });
    EXPECT_EQ(Settings::Snapshot().AIServer, "host:9");
    EXPECT_EQ(savedJson(settingsPath(root))["AIServer"], "host:9");
}

TEST(Setting, ChangedReachesTheReceiverAfterTheNewValuesAreInPlace)
{
    testsupport::ScopedDataRoot root;
    QObject receiver;
    QStringList seen;
    // The handler takes a snapshot while it is being called. A notice sent before the new values
    // were in place would record the old address. Registering before Initialize lets the first
    // load be heard too.
    Settings::OnChanged(&receiver, [&] { seen << Settings::Snapshot().AIServer; });

    testsupport::writeFile(settingsPath(root), R"({"AIServer":"loaded:1"})");
    Settings::Initialize(settingsPath(root));
    Settings::Update([](TSetting &s) { s.AIServer = "host:9"; });
    Settings::Update([](TSetting &s) { s.AIServer = "host:10"; }, false);
    // No events are processed in this test, so on the receiver's own thread the handler has to run
    // within the call that made the change. The last entry shows that an update with false as its
    // second argument is announced as well.
    EXPECT_EQ(seen, (QStringList{"loaded:1", "host:9", "host:10"}));
}

TEST(Setting, ChangedIsNotDeliveredToADestroyedReceiver)
{
    testsupport::ScopedDataRoot root;
    Settings::Initialize(settingsPath(root));
    // The counter lives outside the block so that it outlasts the receiver and can still be
    // checked after the second update.
    int calls = 0;
    {
        QObject receiver;
        Settings::OnChanged(&receiver, [&] { ++calls; });
        Settings::Update([](TSetting &s) { s.DeviceID = "A"; }, false);
    }
    Settings::Update([](TSetting &s) { s.DeviceID = "B"; }, false);
    EXPECT_EQ(calls, 1);
}

TEST(Setting, ChangeOnAnotherThreadIsHeardOnTheReceiversThread)
{
    testsupport::ScopedDataRoot root;
    Settings::Initialize(settingsPath(root));
    QObject receiver;
    std::vector<QThread *> threads;
    Settings::OnChanged(&receiver, [&] { threads.push_back(QThread::currentThread()); });

    std::thread worker([] { Settings::Update([](TSetting &s) { s.MatchingCount = 7; }, false); });
    // Joining before any event is processed works only because Update does not wait for the
    // receiver. A blocking delivery would hang here, since this thread is the one that has to run
    // the handler.
    worker.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !threads.empty(); }, 20000));
    // Comparing the whole vector checks two things at once: the handler ran exactly once, and it
    // ran on the thread the receiver belongs to.
    EXPECT_EQ(threads, std::vector<QThread *>{receiver.thread()});
    EXPECT_EQ(Settings::Snapshot().MatchingCount, 7);
}

TEST(Setting, ChangeThatCannotBeSavedIsStillAnnounced)
{
    testsupport::ScopedDataRoot root;
    // A settings path below a plain file can never be written.
    testsupport::writeFile(root.file("plain"), "x");
    Settings::Initialize(root.file("plain/QMR.Setting"));
    QObject receiver;
    int calls = 0;
    Settings::OnChanged(&receiver, [&] { ++calls; });
    // The exception reports only the failed write. The change is neither rolled back nor kept
    // quiet, so a caller that catches the error must expect the new value to be in use.
    EXPECT_THROW(Settings::Update([](TSetting &s) { s.CYServer = "cy:1"; }), QmrError);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Settings::Snapshot().CYServer, "cy:1");
}

namespace {
// Loads into a fresh object and returns the message of the error. The text for success cannot be
// mistaken for a real message, so a load that wrongly succeeds fails the comparison in a readable
// way.
QString loadError(const QString &path)
{
    try {
        TSetting s;
        s.LoadFromFile(path);
    } catch (const QmrError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(Setting, FormatErrorsNameTheFileLineAndColumn)
{
    testsupport::ScopedDataRoot root;
    const QString path = settingsPath(root);
    struct Case {
        QByteArray text;
        QString place; // after the file name
        QString reason;
    } cases[] = {
        {"{\n  \"AIServer\": \"x\",\n  }", ":3:3",
         "syntax error while parsing object key - unexpected '}'; expected string literal"},
        // Columns count characters: the three Chinese ones are three columns, not nine bytes.
        {"\xEF\xBB\xBF{\"BO\":{\"Name\":\"一号店\" 1}}", ":1:21",
         "syntax error while parsing object - unexpected number literal; expected '}'"},
        {"{\"AIServer\": ", ":1:14",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"[1, 2]", "", "不是JSON对象"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        writeFile(path, c.text);
        // Passing the strings to arg in one call fills the markers in a single pass, so a percent
        // sign inside a path or reason is not taken for another marker.
        EXPECT_EQ(loadError(path), QStringLiteral("配置文件格式错误[%1%2]: %3").arg(path, c.place, c.reason));
        EXPECT_EQ(readFile(path), c.text) << "a failed load must not overwrite the file";
    }
}

TEST(Setting, AFileOverOneMebibyteIsRefusedUnread)
{
    testsupport::ScopedDataRoot root;
    const QString path = settingsPath(root);
    const QString tooLarge = QStringLiteral("配置文件过大[%1]: 超过1048576字节的上限").arg(path);
    const QByteArray json = "{\"AIServer\":\"ai:1\"}";
    // Trailing spaces are legal in JSON, so the text can be padded to the exact limit and stay
    // readable: 19 bytes of JSON and 1048557 spaces make 1048576.
    const QByteArray justFits = json + QByteArray(TSetting::MaxFileBytes - json.size(), ' ');
    ASSERT_EQ(justFits.size(), TSetting::MaxFileBytes);
    writeFile(path, justFits);
    TSetting s;
    s.ReadFile(path);
    EXPECT_EQ(s.AIServer, "ai:1");

    // One more space crosses the limit, although the JSON itself is unchanged.
    writeFile(path, justFits + " ");
    EXPECT_EQ(loadError(path), tooLarge);
    EXPECT_EQ(readFile(path).size(), TSetting::MaxFileBytes + 1);

    // A file that never ends: reading it whole would never return.
    QFile::remove(path);
    // The device reports a size of 0, so looking at the file size beforehand is not enough; the
    // limit has to hold while reading.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    EXPECT_EQ(loadError(path), tooLarge);
}

TEST(Setting, AFailedSaveKeepsTheOldFile)
{
    testsupport::ScopedDataRoot root;
    const QString path = settingsPath(root);
    TSetting a;
    a.AIServer = "old:1";
    a.SaveToFile(path);
    const QByteArray before = readFile(path);

    testsupport::FailingDevice full;
    full.room = 100; // part of the file fits, the rest does not
    // Installed only after the first save, which needs a working disk, and in force until the test
    // ends.
    testsupport::ScopedFailingDevice device(full);
    a.AIServer = "new:2";
    try {
        a.SaveToFile(path);
        ADD_FAILURE() << "the save reported success on a full disk";
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("保存配置文件失败[%1]: 写入失败: %2").arg(path, qt_error_string(ENOSPC)));
    }
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, so a partly written temporary file with a leading dot would not
    // escape notice.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"QMR.Setting"});
}

TEST(Setting, StartUpGoesOnWithTheValuesReadWhenTheRewriteFails)
{
    testsupport::ScopedDataRoot root;
    const QString logRoot = root.file("Logs/");
    TFileLog::InitializeModule(logRoot);
    const QString path = settingsPath(root);
    // The unknown key makes these bytes differ from what a rewrite would produce, so finding them
    // unchanged later proves that no rewrite took place.
    const QByteArray before = R"({"AIServer":"ai:7","CYServer":"cy:8","Unknown":1})";
    writeFile(path, before);
    {
        // The block limits the full disk to the call to Initialize.
        testsupport::FailingDevice full;
        full.room = 0;
        testsupport::ScopedFailingDevice device(full);
        EXPECT_NO_THROW(Settings::Initialize(path));
    }
    TFileLog::InitializeModule(QString());
    EXPECT_EQ(Settings::Current().AIServer, "ai:7");
    EXPECT_EQ(Settings::Current().CYServer, "cy:8");
    EXPECT_EQ(readFile(path), before);

    QStringList logged;
    // The search goes through subfolders, so it does not depend on how the log arranges its
    // folders.
    QDirIterator it(logRoot, {"QMRClient.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        LogIndex::readEntries(it.next(), {}, [&](const LogIndex::TEntry &e) {
            if (e.Level == TFileLog::LevelError)
                logged << e.Text;
        });
    // Exactly one error is expected. It carries the message of the failed save inside its own
    // brackets.
    EXPECT_EQ(logged, QStringList{QStringLiteral(
                                      "重写配置文件失败,沿用已读取的设置[保存配置文件失败[%1]: 写入失败: %2]")
                                      .arg(path, qt_error_string(ENOSPC))});
}
