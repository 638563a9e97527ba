// Throughput of our MD5, SHA-1, SHA-256 and SHA-512 against OpenSSL's EVP digests on
// 64 MiB of data, with a summary of MB/s and the ratio: the median and the fastest of
// several repetitions. SHA-1 and SHA-256 are measured with the processor's SHA
// instructions (where it has them) and with the portable code.
#include "UQxMD.h"
#include "UQxSHA.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// 64 MiB, that is 67,108,864 bytes; it fits in an int, and byte totals are widened to int64_t
// before they are multiplied by the iteration count.
constexpr int kDataSize = 64 * 1024 * 1024;

// Builds the input on the first call only, through a function-local static, and hands the same
// buffer to every benchmark after that.
const QByteArray& Data()
{
    static const QByteArray data = [] {
        QByteArray d(kDataSize, '\0');
        // A fixed seed of 1 makes every run hash the same bytes, so results from different runs
        // compare on equal input.
        std::mt19937 random(1);
        // Keeps the low 8 bits of each 32-bit draw, one byte per draw.
        for (char& c : d)
            c = char(random() & 0xFF);
        return d;
    }();
    return data;
}

// An odd count, so the median in Figures is a single middle value: with 7 values it is the fourth
// after sorting.
constexpr int kRepetitions = 7;

// One row per measured algorithm: the name forms the benchmark names and the summary label, Ours
// makes a fresh hash object, and OpenSSL returns the EVP digest to compare with.
struct TAlgorithm
{
    const char* Name;
    std::unique_ptr<TQxHash> (*Ours)();
    const EVP_MD* (*OpenSSL)();
    bool Instructions; // has a path with the processor's SHA instructions
};

const TAlgorithm kAlgorithms[] = {
    {"MD5", [] { return std::unique_ptr<TQxHash>(new TQxMD5); }, EVP_md5, false},
    {"SHA-1", [] { return std::unique_ptr<TQxHash>(new TQxSHA1); }, EVP_sha1, true},
    {"SHA-256", [] { return std::unique_ptr<TQxHash>(new TQxSHA256); }, EVP_sha256, true},
    {"SHA-512", [] { return std::unique_ptr<TQxHash>(new TQxSHA512); }, EVP_sha512, false},
};

// The hash object is made once, outside the timed loop, so each iteration times one Hash call over
// all 64 MiB.
void RunOurs(benchmark::State& AState, const TAlgorithm* AAlgorithm, bool AInstructions)
{
    const QByteArray& data = Data();
    std::unique_ptr<TQxHash> hash = AAlgorithm->Ours();
    // A process-wide switch: false forces the portable code. It is set back to true after the
    // loop, so the benchmarks that follow start with the instructions enabled.
    QxSHAInstructions::SetEnabled(AInstructions);
    for (auto _ : AState)
        benchmark::DoNotOptimize(hash->Hash(data));
    QxSHAInstructions::SetEnabled(true);
    // Feeds the bytes_per_second counter that TSummaryReporter reads; for example, 20 iterations
    // give 20 × 67,108,864 = 1,342,177,280 bytes.
    AState.SetBytesProcessed(int64_t(AState.iterations()) * data.size());
}

void BM_Ours(benchmark::State& AState, const TAlgorithm* AAlgorithm)
{
    RunOurs(AState, AAlgorithm, true);
}

void BM_OursPortable(benchmark::State& AState, const TAlgorithm* AAlgorithm)
{
    RunOurs(AState, AAlgorithm, false);
}

void BM_OpenSSL(benchmark::State& AState, const TAlgorithm* AAlgorithm)
{
    const QByteArray& data = Data();
    // One context serves all iterations. EVP_DigestInit_ex resets it each time, so each iteration
    // times init, an update over all the data and final, as a Hash call does on our side.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // EVP_MAX_MD_SIZE holds any of the four digests, up to SHA-512's 64 bytes.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : AState) {
        EVP_DigestInit_ex(context, AAlgorithm->OpenSSL(), nullptr);
        EVP_DigestUpdate(context, data.constData(), size_t(data.size()));
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    AState.SetBytesProcessed(int64_t(AState.iterations()) * data.size());
}

// Keeps the throughput of each repetition for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Throughput in MB/s per benchmark name, such as "OpenSSL/SHA-256", with one entry per
    // repetition.
    std::map<std::string, std::vector<double>> MBPerSecond;

    void ReportRuns(const std::vector<Run>& AReports) override
    {
        // Console output stays as the base reporter prints it; the collection below is added to
        // it.
        ConsoleReporter::ReportRuns(AReports);
        for (const Run& run : AReports) {
            // Aggregate rows such as mean, median and deviation are skipped, so only the
            // individual repetitions enter the median and the fastest.
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                MBPerSecond[run.run_name.function_name].push_back(double(it->second) / 1e6);
        }
    }

    // Median and fastest of the repetitions; false when the benchmark did not run.
    bool Figures(const std::string& AName, double& AMedian, double& AFastest) const
    {
        const auto it = MBPerSecond.find(AName);
        if (it == MBPerSecond.end() || it->second.empty())
            return false;
        // Sorts a copy, which keeps the stored values unchanged and lets this method stay const.
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        // For n = 7 this takes values[3]; for an even n such as 6 it averages values[2] and
        // values[3].
        AMedian = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        // After the ascending sort, the last value is the highest throughput, which is the fastest
        // repetition.
        AFastest = values.back();
        return true;
    }
};

void PrintRow(const TSummaryReporter& AReporter, const char* ALabel, const std::string& AOurs,
              const std::string& ATheirs)
{
    double oursMedian, oursFastest, theirsMedian, theirsFastest;
    // A row is printed only when both sides have figures. So no portable row appears for MD5 or
    // SHA-512, nor when a benchmark was filtered out or the instructions are not available.
    if (!AReporter.Figures(AOurs, oursMedian, oursFastest) ||
        !AReporter.Figures(ATheirs, theirsMedian, theirsFastest))
        return;
    // Ratios are our throughput over OpenSSL's, so a value above 1 means ours is faster: 900 over
    // 600 MB/s gives 1.50.
    std::printf("%-18s %10.0f %10.0f %10.0f %10.0f %8.2f %8.2f\n", ALabel, oursMedian, oursFastest,
                theirsMedian, theirsFastest, oursMedian / theirsMedian, oursFastest / theirsFastest);
}

} // namespace

int main(int argc, char** argv)
{
    for (const TAlgorithm& a : kAlgorithms) {
        // The pointer into kAlgorithms stays valid for the whole program, since the table is
        // static.
        benchmark::RegisterBenchmark((std::string("Ours/") + a.Name).c_str(), BM_Ours, &a)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(kRepetitions);
        // The portable variant is registered only for SHA-1 and SHA-256, and only when the
        // processor has the SHA instructions.
        if (a.Instructions && QxSHAInstructions::Available())
            benchmark::RegisterBenchmark((std::string("OursPortable/") + a.Name).c_str(), BM_OursPortable, &a)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5)
                ->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((std::string("OpenSSL/") + a.Name).c_str(), BM_OpenSSL, &a)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(kRepetitions);
    }
    // Reads the benchmark flags, such as a filter; a benchmark that is filtered out simply has no
    // figures for the summary.
    benchmark::Initialize(&argc, argv);
    // Generates the 64 MiB before any measurement, so the generation falls outside every
    // benchmark's run.
    Data();
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMB/s over %d repetitions; SHA instructions %s\n", kRepetitions,
                QxSHAInstructions::Available() ? "available" : "not available");
    std::printf("%-18s %10s %10s %10s %10s %8s %8s\n", "Hash", "ours med", "ours max", "OpenSSL med",
                "OpenSSL max", "ratio med", "ratio max");
    for (const TAlgorithm& a : kAlgorithms) {
        // Both rows of an algorithm compare against the same OpenSSL figures.
        const std::string theirs = std::string("OpenSSL/") + a.Name;
        PrintRow(reporter, a.Name, std::string("Ours/") + a.Name, theirs);
        PrintRow(reporter, (std::string(a.Name) + " portable").c_str(), std::string("OursPortable/") + a.Name,
                 theirs);
    }
    return 0;
}
