// A band with a heading that runs over pages: every page it reaches shows
// its heading above the rows it continues with, each row once and in order,
// and no page ends in the heading alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PaginationSupport.h"

namespace vrel::test {
namespace {

struct CasoDeCabecalho {
    const char* nome;
    int antes;  // the height of the detail printed before the long band
    int linhas; // the long band's rows under its heading
    int paginas;  // pages the rows run over
};

class RepeatedHeading : public ::testing::TestWithParam<CasoDeCabecalho> {};

TEST_P(RepeatedHeading, EveryPageTheBandReachesShowsItsHeadingAboveItsRows) {
    constexpr int kTitulo = 16, kLegendas = 16, kCabecalho = kTitulo + kLegendas, kLinha = 16;
    const CasoDeCabecalho& caso = GetParam();
    ReportForm f;
    f.AddBand(*f.report, btHeader, 40, "HEADER");
    TRLBand& antes = f.AddBand(*f.report, btDetail, caso.antes, "BEFORE");
    antes.SetTop(0);
    TRLBand& lista = f.AddBand(*f.report, btDetail, kCabecalho + caso.linhas * kLinha, "");
    lista.SetTop(100000);  // bands aligned to the top stack by their Top
    lista.SetRepeatedHeading(kCabecalho);
    f.labels[&lista]->SetCaption("TITLE");
    f.labels[&lista]->SetBounds(2, 0, 100, kTitulo);
    auto& legenda = f.Add<TRLLabel>(lista, "caption");
    legenda.SetBounds(2, kTitulo, 100, kLegendas);
    legenda.SetCaption("CAPTION");
    for (int i = 0; i < caso.linhas; ++i) {
        auto& linha = f.Add<TRLLabel>(lista, "row" + std::to_string(i));
        linha.SetBounds(2, kCabecalho + i * kLinha, 100, kLinha);
        linha.SetCaption("R" + std::to_string(i));
    }
    f.AddBand(*f.report, btFooter, 30, "FOOTER");
    ReportForm::FeedRecords(*f.report, 1);
    ASSERT_TRUE(f.report->Prepare());
    const auto paginas = PageTexts(f.report->Pages());
    std::vector<std::string> lidas;
    int comLinhas = 0;
    for (std::size_t p = 0; p < paginas.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::vector<std::string> linhas = TextsStartingWith(paginas[p], "R");
        const int titulos = static_cast<int>(TextsStartingWith(paginas[p], "TITLE").size());
        if (linhas.empty()) {
            EXPECT_EQ(titulos, 0) << "the heading alone at the page's end";
            continue;
        }
        ++comLinhas;
        ASSERT_EQ(titulos, 1);
        ASSERT_EQ(TextsStartingWith(paginas[p], "CAPTION").size(), 1u);
        const int titulo = TopOf(paginas[p], "TITLE"), legendaNoTopo = TopOf(paginas[p], "CAPTION");
        const int primeira = TopOf(paginas[p], linhas.front());
        EXPECT_EQ(legendaNoTopo, titulo + kTitulo);
        EXPECT_EQ(primeira, legendaNoTopo + kLegendas) << "the first row right under the captions";
        for (const PageText& t : paginas[p])
            if (t.Text[0] == 'R') {
                EXPECT_LE(t.Bottom, kBottom - 30) << t.Text << " below the footer row";
            }
        lidas.insert(lidas.end(), linhas.begin(), linhas.end());
    }
    std::vector<std::string> esperadas;
    for (int i = 0; i < caso.linhas; ++i) esperadas.push_back("R" + std::to_string(i));
    EXPECT_EQ(lidas, esperadas) << "every row once, in order";
    EXPECT_EQ(comLinhas, caso.paginas);
}

// 1085 - 38 - 40 - 30 = 977 free pixels a page under the header: a band
// starting under 300 px, one starting where only its heading would fit
// (the page's last 20 px: it starts on page 2), and one as long as three
// pages.
INSTANTIATE_TEST_SUITE_P(Bandas, RepeatedHeading,
                         ::testing::Values(CasoDeCabecalho{"RunsFromMidPage", 300, 100, 2},
                                           CasoDeCabecalho{"OnlyTheHeadingWouldFit", 957, 80, 2},
                                           CasoDeCabecalho{"ThreePagesLong", 10, 170, 3}),
                         [](const ::testing::TestParamInfo<CasoDeCabecalho>& info) {
                             return std::string(info.param.nome);
                         });

}  // namespace
}  // namespace vrel::test
