// Reads N settings of d bytes through the whole device link (FTDI port bound at run time,
// serial IBC connection, scheduler) from the simulated device paced at 38400 baud, and
// sets the time against the wire minimum: a read is a request of 24 line bytes and an
// answer of 24 + 2d, so (48 + 2d) bytes of 10 bit times, 260.42 us each.
//
// The main figure reads through a port set up as the USB connection sets it up (latency
// timer 100 ms, modelled as the converter chip runs it, and ETX as event character, so
// that the chip hands each answer over as soon as its last byte has arrived). Two figures
// beside it: the same without the latency timer modelled (the program's own share of each
// round trip), and the latency timer without an event character (what a cable does to
// every answer otherwise).
#include "UFTDIPort.h"
#include "UIBCBase.h"
#include "USerialPortIBC.h"
#include "UUSBConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr double kBaudrate = 38400;
constexpr double kByteSeconds = 10 / kBaudrate;

// Settings of the demo profile by size in bytes.
const std::map<int, uint16_t> kSettingOfSize = {{1, 3}, {2, 1}, {4, 6}};

using TControl = int (*)(const char*, char*, int);

TControl DevsimControl()
{
    static TControl control = [] {
        void* library = dlopen(OSTRANA_DEVSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<TControl>(dlsym(library, "OstranaDevsimControl")) : nullptr;
    }();
    return control;
}

bool Control(const std::string& ACommand)
{
    char reply[256] = {};
    const TControl control = DevsimControl();
    if (control && control(ACommand.c_str(), reply, int(sizeof(reply))) == 0)
        return true;
    std::fprintf(stderr, "devsim: %s: %s\n", ACommand.c_str(), reply);
    return false;
}

// The device link as the program wires it.
class TLink
{
public:
    // The port as the USB connection sets it up; without AEventChar the event character
    // is switched off.
    explicit TLink(bool AEventChar)
    {
        TUSBConnection::ConfigurePort(FPort);
        if (!AEventChar)
            FPort.SetEventChar(0);
        FPort.OnRxChar = [this](QObject*) {
            uint8_t bytes[2048];
            const int count = FPort.Read(bytes, int(sizeof(bytes)));
            for (int i = 0; i < count; ++i)
                FConnection.ByteReceived(bytes[i]);
        };
        FConnection.OnSend = [this](TBaseIBCConnection*, const void* AData, int ASize) {
            FPort.Write(AData, ASize);
        };
        FScheduler.SetConnection(&FConnection);
        FScheduler.SetUseSession(false);
        FScheduler.OnFinished = [this](TIBCScheduler*, TIBCAbortReason AReason) {
            FReason = AReason;
            FLoop.quit();
        };
        FPort.OnConnect = [this](QObject*) { FLoop.quit(); };
    }

    bool Connect()
    {
        if (!FPort.Open())
            return false;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &FLoop, &QEventLoop::quit);
        timeout.start(2000);
        FLoop.exec();
        return FPort.Active();
    }

    // Reads ACount times the setting AID; true when all were answered.
    bool ReadSettings(uint16_t AID, int ACount)
    {
        FScheduler.Initialize();
        for (int i = 0; i < ACount; ++i)
            FScheduler.AddReadTask(AID);
        FScheduler.Start(1);
        FLoop.exec();
        if (FReason == arNone && FScheduler.DoneTasks()->Count() == ACount)
            return true;
        std::fprintf(stderr, "run ended with reason %d, %d of %d reads done\n", int(FReason),
                     FScheduler.DoneTasks()->Count(), ACount);
        return false;
    }

private:
    TFTDIPort FPort;
    TSerialPortIBC FConnection;
    TIBCScheduler FScheduler;
    QEventLoop FLoop;
    TIBCAbortReason FReason = arNone;
};

void BM_ReadSettings(benchmark::State& AState)
{
    const int size = int(AState.range(0));
    const int reads = int(AState.range(1));
    const bool latencyModel = AState.range(2) != 0;
    const bool eventChar = AState.range(3) != 0;
    if (!Control("reset") || !Control("pacing on") ||
        !Control(latencyModel ? "latency-model on" : "latency-model off")) {
        AState.SkipWithError("simulated device not available");
        return;
    }
    TLink link(eventChar);
    if (!link.Connect()) {
        AState.SkipWithError("port not opened");
        return;
    }
    const uint16_t id = kSettingOfSize.at(size);
    QElapsedTimer timer;
    qint64 elapsed = 0;
    for (auto _ : AState) {
        timer.start();
        const bool ok = link.ReadSettings(id, reads);
        const qint64 ns = timer.nsecsElapsed();
        elapsed += ns;
        AState.SetIterationTime(double(ns) / 1e9);
        if (!ok) {
            AState.SkipWithError("a read failed");
            return;
        }
    }
    const double wirePerRead = (48 + 2 * size) * kByteSeconds;
    const double perRead = double(elapsed) / 1e9 / double(AState.iterations() * reads);
    AState.counters["wire_ms_per_read"] = wirePerRead * 1000;
    AState.counters["ms_per_read"] = perRead * 1000;
    AState.counters["overhead_us_per_read"] = (perRead - wirePerRead) * 1e6;
    AState.counters["wire_share_pct"] = wirePerRead / perRead * 100;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    qputenv("OSTRANA_FTD2XX", OSTRANA_DEVSIM_LIBRARY);
    qputenv("OSTRANA_DEVSIM_PROFILE", OSTRANA_DEVSIM_DEMO_PROFILE);
    if (!DevsimControl()) {
        std::fprintf(stderr, "cannot load %s\n", OSTRANA_DEVSIM_LIBRARY);
        return 1;
    }
    // The device link as the program runs it.
    for (int size : {1, 2, 4})
        benchmark::RegisterBenchmark("ReadSettings/paced+latency100+ETX", BM_ReadSettings)
            ->Args({size, 100, 1, 1})
            ->ArgNames({"bytes", "reads", "latency", "etx"})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    // The program's own share: no latency timer.
    benchmark::RegisterBenchmark("ReadSettings/paced", BM_ReadSettings)
        ->Args({2, 100, 0, 1})
        ->ArgNames({"bytes", "reads", "latency", "etx"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    // The latency timer without an event character: every answer waits for the timer.
    benchmark::RegisterBenchmark("ReadSettings/paced+latency100", BM_ReadSettings)
        ->Args({2, 10, 1, 0})
        ->ArgNames({"bytes", "reads", "latency", "etx"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
