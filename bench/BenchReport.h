// The figures every benchmark program prints after Google Benchmark's table:
// each subject's time per iteration as a ratio to a floor measured in the same
// run, and where it has one, its target and whether it was met.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchreport {

// Keeps the real time per iteration of every run, and each run's counters as
// "function.counter", so the figures can be printed once all have run. With
// --benchmark_repetitions the least time of the repetitions is kept: on a
// busy machine the others measure the machine as much as the code.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const double t = r.real_accumulated_time / double(r.iterations);
                const auto seen = times.find(r.run_name.function_name);
                times[r.run_name.function_name] = seen == times.end() ? t : std::min(seen->second, t);
                for (const auto &[name, counter] : r.counters)
                    times[r.run_name.function_name + "." + name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration (or the counter's value); 0 when it did not run.
    double time(const std::string &name) const
    {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> times;
};

// Runs the benchmarks chosen on the command line through the reporter; false
// when the command line holds arguments Google Benchmark does not know.
inline bool runBenchmarks(int &argc, char **argv, RatioReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

inline const char *verdict(double ratio, double target)
{
    return ratio <= target ? "met" : "MISSED";
}

struct Unit {
    const char *name;
    double perSecond;
};
inline constexpr Unit kMicros{"us", 1e6};
inline constexpr Unit kNanos{"ns", 1e9};

// One line "name  time = ratio x floor (floor time)", with "target <= t  met"
// or "MISSED" after it when target > 0. Nothing when either did not run (a
// --benchmark_filter may leave one out).
inline void printRatio(const RatioReporter &reporter, const char *name, const char *floorName,
                       double target = 0, Unit unit = kMicros)
{
    const double t = reporter.time(name), floor = reporter.time(floorName);
    if (t <= 0 || floor <= 0)
        return;
    const double r = t / floor;
    std::printf("%-24s %10.1f %s = %6.2f x %s (%.1f %s)", name, t * unit.perSecond, unit.name, r, floorName,
                floor * unit.perSecond, unit.name);
    if (target > 0)
        std::printf("  target <= %.1f  %s", target, verdict(r, target));
    std::printf("\n");
}

} // namespace benchreport
