// One cycle of the recognition loop against the floor of a bare AIPredict
// round trip, both posting the same 200 KB picture to the fake AI server,
// which answers at once on loopback. A cycle is measured from the image
// request to the end of the stabiliser's report (provider, predict, mapping,
// the view hand-off, the stabiliser, storing the pair, the log line); the
// loop's own work is the cycle less the time spent inside its AIPredict call.
// Target: floor + own work <= 1.1x the floor. The whole cycle against the
// floor is printed as well; its round trip follows a 10 ms sleep and so runs
// colder than the floor's back-to-back calls.
// With Timely on, the spacing of successive requests is measured too: about
// the loop's 10 ms sleep plus one cycle. The figures are printed after the table.
#include "BenchReport.h"
#include "FakeAiServer.h"
#include "ai/AiClient.h"
#include "foundation/Paths.h"
#include "foundation/Setting.h"
#include "recognition/WorkingThread.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Two trays of six dishes; answering them in turn with a matching count of
// 1 makes every answer after the second one a report, so every measured
// cycle runs the stabiliser's whole path.
QByteArray trayAnswer(const char *prefix)
{
    QByteArray boxes;
    for (int i = 0; i < 6; ++i) {
        if (i)
            boxes += ',';
        boxes += QStringLiteral(
                     R"({"rect":{"x":%1,"y":%2,"w":160,"h":140},"food":{"id":"%3%4","confidence":"0.9%4"},)"
                     R"("ext":[{"id":"X%4","confidence":"0.05"},{"id":"Y%4","confidence":"0.01"}]})")
                     .arg(100 + 170 * i)
                     .arg(200 + 30 * i)
                     .arg(QLatin1String(prefix))
                     .arg(i)
                     .toUtf8();
    }
    return R"({"code":0,"msg":"","success":true,"data":[)" + boxes + "]}";
}

const QByteArray &picture()
{
    static const QByteArray bytes = [] {
        std::mt19937 rng(7);
        QByteArray b(200 * 1024, Qt::Uninitialized);
        for (char &c : b)
            c = char(rng());
        return b;
    }();
    return bytes;
}

struct Environment {
    QTemporaryDir home;
    FakeAiServer server;

    Environment()
    {
        QmrPaths::setDataRoot(home.path());
        server.setPredictAnswers({trayAnswer("A"), trayAnswer("A"), trayAnswer("B"), trayAnswer("A"),
                                  trayAnswer("B"), trayAnswer("A")});
        server.start();
        Settings::Update(
            [this](TSetting &s) {
                s.AIServer = server.hostPort();
                s.IMGFormat = QStringLiteral("jpg");
                s.Timely = true;
                s.MatchingCount = 1;
            },
            false);
    }
};

Environment &env()
{
    static Environment e;
    return e;
}

void BM_AIPredictRoundTrip(benchmark::State &state)
{
    AiEndpoint endpoint = AiEndpoint::FromSettings();
    endpoint.Server = env().server.hostPort();
    for (auto _ : state) {
        QString answer = AIPredict(picture(), endpoint);
        benchmark::DoNotOptimize(answer);
    }
}

// Durations handed from the worker's callbacks to the benchmark loop.
class Samples {
public:
    void push(Clock::duration d)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(d);
        }
        m_cv.notify_one();
    }
    Clock::duration pop()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_queue.empty(); });
        const Clock::duration d = m_queue.front();
        m_queue.pop_front();
        return d;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Clock::duration> m_queue;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_WorkerCycle(benchmark::State &state)
{
    env();
    Samples samples, ownWork;
    std::atomic<int64_t> cycleStart{0};
    std::atomic<int64_t> inPredict{0};
    TWorkingThread thread([&](const QByteArray &image, const AiEndpoint &endpoint) {
        const Clock::time_point t0 = Clock::now();
        QString answer = AIPredict(image, endpoint);
        inPredict.store((Clock::now() - t0).count());
        return answer;
    });
    thread.SetOnGetImage([&](const QString &, QByteArray &stream) {
        cycleStart.store(Clock::now().time_since_epoch().count());
        stream = picture();
        return true;
    });
    thread.SetOnUpdateView([](const TAiPredictDataArray &data, uint32_t count) {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count);
    });
    thread.SetOnAddOrder([&](const TAiPredictDataArray &data) {
        benchmark::DoNotOptimize(data);
        // A report comes at the end of its cycle's last step.
        const Clock::duration cycle = Clock::now().time_since_epoch() - Clock::duration(cycleStart.load());
        samples.push(cycle);
        ownWork.push(cycle - Clock::duration(inPredict.load()));
    });
    thread.Start();
    samples.pop(); // the first report (the second answer) warms up
    ownWork.pop();
    double own = 0;
    for (auto _ : state) {
        state.SetIterationTime(seconds(samples.pop()));
        own += seconds(ownWork.pop());
    }
    state.counters["own_us"] = own * 1e6 / double(state.iterations());
}

void BM_TimelySpacing(benchmark::State &state)
{
    env();
    Samples samples;
    Clock::time_point last{};
    TWorkingThread thread;
    thread.SetOnGetImage([&](const QString &, QByteArray &stream) {
        const Clock::time_point now = Clock::now();
        if (last != Clock::time_point{})
            samples.push(now - last);
        last = now;
        stream = picture();
        return true;
    });
    thread.Start();
    for (auto _ : state)
        state.SetIterationTime(seconds(samples.pop()));
}

BENCHMARK(BM_AIPredictRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WorkerCycle)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);
BENCHMARK(BM_TimelySpacing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;

    const double floor = reporter.time("BM_AIPredictRoundTrip");
    const double cycle = reporter.time("BM_WorkerCycle");
    const double spacing = reporter.time("BM_TimelySpacing");
    const double own = reporter.time("BM_WorkerCycle.own_us") * 1e-6;
    if (floor > 0 && cycle > 0) {
        const double r = (floor + own) / floor;
        std::printf("loop's own work    %9.1f us per cycle: floor + own = %5.2f x floor (%7.1f us)  target "
                    "<= 1.1  %s\n",
                    own * 1e6, r, floor * 1e6, benchreport::verdict(r, 1.1));
        std::printf("whole cycle        %9.1f us = %5.2f x floor\n", cycle * 1e6, cycle / floor);
    }
    if (spacing > 0)
        std::printf("%-18s %9.2f ms between requests with Timely on (10 ms sleep + one cycle)\n",
                    "BM_TimelySpacing", spacing * 1e3);
    return 0;
}
