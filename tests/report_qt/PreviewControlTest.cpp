// The preview control offscreen: paging in single and multiple mode, zoom
// limits and the zoom of the available room, the boxes' places, the search
// (case, whole words, across pages) and copying a page to the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include "A4Page.h"
#include "report/RLGraphicStorage.h"
#include "report/qt/RLPreviewControl.h"

namespace vrel::test {
namespace {

class PreviewControl : public ::testing::Test {
protected:
    PreviewControl() {
        preview.setFrameShape(QFrame::NoFrame);
        preview.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        preview.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        preview.resize(1000, 800);
        preview.show();
        preview.OnChangeView = [this](TRLPreview&) { ++views; };
    }
    void Show(const std::vector<std::vector<std::string>>& texts) {
        preview.SetPages(PagesWithTexts(user, texts));
    }
    TComponent user;
    TRLPreview preview;
    int views = 0;
};

TEST_F(PreviewControl, PagingInSingleAndMultipleMode) {
    Show({{"um"}, {"dois"}, {"tres"}});
    EXPECT_EQ(preview.PageIndex(), 0);
    EXPECT_EQ(preview.PageNumber(), 1);
    preview.NextPage();
    EXPECT_EQ(preview.PageIndex(), 1);
    preview.LastPage();
    EXPECT_EQ(preview.PageIndex(), 2);
    preview.NextPage();
    EXPECT_EQ(preview.PageIndex(), 2);
    preview.SetPageNumber(9);  // beyond the last page: nothing
    EXPECT_EQ(preview.PageIndex(), 2);
    preview.FirstPage();
    preview.ZoomMultiplePages();
    EXPECT_TRUE(preview.MultipleMode());
    preview.NextPage();  // three boxes: from 0 the step lands on the last page
    EXPECT_EQ(preview.PageIndex(), 2);
    preview.LastPage();
    EXPECT_EQ(preview.PageIndex(), 0);
    EXPECT_GT(views, 0);
}

TEST_F(PreviewControl, ZoomLimitsAndTheRoomAvailable) {
    Show({{"um"}, {"dois"}, {"tres"}});
    preview.SetZoomFactor(15);
    preview.ZoomOut(5);
    EXPECT_EQ(preview.ZoomFactor(), 10);
    preview.ZoomOut();  // would be 0
    EXPECT_EQ(preview.ZoomFactor(), 10);
    preview.ZoomIn();
    EXPECT_EQ(preview.ZoomFactor(), 20);
    preview.SetZoomFactor(9.5);
    EXPECT_EQ(preview.ZoomFactor(), 20);
    preview.resize(794 + 7, 600);  // the page width plus the frame
    preview.ZoomFullWidth();
    EXPECT_EQ(preview.ZoomFactor(), 100);
    EXPECT_EQ(preview.GetZoomFactorFullPage(), std::round((600 - 7) * 100.0 / 1123));
    preview.resize(1000, 800);
    EXPECT_EQ(preview.GetZoomFactorMultiplePages(),
              std::min(std::round((1000 - 7) / 3.0 * 100 / 794), std::round((800 - 7) * 100.0 / 1123)));
}

// Multiple pages lay out a box for each page there is to show, up to three:
// a document of two pages fills the row with its two pages and shows no
// empty, crossed-out third box; paged on, the last page stands alone.
TEST_F(PreviewControl, MultiplePagesShowNoBoxPastTheLastPage) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> pages;
        int boxes;
    };
    const Case cases[] = {{"one page", {{"um"}}, 1}, {"two pages", {{"um"}, {"dois"}}, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Show(k.pages);
        preview.FirstPage();
        preview.ZoomMultiplePages();
        EXPECT_EQ(preview.ZoomFactor(), std::min(std::round((1000 - 7) / static_cast<double>(k.boxes) * 100 / 794),
                                                 std::round((800 - 7) * 100.0 / 1123)));
        for (int b = 0; b < TRLPreview::kBoxCount; ++b)
            EXPECT_EQ(preview.BoxRect(b).isNull(), b >= k.boxes) << "box " << b;
        // the boxes shown make the row that is centred (or starts at the
        // scroll position when it is wider than the control)
        const int total = preview.BoxRect(k.boxes - 1).right() + 1 - preview.BoxRect(0).left();
        EXPECT_EQ(preview.BoxRect(0).left(), total < 1000 ? (1000 - total) / 2 : 0);
    }
    preview.NextPage();
    EXPECT_EQ(preview.PageIndex(), 1);
    EXPECT_FALSE(preview.BoxRect(0).isNull());
    EXPECT_TRUE(preview.BoxRect(1).isNull());
}

TEST_F(PreviewControl, BoxesAreCentredOrStartAtTheScrollPosition) {
    Show({{"um"}, {"dois"}, {"tres"}});
    preview.SetZoomFactor(50);
    // one box of 397 + 7 by 562 + 7 pixels, centred
    EXPECT_EQ(preview.BoxRect(0), QRect((1000 - 404) / 2, (800 - 569) / 2, 404, 569));
    EXPECT_TRUE(preview.BoxRect(1).isNull());
    preview.ZoomMultiplePages();
    const double z = preview.ZoomFactor() / 100;
    const int w = static_cast<int>(std::nearbyint(794 * z)) + 7;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(preview.BoxRect(b).width(), w);
    // the room formula leaves no space for the two inner frames: the row may
    // overflow by a few pixels and then starts at the scroll position
    EXPECT_EQ(preview.BoxRect(0).left(), 3 * w < 1000 ? (1000 - 3 * w) / 2 : 0);
    EXPECT_EQ(preview.BoxRect(1).left(), preview.BoxRect(0).right() + 1);
    EXPECT_EQ(preview.BoxRect(2).left(), preview.BoxRect(1).right() + 1);
    // wider than the control: the row starts at minus the scroll position
    preview.ZoomFullWidth();
    preview.SetZoomFactor(200);
    preview.PageLeft();
    EXPECT_EQ(preview.BoxRect(0).left(), 0);
    preview.ScrollRight();
    preview.ScrollRight();
    EXPECT_EQ(preview.BoxRect(0).left(), -20);
    preview.PageTop();
    EXPECT_EQ(preview.BoxRect(0).top(), 0);
}

TEST_F(PreviewControl, FindTextFramesTheRightTextOnTheRightPage) {
    Show({{"Nota fiscal", "DANFE"}, {"nada"}, {"Valor total da NOTA", "notas"}});
    struct Case {
        const char* text;
        bool wholeWords, matchCase, backward;
        bool found;
        int page, object;
    };
    const Case cases[] = {
        {"nota", false, false, false, true, 0, 0},   // any case
        {"nota", false, true, false, true, 2, 1},    // only "notas" has it in lower case
        {"NOTA", true, true, false, true, 2, 0},     // a whole word in capitals
        {"not", true, false, false, false, -1, -1},  // never a whole word
        {"danfe", true, false, false, true, 0, 1},
        {"inexistente", false, false, false, false, -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Show({{"Nota fiscal", "DANFE"}, {"nada"}, {"Valor total da NOTA", "notas"}});
        EXPECT_EQ(preview.FindText(k.text, k.wholeWords, k.matchCase, k.backward), k.found);
        if (!k.found) continue;
        EXPECT_EQ(preview.PageIndex(), k.page);
        EXPECT_EQ(preview.LastFind().PageIndex, k.page);
        EXPECT_EQ(preview.LastFind().ObjectIndex, k.object);
        EXPECT_FALSE(preview.FoundRect().isNull());
        EXPECT_TRUE(preview.BoxRect(0).contains(preview.FoundRect().center()));
    }
    // repeated: the next match on the same page, then on the next pages
    Show({{"Nota fiscal", "nota"}, {"nada"}, {"Valor total da NOTA", "notas"}});
    std::vector<std::pair<int, int>> hits;
    while (preview.FindText("nota", false, false, false) && hits.size() < 10)
        hits.emplace_back(preview.LastFind().PageIndex, preview.LastFind().ObjectIndex);
    EXPECT_EQ(hits, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {2, 0}, {2, 1}}));
    // and backward from there
    EXPECT_TRUE(preview.FindText("nota", false, false, true));
    EXPECT_EQ(preview.LastFind().ObjectIndex, 0);
    EXPECT_EQ(preview.LastFind().PageIndex, 2);
}

// An A4 page with black squares spread over it and a text naming it.
std::unique_ptr<TRLGraphicSurface> SquaresPage(int seed) {
    auto page = NewA4Page(false);
    page->Brush.Color = clBlack;
    for (int i = 0; i < 12; ++i) {
        const int x = 40 + (i * 61 + seed * 37) % 700, y = 40 + (i * 89 + seed * 53) % 1030;
        page->FillRect(TRect{x, y, x + 30 + seed % 20, y + 30});
    }
    page->Font.SetName("Arial");
    page->Font.SetSize(12);
    page->TextOut(100, 500, "Página " + std::to_string(seed));
    return page;
}

// The picture of a whole page at a size, painted afresh.
QImage WholePicture(TRLGraphicSurface& page, const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPage(page, painter, QRect(QPoint(0, 0), size));
    return image;
}

TEST_F(PreviewControl, AtAHighZoomOnlyThePartInViewIsPaintedAndKept) {
    TRLGraphicStorage* pages = TRLGraphicStorage::Create(&user);
    for (int seed = 1; seed <= 3; ++seed) pages->Add(SquaresPage(seed));
    preview.SetPages(pages);
    preview.SetZoomFactor(300);
    const QSize pictureSize = preview.BoxRect(0).size() - QSize(TRLPreview::kFrame + 2, TRLPreview::kFrame + 2);
    const QImage whole = WholePicture(*pages->Pages(0), pictureSize);
    const qint64 viewportPixels = static_cast<qint64>(preview.viewport()->width()) * preview.viewport()->height();
    for (const QPoint scroll : {QPoint(0, 0), QPoint(700, 1500), QPoint(1400, 2600)}) {
        SCOPED_TRACE(std::to_string(scroll.x()) + "," + std::to_string(scroll.y()));
        preview.horizontalScrollBar()->setValue(scroll.x());
        preview.verticalScrollBar()->setValue(scroll.y());
        const QImage shown = preview.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // what the viewport shows of the page is what the whole page shows there
        const QPoint origin = preview.BoxRect(0).topLeft() + QPoint(1, 1);
        const QRect inView = QRect(origin, pictureSize).intersected(shown.rect());
        ASSERT_FALSE(inView.isEmpty());
        EXPECT_EQ(shown.copy(inView), whole.copy(inView.translated(-origin)));
    }
    EXPECT_LE(preview.CachedPixels(), 3 * viewportPixels);
    // a typed 2000 %: page after page, the pictures kept stay within a few
    // pages at 100 %
    preview.SetZoomFactor(2000);
    for (int p = 0; p < 3; ++p) {
        preview.SetPageIndex(p);
        preview.verticalScrollBar()->setValue(5000 * p);
        preview.viewport()->grab();
    }
    EXPECT_LE(preview.CachedPixels(), 6LL * 800 * 1130);
}

TEST_F(PreviewControl, NewPagesInTheSameStorageAreShownNotTheFormerOnes) {
    TRLGraphicStorage* pages = TRLGraphicStorage::Create(&user);
    pages->Add(SquaresPage(1));
    preview.SetPages(pages);
    const QImage first = preview.PageImage(0);
    ASSERT_EQ(first, WholePicture(*pages->Pages(0), first.size()));
    // the report prepared again into the storage while it is shown
    pages->Clear();
    pages->Add(SquaresPage(2));
    QImage expected = WholePicture(*pages->Pages(0), first.size());
    ASSERT_NE(expected, first);
    EXPECT_EQ(preview.PageImage(0), expected);
    // and previewed again into the same control
    pages->Clear();
    pages->Add(SquaresPage(3));
    preview.SetPages(pages);
    expected = WholePicture(*pages->Pages(0), first.size());
    EXPECT_EQ(preview.PageImage(0), expected);
}

TEST_F(PreviewControl, AMatchOutsideTheViewIsScrolledIntoIt) {
    std::vector<std::string> lines(23, "linha");
    lines.front() = "topo";
    lines.back() = "rodape";  // 880 pixels under the first line
    Show({lines, {"outra"}});
    preview.SetZoomFactor(300);
    const QRect view = preview.viewport()->rect();
    const struct {
        const char* text;
        bool backward;
        int page, object;
    } steps[] = {{"rodape", false, 0, 22}, {"topo", true, 0, 0}, {"outra", false, 1, 0}, {"rodape", true, 0, 22}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        ASSERT_TRUE(preview.FindText(step.text, true, true, step.backward));
        EXPECT_EQ(preview.LastFind().PageIndex, step.page);
        EXPECT_EQ(preview.LastFind().ObjectIndex, step.object);
        EXPECT_TRUE(view.contains(preview.FoundRect())) << preview.FoundRect().y() << " in " << view.height();
    }
}

TEST_F(PreviewControl, CopiesThePageAsImageAndAsPdf) {
    Show({{"Conteúdo"}});
    preview.CopyPageAsImage(0);
    const QImage image = QApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(794, 1123));
    int dark = 0;
    for (int y = 95; y < 130; ++y)
        for (int x = 95; x < 200; ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);  // the text is on it
    EXPECT_EQ(qGray(image.pixel(600, 900)), 255);
    preview.CopyPageAsMetafile(0);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->data("application/pdf").startsWith("%PDF-"));
    preview.CopyPageAsImage(1);  // a box without page: nothing changes
}

}  // namespace
}  // namespace vrel::test
