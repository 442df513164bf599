// The instalment box of the portrait and landscape DANFE in each font
// family between side margins of 0 to 25 mm: every instalment's due date
// reads as one word (a date broken over two lines, "15/01/20" over "27",
// reads as two dates or none), a value of millions as one word in the
// landscape and broken only at its group separators in the portrait's
// narrowest cells, none printed under 6 points or on another word.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "PalavrasCortadas.h"
#include "PdfTools.h"
#include "PilhasDePalavras.h"
#include "foundation/VrelUtil_DateTime.h"
#include "TamanhosDosTextos.h"

namespace vrel::test {
namespace {

struct Caso {
    TvogTipoImpressao tipo;
    TNomeFonte fonte;
    double margem;  // each side, mm
};

std::string NomeDoCaso(const Caso& c) {
    return std::string(c.tipo == tiRetrato ? "portrait" : "landscape") + "-" + NomeDaFonte(c.fonte) + "-" +
           std::to_string(static_cast<int>(c.margem * 10)) + "dmm";
}

std::vector<Caso> Casos() {
    std::vector<Caso> casos;
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem})
        for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew, nfArial})
            for (const double margem : {0.0, 5.0, 10.0, 15.0, 20.0, 25.0}) casos.push_back({tipo, fonte, margem});
    return casos;
}

void PrintTo(const Caso& c, std::ostream* os) { *os << NomeDoCaso(c); }

class DanfeParcelasNasCelulas : public DanfeTest, public ::testing::WithParamInterface<Caso> {};

TEST_P(DanfeParcelasNasCelulas, EveryDueDateAndValueReadsWholeOnOneLine) {
    const Caso& caso = GetParam();
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Cobr.Dup.Clear();
    std::vector<std::string> datas, valores;
    for (int i = 0; i < 12; ++i) {
        TDupCollectionItem& d = *nota->Cobr.Dup.New();
        d.nDup = PadNumberWithZeros(i + 1, 3);
        d.dVenc = EncodeDate(2027, i + 1, 15);
        d.vDup = Currency(1250000 + 1111.11 * i);
        datas.push_back(FormatDateBrazilian(d.dVenc));
        valores.push_back(FormatCurrencyBrazilian(d.vDup));
    }
    danfe.Fonte().Nome = caso.fonte;
    danfe.SetMargemEsquerda(caso.margem);
    danfe.SetMargemDireita(caso.margem);
    danfe.SetTipoDANFE(caso.tipo);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = GuardarPdf(danfe.ArquivoPDF(), dir.path(), "parcelas-" + NomeDoCaso(caso));
    const auto palavras = PdfWordsByPage(pdf);
    ASSERT_FALSE(palavras.empty());
    for (const std::string& t : datas)
        EXPECT_EQ(std::count_if(palavras[0].begin(), palavras[0].end(), [&](const PdfWord& w) { return w.text == t; }),
                  1)
            << "\"" << t << "\" is not one word of page 1";
    // a value on one line, or, in the portrait's narrowest cells, over
    // further lines only at its group separators
    for (const std::string& t : valores) {
        const auto pilhas = Pilhas(palavras[0], t, Alinhamento::Direita);
        ASSERT_EQ(pilhas.size(), 1u) << "\"" << t << "\" is not read once on page 1";
        EXPECT_EQ(QuebrasForaDosGrupos(pilhas[0]), std::vector<std::string>{}) << t;
        if (caso.tipo == tiPaisagem) {
            EXPECT_EQ(pilhas[0].size(), 1u) << "\"" << t << "\" is not one word";
        }
    }
    // none on another (the headings over the cells included)
    EXPECT_EQ(Sobrepostas(Retas(palavras[0])), std::vector<std::string>{});
    const auto runs = RunsDasPaginas(pdf);
    ASSERT_FALSE(runs.empty());
    for (const TextRun& r : runs[0]) {
        const std::string t = SemMarca(Trim(r.text));
        const bool celula = std::find(datas.begin(), datas.end(), t) != datas.end() ||
                            std::any_of(valores.begin(), valores.end(),
                                        [&](const std::string& v) { return !t.empty() && v.find(t) != std::string::npos; });
        if (celula) {
            EXPECT_GE(r.size, 6 - 0.01) << r.text;
        }
    }
    EXPECT_EQ(AbaixoDe(runs[0], 5), std::vector<std::string>{});
    // the column headings read whole on their one line, over the first row
    // of cells (a heading broken in two lays its second line on that row)
    // (baselines in mm from the top; the first row's tops a capital's
    // height, about 0.7 of its size, over its baseline)
    double primeiraLinha = 1e9;
    for (const TextRun& r : runs[0])
        if (std::find(datas.begin(), datas.end(), Trim(r.text)) != datas.end())
            primeiraLinha = std::min(primeiraLinha, r.y - 0.7 * r.size * 25.4 / 72);
    // (the number's heading whole or in its short form)
    int cabecalhos = 0;
    for (const TextRun& r : runs[0]) {
        const std::string t = Trim(r.text);
        if (t.rfind("Nº D", 0) != 0 && t != "Nº") continue;
        ++cabecalhos;
        EXPECT_TRUE(t == "Nº DUPLICATA" || t == "Nº DUP.") << "\"" << t << "\": a heading broken over lines";
        EXPECT_LT(r.y, primeiraLinha) << "a heading on the first row of cells";
    }
    EXPECT_GT(cabecalhos, 0);
}

INSTANTIATE_TEST_SUITE_P(FontesEMargens, DanfeParcelasNasCelulas, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) {
                             std::string nome = NomeDoCaso(info.param);
                             std::replace_if(nome.begin(), nome.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return nome;
                         });

}  // namespace
}  // namespace vrel::test
