// MapFromJson<TAiPredict> of a 30-box predict answer against the floor of a
// bare nlohmann parse of the same text, both measured in this run. The
// recognition worker maps every answer, so the mapping should stay within a
// small factor of the parse it cannot avoid.

#include "ai/AiRecords.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string predictAnswer(int boxes)
{
    std::string s = R"({"code":0,"msg":"","success":true,"data":[)";
    for (int i = 0; i < boxes; ++i) {
        if (i)
            s += ',';
        const std::string n = std::to_string(i);
        s += R"({"rect":{"x":)" + std::to_string(100 + i * 37) + R"(,"y":)" + std::to_string(80 + i * 11) +
             R"(,"w":160,"h":140},"food":{"id":"A)" + n + R"(","confidence":"0.9)" + n + R"("},"ext":[)" +
             R"({"id":"B)" + n + R"(","confidence":"0.05"},{"id":"C)" + n + R"(","confidence":"0.01"}]})";
    }
    return s + "]}";
}

const std::string &answer()
{
    static const std::string s = predictAnswer(30);
    return s;
}

// The floor: parsing alone, from the UTF-8 bytes.
void BM_BareParse(benchmark::State &state)
{
    const std::string &text = answer();
    for (auto _ : state) {
        Json j = Json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BareParse);

// The mapping from the UTF-8 bytes the HTTP client holds.
void BM_MapFromJson_Utf8(benchmark::State &state)
{
    const QByteArray text = QByteArray::fromStdString(answer());
    for (auto _ : state) {
        TAiPredict p = MapFromJson<TAiPredict>(text);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MapFromJson_Utf8);

// The mapping from the answer text as AIPredict returns it (UTF-16).
void BM_MapFromJson_Text(benchmark::State &state)
{
    const QString text = QString::fromStdString(answer());
    for (auto _ : state) {
        TAiPredict p = MapFromJson<TAiPredict>(text);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MapFromJson_Text);

} // namespace

BENCHMARK_MAIN();
