// Queuing one upload for the AI server (a 200 KB picture and its records) as
// the UI thread does it, against the floor of a bare SQLite insert of the
// same picture and records into a table of its own, same journal settings
// (WAL, synchronous NORMAL, no checkpoints on this connection), same run.
// Target: queuing <= 2x the floor. Measured with the sender delivering to
// the fake AI server at the same time (the usual case), and with the server
// stopped while 200 uploads already wait (the lunch hour it is built for).
#include "BenchReport.h"
#include "FakeAiServer.h"
#include "foundation/Paths.h"
#include "foundation/Setting.h"
#include "outbox/Outbox.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>

#include <random>

namespace {

const QByteArray &picture()
{
    static const QByteArray bytes = [] {
        // Random bytes behind a JPEG header: nothing in the path compresses or looks inside.
        QByteArray b(200 * 1024, '\0');
        std::mt19937 rng(7);
        for (char &c : b)
            c = char(rng());
        b[0] = char(0xFF);
        b[1] = char(0xD8);
        return b;
    }();
    return bytes;
}

// The records of a paid tray: six rectangles of the AI server's answer.
const QString &records()
{
    static const QString text = [] {
        QString boxes;
        for (int i = 0; i < 6; ++i)
            boxes += QStringLiteral(R"(%1{"rect":{"x":%2,"y":200,"w":160,"h":140},"food":{"id":"A%3",)"
                                    R"("confidence":"0.93"},"ext":[{"id":"X%3","confidence":"0.05"}]})")
                         .arg(i ? QStringLiteral(",") : QString())
                         .arg(100 + 170 * i)
                         .arg(i);
        return QStringLiteral(R"({"code":0,"msg":"","success":true,"data":[)") + boxes + QStringLiteral("]}");
    }();
    return text;
}

struct Environment {
    QTemporaryDir home;
    FakeAiServer server;

    Environment()
    {
        QmrPaths::setDataRoot(home.path());
        server.start();
        Settings::Update([this](TSetting &s) { s.AIServer = server.hostPort(); }, false);
    }
};

Environment &env()
{
    static Environment e;
    return e;
}

void BM_BareSqliteInsert(benchmark::State &state)
{
    const QString name = QStringLiteral("bench-floor");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(env().home.filePath(QStringLiteral("floor.sqlite")));
        if (!db.open()) {
            state.SkipWithError("cannot open the floor database");
            return;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // As the queuing connection: the journal is copied back by another thread, not here.
        q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, info BLOB, image BLOB)"));
        const QByteArray info = records().toUtf8();
        int64_t n = 0;
        for (auto _ : state) {
            q.prepare(QStringLiteral("INSERT INTO t(info, image) VALUES(?, ?)"));
            q.addBindValue(info);
            q.addBindValue(picture());
            benchmark::DoNotOptimize(q.exec());
            ++n;
        }
        state.SetBytesProcessed(n * picture().size());
        q.exec(QStringLiteral("DELETE FROM t"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void BM_QueueWhileDelivering(benchmark::State &state)
{
    env().server.start();
    OutboxModule::Initialize(env().home.filePath(QStringLiteral("delivering.sqlite")));
    int64_t bill = 0;
    for (auto _ : state)
        OutboxModule::UploadLog(picture(), records(), ++bill);
    OutboxModule::Finalize();
}

void BM_QueueWhileServerDown(benchmark::State &state)
{
    env().server.stop();
    OutboxModule::Initialize(env().home.filePath(QStringLiteral("down.sqlite")));
    int64_t bill = 0;
    for (int i = 0; i < 200; ++i)
        OutboxModule::UploadLog(picture(), records(), ++bill);
    for (auto _ : state)
        OutboxModule::UploadLog(picture(), records(), ++bill);
    state.counters["waiting"] = OutboxModule::Length();
    OutboxModule::Finalize();
    env().server.start();
}

// A fixed count keeps the files small (some 100 MB each).
BENCHMARK(BM_BareSqliteInsert)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_QueueWhileDelivering)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_QueueWhileServerDown)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;
    benchreport::printRatio(reporter, "BM_QueueWhileDelivering", "BM_BareSqliteInsert", 2.0);
    benchreport::printRatio(reporter, "BM_QueueWhileServerDown", "BM_BareSqliteInsert", 2.0);
    return 0;
}
