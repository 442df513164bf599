/*
 * Shows the pages of a linked storage in up to kBoxCount boxes side by side, with zoom, scrolling,
 * text search, selection and copying to the clipboard. Page, zoom, resize and scroll changes end
 * in UpdateBoxes, which recomputes boxes_ in viewport coordinates, asks for a repaint and fires
 * OnChangeView. Painting, hit tests and search frames then read boxes_, so they depend on that
 * layout being current. PaintBox draws from PageImage, whose cache keeps pictures of page parts
 * until the content version changes or the pixel bound is passed. Box b stands for page pageIndex_
 * + b, and a page index of -1 means that nothing is shown.
 */
#include "report/qt/RLPreviewControl.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"
#include "report/RLUtils.h"
#include "report/qt/RLQtCanvas.h"

namespace vrel {

namespace {

// The page pictures kept: about six A4 pages at 100 % (96 pixels per inch),
// whatever the zoom, since only the part of a page in view is painted.
constexpr qint64 kCachePixels = 6LL * 800 * 1130;

// Passes the size along, so the text need not end at the first zero byte.
QString QStr(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Whether `text` holds `what` at a place where no letter or digit touches it
// on either side (whole words), or anywhere.
bool Contains(const QString& text, const QString& what, bool wholeWords) {
    // An empty text would be found at every position, so it is refused before the search.
    if (what.isEmpty()) return false;
    // Goes on one character after a rejected place. For whole words "cat" in "concat cat" is
    // rejected at 3, where an "n" touches it, and accepted at 7.
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + 1)) {
        if (!wholeWords) return true;
        const qsizetype end = at + what.size();
        const bool before = at == 0 || !text[at - 1].isLetterOrNumber();
        const bool after = end >= text.size() || !text[end].isLetterOrNumber();
        if (before && after) return true;
    }
    return false;
}

}  // namespace

// QRect's right() and bottom() lie on the last pixel inside, so 1 is added to pass the edge: a
// rectangle 800 wide at 0 has right() 799 and is passed as 800.
void PaintPage(TRLGraphicSurface& page, QPainter& painter, const QRect& rect) {
    TRLQtCanvas canvas(painter);
    canvas.Font.SetPixelsPerInch(ScreenPPI);
    page.PaintTo(canvas, TRect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
}

TRLPreview::TRLPreview(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("RLPreview"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    viewport()->setMouseTracking(false);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    setBackgroundRole(QPalette::Dark);
}

TRLPreview::~TRLPreview() { LinkPages(nullptr); }

void TRLPreview::LinkPages(TRLGraphicStorage* pages) {
    // the same storage set again may hold other pages by now
    cache_.clear();
    // The early return comes after the cache is cleared, so setting the same storage again still
    // drops old pictures.
    if (pages_ == pages) return;
    TRLGraphicStorage::Relink(*this, pages_, pages);
}

// When the linked storage goes away, the pointer must be dropped here, or later painting would
// follow it. The page index of -1 makes BoxPage give null as well.
void TRLPreview::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == pages_) {
        pages_ = nullptr;
        pageIndex_ = -1;
        cache_.clear();
    }
}

void TRLPreview::SetPages(TRLGraphicStorage* pages) {
    LinkPages(pages);
    // The index is reset so that FirstPage is not taken for a move to the page already shown. With
    // an empty storage FirstPage changes nothing, which is why the boxes are laid out before it.
    pageIndex_ = -1;
    lastFind_ = TRLPreviewLastFind{};
    ClearSelections();
    UpdateBoxes();
    FirstPage();
}

int TRLPreview::PageCount() const { return pages_ ? pages_->PageCount() : 0; }

void TRLPreview::SetPageIndex(int index) {
    // An index out of range is ignored, not clamped; the navigation methods clamp before they
    // call.
    if (!pages_ || index < 0 || index >= PageCount() || index == pageIndex_) return;
    pageIndex_ = index;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // Needed even after the scroll bars were set: bars already at 0 send no change and so cause no
    // layout.
    UpdateBoxes();
}

void TRLPreview::SetZoomFactor(double zoom) {
    // The zoom is a percentage. Values below 10 are ignored and leave the old zoom in place.
    if (zoom < 10 || zoom == zoomFactor_) return;
    zoomFactor_ = zoom;
    UpdateBoxes();
}

void TRLPreview::SetEditing(bool editing) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Selections exist only while editing, so leaving that mode drops them in every box.
    if (!editing_) ClearSelections();
    viewport()->update();
}

void TRLPreview::ClearSelections() {
    for (int& s : selected_) s = -1;
}

void TRLPreview::FirstPage() { SetPageIndex(0); }
// Fills the boxes with the final pages: with 10 pages and 3 boxes the index is 7, showing 7, 8 and
// 9. A document shorter than the boxes starts at 0.
void TRLPreview::LastPage() { SetPageIndex(std::max(0, PageCount() - visibleBoxes_)); }
// Moves on by a whole set of boxes but stops at the last page: from 6 with 3 boxes in a document
// of 10 it goes to 9. Without pages the result is -1, which SetPageIndex ignores.
void TRLPreview::NextPage() { SetPageIndex(std::min(PageCount() - 1, pageIndex_ + visibleBoxes_)); }
void TRLPreview::PriorPage() { SetPageIndex(std::max(0, pageIndex_ - visibleBoxes_)); }
void TRLPreview::PageTop() { verticalScrollBar()->setValue(0); }
void TRLPreview::PageBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }
void TRLPreview::PageLeft() { horizontalScrollBar()->setValue(0); }
void TRLPreview::PageRight() { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); }
// The step is the full height of the viewport; the scroll bar itself keeps the value inside its
// range. The other three methods of this group do likewise.
void TRLPreview::HalfPageUp() { verticalScrollBar()->setValue(verticalScrollBar()->value() - viewport()->height()); }
void TRLPreview::HalfPageDown() { verticalScrollBar()->setValue(verticalScrollBar()->value() + viewport()->height()); }
void TRLPreview::HalfPageLeft() {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - viewport()->width());
}
void TRLPreview::HalfPageRight() {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + viewport()->width());
}
void TRLPreview::ScrollLeft() { horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 10); }
void TRLPreview::ScrollRight() { horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 10); }
void TRLPreview::ScrollUp() { verticalScrollBar()->setValue(verticalScrollBar()->value() - 10); }
void TRLPreview::ScrollDown() { verticalScrollBar()->setValue(verticalScrollBar()->value() + 10); }

// Takes the first page as the measure for the whole document. Without pages the size is invalid,
// with negative sides, which the zoom methods test for before dividing.
QSize TRLPreview::StoragePageSize() const {
    if (!pages_ || PageCount() == 0) return QSize();
    TRLGraphicSurface* first = pages_->Pages(0);
    return first ? QSize(first->Width, first->Height) : QSize();
}

double TRLPreview::GetZoomFactorFullWidth() const {
    const QSize page = StoragePageSize();
    if (page.width() <= 0) return 100;
    // The frame does not scale with the zoom, so it comes off first: 1000 pixels left for a page
    // 800 wide give 125 %.
    return RLRound((viewport()->width() - kFrame) * 100.0 / page.width());
}

double TRLPreview::GetZoomFactorFullPage() const {
    const QSize page = StoragePageSize();
    if (page.height() <= 0) return 100;
    // The tighter direction decides. For a page of 800 by 1130 and 1000 by 565 usable pixels, the
    // width allows 125 % and the height 50 %, so the result is 50.
    return std::min(GetZoomFactorFullWidth(),
                    static_cast<double>(RLRound((viewport()->height() - kFrame) * 100.0 / page.height())));
}

double TRLPreview::GetZoomFactorMultiplePages() const {
    const QSize page = StoragePageSize();
    if (page.width() <= 0 || page.height() <= 0) return 100;
    // as many boxes across as the document has pages, up to the three boxes
    const int boxes = std::clamp(PageCount(), 1, kBoxCount);
    // Each box gets an equal share of the width: 1200 usable pixels over 3 boxes are 400 each,
    // which is 50 % for a page 800 wide.
    const double across = RLRound((viewport()->width() - kFrame) / static_cast<double>(boxes) * 100.0 / page.width());
    return std::min(across, static_cast<double>(RLRound((viewport()->height() - kFrame) * 100.0 / page.height())));
}

void TRLPreview::ZoomFullWidth() {
    visibleBoxes_ = 1;
    const double zoom = GetZoomFactorFullWidth();
    // SetZoomFactor returns early on an unchanged zoom, yet the number of boxes may have changed,
    // so the layout is redone here. The other two zoom modes do the same.
    if (zoom == zoomFactor_) UpdateBoxes();
    SetZoomFactor(zoom);
}

void TRLPreview::ZoomFullPage() {
    visibleBoxes_ = 1;
    const double zoom = GetZoomFactorFullPage();
    if (zoom == zoomFactor_) UpdateBoxes();
    SetZoomFactor(zoom);
}

void TRLPreview::ZoomMultiplePages() {
    visibleBoxes_ = kBoxCount;
    const double zoom = GetZoomFactorMultiplePages();
    if (zoom == zoomFactor_) UpdateBoxes();
    SetZoomFactor(zoom);
}

// A percent of -1 stands for the usual step of 10 points.
void TRLPreview::ZoomIn(double percent) { SetZoomFactor(zoomFactor_ + (percent == -1 ? 10 : percent)); }
// A step that would end below 10 is dropped whole: from 15 a step of 10 gives 5, so the zoom stays
// at 15.
void TRLPreview::ZoomOut(double percent) { SetZoomFactor(zoomFactor_ - (percent == -1 ? 10 : percent)); }

// Switches between one page at full width and several pages. The page is set first, so the zoom
// change lays out the boxes around it.
void TRLPreview::ZoomPage(int index) {
    SetPageIndex(index);
    if (MultipleMode())
        ZoomFullWidth();
    else
        ZoomMultiplePages();
}

// Null means that the box has no page to show; callers rely on this test instead of checking the
// index themselves.
TRLGraphicSurface* TRLPreview::BoxPage(int box) const {
    if (!pages_ || pageIndex_ < 0 || box < 0 || box >= kBoxCount) return nullptr;
    return pages_->Pages(pageIndex_ + box);
}

QSize TRLPreview::BoxSize(int box) const {
    QSize page;
    if (TRLGraphicSurface* surface = BoxPage(box))
        page = QSize(surface->Width, surface->Height);
    else
        page = StoragePageSize();
    // Only the page scales, the frame is added afterwards: 800 by 1130 at 50 % gives 400 by 565
    // plus kFrame on each side.
    return QSize(RLRound(page.width() * zoomFactor_ / 100) + kFrame, RLRound(page.height() * zoomFactor_ / 100) + kFrame);
}

void TRLPreview::UpdateBoxes() {
    // Setting ranges and values below makes the scroll bars call scrollContentsBy, which comes
    // back here; the flag stops that recursion.
    if (updating_) return;
    updating_ = true;
    // A box past the last page is not laid out (the first box always is):
    // multiple pages of a document of two show two pages, not a third,
    // empty box.
    int shown = 1;
    while (shown < visibleBoxes_ && BoxPage(shown)) ++shown;
    QSize sizes[kBoxCount];
    int total = 0, tallest = 0;
    for (int b = 0; b < shown; ++b) {
        sizes[b] = BoxSize(b);
        total += sizes[b].width();
        tallest = std::max(tallest, sizes[b].height());
    }
    const int w = viewport()->width(), h = viewport()->height();
    // The ranges are set before the values are read, because a smaller range pulls the old value
    // inside it.
    horizontalScrollBar()->setRange(0, std::max(0, total - w));
    horizontalScrollBar()->setPageStep(std::max(1, w));
    verticalScrollBar()->setRange(0, std::max(0, tallest - h));
    verticalScrollBar()->setPageStep(std::max(1, h));
    int x = 0, y = 0;
    // Pages narrower than the view are centred, wider ones are shifted by the scroll value: 600 in
    // a view of 1000 starts at 200, and a scroll value of 150 starts at -150.
    if (total < w) {
        horizontalScrollBar()->setValue(0);
        x = (w - total) / 2;
    } else {
        x = -horizontalScrollBar()->value();
    }
    if (tallest < h) {
        verticalScrollBar()->setValue(0);
        y = (h - tallest) / 2;
    } else {
        y = -verticalScrollBar()->value();
    }
    for (int b = 0; b < kBoxCount; ++b) {
        if (b < shown) {
            // Boxes of different heights are centred on the tallest one.
            boxes_[b] = QRect(QPoint(x, y + (tallest - sizes[b].height()) / 2), sizes[b]);
            x += sizes[b].width();
        } else {
            // A null rectangle keeps the box out of painting and hit tests, even while
            // visibleBoxes_ still counts it.
            boxes_[b] = QRect();
        }
    }
    // Released before OnChangeView runs, so that a handler which turns the page or changes the
    // zoom still gets a new layout.
    updating_ = false;
    viewport()->update();
    ChangeView();
}

void TRLPreview::ChangeView() {
    if (OnChangeView) OnChangeView(*this);
}

QRect TRLPreview::BoxRect(int box) const { return box >= 0 && box < kBoxCount ? boxes_[box] : QRect(); }

void TRLPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateBoxes();
}

// Lays out again instead of moving pixels, since boxes_ holds positions that already include the
// scroll offset.
void TRLPreview::scrollContentsBy(int, int) { UpdateBoxes(); }

QSize TRLPreview::PageImageSize(int box) const {
    const QRect r = BoxRect(box).isNull() ? QRect(QPoint(0, 0), BoxSize(box)) : BoxRect(box);
    // Leaves out the frame and a border of one pixel on each side. A box that is not laid out is
    // measured from its page, and a side is at least 1, so an image can be made.
    return QSize(std::max(1, r.width() - kFrame - 2), std::max(1, r.height() - kFrame - 2));
}

QImage TRLPreview::PageImage(int box) const { return PageImage(box, QRect(QPoint(0, 0), PageImageSize(box))); }

// The part is given in pixels of the zoomed page picture, not of the viewport or the unscaled
// page. A missing page or an empty part gives a null image.
QImage TRLPreview::PageImage(int box, const QRect& part) const {
    TRLGraphicSurface* page = BoxPage(box);
    if (!page || part.isEmpty()) return QImage();
    const QSize size = PageImageSize(box);
    const int index = pageIndex_ + box;
    // pictures of pages that changed since they were painted are dropped
    if (pages_->ContentVersion() != cachedVersion_) {
        cache_.clear();
        cachedVersion_ = pages_->ContentVersion();
    }
    for (const TCachedPicture& entry : cache_)
        if (entry.PageIndex == index && entry.PageSize == size && entry.Part == part) return entry.Image;
    // Only the part is allocated, whatever the size of the zoomed page.
    QImage image(part.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The whole page is painted shifted, and the image clips it: for a part starting at (300,
        // 400) the page begins at (-300, -400), so that point lands on the image's corner.
        PaintPage(*page, painter, QRect(-part.topLeft(), size));
    }
    // New pictures go to the front and the bound removes from the back. A hit does not move its
    // entry, so the picture painted longest ago goes first.
    cache_.insert(cache_.begin(), TCachedPicture{index, size, part, image});
    // the newest picture stays even when it alone passes the bound
    while (cache_.size() > 1 && CachedPixels() > kCachePixels) cache_.pop_back();
    return image;
}

qint64 TRLPreview::CachedPixels() const {
    qint64 total = 0;
    // Widened before the product, so large pictures cannot overflow an int.
    for (const TCachedPicture& entry : cache_)
        total += static_cast<qint64>(entry.Image.width()) * entry.Image.height();
    return total;
}

void TRLPreview::PaintBox(QPainter& painter, int box) {
    const QRect r = boxes_[box];
    if (r.isNull()) return;
    TRLGraphicSurface* page = BoxPage(box);
    const QRect pageRect(r.left(), r.top(), r.width() - kFrame, r.height() - kFrame);
    if (page) {
        painter.fillRect(pageRect, Qt::white);
        // only the part of the page in view is painted, so that a high zoom
        // costs no more than the viewport's pixels
        const QPoint origin = pageRect.topLeft() + QPoint(1, 1);
        const QRect visible = QRect(origin, PageImageSize(box)).intersected(viewport()->rect());
        // Subtracting the origin turns the visible viewport area into the picture coordinates
        // PageImage expects.
        if (!visible.isEmpty()) painter.drawImage(visible.topLeft(), PageImage(box, visible.translated(-origin)));
    } else {
        // A laid-out box without a page, such as the first box of an empty preview, is shown grey
        // and crossed out.
        painter.fillRect(pageRect, QColor(0x80, 0x80, 0x80));
        painter.setPen(Qt::black);
        painter.drawLine(pageRect.topLeft(), pageRect.bottomRight());
        painter.drawLine(pageRect.topRight(), pageRect.bottomLeft());
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // An outline reaches one pixel beyond its rectangle's size, so it is shrunk by one to stay on
    // the page.
    painter.drawRect(pageRect.adjusted(0, 0, -1, -1));
    const QColor shadow(0x80, 0x80, 0x80);
    painter.fillRect(QRect(pageRect.right() + 1, r.top() + 5, 5, pageRect.height() - 5), shadow);
    painter.fillRect(QRect(r.left() + 5, pageRect.bottom() + 1, pageRect.width(), 5), shadow);
    if (!page) return;
    const double z = zoomFactor_ / 100.0;
    auto toView = [&](const TRLMetaRect& m) {
        // Both corners belong to the rectangle, so only the top-left gets the extra 1: from 100 to
        // 200 at 50 % runs from 51 to 100, which is 50 pixels.
        return QRect(QPoint(pageRect.left() + 1 + RLRound(m.Left * z), pageRect.top() + 1 + RLRound(m.Top * z)),
                     QPoint(pageRect.left() + RLRound(m.Right * z), pageRect.top() + RLRound(m.Bottom * z)));
    };
    // The index is checked against this page's object count, as the box may now show a page with
    // fewer objects.
    if (editing_ && selected_[box] >= 0 && selected_[box] < page->ObjectCount()) {
        const int group = page->Objects(selected_[box]).GroupId;
        int members = 0;
        // Group 0 means ungrouped. For another group all members are counted first, because the
        // count decides the colour of the handles.
        if (group != 0)
            for (int i = 0; i < page->ObjectCount(); ++i) members += page->Objects(i).GroupId == group;
        for (int i = 0; i < page->ObjectCount(); ++i) {
            const TRLGraphicObject& object = page->Objects(i);
            // An ungrouped selection marks only itself, a grouped one marks every object of its
            // group.
            if (group == 0 ? i != selected_[box] : object.GroupId != group) continue;
            const QRect o = toView(object.BoundsRect);
            const QPoint handles[] = {o.topLeft(), o.topRight(), o.bottomLeft(), o.bottomRight(),
                                      QPoint(o.center().x(), o.top()), QPoint(o.center().x(), o.bottom()),
                                      QPoint(o.left(), o.center().y()), QPoint(o.right(), o.center().y())};
            painter.setPen(Qt::white);
            // Grey handles show that the selection belongs to a group of two or more, black ones
            // that it stands alone.
            painter.setBrush(members >= 2 ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::black));
            for (const QPoint& h : handles) painter.drawRect(QRect(h - QPoint(3, 3), h + QPoint(3, 3)));
        }
    }
    if (lastFind_.Found && lastFind_.PageIndex == pageIndex_ + box && lastFind_.ObjectIndex < page->ObjectCount()) {
        const QRect o = toView(page->Objects(lastFind_.ObjectIndex).BoundsRect).adjusted(-3, -3, 3, 3);
        painter.save();
        // White combined by exclusive or inverts what lies below, so the frame shows on light and
        // dark content. The saved state brings back normal drawing for the next box.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(o);
        painter.restore();
    }
}

// Computes in viewport coordinates the same frame PaintBox draws; a change to the geometry must be
// made in both. It is null when the found page is not in a box in use.
QRect TRLPreview::FoundRect() const {
    if (!lastFind_.Found) return QRect();
    const int box = lastFind_.PageIndex - pageIndex_;
    TRLGraphicSurface* page = BoxPage(box);
    if (box < 0 || box >= visibleBoxes_ || !page || lastFind_.ObjectIndex >= page->ObjectCount()) return QRect();
    const QRect r = boxes_[box];
    const double z = zoomFactor_ / 100.0;
    const TRLMetaRect& m = page->Objects(lastFind_.ObjectIndex).BoundsRect;
    return QRect(QPoint(r.left() + 1 + RLRound(m.Left * z), r.top() + 1 + RLRound(m.Top * z)),
                 QPoint(r.left() + RLRound(m.Right * z), r.top() + RLRound(m.Bottom * z)))
        .adjusted(-3, -3, 3, 3);
}

void TRLPreview::ScrollFoundIntoView() {
    const QRect found = FoundRect();
    if (found.isNull()) return;
    const QRect view = viewport()->rect();
    // the least scroll that brings the frame in; its top-left corner first
    // when it is larger than the view
    auto scroll = [](QScrollBar* bar, int low, int high, int viewLow, int viewHigh) {
        if (low < viewLow || high - low > viewHigh - viewLow)
            bar->setValue(bar->value() - (viewLow - low));
        else if (high > viewHigh)
            bar->setValue(bar->value() + (high - viewHigh));
    };
    // Each axis is handled alone, so the rectangle taken before the first scroll still serves for
    // the second. With a view from 0 to 599, a frame from 650 to 690 scrolls by 91.
    scroll(verticalScrollBar(), found.top(), found.bottom(), view.top(), view.bottom());
    scroll(horizontalScrollBar(), found.left(), found.right(), view.left(), view.right());
}

void TRLPreview::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    for (int b = 0; b < visibleBoxes_; ++b) PaintBox(painter, b);
}

// Gives the box under a viewport point, its frame and shadow included, or -1 between and outside
// the boxes.
int TRLPreview::BoxAt(const QPoint& point) const {
    for (int b = 0; b < visibleBoxes_; ++b)
        if (boxes_[b].contains(point)) return b;
    return -1;
}

int TRLPreview::ObjectAt(int box, const QPoint& point) const {
    TRLGraphicSurface* page = BoxPage(box);
    if (!page) return -1;
    const double z = zoomFactor_ / 100.0;
    // Undoes the layout and the zoom: 150 pixels from the box's left edge at 50 % is 300 on the
    // page.
    const int x = RLRound((point.x() - boxes_[box].left()) / z), y = RLRound((point.y() - boxes_[box].top()) / z);
    int found = -1;
    long long smallest = 0;
    for (int i = 0; i < page->ObjectCount(); ++i) {
        const TRLMetaRect& b = page->Objects(i).BoundsRect;
        if (x < b.Left || x > b.Right || y < b.Top || y > b.Bottom) continue;
        const long long area = static_cast<long long>(b.Right - b.Left) * (b.Bottom - b.Top);
        // The smallest object under the point wins, so a text of 40 by 10 can be picked inside a
        // frame of 200 by 100. On equal areas the earlier object stays.
        if (found < 0 || area < smallest) {
            found = i;
            smallest = area;
        }
    }
    return found;
}

const TRLGraphicObject* TRLPreview::Selected(int box) const {
    TRLGraphicSurface* page = BoxPage(box);
    if (!page || box < 0 || box >= kBoxCount || selected_[box] < 0 || selected_[box] >= page->ObjectCount())
        return nullptr;
    // Points into the page's own objects, so it should not be kept beyond a change of the page.
    return &page->Objects(selected_[box]);
}

void TRLPreview::mousePressEvent(QMouseEvent* event) {
    setFocus();
    // Runs before the hit test, so the test uses the layout as the handler leaves it.
    if (OnActivate) OnActivate(*this);
    const QPoint p = event->position().toPoint();
    const int box = BoxAt(p);
    if (editing_ && box >= 0 && event->button() == Qt::LeftButton) {
        // A press on an empty spot gives -1, which clears the selection of that box only.
        const int object = ObjectAt(box, p);
        if (object != selected_[box]) {
            selected_[box] = object;
            viewport()->update();
        }
    }
    // Dragging starts anywhere in the viewport, between the boxes too, and also while editing.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) Capture(p.x(), p.y());
}

void TRLPreview::mouseReleaseEvent(QMouseEvent*) {
    if (moving_) FinalizeCapture();
}

void TRLPreview::mouseMoveEvent(QMouseEvent* event) {
    if (!moving_) return;
    const QPoint p = event->position().toPoint();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (p.x() - capturedPoint_.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() - (p.y() - capturedPoint_.y()));
    // The reference point moves along, so each event scrolls only by the latest step; 12 pixels to
    // the right lower the scroll value by 12 and the page follows the pointer.
    capturedPoint_ = p;
}

void TRLPreview::mouseDoubleClickEvent(QMouseEvent* event) {
    const int box = BoxAt(event->position().toPoint());
    if (box >= 0 && BoxPage(box)) ZoomPage(pageIndex_ + box);
}

void TRLPreview::contextMenuEvent(QContextMenuEvent* event) {
    const int box = BoxAt(event->pos());
    if (box < 0 || !BoxPage(box)) return;
    QMenu menu(this);
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    menu.addAction(QStr(ls.LS_CopyAsImageStr), [this, box] { CopyPageAsImage(box); });
    menu.addAction(QStr(ls.LS_CopyAsMetafileStr), [this, box] { CopyPageAsMetafile(box); });
    // exec waits for the choice, so the menu and the captured box number outlive the action.
    menu.exec(event->globalPos());
}

// Only marks the mode and shows the open hand; the drag itself begins with Capture.
void TRLPreview::EnableCapture() {
    capturing_ = true;
    viewport()->setCursor(Qt::OpenHandCursor);
}

void TRLPreview::DisableCapture() {
    capturing_ = false;
    // A drag in progress keeps its closed hand, and FinalizeCapture then restores the plain
    // cursor.
    if (moving_)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else
        viewport()->unsetCursor();
}

void TRLPreview::Capture(int x, int y) {
    moving_ = true;
    capturedPoint_ = QPoint(x, y);
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void TRLPreview::FinalizeCapture() {
    moving_ = false;
    // The flag decides which cursor returns: the open hand while the mode is on, the default one
    // otherwise.
    if (capturing_)
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

// Searches text objects one by one from the current page to the end, or to the start when going
// backward, without wrapping round. A text split over two objects is not found.
bool TRLPreview::FindText(const std::string& text, bool wholeWords, bool matchCase, bool findBackward) {
    if (!pages_ || PageCount() == 0) return false;
    QString wanted = QStr(text);
    if (!matchCase) wanted = wanted.toUpper();
    const int step = findBackward ? -1 : 1;
    for (int p = std::max(0, pageIndex_); p >= 0 && p < PageCount(); p += step) {
        TRLGraphicSurface* page = pages_->Pages(p);
        if (!page) continue;
        int start = 0;
        if (p == lastFind_.PageIndex) {
            // Goes on beside the last hit: after object 5 a forward search starts at 6 and a
            // backward one at 4.
            start = lastFind_.ObjectIndex + step;
        } else {
            // Forgets the old hit once the search is on another page, so no later page is mistaken
            // for the one to resume on.
            lastFind_.PageIndex = -1;
            start = findBackward ? page->ObjectCount() - 1 : 0;
        }
        for (int i = start; i >= 0 && i < page->ObjectCount(); i += step) {
            const auto* object = dynamic_cast<const TRLTextObject*>(&page->Objects(i));
            if (!object) continue;
            // The object's text is in code page 1252, the wanted text in UTF-8, so both become
            // QString before they are compared.
            QString shown = QStr(Cp1252ToUtf8(object->DisplayText()));
            if (!matchCase) shown = shown.toUpper();
            if (!Contains(shown, wanted, wholeWords)) continue;
            lastFind_ = TRLPreviewLastFind{true, p, i};
            ClearSelections();
            // SetPageIndex ignores the page already shown, so there the layout is asked for
            // directly to repaint the frame. Either way boxes_ is current before the scroll reads
            // it.
            if (p != pageIndex_)
                SetPageIndex(p);
            else
                UpdateBoxes();
            ScrollFoundIntoView();
            return true;
        }
    }
    return false;
}

void TRLPreview::CopyPageAsImage(int box) {
    TRLGraphicSurface* page = BoxPage(box);
    if (!page) return;
    // Uses the page's own size, so the copy holds the whole page regardless of zoom and scrolling.
    QImage image(page->Width, page->Height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintPage(*page, painter, QRect(0, 0, page->Width, page->Height));
    }
    QApplication::clipboard()->setImage(image);
}

// What reaches the clipboard is a one-page PDF.
void TRLPreview::CopyPageAsMetafile(int box) {
    TRLGraphicSurface* page = BoxPage(box);
    if (!page) return;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(ScreenPPI);
        // Turns pixels into points of 1/72 inch: at 96 pixels per inch a width of 800 becomes 600
        // points. With the margins at zero, page coordinates start at the corner of the paper.
        writer.setPageSize(QPageSize(QSizeF(page->Width, page->Height) * 72.0 / ScreenPPI, QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        // Leaving the block destroys the painter, the writer and the buffer in that order, which
        // completes the PDF before its bytes are used.
        PaintPage(*page, painter, QRect(0, 0, page->Width, page->Height));
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/pdf"), bytes);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

}  // namespace vrel
