// The company's logo on a DANFE of many pages: one image object in the PDF,
// drawn on every page. The PDF's picture is the logo file's pixels (its
// transparent ones white), or a JPEG logo's own file, and a printer that
// prints many DANFEs shows a logo file replaced between two of them as the
// new picture. A logo as cameras and phones write it prints upright and in
// its colours, and a camera-size one is kept at what its box shows.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "DanfeSupport.h"
#include "HostilePictures.h"
#include "JpegFiles.h"
#include "LogoEmQuartos.h"
#include "TestPictures.h"
#include "danfe/DFeReportTavrin.h"
#include "platform/Streams.h"
#include "report/RLMetaPicture.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PictureReader.h"

namespace vrel::test {
namespace {

constexpr int kLarguraLogo = 90;
constexpr int kAlturaLogo = 60;

// The samples (red, green, blue, alpha) of a logo whose pixels depend on
// `semente`: a fully transparent corner, a half transparent band and
// colours that differ from pixel to pixel.
std::string AmostrasLogo(int semente) {
    std::string rgba;
    for (int y = 0; y < kAlturaLogo; ++y)
        for (int x = 0; x < kLarguraLogo; ++x) {
            const int alfa = x < 12 && y < 8 ? 0 : (y / 10) % 2 ? 128 : 255;
            rgba += static_cast<char>((x * 7 + semente * 40) & 0xFF);
            rgba += static_cast<char>((y * 11 + semente * 90) & 0xFF);
            rgba += static_cast<char>(((x + y) * 5 + semente * 20) & 0xFF);
            rgba += static_cast<char>(alfa);
        }
    return rgba;
}

// What the PDF shows of those samples, as red, green and blue bytes: the
// colour of every pixel that is not fully transparent, white for the others.
std::string RgbEsperado(const std::string& rgba) {
    std::string rgb;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb += rgba[i + 3] == '\0' ? std::string("\xFF\xFF\xFF", 3) : rgba.substr(i, 3);
    return rgb;
}

// The samples of the PDF's pictures of the given size on page 1, as
// pdfimages writes them (PPM: red, green and blue bytes).
std::vector<std::string> RgbDasImagens(const std::string& pdf, int largura, int altura,
                                       const std::filesystem::path& pasta) {
    const std::filesystem::path saida = pasta / "extraidas";
    std::filesystem::remove_all(saida);
    std::filesystem::create_directories(saida);
    RunCommand("pdfimages -f 1 -l 1 " + ShellQuote(pdf) + " " + ShellQuote((saida / "img").string()) + " 2>&1");
    std::vector<std::string> imagens;
    for (const auto& arquivo : std::filesystem::directory_iterator(saida)) {
        std::ifstream in(arquivo.path(), std::ios::binary);
        std::string magico;
        int w = 0, h = 0, max = 0;
        in >> magico >> w >> h >> max;
        in.get();
        if (magico != "P6" || w != largura || h != altura || max != 255) continue;
        std::string rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0');
        in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        if (in) imagens.push_back(rgb);
    }
    return imagens;
}

// How many pixels of two RGB sample strings differ.
int PixelsDiferentes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) n += a.compare(i, 3, b, i, 3) != 0;
    return n;
}

TEST(LogoRecord, TheDecodedFormKeptWithARecordIsWhatItsBytesReadBackAs) {
    // a PNG with transparency, a JPEG, and a bitmap with a transparent colour
    // set (the record's BMP form keeps no transparency settings)
    TempDir pasta;
    const std::string jpeg = (pasta.path() / "logo.jpg").string();
    GravarJpeg(jpeg);
    std::vector<std::unique_ptr<TGraphic>> figuras;
    figuras.push_back(GraphicFromBytes(MontarPng(kLarguraLogo, kAlturaLogo, 6, AmostrasLogo(1))));
    figuras.push_back(GraphicFromBytes(LoadFileBytes(jpeg)));
    auto bitmap = std::make_unique<TBitmap>(7, 5, clRed);
    bitmap->SetPixel(3, 2, clBlue);
    bitmap->Transparent = true;
    bitmap->TransparentMode = tmFixed;
    bitmap->TransparentColor = clRed;
    figuras.push_back(std::move(bitmap));
    for (const auto& figura : figuras) {
        SCOPED_TRACE(figura->ClassName());
        const TRLMetaPictureRef registro = MakeMetaPicture(figura.get());
        EXPECT_EQ(registro->Data(), ToMetaGraphic(figura.get()));
        const std::unique_ptr<TGraphic> relido = FromMetaGraphic(registro->Data());
        const auto* guardado = dynamic_cast<const TBitmap*>(registro->Graphic());
        const auto* lido = dynamic_cast<const TBitmap*>(relido.get());
        ASSERT_NE(guardado, nullptr);
        ASSERT_NE(lido, nullptr);
        ASSERT_EQ(guardado->Width(), lido->Width());
        ASSERT_EQ(guardado->Height(), lido->Height());
        EXPECT_EQ(guardado->Transparent, lido->Transparent);
        EXPECT_EQ(guardado->TransparentMode, lido->TransparentMode);
        EXPECT_EQ(guardado->TransparentColor, lido->TransparentColor);
        int diferentes = 0;
        for (int y = 0; y < lido->Height(); ++y)
            for (int x = 0; x < lido->Width(); ++x) diferentes += guardado->Pixel(x, y) != lido->Pixel(x, y);
        EXPECT_EQ(diferentes, 0);
    }
}

using DanfeLogo = DanfeTest;

TEST_F(DanfeLogo, ALogoOnEveryPageIsOneImageObject) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    // a 200 x 200 logo with detail everywhere, as a BMP file
    constexpr int kLado = 200;
    TBitmap figura(kLado, kLado);
    for (int y = 0; y < kLado; ++y)
        for (int x = 0; x < kLado; ++x)
            figura.SetPixel(x, y, static_cast<TColor>((x * 255 / kLado) | ((y * 255 / kLado) << 8) |
                                                      (((x / 20 + y / 20) % 2 ? 200 : 40) << 16)));
    const std::string logo = (dir / "logo.bmp").string();
    {
        TFileStream arquivo(logo, fmCreate);
        figura.SaveToStream(arquivo);
    }
    danfe.Logo = logo;
    // more pages than the report's page store keeps in memory
    auto nota = NotaComItens(c.Nota(0), 420, true);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = danfe.ArquivoPDF();
    const int paginas = PdfPages(pdf);
    ASSERT_GT(paginas, 5);
    EXPECT_TRUE(QpdfCheck(pdf));

    std::set<int> objetos, paginasComLogo, todos;
    for (const PdfImageUse& uso : PdfImageUses(pdf)) {
        todos.insert(uso.Object);
        if (uso.Width != kLado || uso.Height != kLado) continue;  // the key's barcode
        objetos.insert(uso.Object);
        paginasComLogo.insert(uso.Page);
    }
    EXPECT_EQ(objetos.size(), 1u) << "one image object for the logo";
    EXPECT_EQ(static_cast<int>(paginasComLogo.size()), paginas) << "the logo on every page";
    // no image object beside those the pages draw
    EXPECT_EQ(PdfImageObjectCount(pdf), static_cast<int>(todos.size()));
}

// A company's logo as drawing programs save it: 600 x 200, a shaded
// background, a round mark and a band of flat colour, rounded corners left
// transparent. Its PNG file is a few kilobytes.
constexpr int kLarguraMarca = 600;
constexpr int kAlturaMarca = 200;

std::string AmostrasMarca() {
    std::string rgba;
    for (int y = 0; y < kAlturaMarca; ++y)
        for (int x = 0; x < kLarguraMarca; ++x) {
            const int cx = x - 90, cy = y - kAlturaMarca / 2, raio = kAlturaMarca / 2 - 20;
            const bool canto = std::min(x, kLarguraMarca - 1 - x) < 12 && std::min(y, kAlturaMarca - 1 - y) < 12;
            const bool marca = cx * cx + cy * cy < raio * raio;
            const bool faixa = x >= 190 && x < kLarguraMarca - 20 && std::abs(cy) < 18;
            unsigned char r = static_cast<unsigned char>(255 - x * 90 / kLarguraMarca);
            unsigned char g = static_cast<unsigned char>(255 - y * 70 / kAlturaMarca), b = 235, a = 255;
            if (canto) r = g = b = a = 0;
            else if (marca) r = 200, g = 30, b = 40;
            else if (faixa) r = 20, g = 60, b = 140;
            for (const unsigned char v : {r, g, b, a}) rgba += static_cast<char>(v);
        }
    return rgba;
}

// The invoice's DANFE with a logo file of these bytes; the PDF's name.
std::string ImprimirComLogo(TVrelNFeDANFeRL& danfe, TNFe& nota, const std::filesystem::path& logo,
                            const std::string& bytes) {
    Gravar(logo.string(), bytes);
    danfe.Logo = logo.string();
    danfe.ImprimirDANFEPDF(&nota);
    return danfe.ArquivoPDF();
}

TEST_F(DanfeLogo, AnOrdinaryPngLogoAddsAFewKilobytesAndShowsWhole) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    const std::string amostras = AmostrasMarca();
    const std::string png = MontarPng(kLarguraMarca, kAlturaMarca, 6, amostras, 9, true);
    ASSERT_LT(png.size(), 4096u) << "the fixture is a small logo file";
    const std::string pdf = ImprimirComLogo(danfe, c.Nota(0), dir.path() / "marca.png", png);
    EXPECT_TRUE(QpdfCheck(pdf));
    // sample 01's DANFE is some 45 KB without a logo
    EXPECT_LT(std::filesystem::file_size(pdf), 60u * 1024);
    const std::vector<std::string> imagens = RgbDasImagens(pdf, kLarguraMarca, kAlturaMarca, dir.path());
    ASSERT_EQ(imagens.size(), 1u);
    EXPECT_EQ(PixelsDiferentes(imagens[0], RgbEsperado(amostras)), 0);
}

TEST_F(DanfeLogo, ThePdfShowsTheLogoFilesPixelsAndAReplacedFileItsNewOnes) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    const std::filesystem::path logo = dir.path() / "logo.png";
    danfe.Logo = logo.string();
    // two logos stored uncompressed: files of the same size, given the same
    // modification time below, so only their bytes tell them apart
    const std::string amostras[] = {AmostrasLogo(1), AmostrasLogo(2)};
    const std::string arquivos[] = {MontarPng(kLarguraLogo, kAlturaLogo, 6, amostras[0], 0),
                                    MontarPng(kLarguraLogo, kAlturaLogo, 6, amostras[1], 0)};
    ASSERT_EQ(arquivos[0].size(), arquivos[1].size());
    ASSERT_GT(PixelsDiferentes(RgbEsperado(amostras[0]), RgbEsperado(amostras[1])), 0);
    std::filesystem::file_time_type quando{};
    // the first logo twice, the second in its place twice, the first again
    for (const int qual : {0, 0, 1, 1, 0}) {
        SCOPED_TRACE("logo " + std::to_string(qual + 1));
        Gravar(logo.string(), arquivos[qual]);
        if (qual == 0 && quando == std::filesystem::file_time_type{}) quando = std::filesystem::last_write_time(logo);
        std::filesystem::last_write_time(logo, quando);
        danfe.ImprimirDANFEPDF();
        const std::vector<std::string> imagens =
            RgbDasImagens(danfe.ArquivoPDF(), kLarguraLogo, kAlturaLogo, dir.path());
        ASSERT_EQ(imagens.size(), 1u) << "one picture of the logo's size on page 1";
        EXPECT_EQ(PixelsDiferentes(imagens[0], RgbEsperado(amostras[qual])), 0);
    }
    EXPECT_EQ(danfe.Figuras().Count(), 2u) << "each logo decoded once and kept for the next DANFEs";
}

// A JPEG logo as a camera or a scanner makes it: 600 x 200, soft shading
// with fine grain everywhere, some 20 KB at quality 90. Its pixels would
// take several times the file's size as samples.
std::string FotoJpeg(const JpegForm& forma) {
    unsigned int semente = 12345;
    return MakeJpeg(forma, kLarguraMarca, kAlturaMarca, [&](int x, int y, unsigned char rgb[3]) {
        semente = semente * 1103515245u + 12345u;
        const int grao = static_cast<int>((semente >> 16) % 9) - 4;
        const int base[3] = {150 + x * 80 / kLarguraMarca, 90 + y * 120 / kAlturaMarca, 200 - (x + y) * 90 / 800};
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(std::clamp(base[i] + grao, 0, 255));
    });
}

// The JPEG file's own bytes are the logo's image, one object drawn on every
// page: the DANFE grows by about the file's size, not by the size of its
// pixels as samples.
TEST_F(DanfeLogo, AJpegLogoIsItsOwnFileDrawnOnEveryPage) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    const struct {
        const char* nome;
        JpegForm forma;
        const char* cor;
    } casos[] = {
        {"baseline colour", {JpegKind::YCbCr}, "rgb"},
        {"progressive grey", {JpegKind::Gray, true}, "gray"},
        {"progressive Adobe CMYK", {JpegKind::AdobeCmyk, true}, "cmyk"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string jpeg = FotoJpeg(caso.forma);
        ASSERT_GT(jpeg.size(), 8u * 1024) << "a logo with detail everywhere";
        const std::string pdf = ImprimirComLogo(danfe, c.Nota(0), dir.path() / "logo.jpg", jpeg);
        EXPECT_TRUE(QpdfCheck(pdf));
        // sample 01's DANFE (two pages) is some 45 KB without a logo
        EXPECT_LT(std::filesystem::file_size(pdf), 60u * 1024 + jpeg.size()) << "logo file " << jpeg.size() << " bytes";
        const std::string bytes = LoadFileBytes(pdf);
        EXPECT_NE(bytes.find(jpeg), std::string::npos) << "the file's own bytes";
        EXPECT_EQ(Count(bytes, "/DCTDecode"), 1);
        const int paginas = PdfPages(pdf);
        ASSERT_EQ(paginas, 2);
        std::set<int> objetos, paginasComLogo;
        for (const PdfImageUse& uso : PdfImageUses(pdf)) {
            if (uso.Width != kLarguraMarca || uso.Height != kAlturaMarca) continue;  // the key's barcode
            objetos.insert(uso.Object);
            paginasComLogo.insert(uso.Page);
            EXPECT_EQ(uso.Encoding, "jpeg");
            EXPECT_EQ(uso.Color, caso.cor);
        }
        EXPECT_EQ(objetos.size(), 1u) << "one image object for the logo";
        EXPECT_EQ(static_cast<int>(paginasComLogo.size()), paginas) << "the logo on every page";
    }
}

// Logos as phones and cameras write them, in every layout: the PDF shows
// each upright and in its colours.
TEST_F(DanfeLogo, ALogoAsCamerasAndPhonesWriteItPrintsUprightAndInItsColours) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem, tiSimplificado})
        for (const LogoComoAsPessoasTem& logo : kLogosComoAsPessoasTem) {
            SCOPED_TRACE(std::string(logo.nome) + ", layout " + std::to_string(static_cast<int>(tipo)));
            danfe.SetTipoDANFE(tipo);
            const std::string pdf = ImprimirComLogo(danfe, c.Nota(0), dir.path() / "logo.jpg", logo.Arquivo());
            QuartosDePe(QuartosNaPagina(pdf, dir.path()));
        }
}

// A camera's picture as the logo: decoded once, kept at what the logo's
// box shows at 600 dpi, so that the PDF stays small and the next DANFEs of
// the printer take the kept picture.
TEST_F(DanfeLogo, ACameraSizeLogoIsKeptAtWhatItsBoxShows) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    VREL_REQUIRE_PROGRAM("pdfimages");
    const auto quartos = Quartos(4000, 3000);
    std::string amostras;
    amostras.reserve(4000u * 3000u * 3u);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 4000; ++x) {
            unsigned char rgb[3];
            quartos(x, y, rgb);
            amostras.append(reinterpret_cast<const char*>(rgb), 3);
        }
    const struct {
        const char* nome;
        std::string arquivo;
    } casos[] = {
        {"logo.jpg", MakeTurnedJpeg({}, 6, 4000, 3000, quartos)},
        {"logo.png", MontarPng(4000, 3000, 2, amostras, 1)},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TVrelNFeDANFeRL impressora;
        ConfigurarComoPrograma(impressora, dir.path().string());
        c.LigarDANFE(&impressora);
        for (int vez = 0; vez < 2; ++vez) {
            const std::string pdf = ImprimirComLogo(impressora, c.Nota(0), dir.path() / caso.nome, caso.arquivo);
            EXPECT_TRUE(QpdfCheck(pdf));
            // sample 01's DANFE is some 45 KB without a logo
            EXPECT_LT(std::filesystem::file_size(pdf), 150u * 1024) << "a logo of " << caso.arquivo.size() << " bytes";
            const TRect caixa = QuartosDePe(QuartosNaPagina(pdf, dir.path()));
            // the logo's picture: no more pixels than its place on the page
            // shows at 600 dpi (6.25 per page pixel), nor far fewer
            int imagens = 0;
            for (const PdfImageUse& uso : PdfImageUses(pdf)) {
                if (uso.Page != 1 || uso.Color != "rgb") continue;  // the key's barcode is grey
                ++imagens;
                EXPECT_LE(uso.Width, (caixa.Width() + 2) * 25 / 4) << "drawn " << caixa.Width() << " pixels wide";
                EXPECT_LE(uso.Height, (caixa.Height() + 2) * 25 / 4) << "drawn " << caixa.Height() << " pixels high";
                EXPECT_GE(uso.Width, (caixa.Width() - 2) * 25 / 4);
                EXPECT_GE(uso.Height, (caixa.Height() - 2) * 25 / 4);
            }
            EXPECT_EQ(imagens, 1);
        }
        EXPECT_EQ(impressora.Figuras().Count(), 1u) << "decoded once, kept for the next DANFEs";
    }
}

// A logo of any shape is shown when it prints at least one page pixel on its
// short side in the box it goes to, kept with at least the pixels the box
// shows in each direction (a banner of 30,000 x 100 stretched over the
// expanded box keeps its 100 rows, not 7), and is left out with a notice
// naming the file and why only where it would print nothing there. The PDF's
// picture (pdfimages -list) is the size kept. The portrait's box is 90 x 76
// page pixels, the picture scaled into it (563 x 475 pixels at 600 dpi, kept
// whole up to twice that); expanded, 268 x 101 with the picture stretched
// (1675 x 632); the simplified layout's 100 x 52 and 284 x 108, stretched
// (625 x 325, 1775 x 675). A progressive picture decoded whole past its
// bound is left out with its notice too.
TEST_F(DanfeLogo, ALogoOfAnyShapeIsKeptWithThePixelsItsBoxShowsOrLeftOutWithANotice) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    const auto cinza = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>((x + y) % 200);
        rgb[1] = static_cast<unsigned char>(x % 151);
        rgb[2] = static_cast<unsigned char>(y % 97);
    };
    const auto png = [](int w, int h) {
        std::string rgb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (const int v : {(x * 3) & 0xFF, (y * 5) & 0xFF, 160}) rgb += static_cast<char>(v);
        return MontarPng(w, h, 2, rgb);
    };
    const std::string fina = "imagem fina demais para a caixa";
    const std::string nenhum;  // shown
    const TPoint recusado{0, 0};
    const struct Caso {
        const char* nome;
        std::string arquivo;
        // per box: portrait, portrait expanded, simplified, simplified expanded
        TPoint mantido[4];  // the PDF's picture, {0, 0} when left out
        std::string porque[4];
    } casos[] = {
        {"1x1.png", png(1, 1), {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {}},
        {"20x1.jpg", MakeJpeg({}, 4000, 200, cinza), {{563, 28}, {1675, 200}, {625, 200}, {1775, 200}}, {}},
        {"100x1.png", png(10000, 100), {{563, 6}, {1675, 100}, {625, 100}, {1775, 100}}, {}},
        {"300x1.png", png(300, 1), {recusado, {300, 1}, {300, 1}, {300, 1}}, {fina, nenhum, nenhum, nenhum}},
        {"30000x100.jpg", MakeJpeg({}, 30000, 100, cinza), {recusado, {1675, 100}, {625, 100}, {1775, 100}},
         {fina, nenhum, nenhum, nenhum}},
        {"1x20.png", png(100, 2000), {{24, 475}, {100, 632}, {100, 325}, {100, 675}}, {}},
        {"1x300.png", png(1, 300), {recusado, {1, 300}, {1, 300}, {1, 300}}, {fina, nenhum, nenhum, nenhum}},
        {"100x30000.jpg", MakeJpeg({}, 100, 30000, cinza), {recusado, {100, 632}, {100, 325}, {100, 675}},
         {fina, nenhum, nenhum, nenhum}},
        {"progressiva.jpg", MakeTurnedJpeg({JpegKind::YCbCr, true}, 6, 4200, 4000, cinza),
         {recusado, recusado, recusado, recusado},
         {"JPEG progressivo de 4000 x 4200 pixels, maior que o aceito (até 16,7 megapixels)",
          "JPEG progressivo de 4000 x 4200 pixels, maior que o aceito (até 16,7 megapixels)",
          "JPEG progressivo de 4000 x 4200 pixels, maior que o aceito (até 16,7 megapixels)",
          "JPEG progressivo de 4000 x 4200 pixels, maior que o aceito (até 16,7 megapixels)"}},
    };
    for (const Caso& caso : casos) {
        int caixa = 0;
        for (const TvogTipoImpressao tipo : {tiRetrato, tiSimplificado})
            for (const bool expande : {false, true}) {
                const TPoint esperado = caso.mantido[caixa];
                const std::string porque = caso.porque[caixa];
                ++caixa;
                SCOPED_TRACE(std::string(caso.nome) + (tipo == tiRetrato ? ", portrait" : ", simplified") +
                             (expande ? ", expanded" : ""));
                TVrelNFeDANFeRL impressora;
                ConfigurarComoPrograma(impressora, dir.path().string());
                c.LigarDANFE(&impressora);
                impressora.SetTipoDANFE(tipo);
                impressora.ExpandeLogoMarca = expande;
                std::vector<std::string> avisos;
                impressora.OnAviso = [&](const std::string& t) { avisos.push_back(t); };
                const std::string pdf = ImprimirComLogo(impressora, c.Nota(0), dir.path() / caso.nome, caso.arquivo);
                std::set<std::pair<int, int>> logos;
                for (const PdfImageUse& uso : PdfImageUses(pdf))
                    if (uso.Page == 1 && uso.Color == "rgb") logos.insert({uso.Width, uso.Height});
                if (esperado.X > 0) {
                    EXPECT_EQ(avisos, std::vector<std::string>{});
                    EXPECT_EQ(logos, (std::set<std::pair<int, int>>{{esperado.X, esperado.Y}}));
                    continue;
                }
                EXPECT_EQ(logos, (std::set<std::pair<int, int>>{}));
                ASSERT_EQ(avisos.size(), 1u);
                EXPECT_NE(avisos[0].find((dir.path() / caso.nome).string()), std::string::npos) << avisos[0];
                EXPECT_NE(avisos[0].find(porque), std::string::npos) << avisos[0];
            }
    }
}

// A camera's picture is decoded for the box it prints in, libjpeg's scaled
// decoding doing most of the reduction: 4000 x 3000 scaled into the
// portrait's box (563 x 475 pixels at 600 dpi) comes out of the decoder at
// 2/8 (1000 x 750) and is kept at 563 x 422; stretched over the expanded box
// (1675 x 632, each side on its own) at 4/8 (2000 x 1500), kept at 1675 x
// 632. The same file in both boxes is kept once for each, each at its size.
TEST_F(DanfeLogo, ACameraLogoIsDecodedAtTheScaleItsBoxNeeds) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    const auto sombra = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>(x * 255 / 4000);
        rgb[1] = static_cast<unsigned char>(y * 255 / 3000);
        rgb[2] = 90;
    };
    const std::filesystem::path arquivo = dir.path() / "camera.jpg";
    const std::string jpeg = MakeJpeg({}, 4000, 3000, sombra);
    const struct {
        bool expande;
        TPoint mantido, decodificado;
    } casos[] = {{false, {563, 422}, {1000, 750}}, {true, {1675, 632}, {2000, 1500}}};
    TVrelNFeDANFeRL impressora;
    ConfigurarComoPrograma(impressora, dir.path().string());
    c.LigarDANFE(&impressora);
    for (int vez = 0; vez < 2; ++vez)
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(caso.expande ? "expanded" : "not expanded") + (vez ? ", again" : ""));
            impressora.ExpandeLogoMarca = caso.expande;
            const std::string pdf = ImprimirComLogo(impressora, c.Nota(0), arquivo, jpeg);
            std::set<std::pair<int, int>> logos;
            for (const PdfImageUse& uso : PdfImageUses(pdf))
                if (uso.Page == 1 && uso.Color == "rgb") logos.insert({uso.Width, uso.Height});
            EXPECT_EQ(logos, (std::set<std::pair<int, int>>{{caso.mantido.X, caso.mantido.Y}}));
        }
    ASSERT_EQ(impressora.Figuras().Count(), 2u) << "one picture for each box";
    // the pictures kept: the cache gives them for the boxes' bounds without
    // decoding the file again
    for (const auto& caso : casos) {
        TRLImage caixa;
        caixa.SetBounds(0, 0, caso.expande ? 268 : 90, caso.expande ? 101 : 76);
        if (caso.expande) caixa.SetStretch(true);
        else caixa.SetScaled(true);
        const TCacheFiguras::TFigura figura = impressora.Figuras().Figura(arquivo.string(), TDFeReportTavrin::LimiteDaCaixa(caixa));
        const auto* foto = dynamic_cast<const TJPEGImage*>(figura.Grafico.get());
        ASSERT_NE(foto, nullptr);
        EXPECT_EQ(foto->Width(), caso.mantido.X);
        EXPECT_EQ(foto->Height(), caso.mantido.Y);
        EXPECT_EQ(foto->DecodedSize().X, caso.decodificado.X);
        EXPECT_EQ(foto->DecodedSize().Y, caso.decodificado.Y);
    }
    EXPECT_EQ(impressora.Figuras().Count(), 2u) << "the same two pictures";
}

// The printer's cache reads a logo file again whenever it may have changed
// and leaves it unread while its identity and change time say it has not:
// a file rewritten in place, with its size and modification time as
// before, still shows its new picture.
TEST(CacheFiguras, AFileIsReadAgainWhenItMayHaveChangedAndOnlyThen) {
    TempDir pasta;
    const std::string arquivo = (pasta / "logo.png").string();
    const std::string amostras[] = {AmostrasLogo(1), AmostrasLogo(2)};
    const std::string arquivos[] = {MontarPng(kLarguraLogo, kAlturaLogo, 6, amostras[0], 0),
                                    MontarPng(kLarguraLogo, kAlturaLogo, 6, amostras[1], 0)};
    ASSERT_EQ(arquivos[0].size(), arquivos[1].size());
    const auto corDe = [](const TCacheFiguras::TFigura& f) { return f.Grafico->PixelAt(50, 30); };
    const TColor cores[] = {GraphicFromBytes(arquivos[0])->PixelAt(50, 30), GraphicFromBytes(arquivos[1])->PixelAt(50, 30)};
    ASSERT_NE(cores[0], cores[1]);
    const auto alterado = [&] {
        struct stat info {};
        ::stat(arquivo.c_str(), &info);
        return std::make_pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    };

    // A file just written is read for every document: a change within the
    // time stamps' resolution would leave them as they were.
    Gravar(arquivo, arquivos[0]);
    TCacheFiguras recente;
    for (int vez = 1; vez <= 3; ++vez) {
        EXPECT_EQ(corDe(recente.Figura(arquivo)), cores[0]);
        EXPECT_EQ(recente.Leituras(), static_cast<std::size_t>(vez));
    }

    // Its change time well in the past (a clock an hour ahead), it is read
    // once, and again when rewritten in place.
    TCacheFiguras assentado([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
    EXPECT_EQ(corDe(assentado.Figura(arquivo)), cores[0]);
    EXPECT_EQ(corDe(assentado.Figura(arquivo)), cores[0]);
    EXPECT_EQ(assentado.Leituras(), 1u);
    const auto antes = alterado();
    const std::filesystem::file_time_type modificado = std::filesystem::last_write_time(arquivo);
    // rewritten once the system's clock for file times has moved on, so the
    // change time differs (a bounded wait: the kernel's clock ticks in
    // milliseconds)
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        {
            std::fstream f(arquivo, std::ios::in | std::ios::out | std::ios::binary);
            f.write(arquivos[1].data(), static_cast<std::streamsize>(arquivos[1].size()));
        }
        std::filesystem::last_write_time(arquivo, modificado);
    } while (alterado() == antes && std::chrono::steady_clock::now() < limite);
    ASSERT_NE(alterado(), antes);
    ASSERT_EQ(LoadFileBytes(arquivo), arquivos[1]);
    EXPECT_EQ(corDe(assentado.Figura(arquivo)), cores[1]);
    EXPECT_EQ(assentado.Leituras(), 2u);
    EXPECT_EQ(corDe(assentado.Figura(arquivo)), cores[1]);
    EXPECT_EQ(assentado.Leituras(), 2u);
    EXPECT_EQ(assentado.Count(), 2u);
}

// A file the decoder refuses is refused again with the same reason without
// being read or decoded again while it is settled, as a picture is kept: a
// logo refused once costs nothing on the documents after.
TEST(CacheFiguras, ARefusalIsKeptWithThePicturesKeyAsAPictureIs) {
    TempDir pasta;
    const std::string arquivo = (pasta / "logo.bmp").string();
    Gravar(arquivo, EmptyRunLengthBmp(8000, 8000));
    TCacheFiguras assentado([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
    for (int vez = 1; vez <= 3; ++vez) {
        SCOPED_TRACE(vez);
        try {
            assentado.Figura(arquivo);
            ADD_FAILURE() << "taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Fault(), EInvalidGraphic::gfRunLengthTooLarge);
            EXPECT_EQ(e.Width(), 8000u);
        }
        EXPECT_EQ(assentado.Leituras(), 1u);
        EXPECT_EQ(assentado.Decodificacoes(), 1u);
    }
    // read again while its change is recent, but decoded once: the refusal
    // is known by the content
    TCacheFiguras recente;
    for (int vez = 1; vez <= 3; ++vez) {
        EXPECT_THROW(recente.Figura(arquivo), EInvalidGraphic);
        EXPECT_EQ(recente.Leituras(), static_cast<std::size_t>(vez));
        EXPECT_EQ(recente.Decodificacoes(), 1u);
    }
    // another bound is another key
    EXPECT_THROW(recente.Figura(arquivo, TPictureBound{100, 100}), EInvalidGraphic);
    EXPECT_EQ(recente.Decodificacoes(), 2u);
}


// A file opened by the cache, read as the file is, noting the most bytes
// asked for at once and how many times files were opened.
struct TAberturas {
    std::int64_t maior = 0;
    int vezes = 0;
};

class TArquivoContado : public TStream {
public:
    TArquivoContado(std::unique_ptr<TStream> arquivo, TAberturas& aberturas)
        : arquivo_(std::move(arquivo)), aberturas_(aberturas) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        aberturas_.maior = std::max(aberturas_.maior, count);
        return arquivo_->Read(buffer, count);
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override { return arquivo_->Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return arquivo_->Seek(offset, origin); }
    std::int64_t Size() const override { return arquivo_->Size(); }
    void SetSize(std::int64_t tamanho) override { arquivo_->SetSize(tamanho); }
    std::int64_t Position() const override { return arquivo_->Position(); }

private:
    std::unique_ptr<TStream> arquivo_;
    TAberturas& aberturas_;
};

// A 300 x 200 logo of one colour, of the red given, and the red of a
// kept picture (which logo it is).
std::string LogoVermelho(unsigned char vermelho) {
    return MakeJpeg({}, 300, 200, [vermelho](int, int, unsigned char rgb[3]) { rgb[0] = vermelho, rgb[1] = 40, rgb[2] = 40; });
}

int Vermelho(const TCacheFiguras::TFigura& f) { return static_cast<int>(f.Grafico->PixelAt(150, 100) & 0xFF); }

// The file of a JPEG picture (empty for any other graphic).
std::string ArquivoJpeg(const TGraphic* g) {
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(g);
    return jpeg && jpeg->File() ? jpeg->File()->Bytes : std::string();
}

// The cache reads a camera's picture piece by piece, for its digest and
// for its decoding, never holding the file whole, and keeps the picture the
// file's bytes decoded whole give for the same box.
TEST(CacheFiguras, ACameraPictureIsReadPieceByPiece) {
    TempDir pasta;
    const std::string arquivo = (pasta / "camera.jpg").string();
    const std::string bytes = MakeJpeg({}, 2000, 1500, PhotoGrain);
    ASSERT_GT(bytes.size(), 4 * TPictureReader::kPiece);
    Gravar(arquivo, bytes);
    constexpr TPictureBound kCaixa{563, 475};
    TAberturas aberturas;
    TCacheFiguras cache(std::chrono::system_clock::now, [&](const std::string& nome) -> std::unique_ptr<TStream> {
        ++aberturas.vezes;
        return std::make_unique<TArquivoContado>(TCacheFiguras::AbrirArquivo(nome), aberturas);
    });
    const std::string esperado = ArquivoJpeg(GraphicFromBytes(bytes, kCaixa).get());
    ASSERT_FALSE(esperado.empty());
    EXPECT_TRUE(ArquivoJpeg(cache.Figura(arquivo, kCaixa).Grafico.get()) == esperado);
    EXPECT_LE(aberturas.maior, static_cast<std::int64_t>(TPictureReader::kPiece));
    EXPECT_EQ(aberturas.vezes, 2) << "read for its digest, and as it is decoded";
    // a file just written is read again for its digest, not decoded again
    EXPECT_TRUE(ArquivoJpeg(cache.Figura(arquivo, kCaixa).Grafico.get()) == esperado);
    EXPECT_EQ(aberturas.vezes, 3);
    EXPECT_EQ(cache.Decodificacoes(), 1u);
    EXPECT_LE(aberturas.maior, static_cast<std::int64_t>(TPictureReader::kPiece));
}

// A file replaced between the reading for its digest and the decoding is
// kept under the content decoded: a document asking for that content takes
// the picture without decoding it again, and one asking for the content
// digested first decodes its own.
TEST(CacheFiguras, AFileReplacedBetweenItsTwoReadingsIsKeptUnderTheContentDecoded) {
    TempDir pasta;
    const std::string arquivo = (pasta / "logo.jpg").string();
    const std::string antes = LogoVermelho(200), depois = LogoVermelho(20);
    Gravar(arquivo, antes);
    // the contents the file has, reading after reading
    std::vector<std::string> leituras = {antes, depois, depois, antes, antes};
    std::size_t vez = 0;
    // a clock an hour behind: the file's change is always recent, and its
    // digest is taken again as it is decoded
    TCacheFiguras cache([] { return std::chrono::system_clock::now() - std::chrono::hours(1); },
                        [&](const std::string&) -> std::unique_ptr<TStream> {
                            return std::make_unique<TStringStream>(leituras.at(vez++));
                        });
    EXPECT_LT(Vermelho(cache.Figura(arquivo)), 60) << "the picture decoded";
    EXPECT_EQ(cache.Decodificacoes(), 1u);
    EXPECT_LT(Vermelho(cache.Figura(arquivo)), 60);
    EXPECT_EQ(cache.Decodificacoes(), 1u) << "kept under the content decoded";
    EXPECT_GT(Vermelho(cache.Figura(arquivo)), 160);
    EXPECT_EQ(cache.Decodificacoes(), 2u);
    EXPECT_EQ(vez, leituras.size());
}

// A settled file changed while it is decoded gives the document the picture
// decoded, which is not kept (its content is not the one digested); the
// next document reads and decodes the file as it now is, and keeps it.
TEST(CacheFiguras, ASettledFileChangedWhileItIsDecodedIsNotKept) {
    TempDir pasta;
    const std::string arquivo = (pasta / "logo.jpg").string();
    const std::string antes = LogoVermelho(200), depois = LogoVermelho(20);
    Gravar(arquivo, antes);
    const auto alterado = [&] {
        struct stat info {};
        ::stat(arquivo.c_str(), &info);
        return std::make_pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    };
    int vez = 0;
    // a clock an hour ahead: the file is settled; it is rewritten just
    // before its second reading (the decoding's), until its change time
    // moves on (a bounded wait: the kernel's clock ticks in milliseconds)
    TCacheFiguras cache([] { return std::chrono::system_clock::now() + std::chrono::hours(1); },
                        [&](const std::string& nome) {
                            if (++vez == 2) {
                                const auto inicio = alterado();
                                const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                                do Gravar(arquivo, depois);
                                while (alterado() == inicio && std::chrono::steady_clock::now() < limite);
                            }
                            return TCacheFiguras::AbrirArquivo(nome);
                        });
    EXPECT_LT(Vermelho(cache.Figura(arquivo)), 60) << "the picture decoded";
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_LT(Vermelho(cache.Figura(arquivo)), 60);
    EXPECT_EQ(cache.Decodificacoes(), 2u);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_LT(Vermelho(cache.Figura(arquivo)), 60);
    EXPECT_EQ(cache.Decodificacoes(), 2u);
    EXPECT_EQ(vez, 4) << "the last document reads nothing";
}

}  // namespace
}  // namespace vrel::test
