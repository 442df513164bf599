// The watermark of the portrait DANFE: a picture file in any of the formats
// the engine reads lies on every page behind the bands, centred across the
// page; on page 1 centred between the item heading and the additional data,
// on later pages in a box from 300 pixels down. A missing file prints none,
// and the document says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "TestPictures.h"
#include "nfe_component/VrelNFe.h"

namespace vrel::test {
namespace {

// Whether `pdfimages -list` shows a picture of the watermark's size on the page.
bool ImagemNaPagina(const std::string& pdf, int pagina) {
    const std::regex linha("(^|\\n)\\s*" + std::to_string(pagina) + "\\s+\\d+\\s+image\\s+" +
                           std::to_string(kLarguraFigura) + "\\s+" + std::to_string(kAlturaFigura) + "\\s");
    return std::regex_search(RunCommand("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null").output, linha);
}

// The baseline (mm from the top) of the first text run holding `texto`.
double Linha(const std::vector<TextRun>& runs, const std::string& texto) {
    for (const TextRun& r : runs)
        if (r.text.find(texto) != std::string::npos) return r.y;
    ADD_FAILURE() << "no text " << texto;
    return 0;
}

using DanfeWatermark = DanfeTest;

TEST_F(DanfeWatermark, EveryPageBehindTheBandsAtItsPlace) {
    constexpr double kPxPorMm = 96 / 25.4;
    // Each format the engine reads; the cancelled one has the notice band
    // above the item heading, which moves the heading down.
    struct Caso {
        const char* nome;
        std::function<void(const std::string&)> gravar;
        bool cancelada;
    };
    const Caso casos[] = {{"marca.bmp", GravarBmp, false}, {"marca.png", GravarPng, false},
                          {"marca.jpg", GravarJpeg, true}};
    for (const Caso& f : casos) {
        SCOPED_TRACE(f.nome);
        const std::string arquivo = (dir / f.nome).string();
        f.gravar(arquivo);
        danfe.MarcadAgua = arquivo;
        danfe.Cancelada = f.cancelada;
        danfe.ImprimirDANFEPDF(&c.Nota(0));
        danfe.Cancelada = false;
        const std::string pdf = danfe.ArquivoPDF();
        const int paginas = PdfPages(pdf);
        ASSERT_GE(paginas, 2);
        for (int p = 1; p <= paginas; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            EXPECT_TRUE(ImagemNaPagina(pdf, p));
            const Mancha m = MedirMancha(pdf, p, dir.path());
            ASSERT_GT(m.vermelhos, 0);
            // Scaled into its box, keeping the picture's proportions: the
            // whole width of the box.
            EXPECT_NEAR(m.direita - m.esquerda + 1, 353, 2);
            EXPECT_NEAR((m.base - m.topo + 1) * 2.0, m.direita - m.esquerda + 1, 4);
            // Centred across the page (equal side margins).
            EXPECT_NEAR(m.CentroX(), 794 / 2.0, 1.5);
            // Behind the bands: their text and lines are drawn over it.
            EXPECT_GT(m.escurosDentro, 0);
            if (p == 1) {
                // Centred between the tops of the item heading and of the
                // additional data. Both titles sit at the same height in their
                // bands, so the middle of their baselines is as far below the
                // middle of the bands' tops as a title is below its band's top;
                // the additional data band ends at the bottom margin (7 mm).
                const std::vector<TextRun> runs = TextRuns(pdf, p);
                const double produto = Linha(runs, "DADOS DO PRODUTO / SERVIÇOS");
                const double adicionais = Linha(runs, "DADOS ADICIONAIS");
                const double topoAdicionais = (1123 - 26 - 137) / kPxPorMm;
                const double meio = (produto + adicionais) / 2 - (adicionais - topoAdicionais);
                EXPECT_NEAR(m.CentroY(), meio * kPxPorMm, 1.5);
            } else {
                // The box from 300 pixels, 245 high.
                EXPECT_NEAR(m.CentroY(), 300 + 245 / 2.0, 1.5);
            }
        }
    }
}

// The landscape layout centres the watermark across the item band: right of
// the receipt stub on page 1 (its 73 px taken from the band), across the
// whole width from page 2 on.
TEST_F(DanfeWatermark, LandscapeCentredOnTheItemBand) {
    const std::string arquivo = (dir / "marca.png").string();
    GravarPng(arquivo);
    danfe.MarcadAgua = arquivo;
    danfe.SetTipoDANFE(tiPaisagem);
    auto nota = NotaComItens(c.Nota(0), 80, true);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = danfe.ArquivoPDF();
    ASSERT_GE(PdfPages(pdf), 2);
    // content from 19 px (5 mm); page 1's band starts after the 73 px stub
    const double centros[] = {19 + 73 + (1085 - 73) / 2.0, 19 + 1085 / 2.0};
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const Mancha m = MedirMancha(pdf, p, dir.path());
        ASSERT_GT(m.vermelhos, 0);
        EXPECT_NEAR(m.CentroX(), centros[p - 1], 1.5);
    }
}

TEST_F(DanfeWatermark, NoneWithoutTheFile) {
    for (const std::string& nome : {std::string(), (dir / "nao-existe.png").string()}) {
        SCOPED_TRACE(nome);
        danfe.MarcadAgua = nome;
        danfe.ImprimirDANFEPDF(&c.Nota(0));
        const std::string pdf = danfe.ArquivoPDF();
        ASSERT_EQ(PdfPages(pdf), 2);
        for (int p = 1; p <= 2; ++p) {
            EXPECT_FALSE(ImagemNaPagina(pdf, p)) << "page " << p;
            EXPECT_EQ(MedirMancha(pdf, p, dir.path()).vermelhos, 0) << "page " << p;
        }
    }
}

// A logo and a watermark that are no pictures the engine reads (a GIF, a
// JPEG cut short): every export still writes the DANFE, without them, and
// each document printed without them tells both files' reasons, however
// many documents the printer printed before.
TEST_F(DanfeWatermark, UnreadablePicturesPrintWithoutThemAndAreToldForEachDocument) {
    const std::string gif = (dir / "logo.gif").string();
    const std::string jpeg = (dir / "marca.jpg").string();
    GravarGif(gif);
    GravarJpegTruncado(jpeg);
    danfe.Logo = gif;
    danfe.MarcadAgua = jpeg;
    std::vector<std::string> avisos;
    danfe.OnAviso = [&](const std::string& texto) { avisos.push_back(texto); };
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        avisos.clear();
        ASSERT_NO_THROW(danfe.ImprimirDANFEPDF(&c.Nota(0)));
        const std::string pdf = danfe.ArquivoPDF();
        ASSERT_EQ(PdfPages(pdf), 2);
        EXPECT_EQ(RunCommand("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null | grep -c ' image '").output,
                  "2\n")
            << "the key barcode on each page, no other picture";
        // the issuer's name and address keep the box the logo would share
        EXPECT_NE(PdfText(pdf, 1).find("TEL:"), std::string::npos);
        ASSERT_EQ(avisos.size(), 2u);
        EXPECT_NE(avisos[0].find(gif), std::string::npos) << avisos[0];
        EXPECT_NE(avisos[1].find(jpeg), std::string::npos) << avisos[1];
    }
}

// Every road by which a document goes out without its logo or watermark,
// met by one printer (the program keeps one for its whole session) on two
// documents in a row: the notice naming the picture and why, once for each
// document. A row per kind of document: the portrait, the landscape, the
// simplified DANFE (which prints no watermark) and an event's document.
class PicturesToldOnEveryDocument : public DanfeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PicturesToldOnEveryDocument, EveryRefusalIsToldForEachDocument) {
    const std::string documento = GetParam();
    const bool evento = documento == "event";
    const bool comMarca = documento != "simplified";
    if (documento == "landscape") danfe.SetTipoDANFE(tiPaisagem);
    if (documento == "simplified") danfe.SetTipoDANFE(tiSimplificado);
    if (evento) {
        TInfEventoCollectionItem& e = *c.Componente().EventoNFe().Evento.New();
        e.InfEvento.id = "ID110111" + DigitsOnly(c.Nota(0).infNFe.ID) + "01";
        e.InfEvento.chNFe = DigitsOnly(c.Nota(0).infNFe.ID);
        e.InfEvento.tpEvento = teCancelamento;
        e.InfEvento.nSeqEvento = 1;
        e.InfEvento.versaoEvento = "1.00";
        e.InfEvento.detEvento.xJust = "Cancelamento por erro de digitacao";
        e.RetInfEvento.cStat = 135;
    }
    const std::string pasta = (dir / "pasta").string();
    std::filesystem::create_directory(pasta);
    const std::string sumiu = (dir / "movido.png").string();
    const std::string gif = (dir / "figura.gif").string();
    const std::string cortado = (dir / "cortado.jpg").string();
    GravarGif(gif);
    GravarJpegTruncado(cortado);
    const auto aviso = [](const std::string& figura, const std::string& porque) {
        return "Imagem " + figura + " ignorada (" + porque + "); documento impresso sem ela";
    };
    const struct {
        const char* nome;
        std::string logo, marca;
        std::string esperado;
        bool soComMarca;
    } casos[] = {
        {"a logo file no longer there", sumiu, "", aviso(sumiu, "arquivo não encontrado"), false},
        {"a folder as the logo", pasta, "", aviso(pasta, "arquivo não encontrado"), false},
        {"a logo file of another format", gif, "", aviso(gif, "formato de imagem não reconhecido"), false},
        {"a logo's own bytes of another format", Cp1252ToUtf8(LoadFileBytes(gif)), "",
         aviso("do logotipo", "formato de imagem não reconhecido"), false},
        {"a logo file cut short", cortado, "", aviso(cortado, "arquivo de imagem incompleto"), false},
        {"a watermark file no longer there", "", sumiu, aviso(sumiu, "arquivo não encontrado"), true},
        {"a folder as the watermark", "", pasta, aviso(pasta, "arquivo não encontrado"), true},
        {"a watermark file of another format", "", gif, aviso(gif, "formato de imagem não reconhecido"), true},
        {"a watermark file cut short", "", cortado, aviso(cortado, "arquivo de imagem incompleto"), true},
    };
    std::vector<std::string> avisos;
    danfe.OnAviso = [&](const std::string& texto) { avisos.push_back(texto); };
    for (const auto& caso : casos) {
        if (caso.soComMarca && !comMarca) continue;
        SCOPED_TRACE(caso.nome);
        danfe.Logo = caso.logo;
        danfe.MarcadAgua = caso.marca;
        avisos.clear();
        for (int vez = 0; vez < 2; ++vez) {
            if (evento) ASSERT_NO_THROW(danfe.ImprimirEVENTOPDF(&c.Nota(0)));
            else ASSERT_NO_THROW(danfe.ImprimirDANFEPDF(&c.Nota(0)));
        }
        EXPECT_EQ(avisos, (std::vector<std::string>{caso.esperado, caso.esperado}));
    }
    // a blank name is no picture asked for, and no notice
    danfe.Logo = "   ";
    danfe.MarcadAgua = "   ";
    avisos.clear();
    if (evento) danfe.ImprimirEVENTOPDF(&c.Nota(0));
    else danfe.ImprimirDANFEPDF(&c.Nota(0));
    EXPECT_EQ(avisos, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Documents, PicturesToldOnEveryDocument,
                         ::testing::Values("portrait", "landscape", "simplified", "event"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vrel::test
