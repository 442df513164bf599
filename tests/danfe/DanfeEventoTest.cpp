// The event document: the correction letter of the shared sample and a
// cancellation built here, printed by the printer component to files and to
// a stream: the event's type, key, protocol, sequence and texts word for
// word, the key's barcode, the invoice's parties when it is loaded, and one
// valid PDF per stream call.
#include "DanfeSupport.h"
#include "danfe/frlDANFeEventoRL.h"
#include "nfe_component/VrelNFe.h"
#include "platform/Streams.h"

namespace vrel::test {
namespace {

const char* kSampleCCe = "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";
const char* kChaveCCe = "53181011028793000173550010000066701204276800";

// Every word of `fonte` appears in `texto` as often (texts of one box).
void MesmasPalavras(const std::string& fonte, const std::string& texto) {
    std::map<std::string, int> a, b;
    for (const std::string& w : SortedWords(fonte)) ++a[w];
    for (const std::string& w : SortedWords(texto)) ++b[w];
    for (const auto& [w, n] : a) EXPECT_GE(b[w], n) << w;
}

class DanfeEvento : public DanfeTest {
protected:
    TEventoNFe& Eventos() { return c.Componente().EventoNFe(); }
    // A cancellation of the loaded sample 01.
    TInfEventoCollectionItem& Cancelamento(const std::string& justificativa) {
        TInfEventoCollectionItem& e = *Eventos().Evento.New();
        e.InfEvento.id = "ID110111" + DigitsOnly(c.Nota(0).infNFe.ID) + "01";
        e.InfEvento.chNFe = DigitsOnly(c.Nota(0).infNFe.ID);
        e.InfEvento.tpEvento = teCancelamento;
        e.InfEvento.nSeqEvento = 1;
        e.InfEvento.versaoEvento = "1.00";
        e.InfEvento.dhEvento = EncodeDate(2025, 5, 20) + EncodeTime(10, 11, 12, 0);
        e.InfEvento.detEvento.xJust = justificativa;
        e.InfEvento.detEvento.nProt = c.Nota(0).procNFe.nProt;
        e.RetInfEvento.cStat = 135;
        e.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
        e.RetInfEvento.nProt = "135250000123456";
        e.RetInfEvento.dhRegEvento = EncodeDate(2025, 5, 20) + EncodeTime(10, 12, 0, 0);
        return e;
    }
};

TEST_F(DanfeEvento, CorrectionLetterOfTheSamplePrintsItsDataAndTexts) {
    ASSERT_TRUE(Eventos().LerXML(Sample(kSampleCCe)));
    const TInfEventoCollectionItem& e = Eventos().Evento[0];
    danfe.ImprimirEVENTOPDF(nullptr);
    const std::string pdf = danfe.ArquivoPDF();
    ASSERT_EQ(std::filesystem::path(pdf).filename().string(),
              DigitsOnly(e.InfEvento.id) + "-procEventoNFe.pdf");
    EXPECT_TRUE(QpdfCheck(pdf));
    EXPECT_NE(PdfInfo(pdf).find("595.5 x 842.25 pts"), std::string::npos);
    EXPECT_TRUE(FontsNotEmbeddedSubsets(pdf).empty());
    const std::string texto = PdfText(pdf);
    EXPECT_EQ(Count(texto, "CARTA DE CORREÇÃO ELETRÔNICA"), 2) << "title and group title";
    for (const char* t : {"Não possui valor fiscal. Simples representação do evento indicado abaixo.",
                          "NOTA FISCAL ELETRÔNICA", "MODELO", "MÊS / ANO DA EMISSÃO", "CONDIÇÕES DE USO", "CORREÇÃO",
                          "SEQUÊNCIA DO EVENTO", "110110", "353180043800804", "PRODUÇÃO", "000.006.670", "10/18"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
    EXPECT_NE(texto.find(FormatAccessKey(kChaveCCe)), std::string::npos);
    EXPECT_EQ(texto.find("EMITENTE"), std::string::npos) << "no invoice of this key is loaded";
    EXPECT_EQ(texto.find("NOME DO EVENTO"), std::string::npos);
    MesmasPalavras(e.InfEvento.detEvento.xCorrecao, texto);
    // the conditions of use break before each numbered item
    EXPECT_TRUE(std::regex_search(texto, std::regex(R"(com:\s*\n\s*I - as variaveis)"))) << texto;
    const auto barras = Barcodes(pdf, 1, dir.path());
    ASSERT_EQ(barras.size(), 1u);
    EXPECT_EQ(barras[0], kChaveCCe);
}

TEST_F(DanfeEvento, ALongCorrectionWrapsWithoutLosingAWord) {
    ASSERT_TRUE(Eventos().LerXML(Sample(kSampleCCe)));
    std::string correcao;
    for (int i = 0; correcao.size() < 1000; ++i) correcao += "palavra" + std::to_string(i) + " ";
    correcao += "ComUmaPalavraMuitoLongaQueNaoCabeNumaLinhaDoQuadroDeCorrecaoSemQuebraNenhumaAteOFim";
    Eventos().Evento[0].InfEvento.detEvento.xCorrecao = correcao;
    danfe.ImprimirEVENTOPDF(nullptr);
    const std::string texto = PdfText(danfe.ArquivoPDF());
    for (int i = 0; i < 120; ++i) {
        const std::string w = "palavra" + std::to_string(i);
        if (correcao.find(w + " ") == std::string::npos) break;
        EXPECT_EQ(Count(texto, w + "\n") + Count(texto, w + " "), 1) << w;
    }
    std::string junto;
    for (char ch : texto) if (ch != '\n' && ch != ' ') junto += ch;
    EXPECT_NE(junto.find("ComUmaPalavraMuitoLongaQueNaoCabeNumaLinhaDoQuadroDeCorrecaoSemQuebraNenhumaAteOFim"),
              std::string::npos);
}

TEST_F(DanfeEvento, CancellationShowsTheJustificationAndTheInvoiceParties) {
    const std::string justificativa = "Cancelamento por erro na digitação dos valores da nota fiscal";
    Cancelamento(justificativa);
    danfe.ImprimirEVENTOPDF(nullptr);
    const std::string pdf = danfe.ArquivoPDF();
    EXPECT_TRUE(QpdfCheck(pdf));
    const std::string texto = PdfText(pdf);
    for (const char* t : {"CANCELAMENTO DE NF-E", "JUSTIFICATIVA", "EMITENTE", "DESTINATÁRIO / REMETENTE",
                          "135250000123456", "135 - Evento registrado e vinculado a NF-e", "20/05/2025"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
    EXPECT_NE(texto.find(c.Nota(0).Emit.xNome), std::string::npos);
    EXPECT_NE(texto.find(c.Nota(0).Dest.xNome), std::string::npos);
    EXPECT_EQ(texto.find("CONDIÇÕES DE USO"), std::string::npos);
    MesmasPalavras(justificativa, texto);
    EXPECT_NE(PdfInfo(pdf).find("Evento - Nota fiscal nº 000.069.916"), std::string::npos);
}

TEST_F(DanfeEvento, TheStreamHoldsOneValidPdfPerCall) {
    Cancelamento("Primeira justificativa do cancelamento");
    ASSERT_TRUE(Eventos().LerXML(Sample(kSampleCCe)));
    TMemoryStream stream;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        danfe.ImprimirEVENTOPDF(stream, i == 1 ? &c.Nota(0) : nullptr);
        const std::filesystem::path file = dir.path() / ("stream" + std::to_string(i) + ".pdf");
        stream.SaveToFile(file.string());
        EXPECT_TRUE(QpdfCheck(file));
        EXPECT_EQ(PdfPages(file), 1);
        const std::string texto = PdfText(file);
        // the given invoice's event; without one, the last of the list
        EXPECT_NE(texto.find(i == 1 ? "CANCELAMENTO DE NF-E" : "CARTA DE CORREÇÃO ELETRÔNICA"), std::string::npos);
    }
}

TEST_F(DanfeEvento, AnEventOutsideTheTableIsTitledByItsOwnDescription) {
    TInfEventoCollectionItem& e = Cancelamento("x");
    e.InfEvento.tpEvento = teEPEC;
    e.InfEvento.detEvento.descEvento = "";
    const std::string titulo = TfrlDANFeEventoRLRetrato::TituloDoEvento(e.InfEvento);
    EXPECT_NE(titulo, "NOME DO EVENTO");
    EXPECT_FALSE(titulo.empty());
    danfe.ImprimirEVENTOPDF(nullptr);
    const std::string texto = PdfText(danfe.ArquivoPDF());
    EXPECT_EQ(texto.find("NOME DO EVENTO"), std::string::npos);
    EXPECT_NE(texto.find(titulo), std::string::npos) << titulo;
}

}  // namespace
}  // namespace vrel::test
