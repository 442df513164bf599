// The helpers of the layouts: the issuer's logo read from a BMP, PNG or JPEG
// file; a memo's font lowered until its text fits (never below one point,
// never raised) and a text spread over a width at its "|" separators.
// Courier New keeps every character the same width, so the expected spreads
// are plain character counts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DanfeSupport.h"
#include "HostilePictures.h"
#include "JpegFiles.h"
#include "TestPictures.h"
#include "danfe/DFeReportTavrin.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PictureReader.h"

namespace vrel::test {
namespace {

TFont Courier(int pontos) {
    TFont f;
    f.SetName("Courier New");
    f.SetSize(pontos);
    return f;
}

// The width of a text in a font, measured as the engine measures it.
int Largura(const std::string& texto, const TFont& fonte) {
    TBitmap scratch(1, 1);
    TCanvas canvas(&scratch);
    canvas.Font = fonte;
    return canvas.TextWidth(Utf8ToCp1252(texto));
}

TEST(CarregarLogo, ReadsEveryPictureFormat) {
    TempDir pasta;
    struct Formato {
        const char* nome;
        void (*gravar)(const std::string&);
    };
    for (const Formato& f : {Formato{"logo.bmp", GravarBmp}, Formato{"logo.png", GravarPng},
                             Formato{"logo.jpg", GravarJpeg}}) {
        SCOPED_TRACE(f.nome);
        const std::string arquivo = (pasta / f.nome).string();
        f.gravar(arquivo);
        TRLImage logo;
        ASSERT_TRUE(TDFeReportTavrin::CarregarLogo(logo, arquivo));
        ASSERT_NE(logo.Picture(), nullptr);
        EXPECT_EQ(logo.Picture()->Width(), kLarguraFigura);
        EXPECT_EQ(logo.Picture()->Height(), kAlturaFigura);
        // The picture's own colour, whatever the format (JPEG within its loss).
        const TColor cor = logo.Picture()->PixelAt(kLarguraFigura / 2, kAlturaFigura / 2);
        EXPECT_GT(cor & 0xFF, 200);
        EXPECT_LT((cor >> 8) & 0xFF, 60);
        EXPECT_LT((cor >> 16) & 0xFF, 60);
    }
}

// A logo file that is no picture the engine reads leaves the logo empty and
// says why, in Portuguese as the rest of the notice, instead of raising out
// of every export; so does a picture with a side longer than a page holds,
// when it is read rather than when a page draws it.
TEST(CarregarLogo, AFileThatIsNoReadablePictureGivesNoLogoAndItsReason) {
    TempDir pasta;
    struct Caso {
        const char* nome;
        std::function<void(const std::string&)> gravar;
        const char* porque;
    };
    const auto cinza = [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 120; };
    const Caso casos[] = {
        {"logo.gif", GravarGif, "(formato de imagem não reconhecido)"},
        {"truncado.jpg", GravarJpegTruncado, "(arquivo de imagem incompleto)"},
        {"12bits.jpg",
         [](const std::string& n) {
             // a baseline file whose frame header declares 12-bit samples
             GravarJpeg(n);
             std::string bytes = LoadFileBytes(n);
             const std::size_t quadro = bytes.find("\xFF\xC0");
             ASSERT_NE(quadro, std::string::npos);
             bytes[quadro + 4] = 12;
             Gravar(n, bytes);
         },
         "(JPEG de 12 bits não suportado)"},
        {"texto.png", [](const std::string& n) { Gravar(n, "not a picture at all"); },
         "(formato de imagem não reconhecido)"},
        {"danificado.png",
         [](const std::string& n) {
             GravarPng(n);
             std::string bytes = LoadFileBytes(n);
             bytes[bytes.find("IDAT") + 6] ^= 0x55;  // the chunk's check sum no longer matches
             Gravar(n, bytes);
         },
         "(arquivo de imagem danificado)"},
        {"vazio.bmp", [](const std::string& n) { Gravar(n, ""); }, "(formato de imagem não reconhecido)"},
        {"faixa.jpg", [&](const std::string& n) { Gravar(n, MakeJpeg({JpegKind::Gray}, 33000, 8, cinza)); },
         "(imagem de 33000 x 8 pixels, maior que o aceito (até 32768 pixels de lado e 64 megapixels))"},
        // small files declaring pictures put together whole, or gone over
        // scan after scan, past what the box and the bytes are worth
        {"progressivo.jpg", [](const std::string& n) { Gravar(n, ProgressiveJpegDeclaring(8000, 8000)); },
         "(JPEG progressivo de 8000 x 8000 pixels, maior que o aceito (até 16,7 megapixels))"},
        {"rle.bmp", [](const std::string& n) { Gravar(n, EmptyRunLengthBmp(8000, 8000)); },
         "(bitmap compactado (RLE) de 8000 x 8000 pixels, maior que o aceito (até 16,7 megapixels))"},
        {"aritmetico.jpg", [](const std::string& n) { Gravar(n, FlatArithmeticJpeg(4096, 4096, true)); },
         "(JPEG de 4096 x 4096 pixels em 4 varreduras, de decodificação mais custosa que o aceito para o tamanho "
         "do arquivo)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string arquivo = (pasta / c.nome).string();
        c.gravar(arquivo);
        for (TCacheFiguras* cache : {static_cast<TCacheFiguras*>(nullptr), std::make_unique<TCacheFiguras>().release()}) {
            const std::unique_ptr<TCacheFiguras> dono(cache);
            TRLImage logo;
            std::string motivo;
            bool carregado = true;
            ASSERT_NO_THROW(carregado = TDFeReportTavrin::CarregarLogo(logo, arquivo, &motivo, cache));
            EXPECT_FALSE(carregado);
            EXPECT_EQ(logo.Picture(), nullptr);
            EXPECT_EQ(motivo, "Imagem " + arquivo + " ignorada " + c.porque + "; documento impresso sem ela");
            // without a place for the reason it is still no exception
            EXPECT_NO_THROW(EXPECT_FALSE(TDFeReportTavrin::CarregarLogo(logo, arquivo, nullptr, cache)));
        }
    }
}

// Every road to a logo left out says why: a logo file moved or renamed
// after it was set, and a picture's own bytes in a format the engine does
// not read, as the same bytes named as a file are refused; the picture's
// own bytes in a format it reads are shown.
TEST(CarregarLogo, EveryLogoLeftOutSaysWhy) {
    TempDir pasta;
    const std::string sumiu = (pasta / "logo movido.png").string();
    const std::string gif = (pasta / "logo.gif").string();
    GravarGif(gif);
    const std::string png = (pasta / "logo.png").string();
    GravarPng(png);
    const struct {
        const char* nome;
        std::string logo;
        std::string motivo;  // empty: shown
    } casos[] = {
        {"a file no longer there", sumiu,
         "Imagem " + sumiu + " ignorada (arquivo não encontrado); documento impresso sem ela"},
        {"a GIF's own bytes", Cp1252ToUtf8(LoadFileBytes(gif)),
         "Imagem do logotipo ignorada (formato de imagem não reconhecido); documento impresso sem ela"},
        {"a PNG's own bytes", Cp1252ToUtf8(LoadFileBytes(png)), ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        for (TCacheFiguras* cache : {static_cast<TCacheFiguras*>(nullptr), std::make_unique<TCacheFiguras>().release()}) {
            const std::unique_ptr<TCacheFiguras> dono(cache);
            TRLImage logo;
            std::string motivo;
            bool carregado = false;
            ASSERT_NO_THROW(carregado = TDFeReportTavrin::CarregarLogo(logo, c.logo, &motivo, cache));
            EXPECT_EQ(carregado, c.motivo.empty());
            EXPECT_EQ(logo.Picture() != nullptr, c.motivo.empty());
            EXPECT_EQ(motivo, c.motivo);
        }
    }
    // the GIF named as a file gets the same reason
    TRLImage logo;
    std::string motivo;
    EXPECT_FALSE(TDFeReportTavrin::CarregarLogo(logo, gif, &motivo));
    EXPECT_EQ(motivo, "Imagem " + gif + " ignorada (formato de imagem não reconhecido); documento impresso sem ela");
}

// A camera's picture (a file of many pieces) is decoded for the box it
// prints in on both roads to the logo, the printer's kept pictures and a
// picture read for one document: the picture the file's bytes decoded whole
// give for that box, its JPEG file byte for byte; a large file refused is
// refused with the same notice on both.
TEST(CarregarLogo, ACameraPictureIsDecodedForItsBoxOnBothRoads) {
    TempDir pasta;
    const std::string camera = MakeJpeg({}, 2000, 1500, PhotoGrain);
    ASSERT_GT(camera.size(), 4 * TPictureReader::kPiece);
    const struct {
        const char* nome;
        std::string bytes;
        std::string porque;  // empty: shown
    } casos[] = {
        {"camera.jpg", camera, ""},
        {"virado.jpg", MakeTurnedJpeg({}, 6, 1500, 1000, PhotoGrain), ""},
        {"cortado.jpg", camera.substr(0, camera.size() / 2), "(arquivo de imagem incompleto)"},
        {"progressivo.jpg", WithComments(FlatArithmeticJpeg(8000, 8000, true), 100000),
         "(JPEG progressivo de 8000 x 8000 pixels, maior que o aceito (até 16,7 megapixels))"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string arquivo = (pasta / c.nome).string();
        Gravar(arquivo, c.bytes);
        for (TCacheFiguras* cache : {static_cast<TCacheFiguras*>(nullptr), std::make_unique<TCacheFiguras>().release()}) {
            SCOPED_TRACE(cache ? "kept pictures" : "read for one document");
            const std::unique_ptr<TCacheFiguras> dono(cache);
            TRLImage logo;
            logo.SetBounds(0, 0, 90, 76);
            logo.SetScaled(true);
            std::string motivo;
            bool carregado = false;
            ASSERT_NO_THROW(carregado = TDFeReportTavrin::CarregarLogo(logo, arquivo, &motivo, cache));
            if (!c.porque.empty()) {
                EXPECT_FALSE(carregado);
                EXPECT_EQ(motivo, "Imagem " + arquivo + " ignorada " + c.porque + "; documento impresso sem ela");
                continue;
            }
            ASSERT_TRUE(carregado) << motivo;
            const std::unique_ptr<TGraphic> inteiro = GraphicFromBytes(c.bytes, TDFeReportTavrin::LimiteDaCaixa(logo));
            const auto* lido = dynamic_cast<const TJPEGImage*>(logo.Picture());
            const auto* esperado = dynamic_cast<const TJPEGImage*>(inteiro.get());
            ASSERT_NE(lido, nullptr);
            ASSERT_NE(esperado, nullptr);
            EXPECT_LT(esperado->Width(), 600) << "reduced for the box";
            EXPECT_EQ(lido->Width(), esperado->Width());
            EXPECT_EQ(lido->Height(), esperado->Height());
            EXPECT_TRUE(lido->File()->Bytes == esperado->File()->Bytes);
        }
    }
}

TEST(DiminuirFonteSeNecessario, LargestSizeThatFitsFlooredAtTheMinimumAndOnePoint) {
    const std::string longo(50, 'X');
    struct Caso {
        const char* nome;
        std::string texto;
        int largura;   // the memo's client width
        int tamanho;   // its font size before
        int minimo;    // TamanhoMinimo
        int esperado;  // 0: the largest size that fits, below `tamanho`
    };
    const Caso casos[] = {
        {"text that already fits", "NF-e 123", 300, 10, 6, 10},
        {"shrinks until it fits", longo, 300, 12, 1, 0},
        {"stops at the minimum", longo, 100, 12, 8, 8},
        {"floor at 1 with a zero minimum", std::string(200, 'X'), 5, 10, 0, 1},
        {"floor at 1 with a negative minimum", std::string(200, 'X'), 5, 10, -3, 1},
        {"a minimum above the size never raises it", longo, 10, 8, 12, 8},
        {"empty text", "", 10, 9, 1, 9},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TRLMemo memo;
        memo.SetBounds(0, 0, c.largura, 40);
        memo.EditFont() = Courier(c.tamanho);
        memo.SetText(c.texto);
        const std::string medido = memo.Lines().Text();
        TDFeReportTavrin::DiminuirFonteSeNecessario(memo, c.minimo);
        const int final = memo.Font().Size();
        if (c.esperado != 0) {
            EXPECT_EQ(final, c.esperado);
            continue;
        }
        // Fits at its final size, not at one point more, and shrank.
        EXPECT_LT(final, c.tamanho);
        EXPECT_LE(Largura(medido, Courier(final)), c.largura);
        EXPECT_GT(Largura(medido, Courier(final + 1)), c.largura);
    }
    // The rows at the floor are meaningful only when the text does not fit there.
    EXPECT_GT(Largura(longo, Courier(8)), 100);
    EXPECT_GT(Largura(std::string(200, 'X'), Courier(1)), 5);
}

TEST(EspacejarTextoGrafico, LongestSpreadBelowTheWidth) {
    const TFont fonte = Courier(10);
    const int w = Largura("X", fonte);
    ASSERT_GT(w, 0);
    ASSERT_EQ(Largura(std::string(12, 'X'), fonte), 12 * w) << "Courier New must be monospaced here";
    struct Caso {
        const char* nome;
        std::string texto;
        int largura;
        std::string esperado;
    };
    const Caso casos[] = {
        {"room for ten characters", "AB|CD", 10 * w + 1, "AB      CD"},
        {"a width of exactly ten is not below it", "AB|CD", 10 * w, "AB     CD"},
        {"two separators share the blanks, the rightmost gap takes the rest", "A|B|C", 8 * w + 1, "A  B   C"},
        {"no separator pads on the right", "ABC", 6 * w + 1, "ABC   "},
        {"accented text counts characters", "AÇÃO|FIM", 12 * w + 1, "AÇÃO     FIM"},
        {"a width below the text keeps the text", "AB|CD", 2 * w, "AB CD"},
        {"accented text below the width keeps the text", "AÇÃO|FIM", 2 * w, "AÇÃO FIM"},
        {"a zero width cuts nothing", "AB|CD", 0, "AB CD"},
        {"empty text", "", 3 * w + 1, "   "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string r = TDFeReportTavrin::EspacejarTextoGrafico(c.texto, c.largura, fonte);
        EXPECT_EQ(r, c.esperado);
    }
}

}  // namespace
}  // namespace vrel::test
