#pragma once

#include "outbox/Quality.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The uploads the AI server has not taken yet, in one SQLite file (WAL
// journal, so a process killed mid-write leaves every committed entry whole).
// A store is one connection and belongs to the thread that made it: it is
// opened, used and closed (by its destructor) on that thread only.
// One line in the outbox's log ("Outbox"); `error` marks it as an error.
void OutboxLog(const QString &text, bool error = false);

class OutboxStore {
public:
    enum class Kind { Modify, UploadLog };
    enum class State { Pending, Failed };

    struct Entry {
        int64_t id = 0;
        Kind kind = Kind::Modify;
        int64_t billId = 0;
        QByteArray info;
        QByteArray image; // empty in list()
        int64_t imageBytes = 0;
        int attempts = 0;
        int64_t createdMs = 0;
        int64_t nextMs = 0;
        State state = State::Pending;
        QString lastError;
    };

    static constexpr int MaxEntries = 2000;
    static constexpr int64_t MaxBytes = int64_t(1) << 30;

    // Raises QmrError when the file cannot be opened or is no outbox (corrupt).
    // A connection without `checkpoints` never copies the journal back into
    // the file itself (the thread that queues on the UI thread); the
    // sender's connection does that.
    explicit OutboxStore(const QString &path, bool checkpoints = true);
    ~OutboxStore();
    OutboxStore(const OutboxStore &) = delete;
    OutboxStore &operator=(const OutboxStore &) = delete;

    // Queues one upload; makes room first (oldest failed entries, then the
    // oldest pending ones), each dropped entry named in the log.
    int64_t add(Kind kind, const QByteArray &image, const QByteArray &info, int64_t billId, int64_t nowMs);

    // The oldest pending entry due at nowMs, with its image.
    std::optional<Entry> nextDue(int64_t nowMs);
    // The earliest next attempt of the pending entries.
    std::optional<int64_t> earliestPending();
    void remove(int64_t id);
    void scheduleRetry(int64_t id, int64_t nextMs, const QString &error);
    void markFailed(int64_t id, const QString &error);
    // Failed or waiting: due now again, with the attempts counted from zero.
    bool retryNow(int64_t id, int64_t nowMs);
    bool drop(int64_t id);

    QList<Entry> list();
    int count();
    // Copies the journal back into the file as far as no reader needs it.
    void checkpoint();

    // The same file keeps the recognition quality: one paid tray's evidence
    // added to its day's counts, all of it or none.
    void recordTray(const QDate &day, const Quality::Tray &tray);
    // The day's dishes, most often corrected first.
    QList<Quality::DishDay> qualityOfDay(const QDate &day);

    static QString kindName(Kind kind);
    static QString stateName(State state);

private:
    void exec(const QString &sql);
    void adoptSingleTable();
    void makeRoom(int64_t incomingBytes);
    QString m_connection;
};
