// Reading an NF-e into the in-memory model, side by side with pugixml's and
// libxml2's parse of the same bytes from memory (pugixml with its default
// options, libxml2 a tree parse; nothing read out of either).
//
// The model read is measured twice: the reader alone (TNFeR::LerXml on the
// text) and TNFe::SetXMLString (the well-formedness
// check, then the reader).
//
// Documents: sample 01 of the shared folder (41 lines, about 100 KB), and
// invoices of 1 line (12 KB) and 990 lines made from it by keeping or
// repeating its det elements with renumbered nItem. After the benchmarks the
// program prints the ratio of the model read to each parse, and the 990-line
// read time over the 41-line one, from the medians of the repetitions (with
// --benchmark_repetitions=N), and how many there were.
//
// BM_ReaderBesidePugixml is the like-for-like comparison: the reader and
// pugixml's parse of the same bytes in turn within each iteration, each side
// timed by the thread's CPU time, the side that goes first changing every
// iteration; its summary line gives the median of the iterations' ratios.
//
// How the parsers are measured: every entry runs in the same process with
// the allocator set as the program sets it at start-up
// (KeepFreedMemoryForReuse: freed memory stays in the heap), and runs a
// warm-up before it is timed. With the C library's defaults the top of the
// heap is handed back to the kernel whenever enough is freed, and each run
// then pays page faults on memory it touches again: pugixml's parse of
// sample 01 measured 50 to 900 us and the model read 240 to 1,500 us
// depending on what had run before in the process, so the ratio measured
// the kernel more than the parsers.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/MemoryTuning.h"
#include "bench/BenchSupport.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"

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

// The documents read: a one-line invoice, sample 01 as it is, a 990-line invoice.
constexpr int kLineCounts[] = {1, 41, 990};
constexpr int kSlots = 3;

int Slot(int lines) { return lines == 1 ? 0 : lines == 41 ? 1 : 2; }

const std::string& Document(int lines) {
    static const std::string one = Generated(1);
    static const std::string sample = vrel::bench::ReadSample("01_");
    static const std::string big = Generated(990);
    const std::string* documents[kSlots] = {&one, &sample, &big};
    return *documents[Slot(lines)];
}

// Mean time per iteration of each repetition of each benchmark; the
// summary uses their medians.
vrel::bench::Repetitions gReadSeconds[kSlots];
vrel::bench::Repetitions gReaderSeconds[kSlots];
vrel::bench::Repetitions gParseSeconds[kSlots];
vrel::bench::Repetitions gPugixmlSeconds[kSlots];
constexpr double kWarmUpSeconds = 0.2;

// Runs `body` on the document of state.range(0) lines for every iteration
// and keeps the mean time per iteration of the run in `seconds` (one entry
// per document).
template <typename Body>
void Measure(benchmark::State& state, vrel::bench::Repetitions (&seconds)[kSlots], Body body) {
    const int lines = static_cast<int>(state.range(0));
    const std::string& text = Document(lines);
    if (text.empty()) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body(text, lines);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    seconds[Slot(lines)].Add(elapsed.count() / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadNFe(benchmark::State& state) {
    Measure(state, gReadSeconds, [&state](const std::string& text, int lines) {
        vrel::TNFe nfe;
        nfe.SetXMLString(text);
        if (nfe.Det.Count() != lines) state.SkipWithError("wrong number of lines read");
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    });
}
BENCHMARK(BM_ReadNFe)->Arg(1)->Arg(41)->Arg(990)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

// One read by the reader alone, model construction included; a function of
// its own so that a profile can be limited to it (valgrind --tool=callgrind
// --toggle-collect='*ReaderRead*'). False when the lines read are not `lines`.
[[gnu::noinline]] bool ReaderRead(const std::string& text, int lines) {
    vrel::TNFe nfe;
    vrel::TNFeR reader(&nfe);
    reader.Leitor().SetArquivo(text);
    reader.LerXml();
    benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    return nfe.Det.Count() == lines;
}

// pugixml's parse of the same bytes, likewise.
[[gnu::noinline]] bool PugixmlParse(const std::string& text) {
    pugi::xml_document doc;
    const bool parsed = static_cast<bool>(doc.load_buffer(text.data(), text.size()));
    benchmark::DoNotOptimize(doc.first_child());
    return parsed;
}

void BM_ReaderOnly(benchmark::State& state) {
    Measure(state, gReaderSeconds, [&state](const std::string& text, int lines) {
        if (!ReaderRead(text, lines)) state.SkipWithError("wrong number of lines read");
    });
}
BENCHMARK(BM_ReaderOnly)->Arg(1)->Arg(41)->Arg(990)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

void BM_PugixmlParse(benchmark::State& state) {
    Measure(state, gPugixmlSeconds, [&state](const std::string& text, int) {
        if (!PugixmlParse(text)) state.SkipWithError("pugixml did not parse the document");
    });
}
BENCHMARK(BM_PugixmlParse)->Arg(1)->Arg(41)->Arg(990)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

// The reader and pugixml in turn, in one run: each iteration times a batch
// of reads and a batch of parses of the same document by the thread's CPU
// time, the side that goes first changing every iteration. The ratio of
// each iteration is kept; `reader/pugixml` is their median.
vrel::bench::Repetitions gAlternatedRatio[kSlots];
vrel::bench::TimingRepetitions gAlternatedReader[kSlots], gAlternatedPugixml[kSlots];

void BM_ReaderBesidePugixml(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string& text = Document(lines);
    if (text.empty()) return state.SkipWithError("sample 01 is absent from the shared folder");
    // About a millisecond of pugixml per batch.
    const int batch = lines == 1 ? 100 : lines == 41 ? 20 : 1;
    const auto reads = [&] {
        const vrel::bench::Stopwatch watch;
        bool ok = true;
        for (int i = 0; i < batch; ++i) ok = ReaderRead(text, lines) && ok;
        vrel::bench::Timing t = watch.Elapsed();
        return ok ? t : vrel::bench::Timing{-1, -1};
    };
    const auto parses = [&] {
        const vrel::bench::Stopwatch watch;
        bool ok = true;
        for (int i = 0; i < batch; ++i) ok = PugixmlParse(text) && ok;
        vrel::bench::Timing t = watch.Elapsed();
        return ok ? t : vrel::bench::Timing{-1, -1};
    };
    // Warm-up of both sides, as the other entries have.
    for (int i = 0; i < 5; ++i) {
        reads();
        parses();
    }
    const int slot = Slot(lines);
    bool readerFirst = true;
    for (auto _ : state) {
        const auto [reader, pugixml] = vrel::bench::InTurn(readerFirst, reads, parses);
        if (reader.cpu < 0 || pugixml.cpu <= 0) {
            state.SkipWithError("a read or a parse failed");
            break;
        }
        gAlternatedReader[slot].Add({reader.wall / batch, reader.cpu / batch});
        gAlternatedPugixml[slot].Add({pugixml.wall / batch, pugixml.cpu / batch});
        gAlternatedRatio[slot].Add(reader.cpu / pugixml.cpu);
    }
    state.counters["reader_cpu_us"] = gAlternatedReader[slot].cpu.Median() * 1e6;
    state.counters["pugixml_cpu_us"] = gAlternatedPugixml[slot].cpu.Median() * 1e6;
    state.counters["reader/pugixml"] = gAlternatedRatio[slot].Median();
}
BENCHMARK(BM_ReaderBesidePugixml)->Arg(1)->Arg(41)->Arg(990)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_Libxml2Parse(benchmark::State& state) {
    Measure(state, gParseSeconds, [&state](const std::string& text, int) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "nfe.xml", nullptr, 0);
        if (doc == nullptr) state.SkipWithError("libxml2 did not parse the document");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    });
}
BENCHMARK(BM_Libxml2Parse)->Arg(1)->Arg(41)->Arg(990)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up, for every entry alike
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();

    const double read41 = gReadSeconds[Slot(41)].Median(), parse41 = gParseSeconds[Slot(41)].Median();
    const double read990 = gReadSeconds[Slot(990)].Median(), parse990 = gParseSeconds[Slot(990)].Median();
    std::printf("measured in one process with the program's allocator setting (freed memory kept), "
                "after a warm-up of %.1f s per entry; pugixml and libxml2 parse the same bytes from memory\n",
                kWarmUpSeconds);
    for (const int lines : kLineCounts) {
        const int slot = Slot(lines);
        const double reader = gReaderSeconds[slot].Median(), pugi = gPugixmlSeconds[slot].Median();
        const double read = gReadSeconds[slot].Median();
        if (reader <= 0 || pugi <= 0) continue;
        std::printf("%d lines: reader %.1f us = %.2f pugixml parses (%.1f us) (wall clock, %s, pugixml %s); "
                    "SetXMLString (check and reader) %.1f us = %.2f\n",
                    lines, reader * 1e6, reader / pugi, pugi * 1e6, gReaderSeconds[slot].Describe().c_str(),
                    gPugixmlSeconds[slot].Describe().c_str(), read * 1e6, read / pugi);
    }
    for (const int lines : kLineCounts) {
        const int slot = Slot(lines);
        if (gAlternatedRatio[slot].Empty()) continue;
        const vrel::bench::Timing reader = gAlternatedReader[slot].Median(), pugi = gAlternatedPugixml[slot].Median();
        std::printf("%d lines, alternated (thread CPU, %s; load %s): reader %.1f us, pugixml %.1f us, "
                    "reader/pugixml %.2f (median of the iterations' ratios)\n",
                    lines, gAlternatedRatio[slot].Describe("iteration").c_str(), vrel::bench::LoadAverage().c_str(),
                    reader.cpu * 1e6, pugi.cpu * 1e6, gAlternatedRatio[slot].Median());
    }
    if (read41 > 0 && parse41 > 0)
        std::printf("41 lines: SetXMLString %.1f us, libxml2 parse %.1f us, ratio %.2f (%s)\n", read41 * 1e6,
                    parse41 * 1e6, read41 / parse41, gReadSeconds[Slot(41)].Describe().c_str());
    if (read990 > 0 && parse990 > 0)
        std::printf("990 lines: SetXMLString %.1f us, libxml2 parse %.1f us, ratio %.2f (%s)\n", read990 * 1e6,
                    parse990 * 1e6, read990 / parse990, gReadSeconds[Slot(990)].Describe().c_str());
    if (read41 > 0 && read990 > 0)
        std::printf("scaling: 990-line SetXMLString / 41-line SetXMLString = %.1f (%s)\n", read990 / read41,
                    gReadSeconds[Slot(990)].Describe().c_str());
    return 0;
}
