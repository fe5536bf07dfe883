// Catering client costs against floors taken in the same run:
//  - PinyinInitials over 10 000 dish names, against encoding the same names to
//    UTF-8 (a bare pass over the text) and to GBK through iconv (the part of
//    the work that glibc does);
//  - the price preview's own work (building the request body and reading the
//    answer) and the whole CYGetBillPrice call (with its "API-CY" log line),
//    against the bare HTTP round trip of the same bytes on loopback.
// The ratios are printed after the table.
#include "BenchReport.h"
#include "FakeHttpServer.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "catering/CateringItems.h"
#include "catering/PinyinInitials.h"
#include "foundation/FileLog.h"
#include "foundation/Setting.h"
#include "net/HttpClient.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNames = 10000;

// Mixed like a real menu: first- and second-level characters, a few outside
// GB2312, digits and Latin letters.
const std::vector<QString> &dishNames()
{
    // Built on the first call and kept. Each benchmark fetches the reference before its timed
    // loop, so building the strings is never measured.
    static const std::vector<QString> names = [] {
        const QStringList a{QStringLiteral("红烧"), QStringLiteral("清蒸"), QStringLiteral("宫保"),
                            QStringLiteral("鱼香"), QStringLiteral("麻婆"), QStringLiteral("干煸"),
                            QStringLiteral("爆炒"), QStringLiteral("凉拌"), QStringLiteral("酸辣"),
                            QStringLiteral("糖醋")};
        const QStringList b{QStringLiteral("肉"),   QStringLiteral("鸡丁"), QStringLiteral("豆腐"),
                            QStringLiteral("鲈鱼"), QStringLiteral("牛腩"), QStringLiteral("木耳"),
                            QStringLiteral("藕片"), QStringLiteral("饸饹"), QStringLiteral("鳜鱼"),
                            QStringLiteral("茄子")};
        const QStringList c{QString(),
                            QStringLiteral("套餐"),
                            QStringLiteral("(大)"),
                            QStringLiteral("A5"),
                            QStringLiteral("盖饭"),
                            QStringLiteral("煲"),
                            QStringLiteral("面"),
                            QStringLiteral("汤"),
                            QStringLiteral("拼盘"),
                            QStringLiteral("Plus")};
        std::vector<QString> v;
        // The decimal digits of i choose the parts, so no two indexes give the same combination: i
        // = 1234 takes a[4], b[3], c[2] and the suffix 1, giving 麻婆鲈鱼(大)1. With 10 entries in each
        // list and 10000 names, the suffix runs from 0 to 9.
        for (int i = 0; i < kNames; ++i)
            v.push_back(a[i % 10] + b[(i / 10) % 10] + c[(i / 100) % 10] + QString::number(i / 1000));
        return v;
    }();
    return names;
}

// One iteration encodes the whole list, so the reported time is for 10000 names, not for one. The
// GBK and pinyin benchmarks loop over the same list in the same way, which is what makes their
// times comparable as ratios.
void BM_Utf8Floor(benchmark::State &state)
{
    const auto &names = dishNames();
    for (auto _ : state)
        for (const QString &n : names)
            benchmark::DoNotOptimize(n.toUtf8());
    // Counts single names, so the table also shows a rate per name.
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_GbkEncode(benchmark::State &state)
{
    const auto &names = dishNames();
    for (auto _ : state)
        for (const QString &n : names)
            benchmark::DoNotOptimize(EncodeGbk(n));
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_PinyinInitials(benchmark::State &state)
{
    const auto &names = dishNames();
    for (auto _ : state)
        for (const QString &n : names)
            benchmark::DoNotOptimize(PinyinInitials(n));
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

// One tray's bill and the answer the server gives for it.
const QList<TSelectedItem> &trayLines()
{
    // Kept after the first call because the timed loops call trayLines() on each pass.
    // answerBytes() has already run before those loops start, so the list exists by then.
    static const QList<TSelectedItem> lines = [] {
        QList<TSelectedItem> l;
        const char *codes[] = {"A001", "A002", "B001", "C001", "D001:2", "E001:1"};
        const char *names[] = {"红烧肉", "宫保鸡丁", "拍黄瓜", "西红柿蛋汤", "米饭", "鲜榨橙汁"};
        // codes and names are parallel arrays, and this bound must match the length of both.
        for (int i = 0; i < 6; ++i) {
            TSelectedItem s;
            ParseSelectedItemKey(QString::fromLatin1(codes[i]), s);
            s.Name = QString::fromUtf8(names[i]);
            s.Amount = Currency::fromScaled(i == 4 ? 15000 : 10000);
            l.append(s);
        }
        return l;
    }();
    return lines;
}

// Builds the answer from trayLines(), so its codes, names and sizes match the lines sent in the
// request. The totals are literals that fit six lines: 6 x 18.00 = 108.00, 6 x 2.70 = 16.20 and 6
// x 15.30 = 91.80. A change in the number of lines or in a price means changing them too. The
// scale of 85 agrees with the 85 the benchmarks pass: 18.00 x 0.85 = 15.30.
QByteArray answerBytes()
{
    Json items = Json::array();
    for (const TSelectedItem &l : trayLines())
        items.push_back(Json{{"itemCode", qjson::toStd(l.Code)},
                             {"itemName", qjson::toStd(l.Name)},
                             {"itemQty", "1"},
                             {"itemSizeId", l.Sped},
                             {"itemPrice", "18.00"},
                             {"origSubTotal", "18.00"},
                             {"promoteMoney", "0.00"},
                             {"discMoney", "2.70"},
                             {"lastSubTotal", "15.30"}});
    Json data = Json{{"origSubTotal", "108.00"},
                     {"lastTotal", "91.80"},
                     {"discMoneyTotal", "16.20"},
                     {"wipeMoney", "0.00"},
                     {"memPriceToTal", "100.00"},
                     {"promotePriceToTal", "0.00"},
                     {"discType", 4},
                     {"discScale", 85},
                     {"items", items}};
    return qjson::dumpCompact(Json{{"code", 1}, {"msg", ""}, {"data", data}});
}

const QByteArray kPricePath = "/zq8/canyin/aiidentify/aibill/getbillprice";

// The members are constructed before the constructor body runs, so the server's address and the
// log folder exist when the settings, the log and then the catering client are set up.
struct LoopbackServer {
    LoopbackServer()
    {
        server.enqueue(kPricePath, ScriptedAnswer::json(answerBytes()));
        Settings::Update([this](TSetting &s) { s.CYServer = server.hostPort(); }, false);
        TFileLog::InitializeModule(logDir.path() + QStringLiteral("/"));
        CYInitialize();
    }
    // Runs before the members are destroyed, so the client is finalized while the server and the
    // log folder still exist.
    ~LoopbackServer() { CYFinalize(); }
    QTemporaryDir logDir;
    FakeHttpServer server;
};

// Created on first use and shared by the two benchmarks that go over HTTP. A filter that leaves
// both out starts no server.
LoopbackServer &loopback()
{
    static LoopbackServer s;
    return s;
}

void BM_BareRoundTrip(benchmark::State &state)
{
    LoopbackServer &s = loopback();
    const QString url =
        QStringLiteral("http://%1%2").arg(s.server.hostPort(), QString::fromLatin1(kPricePath));
    // Built once outside the loop, so only the exchange is timed. The expression must stay the
    // same as the one in BM_PreviewBuildAndParse, or the two would no longer concern the same
    // bytes.
    const QByteArray body =
        QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(CYBillPriceRequest(trayLines(), 85), 2);
    for (auto _ : state) {
        // A new client for each request, so its construction and destruction count towards the
        // floor.
        HttpClient client(HttpTimeouts{5000, 3000, 5000});
        benchmark::DoNotOptimize(client.post(url, body, "application/json"));
    }
    s.server.clearRequests();
}

// The preview's work without the network: the body is built anew on each pass, then the same
// prepared answer is parsed, checked and read. Only the answer's creation stays outside the loop.
void BM_PreviewBuildAndParse(benchmark::State &state)
{
    const QByteArray answer = answerBytes();
    for (auto _ : state) {
        const QByteArray body =
            QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(CYBillPriceRequest(trayLines(), 85), 2);
        benchmark::DoNotOptimize(body);
        const Json parsed = qjson::parse(answer);
        CYCheckCode(parsed);
        benchmark::DoNotOptimize(CYReadBillPrice(parsed, answer));
    }
}

void BM_CYGetBillPrice(benchmark::State &state)
{
    LoopbackServer &s = loopback();
    TPreviewItems preview;
    int n = 0;
    for (auto _ : state) {
        CYGetBillPrice(trayLines(), 85, preview);
        benchmark::DoNotOptimize(preview);
        // n is raised before the test, so the first clearing follows call 1000, not call 1. It
        // falls inside the timed loop, but its cost is spread over 1000 calls.
        if (++n % 1000 == 0)
            s.server.clearRequests(); // the recorder would grow without bound
    }
    s.server.clearRequests();
}

BENCHMARK(BM_Utf8Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinInitials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewBuildAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CYGetBillPrice)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;

    // No target is passed, so these lines show a ratio without a verdict. A line is left out when
    // the filter skipped either of its benchmarks.
    benchreport::printRatio(reporter, "BM_PinyinInitials", "BM_Utf8Floor");
    benchreport::printRatio(reporter, "BM_PinyinInitials", "BM_GbkEncode");
    benchreport::printRatio(reporter, "BM_PreviewBuildAndParse", "BM_BareRoundTrip");
    // The call contains a round trip of its own, so the part of the ratio above 1 is what the
    // client adds: 1.25 would mean a quarter more than the bare exchange. The line before it
    // leaves the network out and can fall below 1.
    benchreport::printRatio(reporter, "BM_CYGetBillPrice", "BM_BareRoundTrip");
    return 0;
}
