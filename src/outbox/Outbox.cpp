/*
 * Puts uploads for the AI server into an on-disk queue that a background sender empties, and keeps
 * the day's recognition quality in the same database. Initialize opens the store on the calling
 * thread and starts the sender; Modify and UploadLog both go through queue(), which writes an
 * entry and wakes the sender, or hands the entry straight to it when the database cannot take it.
 * One process-wide State, guarded by its mutex, ties these calls together. Finalize takes it
 * apart, after which Initialize may run again.
 */
#include "outbox/Outbox.h"

#include "ai/AiClient.h"
#include "foundation/Health.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "outbox/OutboxSender.h"

#include <QDate>
#include <QDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// The mutex guards every field except stopping, which is atomic because the sender's callback
// reads it without the lock.
struct State {
    std::mutex mutex;
    QString path;
    QThread *owner = nullptr;
    std::unique_ptr<OutboxStore> store; // the owner thread's connection
    std::unique_ptr<OutboxSender> sender;
    std::atomic<bool> stopping{false};
    // Writes fail (a full disk, a file gone bad): logged once, until one works again.
    bool writeFailing = false;
    bool qualityFailing = false;
};

State &state()
{
    static State s;
    return s;
}

// Throws only when no sender exists, that is before Initialize or after Finalize. A failed
// database write does not reach the caller: it is logged and the entry takes the direct way below.
void queue(OutboxStore::Kind kind, const QByteArray &image, const QByteArray &info, int64_t billId)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.sender)
        throw QmrError(QStringLiteral("发件箱未启动"));
    if (s.store) {
        try {
            if (QThread::currentThread() == s.owner) {
                s.store->add(kind, image, info, billId, OutboxSender::wallClock());
            } else {
                // A connection belongs to its thread: another caller gets its own for this one write.
                OutboxStore mine(s.path, false);
                mine.add(kind, image, info, billId, OutboxSender::wallClock());
            }
            if (s.writeFailing)
                OutboxLog(QStringLiteral("发件箱恢复写入"));
            s.writeFailing = false;
            s.sender->wake();
            return;
        } catch (const std::exception &e) {
            // Three failed writes followed by a good one give two log lines, the first failure and
            // the recovery.
            if (!s.writeFailing)
                OutboxLog(QStringLiteral("发件箱写入失败, 直接上传[%1]").arg(errorText(e)), true);
            s.writeFailing = true;
        }
    }
    // Reached without a store or after a failed write, so this entry exists only in memory.
    OutboxStore::Entry direct;
    direct.kind = kind;
    direct.image = image;
    direct.info = info;
    direct.billId = billId;
    s.sender->sendDirect(std::move(direct));
}

// The health view's lines of the day's worst dishes.
void publishWorst(OutboxStore &store)
{
    QStringList lines;
    for (const Quality::DishDay &d : Quality::Worst(store.qualityOfDay(QDate::currentDate())))
        lines << Quality::Line(d);
    Health::SetWorstDishes(lines);
}

} // namespace

namespace OutboxModule {

QString DefaultPath()
{
    return QDir(QmrPaths::dataRoot()).filePath(QStringLiteral("outbox.sqlite"));
}

// While a sender exists a further call changes nothing, even with another path.
void Initialize(const QString &path)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.sender)
        return;
    s.path = path.isEmpty() ? DefaultPath() : path;
    s.owner = QThread::currentThread();
    s.stopping = false;
    s.writeFailing = false;
    s.qualityFailing = false;
    try {
        // Queuing runs on the UI thread: the sender's thread copies the journal back, not this one.
        s.store = std::make_unique<OutboxStore>(s.path, false);
        publishWorst(*s.store);
    } catch (const std::exception &e) {
        OutboxLog(QStringLiteral("发件箱不可用, 直接上传[%1]").arg(errorText(e)), true);
    }
    s.sender =
        std::make_unique<OutboxSender>(s.store ? s.path : QString(), [](const OutboxStore::Entry &entry) {
            // Finalize sets this flag before it destroys the sender, so an upload under way can
            // notice the stop.
            return OutboxSender::sendToAiServer(entry, [] { return state().stopping.load(); });
        });
    s.sender->start();
}

void Finalize()
{
    State &s = state();
    // Moved out under the lock but destroyed after it is released, so other callers are not held
    // up while the sender shuts down; queue() already throws for them by then.
    std::unique_ptr<OutboxSender> sender;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        sender = std::move(s.sender);
        s.store.reset(); // closed on the thread that opened it
    }
    sender.reset();
}

void Modify(const QByteArray &AImage, const QList<TAIModify> &AModifies)
{
    queue(OutboxStore::Kind::Modify, AImage, AIModifyInfo(AModifies), 0);
}

void UploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID)
{
    queue(OutboxStore::Kind::UploadLog, AImage, AInfo.toUtf8(), ABillID);
}

void RecordPaidTray(const Quality::Tray &tray)
{
    if (tray.empty())
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Unlike queue(), this returns silently when the module was not started.
    if (!s.store)
        return; // without a usable database: the one error line is already written
    try {
        if (QThread::currentThread() == s.owner) {
            s.store->recordTray(QDate::currentDate(), tray);
            publishWorst(*s.store);
        } else {
            OutboxStore mine(s.path, false);
            mine.recordTray(QDate::currentDate(), tray);
            publishWorst(mine);
        }
        s.qualityFailing = false;
    } catch (const std::exception &e) {
        // Kept apart from writeFailing, so a failure of one kind does not silence the log line of
        // the other.
        if (!s.qualityFailing)
            OutboxLog(QStringLiteral("识别质量记录失败[%1]").arg(errorText(e)), true);
        s.qualityFailing = true;
    }
}

int Length()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // -1 means the length is unknown, as opposed to 0 for an empty queue; threads other than the
    // owner always get it, since the store's connection is not theirs to use.
    if (!s.store || QThread::currentThread() != s.owner)
        return -1;
    try {
        return s.store->count();
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace OutboxModule
