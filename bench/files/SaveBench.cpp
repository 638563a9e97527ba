// Saves of a file of 1 MiB that has a second link, so that the save writes it in place: our
// save, which keeps the old content in a journal beside the file while it writes, against
// the save in place as it was before the journal (the same steps with a plain copy of the
// old content beside the file), both measured in the same run; a save that replaces a file
// of the same size for scale. The ratios are those of the medians of the repetitions.
#include "BenchSupport.h"
#include "UQxFileUtils.h"
#include "UQxReplacingFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kSize = 1024 * 1024;

// Two contents of the size, taken in turn, so that every save changes every byte.
const QByteArray& Content(int AIndex)
{
    static const QByteArray contents[] = {QByteArray(kSize, 'a'), QByteArray(kSize, 'n')};
    return contents[AIndex & 1];
}

// A folder with the file "anlage.dcx" of the size, and with ASecondLink the name
// "verweis.dcx" for it too.
struct TFolder
{
    QTemporaryDir Dir;
    QString Target;

    explicit TFolder(bool ASecondLink) : Target(Dir.path() + QStringLiteral("/anlage.dcx"))
    {
        QFile file(Target);
        if (!Dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(Content(1)) != kSize)
            qFatal("cannot write %s", qPrintable(Target));
        file.close();
        if (ASecondLink &&
            ::link(QFile::encodeName(Target).constData(),
                   QFile::encodeName(Dir.path() + QStringLiteral("/verweis.dcx")).constData()) != 0)
            qFatal("cannot link %s", qPrintable(Target));
    }
};

void Check(bool AOk, const char* AWhat)
{
    if (!AOk)
        qFatal("%s failed", AWhat);
}

// Copies the whole content of AFrom over ATo and syncs it.
void CopyContent(int AFrom, int ATo)
{
    std::vector<char> chunk(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(AFrom, chunk.data(), chunk.size(), offset);
        Check(got >= 0, "read");
        if (got == 0)
            break;
        Check(::pwrite(ATo, chunk.data(), size_t(got), offset) == got, "write");
        offset += got;
    }
    Check(::ftruncate(ATo, offset) == 0 && ::fsync(ATo) == 0, "sync");
}

void SyncFolder(const QByteArray& AFolder)
{
    const int fd = ::open(AFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(fd >= 0 && ::fsync(fd) == 0, "folder sync");
    ::close(fd);
}

void SaveInPlaceUnderAJournal(benchmark::State& AState)
{
    TFolder folder(true);
    int turn = 0;
    for (auto _ : AState)
        TQxReplacingFile::Write(folder.Target, Content(turn++));
}

// The save in place before the journal, step by step as it was: the new content in a
// locked temporary file beside the file, written and synced; the file locked; the old
// content copied to a locked file beside it and synced; the folder synced; the new content
// written over the old and synced; the copy and the temporary file removed; the folder
// synced.
void SaveInPlaceWithACopyBeside(benchmark::State& AState)
{
    TFolder folder(true);
    const QByteArray folderName = QFile::encodeName(folder.Dir.path());
    const int dir = ::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    Check(dir >= 0, "folder");
    const char* temporaryName = ".anlage.dcx.ostrana-000000000000.tmp";
    const char* copyName = ".anlage.dcx.ostrana-000000000001.old";
    int turn = 0;
    for (auto _ : AState) {
        TQxReplacingFile::RemoveStaleTemporaries(folder.Target);
        const int temporary = ::openat(dir, temporaryName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        Check(temporary >= 0 && ::flock(temporary, LOCK_EX | LOCK_NB) == 0, "temporary file");
        const QByteArray& content = Content(turn++);
        Check(::write(temporary, content.constData(), size_t(content.size())) == content.size(), "write");
        Check(::fsync(temporary) == 0, "sync");
        const int target = ::openat(dir, "anlage.dcx", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        Check(target >= 0 && ::flock(target, LOCK_EX | LOCK_NB) == 0, "target");
        struct stat st;
        Check(::fstat(target, &st) == 0, "stat");
        const int copy = ::openat(dir, copyName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        Check(copy >= 0 && ::flock(copy, LOCK_EX | LOCK_NB) == 0, "copy");
        CopyContent(target, copy);
        SyncFolder(folderName);
        CopyContent(temporary, target);
        Check(::unlinkat(dir, copyName, 0) == 0, "remove copy");
        ::close(copy);
        ::close(target);
        Check(::unlinkat(dir, temporaryName, 0) == 0, "remove temporary");
        ::close(temporary);
        SyncFolder(folderName);
    }
    ::close(dir);
}

void SaveReplacing(benchmark::State& AState)
{
    TFolder folder(false);
    int turn = 0;
    for (auto _ : AState)
        TQxReplacingFile::Write(folder.Target, Content(turn++));
}

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 9);
}

BENCHMARK(SaveInPlaceUnderAJournal)->Apply(Measured);
BENCHMARK(SaveInPlaceWithACopyBeside)->Apply(Measured);
BENCHMARK(SaveReplacing)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The repetitions of the three take turns, so that a busy moment of the disk does not
    // fall on one of them alone.
    std::vector<char*> arguments(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    TBenchReporter reporter("%-62s %8.3f ms  %.2f\n", true, "median");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of the repetitions (time, and ratio to the peer measured in the same run):\n");
    reporter.PrintRatio("SaveInPlaceUnderAJournal", "SaveInPlaceWithACopyBeside",
                        "1 MiB in place: journal / copy beside (goal <= 1.2)");
    reporter.PrintRatio("SaveReplacing", "SaveInPlaceWithACopyBeside",
                        "1 MiB replaced / in place with copy beside");
    benchmark::Shutdown();
    return 0;
}
