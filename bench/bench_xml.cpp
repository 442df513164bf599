// The XML reader and writer on an invoice-sized document: walking 990 item
// groups one by one must stay linear in the document size, and so must
// writing them, with and without the TXT twin.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/vogGerador.h"
#include "foundation/vogLeitor.h"
#include "nfe_model/vogLayoutTXT.h"

namespace {

// Items are numbered from 1, in both nItem and cProd, so item 7 carries nItem 7 and cProd P7. The
// single vNF comes after the last item, and BM_LeitorFieldInLargeGroup relies on that position.
// With zero items the result has no det group at all.
std::string InvoiceWithItems(int items) {
    std::string doc = "<nfeProc><NFe><infNFe versao=\"4.00\" Id=\"NFe1\"><ide><cNF>1</cNF></ide>";
    for (int i = 1; i <= items; ++i) {
        doc += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>P" + std::to_string(i) +
               "</cProd><xProd>Produto de teste com descri&#xE7;&#xE3;o &amp; medidas</xProd><NCM>22021000</NCM>"
               "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>10.5000000000</vUnCom>"
               "<vProd>21.00</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
               "<modBC>3</modBC><vBC>21.00</vBC><pICMS>18.00</pICMS><vICMS>3.78</vICMS></ICMS00></ICMS>"
               "</imposto></det>";
    }
    return doc + "<total><ICMSTot><vNF>1.00</vNF></ICMSTot></total></infNFe></NFe></nfeProc>";
}

// Every item extracted by its index and three of its fields read.
void BM_LeitorWalkItems(benchmark::State& state) {
    // The registered sizes are 99 and 990, so a linear walk should take about ten times as long on
    // the second.
    const int items = static_cast<int>(state.range(0));
    vrel::TLeitor leitor;
    // The document is built and handed over once, outside the timed loop. The iterations walk the
    // same text again and again.
    leitor.SetArquivo(InvoiceWithItems(items));
    for (auto _ : state) {
        leitor.rExtrai(1, "infNFe");
        int found = 0;
        // The index is 1-based and the first empty result ends the walk. For 990 items that makes
        // 991 calls, the last of them finding nothing.
        while (!leitor.rExtrai(2, "det", "", found + 1).empty()) {
            leitor.rExtrai(3, "prod");
            // One field of each kind is read: text with character references, a decimal and an
            // integer. DoNotOptimize keeps the results in use, so the reads cannot be dropped.
            benchmark::DoNotOptimize(leitor.rCampo(vrel::tcStr, "xProd"));
            benchmark::DoNotOptimize(leitor.rCampo(vrel::tcDe4, "qCom"));
            benchmark::DoNotOptimize(leitor.rCampo(vrel::tcInt, "CFOP"));
            ++found;
        }
        // A walk that stopped early would look fast, so a wrong count is reported as an error
        // instead of passing as a good time.
        if (found != items) state.SkipWithError("wrong item count");
    }
    // With bytes as the measure, a linear walk shows about the same rate for both sizes, while a
    // quadratic one would drop roughly tenfold at 990 items.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(leitor.Arquivo().size()));
}
BENCHMARK(BM_LeitorWalkItems)->Arg(99)->Arg(990)->Unit(benchmark::kMillisecond);

// Fields read straight from the whole document, the largest group a reader meets.
void BM_LeitorFieldInLargeGroup(benchmark::State& state) {
    vrel::TLeitor leitor;
    leitor.SetArquivo(InvoiceWithItems(990));
    leitor.GroupRestore(false);
    // vNF occurs once, behind the 990 items, so a search from the front has to pass every one of
    // them before it finds the field.
    for (auto _ : state) benchmark::DoNotOptimize(leitor.rCampo(vrel::tcDe2, "vNF"));
}
BENCHMARK(BM_LeitorFieldInLargeGroup)->Unit(benchmark::kMicrosecond);

// An item list written with the usual field kinds.
void BM_GeradorWriteItems(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new generator for each iteration starts with empty output, so the text does not pile
        // up from one pass to the next. Its construction and destruction are part of the measured
        // time.
        vrel::TGerador g;
        // An opening call may carry attributes behind the group name. The closing call takes a
        // slash and the bare name, so the calls must pair up in nesting order: prod closes before
        // det, and det before infNFe.
        g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "A01");
        for (int i = 1; i <= items; ++i) {
            g.wGrupo("det nItem=\"" + std::to_string(i) + "\"", "H01");
            g.wGrupo("prod", "I01");
            g.wCampo(vrel::tcStr, "I02", "cProd", 1, 60, 1, "P" + std::to_string(i));
            // The accented letters and the bare ampersand give the writer text that is not plain
            // ASCII and needs escaping in XML.
            g.wCampo(vrel::tcStr, "I04", "xProd", 1, 120, 1, "Produto de teste com descrição & medidas");
            g.wCampo(vrel::tcInt, "I08", "CFOP", 4, 4, 1, 5102);
            g.wCampo(vrel::tcDe4, "I10", "qCom", 1, 15, 1, 2.0);
            g.wCampo(vrel::tcDe10, "I10a", "vUnCom", 1, 21, 1, 10.5);
            g.wCampo(vrel::tcDe2, "I11", "vProd", 1, 15, 1, 21.0);
            g.wGrupo("/prod");
            g.wGrupo("/det");
        }
        g.wGrupo("/infNFe");
        benchmark::DoNotOptimize(g.ArquivoFormatoXML.size());
    }
}
BENCHMARK(BM_GeradorWriteItems)->Arg(99)->Arg(990)->Unit(benchmark::kMillisecond);

// The TXT twin of an item list on the NF-e 4.00 record templates: each item
// opens its det, prod, imposto, ICMS, PIS and COFINS groups (a dozen records)
// and fills some twenty fields, as the NF-e writer does. The time per item
// must not grow with the number of items (the fitted complexity is N).
void BM_GeradorTxtTwinItems(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    // The template text is built once outside the loop, but each new generator loads it again.
    // That fixed cost per iteration weighs more in the 41-item run than in the 4000-item run.
    const std::string layout = vrel::BuildLayoutTXT("4.00");
    std::size_t txtBytes = 0;
    for (auto _ : state) {
        vrel::TGerador g;
        g.LayoutArquivoTXT.SetText(layout);
        g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "A01");
        g.wGrupo("ide", "B01");
        g.wCampo(vrel::tcInt, "B02", "cUF", 2, 2, 1, 35);
        g.wCampo(vrel::tcStr, "B04", "natOp", 1, 60, 1, "Venda");
        g.wGrupo("/ide");
        for (int i = 1; i <= items; ++i) {
            g.wGrupo("det nItem=\"" + std::to_string(i) + "\"", "H01");
            g.wGrupo("prod", "I01");
            g.wCampo(vrel::tcStr, "I02", "cProd", 1, 60, 1, "P" + std::to_string(i));
            g.wCampo(vrel::tcStr, "I03", "cEAN", 0, 14, 1, "SEM GTIN");
            g.wCampo(vrel::tcStr, "I04", "xProd", 1, 120, 1, "Produto de teste com descrição & medidas");
            g.wCampo(vrel::tcStr, "I05", "NCM", 2, 8, 1, "22021000");
            g.wCampo(vrel::tcInt, "I08", "CFOP", 4, 4, 1, 5102);
            g.wCampo(vrel::tcStr, "I09", "uCom", 1, 6, 1, "UN");
            g.wCampo(vrel::tcDe4, "I10", "qCom", 1, 15, 1, 2.0);
            g.wCampo(vrel::tcDe10, "I10a", "vUnCom", 1, 21, 1, 10.5);
            g.wCampo(vrel::tcDe2, "I11", "vProd", 1, 15, 1, 21.0);
            g.wCampo(vrel::tcInt, "I17b", "indTot", 1, 1, 1, 1);
            g.wGrupo("/prod");
            g.wGrupo("imposto", "M01");
            g.wGrupo("ICMS", "N01");
            g.wGrupo("ICMS00", "N02");
            g.wCampo(vrel::tcInt, "N11", "orig", 1, 1, 1, 0);
            g.wCampo(vrel::tcStr, "N12", "CST", 2, 2, 1, "00");
            g.wCampo(vrel::tcInt, "N13", "modBC", 1, 1, 1, 3);
            // The amounts agree with each other: 2 units at 10.50 give 21.00, and 18% of that is
            // 3.78. Further down, 1.65% gives 0.35 and 7.6% gives 1.60 after rounding.
            g.wCampo(vrel::tcDe2, "N15", "vBC", 1, 15, 1, 21.0);
            g.wCampo(vrel::tcDe2, "N16", "pICMS", 1, 5, 1, 18.0);
            g.wCampo(vrel::tcDe2, "N17", "vICMS", 1, 15, 1, 3.78);
            g.wGrupo("/ICMS00");
            g.wGrupo("/ICMS");
            g.wGrupo("PIS", "Q01");
            g.wGrupo("PISAliq", "Q02");
            // CST is written three times per item, under the ids N12, Q06 and S06, and vBC
            // likewise under N15, Q07 and S07. The field name alone does not tell them apart, so
            // the ids must stay distinct.
            g.wCampo(vrel::tcStr, "Q06", "CST", 2, 2, 1, "01");
            g.wCampo(vrel::tcDe2, "Q07", "vBC", 1, 15, 1, 21.0);
            g.wCampo(vrel::tcDe2, "Q08", "pPIS", 1, 5, 1, 1.65);
            g.wCampo(vrel::tcDe2, "Q09", "vPIS", 1, 15, 1, 0.35);
            g.wGrupo("/PISAliq");
            g.wGrupo("/PIS");
            g.wGrupo("COFINS", "S01");
            g.wGrupo("COFINSAliq", "S02");
            g.wCampo(vrel::tcStr, "S06", "CST", 2, 2, 1, "01");
            g.wCampo(vrel::tcDe2, "S07", "vBC", 1, 15, 1, 21.0);
            g.wCampo(vrel::tcDe2, "S08", "pCOFINS", 1, 5, 1, 7.6);
            g.wCampo(vrel::tcDe2, "S11", "vCOFINS", 1, 15, 1, 1.6);
            g.wGrupo("/COFINSAliq");
            g.wGrupo("/COFINS");
            g.wGrupo("/imposto");
            // H01 is the id det was opened with. The next field stands directly in det, after
            // imposto has been closed, so the level is set to det's id before it is written.
            g.IDNivel = "H01";
            // Every third item has a text, such as "lote 3" and "lote 6", and the others pass an
            // empty string. In the 41-item run 13 items are filled, so both cases are exercised.
            g.wCampo(vrel::tcStr, "V01", "infAdProd", 0, 500, 0, i % 3 == 0 ? "lote " + std::to_string(i) : "");
            g.wGrupo("/det");
        }
        g.wGrupo("/infNFe");
        // This call comes after the last group is closed and before the TXT size is read, with the
        // same value as the Id attribute above. It is inside the timed loop, so its cost counts
        // towards the fitted complexity.
        g.gtAjustarRegistros("NFe1");
        txtBytes = g.ArquivoFormatoTXT.size();
        benchmark::DoNotOptimize(txtBytes);
    }
    // Gives the fit its N for this run. Without it the times of the four sizes could not be
    // related to the number of items.
    state.SetComplexityN(items);
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * items, benchmark::Counter::kIsRate);
    // Holds the size from the last iteration, which is enough because each iteration writes the
    // same items. A zero here would show that no TXT was produced and that the timing covers the
    // XML alone.
    state.counters["txt_bytes"] = static_cast<double>(txtBytes);
}
// Complexity() without an argument picks the best-fitting curve over the four sizes and only
// reports it. A result worse than N does not fail the run, so it has to be read in the output.
BENCHMARK(BM_GeradorTxtTwinItems)->Arg(41)->Arg(200)->Arg(990)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
