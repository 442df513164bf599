// The issuer's name and address in the portrait's issuer box: a name of 60
// characters with the logo on top of them or between wide side margins:
// every word of the name prints inside the box, none on another or on the
// address; an address with every field at its largest, a long site and
// e-mail prints every line, the e-mail's included, inside the box.
// VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <algorithm>
#include <cmath>
#include <memory>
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

enum class TLogo { nenhum, aoLado, emCima };

// Sample 01 with 3 items and an issuer name of 60 characters, printed in
// the portrait with the logo and side margins asked for.
class DanfeDoEmitente : public DanfeTest {
protected:
    std::unique_ptr<TNFe> NotaComNomeLongo() {
        auto nota = NotaComItens(c.Nota(0), 3, true);
        nota->Emit.xNome = Campo("COMERCIO E INDUSTRIA DE MATERIAIS ELETRICOS E HIDRAULICOS DO VALE", 60);
        nota->Emit.xFant.clear();
        return nota;
    }
    // The PDF's path.
    std::string Imprimir(TNFe& nota, TLogo comLogo, double lateral, const std::string& nome) {
        if (comLogo != TLogo::nenhum) {
            const std::string logo = (dir.path() / "logo.png").string();
            GravarPng(logo);
            danfe.Logo = logo;
            danfe.ExpandeLogoMarca = false;
            danfe.LogoemCima = comLogo == TLogo::emCima;
        }
        danfe.SetMargemEsquerda(lateral);
        danfe.SetMargemDireita(lateral);
        danfe.SetTipoDANFE(tiRetrato);
        danfe.ImprimirDANFEPDF(&nota);
        return GuardarPdf(danfe.ArquivoPDF(), dir.path(), nome);
    }
};

class DanfeEmitente : public DanfeDoEmitente, public ::testing::WithParamInterface<CasoDoEmitente> {};

TEST_P(DanfeEmitente, NameAndAddressPrintWholeInsideTheBoxNoneOnAnother) {
    const CasoDoEmitente& caso = GetParam();
    auto nota = NotaComNomeLongo();
    std::vector<std::string> esperadas;
    std::istringstream palavras(nota->Emit.xNome);
    for (std::string palavra; palavras >> palavra;) esperadas.push_back(palavra);
    const std::string pdf = Imprimir(*nota, caso.logoEmCima ? TLogo::emCima : TLogo::nenhum, caso.lateral, caso.nome);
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

struct CasoDoEndereco {
    const char* nome;
    TLogo logo;
    double lateral;  // side margins, mm
};

class DanfeEnderecoNoMaximo : public DanfeDoEmitente, public ::testing::WithParamInterface<CasoDoEndereco> {};

// The words of a region in reading order (lines top to bottom, words left
// to right), joined without blanks: a word the box wraps inside reads
// whole again.
std::string Juntas(std::vector<PdfWord> palavras) {
    std::sort(palavras.begin(), palavras.end(), [](const PdfWord& a, const PdfWord& b) {
        if (std::abs(a.yMin - b.yMin) > 1) return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    std::string r;
    for (const PdfWord& w : palavras) r += w.text;
    return r;
}

// The box's rules, in points, from a rendering of page 1 (2 pixels a
// point): the first vertical rule right of `x` that runs from `y0` down to
// `y1`; the first horizontal rule from `y` up that runs from `x0` to `x1`.
// -1 when there is none.
struct Regras {
    PaginaEmCinza escuro;
    double Vertical(double x, double y0, double y1) const {
        for (int px = static_cast<int>(x * 2); px < 2000; ++px)
            if (escuro.Linha(px, static_cast<int>(y0 * 2), px, static_cast<int>(y1 * 2))) return px / 2.0;
        return -1;
    }
    double Horizontal(double y, double x0, double x1) const {
        for (int py = static_cast<int>(y * 2); py >= 0; --py)
            if (escuro.Linha(static_cast<int>(x0 * 2), py, static_cast<int>(x1 * 2), py)) return py / 2.0;
        return -1;
    }
};

std::string SemBrancos(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

TEST_P(DanfeEnderecoNoMaximo, EveryAddressLineAndTheEmailPrintWholeInsideTheBox) {
    const CasoDoEndereco& caso = GetParam();
    auto nota = NotaComNomeLongo();
    TenderEmit& e = nota->Emit.EnderEmit;
    e.xLgr = Campo("AVENIDA DOS BANDEIRANTES PAULISTAS DA REGIAO METROPOLITANA", 60);
    e.nro = Campo("KM 123 LOTE 45 QUADRA 6 GALPAO 7 DOCA 8", 60);
    e.xCpl = Campo("BLOCO B APARTAMENTO 1203 TORRE NORTE CONDOMINIO JARDIM", 60);
    e.xBairro = Campo("JARDIM DAS PALMEIRAS IMPERIAIS DO NORTE DA CIDADE NOVA", 60);
    e.xMun = Campo("SAO JOSE DOS CAMPOS DE CIMA DO VALE DO PARAIBA PAULISTA", 60);
    danfe.Site = "www.comercioeindustriadomaterialeletricodovale.com.br/lojas";
    danfe.Email = "atendimento.faturamento@comercioeindustriadovale.com.br";
    const std::string pdf = Imprimir(*nota, caso.logo, caso.lateral, caso.nome);
    const std::vector<PdfWord> pagina = PdfWords(pdf, 1);
    const PdfWord titulo = PdfWordOf(pdf, 1, "EMITENTE");
    const PdfWord natureza = PdfWordOf(pdf, 1, "NATUREZA");
    const PdfWord destinatario = PdfWordOf(pdf, 1, "REMETENTE");
    // the box: under "IDENTIFICAÇÃO DO EMITENTE", over the nature of the
    // operation's row (its foot 3 points over the caption), left of the
    // rule that parts it from the DANFE box
    const Regras regras{PaginaEmCinza(pdf, 1, dir.path() / "regras")};
    const double direita = regras.Vertical(titulo.xMax, titulo.yMax + 1, natureza.yMin - 4);
    ASSERT_GT(direita, titulo.xMax);
    // the box's foot: the rule over the nature of the operation's caption
    const double pe = regras.Horizontal(natureza.yMin, titulo.xMin, direita - 1);
    ASSERT_GT(pe, titulo.yMax);
    std::vector<PdfWord> naCaixa, noCabecalho;
    for (const PdfWord& w : pagina) {
        if (w.yMin > titulo.yMax - 0.5 && w.yMin < natureza.yMin - 2 && w.xMin < direita) {
            EXPECT_LT(w.xMax, direita) << w.text << " runs past the box's right edge";
            EXPECT_LT(w.yMax, pe) << w.text << " runs past the box's foot";
            naCaixa.push_back(w);
        }
        if (w.yMin > titulo.yMin - 1 && w.yMax < destinatario.yMin) noCabecalho.push_back(w);
    }
    const std::string lido = Juntas(naCaixa);
    for (const std::string& linha : {e.xLgr, e.nro, e.xCpl, e.xBairro, e.xMun, danfe.Site, danfe.Email})
        EXPECT_NE(lido.find(SemBrancos(linha)), std::string::npos) << linha << " is not whole in the box: " << lido;
    // the e-mail is the address's last line
    EXPECT_EQ(lido.substr(lido.size() - std::min(lido.size(), danfe.Email.size())), danfe.Email);
    // nothing of the header lies on another text, nor a rule across a text of the box
    EXPECT_EQ(Sobrepostas(Retas(noCabecalho)), std::vector<std::string>{});
    EXPECT_EQ(CruzadasNaHorizontal(pdf, 1, naCaixa, dir.path()), std::vector<std::string>{});
    // the header's rows keep their texts: the nature of the operation and the CNPJ row
    EXPECT_NE(Juntas(noCabecalho).find(SemBrancos(nota->Ide.natOp)), std::string::npos);
    EXPECT_NE(std::find_if(noCabecalho.begin(), noCabecalho.end(), [](const PdfWord& w) { return w.text == "CNPJ"; }),
              noCabecalho.end());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DanfeEnderecoNoMaximo,
    ::testing::Values(CasoDoEndereco{"sem_logo", TLogo::nenhum, 0}, CasoDoEndereco{"sem_logo_margens_15mm", TLogo::nenhum, 15},
                      CasoDoEndereco{"sem_logo_margens_20mm", TLogo::nenhum, 20},
                      CasoDoEndereco{"logo_ao_lado", TLogo::aoLado, 0},
                      CasoDoEndereco{"logo_ao_lado_margens_15mm", TLogo::aoLado, 15},
                      CasoDoEndereco{"logo_ao_lado_margens_20mm", TLogo::aoLado, 20},
                      CasoDoEndereco{"logo_em_cima", TLogo::emCima, 0},
                      CasoDoEndereco{"logo_em_cima_margens_15mm", TLogo::emCima, 15},
                      CasoDoEndereco{"logo_em_cima_margens_20mm", TLogo::emCima, 20}),
    [](const ::testing::TestParamInfo<CasoDoEndereco>& info) { return std::string(info.param.nome); });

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
