// The number-voiding document printed by the printer component from the
// component's voiding request and answer: one A4 page with the range, series,
// year, model, justification and protocol, the footer's system text, and the
// stream variant.
#include <regex>

#include "DanfeSupport.h"
#include "danfe/frmNFeDAInutRL.h"
#include "nfe_component/VrelNFe.h"
#include "platform/Streams.h"

namespace vrel::test {
namespace {

class DanfeInutilizacao : public DanfeTest {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        PedidoDeInutilizacao(c.Componente().InutNFe());
    }
};

TEST_F(DanfeInutilizacao, PrintsTheRangeJustificationAndProtocolOnOnePage) {
    danfe.ImprimirINUTILIZACAOPDF(nullptr);
    const std::string pdf = danfe.ArquivoPDF();
    EXPECT_EQ(std::filesystem::path(pdf).filename().string(),
              "35250345678901234567550010000000050000000009-procInutNFe.pdf");
    EXPECT_TRUE(QpdfCheck(pdf));
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("595.5 x 842.25 pts"), std::string::npos);
    EXPECT_EQ(PagesIn(info), 1);
    EXPECT_TRUE(FontsNotEmbeddedSubsets(pdf).empty());
    // the printer's default font family throughout
    const std::string fontes = PdfFonts(pdf);
    EXPECT_NE(fontes.find("TimesNewRoman"), std::string::npos) << fontes;
    EXPECT_EQ(fontes.find("Arial"), std::string::npos) << fontes;
    EXPECT_EQ(fontes.find("Courier"), std::string::npos) << fontes;
    const std::string texto = PdfText(pdf);
    for (const char* t : {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E", "INUTILIZAÇÃO DE NUMERAÇÃO", "Nº PROTOCOLO",
                          "DATA E HORA DA IMPRESSÃO: ", "HOMOLOGAÇÃO - SEM VALOR FISCAL", "JUSTIFICATIVA",
                          "135250000987654 04/03/2025 05:06:07", "102 - Inutilizacao de numero homologado", "SÉRIE"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
    // the range as printed ("5 a 9"; pdftotext may join its one-letter words)
    EXPECT_TRUE(std::regex_search(texto, std::regex(R"(\b5 ?a ?9\b)")));
    std::string junto;
    for (char ch : texto) junto += ch == '\n' ? ' ' : ch;
    EXPECT_NE(junto.find("Numeracao pulada por falha no sistema emissor durante a troca de versao"),
              std::string::npos);
    // the program's blank system name leaves the footer's right side empty:
    // no credit text of anyone else
    EXPECT_EQ(texto.find("Desenvolvido"), std::string::npos);
}

TEST_F(DanfeInutilizacao, FooterNamesTheSystemAndTheUser) {
    const struct {
        const char *sistema, *usuario, *esperado;
    } casos[] = {{" ", "", ""}, {"X", "Y", "X - Y"}, {"", "Y", "Y"}, {" Sistema ", "", "Sistema"}};
    for (const auto& c : casos) EXPECT_EQ(TfrmNFeDAInutRLRetrato::TextoSistema(c.sistema, c.usuario), c.esperado);
    danfe.Sistema = "VREL 2.0";
    danfe.Usuario = "operador";
    danfe.ImprimirINUTILIZACAOPDF(&this->c.Nota(0));
    const std::string pdf = danfe.ArquivoPDF();
    EXPECT_NE(PdfText(pdf).find("VREL 2.0 - operador"), std::string::npos);
    EXPECT_NE(PdfInfo(pdf).find("Inutilização - Nota fiscal nº 000.069.916"), std::string::npos);
}

TEST_F(DanfeInutilizacao, TheStreamHoldsOneValidPdfPerCall) {
    TMemoryStream stream;
    for (int i = 0; i < 2; ++i) {
        danfe.ImprimirINUTILIZACAOPDF(stream, nullptr);
        const std::filesystem::path file = dir.path() / ("inut" + std::to_string(i) + ".pdf");
        stream.SaveToFile(file.string());
        EXPECT_TRUE(QpdfCheck(file));
        EXPECT_TRUE(std::regex_search(PdfText(file), std::regex(R"(\b5 ?a ?9\b)")));
    }
}

// Font and scale options reach every text once: Courier New one point
// smaller, never below 6 points (the captions stay at 6), and the scale
// option times the new scale over 96 pixels per inch, positions included
// (the protocol caption too, which the layout also knows by a second name).
TEST_F(DanfeInutilizacao, FontAndScaleOptionsApplyToEveryTextOnce) {
    const struct {
        TNomeFonte fonte;
        bool alterar;
        int escala;
        double legenda, valor, fator;
    } casos[] = {{nfTimesNewRoman, false, 120, 6, 10, 1.0}, {nfCourierNew, false, 96, 6, 9, 1.0},
                 {nfTimesNewRoman, true, 120, 8, 13, 1.25}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.fonte) + " " + std::to_string(caso.alterar));
        danfe.Fonte().Nome = caso.fonte;
        danfe.AlterarEscalaPadrao = caso.alterar;
        danfe.NovaEscala = caso.escala;
        danfe.ImprimirINUTILIZACAOPDF(nullptr);
        const std::string pdf = danfe.ArquivoPDF();
        EXPECT_TRUE(QpdfCheck(pdf));
        const std::vector<TextRun> runs = TextRuns(pdf, 1);
        const TextRun* status = FindRun(runs, "STATUS");
        const TextRun* protocolo = FindRun(runs, "Nº PROTOCOLO");
        const TextRun* ano = FindRun(runs, "ANO");
        const TextRun* valor = FindRun(runs, "135250000987654 04/03/2025 05:06:07");
        ASSERT_TRUE(status && protocolo && ano && valor);
        EXPECT_EQ(status->size, caso.legenda);
        EXPECT_EQ(protocolo->size, caso.legenda);
        EXPECT_EQ(valor->size, caso.valor);
        // the rows of cells are 32 pixels apart
        EXPECT_NEAR((status->y - ano->y) * 96 / 25.4, 32 * caso.fator, 1.5);
    }
}

}  // namespace
}  // namespace vrel::test
