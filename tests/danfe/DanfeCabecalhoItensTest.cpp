// The item table's heading in both layouts and both font families: the code
// and description captions read whole (their "SERV." included), and no
// rule crosses a caption of the heading.
#include <algorithm>
#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "PalavrasCortadas.h"

namespace vrel::test {
namespace {

class DanfeCabecalhoItens : public DanfeTest {};

// The words of the heading's column captions: under its title, above the
// first item's code.
std::vector<PdfWord> Cabecalho(const std::vector<PdfWord>& pagina, const std::string& codigo) {
    double titulo = -1, item = 1e9;
    for (const PdfWord& w : pagina)
        if (w.text == codigo) item = w.yMin;
    // the title "DADOS DO PRODUTO / SERVIÇOS" right above the captions
    for (const PdfWord& w : pagina)
        if (w.text == "SERVIÇOS" && w.yMax < item) titulo = std::max(titulo, w.yMax);
    std::vector<PdfWord> palavras;
    for (const PdfWord& w : pagina)
        if (w.yMin > titulo && w.yMin < item - 1) palavras.push_back(w);
    return palavras;
}

TEST_F(DanfeCabecalhoItens, CaptionsReadWholeAndNoRuleCrossesThem) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    for (const auto& [tipo, layout] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}})
        for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew}) {
            const std::string nome = std::string(layout) + (fonte == nfCourierNew ? "-courier" : "-times");
            SCOPED_TRACE(nome);
            danfe.Fonte().Nome = fonte;
            danfe.SetTipoDANFE(tipo);
            danfe.ImprimirDANFEPDF(nota.get());
            const std::string pdf = GuardarPdf(danfe.ArquivoPDF(), dir.path(), "cabecalho-" + nome);
            const std::vector<PdfWord> cabecalho = Cabecalho(PdfWords(pdf, 1), "C10000");
            std::vector<std::string> textos;
            for (const PdfWord& w : cabecalho) textos.push_back(w.text);
            const auto tem = [&](const std::string& t) { return std::count(textos.begin(), textos.end(), t); };
            // "CÓDIGO DO PROD. / SERV." (or its short form "CÓD. PROD. / SERV.") and
            // "DESCRIÇÃO DO PRODUTO / SERVIÇO" (or "DESCR. PROD. / SERV.")
            EXPECT_EQ(tem("CÓDIGO") + tem("CÓD."), 1);
            EXPECT_EQ(tem("SERV.") + tem("SERVIÇO"), 2) << "a caption lost its SERV.";
            EXPECT_EQ(tem("PROD.") + tem("PRODUTO"), 2);
            EXPECT_EQ(tem("ALÍQUOTAS"), 1);
            // no divider down a caption, no rule across one
            EXPECT_EQ(Cortadas(pdf, 1, cabecalho, dir.path()), std::vector<std::string>{});
            EXPECT_EQ(CruzadasNaHorizontal(pdf, 1, cabecalho, dir.path()), std::vector<std::string>{});
            EXPECT_EQ(Sobrepostas(cabecalho), std::vector<std::string>{});
        }
}

}  // namespace
}  // namespace vrel::test
