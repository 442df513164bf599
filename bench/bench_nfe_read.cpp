// Reading an NF-e into the in-memory model, side by side with libxml2
// parsing the same bytes (a tree parse, nothing read out of it).
//
// Documents: sample 01 of the shared folder (41 lines, about 100 KB) and an
// invoice of 990 lines made from it by repeating its det elements with
// renumbered nItem. After the benchmarks the program prints the ratio of the
// model read to the libxml2 parse, and the 990-line read time over the
// 41-line one, from the medians of the repetitions (with
// --benchmark_repetitions=N), and how many there were.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchSupport.h"
#include "nfe_model/vogNFe.h"

namespace {

// Sample 01 with its det elements repeated until the invoice has `lines`
// lines, numbered 1 to `lines`.
std::string Generated(int lines) {
    const std::string sample = vrel::bench::ReadSample("01_");
    const std::size_t first = sample.find("<det nItem=");
    const std::size_t totals = sample.find("<total>");
    if (first == std::string::npos || totals == std::string::npos) return {};
    std::vector<std::string> dets;
    for (std::size_t at = first; at < totals;) {
        const std::size_t start = sample.find("<det nItem=", at);
        if (start == std::string::npos || start > totals) break;
        const std::size_t end = sample.find("</det>", start) + 6;
        std::string det = sample.substr(start, end - start);
        det = det.substr(det.find('>') + 1);  // the line without its start tag
        dets.push_back(det);
        at = end;
    }
    std::string text = sample.substr(0, first);
    for (int n = 1; n <= lines; ++n) {
        text += "<det nItem=\"" + std::to_string(n) + "\">";
        text += dets[static_cast<std::size_t>(n - 1) % dets.size()];
        text += "\n";
    }
    text += sample.substr(totals);
    return text;
}

const std::string& Document(int lines) {
    static const std::string sample = vrel::bench::ReadSample("01_");
    static const std::string big = Generated(990);
    return lines == 41 ? sample : big;
}

// Mean time per iteration of each repetition of each benchmark; the
// summary uses their medians.
vrel::bench::Repetitions gReadSeconds[2];
vrel::bench::Repetitions gParseSeconds[2];

int Slot(int lines) { return lines == 41 ? 0 : 1; }

void BM_ReadNFe(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string& text = Document(lines);
    if (text.empty()) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vrel::TNFe nfe;
        nfe.SetXMLString(text);
        if (nfe.Det.Count() != lines) state.SkipWithError("wrong number of lines read");
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    gReadSeconds[Slot(lines)].Add(elapsed.count() / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadNFe)->Arg(41)->Arg(990)->Unit(benchmark::kMicrosecond);

void BM_Libxml2Parse(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string& text = Document(lines);
    if (text.empty()) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "nfe.xml", nullptr, 0);
        if (doc == nullptr) state.SkipWithError("libxml2 did not parse the document");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    gParseSeconds[Slot(lines)].Add(elapsed.count() / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Libxml2Parse)->Arg(41)->Arg(990)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();

    const double read41 = gReadSeconds[0].Median(), parse41 = gParseSeconds[0].Median();
    const double read990 = gReadSeconds[1].Median(), parse990 = gParseSeconds[1].Median();
    if (read41 > 0 && parse41 > 0)
        std::printf("41 lines: model read %.1f us, libxml2 parse %.1f us, ratio %.2f (target <= 2; %s)\n",
                    read41 * 1e6, parse41 * 1e6, read41 / parse41, gReadSeconds[0].Describe().c_str());
    if (read990 > 0 && parse990 > 0)
        std::printf("990 lines: model read %.1f us, libxml2 parse %.1f us, ratio %.2f (%s)\n", read990 * 1e6,
                    parse990 * 1e6, read990 / parse990, gReadSeconds[1].Describe().c_str());
    if (read41 > 0 && read990 > 0)
        std::printf("scaling: 990-line read / 41-line read = %.1f (target <= 30; %s)\n", read990 / read41,
                    gReadSeconds[1].Describe().c_str());
    return 0;
}
