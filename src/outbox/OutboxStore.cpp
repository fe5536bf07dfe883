/*
 * Keeps queued uploads and daily dish counts in one SQLite file, reached through a named Qt
 * connection that the methods look up again for each statement. An upload is a pair of rows with
 * the same id, one in entries and one in payloads: add() writes both, drop() deletes both, and the
 * joined reads need both. State and times in entries steer the sender: nextDue() picks a row, then
 * remove(), scheduleRetry() or markFailed() settles it. A statement that fails in exec(),
 * prepared() or run() becomes a QmrError, and methods that write several rows roll back before
 * passing it on.
 */
#include "outbox/OutboxStore.h"

#include "foundation/FileLog.h"
#include "foundation/QmrError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {

// Gives each store its own connection name: Qt registers connections process-wide by name, and
// adding a second under a name in use would replace the first. Atomic because stores may be opened
// on different threads.
std::atomic<int> g_connections{0};

QString sqlError(const QSqlError &e)
{
    return e.text().isEmpty() ? QStringLiteral("unknown") : e.text();
}

} // namespace

void OutboxLog(const QString &text, bool error)
{
    TFileLog log(QStringLiteral("Outbox"));
    log.Log(error ? TFileLog::LevelError : TFileLog::LevelNormal, text);
}

OutboxStore::OutboxStore(const QString &path, bool checkpoints)
    : m_connection(QStringLiteral("qmr-outbox-%1").arg(g_connections.fetch_add(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Several connections write to the same file; a statement that finds it locked waits up to 10
    // s before it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    try {
        // SQLite can open a file that is no database without complaint; the statements below are
        // the first to read it and then raise.
        if (!db.open())
            throw QmrError(QStringLiteral("发件箱打开失败[%1]").arg(sqlError(db.lastError())));
        // WAL: a writer killed half way leaves the committed entries as they were.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // With WAL, NORMAL syncs at checkpoints rather than at each commit: commits stay quick,
        // and a power cut may cost the latest ones but does not corrupt the file.
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The pictures live apart from the entries: counting, sizing and
        // choosing the next entry then read a few small rows, never the
        // overflow pages of 2000 pictures.
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                            "bill_id INTEGER NOT NULL, image_bytes INTEGER NOT NULL, "
                            "info_bytes INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
                            "created_ms INTEGER NOT NULL, next_ms INTEGER NOT NULL, "
                            "state TEXT NOT NULL DEFAULT 'pending', last_error TEXT NOT NULL DEFAULT '')"));
        // The id is not generated here but taken from the entries row. AUTOINCREMENT there never
        // hands out a used id again: if entry 7 is dropped to make room while it is being sent, a
        // late markFailed(7) finds no row instead of hitting a newer upload.
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS payloads("
                            "id INTEGER PRIMARY KEY, info BLOB NOT NULL, image BLOB NOT NULL)"));
        // Recognition quality per dish and day (outbox/Quality.h).
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quality("
                            "day TEXT NOT NULL, dish TEXT NOT NULL, name TEXT NOT NULL, "
                            "recognised INTEGER NOT NULL DEFAULT 0, corrected INTEGER NOT NULL DEFAULT 0, "
                            "added INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(day, dish))"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quality_to("
                            "day TEXT NOT NULL, dish TEXT NOT NULL, to_dish TEXT NOT NULL, "
                            "to_name TEXT NOT NULL, times INTEGER NOT NULL DEFAULT 0, "
                            "PRIMARY KEY(day, dish, to_dish))"));
        // Must follow the CREATE statements, since it copies into entries and payloads.
        adoptSingleTable();
        // This setting belongs to the connection, not the file; 0 turns off the copying that a
        // commit otherwise does once the journal has grown past its threshold.
        if (!checkpoints)
            exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    } catch (...) {
        db.close();
        // A constructor that throws gets no destructor call, so the connection is removed here.
        // The handle has to be let go first, because removeDatabase() expects that nothing still
        // uses the connection.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

OutboxStore::~OutboxStore()
{
    {
        // The inner scope ends this handle before removeDatabase(). The `false` looks the
        // connection up without opening it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// The first outbox kept pictures and fields in one table "outbox"; its
// entries move over whole, in one transaction, the first time it is opened.
void OutboxStore::adoptSingleTable()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'outbox'")) ||
        !q.next())
        return;
    // Ends the SELECT on sqlite_master; a read statement still open on this connection would make
    // the DROP TABLE below fail as locked.
    q = QSqlQuery();
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // The old ids are kept: they pair each entry with its payload and preserve the sending
        // order.
        exec(QStringLiteral("INSERT INTO entries(id, kind, bill_id, image_bytes, info_bytes, attempts, "
                            "created_ms, next_ms, state, last_error) SELECT id, kind, bill_id, image_bytes, "
                            "LENGTH(info), attempts, created_ms, next_ms, state, last_error FROM outbox"));
        exec(QStringLiteral("INSERT INTO payloads(id, info, image) SELECT id, info, image FROM outbox"));
        // Dropped in the same transaction as the copy, so the next opening finds no old table and
        // skips the move.
        exec(QStringLiteral("DROP TABLE outbox"));
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Run directly rather than through exec(): a failing ROLLBACK must not replace the
        // exception being passed on.
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void OutboxStore::exec(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw QmrError(QStringLiteral("发件箱数据库错误[%1]").arg(sqlError(q.lastError())));
}

namespace {

// The query comes back with its placeholders unbound; callers bind in the order of the question
// marks, then call run().
QSqlQuery prepared(const QString &connection, const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.prepare(sql))
        throw QmrError(QStringLiteral("发件箱数据库错误[%1]").arg(sqlError(q.lastError())));
    return q;
}

void run(QSqlQuery &q)
{
    if (!q.exec())
        throw QmrError(QStringLiteral("发件箱数据库错误[%1]").arg(sqlError(q.lastError())));
}

// Reads by position, so the order in Columns must not change: 0 to 9 come from there, and 10 is
// the image, which nextDue() adds to its SELECT. An unknown kind reads as Modify and an unknown
// state as Pending.
OutboxStore::Entry readEntry(const QSqlQuery &q, bool withImage)
{
    OutboxStore::Entry e;
    e.id = q.value(0).toLongLong();
    e.kind = q.value(1).toString() == QLatin1String("uploadlog") ? OutboxStore::Kind::UploadLog
                                                                 : OutboxStore::Kind::Modify;
    e.billId = q.value(2).toLongLong();
    e.imageBytes = q.value(3).toLongLong();
    e.attempts = q.value(4).toInt();
    e.createdMs = q.value(5).toLongLong();
    e.nextMs = q.value(6).toLongLong();
    e.state = q.value(7).toString() == QLatin1String("failed") ? OutboxStore::State::Failed
                                                               : OutboxStore::State::Pending;
    e.lastError = q.value(8).toString();
    e.info = q.value(9).toByteArray();
    if (withImage)
        e.image = q.value(10).toByteArray();
    return e;
}

const QString Columns = QStringLiteral("e.id, e.kind, e.bill_id, e.image_bytes, e.attempts, e.created_ms, "
                                       "e.next_ms, e.state, e.last_error, p.info");
// An inner join: an entry without its payload would still be counted by count() but never returned
// by list() or nextDue(). That is why the two rows are written and deleted together.
const QString Joined = QStringLiteral("entries e JOIN payloads p ON p.id = e.id");

} // namespace

// add() stores this word in the kind column, and readEntry() must test for the same one.
QString OutboxStore::kindName(Kind kind)
{
    return kind == Kind::UploadLog ? QStringLiteral("uploadlog") : QStringLiteral("modify");
}

// The SQL here spells these words itself, so a changed word has to change there and in readEntry()
// too.
QString OutboxStore::stateName(State state)
{
    return state == State::Failed ? QStringLiteral("failed") : QStringLiteral("pending");
}

// Runs inside add()'s transaction and reads the totals again after each drop, since one large
// upload may push out several small ones. With 2000 entries one is dropped, leaving 1999, and the
// new one makes 2000 again. A total of exactly MaxBytes is still allowed.
void OutboxStore::makeRoom(int64_t incomingBytes)
{
    for (;;) {
        QSqlQuery totals = prepared(m_connection, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(image_bytes "
                                                                 "+ info_bytes), 0) FROM entries"));
        run(totals);
        totals.next();
        const int64_t n = totals.value(0).toLongLong();
        const int64_t bytes = totals.value(1).toLongLong();
        if (n < MaxEntries && bytes + incomingBytes <= MaxBytes)
            return;
        if (n == 0)
            return; // one upload larger than the whole bound still goes in: it is all there is
        // The comparison yields 1 or 0, so DESC puts failed entries first. With 3 and 4 pending
        // and 9 failed, 9 goes first, then 3.
        QSqlQuery oldest = prepared(m_connection, QStringLiteral("SELECT id, state FROM entries ORDER BY "
                                                                 "(state = 'failed') DESC, id LIMIT 1"));
        run(oldest);
        oldest.next();
        const int64_t id = oldest.value(0).toLongLong();
        const QString state = oldest.value(1).toString();
        drop(id);
        OutboxLog(QStringLiteral("发件箱已满, 丢弃最早的%1条目 %2").arg(state, QString::number(id)));
    }
}

int64_t OutboxStore::add(Kind kind, const QByteArray &image, const QByteArray &info, int64_t billId,
                         int64_t nowMs)
{
    // One transaction: room made for an entry that then does not fit on the
    // disk is given back, so a full disk costs the new entry only.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // The write lock that BEGIN IMMEDIATE took keeps other connections from adding or dropping
        // entries between this count and the insert.
        makeRoom(image.size() + info.size());
        QSqlQuery q = prepared(m_connection,
                               QStringLiteral("INSERT INTO entries(kind, bill_id, image_bytes, info_bytes, "
                                              "created_ms, next_ms) VALUES(?, ?, ?, ?, ?, ?)"));
        q.addBindValue(kindName(kind));
        q.addBindValue(qint64(billId));
        q.addBindValue(qint64(image.size()));
        q.addBindValue(qint64(info.size()));
        q.addBindValue(qint64(nowMs));
        // The same time serves as next_ms, which makes the entry due at once; attempts, state and
        // last_error take their column defaults.
        q.addBindValue(qint64(nowMs));
        run(q);
        const int64_t id = q.lastInsertId().toLongLong();
        QSqlQuery p =
            prepared(m_connection, QStringLiteral("INSERT INTO payloads(id, info, image) VALUES(?, ?, ?)"));
        p.addBindValue(qint64(id));
        p.addBindValue(info);
        p.addBindValue(image);
        run(p);
        exec(QStringLiteral("COMMIT"));
        return id;
    } catch (...) {
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Ordered by id, not by due time, so a rescheduled entry is passed over until its time comes and
// then goes ahead of newer ones. With entry 5 due at 9000 and entry 6 at 2000, a call at 3000
// returns 6; a call at 9000 returns 5 if both are still pending.
std::optional<OutboxStore::Entry> OutboxStore::nextDue(int64_t nowMs)
{
    QSqlQuery q =
        prepared(m_connection, QStringLiteral("SELECT %1, p.image FROM %2 WHERE e.state = 'pending' "
                                              "AND e.next_ms <= ? ORDER BY e.id LIMIT 1")
                                   .arg(Columns, Joined));
    q.addBindValue(qint64(nowMs));
    run(q);
    if (!q.next())
        return std::nullopt;
    return readEntry(q, true);
}

std::optional<int64_t> OutboxStore::earliestPending()
{
    QSqlQuery q =
        prepared(m_connection, QStringLiteral("SELECT MIN(next_ms) FROM entries WHERE state = 'pending'"));
    run(q);
    // MIN over no rows still yields one row, holding NULL, so the null test is what detects that
    // nothing is pending.
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Unlike drop(), does not report whether the entry was there: it may have been dropped while it
// was being sent.
void OutboxStore::remove(int64_t id)
{
    drop(id);
}

// Leaves created_ms alone, so the sender's seven days run from queueing and not from the latest
// attempt.
void OutboxStore::scheduleRetry(int64_t id, int64_t nextMs, const QString &error)
{
    QSqlQuery q =
        prepared(m_connection, QStringLiteral("UPDATE entries SET attempts = attempts + 1, next_ms = ?, "
                                              "last_error = ? WHERE id = ?"));
    q.addBindValue(qint64(nextMs));
    q.addBindValue(error);
    q.addBindValue(qint64(id));
    run(q);
}

// Both rows stay, so a failed entry still counts towards the bounds in makeRoom(), but nextDue()
// and earliestPending() no longer see it.
void OutboxStore::markFailed(int64_t id, const QString &error)
{
    QSqlQuery q = prepared(m_connection, QStringLiteral("UPDATE entries SET attempts = attempts + 1, "
                                                        "state = 'failed', last_error = ? WHERE id = ?"));
    q.addBindValue(error);
    q.addBindValue(qint64(id));
    run(q);
}

// created_ms is reset too; otherwise an entry given up for its age would be failed again in the
// next round without being sent. last_error stays as it was. Returns false when no entry has this
// id.
bool OutboxStore::retryNow(int64_t id, int64_t nowMs)
{
    QSqlQuery q = prepared(m_connection, QStringLiteral("UPDATE entries SET state = 'pending', attempts = 0, "
                                                        "next_ms = ?, created_ms = ? WHERE id = ?"));
    q.addBindValue(qint64(nowMs));
    q.addBindValue(qint64(nowMs));
    q.addBindValue(qint64(id));
    run(q);
    return q.numRowsAffected() > 0;
}

bool OutboxStore::drop(int64_t id)
{
    // A savepoint nests inside add()'s transaction and stands alone elsewhere.
    exec(QStringLiteral("SAVEPOINT drop_entry"));
    try {
        QSqlQuery q = prepared(m_connection, QStringLiteral("DELETE FROM entries WHERE id = ?"));
        q.addBindValue(qint64(id));
        run(q);
        // Read before the second DELETE: the result tells whether the entries row existed.
        const bool found = q.numRowsAffected() > 0;
        QSqlQuery p = prepared(m_connection, QStringLiteral("DELETE FROM payloads WHERE id = ?"));
        p.addBindValue(qint64(id));
        run(p);
        exec(QStringLiteral("RELEASE drop_entry"));
        return found;
    } catch (...) {
        QSqlQuery undo(QSqlDatabase::database(m_connection, false));
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it
        // closes it, so an enclosing transaction is left for add() to roll back.
        undo.exec(QStringLiteral("ROLLBACK TO drop_entry"));
        undo.exec(QStringLiteral("RELEASE drop_entry"));
        throw;
    }
}

void OutboxStore::checkpoint()
{
    // PASSIVE does not wait for other connections; what it cannot copy now is left for a later
    // call.
    exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// Leaves the pictures unread; imageBytes still tells their size.
QList<OutboxStore::Entry> OutboxStore::list()
{
    QSqlQuery q =
        prepared(m_connection, QStringLiteral("SELECT %1 FROM %2 ORDER BY e.id").arg(Columns, Joined));
    run(q);
    QList<Entry> out;
    while (q.next())
        out.append(readEntry(q, false));
    return out;
}

// Counts failed entries along with pending ones.
int OutboxStore::count()
{
    QSqlQuery q = prepared(m_connection, QStringLiteral("SELECT COUNT(*) FROM entries"));
    run(q);
    q.next();
    return q.value(0).toInt();
}

namespace {

// Days are compared as text, so writing and reading must both go through this one form,
// year-month-day.
QString dayText(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

// Adds to one of a dish's counters of the day, the row made when it is the first.
void countDish(const QString &connection, const QString &day, const Quality::Dish &dish, const char *column)
{
    // A column name cannot be bound, so it is put into the text; pass only literals that name a
    // counter. In a new row the other two counters start at 0. excluded.name is the name just
    // offered, so a dish renamed during the day shows its latest name.
    QSqlQuery q =
        prepared(connection, QStringLiteral("INSERT INTO quality(day, dish, name, %1) VALUES(?, ?, ?, 1) "
                                            "ON CONFLICT(day, dish) DO UPDATE SET %1 = %1 + 1, "
                                            "name = excluded.name")
                                 .arg(QLatin1String(column)));
    q.addBindValue(day);
    q.addBindValue(dish.key);
    q.addBindValue(dish.name);
    run(q);
}

} // namespace

void OutboxStore::recordTray(const QDate &day, const Quality::Tray &tray)
{
    const QString d = dayText(day);
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // One upsert per list element: a dish that is on the tray twice adds 2.
        for (const Quality::Dish &dish : tray.recognised)
            countDish(m_connection, d, dish, "recognised");
        for (const Quality::Dish &dish : tray.added)
            countDish(m_connection, d, dish, "added");
        for (const Quality::Correction &c : tray.corrected) {
            // The correction counts against the dish the server named; the dish it became gets no
            // counter here, just its place in quality_to. Two corrections from A to B give A
            // corrected = 2 and one quality_to row with times = 2.
            countDish(m_connection, d, c.from, "corrected");
            QSqlQuery q = prepared(
                m_connection, QStringLiteral("INSERT INTO quality_to(day, dish, to_dish, to_name, times) "
                                             "VALUES(?, ?, ?, ?, 1) ON CONFLICT(day, dish, to_dish) DO "
                                             "UPDATE SET times = times + 1, to_name = excluded.to_name"));
            q.addBindValue(d);
            q.addBindValue(c.from.key);
            q.addBindValue(c.to.key);
            q.addBindValue(c.to.name);
            run(q);
        }
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QList<Quality::DishDay> OutboxStore::qualityOfDay(const QDate &day)
{
    const QString d = dayText(day);
    QList<Quality::DishDay> out;
    QSqlQuery q =
        prepared(m_connection, QStringLiteral("SELECT dish, name, recognised, corrected, added FROM "
                                              "quality WHERE day = ? ORDER BY corrected DESC, dish"));
    q.addBindValue(d);
    run(q);
    while (q.next()) {
        Quality::DishDay dd;
        dd.dish = {q.value(0).toString(), q.value(1).toString()};
        dd.recognised = q.value(2).toInt();
        dd.corrected = q.value(3).toInt();
        dd.added = q.value(4).toInt();
        out.append(dd);
    }
    QSqlQuery to =
        prepared(m_connection, QStringLiteral("SELECT dish, to_dish, to_name, times FROM quality_to "
                                              "WHERE day = ? ORDER BY times DESC, to_dish"));
    to.addBindValue(d);
    run(to);
    while (to.next()) {
        const QString from = to.value(0).toString();
        // Rows arrive with the highest times first and are appended in that order, so each
        // correctedTo list ends up sorted, which Quality::Line() relies on when it takes the
        // front.
        for (Quality::DishDay &dd : out)
            if (dd.dish.key == from)
                dd.correctedTo.append(
                    {{to.value(1).toString(), to.value(2).toString()}, to.value(3).toInt()});
    }
    return out;
}
