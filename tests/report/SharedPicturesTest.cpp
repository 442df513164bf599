// A picture drawn on every page of a report (a company's logo in the page
// header) is kept once per document: the page store holds one copy of each
// distinct picture, pages read back from its temporary file show it whole,
// files saved from the store still carry the picture on every page, and the
// PDF writes one image object per distinct picture that every page draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "PaginationSupport.h"
#include "platform/Streams.h"
#include "report/RLImage.h"
#include "report/RLMetaVCL.h"
#include "report/RLPDFFilter.h"
#include "report/graphics/Bitmap.h"

namespace vrel::test {
namespace {

// A picture with detail everywhere (no two rows alike), in a colour scheme
// chosen by `seed`.
TBitmap Picture(int width, int height, int seed) {
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y, static_cast<TColor>(((x * 255 / width) << (8 * (seed % 3))) |
                                                 ((y * 255 / height) << (8 * ((seed + 1) % 3))) |
                                                 (((x / 16 + y / 16) % 2 ? 200 : 30) << (8 * ((seed + 2) % 3)))));
    return b;
}

// The pictures of a page's image records, decoded, in recording order.
std::vector<std::unique_ptr<TGraphic>> PicturesOf(const TRLGraphicSurface& page) {
    std::vector<std::unique_ptr<TGraphic>> pictures;
    for (int i = 0; i < page.ObjectCount(); ++i)
        if (page.Objects(i).Kind() == gkImage)
            pictures.push_back(FromMetaGraphic(static_cast<const TRLImageObject&>(page.Objects(i)).Data()));
    return pictures;
}

bool SamePixels(const TGraphic* a, const TGraphic& b) {
    if (!a || a->Width() != b.Width() || a->Height() != b.Height()) return false;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (a->PixelAt(x, y) != b.PixelAt(x, y)) return false;
    return true;
}

// A report whose header shows two different pictures (a logo and a seal),
// drawn unscaled, and the logo again from a control of its own (the same
// picture from another source), over more pages than the page store keeps
// in memory.
class SharedPictures : public ::testing::Test {
protected:
    void SetUp() override {
        TRLBand& header = f.AddBand(*f.report, btHeader, 130, "HEADER");
        auto& logo = f.Add<TRLImage>(header, "logo");
        logo.SetBounds(210, 0, kLogoW, kLogoH);
        logo.SetPicture(&logoPicture);
        auto& seal = f.Add<TRLImage>(header, "seal");
        seal.SetBounds(400, 0, kSealW, kSealH);
        seal.SetPicture(&sealPicture);
        auto& logoAgain = f.Add<TRLImage>(header, "logoAgain");
        logoAgain.SetBounds(500, 0, kLogoW, kLogoH);
        logoAgain.SetPicture(&logoPicture);
        f.AddDetail(*f.report, 20, "D");
        ReportForm::FeedRecords(*f.report, 480);
        ASSERT_TRUE(f.report->Prepare());
        ASSERT_GT(f.report->Pages().PageCount(), 8) << "more pages than the store keeps in memory";
    }

    static constexpr int kLogoW = 180, kLogoH = 120, kSealW = 90, kSealH = 60;
    TBitmap logoPicture = Picture(kLogoW, kLogoH, 0);
    TBitmap sealPicture = Picture(kSealW, kSealH, 1);
    ReportForm f;
    TempDir dir;
};

TEST_F(SharedPictures, ThePageStoreKeepsEachPictureOnceAndEveryPageShowsItWhole) {
    TRLGraphicStorage& pages = f.report->Pages();
    // The pages that left the memory are in the temporary file: with one
    // copy of each picture it holds less than two logos' worth of bytes
    // (each page record carrying both pictures: their bytes times the pages).
    const std::size_t logoBytes = ToMetaGraphic(&logoPicture).size();
    EXPECT_LT(std::filesystem::file_size(pages.TempFileName()), 2 * logoBytes);
    EXPECT_EQ(pages.PictureCount(), 2);
    // Every page, from the file or from memory, draws the pictures whole,
    // each from the store's one copy.
    std::set<const TRLMetaPicture*> copies;
    for (int p = 0; p < pages.PageCount(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        TRLGraphicSurface* page = pages.Pages(p);
        ASSERT_NE(page, nullptr);
        const auto pictures = PicturesOf(*page);
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_TRUE(SamePixels(pictures[0].get(), logoPicture));
        EXPECT_TRUE(SamePixels(pictures[1].get(), sealPicture));
        EXPECT_TRUE(SamePixels(pictures[2].get(), logoPicture));
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (page->Objects(i).Kind() == gkImage)
                copies.insert(static_cast<const TRLImageObject&>(page->Objects(i)).Picture().get());
    }
    EXPECT_EQ(copies.size(), 2u);
}

TEST_F(SharedPictures, SavedFilesCarryThePictureOnEveryPageAndReadBackWhole) {
    TRLGraphicStorage& pages = f.report->Pages();
    const std::size_t logoBytes = ToMetaGraphic(&logoPicture).size();
    for (const int version : {1, 2, 3, 4}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string file = (dir / ("pages" + std::to_string(version) + ".rlp")).string();
        pages.SetFileVersion(version);
        pages.SaveToFile(file);
        // The file format is the one other readers know: each page record
        // holds its pictures itself.
        EXPECT_GT(std::filesystem::file_size(file), static_cast<std::size_t>(pages.PageCount()) * 2 * logoBytes);
        TRLGraphicStorage* loaded = TRLGraphicStorage::Create();
        loaded->LoadFromFile(file);
        ASSERT_EQ(loaded->PageCount(), pages.PageCount());
        for (int p = 0; p < loaded->PageCount(); ++p) {
            TRLGraphicSurface* page = loaded->Pages(p);
            ASSERT_NE(page, nullptr) << "page " << p + 1;
            const auto pictures = PicturesOf(*page);
            ASSERT_EQ(pictures.size(), 3u) << "page " << p + 1;
            EXPECT_TRUE(SamePixels(pictures[0].get(), logoPicture)) << "page " << p + 1;
            EXPECT_TRUE(SamePixels(pictures[1].get(), sealPicture)) << "page " << p + 1;
            EXPECT_TRUE(SamePixels(pictures[2].get(), logoPicture)) << "page " << p + 1;
        }
        loaded->Unlink(nullptr);
    }
}

TEST_F(SharedPictures, ThePdfHoldsOneImageObjectPerPictureThatEveryPageDraws) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "pictures.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
    EXPECT_TRUE(QpdfCheck(pdf.FileName));
    const int pageCount = f.report->Pages().PageCount();
    std::map<std::pair<int, int>, std::set<int>> objects;  // size -> objects drawn
    std::map<std::pair<int, int>, std::set<int>> pagesDrawn;
    for (const PdfImageUse& use : PdfImageUses(pdf.FileName)) {
        objects[{use.Width, use.Height}].insert(use.Object);
        pagesDrawn[{use.Width, use.Height}].insert(use.Page);
    }
    for (const auto& size : {std::pair{kLogoW, kLogoH}, std::pair{kSealW, kSealH}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        EXPECT_EQ(objects[size].size(), 1u);
        EXPECT_EQ(static_cast<int>(pagesDrawn[size].size()), pageCount);
    }
    const std::set<int>& logoObjects = objects[{kLogoW, kLogoH}];
    const std::set<int>& sealObjects = objects[{kSealW, kSealH}];
    if (!logoObjects.empty() && !sealObjects.empty()) {
        EXPECT_NE(*logoObjects.begin(), *sealObjects.begin());
    }
    EXPECT_EQ(PdfImageObjectCount(pdf.FileName), 2);
}

// A picture drawn on every page through the surface's plain drawing call
// (StretchDraw of one bitmap, page after page) is recognised as the same
// picture: the records of every page hold the one picture, made once, and
// the PDF one image object. A bitmap changed in place, or another bitmap
// made where the first one was, is a picture of its own.
TEST(StretchDrawnPictures, TheSameBitmapOnEveryPageIsOnePicture) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    TempDir dir;
    TComponent user;
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(&user);
    storage->SetOrientation(1);
    storage->SetPaperWidth(210);
    storage->SetPaperHeight(297);
    constexpr int kW = 120, kH = 80;
    TBitmap logo = Picture(kW, kH, 0);
    // page by page, the records' pictures: the logo, then the other picture
    std::vector<const TRLMetaPicture*> drawn;
    for (int p = 0; p < 6; ++p) {
        auto page = std::make_unique<TRLGraphicSurface>();
        page->Width = 794;
        page->Height = 1123;
        if (p == 4) logo.SetPixel(5, 5, clRed);  // from page 5 on the logo has a red dot
        page->StretchDraw(TRect{10, 10, 10 + 2 * kW, 10 + 2 * kH}, &logo);
        {
            const TBitmap other = Picture(kW, kH, p < 3 ? 1 : 2);  // made anew for every page
            page->StretchDraw(TRect{300, 10, 300 + kW, 10 + kH}, &other);
        }
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (page->Objects(i).Kind() == gkImage)
                drawn.push_back(static_cast<const TRLImageObject&>(page->Objects(i)).Picture().get());
        storage->Add(std::move(page));
    }
    ASSERT_EQ(drawn.size(), 12u);
    // the logo: one picture on pages 1 to 4, another once it changed
    for (const std::size_t i : {2u, 4u, 6u}) EXPECT_EQ(drawn[i], drawn[0]) << "record " << i;
    EXPECT_NE(drawn[8], drawn[0]);
    EXPECT_EQ(drawn[10], drawn[8]);
    // the other: a bitmap of the same pixels made again is the same picture
    for (const std::size_t i : {3u, 5u}) EXPECT_EQ(drawn[i], drawn[1]) << "record " << i;
    EXPECT_NE(drawn[7], drawn[1]);
    for (const std::size_t i : {9u, 11u}) EXPECT_EQ(drawn[i], drawn[7]) << "record " << i;
    // the changed logo shows its dot, the first one does not
    const auto* before = dynamic_cast<const TBitmap*>(drawn[0]->Graphic());
    const auto* after = dynamic_cast<const TBitmap*>(drawn[8]->Graphic());
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->Pixel(5, 5), clRed);
    EXPECT_EQ(after->Pixel(5, 5), clRed);

    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "stretched.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(*storage));
    EXPECT_TRUE(QpdfCheck(pdf.FileName));
    EXPECT_EQ(PdfImageObjectCount(pdf.FileName), 4);
    std::map<int, std::set<int>> objectsOfPage;
    for (const PdfImageUse& use : PdfImageUses(pdf.FileName)) objectsOfPage[use.Page].insert(use.Object);
    ASSERT_EQ(objectsOfPage.size(), 6u);
    EXPECT_EQ(objectsOfPage[1], objectsOfPage[3]);
    EXPECT_EQ(objectsOfPage[5], objectsOfPage[6]);
    EXPECT_NE(objectsOfPage[1], objectsOfPage[5]);
}

}  // namespace
}  // namespace vrel::test
