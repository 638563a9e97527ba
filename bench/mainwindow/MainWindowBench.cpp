// Start to a usable main window: the application core over the build tree's sample data
// (portable), the main window with its ribbon, pages, recent files and updater, the wait
// dialog and the USB connection with the simulated device bound, shown, until the deferred
// start step has run. Against it, a bare main window with four tabs shown the same way.
#include "UCore.h"
#include "UDeviceSpec.h"
#include "UMain.h"
#include "UOptions.h"
#include "UQxApplication.h"
#include "UQxExceptions.h"
#include "USpecGUIOptions.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTabWidget>
#include <QThread>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

void ProcessUntil(const std::function<bool()>& ACondition)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

TCoreSetup BenchSetup()
{
    TCoreSetup setup;
    setup.Root = QStringLiteral(OSTRANA_BUILD_ROOT "/");
    setup.AuthKey = QStringLiteral(OSTRANA_AUTH_KEY);
    setup.Portable = true;
    return setup;
}

void BM_StartToUsableMainWindow(benchmark::State& AState)
{
    for (auto _ : AState) {
        SetCore(std::make_unique<TCore>(BenchSetup()));
        Core().Options().WriteBool(QStringLiteral("gui.maximized"), false);
        auto main = std::make_unique<TMain>();
        WaitDlg();
        USBConnection();
        main->resize(1180, 800);
        main->show();
        ProcessUntil([&] { return main->StartupDone(); });
        if (!main->StartupDone())
            AState.SkipWithError("the deferred start step did not run");
        AState.PauseTiming();
        main->ReleaseLayers();
        FreeUSBConnection();
        FreeWaitDlg();
        main.reset();
        TSpecGUIOptionsFile::FreeShared();
        TDeviceSpec::FreePool();
        FreeCore();
        QCoreApplication::processEvents();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_StartToUsableMainWindow)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

void BM_BareMainWindow(benchmark::State& AState)
{
    for (auto _ : AState) {
        auto main = std::make_unique<QMainWindow>();
        auto* tabs = new QTabWidget;
        for (const char* caption : {"Konfiguration", "Live", "Werkzeuge", "Hilfe"})
            tabs->addTab(new QWidget, QString::fromUtf8(caption));
        main->setCentralWidget(tabs);
        main->resize(1180, 800);
        main->show();
        bool shown = false;
        QMetaObject::invokeMethod(
            main.get(), [&] { shown = true; }, Qt::QueuedConnection);
        ProcessUntil([&] { return shown; });
        AState.PauseTiming();
        main.reset();
        QCoreApplication::processEvents();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_BareMainWindow)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("OSTRANA_FTD2XX", OSTRANA_BUILD_ROOT "/bin/libostrana_devsim.so");
    qputenv("OSTRANA_DEVSIM_PROFILE", OSTRANA_SOURCE_DIR "/tools/devsim/profiles/demo.json");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
