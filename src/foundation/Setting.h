#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct TRectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRectF &) const = default;
};

// What a read of the settings file left aside, by the names the file uses
// ("Interval", "Camera.Width"): keys whose value has the wrong JSON type or
// lies outside the field's range (the field keeps its default), and keys that
// are no setting at all (a misspelt "MatchingCount").
struct TSettingReadNotes {
    QStringList WrongType;
    QStringList Unknown;
};

// The client's whole configuration, stored as JSON in QMR.Setting.
struct TSetting {
    QString CYServer;
    QString AIServer;
    int32_t MatchingCount = 2;
    int32_t MatchInterval = 500;
    int32_t CameraWidth = 1920;
    int32_t CameraHeight = 1080;
    double CameraFrameRate = 30;
    TRectF CameraClipRect;
    QString DeviceID;
    int32_t CameraIndex = 0;
    bool BatchBill = true;
    bool AllowEdit = false;
    bool EditNotify = true;
    bool AllowEC = false;
    bool ECNotify = true;
    bool Cash = false;
    bool Timely = false;
    bool DeviceMgrReadCard = false;
    QString BO_Name;
    QString IMGFormat = QStringLiteral("jpg");
    uint32_t AutoClose_SuccessPay = 5;
    bool Discount = false;
    QString DefaultReferrer;
    // The catering point-of-sale browser: the absolute path of its program,
    // started without a shell by the main menu; empty, none.
    QString POSBrowser;

    // Larger settings files are refused unread: the real one is a few hundred bytes.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    void Init();
    // Init, then the values of the file when it exists; the file is left as
    // it is. Raises "读取配置文件失败[file]: reason", "配置文件过大[file]…" or
    // "配置文件格式错误[file:line:column]: reason"; a value of the wrong JSON
    // type keeps its default.
    void ReadFile(const QString &path, TSettingReadNotes *notes = nullptr);
    // ReadFile, then the file is written straight back so it holds every key.
    // A failed rewrite keeps the old file and the values read: it goes to
    // `rewriteFailed` with the save's message, or is raised without one.
    void LoadFromFile(const QString &path, const std::function<void(const QString &)> &rewriteFailed = {});
    // Atomic (AtomicFile): on any failure the old file stays whole. Raises
    // "保存配置文件失败[file]: reason".
    void SaveToFile(const QString &path) const;
    // Raises the message of the first missing server address.
    void Check() const;

    // The file's bytes (byte-order mark, indented JSON, keys in file order).
    QByteArray ToFileBytes(const QDateTime &savingTime) const;
    // The values under the file's keys, in file order, without "SavingTime".
    Json ToFileJson() const;
    // Init, then the values of a parsed file; `fileName` names it in errors,
    // `notes`, when given, receives what the read left aside.
    void FromFileBytes(const QByteArray &bytes, const QString &fileName = QString(),
                       TSettingReadNotes *notes = nullptr);
};

// Tells the long-lived services that the process's settings changed. A
// receiver connected with a context object hears `changed` on the context's
// thread (queued when the change was made on another thread) and is
// disconnected when the context is destroyed, so no call reaches a dead one.
class TSettingsNotifier : public QObject {
    Q_OBJECT
signals:
    // Emitted after Initialize and after every Update, once the new values are
    // in place (whether or not the file could be written); receivers read
    // Settings::Snapshot().
    void changed();
};

// The process-wide instance. The UI thread reads Current() and changes it with
// Update(); other threads (the recognition worker) take a Snapshot(), which is
// guarded, so no thread ever reads a half-written string.
namespace Settings {

TSettingsNotifier *Notifier();
// Runs `onChanged` on `context`'s thread after every change while `context`
// lives; the connection ends with the context.
QMetaObject::Connection OnChanged(const QObject *context, std::function<void()> onChanged);

// Module start: fixes the file path and loads it. A failed rewrite of the
// file is logged ("QMRClient" log and stderr) and the values read are used.
void Initialize(const QString &filePath);
QString FilePath();
const TSetting &Current();
TSetting Snapshot();
// Applies the change under the lock; saves the file when `save` is set.
void Update(const std::function<void(TSetting &)> &change, bool save = true);

} // namespace Settings
