// The road from camera to bill, timed from outside the real program: QMRClient
// runs as its own process filming a cut of trays that are put down at once
// (qmr-demovideo --latency, 30 frames per second), against the seeing AI
// server answering after T ms and the catering server, both in this process,
// which note when each request arrived. One sample per tray: from the arrival
// of the first predict request whose picture shows it to the arrival of the
// next price preview, with MatchingCount 2 (the tray is taken on its second
// equal answer).
//
// Floor, from figures measured in this run: answer + the worker's 10 ms cycle
// sleep + one frame interval (the wait for a frame captured after the next
// request) + a bare JPEG encode of the clip + answer, where "answer" is a bare
// AIPredict round trip of the same picture to the same server (T, the
// server's look at the picture and loopback). Target: <= 1.15x the floor.
#include "BenchReport.h"
#include "FakeAiServer.h"
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "Plates.h"
#include "ProgramRun.h"
#include "ai/AiClient.h"
#include "foundation/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kPredictPath = "/dmp/ai/predict";
const QByteArray kPreviewPath = "/zq8/canyin/aiidentify/aibill/getbillprice";
// Trays measured per T after the first, which only warms the client up.
constexpr int kTrays = 8;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// The cut, drawn once per run into a temporary folder, and its first frame
// that shows a tray.
struct Cut {
    QTemporaryDir dir;
    QString file;
    double frameInterval = 0;
    cv::Mat trayFrame;
    bool ok = false;

    Cut()
    {
        file = dir.filePath(QStringLiteral("latency.avi"));
        const testsupport::ProgramRun made = testsupport::runProgram(
            {testsupport::binaryPath(QStringLiteral("qmr-demovideo")), QStringLiteral("--latency"), file});
        if (made.exitCode != 0)
            return;
        cv::VideoCapture video(file.toStdString());
        const double fps = video.get(cv::CAP_PROP_FPS);
        if (fps <= 0)
            return;
        frameInterval = 1.0 / fps;
        cv::Mat frame;
        while (video.read(frame))
            if (!Plates::find(frame).empty()) {
                trayFrame = frame.clone();
                break;
            }
        ok = !trayFrame.empty();
    }
};

Cut &cut()
{
    static Cut c;
    return c;
}

// What one run at one T measured, printed after the table.
struct Figures {
    std::vector<double> latency; // seconds per tray
    double answer = 0, sleep = 0, encode = 0, frame = 0;
    double floor() const { return answer + sleep + frame + encode + answer; }
};
std::map<int, Figures> g_figures;

bool showsTray(const RecordedRequest &r)
{
    for (const HttpBody::Part &part : HttpBody::parseMultipart(r.body, r.header("Content-Type")))
        if (part.name == "files") {
            const cv::Mat picture = cv::imdecode(
                cv::Mat(1, int(part.data.size()), CV_8UC1, const_cast<char *>(part.data.constData())),
                cv::IMREAD_COLOR);
            return !picture.empty() && !Plates::find(picture).empty();
        }
    return false;
}

// Samples from what the servers saw: each tray's first picture to the next preview.
std::vector<double> samplesOf(const std::vector<RecordedRequest> &predicts,
                              const std::vector<RecordedRequest> &previews)
{
    std::vector<Clock::time_point> appeared;
    bool before = false;
    for (const RecordedRequest &r : predicts) {
        const bool shows = showsTray(r);
        if (shows && !before)
            appeared.push_back(r.received);
        before = shows;
    }
    std::vector<double> out;
    for (size_t i = 0; i < appeared.size(); ++i) {
        const Clock::time_point next = i + 1 < appeared.size() ? appeared[i + 1] : Clock::time_point::max();
        for (const RecordedRequest &p : previews)
            if (p.received > appeared[i]) {
                if (p.received < next)
                    out.push_back(seconds(p.received - appeared[i]));
                break;
            }
    }
    return out;
}

void BM_TrayToPreview(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    if (!cut().ok) {
        state.SkipWithError("qmr-demovideo --latency did not draw the cut");
        return;
    }
    FakeAiServerOptions aiOptions = FakeAiServerOptions::sampleData();
    aiOptions.SeePlates = true;
    aiOptions.AnswerDelayMs = delayMs;
    FakeAiServer ai(aiOptions);
    FakeCateringServer cy(FakeCateringOptions{FakeCateringDefaultDataDir(), 0});
    FakeDeviceMgr dm(FakeDeviceMgrOptions{QStringLiteral("127.0.0.1"), 0});
    ai.start();
    cy.start();
    dm.start();

    QTemporaryDir home;
    Json settings = Json::object();
    settings["AIServer"] = qjson::toStd(ai.hostPort());
    settings["CYServer"] = qjson::toStd(cy.hostPort());
    settings["DeviceID"] = "BENCH01";
    settings["MatchingCount"] = 2;
    QFile file(home.filePath(QStringLiteral("QMR.Setting")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(settings.dump())) < 0) {
        state.SkipWithError("cannot write the settings");
        return;
    }
    file.close();

    Figures &f = g_figures[delayMs];
    {
        testsupport::RunningProgram client(
            {testsupport::binaryPath(QStringLiteral("QMRClient"))},
            {QStringLiteral("QMR_HOME=") + home.path(), QStringLiteral("QT_QPA_PLATFORM=offscreen"),
             QStringLiteral("XDG_CACHE_HOME=") + home.filePath(QStringLiteral("cache")),
             QStringLiteral("SDL_AUDIODRIVER=dummy"), QStringLiteral("QMR_CAMERA=file:") + cut().file,
             QStringLiteral("QMR_DEVMGR_PORT=%1").arg(dm.port())});
        if (!client.started()) {
            state.SkipWithError("QMRClient did not start");
            return;
        }
        // The warm-up tray and then one preview per measured tray; the cut
        // loops, so that is a matter of time. Polled: the times are the servers'.
        // The pictures are looked at only when there are previews enough to
        // hold the samples, so the looking takes little from the client.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(40 + 4 * kTrays);
        size_t looked = 0;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t previews = cy.http().requestsFor(kPreviewPath).size();
            if (previews < size_t(kTrays + 1) || previews == looked)
                continue;
            looked = previews;
            if (samplesOf(ai.requestsFor(kPredictPath), cy.http().requestsFor(kPreviewPath)).size() >=
                size_t(kTrays + 1))
                break;
        }
        client.stop();
    }
    std::vector<double> samples =
        samplesOf(ai.requestsFor(kPredictPath), cy.http().requestsFor(kPreviewPath));
    if (samples.size() < size_t(kTrays + 1)) {
        state.SkipWithError("the client priced fewer trays than wanted");
        return;
    }
    samples.erase(samples.begin());
    samples.resize(kTrays);

    // The floor's figures, against the same server with the client gone.
    std::vector<uchar> jpeg;
    std::vector<double> answers, sleeps, encodes;
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point t0 = Clock::now();
        cv::imencode(".jpg", cut().trayFrame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        encodes.push_back(seconds(Clock::now() - t0));
    }
    const QByteArray picture(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size()));
    AiEndpoint endpoint;
    endpoint.Server = ai.hostPort();
    endpoint.ImageFormat = QStringLiteral("jpg");
    for (int i = 0; i < 10; ++i) {
        const Clock::time_point t0 = Clock::now();
        const QString answer = AIPredict(picture, endpoint);
        answers.push_back(seconds(Clock::now() - t0));
        benchmark::DoNotOptimize(answer);
    }
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sleeps.push_back(seconds(Clock::now() - t0));
    }
    f.latency = samples;
    f.answer = median(answers);
    f.sleep = median(sleeps);
    f.encode = median(encodes);
    f.frame = cut().frameInterval;

    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(samples[next++ % samples.size()]);
    state.counters["floor_ms"] = f.floor() * 1e3;
    dm.stop();
    cy.stop();
    ai.stop();
}

BENCHMARK(BM_TrayToPreview)
    ->Arg(20)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kTrays);

} // namespace

int main(int argc, char **argv)
{
    // The fake device manager's thread runs a Qt event loop.
    QCoreApplication app(argc, argv);
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;
    for (const auto &[delayMs, f] : g_figures) {
        if (f.latency.empty())
            continue;
        const double floor = f.floor();
        std::printf("T = %3d ms  floor %6.1f ms = answer %.1f + sleep %.1f + frame %.1f + encode %.1f + "
                    "answer %.1f\n",
                    delayMs, floor * 1e3, f.answer * 1e3, f.sleep * 1e3, f.frame * 1e3, f.encode * 1e3,
                    f.answer * 1e3);
        const double med = median(f.latency), avg = mean(f.latency);
        const double worst = *std::max_element(f.latency.begin(), f.latency.end());
        std::printf("            tray to preview over %zu trays: median %6.1f ms = %5.3f x floor  target <= "
                    "1.15  %s;  mean %6.1f ms = %5.3f x;  worst %6.1f ms = %5.3f x\n",
                    f.latency.size(), med * 1e3, med / floor, benchreport::verdict(med / floor, 1.15),
                    avg * 1e3, avg / floor, worst * 1e3, worst / floor);
    }
    return 0;
}
