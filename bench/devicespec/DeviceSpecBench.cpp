// Loads the sample specification demo3001.dsx and a generated specification of 2000
// settings, and scans the headers of a pool of 200 specification files; each against a
// bare parse of the same bytes by the XML document class.
#include "BenchSupport.h"
#include "UCore.h"
#include "UDeviceScript.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"
#include "UFileCompressor.h"
#include "UQxHash.h"
#include "UQxXML.h"
#include "USpecGUIOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The same key is the HMAC key in Sign and the core's AuthKey in the constructor.
const QString kKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0F0E1D2C3B4A5968778695A4B3C2D1E0F");
constexpr int kGeneratedSettings = 2000;
// PoolScan reports an error unless the scan returns exactly this many entries.
constexpr int kPoolFiles = 200;

// A program root with bin/devices (the sample and the generated specification) and
// bin/pool (200 specification files), all signed in bin/security.fac.
class TBenchRoot
{
public:
    TBenchRoot()
    {
        // Both folders exist before any Add, since the pool files are written in a loop.
        QDir().mkpath(Path("bin/devices"));
        QDir().mkpath(Path("bin/pool"));
        // The bytes are kept in memory so that the parse-only benchmark reads exactly what the
        // file holds.
        Demo = ReadAll(QStringLiteral(OSTRANA_SOURCE_DIR "/data/bin/devices/demo3001.dsx"));
        // Without wizard flags here, unlike in the configuration page benchmark.
        Generated = GeneratedSpec(kGeneratedSettings);
        Add("devices/demo3001.dsx", Demo);
        Add("devices/generated.dsx", Generated);
        // The runaway specification goes through Add like the others, so it is signed too.
        Add("devices/runaway.dsx", "<device-spec version=\"1.3\"><script><![CDATA[procedure initialize; "
                                   "begin while True do ; end;]]></script></device-spec>");
        // Each pool file is the sample with its revision and product id rewritten: file 12 gets
        // revision "1.12" and product id 3001 + 12 % 7 = 3006; product ids cycle through 3001 to
        // 3007.
        for (int i = 0; i < kPoolFiles; ++i) {
            QByteArray content = Demo;
            content.replace("revision=\"1.2.0\"", "revision=\"1." + QByteArray::number(i) + "\"");
            content.replace("product-id=\"3001\"", "product-id=\"" + QByteArray::number(3001 + i % 7) + "\"");
            // Zero-padded to three digits: file 7 becomes pool/spec007.dsx.
            Add(QStringLiteral("pool/spec%1.dsx").arg(i, 3, 10, QLatin1Char('0')), content);
        }
        // Must follow every Add, because Sign hashes the files as written to disk.
        Sign();
        TCoreSetup setup;
        setup.Root = FDir.path() + QLatin1Char('/');
        setup.AuthKey = kKey;
        setup.Portable = true;
        SetCore(std::make_unique<TCore>(setup));
        TDeviceSpec::FreePool();
    }
    // Reverse of construction: the pool is freed before the core is dropped.
    ~TBenchRoot()
    {
        TDeviceSpec::FreePool();
        TSpecGUIOptionsFile::FreeShared();
        SetCore(nullptr);
    }

    QString Path(const QString& ARelative) const { return FDir.path() + QLatin1Char('/') + ARelative; }
    QString Path(const char* ARelative) const { return Path(QString::fromUtf8(ARelative)); }

    QByteArray Demo;
    QByteArray Generated;
    // The contents of the pool files, in the order added, for PoolParseOnly.
    QList<QByteArray> PoolFiles;

private:
    void Add(const QString& AName, const QByteArray& AContent)
    {
        WriteAll(Path(QStringLiteral("bin/") + AName), AContent);
        FNames.append(AName);
        // Only files under pool/ are kept; the specifications in devices/ are not.
        if (AName.startsWith(QLatin1String("pool/")))
            PoolFiles.append(AContent);
    }
    void Sign()
    {
        QByteArray text = "{\"version\":\"1.0\",\"files\":[";
        for (qsizetype i = 0; i < FNames.size(); ++i) {
            std::unique_ptr<TQxCryptographicHash> hash =
                CryptographicHashPool().GenerateByName(QStringLiteral("SHA-256"), ssSecure);
            hash->SetHMACKey(TQxBinaryData(kKey));
            const TQxBinaryData mac = hash->HMAC(ReadAll(Path(QStringLiteral("bin/") + FNames[i])));
            text += (i > 0 ? "," : "") + QByteArray("{\"file\":\"") + FNames[i].toUtf8() +
                    "\",\"algorithm\":\"SHA-256\",\"signature\":\"" + mac.AsString().toUtf8() + "\"}";
        }
        WriteAll(Path("bin/security.fac"), text + "]}");
    }

    QTemporaryDir FDir;
    QStringList FNames;
};

TBenchRoot* GRoot = nullptr;

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    // Five repetitions of at least half a second each, in milliseconds.
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 5);
}

// Each iteration loads a new specification by name, counts its settings so that the work cannot be
// optimized away, and closes it, so no state carries over between iterations.
void LoadSpec(benchmark::State& AState, const char* AName)
{
    for (auto _ : AState) {
        TDeviceSpec spec;
        spec.LoadFromFile(QString::fromUtf8(AName));
        benchmark::DoNotOptimize(spec.Settings().Count());
        spec.Close();
    }
}

// Parses the same bytes with the XML document class only, as the baseline for LoadSpec.
void ParseOnly(benchmark::State& AState, const QByteArray& ABytes)
{
    for (auto _ : AState) {
        TQxSimpleXML xml;
        xml.LoadFromBytes(ABytes);
        benchmark::DoNotOptimize(xml.Root().ItemCount());
    }
}

void SpecLoadDemo(benchmark::State& AState)
{
    LoadSpec(AState, "demo3001.dsx");
}
void SpecParseDemo(benchmark::State& AState)
{
    ParseOnly(AState, GRoot->Demo);
}
void SpecLoadGenerated(benchmark::State& AState)
{
    LoadSpec(AState, "generated.dsx");
}
void SpecParseGenerated(benchmark::State& AState)
{
    ParseOnly(AState, GRoot->Generated);
}

// A script whose "initialize" never ends: the time until the load fails at the step limit.
void SpecLoadRunawayScript(benchmark::State& AState)
{
    for (auto _ : AState) {
        TDeviceSpec spec;
        // A load that returns is the wrong outcome and marks the run as failed. Only
        // EDeviceScriptError is caught; any other exception leaves the benchmark.
        try {
            spec.LoadFromFile(QStringLiteral("runaway.dsx"));
            AState.SkipWithError("the runaway script loaded");
        } catch (const EDeviceScriptError&) {
        }
    }
}

void PoolScan(benchmark::State& AState)
{
    // The pool object is built once, outside the timing; each iteration times only GetInfos.
    const TDeviceSpecPool pool(GRoot->Path("bin/pool"));
    for (auto _ : AState) {
        int errors = 0;
        const TDeviceSpecInfos infos = pool.GetInfos(errors);
        if (infos.size() != kPoolFiles || errors != 0)
            AState.SkipWithError("pool scan incomplete");
        benchmark::DoNotOptimize(infos.size());
    }
}

void PoolParseOnly(benchmark::State& AState)
{
    for (auto _ : AState) {
        // All 200 contents are parsed in every iteration, so the baseline covers the same file
        // count as PoolScan.
        for (const QByteArray& bytes : GRoot->PoolFiles) {
            TQxSimpleXML xml;
            xml.LoadFromBytes(bytes);
            benchmark::DoNotOptimize(xml.Root().ItemCount());
        }
    }
}

// PrintRatio finds these by function name, so a rename needs the same change in main.
BENCHMARK(SpecLoadDemo)->Apply(Measured);
BENCHMARK(SpecParseDemo)->Apply(Measured);
BENCHMARK(SpecLoadGenerated)->Apply(Measured);
BENCHMARK(SpecParseGenerated)->Apply(Measured);
BENCHMARK(SpecLoadRunawayScript)->Apply(Measured);
BENCHMARK(PoolScan)->Apply(Measured);
BENCHMARK(PoolParseOnly)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Registered before TBenchRoot creates the core.
    TConfigIDListAdapter::RegisterGlobal();
    TBenchRoot root;
    GRoot = &root;
    // Sizes in kilobytes of 1000 bytes.
    std::printf("demo3001.dsx: %.1f kB, generated: %.1f kB (%d settings), pool: %d files\n",
                root.Demo.size() / 1e3, root.Generated.size() / 1e3, kGeneratedSettings, kPoolFiles);
    benchmark::Initialize(&argc, argv);
    TBenchReporter reporter("%-56s %8.2f ms  %6.2f\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetitions (time, and ratio to a bare parse of the same bytes):\n");
    reporter.PrintRatio("SpecLoadDemo", "SpecParseDemo", "Load demo3001.dsx / parse only");
    reporter.PrintRatio("SpecLoadGenerated", "SpecParseGenerated", "Load 2000 settings / parse only");
    reporter.PrintRatio("PoolScan", "PoolParseOnly", "Header scan of 200 files / parse only");
    // Set against itself, the ratio is always 1.00; the line exists to print the time of the
    // refused load.
    reporter.PrintRatio("SpecLoadRunawayScript", "SpecLoadRunawayScript", "Load refused at the step limit");
    benchmark::Shutdown();
    // Cleared before root is destroyed at the return.
    GRoot = nullptr;
    return 0;
}
