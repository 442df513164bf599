// The DANFE of sample 01 as a mailbox receives it: compressed pages and the
// faces embedded as subsets, reading and looking as with the installed faces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "OwnFontConfig.h"
#include "platform/Streams.h"

namespace vrel::test {
namespace {

using DanfeCompact = DanfeTest;

TEST_F(DanfeCompact, Sample01IsSmallAndLooksAsWithTheInstalledFaces) {
    VREL_REQUIRE_PROGRAM("qpdf");
    VREL_REQUIRE_PROGRAM("fix-qdf");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    const std::string pdf = danfe.ArquivoPDF();
    EXPECT_LT(std::filesystem::file_size(pdf), 60u * 1024);
    EXPECT_TRUE(QpdfCheck(pdf));
    EXPECT_EQ(FontsNotEmbeddedSubsets(pdf), std::vector<std::string>{});
    // the copy without embedded fonts is read with the faces the engine embeds
    const OwnFontConfig fonts;
    const std::filesystem::path plain = dir / "plain.pdf";
    ASSERT_GT(WriteUnembeddedCopy(pdf, plain), 0);
    const int pages = PdfPages(pdf);
    ASSERT_GE(pages, 2);
    // The same words; poppler may group the blocks in another order, as it
    // takes the line heights from the embedded face.
    EXPECT_EQ(SortedWords(PdfText(pdf)), SortedWords(PdfText(plain)));
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const GreyPicture ours = ReadPgm(RenderGrey(pdf, p, 100, dir / "ours"));
        const GreyPicture theirs = ReadPgm(RenderGrey(plain, p, 100, dir / "plain"));
        EXPECT_LT(DifferingShare(ours, theirs, 64), 0.001);
    }
}

// Where the deflate blocks of each Flate stream of a PDF end, in bytes of
// the stream's inflated data (zlib's own inflate, stopping after each block).
std::vector<std::vector<uLong>> FlateBlockEnds(const std::string& pdf) {
    std::vector<std::vector<uLong>> streams;
    std::string out(1 << 16, '\0');
    for (std::size_t at = pdf.find("/FlateDecode"); at != std::string::npos; at = pdf.find("/FlateDecode", at + 1)) {
        const std::size_t start = pdf.find("stream\r\n", at) + 8;
        const std::string packed = pdf.substr(start, pdf.find("\r\nendstream", start) - start);
        std::vector<uLong>& ends = streams.emplace_back();
        z_stream z{};
        if (inflateInit(&z) != Z_OK) break;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = static_cast<uInt>(packed.size());
        for (int guard = 0; guard < 100000; ++guard) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int e = inflate(&z, Z_BLOCK);
            if (e != Z_OK) {
                EXPECT_EQ(e, Z_STREAM_END) << "stream at byte " << start;
                break;
            }
            if ((z.data_type & 128) && z.total_out > 0) ends.push_back(z.total_out);
        }
        inflateEnd(&z);
    }
    return streams;
}

// The pages of a long landscape DANFE (their operators run past 64 KB) end
// no deflate block where a reader inflating into a 64 KB buffer finds it full: qpdf does, and when
// the next block's header ran to the end of the input it had read, it warned
// "input stream is complete but output may still be valid" on a sound stream
// (the compressor's fastest level ends a block every 64 KB of data).
TEST_F(DanfeCompact, LongPagesEndNoBlockWhereAReadersBufferFills) {
    VREL_REQUIRE_PROGRAM("qpdf");
    auto nota = NotaComItens(c.Nota(0), 500);
    danfe.SetTipoDANFE(tiPaisagem);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = danfe.ArquivoPDF();
    EXPECT_TRUE(QpdfCheck(pdf));
    int longStreams = 0;
    for (const std::vector<uLong>& ends : FlateBlockEnds(LoadFileBytes(pdf))) {
        if (ends.empty() || ends.back() <= 65536) continue;
        ++longStreams;
        for (const uLong end : ends) EXPECT_NE(end % 65536, 0u) << "a block ends at " << end;
    }
    EXPECT_GT(longStreams, 5);
}

}  // namespace
}  // namespace vrel::test
