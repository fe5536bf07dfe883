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
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15)
        return Json(int64_t(value));
    return Json(value);
}

Json floatNumber(float value)
{
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return number(double(value));
    double d = 0;
    std::from_chars(buf, end, d);
    return number(d);
}

void readString(const Json &obj, std::string_view key, QString &field)
{
    if (const Json *v = qjson::find(obj, key); v && v->is_string())
        field = qjson::fromStd(v->get_ref<const std::string &>());
}

template <typename Int> void readInt(const Json &obj, std::string_view key, Int &field)
{
    const Json *v = qjson::find(obj, key);
    if (!v || !v->is_number())
        return;
    double d = v->get<double>();
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        const int64_t i = v->get<int64_t>();
        if (i >= int64_t(std::numeric_limits<Int>::min()) && i <= int64_t(std::numeric_limits<Int>::max()))
            field = Int(i);
        return;
    }
    if (d == std::trunc(d) && d >= double(std::numeric_limits<Int>::min()) &&
        d <= double(std::numeric_limits<Int>::max()))
        field = Int(d);
}

void readBool(const Json &obj, std::string_view key, bool &field)
{
    if (const Json *v = qjson::find(obj, key); v && v->is_boolean())
        field = v->get<bool>();
}

void readDouble(const Json &obj, std::string_view key, double &field)
{
    if (const Json *v = qjson::find(obj, key); v && v->is_number())
        field = v->get<double>();
}

QString formatError(const QString &fileName, const QString &place, const QString &reason)
{
    const QString where = fileName.isEmpty() ? place : place.isEmpty() ? fileName : fileName + ':' + place;
    return QStringLiteral("配置文件格式错误[%1]: %2").arg(where, reason);
}

// The reader's message names the place by line and column, which is what
// someone fixing the file by hand needs; the byte offset alone is not.
QString parsePlace(const QByteArray &text, std::size_t byte)
{
    const qsizetype at = qBound<qsizetype>(0, qsizetype(byte) - 1, text.size());
    const qsizetype lineStart = text.lastIndexOf('\n', at - 1) + 1;
    const qsizetype line = text.left(lineStart).count('\n') + 1;
    // Columns count characters, as an editor shows them.
    const qsizetype column = QString::fromUtf8(text.mid(lineStart, at - lineStart)).toUcs4().size() + 1;
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

// What the reader says after its own "parse error at line x, column y: ".
QString parseReason(const char *what)
{
    const QString text = QString::fromUtf8(what);
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

Json parseFile(const QByteArray &bytes, const QString &fileName)
{
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const Json::parse_error &e) {
        throw QmrError(formatError(fileName, parsePlace(text, e.byte), parseReason(e.what())));
    } catch (const Json::exception &e) {
        throw QmrError(formatError(fileName, QString(), parseReason(e.what())));
    }
}

} // namespace

void TSetting::Init()
{
    *this = TSetting();
}

void TSetting::FromFileBytes(const QByteArray &bytes, const QString &fileName)
{
    Init();
    const Json root = parseFile(bytes, fileName);
    if (!root.is_object())
        throw QmrError(formatError(fileName, QString(), QStringLiteral("不是JSON对象")));
    readString(root, "CYServer", CYServer);
    readString(root, "AIServer", AIServer);
    readInt(root, "MathingCount", MatchingCount);
    readInt(root, "CaptureIndex", CameraIndex);
    readInt(root, "Interval", MatchInterval);
    readString(root, "DeviceID", DeviceID);
    readBool(root, "BatchBill", BatchBill);
    readBool(root, "AllowEdit", AllowEdit);
    readBool(root, "EditNotify", EditNotify);
    readBool(root, "AllowEC", AllowEC);
    readBool(root, "ECNotify", ECNotify);
    readBool(root, "Cash", Cash);
    // High-performance mode is always on after a load, whatever the file says.
    Timely = true;
    readBool(root, "DeviceMgrReadCard", DeviceMgrReadCard);
    readString(root, "IMGFormat", IMGFormat);
    readInt(root, "AutoClose_SuccessPay", AutoClose_SuccessPay);
    readBool(root, "Discount", Discount);
    readString(root, "DefaultReferrer", DefaultReferrer);
    if (const Json *camera = qjson::find(root, "Camera"); camera && camera->is_object()) {
        readInt(*camera, "Width", CameraWidth);
        readInt(*camera, "Height", CameraHeight);
        readDouble(*camera, "FrameRate", CameraFrameRate);
        double l = 0, t = 0, r = 0, b = 0;
        readDouble(*camera, "ClipLeft", l);
        readDouble(*camera, "ClipTop", t);
        readDouble(*camera, "ClipRight", r);
        readDouble(*camera, "ClipBottom", b);
        CameraClipRect = TRectF{float(l), float(t), float(r), float(b)};
    }
    if (const Json *bo = qjson::find(root, "BO"); bo && bo->is_object()) {
        BO_Name.clear();
        readString(*bo, "Name", BO_Name);
    }
}

void TSetting::ReadFile(const QString &path)
{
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
    if (bytes.size() > MaxFileBytes)
        throw QmrError(tooLarge);
    if (file.error() != QFileDevice::NoError)
        throw QmrError(QStringLiteral("读取配置文件失败[%1]: %2").arg(path, file.errorString()));
    FromFileBytes(bytes, path);
}

void TSetting::LoadFromFile(const QString &path, const std::function<void(const QString &)> &rewriteFailed)
{
    ReadFile(path);
    if (!QFile::exists(path))
        return;
    try {
        SaveToFile(path);
    } catch (const QmrError &e) {
        if (!rewriteFailed)
            throw;
        rewriteFailed(e.message());
    }
}

QByteArray TSetting::ToFileBytes(const QDateTime &savingTime) const
{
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
    Json camera = Json::object();
    camera["Width"] = CameraWidth;
    camera["Height"] = CameraHeight;
    camera["FrameRate"] = number(std::round(CameraFrameRate * 100.0) / 100.0);
    camera["ClipLeft"] = floatNumber(CameraClipRect.Left);
    camera["ClipTop"] = floatNumber(CameraClipRect.Top);
    camera["ClipRight"] = floatNumber(CameraClipRect.Right);
    camera["ClipBottom"] = floatNumber(CameraClipRect.Bottom);
    root["Camera"] = std::move(camera);
    // Written back so the fallback shop name survives a restart.
    if (!BO_Name.isEmpty())
        root["BO"] = Json{{"Name", qjson::toStd(BO_Name)}};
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
        change(g_current);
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
