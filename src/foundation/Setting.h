#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

struct TRectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRectF &) const = default;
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

    void Init();
    // Init, then read the file when it exists and write it straight back so it
    // holds every key. Raises QmrError with the reader's message when the file
    // cannot be read or parsed; a value of the wrong JSON type keeps its default.
    void LoadFromFile(const QString &path);
    // Atomic: a temporary file renamed over the old one.
    void SaveToFile(const QString &path) const;
    // Raises the message of the first missing server address.
    void Check() const;

    // The file's bytes (byte-order mark, indented JSON, keys in file order).
    QByteArray ToFileBytes(const QDateTime &savingTime) const;
    // Init, then the values of a parsed file.
    void FromFileBytes(const QByteArray &bytes);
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

// Module start: fixes the file path and loads it.
void Initialize(const QString &filePath);
QString FilePath();
const TSetting &Current();
TSetting Snapshot();
// Applies the change under the lock; saves the file when `save` is set.
void Update(const std::function<void(TSetting &)> &change, bool save = true);

} // namespace Settings
