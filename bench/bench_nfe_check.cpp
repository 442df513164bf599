// Loading sample 01 (41 lines, about 100 KB) into the model: the
// well-formedness check that runs before the read, the model read alone and
// both together (what TNFe::SetXMLString does), side by side with libxml2's
// tree parse and pugixml's parse of the same bytes, in one run.
//
// Targets: the check adds at most one libxml2 parse to the read; the read
// into the model stays within three pugixml parses. After the benchmarks the
// program prints both ratios. Every entry runs with the allocator set as the
// program sets it at start-up (KeepFreedMemoryForReuse) and after a warm-up,
// so that no entry pays page faults on memory the heap handed back to the
// kernel after the entry before it.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "app/MemoryTuning.h"
#include "bench/BenchSupport.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"

namespace {

constexpr int kLines = 41;

const std::string& Sample() {
    static const std::string sample = vrel::bench::ReadSample("01_");
    return sample;
}

enum TSlot { kLibxml2, kPugixml, kCheck, kRead, kCheckAndRead, kSlots };
// Mean seconds per iteration of each repetition; the summary uses the medians.
vrel::bench::Repetitions gSeconds[kSlots];
constexpr double kWarmUpSeconds = 0.2;

// Runs `body` for every iteration and keeps the mean time per iteration.
template <typename Body>
void Measure(benchmark::State& state, TSlot slot, Body body) {
    const std::string& text = Sample();
    if (text.empty()) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body(text);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    gSeconds[slot].Add(elapsed.count() / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_Libxml2Parse(benchmark::State& state) {
    Measure(state, kLibxml2, [&state](const std::string& text) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "nfe.xml", nullptr, XML_PARSE_NONET);
        if (doc == nullptr) state.SkipWithError("libxml2 did not parse the document");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    });
}
BENCHMARK(BM_Libxml2Parse)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

void BM_PugixmlParse(benchmark::State& state) {
    Measure(state, kPugixml, [&state](const std::string& text) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("pugixml did not parse the document");
        benchmark::DoNotOptimize(doc.first_child());
    });
}
BENCHMARK(BM_PugixmlParse)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

void BM_WellFormedCheck(benchmark::State& state) {
    Measure(state, kCheck, [](const std::string& text) { benchmark::DoNotOptimize(vrel::WellFormedXmlRoot(text)); });
}
BENCHMARK(BM_WellFormedCheck)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

void BM_ModelRead(benchmark::State& state) {
    Measure(state, kRead, [&state](const std::string& text) {
        vrel::TNFe nfe;
        vrel::TNFeR reader(&nfe);
        reader.Leitor().SetArquivo(text);
        reader.LerXml();
        if (nfe.Det.Count() != kLines) state.SkipWithError("wrong number of lines read");
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    });
}
BENCHMARK(BM_ModelRead)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

void BM_CheckAndModelRead(benchmark::State& state) {
    Measure(state, kCheckAndRead, [&state](const std::string& text) {
        vrel::TNFe nfe;
        nfe.SetXMLString(text);
        if (nfe.Det.Count() != kLines) state.SkipWithError("wrong number of lines read");
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    });
}
BENCHMARK(BM_CheckAndModelRead)->MinWarmUpTime(kWarmUpSeconds)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up, for every entry alike
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();

    const auto us = [](TSlot slot) { return gSeconds[slot].Median() * 1e6; };
    const std::string runs = gSeconds[kRead].Describe();
    if (us(kLibxml2) > 0 && us(kCheckAndRead) > 0 && us(kRead) > 0)
        std::printf("check added to the read: %.1f us = %.2f libxml2 parses (%.1f us) (target <= 1; %s)\n",
                    us(kCheckAndRead) - us(kRead), (us(kCheckAndRead) - us(kRead)) / us(kLibxml2), us(kLibxml2),
                    runs.c_str());
    if (us(kPugixml) > 0 && us(kRead) > 0)
        std::printf("model read %.1f us = %.2f pugixml parses (%.1f us) (target <= 3; %s); with the check %.2f\n",
                    us(kRead), us(kRead) / us(kPugixml), us(kPugixml), runs.c_str(), us(kCheckAndRead) / us(kPugixml));
    return 0;
}
