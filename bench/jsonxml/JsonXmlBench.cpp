// Loads the same large generated documents with our classes and with reference parsers,
// and prints the ratios of the times.
#include "BenchSupport.h"
#include "UQxJSON.h"
#include "UQxXML.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// A firmware-index-like document of several MB: objects with names, numbers, texts,
// Booleans, nulls and nested arrays.
const QByteArray& JsonData()
{
    // Generated once on the first call, then shared by all JSON benchmarks and by the size printed
    // in main.
    static const QByteArray data = [] {
        QByteArray out = "{\"version\": \"1.2\", \"created\": 1700000000, \"files\": [\n";
        // 30,000 entries; each differs in its numbers, so no two entries are identical text.
        for (int i = 0; i < 30000; ++i) {
            // A comma before every entry but the first keeps the array valid JSON.
            if (i > 0)
                out += ",\n";
            out += "  {\"file\": \"firmware/device-" + QByteArray::number(i) +
                   ".fpj\", \"product-id\": " + QByteArray::number(3000 + i % 40) +
                   ", \"size\": " + QByteArray::number(123456 + i * 7) +
                   ", \"ratio\": " + QByteArray::number(0.125 * i, 'g', 17) +
                   ", \"signature\": \"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\", "
                   "\"label\": {\"de\": \"Größe \\u00e4 Nr. " +
                   QByteArray::number(i) + "\", \"en\": \"Size\\n" + QByteArray::number(i) +
                   "\"}, \"hardware\": [1, 2, 0, " + QByteArray::number(i % 9) +
                   "], \"valid\": true, \"note\": null}";
        }
        // Closes the files array and the top-level object.
        out += "\n]}\n";
        return out;
    }();
    return data;
}

// Every measurement is repeated; the ratios use the fastest repetition of each, which the
// other load on the machine disturbs least.
void Measured(benchmark::internal::Benchmark* ABenchmark)
{
    // Every benchmark in this file gets the same settings, with times reported in milliseconds.
    BenchRepeated(ABenchmark, benchmark::kMillisecond, 1, 5);
}

void JsonOurFile(benchmark::State& AState)
{
    // Buffer and file live inside the loop, so each iteration also times the teardown of the
    // loaded tree.
    for (auto _ : AState) {
        QBuffer stream;
        // QByteArray is implicitly shared, so this hands the buffer over without copying the
        // several MB.
        stream.setData(JsonData());
        stream.open(QIODevice::ReadOnly);
        TQxJSONFile file;
        file.LoadFromStream(&stream);
        // Reading the count uses the loaded tree, so the load cannot be dropped as unused.
        benchmark::DoNotOptimize(file.Root()->Values().Count());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * JsonData().size());
}

void JsonQJsonDocument(benchmark::State& AState)
{
    for (auto _ : AState) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(JsonData(), &error);
        // A failed parse marks the benchmark as errored instead of reporting the time of a partial
        // parse.
        if (error.error != QJsonParseError::NoError)
            AState.SkipWithError(error.errorString().toUtf8().constData());
        benchmark::DoNotOptimize(document.object().size());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * JsonData().size());
}

void JsonNlohmann(benchmark::State& AState)
{
    for (auto _ : AState) {
        // Parses straight from the byte range, with no copy into a std::string first.
        const nlohmann::json document =
            nlohmann::json::parse(JsonData().constData(), JsonData().constData() + JsonData().size());
        benchmark::DoNotOptimize(document.size());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * JsonData().size());
}

BENCHMARK(JsonOurFile)->Apply(Measured);
BENCHMARK(JsonQJsonDocument)->Apply(Measured);
BENCHMARK(JsonNlohmann)->Apply(Measured);

// A device-specification-like document of several MB.
const QByteArray& XmlData()
{
    // 25,000 number elements, each with attributes, an entity, two options, a comment and a text
    // element, followed by a CDATA section; so every reader meets attributes, entities, comments,
    // text and CDATA.
    static const QByteArray data = [] {
        QByteArray out =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<device-spec version=\"1.3\" revision=\"2.4.1\" product-id=\"3001\">\n  <settings>\n";
        for (int i = 0; i < 25000; ++i) {
            out += "    <number id=\"" + QByteArray::number(i) +
                   "\" size=\"2\" factor=\"/10\" prec=\"1\" "
                   "label=\"Druck " +
                   QByteArray::number(i) + "\" label:de=\"Größe Nr. " + QByteArray::number(i) +
                   "\" unit=\"bar\" group=\"g" + QByteArray::number(i % 17) +
                   "\">\n"
                   "      <option value=\"1\" label=\"Ja &amp; gut\"/>\n"
                   "      <option value=\"0\" label=\"Nein\"/>\n"
                   "      <!-- Kommentar -->\n"
                   "      <custom min=\"0.5\" max=\"12.75\">Freier Wert äöü</custom>\n"
                   "    </number>\n";
        }
        out += "  </settings>\n  <script type=\"jvpascal\"><![CDATA[begin end;]]></script>\n</device-spec>\n";
        return out;
    }();
    return data;
}

void XmlOurDom(benchmark::State& AState)
{
    for (auto _ : AState) {
        TQxSimpleXML xml;
        // Each iteration builds a fresh tree and destroys it at the end of the scope.
        xml.LoadFromBytes(XmlData());
        benchmark::DoNotOptimize(xml.Root().ItemCount());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * XmlData().size());
}

void XmlStreamReaderPass(benchmark::State& AState)
{
    for (auto _ : AState) {
        QXmlStreamReader reader(XmlData());
        reader.setNamespaceProcessing(false); // as our reader: "label:de" is a plain name
        qsizetype count = 0;
        while (!reader.atEnd()) {
            // Only the attributes of start elements are counted. The pass reads every token but
            // builds no tree, and is the baseline the DOM load is compared with.
            if (reader.readNext() == QXmlStreamReader::StartElement)
                count += reader.attributes().size();
        }
        // A reader error makes the benchmark report an error instead of a time.
        if (reader.hasError())
            AState.SkipWithError(reader.errorString().toUtf8().constData());
        benchmark::DoNotOptimize(count);
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * XmlData().size());
}

// The same load without the destruction of the document.
void XmlOurDomLoadOnly(benchmark::State& AState)
{
    for (auto _ : AState) {
        auto* xml = new TQxSimpleXML;
        xml->LoadFromBytes(XmlData());
        // Timing stops only around the delete, so the difference from XmlOurDom is the cost of
        // destroying the tree.
        AState.PauseTiming();
        delete xml;
        AState.ResumeTiming();
    }
}

BENCHMARK(XmlOurDom)->Apply(Measured);
BENCHMARK(XmlOurDomLoadOnly)->Apply(Measured);
BENCHMARK(XmlStreamReaderPass)->Apply(Measured);

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object exists for the whole run, before any document is generated or
    // parsed.
    QCoreApplication app(argc, argv);
    // Calling both generators here builds the documents before any measurement and prints their
    // sizes in decimal MB.
    std::printf("JSON document: %.1f MB, XML document: %.1f MB\n", JsonData().size() / 1e6,
                XmlData().size() / 1e6);
    benchmark::Initialize(&argc, argv);
    // This same reporter object is asked for the ratios after the run, so it must be the one
    // passed to RunSpecifiedBenchmarks.
    TBenchReporter reporter("%-48s %.2f\n", false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nRatios of the fastest repetitions (time of ours / time of the other; goal in brackets):\n");
    // Each ratio divides our time by the other's: 0.8 means ours takes 80 percent of the other's
    // time, within the goal of 1.0.
    reporter.PrintRatio("JsonOurFile", "JsonNlohmann", "JSON TQxJSONFile / nlohmann-json (<= 1.0)");
    reporter.PrintRatio("JsonOurFile", "JsonQJsonDocument", "JSON TQxJSONFile / QJsonDocument");
    reporter.PrintRatio("XmlOurDom", "XmlStreamReaderPass", "XML DOM / bare QXmlStreamReader (<= 1.5)");
    benchmark::Shutdown();
    return 0;
}
