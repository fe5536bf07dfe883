// Cost of one TFileLog::Log call against the floor of writing the same bytes
// with bare write() calls: the entry (CR LF, stamp, text) appended to a .log
// file and its 12-byte record to a .logidx file, one write each, in the same
// folder and the same run. Targets: a distinct entry at most 2x the floor, a
// folded repeat at most 0.2x of it. The ratios are printed after the table.
#include "BenchReport.h"
#include "foundation/FileLog.h"
#include "foundation/LogIndex.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kTexts = 1024;

QTemporaryDir &benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Consecutive texts differ, so none of them folds.
const std::vector<QString> &texts()
{
    static const std::vector<QString> t = [] {
        std::vector<QString> v;
        for (int i = 0; i < kTexts; ++i)
            v.push_back(QStringLiteral("调用Ai接口 /dmp/ai/predict 耗时%1毫秒, code=0, 识别到%2个菜品")
                            .arg(100 + i)
                            .arg(i % 9));
        return v;
    }();
    return t;
}

void BM_RawWriteFloor(benchmark::State &state)
{
    const QString base = benchDir().path() + QStringLiteral("/floor");
    const int logFd =
        ::open(QFile::encodeName(base + ".log").constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    const int idxFd = ::open(QFile::encodeName(base + ".logidx").constData(),
                             O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (logFd < 0 || idxFd < 0) {
        state.SkipWithError("cannot open the floor files");
        return;
    }
    const QByteArray stamp = QDateTime::currentDateTime().toString("[yyyy-MM-dd hh:mm:ss.zzz] ").toUtf8();
    std::vector<QByteArray> entries;
    for (const QString &t : texts())
        entries.push_back("\r\n" + stamp + t.toUtf8());
    char record[LogIndex::RecordSize] = {};
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray &e = entries[i++ % entries.size()];
        benchmark::DoNotOptimize(::write(logFd, e.constData(), size_t(e.size())));
        benchmark::DoNotOptimize(::write(idxFd, record, sizeof record));
        bytes += e.size() + LogIndex::RecordSize;
    }
    state.SetBytesProcessed(bytes);
    ::close(logFd);
    ::close(idxFd);
}

void BM_LogDistinct(benchmark::State &state)
{
    TFileLog log(benchDir().path(), QString(), QStringLiteral("distinct"));
    const auto &t = texts();
    size_t i = 0;
    for (auto _ : state)
        log.Log(t[i++ % t.size()]);
}

void BM_LogFoldedRepeat(benchmark::State &state)
{
    TFileLog log(benchDir().path(), QString(), QStringLiteral("folded"));
    const QString &text = texts().front();
    log.Log(text);
    for (auto _ : state)
        log.Log(text);
}

BENCHMARK(BM_RawWriteFloor)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LogDistinct)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LogFoldedRepeat)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;

    benchreport::printRatio(reporter, "BM_LogDistinct", "BM_RawWriteFloor", 2.0, benchreport::kNanos);
    benchreport::printRatio(reporter, "BM_LogFoldedRepeat", "BM_RawWriteFloor", 0.2, benchreport::kNanos);
    return 0;
}
