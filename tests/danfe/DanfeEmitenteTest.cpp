// The issuer's name and address in the portrait's issuer box: a name of 60
// characters with the logo on top of them or between wide side margins:
// every word of the name prints inside the box, none on another or on the
// address.
// VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
#include "PalavrasCortadas.h"
#include "TestPictures.h"

namespace vrel::test {
namespace {

struct CasoDoEmitente {
    const char* nome;
    bool logoEmCima;   // a logo, printed on top of the name and address
    double lateral;    // side margins, mm
};

class DanfeEmitente : public DanfeTest, public ::testing::WithParamInterface<CasoDoEmitente> {};

TEST_P(DanfeEmitente, NameAndAddressPrintWholeInsideTheBoxNoneOnAnother) {
    const CasoDoEmitente& caso = GetParam();
    auto nota = NotaComItens(c.Nota(0), 3, true);
    TEmit& emit = nota->Emit;
    emit.xNome = Campo("COMERCIO E INDUSTRIA DE MATERIAIS ELETRICOS E HIDRAULICOS DO VALE", 60);
    emit.xFant.clear();
    std::vector<std::string> esperadas;
    std::istringstream palavras(emit.xNome);
    for (std::string palavra; palavras >> palavra;) esperadas.push_back(palavra);
    if (caso.logoEmCima) {
        const std::string logo = (dir.path() / "logo.png").string();
        GravarPng(logo);
        danfe.Logo = logo;
        danfe.ExpandeLogoMarca = false;
        danfe.LogoemCima = true;
    }
    danfe.SetMargemEsquerda(caso.lateral);
    danfe.SetMargemDireita(caso.lateral);
    danfe.SetTipoDANFE(tiRetrato);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = GuardarPdf(danfe.ArquivoPDF(), dir.path(), caso.nome);
    const std::vector<PdfWord> pagina = PdfWords(pdf, 1);
    // the box: under "IDENTIFICAÇÃO DO EMITENTE", over the nature of the
    // operation's row, left of the DANFE box
    const PdfWord titulo = PdfWordOf(pdf, 1, "EMITENTE");
    const PdfWord natureza = PdfWordOf(pdf, 1, "NATUREZA");
    const PdfWord danfeBox = PdfWordOf(pdf, 1, "DANFE");
    std::vector<PdfWord> naCaixa;
    for (const PdfWord& w : pagina)
        if (w.yMin > titulo.yMax - 0.5 && w.yMin < natureza.yMin - 2 && w.xMax < danfeBox.xMin - 2) naCaixa.push_back(w);
    for (const std::string& palavra : esperadas) {
        const auto achada = std::find_if(naCaixa.begin(), naCaixa.end(), [&](const PdfWord& w) { return w.text == palavra; });
        ASSERT_NE(achada, naCaixa.end()) << palavra << " is not in the issuer box";
        // the box's foot is 3 points over the nature of the operation's caption
        EXPECT_LT(achada->yMax, natureza.yMin - 2.5) << palavra << " runs past the box's foot";
    }
    EXPECT_EQ(Sobrepostas(Retas(naCaixa)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DanfeEmitente,
    ::testing::Values(CasoDoEmitente{"logo_em_cima", true, 5},
                      CasoDoEmitente{"logo_em_cima_margens_15mm", true, 15},
                      CasoDoEmitente{"logo_em_cima_margens_20mm", true, 20},
                      CasoDoEmitente{"margens_15mm", false, 15},
                      CasoDoEmitente{"margens_20mm", false, 20}),
    [](const ::testing::TestParamInfo<CasoDoEmitente>& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace vrel::test
