// Replacing and escaping in large texts: the fast replace against the plain
// run-time replace, entity escaping and markup stripping.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/StrUtilsEx.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "platform/Text.h"

namespace {

// About `bytes` of invoice-like XML with accented text and ampersands.
std::string SampleXml(std::size_t bytes) {
    // One copy holds two bare ampersands and one "Parafuso", so the number of matches grows in
    // step with the text. Escaping both ampersands makes a copy 8 bytes longer.
    const std::string item =
        "<det nItem=\"1\"><prod><cProd>001</cProd><xProd>Parafuso & Porca ação</xProd>"
        "<vProd>10.00</vProd></prod><infAdProd>Lote 7 & 8</infAdProd></det>\n";
    std::string xml;
    // Whole copies are added while the text is still shorter than asked, so it ends less than one
    // item past `bytes`. The extra item in the reservation covers that overshoot without a
    // reallocation.
    xml.reserve(bytes + item.size());
    while (xml.size() < bytes) xml += item;
    return xml;
}

void BM_ReplaceTextFastAll(benchmark::State& state) {
    const std::string xml = SampleXml(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::ReplaceTextFast(xml, "&", "&amp;", vrel::TReplaceFlags{vrel::rfReplaceAll}));
    }
    // The rate counts input bytes by the real size of the text, because the sample runs slightly
    // past the requested 1048576.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ReplaceTextFastAll)->Arg(1 << 20);

// Text, pattern and flags match those of BM_ReplaceTextFastAll, so the two rates compare directly.
// A change to one must be made in the other.
void BM_StringReplaceAll(benchmark::State& state) {
    const std::string xml = SampleXml(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel::StringReplace(xml, "&", "&amp;", vrel::TReplaceFlags{vrel::rfReplaceAll}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_StringReplaceAll)->Arg(1 << 20);

void BM_ReplaceTextFastIgnoreCase(benchmark::State& state) {
    const std::string xml = SampleXml(static_cast<std::size_t>(state.range(0)));
    // The sample spells the word "Parafuso" and the pattern is in capitals, so without
    // rfIgnoreCase there would be nothing to find.
    const vrel::TReplaceFlags flags{vrel::rfReplaceAll, vrel::rfIgnoreCase};
    for (auto _ : state) benchmark::DoNotOptimize(vrel::ReplaceTextFast(xml, "PARAFUSO", "Prego", flags));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_ReplaceTextFastIgnoreCase)->Arg(1 << 20);

void BM_EncodeEntities(benchmark::State& state) {
    const std::string xml = SampleXml(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vrel::ConvertXmlEntities(xml, false, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_EncodeEntities)->Arg(1 << 20);

void BM_DecodeEntities(benchmark::State& state) {
    // The input is escaped once, ahead of the timed loop, so that only decoding is measured. The
    // rate below therefore uses the longer, escaped size.
    const std::string escaped = vrel::ConvertXmlEntities(SampleXml(static_cast<std::size_t>(state.range(0))), false, true);
    for (auto _ : state) benchmark::DoNotOptimize(vrel::ConvertXmlEntities(escaped, true, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped.size()));
}
BENCHMARK(BM_DecodeEntities)->Arg(1 << 20);

void BM_StripMarkupTags(benchmark::State& state) {
    const std::string xml = SampleXml(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vrel::StripMarkupTags(xml));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_StripMarkupTags)->Arg(1 << 20);

}  // namespace
BENCHMARK_MAIN();
