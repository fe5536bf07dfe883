#include "Command.h"

#include "ai/AiClient.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "net/ServerAddress.h"

#include <cmath>
#include <cstdio>

namespace qmrctl {

// The rules the clients apply to the values beyond their JSON type: the
// addresses as every request checks them, the picture format the AI client
// knows, the limits of the settings dialog's number box, and what the
// recognition loop and the camera can work with. Raises the first broken one.
void checkAsTheClientsDo(const TSetting &s)
{
    for (const auto &[value, name] : {std::pair{s.AIServer, "AIServer"}, std::pair{s.CYServer, "CYServer"}})
        if (!value.isEmpty())
            ServerAddress::validate(value, QString::fromLatin1(name));
    const auto fail = [](const char *text) { throw QmrError(QString::fromUtf8(text)); };
    for (const QString *text : {&s.DeviceID, &s.DefaultReferrer, &s.POSBrowser, &s.BO_Name, &s.IMGFormat})
        for (QChar c : *text)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                fail("设置值含有控制字符");
    if (AIImageExtension(s.IMGFormat) != s.IMGFormat.toLower())
        fail("IMGFormat 只能是 jpg、jpeg、png 或 bmp");
    if (s.MatchingCount < 1)
        fail("MathingCount 至少为1");
    if (s.MatchInterval < 0)
        fail("Interval 不能为负数");
    if (s.CameraIndex < 0)
        fail("CaptureIndex 不能为负数");
    if (s.AutoClose_SuccessPay != 0 && (s.AutoClose_SuccessPay < 3 || s.AutoClose_SuccessPay > 86400))
        fail("AutoClose_SuccessPay 为0(不自动关闭)或3到86400秒");
    if (s.CameraWidth < 1 || s.CameraHeight < 1)
        fail("Camera.Width 和 Camera.Height 至少为1");
    if (!std::isfinite(s.CameraFrameRate) || s.CameraFrameRate <= 0)
        fail("Camera.FrameRate 必须大于0");
    const TRectF &r = s.CameraClipRect;
    for (float v : {r.Left, r.Top, r.Right, r.Bottom})
        if (!std::isfinite(v) || v < 0)
            fail("Camera.ClipLeft/ClipTop/ClipRight/ClipBottom 不能为负数");
}

} // namespace qmrctl

// qmrctl settings ...: QMR.Setting of the data root, by the names the file
// uses, so that what is read here can be written into the file and back.
namespace {

using qmrctl::Args;
using qmrctl::UsageError;

void note(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// The reader's notes on stderr, so the JSON on stdout stays one value.
qmrctl::LoadedSettings loadNoting()
{
    qmrctl::LoadedSettings loaded = qmrctl::loadSettingsFile();
    if (!loaded.fileExists)
        note(QStringLiteral("no settings file %1: these are the defaults").arg(QmrPaths::settingsFile()));
    for (const QString &key : loaded.notes.WrongType)
        note(QStringLiteral("ignored %1: a value of the wrong type or out of range; the default is used")
                 .arg(key));
    for (const QString &key : loaded.notes.Unknown)
        note(QStringLiteral("ignored %1: not a setting").arg(key));
    return loaded;
}

// "Interval" or "camera.width" -> the file's own spelling ("Interval",
// "Camera.Width"), or empty when the file has no such setting.
QString fileKeyOf(const QString &given, const Json &layout)
{
    const QStringList parts = given.split(QLatin1Char('.'));
    const Json *node = &layout;
    QStringList spelt;
    for (const QString &part : parts) {
        if (!node->is_object())
            return {};
        auto it = node->begin();
        for (; it != node->end(); ++it)
            if (qjson::fromStd(it.key()).compare(part, Qt::CaseInsensitive) == 0)
                break;
        if (it == node->end())
            return {};
        spelt << qjson::fromStd(it.key());
        node = &it.value();
    }
    return node->is_object() ? QString() : spelt.join(QLatin1Char('.'));
}

// The file's keys, dotted, for the usage message.
QStringList fileKeys(const Json &layout, const QString &prefix = {})
{
    QStringList keys;
    for (auto it = layout.begin(); it != layout.end(); ++it) {
        const QString key = prefix + qjson::fromStd(it.key());
        if (key == QLatin1String("Timely"))
            continue; // written, never read
        if (it.value().is_object())
            keys << fileKeys(it.value(), key + QLatin1Char('.'));
        else
            keys << key;
    }
    return keys;
}

// The text of a value as the JSON the file would hold for `key`, typed as
// the current value is: text stays text; numbers and true/false are parsed.
Json valueFor(const QString &key, const QString &text, const Json &current)
{
    if (current.is_string())
        return qjson::toStd(text);
    const auto wrong = [&] {
        const char *wanted = current.is_boolean() ? "true or false" : "a number";
        return UsageError(key.toStdString() + " takes " + wanted + ", not \"" + text.toStdString() + "\"");
    };
    try {
        const Json v = qjson::parse(text.toUtf8());
        if (current.is_boolean() ? !v.is_boolean() : !v.is_number())
            throw wrong();
        return v;
    } catch (const QmrError &) {
        throw wrong();
    }
}

Json *nodeAt(Json &root, const QString &dottedKey)
{
    Json *node = &root;
    for (const QString &part : dottedKey.split(QLatin1Char('.')))
        node = &(*node)[qjson::toStd(part)];
    return node;
}

int settingsSet(const Args &a)
{
    const QStringList &words = a.positional();
    if (words.isEmpty() || words.size() % 2 != 0)
        throw UsageError("needs KEY VALUE pairs");
    const TSetting current = qmrctl::readSettings();
    TSetting withBo = current;
    withBo.BO_Name = QStringLiteral("-"); // so "BO.Name" is among the keys
    const Json layout = withBo.ToFileJson();

    Json file = current.ToFileJson();
    Json changed = Json::object();
    for (qsizetype i = 0; i < words.size(); i += 2) {
        const QString key = fileKeyOf(words[i], layout);
        if (key.isEmpty())
            throw UsageError("no setting " + words[i].toStdString() + "; the settings are " +
                             fileKeys(layout).join(QStringLiteral(", ")).toStdString());
        if (key == QLatin1String("Timely"))
            throw UsageError("Timely is not read: high-performance mode is on after every load");
        const Json value = valueFor(key, words[i + 1], *qjson::findPath(layout, qjson::toStd(key)));
        *nodeAt(file, key) = value;
        changed[qjson::toStd(key)] = value;
    }

    // The program's own reader decides what the file then holds.
    TSetting next;
    TSettingReadNotes notes;
    next.FromFileBytes(qjson::dumpCompact(file), QString(), &notes);
    if (!notes.WrongType.isEmpty())
        throw UsageError(
            notes.WrongType.first().toStdString() + " cannot hold " +
            qjson::dumpCompact(*qjson::findPath(file, qjson::toStd(notes.WrongType.first()))).toStdString());
    try {
        qmrctl::checkAsTheClientsDo(next);
    } catch (const QmrError &e) {
        throw UsageError(e.message().toStdString());
    }

    QmrPaths::makeDataRoot(QmrPaths::dataRoot());
    next.SaveToFile(QmrPaths::settingsFile());
    qmrctl::printJson(Json{{"file", qjson::toStd(QmrPaths::settingsFile())}, {"set", changed}});
    return 0;
}

const qmrctl::CommandRegistrar show("settings show",
                                    "print the settings the program loads, under the file's keys; on stderr "
                                    "when there is no file and which keys it ignores",
                                    [](const Args &) {
                                        qmrctl::printJson(loadNoting().values.ToFileJson());
                                        return 0;
                                    });

const qmrctl::CommandRegistrar check("settings check",
                                     "exit 1 with the message when a server address or the device id is "
                                     "missing, or a value breaks a rule the program applies",
                                     [](const Args &) {
                                         const TSetting s = loadNoting().values;
                                         s.Check();
                                         qmrctl::checkAsTheClientsDo(s);
                                         qmrctl::printJson(Json{{"ok", true}});
                                         return 0;
                                     });

const qmrctl::CommandRegistrar
    set("settings set",
        "KEY VALUE...  change settings by the file's keys (Camera.Width for \"Width\" in \"Camera\"), "
        "checked as the program checks them; the file is rewritten whole, as at every start",
        settingsSet);

} // namespace
