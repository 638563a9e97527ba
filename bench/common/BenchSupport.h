// What the benchmarks share: repeated measurement, and a console report that keeps the
// fastest repetition of every benchmark and prints ratios between them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The fastest of the repetitions, which the other load on the machine disturbs least.
inline double BenchFastest(const std::vector<double>& AValues)
{
    return *std::min_element(AValues.begin(), AValues.end());
}

// Repeats a benchmark ARepetitions times, each at least AMinTime seconds, and shows only the
// aggregates, among them "min": the fastest repetition.
inline void BenchRepeated(benchmark::internal::Benchmark* ABenchmark, benchmark::TimeUnit AUnit,
                          double AMinTime, int ARepetitions)
{
    ABenchmark->Unit(AUnit)
        ->MinTime(AMinTime)
        ->Repetitions(ARepetitions)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", BenchFastest);
}

// As BenchRepeated for a benchmark that takes seconds: one iteration per repetition.
inline void BenchRepeatedOnce(benchmark::internal::Benchmark* ABenchmark, benchmark::TimeUnit AUnit,
                              int ARepetitions)
{
    ABenchmark->Unit(AUnit)
        ->Iterations(1)
        ->Repetitions(ARepetitions)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", BenchFastest);
}

// The console report; keeps the fastest repetition ("min") of every benchmark, or another
// aggregate of the repetitions ("median"), for the ratios.
class TBenchReporter : public benchmark::ConsoleReporter
{
public:
    // ALineFormat prints a ratio line: the text, the kept time (in the benchmark's unit) and
    // the ratio; with AWithTime false only the text and the ratio.
    explicit TBenchReporter(const char* ALineFormat, bool AWithTime = true, const char* AAggregate = "min")
        : FLineFormat(ALineFormat), FWithTime(AWithTime), FAggregate(AAggregate)
    {
    }

    void ReportRuns(const std::vector<Run>& AReports) override
    {
        for (const Run& run : AReports)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == FAggregate)
                FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(AReports);
    }

    // A line with the kept time of AOurs and its ratio to that of AOther; nothing when
    // either did not run.
    void PrintRatio(const char* AOurs, const char* AOther, const char* AText) const
    {
        const auto ours = FTimes.find(AOurs);
        const auto other = FTimes.find(AOther);
        if (ours == FTimes.end() || other == FTimes.end())
            return;
        if (FWithTime)
            std::printf(FLineFormat, AText, ours->second, ours->second / other->second);
        else
            std::printf(FLineFormat, AText, ours->second / other->second);
    }

private:
    const char* FLineFormat;
    bool FWithTime;
    std::string FAggregate;
    std::map<std::string, double> FTimes;
};
