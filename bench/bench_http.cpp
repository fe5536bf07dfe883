// HttpClient against the floor of a bare libcurl easy handle making the same
// request in the same run: a 200 KB picture posted to a loopback server that
// answers a short JSON text at once. Both open a fresh handle (and so a fresh
// connection) per request, as HttpClient does, so the difference is the
// client's own loop: its multi handle, the stall clocks and the abort check.
// Target: HttpClient <= 1.2x the bare handle.
#include "BenchReport.h"
#include "FakeHttpServer.h"
#include "net/HttpClient.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

const QByteArray kAnswer = R"({"code":0,"msg":"","success":true,"data":[]})";
const QByteArray kType = "multipart/form-data; boundary=b0undary";

const QByteArray &body()
{
    static const QByteArray bytes = [] {
        std::mt19937 rng(11);
        QByteArray picture(200 * 1024, Qt::Uninitialized);
        for (char &c : picture)
            c = char(rng());
        return "--b0undary\r\nContent-Disposition: form-data; name=\"files\"; filename=\"tray.jpg\"\r\n"
               "Content-Type: image/jpeg\r\n\r\n" +
               picture + "\r\n--b0undary--\r\n";
    }();
    return bytes;
}

FakeHttpServer &server()
{
    static FakeHttpServer *s = [] {
        auto *server = new FakeHttpServer;
        server->setHandler([](const RecordedRequest &) { return ScriptedAnswer::json(kAnswer); });
        return server;
    }();
    return *s;
}

std::string url()
{
    return "http://" + server().hostPort().toStdString() + "/dmp/ai/predict";
}

size_t keep(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

void BM_BareCurl(benchmark::State &state)
{
    const std::string target = url();
    curl_slist *headers = curl_slist_append(nullptr, ("Content-Type: " + kType.toStdString()).c_str());
    headers = curl_slist_append(headers, "Expect:");
    for (auto _ : state) {
        CURL *h = curl_easy_init();
        std::string answer;
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body().size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body().constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(h) != CURLE_OK || answer.size() != size_t(kAnswer.size()))
            state.SkipWithError("the bare request failed");
        curl_easy_cleanup(h);
    }
    curl_slist_free_all(headers);
}

void BM_HttpClient(benchmark::State &state)
{
    const QString target = QString::fromStdString(url());
    HttpClient client;
    for (auto _ : state) {
        const HttpResponse r = client.post(target, body(), kType);
        if (r.body != kAnswer)
            state.SkipWithError("the client's request failed");
    }
}

BENCHMARK(BM_BareCurl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HttpClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;
    benchreport::printRatio(reporter, "BM_HttpClient", "BM_BareCurl", 1.2);
    return 0;
}
