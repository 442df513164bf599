// The event document: the correction letter of the shared sample and a
// cancellation built here, printed by the printer component to files and to
// a stream: the event's type, key, protocol, sequence and texts word for
// word, the key's barcode, the invoice's parties when it is loaded, and one
// valid PDF per stream call.
#include "DanfeSupport.h"
#include "TestPictures.h"
#include <fstream>
#include <functional>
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

// A request the authority has not answered has no registration: its status,
// protocol and registration time cells stay empty instead of showing a
// status 0 and the zero date.
TEST_F(DanfeEvento, AnUnansweredRequestLeavesTheRegistrationCellsEmpty) {
    TInfEventoCollectionItem& e = Cancelamento("Cancelamento pedido e ainda sem resposta da autoridade");
    e.RetInfEvento.cStat = 0;
    e.RetInfEvento.xMotivo.clear();
    e.RetInfEvento.nProt.clear();
    e.RetInfEvento.dhRegEvento = 0;
    danfe.ImprimirEVENTOPDF(nullptr);
    const std::string texto = PdfText(danfe.ArquivoPDF());
    EXPECT_NE(texto.find("DATA / HORA DO REGISTRO"), std::string::npos);
    for (const char* t : {"1899", "00:00:00", "0 -"}) EXPECT_EQ(texto.find(t), std::string::npos) << t << "\n" << texto;
    // the request's own time still prints
    EXPECT_NE(texto.find("20/05/2025 10:11:12"), std::string::npos) << texto;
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

// The lowest dark horizontal rule across most of page 1 above the footer,
// rendered at 96 dpi (one pixel of the report per pixel): the bottom frame
// of the last box printed; -1 when none.
int RegraMaisBaixa(const std::string& pdf, const std::filesystem::path& pasta) {
    const std::string base = (pasta / "regras").string();
    RunCommand("pdftoppm -r 96 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base) + " 2>/dev/null");
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magico;
    int w = 0, h = 0, max = 0;
    in >> magico >> w >> h >> max;
    in.get();
    std::string px(static_cast<std::size_t>(w) * static_cast<std::size_t>(std::max(h, 0)) * 3, '\0');
    in.read(px.data(), static_cast<std::streamsize>(px.size()));
    for (int y = std::min(h, 1000) - 1; y >= 0; --y) {
        int escuros = 0;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 3;
            if (static_cast<unsigned char>(px[i]) < 100 && static_cast<unsigned char>(px[i + 1]) < 100 &&
                static_cast<unsigned char>(px[i + 2]) < 100)
                ++escuros;
        }
        if (escuros > w * 8 / 10) return y;
    }
    return -1;
}

// The watermark picture behind the bands, centred across the page and, down
// the page, centred between the page's top and the bottom of the band the
// event's type chooses: the recipient band for a cancellation (or, without
// the invoice, the last band shown above it: the justification), the
// correction band for a correction letter; other types keep the picture's
// own place. Each chosen band is the last one printed, so its bottom is
// found from the lowest frame on the page (a band of cells ends 4 pixels
// below its last row, a text box 2 pixels below its frame).
TEST_F(DanfeEvento, TheWatermarkLiesBehindTheBandsWhereTheEventTypePlacesIt) {
    const std::string png = (dir / "marca.png").string();
    GravarPng(png);
    danfe.MarcadAgua = png;
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        bool comNota;
        int abaixoDaRegra;  // the band's bottom below the lowest frame; -1: the picture's own place
    };
    const Caso casos[] = {
        {"cancellation with its invoice", [&] { Cancelamento("Cancelamento por erro de digitacao"); }, true, 4},
        {"cancellation without the invoice", [&] { Cancelamento("Erro de digitacao").InfEvento.chNFe = kChaveCCe; },
         false, 2},
        {"correction letter", [&] { ASSERT_TRUE(Eventos().LerXML(Sample(kSampleCCe))); }, false, 2},
        {"event outside the table", [&] { Cancelamento("x").InfEvento.tpEvento = teEPEC; }, false, -1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Eventos().Evento.Clear();
        caso.preparar();
        danfe.ImprimirEVENTOPDF(caso.comNota ? &c.Nota(0) : nullptr);
        const std::string pdf = danfe.ArquivoPDF();
        EXPECT_TRUE(QpdfCheck(pdf));
        const Mancha m = MedirMancha(pdf, 1, dir.path());
        ASSERT_GT(m.vermelhos, 0);
        EXPECT_NEAR(m.direita - m.esquerda + 1, 353, 2) << "scaled to its box";
        EXPECT_NEAR(m.CentroX(), 794 / 2.0, 1.5);
        EXPECT_GT(m.escurosDentro, 0) << "text and frames drawn over it";
        if (caso.abaixoDaRegra < 0) {
            EXPECT_NEAR(m.CentroY(), 300 + 245 / 2.0, 1.5);
        } else {
            const int regra = RegraMaisBaixa(pdf, dir.path());
            ASSERT_GT(regra, 300);
            EXPECT_NEAR(m.CentroY(), (regra + caso.abaixoDaRegra) / 2.0, 1.5) << "lowest frame at " << regra;
        }
    }
    // no file, no picture
    danfe.MarcadAgua = (dir / "nao-existe.png").string();
    danfe.ImprimirEVENTOPDF(nullptr);
    EXPECT_EQ(MedirMancha(danfe.ArquivoPDF(), 1, dir.path()).vermelhos, 0);
}

// The printer's bold option turns the field cells and the event's texts
// bold or regular; captions stay regular and group titles bold either way.
TEST_F(DanfeEvento, TheBoldOptionSetsTheFieldsAndTextsOnly) {
    Cancelamento("Justificativa do cancelamento").InfEvento.tpAmb = taProducao;
    for (const bool negrito : {false, true}) {
        SCOPED_TRACE(negrito);
        danfe.Fonte().Negrito = negrito;
        danfe.ImprimirEVENTOPDF(&c.Nota(0));
        const std::vector<TextRun> runs = TextRuns(danfe.ArquivoPDF(), 1);
        const auto negritoDe = [&](const std::string& texto) {
            const TextRun* r = FindRun(runs, texto);
            EXPECT_NE(r, nullptr) << texto;
            return r && r->font.find("Bold") != std::string::npos;
        };
        // (texts without accents: the run lister reads plain strings only)
        for (const std::string& campo : {std::string("20/05/2025 10:11:12"), std::string("135250000123456"),
                                        std::string("Justificativa do cancelamento"), c.Nota(0).Emit.xNome})
            EXPECT_EQ(negritoDe(campo), negrito) << campo;
        EXPECT_FALSE(negritoDe("AMBIENTE"));
        EXPECT_FALSE(negritoDe("PROTOCOLO"));
        EXPECT_TRUE(negritoDe("NOTA FISCAL ELETRÔNICA"));
        EXPECT_TRUE(negritoDe("EMITENTE"));
    }
}

// The scale option: with it, positions and font sizes follow the new scale
// over 96 pixels per inch; without it the scale value changes nothing.
TEST_F(DanfeEvento, TheScaleOptionScalesPositionsAndFonts) {
    Cancelamento("Justificativa do cancelamento");
    const struct {
        bool alterar;
        int escala;
        double fator;
    } casos[] = {{false, 120, 1.0}, {true, 96, 1.0}, {true, 120, 1.25}, {true, 72, 0.75}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.alterar) + " " + std::to_string(caso.escala));
        danfe.AlterarEscalaPadrao = caso.alterar;
        danfe.NovaEscala = caso.escala;
        danfe.ImprimirEVENTOPDF(&c.Nota(0));
        const std::string pdf = danfe.ArquivoPDF();
        EXPECT_TRUE(QpdfCheck(pdf));
        const std::vector<TextRun> runs = TextRuns(pdf, 1);
        const TextRun* titulo = FindRun(runs, "NOTA FISCAL ELETRÔNICA");
        const TextRun* legenda = FindRun(runs, "AMBIENTE");
        ASSERT_TRUE(titulo && legenda);
        EXPECT_NEAR(titulo->size, std::lround(10 * caso.fator), 0.01);
        EXPECT_NEAR(legenda->size, std::lround(6 * caso.fator), 0.01);
        // the group titles are 80 and 80 + 106 pixels below the margin
        const double nfe = titulo->y * 96 / 25.4;
        const TextRun* evento = nullptr;
        for (const TextRun& r : runs)
            if (Trim(r.text) == "CANCELAMENTO DE NF-E") evento = &r;  // the group title, after the page's title
        ASSERT_TRUE(evento);
        EXPECT_NEAR(evento->y * 96 / 25.4 - nfe, 106 * caso.fator, 2.0);
    }
}

}  // namespace
}  // namespace vrel::test
