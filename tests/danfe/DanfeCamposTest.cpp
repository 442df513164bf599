// The fields of the DANFE's boxes (the header's rows, recipient, pickup and
// delivery places, invoice, carrier and volumes) at the largest values their
// fields hold: each reads whole, word for word, inside its cell, at 6 points
// at least, going on to further lines of its cell (its row taller) where one
// line does not hold it; and no text of any document (portrait, landscape,
// simplified, event, number voiding; Times New Roman and Courier New) prints
// under 6 points but the captions the design notes name, which print at 5
// points at least. VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <cstdlib>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "TamanhosDosTextos.h"
#include "TextosRecortados.h"
#include "nfe_component/VrelNFe.h"

namespace vrel::test {
namespace {

// The captions that print under 6 points where their cells are too narrow
// for them (at 5 points, the official minimum of column captions and block
// titles): the portrait's tax captions beside the approximate taxes, with
// Courier New a few more, and the landscape's turned title of a one-row
// invoice box.
const std::vector<std::string> kLegendasMenores = {"VALOR APROX. DOS TRIBUTOS", "BASE DE CÁLCULO DO ICMS",
                                                   "BASE CÁLC. ICMS SUBST.",    "PLACA DO VEÍCULO",
                                                   "Nº DUPLICATA",              "FATURA"};

class DanfeCampos : public DanfeTest {
protected:
    std::string Exportar(TNFe& nfe, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nfe);
        return Guardar(danfe.ArquivoPDF(), nome);
    }
    // A copy of the printer's file under a name of its own (every layout of
    // an invoice writes the same file).
    std::string Guardar(const std::string& pdf, const std::string& nome) {
        const std::filesystem::path copia = dir.path() / (nome + ".pdf");
        std::filesystem::copy_file(pdf, copia, std::filesystem::copy_options::overwrite_existing);
        if (const char* pasta = std::getenv("VREL_DANFE_OUT"))
            std::filesystem::copy_file(pdf, std::filesystem::path(pasta) / (nome + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        return copia.string();
    }
};

// Every field at its largest reads whole in its cell, at 6 points at least,
// in portrait and landscape, in both font families: on one line, or on
// further lines of its cell lined up at its left; no word cut by its clip,
// lying on another or crossed by a rule (the row as tall as its lines).
TEST_F(DanfeCampos, FieldsAtTheirLargestReadWholeAtSixPointsAtLeast) {
    for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew}) {
        danfe.Fonte().Nome = fonte;
        std::vector<std::string> textos;
        auto nota = NotaNoMaximo(c.Nota(0), textos);
        for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"}}) {
            const std::string caso = std::string(nome) + (fonte == nfCourierNew ? "-courier" : "");
            SCOPED_TRACE(caso);
            const std::string pdf = Exportar(*nota, tipo, "campos-" + caso);
            EXPECT_TRUE(QpdfCheck(pdf));
            const auto paginas = PdfWordsByPage(pdf);
            const auto runs = RunsDasPaginas(pdf);
            for (const std::string& texto : textos) {
                int lidos = 0;
                for (std::size_t p = 0; p < paginas.size(); ++p)
                    for (const std::vector<PdfWord>& lugar : LinhasAEsquerda(paginas[p], texto)) {
                        ++lidos;
                        for (const PdfWord& w : lugar)
                            EXPECT_GE(TamanhoNaLinha(runs[p], w), kMenorTamanhoDeCelula)
                                << texto << ": \"" << w.text << "\"";
                    }
                EXPECT_GT(lidos, 0) << texto << " is not read whole";
            }
            ConferirCelulas(pdf, pdf, dir.path());
        }
    }
}

// No text of any document prints under 6 points but the named captions, and
// none under 5: the three DANFE layouts with every field at its largest,
// the approximate taxes, a Simples Nacional issuer and the stub's summary,
// the event document of a correction letter and the number-voiding
// document, in both font families.
TEST_F(DanfeCampos, NoTextOfAnyDocumentIsUnderSixPoints) {
    std::vector<std::string> textos;
    auto nota = NotaNoMaximo(c.Nota(0), textos);
    nota->Total.ICMSTot.vTotTrib = Currency(1234.5);
    nota->Emit.CRT = crtSimplesNacional;
    nota->Emit.xNome = Campo("INDUSTRIA E COMERCIO DE EMBALAGENS PLASTICAS DO BRASIL LTDA", 60);
    danfe.ExibeResumoCanhoto = true;
    danfe.Usuario = "OPERADOR DO FATURAMENTO";
    ASSERT_TRUE(c.Componente().EventoNFe().LerXML(Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml")));
    PedidoDeInutilizacao(c.Componente().InutNFe());
    for (const TNomeFonte fonte : {nfTimesNewRoman, nfCourierNew}) {
        danfe.Fonte().Nome = fonte;
        const std::string familia = fonte == nfCourierNew ? "-courier" : "";
        std::vector<std::pair<std::string, std::string>> documentos;
        for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"},
                                         std::pair{tiSimplificado, "simplified"}})
            documentos.emplace_back(nome + familia, Exportar(*nota, tipo, std::string("menores-") + nome + familia));
        danfe.ImprimirEVENTOPDF(nullptr);
        documentos.emplace_back("event" + familia, Guardar(danfe.ArquivoPDF(), "menores-event" + familia));
        danfe.ImprimirINUTILIZACAOPDF(nullptr);
        documentos.emplace_back("voiding" + familia, Guardar(danfe.ArquivoPDF(), "menores-voiding" + familia));
        for (const auto& [nome, pdf] : documentos) {
            SCOPED_TRACE(nome);
            EXPECT_TRUE(QpdfCheck(pdf));
            const auto paginas = RunsDasPaginas(pdf);
            ASSERT_FALSE(paginas.empty());
            for (std::size_t p = 0; p < paginas.size(); ++p) {
                SCOPED_TRACE("page " + std::to_string(p + 1));
                EXPECT_EQ(AbaixoDe(paginas[p], 6, kLegendasMenores), std::vector<std::string>{});
                EXPECT_EQ(AbaixoDe(paginas[p], 5), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
}  // namespace vrel::test
