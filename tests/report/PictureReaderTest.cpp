// A picture read from a stream goes through one buffer of a bounded size
// (TPictureReader::kPiece) whatever the file's size, and gives what the
// same bytes held whole give: the same picture, its file byte for byte, or
// the same refusal; a watcher of the pieces sees every byte of the file,
// also when the picture is refused, and a read that fails raises its own
// error, not a picture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PictureReader.h"

namespace vrel {
namespace {

// What the portrait DANFE's logo box shows at 600 dpi.
constexpr TPictureBound kCaixaDoLogo{563, 475};

// Bytes read as from a file, noting the most asked for at once; a read past
// `falhaEm` bytes fails, as a file on a failing disk does.
class TLeituraContada : public TStringStream {
public:
    explicit TLeituraContada(std::string_view bytes, std::int64_t falhaEm = -1) : TStringStream(bytes), falhaEm_(falhaEm) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        maior = std::max(maior, count);
        if (falhaEm_ >= 0 && Position() + count > falhaEm_) return -1;
        return TStringStream::Read(buffer, count);
    }
    std::int64_t maior = 0;

private:
    std::int64_t falhaEm_;
};

// What a road into a picture gave: the picture (its class, size, the size
// the decoder gave and its file, or its pixels) or its refusal.
std::string Resultado(const std::function<std::unique_ptr<TGraphic>()>& ler) {
    try {
        const std::unique_ptr<TGraphic> g = ler();
        std::string r = std::string(g->ClassName()) + " " + std::to_string(g->Width()) + "x" + std::to_string(g->Height());
        if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(g.get())) {
            r += " decoded " + std::to_string(jpeg->DecodedSize().X) + "x" + std::to_string(jpeg->DecodedSize().Y);
            r += " file " + (jpeg->File() ? jpeg->File()->Bytes : std::string("none"));
            return r;
        }
        for (int y = 0; y < g->Height(); ++y)
            for (int x = 0; x < g->Width(); ++x) r += std::to_string(g->PixelAt(x, y)) + ",";
        return r;
    } catch (const EInvalidGraphic& e) {
        return "refused " + std::to_string(e.Fault()) + ": " + e.what();
    }
}

TEST(PictureFromStream, ReadsPieceByPieceAndGivesWhatTheBytesHeldWholeGive) {
    const std::string camera = test::MakeJpeg({}, 2000, 1500, test::PhotoGrain);
    const std::string bandeira = test::MakeJpeg({}, 400, 300, test::PhotoGrain);
    const struct {
        const char* nome;
        std::string bytes;
        TPictureBound limite;
        bool recusado;
    } casos[] = {
        {"a camera's picture reduced for the logo box", camera, kCaixaDoLogo, false},
        {"a picture kept at its size, with bytes after its end marker", bandeira + "trailing bytes", {}, false},
        {"a picture turned upright and reduced", test::MakeTurnedJpeg({}, 6, 1500, 1000, test::PhotoGrain), kCaixaDoLogo, false},
        {"a picture turned upright at its size", test::MakeTurnedJpeg({}, 8, 400, 300, test::PhotoGrain), {}, false},
        {"a progressive picture", test::MakeJpeg({test::JpegKind::YCbCr, true}, 1200, 900, test::PhotoGrain), kCaixaDoLogo, false},
        {"a CMYK picture", test::MakeJpeg({test::JpegKind::AdobeCmyk}, 900, 700, test::PhotoGrain), kCaixaDoLogo, false},
        {"a small picture in a large file (comments)", test::WithComments(test::MakeJpeg({}, 60, 40, test::PhotoGrain), 200000),
         kCaixaDoLogo, false},
        {"a small file, one piece", test::MakeJpeg({}, 60, 40, test::PhotoGrain), kCaixaDoLogo, false},
        {"a camera's picture that ends early", camera.substr(0, camera.size() * 2 / 3), kCaixaDoLogo, true},
        {"a progressive picture over what its box needs",
         test::WithComments(test::FlatArithmeticJpeg(8000, 8000, true), 100000), kCaixaDoLogo, true},
        {"a PNG, read whole",
         [] {
             std::string png = test::InterlacedBlackPng(8000, 8000);
             // a large text chunk after the header
             png.insert(33, test::detail::PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(100000, 'x')));
             return png;
         }(),
         kCaixaDoLogo, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string inteiro = Resultado([&] { return GraphicFromBytes(c.bytes, c.limite); });
        EXPECT_EQ(inteiro.starts_with("refused"), c.recusado) << inteiro.substr(0, 200);
        TLeituraContada leitura(c.bytes);
        std::string visto;
        const std::string lido = Resultado(
            [&] { return GraphicFromStream(leitura, c.limite, [&](std::string_view p) { visto.append(p); }); });
        EXPECT_TRUE(lido == inteiro) << lido.substr(0, 200) << "\ninstead of\n" << inteiro.substr(0, 200);
        EXPECT_LE(leitura.maior, static_cast<std::int64_t>(TPictureReader::kPiece));
        EXPECT_TRUE(visto == c.bytes) << "the watcher saw " << visto.size() << " of " << c.bytes.size() << " bytes";
    }
}

// A file that cannot be read to its end is a file error, whichever piece
// fails: the decoder does not take it for a picture that ends early.
TEST(PictureFromStream, AReadThatFailsRaisesItsError) {
    const std::string camera = test::MakeJpeg({}, 2000, 1500, test::PhotoGrain);
    ASSERT_GT(camera.size(), 3 * TPictureReader::kPiece);
    for (const std::int64_t falha : {std::int64_t{10}, static_cast<std::int64_t>(2 * TPictureReader::kPiece + 5)}) {
        SCOPED_TRACE(falha);
        TLeituraContada leitura(camera, falha);
        EXPECT_THROW(GraphicFromStream(leitura, kCaixaDoLogo), EReadError);
    }
}

}  // namespace
}  // namespace vrel
