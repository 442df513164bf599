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

#include <sys/stat.h>

#include "HostilePictures.h"
#include "TempFiles.h"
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

// The headers of a bitmap file of width x height, `bits` a pixel, coded as
// `compression` says (0 none, 1 RLE8), with a grey palette of 256 entries
// for 8 bits and no pixels.
std::string BmpHeader(std::uint32_t width, std::uint32_t height, int bits, std::uint32_t compression) {
    using test::detail::Le32;
    const std::string palette = bits == 8 ? std::string(1024, '\0') : std::string();
    const std::uint32_t offset = static_cast<std::uint32_t>(54 + palette.size());
    return "BM" + Le32(offset) + Le32(0) + Le32(offset) + Le32(40) + Le32(width) + Le32(height) +
           std::string{1, 0, static_cast<char>(bits), 0} + Le32(compression) + Le32(0) + Le32(3780) + Le32(3780) +
           Le32(bits == 8 ? 256 : 0) + Le32(0) + palette;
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
             std::string png = test::InterlacedBlackPng(2000, 2000);
             // a large text chunk after the header
             png.insert(33, test::detail::PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(100000, 'x')));
             return png;
         }(),
         kCaixaDoLogo, false},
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

// A file is read no further than its picture needs: its header is read
// from the first piece, which refuses a picture past the decoders' limits
// or a file of no picture format at once, and the rest only as far as the
// picture's data (a bitmap's pixels, a PNG's end chunk, a JPEG's end
// marker) goes. What follows is neither read nor kept, on either road.
TEST(PictureFromStream, AFileIsReadNoFurtherThanItsPictureNeeds) {
    constexpr std::size_t kPiece = TPictureReader::kPiece;
    const std::string junk(4 << 20, '\x5A');
    std::string bmp;
    TBitmap(300, 300, clTeal).AppendBmp(bmp);
    const std::string png = test::InterlacedBlackPng(600, 400);
    const std::string jpeg = test::MakeJpeg({}, 400, 300, test::PhotoGrain);
    const std::string declaring = test::detail::Be32(0x7FFFFFF0u) + "tEXt";
    const struct {
        const char* nome;
        std::string bytes;
        std::size_t lidos;  // the most bytes read
        bool recusado;
    } casos[] = {
        {"a bitmap followed by 4 MB", bmp + junk, bmp.size() + kPiece, false},
        {"a PNG followed by 4 MB", png + junk, png.size() + kPiece, false},
        {"a JPEG followed by 4 MB", jpeg + junk, jpeg.size() + kPiece, false},
        {"a bitmap of 8193 x 8193 pixels", BmpHeader(8193, 8193, 32, 0) + junk, kPiece, true},
        {"a run-length coded bitmap past the whole-picture limit", BmpHeader(4097, 4097, 8, 1) + junk, kPiece, true},
        {"a PNG of 8193 x 8193 pixels", test::InterlacedBlackPng(8193, 8193) + junk, kPiece, true},
        {"a PNG chunk declaring 2 GB", png.substr(0, 33) + declaring + junk, kPiece, true},
        {"no picture format", junk, kPiece, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_GT(c.bytes.size(), c.lidos + kPiece);
        const std::string inteiro = Resultado([&] { return GraphicFromBytes(c.bytes, kCaixaDoLogo); });
        EXPECT_EQ(inteiro.starts_with("refused"), c.recusado) << inteiro.substr(0, 200);
        TLeituraContada leitura(c.bytes);
        const std::string lido = Resultado([&] { return GraphicFromStream(leitura, kCaixaDoLogo); });
        EXPECT_TRUE(lido == inteiro) << lido.substr(0, 200) << "\ninstead of\n" << inteiro.substr(0, 200);
        EXPECT_LE(static_cast<std::size_t>(leitura.Position()), c.lidos);
    }
    // A JPEG kept as its file (which the PDF stores) keeps it up to its end
    // marker, read from a file or held whole.
    TLeituraContada leitura(jpeg + junk);
    const std::unique_ptr<TGraphic> read[] = {GraphicFromStream(leitura, {}), GraphicFromBytes(jpeg + junk)};
    for (const std::unique_ptr<TGraphic>& kept : read) {
        const auto* file = dynamic_cast<const TJPEGImage*>(kept.get());
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->File()->Bytes == jpeg);
    }
}

// Only a regular file is read: a device that never ends and a pipe that
// no one writes are refused at once, as a file error.
TEST(PictureFromStream, OnlyARegularFileIsOpened) {
    test::TempDir dir;
    const std::string pipe = (dir / "logo.png").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {std::string("/dev/zero"), pipe, dir.path().string()}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(GraphicFromFile(name, kCaixaDoLogo), EFOpenError);
        EXPECT_THROW(TPicture().LoadFromFile(name), EFOpenError);
    }
}

}  // namespace
}  // namespace vrel
