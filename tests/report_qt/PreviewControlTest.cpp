// The preview control offscreen: paging in single and multiple mode, zoom
// limits and the zoom of the available room, the boxes' places, the search
// (case, whole words, across pages) and copying a page to the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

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
    Show({{"um"}});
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
