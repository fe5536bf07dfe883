// The item search index over a menu of 10 000 dishes whose initials come from
// real dish words (PinyinInitials of names such as 红烧牛腩盖饭):
//  - building the index (SearchBusinessItems::Prepare and Install, the refresh without its
//    HTTP call) against copying the same item list record by record, the
//    least any build does;
//  - one keystroke (SearchByPY: the matching items and the next-key set),
//    typed letter by letter along the initials of 300 dishes, against the scan
//    of all items that the index saves (same matches, same next keys).
// After the table: the ratios, and the median of single keystrokes and of
// single builds timed one by one.
#include "BenchReport.h"
#include "catering/PinyinInitials.h"
#include "domain/SearchBusinessItems.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 10000;

const QList<TBusinessItem> &menu()
{
    static const QList<TBusinessItem> items = [] {
        const QStringList how{"红烧", "清蒸", "宫保", "鱼香", "麻婆", "干煸", "爆炒", "凉拌", "酸辣", "糖醋",
                              "水煮", "香煎", "蒜蓉", "黑椒", "孜然", "葱油", "剁椒", "小炒", "卤",   "白灼"};
        const QStringList what{"肉",   "鸡丁", "豆腐", "鲈鱼",   "牛腩", "木耳",   "藕片", "茄子", "土豆丝",
                               "排骨", "虾仁", "鸡翅", "五花肉", "包菜", "西兰花", "豆角", "肥肠", "牛蛙",
                               "带鱼", "鸭血", "猪肝", "蘑菇",   "冬瓜", "腰花",   "鱿鱼"};
        const QStringList extra{"",   "盖饭", "套餐", "煲",   "面",   "汤",   "拼盘", "(大)", "(小)", "饭",
                                "粉", "锅",   "双拼", "便当", "砂锅", "米线", "焖饭", "捞面", "卷",   "A5"};
        std::mt19937 rng(20240501);
        QList<TBusinessItem> list;
        list.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            TBusinessItem b;
            b.Key = QStringLiteral("I%1").arg(i, 5, 10, QLatin1Char('0'));
            b.Name = how[int(rng() % how.size())] + what[int(rng() % what.size())] +
                     extra[int(rng() % extra.size())];
            b.PY = PinyinInitials(b.Name);
            b.SmallClass = QStringLiteral("类别%1").arg(int(rng() % 40));
            b.Price = QStringLiteral("%1.00").arg(int(rng() % 60) + 1);
            b.UnitName = QStringLiteral("份");
            list.append(b);
        }
        return list;
    }();
    return items;
}

// What a cashier types: the initials of a dish, one letter at a time.
const std::vector<QString> &keystrokes()
{
    static const std::vector<QString> typed = [] {
        std::mt19937 rng(7);
        std::vector<QString> v;
        for (int n = 0; n < 300; ++n) {
            const QString py = menu()[int(rng() % kItems)].PY;
            for (qsizetype len = 1; len <= py.size(); ++len)
                v.push_back(py.left(len));
        }
        return v;
    }();
    return typed;
}

void ensureIndex()
{
    if (!SearchBusinessItems::IsStarted())
        SearchBusinessItems::Start();
    if (SearchBusinessItems::Index().Data().size() != kItems)
        SearchBusinessItems::Install(SearchBusinessItems::Prepare(menu()));
}

void BM_CopyItemsFloor(benchmark::State &state)
{
    const QList<TBusinessItem> &items = menu();
    for (auto _ : state) {
        QList<TBusinessItem> copy;
        copy.reserve(items.size());
        for (const TBusinessItem &b : items)
            copy.append(b);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_BuildIndex(benchmark::State &state)
{
    if (!SearchBusinessItems::IsStarted())
        SearchBusinessItems::Start();
    for (auto _ : state)
        SearchBusinessItems::Install(SearchBusinessItems::Prepare(menu()));
}

// The same answer without an index: every item's initials are looked at.
void naiveSearch(const QString &typed, QList<TBusinessItem> &result, TSearchCharSet &next)
{
    result.clear();
    next.Clear();
    for (const TBusinessItem &b : menu()) {
        const qsizetype at = b.PY.indexOf(typed.front());
        if (at < 0 || b.PY.size() - at < typed.size() || QStringView(b.PY).mid(at, typed.size()) != typed)
            continue;
        result.append(b);
        if (b.PY.size() - at > typed.size())
            next.Include(b.PY[at + typed.size()].unicode());
    }
}

void BM_NaiveKeystrokeFloor(benchmark::State &state)
{
    const auto &typed = keystrokes();
    size_t i = 0;
    QList<TBusinessItem> result;
    TSearchCharSet next;
    for (auto _ : state) {
        naiveSearch(typed[i++ % typed.size()], result, next);
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_Keystroke(benchmark::State &state)
{
    ensureIndex();
    const auto &typed = keystrokes();
    size_t i = 0;
    TSearchCharSet next;
    for (auto _ : state) {
        QList<TBusinessItem> result = SearchBusinessItems::SearchByPY(typed[i++ % typed.size()], next);
        benchmark::DoNotOptimize(result.data());
    }
}

BENCHMARK(BM_CopyItemsFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveKeystrokeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

template <class F> double medianMicros(int runs, F &&step)
{
    std::vector<double> t;
    t.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step(i);
        t.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    benchreport::RatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter))
        return 1;

    benchreport::printRatio(reporter, "BM_BuildIndex", "BM_CopyItemsFloor");
    benchreport::printRatio(reporter, "BM_Keystroke", "BM_NaiveKeystrokeFloor");

    // Single operations timed one by one, for their medians.
    ensureIndex();
    const auto &typed = keystrokes();
    TSearchCharSet next;
    const double key = medianMicros(int(typed.size()) * 5, [&](int i) {
        QList<TBusinessItem> r = SearchBusinessItems::SearchByPY(typed[size_t(i) % typed.size()], next);
        benchmark::DoNotOptimize(r.data());
    });
    const double build =
        medianMicros(21, [](int) { SearchBusinessItems::Install(SearchBusinessItems::Prepare(menu())); });
    std::printf("keystroke median %.1f us over %zu typed prefixes (target <= 100 us)\n", key, typed.size());
    std::printf("build median %.2f ms over %d items (target <= 20 ms)\n", build / 1000, kItems);
    SearchBusinessItems::Stop();
    return 0;
}
