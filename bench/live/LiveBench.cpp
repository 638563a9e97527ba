// The live view at its fastest speed: one update step of the scope graph with 8 traces
// (scroll, new strip, 8 segments, and the paint that shows it), against a full redraw of
// the same graph from its histories; one refresh of the live page of the sample
// specification, without and with a paint of the whole page; and the decode of the sample
// live record, against a hand-written decode of the same fixed layout.
#include "BenchSupport.h"
#include "JvSimScope.h"
#include "UCore.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecLive.h"
#include "ULiveDataRecord.h"
#include "ULiveDeviceGUI.h"
#include "UQxApplication.h"
#include "UQxHash.h"
#include "USpecGUIOptions.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString kKey = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0F0E1D2C3B4A5968778695A4B3C2D1E0F");
constexpr int kLines = 8;
constexpr int kGraphWidth = 800;
constexpr int kGraphHeight = 400;

// A program root with the sample specification (without its script, which plays no part
// in the live view), signed, and a core for it.
class TBenchRoot
{
public:
    TBenchRoot()
    {
        QDir().mkpath(Path("bin/devices"));
        QByteArray demo = ReadAll(QStringLiteral(OSTRANA_SOURCE_DIR "/data/bin/devices/demo3001.dsx"));
        const qsizetype start = demo.indexOf("<script");
        const qsizetype end = demo.indexOf("</script>");
        if (start >= 0 && end > start)
            demo.remove(start, end + 9 - start);
        WriteAll(Path("bin/devices/demo3001.dsx"), demo);
        std::unique_ptr<TQxCryptographicHash> hash =
            CryptographicHashPool().GenerateByName(QStringLiteral("SHA-256"), ssSecure);
        hash->SetHMACKey(TQxBinaryData(kKey));
        const TQxBinaryData mac = hash->HMAC(demo);
        WriteAll(Path("bin/security.fac"),
                 "{\"version\":\"1.0\",\"files\":[{\"file\":\"devices/demo3001.dsx\","
                 "\"algorithm\":\"SHA-256\",\"signature\":\"" +
                     mac.AsString().toUtf8() + "\"}]}");
        TCoreSetup setup;
        setup.Root = FDir.path() + QLatin1Char('/');
        setup.AuthKey = kKey;
        setup.Portable = true;
        SetCore(std::make_unique<TCore>(setup));
        Spec.LoadFromFile(QStringLiteral("demo3001.dsx"));
    }
    ~TBenchRoot()
    {
        Spec.Close();
        TDeviceSpec::FreePool();
        TSpecGUIOptionsFile::FreeShared();
        SetCore(nullptr);
    }

    QString Path(const char* ARelative) const
    {
        return FDir.path() + QLatin1Char('/') + QString::fromUtf8(ARelative);
    }

    TDeviceSpec Spec;

private:
    QTemporaryDir FDir;
};

TBenchRoot* GRoot = nullptr;

void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    BenchRepeated(ABenchmark, benchmark::kMicrosecond, 0.5, 7);
}

// A graph of the live page's size and colours with 8 traces and a pen picture, shown.
struct TScope
{
    TScope()
    {
        Graph.resize(kGraphWidth, kGraphHeight);
        Graph.SetColor(0xF3D8C7);
        Graph.SetGridColor(0xECBB9D);
        Graph.SetBaseColor(clBlack);
        Graph.SetBaseLine(0);
        QImage pen(16, 16, QImage::Format_ARGB32_Premultiplied);
        pen.fill(Qt::transparent);
        QPainter(&pen).fillRect(2, 2, 12, 12, Qt::darkBlue);
        Graph.SetPenPicture(pen);
        Graph.SetPenVertOffset(15);
        Graph.SetLineOffsetUnit(jluAbsolute);
        Graph.SetLineOffset(16);
        for (int i = 0; i < kLines; ++i) {
            TJvScopeLine* line = Graph.Lines().Add();
            line->SetPositionUnit(jluAbsolute);
            line->SetColor(TColor(0x203040 * (i + 1)));
            line->SetText(QStringLiteral("12,5"));
        }
        Graph.show();
        Frame = QImage(Graph.size(), QImage::Format_RGB32);
        // A full history, as after a while of live view.
        for (int i = 0; i < kGraphWidth; ++i)
            Step();
    }
    void Step()
    {
        ++FTick;
        for (int i = 0; i < kLines; ++i) {
            const double value = std::sin(FTick * 0.05 + i) * 0.5 + 0.5;
            Graph.Lines()[i]->SetPosition(int(value * kGraphHeight / kLines) + i * kGraphHeight / kLines);
        }
        Graph.UpdateScope();
    }

    TJvSimScope Graph;
    QImage Frame;
    long FTick = 0;
};

// One update step as the live page makes it at each record: positions, scroll and the
// newest segments.
void ScopeUpdate8Lines(benchmark::State& AState)
{
    TScope scope;
    for (auto _ : AState)
        scope.Step();
}

// The same with the paint that shows the step (pens and texts included).
void ScopeUpdatePaint8Lines(benchmark::State& AState)
{
    TScope scope;
    for (auto _ : AState) {
        scope.Step();
        scope.Graph.render(&scope.Frame);
    }
}

// The peer: a full redraw of the 8 traces from their histories (what a resize costs).
void ScopeFullRedraw8Lines(benchmark::State& AState)
{
    TScope scope;
    for (auto _ : AState)
        scope.Graph.Clear();
}

// The sample specification's live record as the simulated device sends it.
QByteArray DemoRecord(int ATick)
{
    QByteArray record(16, '\0');
    auto put = [&](int AOffset, uint64_t AValue, int ASize) {
        for (int i = 0; i < ASize; ++i)
            record[AOffset + i] = char(AValue >> (8 * i));
    };
    put(0, 1000 + (ATick * 37) % 3000, 2);
    put(2, 240 + ATick % 40, 2);
    put(4, (ATick * 11) % 1000, 2);
    put(6, uint8_t(20 + ATick % 40), 1);
    put(7, (ATick * 17) & 0xFF, 1);
    put(8, 36000 + ATick, 4);
    put(12, 800 - ATick % 800, 2);
    put(14, (ATick * 4) & 0xFF, 1);
    put(15, ATick % 5, 1);
    return record;
}

// One refresh of the live page: value texts, trace positions and the graph's update step.
void LivePageRefresh(benchmark::State& AState)
{
    TLiveDeviceGUIFrame page(&GRoot->Spec);
    page.resize(1200, 600);
    page.show();
    TLiveDataRecord record(GRoot->Spec.Live()->DataStructure());
    int tick = 0;
    for (auto _ : AState) {
        record.Update(DemoRecord(++tick));
        page.RefreshLiveData(record);
    }
}

// The same with a paint of what a refresh changes: the graph and the element list.
void LivePageRefreshRepaint(benchmark::State& AState)
{
    TLiveDeviceGUIFrame page(&GRoot->Spec);
    page.resize(1200, 600);
    page.show();
    TLiveDataRecord record(GRoot->Spec.Live()->DataStructure());
    QWidget* list = page.ElementList()->viewport();
    QImage graphFrame(page.Graph()->size(), QImage::Format_RGB32);
    QImage listFrame(list->size(), QImage::Format_RGB32);
    int tick = 0;
    for (auto _ : AState) {
        record.Update(DemoRecord(++tick));
        page.RefreshLiveData(record);
        page.Graph()->render(&graphFrame);
        list->render(&listFrame);
    }
}

// The same with a paint of the whole page (list, graph and options column).
void LivePageRefreshPaint(benchmark::State& AState)
{
    TLiveDeviceGUIFrame page(&GRoot->Spec);
    page.resize(1200, 600);
    page.show();
    TLiveDataRecord record(GRoot->Spec.Live()->DataStructure());
    QImage frame(page.size(), QImage::Format_RGB32);
    int tick = 0;
    for (auto _ : AState) {
        record.Update(DemoRecord(++tick));
        page.RefreshLiveData(record);
        page.render(&frame);
    }
}

void RecordDecode(benchmark::State& AState)
{
    TLiveDataRecord record(GRoot->Spec.Live()->DataStructure());
    record.Update(DemoRecord(7));
    const int count = record.FieldCount();
    for (auto _ : AState) {
        double sum = 0;
        for (int i = 0; i < count; ++i)
            sum += record.GetValue(i);
        benchmark::DoNotOptimize(sum);
    }
}

// The peer: the same 14 fields read from their known places, written out by hand.
void RecordDecodeByHand(benchmark::State& AState)
{
    const QByteArray data = DemoRecord(7);
    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    for (auto _ : AState) {
        benchmark::DoNotOptimize(b);
        double sum = 0;
        sum += (b[0] | b[1] << 8) / 1000.0 - 1.0;
        sum += (b[2] | b[3] << 8) / 10.0;
        sum += b[4] | b[5] << 8;
        sum += int8_t(b[6]);
        sum += b[7] & 1;
        sum += b[7] >> 1 & 1;
        sum += b[7] >> 2 & 1;
        sum += b[7] >> 3 & 1;
        sum += b[7] >> 4;
        sum += uint32_t(b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24);
        sum += (b[12] | b[13] << 8) / 10.0;
        sum += b[14] & 3;
        sum += (int8_t(b[14]) >> 2) / 10.0;
        sum += b[15];
        benchmark::DoNotOptimize(sum);
    }
}

void RecordElementTexts(benchmark::State& AState)
{
    TLiveDataRecord record(GRoot->Spec.Live()->DataStructure());
    record.Update(DemoRecord(7));
    std::vector<const TDeviceSpecLiveElement*> elements;
    for (const auto& element : GRoot->Spec.Live()->Elements()) {
        const TDeviceSpecElementType type = element->SpecType();
        if (type == etNumber || type == etTime || type == etList)
            elements.push_back(element.get());
    }
    for (auto _ : AState) {
        for (const TDeviceSpecLiveElement* element : elements)
            benchmark::DoNotOptimize(record.ElementToStr(*element));
    }
}

BENCHMARK(ScopeUpdate8Lines)->Apply(Measured);
BENCHMARK(ScopeUpdatePaint8Lines)->Apply(Measured);
BENCHMARK(ScopeFullRedraw8Lines)->Apply(Measured);
BENCHMARK(LivePageRefresh)->Apply(Measured);
BENCHMARK(LivePageRefreshRepaint)->Apply(Measured);
BENCHMARK(LivePageRefreshPaint)->Apply(Measured);
BENCHMARK(RecordDecode)->Apply(Measured);
BENCHMARK(RecordDecodeByHand)->Apply(Measured);
BENCHMARK(RecordElementTexts)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TQxApplication app(argc, argv);
    TBenchRoot root;
    GRoot = &root;
    std::printf("graph %d x %d pixels, %d traces; live record of demo3001.dsx: %d fields\n", kGraphWidth,
                kGraphHeight, kLines, root.Spec.Live()->DataStructure().Count());
    benchmark::Initialize(&argc, argv);
    TBenchReporter reporter("%-58s %9.3f us  %7.2f\n");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetitions (time per step, and ratio to the peer):\n");
    reporter.PrintRatio("ScopeUpdate8Lines", "ScopeFullRedraw8Lines", "Scope update, 8 traces / full redraw");
    reporter.PrintRatio("ScopeUpdatePaint8Lines", "ScopeFullRedraw8Lines",
                        "Scope update and paint, 8 traces / full redraw");
    reporter.PrintRatio("LivePageRefresh", "ScopeUpdate8Lines", "Live page refresh / scope update");
    reporter.PrintRatio("LivePageRefreshRepaint", "ScopeUpdatePaint8Lines",
                        "Live page refresh and paint of graph and list / scope frame");
    reporter.PrintRatio("LivePageRefreshPaint", "ScopeUpdatePaint8Lines",
                        "Live page refresh and paint of the whole page / scope frame");
    reporter.PrintRatio("RecordDecode", "RecordDecodeByHand", "Decode of 14 fields / by hand");
    reporter.PrintRatio("RecordElementTexts", "RecordDecode", "Texts of 12 elements / decode");
    benchmark::Shutdown();
    GRoot = nullptr;
    return 0;
}
