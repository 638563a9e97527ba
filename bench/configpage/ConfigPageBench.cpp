// Builds the configuration page for the sample specification demo3001.dsx with its help
// pages, and for a generated specification of 2000 settings; each against a column of
// plain combo boxes with the same entries. A build is the constructor and the events it
// posted (what the event loop handles before the page shows); freeing the page is
// measured on its own. Run headless: the offscreen platform is taken unless another is
// set.
#include "BenchSupport.h"
#include "UConfigDeviceGUI.h"
#include "UCore.h"
#include "UDeviceScript.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"
#include "UQxHash.h"
#include "UQxLanguageUtils.h"
#include "USpecGUIOptions.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The same key serves as the HMAC key in Sign and as the core's AuthKey in the constructor, so
// both use one key.
const QString kKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0F0E1D2C3B4A5968778695A4B3C2D1E0F");
constexpr int kGeneratedSettings = 2000;

// A program root with the two specifications (signed) and the sample help pages.
class TBenchRoot
{
public:
    TBenchRoot()
    {
        // Specifications go through Add, so they land under bin/ and are named in the signature
        // file.
        Add(QStringLiteral("devices/demo3001.dsx"),
            ReadAll(QStringLiteral(OSTRANA_SOURCE_DIR "/data/bin/devices/demo3001.dsx")));
        Add(QStringLiteral("devices/generated.dsx"), GeneratedSpec(kGeneratedSettings, 50));
        // The help pages for both languages are copied with WriteAll directly, not through Add, so
        // they are not listed in security.fac.
        for (const char* lang : {"de", "en"}) {
            const QString folder =
                QStringLiteral(OSTRANA_SOURCE_DIR "/data/help/%1/devices/3001/").arg(QLatin1String(lang));
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                WriteAll(Path(QStringLiteral("help/%1/devices/3001/%2").arg(QLatin1String(lang), name)),
                         ReadAll(folder + name));
        }
        // Sign reads the files back from disk, so it must follow every Add; the core is created
        // only after the signature file exists.
        Sign();
        TCoreSetup setup;
        setup.Root = FDir.path() + QLatin1Char('/');
        setup.AuthKey = kKey;
        setup.Portable = true;
        SetCore(std::make_unique<TCore>(setup));
        TDeviceSpec::FreePool();
        Demo.LoadFromFile(QStringLiteral("demo3001.dsx"));
        Generated.LoadFromFile(QStringLiteral("generated.dsx"));
    }
    // Teardown runs in reverse: the specifications close before the pool is freed and the core is
    // dropped last.
    ~TBenchRoot()
    {
        Demo.Close();
        Generated.Close();
        TDeviceSpec::FreePool();
        TSpecGUIOptionsFile::FreeShared();
        SetCore(nullptr);
    }

    QString Path(const QString& ARelative) const { return FDir.path() + QLatin1Char('/') + ARelative; }

    TDeviceSpec Demo;
    TDeviceSpec Generated;

private:
    // Writes the file below bin/ and remembers its name relative to bin/ for the signature list.
    void Add(const QString& AName, const QByteArray& AContent)
    {
        WriteAll(Path(QStringLiteral("bin/") + AName), AContent);
        FNames.append(AName);
    }
    void Sign()
    {
        // Builds one JSON entry per added file, in the order added, each with the HMAC-SHA-256 of
        // the bytes read back from disk.
        QByteArray text = "{\"version\":\"1.0\",\"files\":[";
        for (qsizetype i = 0; i < FNames.size(); ++i) {
            // A fresh hash object for each file, keyed again each time.
            std::unique_ptr<TQxCryptographicHash> hash =
                CryptographicHashPool().GenerateByName(QStringLiteral("SHA-256"), ssSecure);
            hash->SetHMACKey(TQxBinaryData(kKey));
            const TQxBinaryData mac = hash->HMAC(ReadAll(Path(QStringLiteral("bin/") + FNames[i])));
            // The comma goes before every entry but the first, so the list stays valid JSON.
            text += (i > 0 ? "," : "") + QByteArray("{\"file\":\"") + FNames[i].toUtf8() +
                    "\",\"algorithm\":\"SHA-256\",\"signature\":\"" + mac.AsString().toUtf8() + "\"}";
        }
        WriteAll(Path(QStringLiteral("bin/security.fac")), text + "]}");
    }

    QTemporaryDir FDir;
    QStringList FNames;
};

// Set by main before any benchmark runs and cleared after; the benchmark functions dereference it
// without a check.
TBenchRoot* GRoot = nullptr;

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    // Five repetitions of at least half a second each, reported in milliseconds.
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 5);
}

// Only construction and the handling of the events it posted are timed; freeing the widget, and
// the events that freeing posts, run with the timer paused, so they do not spill into the next
// timed build.
template <class TMake> void Build(benchmark::State& AState, TMake AMake)
{
    for (auto _ : AState) {
        std::unique_ptr<QWidget> widget = AMake();
        QCoreApplication::sendPostedEvents();
        AState.PauseTiming();
        widget.reset();
        QCoreApplication::sendPostedEvents();
        AState.ResumeTiming();
    }
}

// The mirror of Build: construction and its posted events run untimed, and only the reset and the
// events it leaves are measured.
template <class TMake> void Free(benchmark::State& AState, TMake AMake)
{
    for (auto _ : AState) {
        AState.PauseTiming();
        std::unique_ptr<QWidget> widget = AMake();
        QCoreApplication::sendPostedEvents();
        AState.ResumeTiming();
        widget.reset();
        QCoreApplication::sendPostedEvents();
    }
}

std::unique_ptr<QWidget> MakePage(TDeviceSpec& ASpec)
{
    return std::make_unique<TConfigDeviceGUIFrame>(&ASpec);
}

// The peer: one plain combo box per setting with the same entries, in one column.
std::unique_ptr<QWidget> MakePlainColumn(TDeviceSpec& ASpec)
{
    auto column = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(column.get());
    for (const auto& setting : ASpec.Settings()) {
        auto* box = new QComboBox(column.get());
        for (const auto& option : setting->Options())
            box->addItem(option->SpecLabel());
        // The custom entry is inserted at the index the specification names, not appended, so the
        // column keeps the same order of entries as the page.
        if (setting->IsCustomAvailable())
            box->insertItem(setting->SpecCustomIndex(), setting->SpecCustomLabel());
        layout->addWidget(box);
    }
    return column;
}

void PageDemo(benchmark::State& AState)
{
    Build(AState, [] { return MakePage(GRoot->Demo); });
}
void PlainDemo(benchmark::State& AState)
{
    Build(AState, [] { return MakePlainColumn(GRoot->Demo); });
}
void PageGenerated(benchmark::State& AState)
{
    Build(AState, [] { return MakePage(GRoot->Generated); });
}
void PlainGenerated(benchmark::State& AState)
{
    Build(AState, [] { return MakePlainColumn(GRoot->Generated); });
}
void FreePageGenerated(benchmark::State& AState)
{
    Free(AState, [] { return MakePage(GRoot->Generated); });
}
void FreePlainGenerated(benchmark::State& AState)
{
    Free(AState, [] { return MakePlainColumn(GRoot->Generated); });
}

// PrintRatio looks benchmarks up by these function names, so renaming one here needs the same
// change in main.
BENCHMARK(PageDemo)->Apply(Measured);
BENCHMARK(PlainDemo)->Apply(Measured);
BENCHMARK(PageGenerated)->Apply(Measured);
BENCHMARK(PlainGenerated)->Apply(Measured);
BENCHMARK(FreePageGenerated)->Apply(Measured);
BENCHMARK(FreePlainGenerated)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    // A platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Registered before TBenchRoot loads the specifications.
    TConfigIDListAdapter::RegisterGlobal();
    // The program's start fixes the language; texts of the data files are picked for it.
    SetCurrentLangExt(QStringLiteral("DEU"));
    // The root is built after the application object exists and before benchmark::Initialize, so
    // setup time stays out of every measurement.
    TBenchRoot root;
    GRoot = &root;
    std::printf("demo3001.dsx: %d settings, generated: %d settings\n", root.Demo.Settings().Count(),
                root.Generated.Settings().Count());
    benchmark::Initialize(&argc, argv);
    // Text left-aligned in 56 columns, then the kept time in milliseconds and the ratio.
    TBenchReporter reporter("%-56s %8.2f ms  %6.2f\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetitions (time, and ratio to plain combo boxes):\n");
    // A pair with a benchmark filtered out on the command line prints nothing.
    reporter.PrintRatio("PageDemo", "PlainDemo", "Build the page for demo3001.dsx / plain boxes");
    reporter.PrintRatio("PageGenerated", "PlainGenerated", "Build the page for 2000 settings / plain boxes");
    reporter.PrintRatio("FreePageGenerated", "FreePlainGenerated",
                        "Free the page of 2000 settings / plain boxes");
    benchmark::Shutdown();
    // Cleared before root is destroyed at the return.
    GRoot = nullptr;
    return 0;
}
