// The company's logo on a DANFE of many pages: one image object in the PDF,
// drawn on every page.
#include "DanfeSupport.h"
#include "platform/Streams.h"
#include "report/graphics/Bitmap.h"

namespace vrel::test {
namespace {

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

}  // namespace
}  // namespace vrel::test
