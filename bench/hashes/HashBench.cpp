// Throughput of our MD5, SHA-1, SHA-256 and SHA-512 against OpenSSL's EVP digests on
// 64 MiB of data, with a summary of MB/s and the ratio.
#include "UQxMD.h"
#include "UQxSHA.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kDataSize = 64 * 1024 * 1024;

const QByteArray& Data()
{
    static const QByteArray data = [] {
        QByteArray d(kDataSize, '\0');
        std::mt19937 random(1);
        for (char& c : d)
            c = char(random() & 0xFF);
        return d;
    }();
    return data;
}

struct TAlgorithm
{
    const char* Name;
    std::unique_ptr<TQxHash> (*Ours)();
    const EVP_MD* (*OpenSSL)();
};

const TAlgorithm kAlgorithms[] = {
    {"MD5", [] { return std::unique_ptr<TQxHash>(new TQxMD5); }, EVP_md5},
    {"SHA-1", [] { return std::unique_ptr<TQxHash>(new TQxSHA1); }, EVP_sha1},
    {"SHA-256", [] { return std::unique_ptr<TQxHash>(new TQxSHA256); }, EVP_sha256},
    {"SHA-512", [] { return std::unique_ptr<TQxHash>(new TQxSHA512); }, EVP_sha512},
};

void BM_Ours(benchmark::State& AState, const TAlgorithm* AAlgorithm)
{
    const QByteArray& data = Data();
    std::unique_ptr<TQxHash> hash = AAlgorithm->Ours();
    for (auto _ : AState)
        benchmark::DoNotOptimize(hash->Hash(data));
    AState.SetBytesProcessed(int64_t(AState.iterations()) * data.size());
}

void BM_OpenSSL(benchmark::State& AState, const TAlgorithm* AAlgorithm)
{
    const QByteArray& data = Data();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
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

// Keeps the throughput of each run for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> MBPerSecond;

    void ReportRuns(const std::vector<Run>& AReports) override
    {
        ConsoleReporter::ReportRuns(AReports);
        for (const Run& run : AReports) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                MBPerSecond[run.run_name.function_name] = double(it->second) / 1e6;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (const TAlgorithm& a : kAlgorithms) {
        benchmark::RegisterBenchmark((std::string("Ours/") + a.Name).c_str(), BM_Ours, &a)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("OpenSSL/") + a.Name).c_str(), BM_OpenSSL, &a)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    Data();
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-9s %12s %12s %8s\n", "Hash", "ours MB/s", "OpenSSL MB/s", "ratio");
    for (const TAlgorithm& a : kAlgorithms) {
        const auto ours = reporter.MBPerSecond.find(std::string("Ours/") + a.Name);
        const auto theirs = reporter.MBPerSecond.find(std::string("OpenSSL/") + a.Name);
        if (ours == reporter.MBPerSecond.end() || theirs == reporter.MBPerSecond.end())
            continue;
        std::printf("%-9s %12.0f %12.0f %8.2f\n", a.Name, ours->second, theirs->second,
                    ours->second / theirs->second);
    }
    return 0;
}
