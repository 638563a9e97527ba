// The script interpreter against Free Pascal: the same routines run by our interpreter and
// compiled by fpc (-Mdelphi -O2) in the same run. Building a string one character at a time
// (50 000, 100 000 and 200 000 characters) and, for comparison, a loop of integer
// arithmetic. Free Pascal's program times its own calls (the fastest of several); the
// process start is not counted.
#include "BenchFiles.h"
#include "BenchSupport.h"
#include "UPascalScript.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The routines both run.
const char* const kRoutines = R"(
function BuildString(N: Integer): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to N do
    Result := Result + Chr(97 + I mod 26);
end;

function SumLoop(N: Integer): Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 1 to N do
    Result := (Result + I * 7) mod 1000003;
end;
)";

// Free Pascal's side: "<program> build|sum N repetitions" prints the fastest call in ns.
const char* const kFpcMain = R"(
function NowNs: Int64;
var
  T: TimeSpec;
begin
  clock_gettime(CLOCK_MONOTONIC, @T);
  Result := Int64(T.tv_sec) * 1000000000 + T.tv_nsec;
end;

var
  N, Reps, R: Integer;
  T0, Best: Int64;
  S: string;
begin
  N := StrToInt(ParamStr(2));
  Reps := StrToInt(ParamStr(3));
  Best := High(Int64);
  for R := 1 to Reps do
  begin
    T0 := NowNs;
    if ParamStr(1) = 'build' then
    begin
      S := BuildString(N);
      if Length(S) <> N then Halt(2);
    end
    else if SumLoop(N) < 0 then
      Halt(2);
    T0 := NowNs - T0;
    if T0 < Best then Best := T0;
  end;
  WriteLn(Best);
end.
)";

// Rounds of SumLoop, the same count for the script and for the compiled program.
constexpr int kSumLoop = 1000000;
// Calls per run of the compiled program; it prints the fastest of them.
constexpr int kFpcRepetitions = 5;

// Set once in main before the benchmarks are registered; RunFpc reads it.
QString GFpcProgram; // empty when fpc is not installed or failed

// Writes the Pascal source into ADir and compiles it there. Returns the executable's path, or an
// empty string when fpc is missing, fails or times out.
QString BuildFpcProgram(const QTemporaryDir& ADir)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty())
        return {};
    // The source is a program header, then the same kRoutines text the interpreter compiles, then
    // the timing main, so both sides run identical routines.
    WriteAll(ADir.filePath(QStringLiteral("scriptbench.pas")),
             QByteArray("program scriptbench; {$mode delphi}{$H+}\nuses SysUtils, Linux, UnixType;\n") +
                 kRoutines + kFpcMain);
    QProcess compiler;
    compiler.setWorkingDirectory(ADir.path());
    // -v0 keeps the compiler quiet, so its output is read only when it fails.
    compiler.start(fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-O2"), QStringLiteral("-v0"),
                         QStringLiteral("scriptbench.pas")});
    // Waits up to 300,000 ms, which is five minutes. A timeout or a non-zero exit code leaves
    // GFpcProgram empty, and the Free Pascal benchmarks then skip.
    if (!compiler.waitForFinished(300000) || compiler.exitCode() != 0) {
        std::fprintf(stderr, "fpc failed: %s\n", compiler.readAll().constData());
        return {};
    }
    // The executable is named after the source without .pas. It stays in ADir, which main keeps
    // alive until the end.
    return ADir.filePath(QStringLiteral("scriptbench"));
}

// Returns its argument so that UseManualTime can be chained after it.
benchmark::internal::Benchmark* Measured(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 0.5, 5);
    return ABenchmark;
}

std::unique_ptr<TPascalScript> CompiledScript()
{
    auto script = std::make_unique<TPascalScript>();
    script->SetStepLimit(0);
    // Wraps the shared routines between "unit bench;" and "end." before compiling them.
    script->Compile(QStringLiteral("unit bench; ") + QString::fromUtf8(kRoutines) + QStringLiteral(" end."));
    return script;
}

void OursBuild(benchmark::State& AState, int AN)
{
    // Compiled once, outside the timed loop, so an iteration times one call only.
    const auto script = CompiledScript();
    for (auto _ : AState) {
        const TPascalValue s = script->Call(QStringLiteral("BuildString"), {TPascalValue(AN)});
        // A result of the wrong length marks the benchmark as failed instead of timing a wrong
        // answer.
        if (s.AsString().size() != AN)
            AState.SkipWithError("wrong length");
    }
}

void OursSum(benchmark::State& AState)
{
    const auto script = CompiledScript();
    for (auto _ : AState)
        benchmark::DoNotOptimize(
            script->Call(QStringLiteral("SumLoop"), {TPascalValue(kSumLoop)}).AsInteger());
}

// One run of Free Pascal's program per iteration; the iteration's time is the fastest call
// the program measured.
void RunFpc(benchmark::State& AState, const char* AKind, int AN)
{
    // Without a compiled program, every Free Pascal benchmark reports an error rather than a time.
    if (GFpcProgram.isEmpty()) {
        AState.SkipWithError("fpc is not installed");
        return;
    }
    for (auto _ : AState) {
        QProcess run;
        // The arguments follow the program's own order: kind, N and the repetitions, for example
        // build 200000 5.
        run.start(GFpcProgram,
                  {QString::fromLatin1(AKind), QString::number(AN), QString::number(kFpcRepetitions)});
        bool ok = false;
        // ok stays false on a timeout of 60 s, on a non-zero exit (the program halts with 2 on a
        // wrong result) or on output that is not a number.
        const qint64 ns = run.waitForFinished(60000) && run.exitCode() == 0
                              ? run.readAllStandardOutput().trimmed().toLongLong(&ok)
                              : 0;
        if (!ok) {
            AState.SkipWithError("the Free Pascal program failed");
            return;
        }
        // Converts nanoseconds to seconds, so 1,500,000 ns become 0.0015 s. With manual time, this
        // value replaces the wall time, which would include the process start and the wait.
        AState.SetIterationTime(double(ns) / 1e9);
    }
}

void FpcBuild(benchmark::State& AState, int AN)
{
    RunFpc(AState, "build", AN);
}

void FpcSum(benchmark::State& AState)
{
    RunFpc(AState, "sum", kSumLoop);
}

// Each length gets one pair of benchmarks and one summary row in main.
constexpr int kLengths[] = {50000, 100000, 200000};

void Register()
{
    for (const int n : kLengths) {
        // The length is bound as the extra argument, giving names such as OursBuild50000, which
        // main's PrintRatio calls rebuild the same way.
        Measured(benchmark::RegisterBenchmark(("OursBuild" + std::to_string(n)).c_str(), OursBuild, n));
        // Manual time makes the reported time the one RunFpc sets.
        Measured(benchmark::RegisterBenchmark(("FpcBuild" + std::to_string(n)).c_str(), FpcBuild, n))
            ->UseManualTime();
    }
    Measured(benchmark::RegisterBenchmark("OursSum", OursSum));
    Measured(benchmark::RegisterBenchmark("FpcSum", FpcSum))->UseManualTime();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Compiling before registration keeps the compile time out of every measurement and sets
    // GFpcProgram before any Free Pascal benchmark runs.
    GFpcProgram = BuildFpcProgram(dir);
    Register();
    benchmark::Initialize(&argc, argv);
    TBenchReporter reporter("%-52s %8.2f ms  %6.1fx\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetitions (our time, and its ratio to Free Pascal's compiled code):\n");
    for (const int n : kLengths) {
        // Only the longest string carries the goal in its label.
        const std::string text =
            "String of " + std::to_string(n) + " characters" + (n == 200000 ? " (goal 10x)" : "");
        reporter.PrintRatio(("OursBuild" + std::to_string(n)).c_str(),
                            ("FpcBuild" + std::to_string(n)).c_str(), text.c_str());
    }
    reporter.PrintRatio("OursSum", "FpcSum", "Integer loop of 1 000 000 rounds");
    benchmark::Shutdown();
    return 0;
}
