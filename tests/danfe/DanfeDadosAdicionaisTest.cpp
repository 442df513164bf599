// A rule of the page-1 fit the sweeps do not see: an additional data box
// grown to its text gives that growth back before any box above it is made
// smaller.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DanfeSupport.h"

namespace vrel::test {
namespace {

class DanfeDadosAdicionais : public DanfeTest {};

// Sample 01 with three items fits page 1 at the designed sizes; with a
// complementary text of thousands of characters and the box grown to it,
// the box gives its growth back (its text continues after the items) and
// every box above it prints where it prints without the growth: no row or
// value above it made smaller.
TEST_F(DanfeDadosAdicionais, TheGrownAdditionalDataGivesItsGrowthBackBeforeAnyBoxShrinks) {
    for (const auto& [tipo, nome] : {std::pair{tiRetrato, "retrato"}, std::pair{tiPaisagem, "paisagem"}}) {
        SCOPED_TRACE(nome);
        auto nota = NotaComItens(c.Nota(0), 3, true);
        std::string longo;
        for (int i = 0; longo.size() < 4000; ++i) longo += "observacao" + std::to_string(i) + " ";
        nota->InfAdic.infCpl = longo;
        danfe.SetTipoDANFE(tipo);
        std::map<bool, std::vector<PdfWord>> acima;  // page 1's words above the items, per option
        for (const bool expandir : {false, true}) {
            danfe.ExpandirDadosAdicionaisAuto = expandir;
            danfe.ImprimirDANFEPDF(nota.get());
            const std::string pdf =
                GuardarPdf(danfe.ArquivoPDF(), dir.path(), std::string("dados-") + nome + (expandir ? "-expandido" : ""));
            const std::vector<PdfWord> pagina = PdfWords(pdf, 1);
            // the boxes: above the items' heading
            double itens = 1e9;
            for (const PdfWord& w : pagina)
                if (w.text == "CFOP") itens = std::min(itens, w.yMin);
            ASSERT_LT(itens, 1e9);
            for (const PdfWord& w : pagina)
                if (w.yMax < itens - 8) acima[expandir].push_back(w);
        }
        danfe.ExpandirDadosAdicionaisAuto = false;
        // in reading order: by line, then across
        for (auto& [expandir, palavras] : acima)
            std::sort(palavras.begin(), palavras.end(), [](const PdfWord& a, const PdfWord& b) {
                if (std::abs(a.yMin - b.yMin) > 2) return a.yMin < b.yMin;
                return a.xMin < b.xMin;
            });
        ASSERT_EQ(acima[true].size(), acima[false].size()) << "page 1 holds other texts above the items";
        for (std::size_t i = 0; i < acima[false].size(); ++i) {
            const PdfWord &a = acima[false][i], &b = acima[true][i];
            EXPECT_EQ(b.text, a.text);
            EXPECT_NEAR(b.yMin, a.yMin, 1) << a.text << " moved";
            EXPECT_NEAR(b.yMax - b.yMin, a.yMax - a.yMin, 0.2) << a.text << " printed at another size";
        }
    }
}

}  // namespace
}  // namespace vrel::test
