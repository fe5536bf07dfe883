/*
 * Tests the upload queue at three levels: OutboxStore, which keeps entries in an SQLite file;
 * OutboxSender, which takes due entries from a store and hands them to a send function; and
 * OutboxModule, which joins both behind static calls. The sender tests either call round()
 * themselves on a clock they move, or start the real thread and wait for its deliveries. The
 * module tests talk to a fake AI server and change global settings, so their fixture puts those
 * back. Several tests close one store and open another on the same file, because what counts is
 * what survived on disk.
 */
#include "outbox/Outbox.h"
#include "FakeAiServer.h"
#include "ProgramRun.h"
#include "SmallTmpfs.h"
#include "TestSupport.h"
#include "ai/AiClient.h"
#include "foundation/Health.h"
#include "foundation/Setting.h"
#include "outbox/OutboxSender.h"
#include "outbox/OutboxStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using Outcome = OutboxSender::Outcome;
using Kind = OutboxStore::Kind;

// Tests declare this before the stores that use it, so the stores close before the folder is
// deleted.
struct TempOutbox {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("outbox.sqlite")); }
};

// A server that answers from a script, one outcome per send, on a clock the test moves.
struct ScriptedServer {
    QList<Outcome> script;
    QList<int64_t> sentIds;
    // Serves both as the sender's clock and as the creation time tests give to entries, so ages
    // and waits come out exact.
    int64_t now = 1'000'000;
    // The two lambdas hold this object's address, so it must stay where it was built. The path is
    // empty because tests pass their own store to round().
    OutboxSender sender{QString(), [this](const OutboxStore::Entry &e) { return send(e); },
                        [this] { return now; }};

    OutboxSender::Result send(const OutboxStore::Entry &e)
    {
        // Noted before the outcome is chosen, so sentIds also counts sends that are refused or
        // must be retried.
        sentIds.append(e.id);
        // Once the script has run out, further sends succeed; a test scripts only the answers it
        // needs up to then.
        const Outcome o = script.isEmpty() ? Outcome::Delivered : script.takeFirst();
        return {o, o == Outcome::Delivered ? QString() : QStringLiteral("503: Service Unavailable")};
    }
};

// The bill id is 2^53 + 1, the first whole number a double cannot hold, so a detour through
// floating point would show. The 0xff bytes are not valid UTF-8, so treating the image as text
// would damage it.
TEST(OutboxStore, KeepsEveryFieldAcrossAReopen)
{
    TempOutbox t;
    const QByteArray image(1000, '\xff');
    int64_t id = 0;
    {
        OutboxStore store(t.path());
        id = store.add(Kind::UploadLog, image, "识别信息", 9007199254740993LL, 42);
    }
    OutboxStore store(t.path());
    std::optional<OutboxStore::Entry> e = store.nextDue(42);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, id);
    EXPECT_EQ(e->kind, Kind::UploadLog);
    EXPECT_EQ(e->image, image);
    EXPECT_EQ(QString::fromUtf8(e->info), QStringLiteral("识别信息"));
    EXPECT_EQ(e->billId, 9007199254740993LL);
    EXPECT_EQ(e->createdMs, 42);
    EXPECT_FALSE(store.nextDue(41)) << "not due before its time";
}

// The wait after the n-th refusal is 2^(n-1) seconds, capped at 60: the sixth is 32 s and the
// seventh would be 64 s, so it becomes 60 s. A new entry starts again at 1 s.
TEST(OutboxSender, BacksOffFromOneSecondDoublingToAMinuteAndStartsOverAfterADelivery)
{
    TempOutbox t;
    OutboxStore store(t.path());
    ScriptedServer server;
    store.add(Kind::Modify, "img", "{}", 0, server.now);
    // Eight refusals: the waits are 1, 2, 4, 8, 16, 32, 60, 60 s.
    const QList<int64_t> waits{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int64_t wait : waits) {
        // One answer per turn: if the second round() below sent too early, the empty script would
        // deliver the entry and sentIds would grow.
        server.script = {Outcome::Retry};
        const std::optional<int64_t> next = server.sender.round(store);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next - server.now, wait);
        const qsizetype sent = server.sentIds.size();
        server.sender.round(store);
        EXPECT_EQ(server.sentIds.size(), sent) << "nothing is sent again before the wait is over";
        // Moves the clock exactly to the due time, so the next turn also shows that an entry is
        // due at that very millisecond and not just after it.
        server.now = *next;
    }
    EXPECT_EQ(store.list().value(0).attempts, waits.size());
    // Delivered: gone, and the next refusal waits 1 s again.
    ASSERT_FALSE(server.sender.round(store).has_value());
    EXPECT_EQ(store.count(), 0);
    store.add(Kind::Modify, "img", "{}", 0, server.now);
    server.script = {Outcome::Retry};
    EXPECT_EQ(*server.sender.round(store) - server.now, 1000);
}

TEST(OutboxSender, ARefusalOrSevenDaysMarkTheEntryFailedAndTheRestStillGo)
{
    TempOutbox t;
    OutboxStore store(t.path());
    ScriptedServer server;
    // Exactly GiveUpMs old, which shows that the age limit is inclusive.
    const int64_t old = store.add(Kind::Modify, "a", "{}", 0, server.now - OutboxSender::GiveUpMs);
    const int64_t refused = store.add(Kind::Modify, "b", "{}", 0, server.now);
    const int64_t fine = store.add(Kind::UploadLog, "c", "i", 7, server.now);
    // Two answers are enough for three entries, since the old one is given up without a send. A
    // refusal of one entry must not stop the round, or the third would not go out.
    server.script = {Outcome::Refused, Outcome::Delivered};
    // No next time is returned, because failed entries wait for nobody and nothing pending is
    // left.
    EXPECT_FALSE(server.sender.round(store));
    EXPECT_EQ(server.sentIds, (QList<int64_t>{refused, fine})) << "seven days old: not sent at all";
    const QList<OutboxStore::Entry> left = store.list();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].id, old);
    EXPECT_EQ(left[0].state, OutboxStore::State::Failed);
    EXPECT_EQ(left[1].id, refused);
    EXPECT_EQ(left[1].state, OutboxStore::State::Failed);
    EXPECT_EQ(left[1].lastError, QStringLiteral("503: Service Unavailable"));
    // Support sends it again.
    EXPECT_TRUE(store.retryNow(refused, server.now));
    // The script is empty by now, so this send is delivered and the entry leaves the store. Only
    // the one that was too old remains.
    EXPECT_FALSE(server.sender.round(store));
    EXPECT_EQ(server.sentIds.last(), refused);
    EXPECT_EQ(store.count(), 1);
}

TEST(OutboxStore, AFullOutboxDropsTheOldestFailedEntryFirst)
{
    TempOutbox t;
    OutboxStore store(t.path());
    const int64_t first = store.add(Kind::Modify, "x", "{}", 0, 1);
    const int64_t failed = store.add(Kind::Modify, "x", "{}", 0, 1);
    store.markFailed(failed, QStringLiteral("400: Bad Request"));
    // Starts at 2 because two entries are already queued, which brings the store exactly to
    // MaxEntries.
    for (int i = 2; i < OutboxStore::MaxEntries; ++i)
        store.add(Kind::Modify, "x", "{}", 0, 1);
    ASSERT_EQ(store.count(), OutboxStore::MaxEntries);
    // One entry over the bound: the failed one goes, although the pending first entry has a lower
    // id.
    store.add(Kind::Modify, "x", "{}", 0, 1);
    EXPECT_EQ(store.count(), OutboxStore::MaxEntries);
    QList<int64_t> ids;
    for (const OutboxStore::Entry &e : store.list())
        ids.append(e.id);
    EXPECT_FALSE(ids.contains(failed));
    EXPECT_TRUE(ids.contains(first)) << "a pending entry goes only when no failed one is left";
    store.add(Kind::Modify, "x", "{}", 0, 1);
    EXPECT_FALSE(store.list().value(0).id == first) << "then the oldest pending one";
}

// Both faults must surface from the constructor as QmrError, so a caller learns at once that it
// has no usable store. The 8192 bytes of 'z' carry no SQLite header.
TEST(OutboxStore, ACorruptFileOrAFileWhereItsFolderShouldBeIsRefused)
{
    TempOutbox t;
    QFile corrupt(t.path());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(8192, 'z'));
    corrupt.close();
    EXPECT_THROW(OutboxStore{t.path()}, QmrError);
    // Tests run as root: a plain file in the folder's place makes it unwritable.
    const QString blocked = t.dir.filePath(QStringLiteral("plain"));
    testsupport::writeFile(blocked, "x");
    EXPECT_THROW(OutboxStore{blocked + QStringLiteral("/outbox.sqlite")}, QmrError);
}

// Making room and inserting have to succeed or fail together. If dropping the oldest entry were
// kept while the insert failed, a full disk would cost an old entry as well as the new one. The
// list named kept mirrors what the store should hold after each accepted add.
TEST(OutboxStore, AFullDiskCostsTheNewEntryOnlyEvenWhenRoomWasMadeForIt)
{
    struct Case {
        const char *name;
        int smallEntries; // queued before the disk fills up
    };
    // At the bound, queuing first drops the oldest entry to make room.
    const QList<Case> cases{{"room on the bound", 5}, {"bound reached", OutboxStore::MaxEntries}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SmallTmpfs disk(16 * 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const QString path = disk.file(QStringLiteral("outbox.sqlite"));
        const QByteArray picture(200 * 1024, 'p');
        QList<int64_t> kept;
        {
            OutboxStore store(path);
            for (int i = 0; i < c.smallEntries; ++i)
                kept.append(store.add(Kind::Modify, "x", "{}", 0, 1));
            // Takes up the free space, after which 64 KiB are given back: too little for a picture
            // of 200 KiB, enough for small changes to the database.
            disk.fill(QStringLiteral("filler"));
            // Room for making room (dropping a small entry) but not for a picture.
            QFile filler(disk.file(QStringLiteral("filler")));
            ASSERT_TRUE(filler.resize(filler.size() - 64 * 1024));
            // The journal may still hold room for a few: queue until the disk refuses one.
            bool refused = false;
            // The limit of 100 is enough to reach a refusal: that many pictures come to about
            // 20,000 KiB, more than the 16,384 KiB of the whole disk.
            for (int i = 0; i < 100 && !refused; ++i) {
                try {
                    const int64_t id = store.add(Kind::UploadLog, picture, "info", 9, 2);
                    // At the bound an accepted picture pushes out the oldest entry, so the
                    // expected list loses its head first. A refused add throws before this line
                    // and leaves the list as it was.
                    if (kept.size() == OutboxStore::MaxEntries)
                        kept.removeFirst();
                    kept.append(id);
                } catch (const QmrError &) {
                    refused = true;
                }
            }
            ASSERT_TRUE(refused);
            EXPECT_THROW(store.add(Kind::UploadLog, picture, "info", 9, 2), QmrError) << "and again";
        }
        // Frees the space again before the file is reopened, so that the check is about the
        // entries and not about the full disk.
        QFile::remove(disk.file(QStringLiteral("filler")));
        OutboxStore store(path);
        QList<int64_t> ids;
        for (const OutboxStore::Entry &e : store.list())
            ids.append(e.id);
        // Compares ids and their order, which catches a lost entry, one that was refused but still
        // stored, and one dropped for nothing.
        EXPECT_EQ(ids, kept);
    }
}

// Builds a file in the old layout by hand, with the image in the same table as the rest, and
// expects the store to take it over when it opens.
TEST(OutboxStore, EntriesOfTheFirstSingleTableLayoutMoveOverWhole)
{
    TempOutbox t;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(t.path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, bill_id INTEGER "
            "NOT NULL, info BLOB NOT NULL, image BLOB NOT NULL, image_bytes INTEGER NOT NULL, attempts "
            "INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL, next_ms INTEGER NOT NULL, state TEXT "
            "NOT NULL DEFAULT 'pending', last_error TEXT NOT NULL DEFAULT '')")));
        // The values follow the column order of the table: bill 55, a 7-byte image, 3 attempts,
        // created at 10, next due at 20, failed with its error text.
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO outbox VALUES(7, 'uploadlog', 55, 'info', 'picture', 7, "
                                  "3, 10, 20, 'failed', '404: Not Found')")));
        // Qt wants a connection's queries and handles gone before removeDatabase(). That is why
        // the query is emptied here and the database object ends with the block.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    OutboxStore store(t.path());
    const QList<OutboxStore::Entry> left = store.list();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, 7);
    EXPECT_EQ(left[0].kind, Kind::UploadLog);
    EXPECT_EQ(left[0].billId, 55);
    EXPECT_EQ(left[0].info, "info");
    EXPECT_EQ(left[0].attempts, 3);
    EXPECT_EQ(left[0].state, OutboxStore::State::Failed);
    EXPECT_EQ(left[0].lastError, QStringLiteral("404: Not Found"));
    // A failed entry is not offered for sending, so it is made pending at time 30 first;
    // nextDue(30) then shows that the picture came across too.
    EXPECT_TRUE(store.retryNow(7, 30));
    EXPECT_EQ(store.nextDue(30).value().image, "picture");
    // The id sequence must go on after the move, or a new entry could take an id that the old file
    // had already used.
    EXPECT_GT(store.add(Kind::Modify, "x", "{}", 0, 1), 7) << "new ids follow the old ones";
}

// Waits, with a generous deadline, until the sender has delivered what it should.
struct RecordingServer {
    // Guards images, which the sender's thread appends to while the test's thread waits.
    std::mutex mutex;
    std::condition_variable cv;
    QList<QByteArray> images;

    OutboxSender::SendFn fn()
    {
        // The function keeps a pointer to this object, so tests declare the server before the
        // sender and it outlives the sender's thread.
        return [this](const OutboxStore::Entry &e) {
            std::lock_guard lock(mutex);
            images.append(e.image);
            cv.notify_all();
            return OutboxSender::Result{Outcome::Delivered, {}};
        };
    }
    bool waitFor(qsizetype n)
    {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting as well, so an upload that came in earlier is
        // not missed. On a time-out the result is false.
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return images.size() >= n; });
    }
};

TEST(OutboxSender, ItsThreadDeliversQueuedAndDirectUploads)
{
    TempOutbox t;
    {
        OutboxStore store(t.path());
        // Uses the real time, because this sender is given no clock of its own; an entry dated far
        // back would be given up instead of sent.
        store.add(Kind::Modify, "queued before start", "{}", 0, OutboxSender::wallClock());
    }
    RecordingServer server;
    OutboxSender sender(t.path(), server.fn());
    sender.start();
    // Waiting for the queued entry before handing over the direct one fixes the order that is
    // compared below.
    ASSERT_TRUE(server.waitFor(1));
    OutboxStore::Entry direct;
    direct.image = "direct";
    sender.sendDirect(direct);
    ASSERT_TRUE(server.waitFor(2));
    sender.stop();
    // Read without the mutex, so the sender has to be stopped first.
    EXPECT_EQ(server.images, (QList<QByteArray>{"queued before start", "direct"}));
    OutboxStore store(t.path());
    EXPECT_EQ(store.count(), 0);
}

TEST(OutboxSender, WithoutADatabaseOnlyDirectUploadsGo)
{
    RecordingServer server;
    OutboxSender sender(QString(), server.fn());
    sender.start();
    OutboxStore::Entry direct;
    direct.image = "direct";
    sender.sendDirect(direct);
    ASSERT_TRUE(server.waitFor(1));
}

// A child program queues entries and dies in the middle of its work. What it had reported as
// queued must still be there, in a sound database, with complete images.
TEST(OutboxStore, AProcessKilledDuringASendAndAWriteLosesNoCommittedEntry)
{
    TempOutbox t;
    testsupport::RunningProgram child(
        {testsupport::binaryPath(QStringLiteral("outbox_crash_child")), t.path()});
    ASSERT_TRUE(child.started());
    ASSERT_FALSE(
        child.waitForLine([](const QString &l) { return l == QLatin1String("queued 20"); }, 60000).isEmpty());
    ASSERT_FALSE(
        child.waitForLine([](const QString &l) { return l == QLatin1String("sending"); }, 60000).isEmpty());
    EXPECT_NE(child.stop(), 0) << "the child died by its own hand, not by a clean end";

    OutboxStore store(t.path());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(t.path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // SQLite answers this check with a single row reading ok when it finds no damage.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    const QList<OutboxStore::Entry> left = store.list();
    // The child may have committed more than the 20 entries it reported before it died, so only a
    // lower bound holds; the first 20 must be bills 1 to 20 in order.
    ASSERT_GE(left.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(left[i].billId, i + 1);
    // After the restart every entry goes out whole.
    int delivered = 0;
    OutboxSender sender(QString(), [&](const OutboxStore::Entry &e) {
        EXPECT_EQ(e.image.size(), 200 * 1024);
        ++delivered;
        return OutboxSender::Result{Outcome::Delivered, {}};
    });
    // round() runs on this thread, so the plain counter needs no lock. An empty result means that
    // nothing is left waiting.
    EXPECT_FALSE(sender.round(store));
    EXPECT_EQ(delivered, left.size());
}

// The module as the client runs it: uploads queue on the calling thread, and
// an unusable database leaves the client working with direct uploads.
class OutboxModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are global to the process, so they are saved here and put back in TearDown().
        // Tests that need a server set its address themselves.
        m_saved = Settings::Snapshot();
        Settings::Update([](TSetting &s) { s.AIServer = QStringLiteral("127.0.0.1:9"); }, false);
    }
    void TearDown() override
    {
        // Runs before the settings are restored, so the module is shut down while its server
        // address is still the test's own. Some tests have already called it, so a second call
        // must do no harm.
        OutboxModule::Finalize();
        Settings::Update([this](TSetting &s) { s = m_saved; }, false);
    }
    TSetting m_saved;
    TempOutbox t;
};

TEST_F(OutboxModuleTest, UploadsWaitInTheOutboxWhileTheServerIsAway)
{
    OutboxModule::Initialize(t.path());
    OutboxModule::Modify(QByteArray(2000, 'j'), {TAIModify{"A1", "a", "B1", "b", TAiRect{1, 2, 3, 4}}});
    OutboxModule::UploadLog("img", QStringLiteral("info"), 5);
    EXPECT_EQ(OutboxModule::Length(), 2);
    // Shuts the module down before the test opens the same file, so the entries read are those
    // left on disk.
    OutboxModule::Finalize();
    OutboxStore store(t.path());
    const QList<OutboxStore::Entry> left = store.list();
    ASSERT_EQ(left.size(), 2);
    // A correction is stored with its records already encoded, in the form AIModifyInfo() gives.
    EXPECT_EQ(left[0].info, AIModifyInfo({TAIModify{"A1", "a", "B1", "b", TAiRect{1, 2, 3, 4}}}));
    EXPECT_EQ(left[1].billId, 5);
}

// Error lines logged since the last Health::Reset() that name the outbox.
int outboxErrorLines()
{
    // Health keeps just the last ten errors, so the count is reliable only while fewer than ten
    // have been recorded since the reset.
    int n = 0;
    const Json status = Health::Snapshot();
    for (const Json &e : status["errors"])
        n += QString::fromStdString(e["text"].get<std::string>()).contains(QStringLiteral("发件箱"));
    return n;
}

TEST_F(OutboxModuleTest, AnUnusableDatabaseSendsEveryUploadDirectlyWithOneErrorLine)
{
    struct Case {
        const char *name;
        std::function<QString(const QTemporaryDir &)> arrange; // gives the outbox path
    };
    const QList<Case> cases{
        {"corrupt file",
         [](const QTemporaryDir &d) {
             const QString path = d.filePath(QStringLiteral("outbox.sqlite"));
             testsupport::writeFile(path, QByteArray(8192, 'z'));
             return path;
         }},
        {"a plain file where its folder should be",
         [](const QTemporaryDir &d) {
             testsupport::writeFile(d.filePath(QStringLiteral("data")), "x");
             return d.filePath(QStringLiteral("data/outbox.sqlite"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeAiServer ai;
        ai.start();
        Settings::Update([&](TSetting &s) { s.AIServer = ai.hostPort(); }, false);
        QTemporaryDir dir;
        // Comes before Initialize(), so that an error logged while opening the database is
        // counted, and lines from the previous case are not.
        Health::Reset();
        OutboxModule::Initialize(c.arrange(dir));
        // -1 means there is no usable database, which sets it apart from an empty outbox with 0.
        EXPECT_EQ(OutboxModule::Length(), -1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NO_THROW(OutboxModule::Modify("modify" + QByteArray::number(i),
                                                 {TAIModify{"A1", "a", "B1", "b", TAiRect{1, 2, 3, 4}}}));
            EXPECT_NO_THROW(
                OutboxModule::UploadLog("log" + QByteArray::number(i), QStringLiteral("info"), i + 1));
        }
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return ai.modifies().size() == 3 && ai.uploadLogs().size() == 3; }, 60000));
        EXPECT_EQ(ai.modifies()[2].Image, "modify2");
        EXPECT_EQ(ai.uploadLogs()[2].Id, "3");
        // Six uploads went past the broken database, yet it is reported once and not per upload.
        EXPECT_EQ(outboxErrorLines(), 1);
        // Ends the module before this case's server and folder go out of scope, and lets the next
        // case initialize it afresh.
        OutboxModule::Finalize();
    }
}

TEST_F(OutboxModuleTest, WhileTheAiServerIsStoppedUploadsPileUpAndAllGoWhenItReturnsAcrossARestart)
{
    testsupport::ScopedDataRoot root;
    uint16_t port = 0;
    {
        // The probe gives up its port at the end of the block. The server below is set to that
        // port but not started yet, so uploads fail at first and can succeed later without a
        // change of address.
        FakeAiServer probe; // a free port for the server that comes back on it
        probe.start();
        port = probe.port();
    }
    FakeAiServerOptions options;
    options.Port = port;
    FakeAiServer ai(options);
    Settings::Update([&](TSetting &s) { s.AIServer = QStringLiteral("127.0.0.1:%1").arg(port); }, false);

    // Without a path the module uses DefaultPath(), which has to lie in the scoped data root, as
    // qmrctl is pointed at that same root below.
    OutboxModule::Initialize();
    const QList<TAIModify> records{TAIModify{"A1", "红烧肉", "B2", "梅菜扣肉", TAiRect{10, 20, 30, 40}}};
    for (int i = 1; i <= 3; ++i) {
        OutboxModule::Modify("correction" + QByteArray::number(i), records);
        OutboxModule::UploadLog("tray" + QByteArray::number(i), QStringLiteral("{\"tray\":%1}").arg(i),
                                100 + i);
    }
    EXPECT_EQ(OutboxModule::Length(), 6);
    // The sender has tried and been refused: the first entry counts an attempt.
    ASSERT_TRUE(testsupport::pumpUntil(
        [] { return OutboxStore(OutboxModule::DefaultPath()).list().value(0).attempts >= 1; }, 60000));
    testsupport::ProgramRun r = testsupport::runQmrctl(root.path(), {"outbox", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const Json listed = Json::parse(r.out.toStdString());
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[0]["state"], "pending");
    EXPECT_FALSE(listed[0]["lastError"].get<std::string>().empty());

    // The client stops, the server comes back, the client starts again.
    OutboxModule::Finalize();
    ai.start();
    ASSERT_EQ(ai.port(), port);
    OutboxModule::Initialize();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return ai.modifies().size() == 3 && ai.uploadLogs().size() == 3; }, 60000));
    // A separate wait, because the server records an upload before the sender has its answer and
    // can remove the entry.
    ASSERT_TRUE(testsupport::pumpUntil([] { return OutboxModule::Length() == 0; }));
    // Each whole, in whatever order the back-off left them.
    QList<QByteArray> corrections, trays;
    for (const FakeAiServer::ModifyUpload &m : ai.modifies()) {
        corrections.append(m.Image);
        EXPECT_EQ(m.Info, AIModifyInfo(records));
    }
    // Joins image, bill id and info into one string, so a mix-up between entries would show: tray1
    // must arrive with id 101 and its own JSON.
    for (const FakeAiServer::LogUpload &l : ai.uploadLogs())
        trays.append(l.Image + ":" + l.Id + ":" + l.Info);
    std::sort(corrections.begin(), corrections.end());
    std::sort(trays.begin(), trays.end());
    EXPECT_EQ(corrections, (QList<QByteArray>{"correction1", "correction2", "correction3"}));
    EXPECT_EQ(trays, (QList<QByteArray>{"tray1:101:{\"tray\":1}", "tray2:102:{\"tray\":2}",
                                        "tray3:103:{\"tray\":3}"}));
}

// Runs the command-line tool against a prepared store. Its exit codes tell the cases apart: 0 for
// success, 1 for an entry that does not exist, 2 for an id that is not a number.
TEST(OutboxQmrctl, ListsRetriesAndDropsEntries)
{
    testsupport::ScopedDataRoot root;
    int64_t id = 0;
    {
        OutboxStore store(QDir(root.path()).filePath(QStringLiteral("outbox.sqlite")));
        id = store.add(Kind::UploadLog, QByteArray(300, 'i'), "info", 77, 1);
        store.markFailed(id, QStringLiteral("404: Not Found"));
    }
    testsupport::ProgramRun r = testsupport::runQmrctl(root.path(), {"outbox", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    Json list = Json::parse(r.out.toStdString());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], id);
    EXPECT_EQ(list[0]["billId"], 77);
    EXPECT_EQ(list[0]["imageBytes"], 300);
    EXPECT_EQ(list[0]["state"], "failed");
    EXPECT_EQ(list[0]["lastError"], "404: Not Found");

    r = testsupport::runQmrctl(root.path(), {"outbox", "retry", QString::number(id)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    r = testsupport::runQmrctl(root.path(), {"outbox", "list"});
    EXPECT_EQ(Json::parse(r.out.toStdString())[0]["state"], "pending");

    r = testsupport::runQmrctl(root.path(), {"outbox", "drop", QString::number(id)});
    EXPECT_EQ(r.exitCode, 0);
    r = testsupport::runQmrctl(root.path(), {"outbox", "drop", QString::number(id)});
    EXPECT_EQ(r.exitCode, 1) << "no such entry any more";
    // The argument must be refused as a whole, not read as the number 1 at its start.
    r = testsupport::runQmrctl(root.path(), {"outbox", "drop", "1; DROP TABLE outbox"});
    EXPECT_EQ(r.exitCode, 2);
    r = testsupport::runQmrctl(root.path(), {"outbox", "list"});
    EXPECT_EQ(r.out.trimmed(), "[]");
}

} // namespace
