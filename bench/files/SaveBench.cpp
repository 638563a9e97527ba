// Saves of files of 1 MiB and 8 MiB: written in place (the file has a second link), which
// keeps the new and the old content in a journal beside the file while it writes, looks for
// the journals of dead saves and checks who made them; against a save that replaces a file
// of the same size, measured in the same run. The ratios are those of the medians of the
// repetitions.
#include "BenchSupport.h"
#include "UQxFileUtils.h"
#include "UQxReplacingFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include <unistd.h>

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Two contents of the size, taken in turn, so that every save changes every byte.
const QByteArray& Content(qsizetype ASize, int AIndex)
{
    static std::map<qsizetype, std::vector<QByteArray>> contents;
    auto& pair = contents[ASize];
    if (pair.empty())
        pair = {QByteArray(ASize, 'a'), QByteArray(ASize, 'n')};
    return pair[size_t(AIndex & 1)];
}

// A folder with the file "anlage.dcx" of the size, and with ASecondLink the name
// "verweis.dcx" for it too.
struct TFolder
{
    QTemporaryDir Dir;
    QString Target;

    TFolder(qsizetype ASize, bool ASecondLink) : Target(Dir.path() + QStringLiteral("/anlage.dcx"))
    {
        QFile file(Target);
        if (!Dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(Content(ASize, 1)) != ASize)
            qFatal("cannot write %s", qPrintable(Target));
        file.close();
        if (ASecondLink &&
            ::link(QFile::encodeName(Target).constData(),
                   QFile::encodeName(Dir.path() + QStringLiteral("/verweis.dcx")).constData()) != 0)
            qFatal("cannot link %s", qPrintable(Target));
    }
};

void Save(benchmark::State& AState, qsizetype ASize, bool AInPlace)
{
    TFolder folder(ASize, AInPlace);
    int turn = 0;
    for (auto _ : AState)
        TQxReplacingFile::Write(folder.Target, Content(ASize, turn++));
}

void SaveInPlace(benchmark::State& AState, qsizetype ASize)
{
    Save(AState, ASize, true);
}

void SaveReplacing(benchmark::State& AState, qsizetype ASize)
{
    Save(AState, ASize, false);
}

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 9);
}

BENCHMARK_CAPTURE(SaveInPlace, 1MiB, kMiB)->Apply(Measured);
BENCHMARK_CAPTURE(SaveReplacing, 1MiB, kMiB)->Apply(Measured);
BENCHMARK_CAPTURE(SaveInPlace, 8MiB, 8 * kMiB)->Apply(Measured);
BENCHMARK_CAPTURE(SaveReplacing, 8MiB, 8 * kMiB)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The repetitions take turns, so that a busy moment of the disk does not fall on one of
    // them alone.
    std::vector<char*> arguments(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    TBenchReporter reporter("%-62s %8.3f ms  %.2f\n", true, "median");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of the repetitions (time, and ratio to the peer measured in the same run):\n");
    reporter.PrintRatio("SaveInPlace/1MiB", "SaveReplacing/1MiB", "1 MiB in place / replaced (goal <= 3)");
    reporter.PrintRatio("SaveInPlace/8MiB", "SaveReplacing/8MiB", "8 MiB in place / replaced (goal <= 3)");
    benchmark::Shutdown();
    return 0;
}
