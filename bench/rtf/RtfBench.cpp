// Reads a generated help page of 5 MiB whole with our RTF reader, and the same file with
// unrtf (and pandoc where it is installed) in the same run; further inputs that cost the
// most per byte: a source listing with a new format every few characters, 1.5 million
// paragraph marks (read up to the block limit) and table rows without \intbl.
#include "BenchSupport.h"
#include "URtfReader.h"

#include "BenchFiles.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr qsizetype kHelpPageSize = 5 * 1024 * 1024;

// A help page as a word processor writes it: headings, paragraphs with bold, italic and
// coloured runs, umlauts as \'hh, \u escapes, hyperlink fields and a small table in every
// tenth section, up to ASize bytes.
QByteArray HelpPage(qsizetype ASize)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n"
                     "{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}{\\f1\\fmodern\\fcharset0 Courier New;}}\n"
                     "{\\colortbl;\\red0\\green99\\blue177;\\red192\\green0\\blue0;}\n"
                     "\\viewkind4\\uc1\\pard\\sa120\\f0\\fs16\n";
    for (int section = 0; out.size() < ASize - 2048; ++section) {
        const QByteArray n = QByteArray::number(section);
        out += "{\\cf1\\b\\fs20 Abschnitt " + n + ": Dosiereinheit}\\par\n";
        for (int p = 0; p < 6; ++p) {
            out += "Die Pumpe f\\'f6rdert {\\b fett gedruckte} und {\\i schr\\'e4g gestellte} Mengen "
                   "zwischen 0,5 und 120 l/h; der Preis betr\\'e4gt 12,50 \\u8364? je Einheit. "
                   "Gr\\'f6\\'dfere Mengen auf Anfrage \\endash  siehe "
                   "{\\field{\\*\\fldinst HYPERLINK \"https://service.example.com/teile/" +
                   n + "\"}{\\fldrslt {\\ul\\cf1 Ersatzteilkatalog " + n +
                   "}}}. {\\cf2\\i Schreiben Sie ge\\'e4nderte Einstellungen auf das Ger\\'e4t.} "
                   "Die Einstellung {\\f1 id_" +
                   QByteArray::number(p) + "} wirkt sofort.\\par\n";
        }
        if (section % 10 == 0) {
            for (int r = 0; r < 3; ++r)
                out += "\\trowd\\trgaph70\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl Zeile " +
                       QByteArray::number(r) + "\\cell 0,5 l/h\\cell 120 l/h\\cell\\row\n";
            out += "\\pard\\sa120 ";
        }
    }
    out += "Ende der Seite.\\par\n}\n";
    return out;
}

const QByteArray& HelpPageData()
{
    static const QByteArray data = HelpPage(kHelpPageSize);
    return data;
}

// A source listing of 5 MiB as a syntax highlighter writes it: a coloured run every few
// characters, a paragraph every 30 bytes.
const QByteArray& SourceListing()
{
    static const QByteArray data = [] {
        QByteArray out = "{\\rtf1\\ansi\\uc0\\deff0{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0;}}"
                         "{\\colortbl;\\red0\\green128\\blue0;\\red0\\green0\\blue255;\\red186\\green33\\blue33;"
                         "\\red64\\green128\\blue128;}\\f0\\sa0\n";
        const QByteArray lines = "{\\cf1\\b def} {\\cf2 dosis}({\\cf4 menge}, {\\cf4 takt}):\\par\n"
                                 "    {\\cf1\\b return} {\\cf3 \"Menge\"} + menge\\par\n";
        while (out.size() < kHelpPageSize - lines.size())
            out += lines;
        return out + "}";
    }();
    return data;
}

// 1.5 million paragraph marks.
const QByteArray& ParagraphMarks()
{
    static const QByteArray data = "{\\rtf1 " + QByteArray("\\par ").repeated(1500000) + "}";
    return data;
}

// 100 000 cells in rows without \intbl.
const QByteArray& RowsWithoutInTable()
{
    static const QByteArray data = [] {
        QByteArray out = "{\\rtf1 ";
        for (int i = 0; i < 50000; ++i)
            out += "\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row\n";
        return out + "}";
    }();
    return data;
}

QString HelpPageFile()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        const QString file = dir.filePath(QStringLiteral("help.rtf"));
        WriteAll(file, HelpPageData());
        return file;
    }();
    return name;
}

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 5);
}

// External programs run once per repetition: they take seconds.
void MeasuredOnce(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeatedOnce(ABenchmark, benchmark::kMillisecond, 3);
}

// Reads AData; AWhole tells whether the document must be read whole or is cut at a limit.
void Read(benchmark::State& AState, const QByteArray& AData, bool AWhole = true)
{
    for (auto _ : AState) {
        QTextDocument document;
        TRtfReader reader;
        reader.Read(AData, document);
        if (reader.Truncated() == AWhole)
            AState.SkipWithError(AWhole ? "the document was cut" : "the document was not cut");
        benchmark::DoNotOptimize(document.characterCount());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * AData.size());
}

void RtfHelpPage(benchmark::State& AState)
{
    Read(AState, HelpPageData());
}

void RtfSourceListing(benchmark::State& AState)
{
    Read(AState, SourceListing());
}

void RtfParagraphMarks(benchmark::State& AState)
{
    Read(AState, ParagraphMarks(), false);
}

void RtfRowsWithoutInTable(benchmark::State& AState)
{
    Read(AState, RowsWithoutInTable());
}

// Runs AProgram on the help page; its output is discarded.
void External(benchmark::State& AState, const QString& AProgram, const QStringList& AArguments)
{
    if (QStandardPaths::findExecutable(AProgram).isEmpty()) {
        AState.SkipWithError("not installed");
        return;
    }
    const QString file = HelpPageFile();
    QTemporaryDir dir; // unrtf writes picture files into its working folder
    for (auto _ : AState) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(AProgram, AArguments + QStringList{file});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            AState.SkipWithError("the program failed");
    }
}

void UnrtfHelpPage(benchmark::State& AState)
{
    External(AState, QStringLiteral("unrtf"), {QStringLiteral("--nopict"), QStringLiteral("--text")});
}

void PandocHelpPage(benchmark::State& AState)
{
    External(AState, QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("rtf"),
                                                QStringLiteral("-t"), QStringLiteral("plain")});
}

BENCHMARK(RtfHelpPage)->Apply(Measured);
BENCHMARK(RtfSourceListing)->Apply(Measured);
BENCHMARK(RtfParagraphMarks)->Apply(Measured);
BENCHMARK(RtfRowsWithoutInTable)->Apply(Measured);
BENCHMARK(UnrtfHelpPage)->Apply(MeasuredOnce);
BENCHMARK(PandocHelpPage)->Apply(MeasuredOnce);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("help page: %.2f MiB, source listing: %.2f MiB, paragraph marks: %.2f MiB, "
                "rows without \\intbl: %.2f MiB\n",
                HelpPageData().size() / 1048576.0, SourceListing().size() / 1048576.0,
                ParagraphMarks().size() / 1048576.0, RowsWithoutInTable().size() / 1048576.0);
    benchmark::Initialize(&argc, argv);
    TBenchReporter reporter("%-56s %8.2f ms  %6.3f\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetitions (time, and ratio to the peer; goal: the help page under 1000 ms):\n");
    reporter.PrintRatio("RtfHelpPage", "UnrtfHelpPage", "Help page of 5 MiB read whole / unrtf");
    reporter.PrintRatio("RtfHelpPage", "PandocHelpPage", "Help page of 5 MiB read whole / pandoc");
    reporter.PrintRatio("RtfSourceListing", "RtfHelpPage", "Source listing of 5 MiB / help page");
    reporter.PrintRatio("RtfParagraphMarks", "RtfHelpPage", "1.5 million \\par to the block limit / help page");
    reporter.PrintRatio("RtfRowsWithoutInTable", "RtfHelpPage", "100 000 cells without \\intbl / help page");
    benchmark::Shutdown();
    return 0;
}
