// The DANFE of sample 01 as a mailbox receives it: compressed pages and the
// faces embedded as subsets, reading and looking as with the installed faces.
#include <gtest/gtest.h>

#include "DanfeSupport.h"
#include "OwnFontConfig.h"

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

}  // namespace
}  // namespace vrel::test
