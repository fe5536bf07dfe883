/*
 * Reads and writes the client's JSON configuration and holds the copy that the running process
 * shares. Loading resets a TSetting to its defaults, parses the bytes, then has a Reader take over
 * the values whose type and range fit. Saving goes the other way: the fields become a JSON tree,
 * then bytes with a time stamp, then an atomic file write. The Settings functions change the
 * shared copy under a mutex and announce the change after releasing it. Initialize has to run
 * before Update can save, because it supplies the path.
 */
#include "foundation/Setting.h"

#include "foundation/AtomicFile.h"
#include "foundation/FileLog.h"
#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <QFile>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// Numbers that carry no fraction are written as integers ("15", not "15.0");
// floats are written through their shortest decimal form so 0.1f stays 0.1.
Json number(double value)
{
    // The 9e15 bound lies below 2^53 (about 9.007e15), so a whole number that passes is exact and
    // fits int64_t. 30.0 becomes 30; 29.97 stays a fraction.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15)
        return Json(int64_t(value));
    return Json(value);
}

Json floatNumber(float value)
{
    char buf[32];
    // Widening 0.1f directly would give 0.10000000149011612; printing it as "0.1" and reading that
    // text back gives the double 0.1. The text has no terminating null, so `end` marks where it
    // stops.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return number(double(value));
    double d = 0;
    std::from_chars(buf, end, d);
    return number(d);
}

// Reads the keys of one JSON object ("" for the top level, "Camera." for
// its object), noting each present key whose value it cannot take.
struct Reader {
    const Json &obj;
    const char *prefix;
    TSettingReadNotes *notes;

    // The value under `key`, or nullptr when absent.
    const Json *find(std::string_view key) const { return qjson::find(obj, key); }
    void leftAside(std::string_view key) const
    {
        if (notes)
            notes->WrongType << QString::fromLatin1(prefix) + QString::fromLatin1(key.data(), key.size());
    }

    // A value the JSON type `is` tells apart, taken as it is.
    template <typename T> void plain(std::string_view key, T &field, bool (Json::*is)() const noexcept) const
    {
        if (const Json *v = find(key); v && (v->*is)())
            field = v->get<T>();
        else if (v)
            leftAside(key);
    }
    void text(std::string_view key, QString &field) const
    {
        // The copy starts as the field's present value, so an absent or mistyped key hands the
        // default back.
        std::string utf8 = qjson::toStd(field);
        plain(key, utf8, &Json::is_string);
        field = qjson::fromStd(utf8);
    }
    void boolean(std::string_view key, bool &field) const { plain(key, field, &Json::is_boolean); }
    void number(std::string_view key, double &field) const { plain(key, field, &Json::is_number); }

    template <typename Int> void integer(std::string_view key, Int &field) const
    {
        const Json *v = find(key);
        if (!v)
            return;
        if (!v->is_number())
            return leftAside(key);
        // Negative numbers are compared as int64_t, which holds the limits of both 32-bit types
        // used here. For the unsigned AutoClose_SuccessPay, -1 is below 0 and is left aside.
        if (v->is_number_integer() && !v->is_number_unsigned()) {
            const int64_t i = v->get<int64_t>();
            if (i >= int64_t(std::numeric_limits<Int>::min()) &&
                i <= int64_t(std::numeric_limits<Int>::max()))
                field = Int(i);
            else
                leftAside(key);
            return;
        }
        // Non-negative integers and fractions come here. The range test must precede the cast,
        // since casting an out-of-range double is undefined. 500 and 500.0 both give 500, 500.5
        // fails the trunc test, and 3000000000 fits a uint32_t field but not an int32_t one. A
        // 64-bit field would need another test, because its maximum is not exact as a double.
        const double d = v->get<double>();
        if (d == std::trunc(d) && d >= double(std::numeric_limits<Int>::min()) &&
            d <= double(std::numeric_limits<Int>::max()))
            field = Int(d);
        else
            leftAside(key);
    }
};

// Keys of `given` that `known` (the file layout) does not have, compared as the reader compares them.
void noteUnknownKeys(const Json &given, const Json &known, const QString &prefix, TSettingReadNotes &notes)
{
    // Descends only where both sides hold objects. If the file gives Camera as a number, the key
    // is still known, so nothing is added here; the read has already noted its type.
    for (auto it = given.begin(); it != given.end(); ++it) {
        const Json *k = qjson::find(known, it.key());
        if (!k)
            notes.Unknown << prefix + qjson::fromStd(it.key());
        else if (k->is_object() && it.value().is_object())
            noteUnknownKeys(it.value(), *k, prefix + qjson::fromStd(it.key()) + QLatin1Char('.'), notes);
    }
}

} // namespace

void TSetting::Init()
{
    *this = TSetting();
}

void TSetting::FromFileBytes(const QByteArray &bytes, const QString &fileName, TSettingReadNotes *notes)
{
    // Defaults come first, so keys the file lacks do not keep values from an earlier load. An
    // error raised below leaves this object at its defaults, not at its former values.
    Init();
    const QString kind = QStringLiteral("配置文件");
    const Json root = qjson::parseNamed(bytes, kind, fileName);
    if (!root.is_object())
        throw QmrError(qjson::formatError(kind, fileName, QString(), QStringLiteral("不是JSON对象")));
    const Reader top{root, "", notes};
    top.text("CYServer", CYServer);
    top.text("AIServer", AIServer);
    // Keys can differ from field names: "CaptureIndex" fills CameraIndex and "Interval" fills
    // MatchInterval. ToFileJson has to use the same spellings, or a saved value would not be found
    // again.
    top.integer("MathingCount", MatchingCount);
    top.integer("CaptureIndex", CameraIndex);
    top.integer("Interval", MatchInterval);
    top.text("DeviceID", DeviceID);
    top.boolean("BatchBill", BatchBill);
    top.boolean("AllowEdit", AllowEdit);
    top.boolean("EditNotify", EditNotify);
    top.boolean("AllowEC", AllowEC);
    top.boolean("ECNotify", ECNotify);
    top.boolean("Cash", Cash);
    // High-performance mode is always on after a load, whatever the file says.
    Timely = true;
    top.boolean("DeviceMgrReadCard", DeviceMgrReadCard);
    top.text("IMGFormat", IMGFormat);
    top.integer("AutoClose_SuccessPay", AutoClose_SuccessPay);
    top.boolean("Discount", Discount);
    top.text("DefaultReferrer", DefaultReferrer);
    top.text("POSBrowser", POSBrowser);
    if (const Json *camera = top.find("Camera"); camera && camera->is_object()) {
        const Reader r{*camera, "Camera.", notes};
        r.integer("Width", CameraWidth);
        r.integer("Height", CameraHeight);
        r.number("FrameRate", CameraFrameRate);
        double l = 0, t = 0, rt = 0, b = 0;
        r.number("ClipLeft", l);
        r.number("ClipTop", t);
        r.number("ClipRight", rt);
        r.number("ClipBottom", b);
        CameraClipRect = TRectF{float(l), float(t), float(rt), float(b)};
    } else if (camera) {
        top.leftAside("Camera");
    }
    if (const Json *bo = top.find("BO"); bo && bo->is_object()) {
        BO_Name.clear();
        Reader{*bo, "BO.", notes}.text("Name", BO_Name);
    } else if (bo) {
        top.leftAside("BO");
    }
    if (notes) {
        // The layout with every optional part present, and the keys written but never read.
        TSetting all;
        // ToFileJson leaves BO out while the name is empty; without this placeholder a valid BO
        // object would be reported as unknown.
        all.BO_Name = QStringLiteral("-");
        Json known = all.ToFileJson();
        known["SavingTime"] = "";
        noteUnknownKeys(root, known, QString(), *notes);
    }
}

void TSetting::ReadFile(const QString &path, TSettingReadNotes *notes)
{
    // Needed although FromFileBytes does it too: a missing file is no error and returns below with
    // plain defaults.
    Init();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("读取配置文件失败[%1]: %2").arg(path, file.errorString()));
    const QString tooLarge = QStringLiteral("配置文件过大[%1]: 超过%2字节的上限").arg(path).arg(MaxFileBytes);
    if (file.size() > MaxFileBytes)
        throw QmrError(tooLarge);
    // The size may change between the look and the read; never more than the cap is read.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    // The read asked for one byte more than the cap, so 1048577 bytes prove the file too large,
    // while exactly 1048576 still pass.
    if (bytes.size() > MaxFileBytes)
        throw QmrError(tooLarge);
    // A failed read can return fewer bytes without raising, so this stops a cut-off text before it
    // reaches the parser.
    if (file.error() != QFileDevice::NoError)
        throw QmrError(QStringLiteral("读取配置文件失败[%1]: %2").arg(path, file.errorString()));
    FromFileBytes(bytes, path, notes);
}

void TSetting::LoadFromFile(const QString &path, const std::function<void(const QString &)> &rewriteFailed)
{
    ReadFile(path);
    if (!QFile::exists(path))
        return;
    try {
        // The new bytes come from the fields alone: keys unknown to TSetting drop out of the file,
        // and a value the read left aside is replaced by its default.
        SaveToFile(path);
    } catch (const QmrError &e) {
        if (!rewriteFailed)
            throw;
        rewriteFailed(e.message());
    }
}

Json TSetting::ToFileJson() const
{
    // A new setting needs a line here as well as in FromFileBytes; without it the next save drops
    // the value, and a read with notes lists its key as unknown.
    Json root = Json::object();
    root["CYServer"] = qjson::toStd(CYServer);
    root["AIServer"] = qjson::toStd(AIServer);
    root["MathingCount"] = MatchingCount;
    root["CaptureIndex"] = CameraIndex;
    root["Interval"] = MatchInterval;
    root["DeviceID"] = qjson::toStd(DeviceID);
    root["BatchBill"] = BatchBill;
    root["AllowEdit"] = AllowEdit;
    root["EditNotify"] = EditNotify;
    root["AllowEC"] = AllowEC;
    root["ECNotify"] = ECNotify;
    root["Cash"] = Cash;
    root["Timely"] = Timely;
    root["DeviceMgrReadCard"] = DeviceMgrReadCard;
    root["IMGFormat"] = qjson::toStd(IMGFormat);
    root["AutoClose_SuccessPay"] = AutoClose_SuccessPay;
    root["Discount"] = Discount;
    root["DefaultReferrer"] = qjson::toStd(DefaultReferrer);
    root["POSBrowser"] = qjson::toStd(POSBrowser);
    Json camera = Json::object();
    camera["Width"] = CameraWidth;
    camera["Height"] = CameraHeight;
    // Rounded to two decimals: 29.97003 goes through 2997.003 and 2997 to 29.97, and 30 is written
    // as an integer.
    camera["FrameRate"] = number(std::round(CameraFrameRate * 100.0) / 100.0);
    camera["ClipLeft"] = floatNumber(CameraClipRect.Left);
    camera["ClipTop"] = floatNumber(CameraClipRect.Top);
    camera["ClipRight"] = floatNumber(CameraClipRect.Right);
    camera["ClipBottom"] = floatNumber(CameraClipRect.Bottom);
    root["Camera"] = std::move(camera);
    // Written back so the fallback shop name survives a restart.
    if (!BO_Name.isEmpty())
        root["BO"] = Json{{"Name", qjson::toStd(BO_Name)}};
    return root;
}

QByteArray TSetting::ToFileBytes(const QDateTime &savingTime) const
{
    Json root = ToFileJson();
    root["SavingTime"] = qjson::toStd(savingTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(root, 2);
}

void TSetting::SaveToFile(const QString &path) const
{
    try {
        AtomicFile::write(path, ToFileBytes(QDateTime::currentDateTime()));
    } catch (const QmrError &e) {
        throw QmrError(QStringLiteral("保存配置文件失败[%1]: %2").arg(path, e.message()));
    }
}

void TSetting::Check() const
{
    // The tests stop at the first empty value. They look only for emptiness, not at whether an
    // address is well formed.
    if (AIServer.isEmpty())
        throw QmrError(QStringLiteral("没有设置AI识别服务地址"));
    if (CYServer.isEmpty())
        throw QmrError(QStringLiteral("没有设置餐饮服务地址"));
    if (DeviceID.isEmpty())
        throw QmrError(QStringLiteral("没有设置设备ID"));
}

namespace Settings {

namespace {
std::mutex g_mutex;
QString g_path;
TSetting g_current;

void notifyChanged()
{
    // Call this with g_mutex released: a receiver on the same thread runs inside the emit, and its
    // Snapshot would deadlock on a held lock.
    emit Notifier()->changed();
}
} // namespace

TSettingsNotifier *Notifier()
{
    static TSettingsNotifier notifier;
    return &notifier;
}

QMetaObject::Connection OnChanged(const QObject *context, std::function<void()> onChanged)
{
    return QObject::connect(Notifier(), &TSettingsNotifier::changed, context, std::move(onChanged));
}

void Initialize(const QString &filePath)
{
    // Loaded into a local, so file access stays outside the lock and a read that raises leaves the
    // shared settings and path as they were.
    TSetting loaded;
    loaded.LoadFromFile(filePath, [](const QString &error) {
        // The program runs on with what it read; the file keeps its old bytes.
        const QString text = QStringLiteral("重写配置文件失败,沿用已读取的设置[%1]").arg(error);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        TFileLog(QStringLiteral("QMRClient")).Log(TFileLog::LevelError, text);
    });
    {
        std::lock_guard lock(g_mutex);
        g_path = filePath;
        g_current = std::move(loaded);
    }
    notifyChanged();
}

QString FilePath()
{
    std::lock_guard lock(g_mutex);
    return g_path;
}

const TSetting &Current()
{
    // Neither locked nor copied: the reference shows later updates in place.
    return g_current;
}

TSetting Snapshot()
{
    std::lock_guard lock(g_mutex);
    return g_current;
}

void Update(const std::function<void(TSetting &)> &change, bool save)
{
    TSetting copy;
    QString path;
    {
        std::lock_guard lock(g_mutex);
        // Runs with the lock held. The mutex is not recursive, so `change` must not call Snapshot,
        // FilePath or Update.
        change(g_current);
        // The save works on this copy, so slow disk access does not hold up a Snapshot on another
        // thread.
        copy = g_current;
        path = g_path;
    }
    // Emitted before the save: the new values are already in force, and a
    // failed write (which raises) must not hide that from the services.
    notifyChanged();
    if (save && !path.isEmpty())
        copy.SaveToFile(path);
}

} // namespace Settings
