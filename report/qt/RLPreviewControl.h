// The preview control: the pages of a page storage on screen, one page or
// three side by side, at a zoom factor, with paging, scrolling, dragging
// with Ctrl held, a text search that frames what it found, an editing mode
// that marks the drawing objects of one group, and copying a page to the
// clipboard (as an image, or as PDF where a metafile would be used).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "report/RLPreview.h"
#include "report/graphics/Graphics.h"

class QMenu;

namespace vrel {

class TRLGraphicStorage;
class TRLGraphicSurface;
class TRLGraphicObject;

struct TRLPreviewLastFind {
    bool Found = false;
    int PageIndex = -1;
    int ObjectIndex = -1;
};

class TRLPreview : public QAbstractScrollArea, public TComponent, public IRLPagesView {
public:
    static constexpr int kBoxCount = 3;
    static constexpr int kFrame = 7;  // outline and shadow around a page

    explicit TRLPreview(QWidget* parent = nullptr);
    ~TRLPreview() override;

    TRLGraphicStorage* Pages() const { return pages_; }
    void SetPages(TRLGraphicStorage* pages) override;
    int PageCount() const;
    int PageIndex() const { return pageIndex_; }
    void SetPageIndex(int index);
    int PageNumber() const { return pages_ && PageCount() > 0 ? pageIndex_ + 1 : 0; }
    void SetPageNumber(int number) { SetPageIndex(number - 1); }
    double ZoomFactor() const { return zoomFactor_; }
    // Values below 10 are ignored; there is no upper limit.
    void SetZoomFactor(double zoom);
    bool Editing() const { return editing_; }
    void SetEditing(bool editing);
    bool MultipleMode() const { return visibleBoxes_ > 1; }
    int VisibleBoxes() const { return visibleBoxes_; }
    std::function<void(TRLPreview&)> OnChangeView;
    // Called when a box is clicked (the window makes this preview current).
    std::function<void(TRLPreview&)> OnActivate;

    void FirstPage();
    void LastPage();
    void NextPage();
    void PriorPage();
    void PageTop();
    void PageBottom();
    void PageLeft();
    void PageRight();
    void HalfPageUp();
    void HalfPageDown();
    void HalfPageLeft();
    void HalfPageRight();
    void ScrollLeft();
    void ScrollRight();
    void ScrollUp();
    void ScrollDown();
    void ZoomPage(int index);
    double GetZoomFactorFullPage() const;
    void ZoomFullPage();
    // -1: 10 percentage points.
    void ZoomIn(double percent = -1);
    void ZoomOut(double percent = -1);
    double GetZoomFactorFullWidth() const;
    void ZoomFullWidth();
    double GetZoomFactorMultiplePages() const;
    void ZoomMultiplePages();
    // From the page shown on, forward or backward; repeated calls move from
    // match to match, each scrolled into view. Whole words: the text must
    // stand between non-letters.
    bool FindText(const std::string& text, bool wholeWords, bool matchCase, bool findBackward);
    const TRLPreviewLastFind& LastFind() const { return lastFind_; }
    void EnableCapture();
    void DisableCapture();
    void Capture(int x, int y);
    void FinalizeCapture();
    bool Capturing() const { return capturing_; }
    bool Moving() const { return moving_; }

    // Lays the boxes out again (after a change of page, zoom or size).
    void UpdateBoxes();
    // A box's place in the viewport; empty for a hidden box.
    QRect BoxRect(int box) const;
    // The page a box shows; nullptr beyond the last page or without pages.
    TRLGraphicSurface* BoxPage(int box) const;
    // The selected object of a box in editing mode.
    const TRLGraphicObject* Selected(int box) const;
    // Where the frame of the last find lies in the viewport (empty when
    // nothing found is shown).
    QRect FoundRect() const;
    // The page of a box painted at its size on white; null without a page.
    QImage PageImage(int box) const;
    // A part of it (in the coordinates of the whole picture). The latest
    // parts painted are kept, up to a bound in pixels, until the pages or
    // their content change.
    QImage PageImage(int box, const QRect& part) const;
    // The pixels of the page pictures kept.
    qint64 CachedPixels() const;
    void CopyPageAsImage(int box);
    // The page as a one-page PDF on the clipboard ("application/pdf"), in
    // place of the metafile of other platforms.
    void CopyPageAsMetafile(int box);
    // The smallest object of the box's page under a viewport point.
    int ObjectAt(int box, const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void LinkPages(TRLGraphicStorage* pages);
    // The storage's page size (pixels) in its orientation; 0 without pages.
    QSize StoragePageSize() const;
    QSize BoxSize(int box) const;
    int BoxAt(const QPoint& point) const;
    void ClearSelections();
    void PaintBox(QPainter& painter, int box);
    void ChangeView();
    // Scrolls the least needed to show the frame of the last find.
    void ScrollFoundIntoView();

    TRLGraphicStorage* pages_ = nullptr;
    int pageIndex_ = -1;
    double zoomFactor_ = 100;
    int visibleBoxes_ = 1;
    bool editing_ = false;
    TRLPreviewLastFind lastFind_;
    bool capturing_ = false;
    bool moving_ = false;
    QPoint capturedPoint_;
    QRect boxes_[kBoxCount];
    int selected_[kBoxCount] = {-1, -1, -1};
    bool updating_ = false;
    // The size of the picture of a box's page (inside its frame).
    QSize PageImageSize(int box) const;
    struct TCachedPicture {
        int PageIndex = -1;
        QSize PageSize;
        QRect Part;
        QImage Image;
    };
    // the last painted page pictures, newest first, for the storage's
    // content version they were painted from
    mutable std::vector<TCachedPicture> cache_;
    mutable std::uint64_t cachedVersion_ = 0;
};

// Paints a page onto a painter, scaled into the rectangle (the engine's
// replay on a Qt device).
void PaintPage(TRLGraphicSurface& page, QPainter& painter, const QRect& rect);

}  // namespace vrel
