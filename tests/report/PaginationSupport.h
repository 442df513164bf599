// Reports built in code for the pagination, PDF and barcode tests: a form
// that owns a report, bands with one identifying label each, records fed
// through the report's events, and readers of the prepared pages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "platform/Text.h"
#include "report/RLLabel.h"
#include "report/RLMetaFile.h"
#include "report/RLReport.h"

namespace vrel::test {

// One text of a prepared page: what it shows and where.
struct PageText {
    std::string Text;  // display text (macros resolved), UTF-8
    int Top = 0;
    int Bottom = 0;
};

inline std::vector<std::vector<PageText>> PageTexts(TRLGraphicStorage& pages) {
    std::vector<std::vector<PageText>> result;
    for (int p = 0; p < pages.PageCount(); ++p) {
        std::vector<PageText> texts;
        TRLGraphicSurface* page = pages.Pages(p);
        if (!page) throw std::runtime_error("page " + std::to_string(p) + " unreadable");
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (auto* t = dynamic_cast<TRLTextObject*>(&page->Objects(i)))
                texts.push_back(PageText{Cp1252ToUtf8(t->DisplayText()), t->BoundsRect.Top, t->BoundsRect.Bottom});
        result.push_back(std::move(texts));
    }
    return result;
}

// A4 at 96 pixels per inch with 10 mm margins: the client area runs from
// row 38 to row 1085.
constexpr int kTop = 38;
constexpr int kBottom = 1085;

// The texts of a page that start with a prefix, in recording order.
inline std::vector<std::string> TextsStartingWith(const std::vector<PageText>& page, const std::string& prefix) {
    std::vector<std::string> r;
    for (const PageText& t : page)
        if (t.Text.rfind(prefix, 0) == 0) r.push_back(t.Text);
    return r;
}

// The top of the first text of a page that reads exactly so; -1 when none.
inline int TopOf(const std::vector<PageText>& page, const std::string& text) {
    for (const PageText& t : page)
        if (t.Text == text) return t.Top;
    return -1;
}

// The symbols zbarimg reads on a PDF's first page rendered in grey at a
// resolution, one "TYPE:data" line each; `options` go to zbarimg.
inline std::set<std::string> ZbarLines(const std::string& pdf, int dpi, TempDir& dir,
                                       const std::string& options = "") {
    const std::vector<std::string> lines = BarcodeLines(pdf, 1, dpi, dir / ("page" + std::to_string(dpi)), options);
    return {lines.begin(), lines.end()};
}

// A form owning a report and its controls.
class ReportForm {
public:
    ReportForm() : form_(std::make_unique<TComponent>(nullptr)) {
        form_->SetName("frmTest");
        report = new TRLReport(form_.get());
        report->SetName("rlReport");
        report->ShowProgress = false;
    }

    // A band of a pager with a label showing `text` (empty: the record number
    // through the label's BeforePrint, as "<prefix><RecNo>").
    TRLBand& AddBand(TRLCustomPager& pager, TRLBandType type, int height, const std::string& text) {
        auto* band = new TRLBand(form_.get());
        band->SetName("band" + std::to_string(++count_));
        band->SetParent(&pager);
        band->SetBandType(type);
        band->SetHeight(height);
        auto* label = new TRLLabel(form_.get());
        label->SetName("label" + std::to_string(count_));
        label->SetParent(band);
        label->SetBounds(2, 0, 200, std::min(height, 16));
        label->SetCaption(text);
        labels[band] = label;
        return *band;
    }

    // A detail band whose label reads prefix + the skipper's record number.
    TRLBand& AddDetail(TRLCustomSkipper& skipper, int height, const std::string& prefix) {
        TRLBand& band = AddBand(skipper, btDetail, height, prefix);
        TRLLabel* label = labels[&band];
        label->BeforePrint = [&skipper, prefix](TRLCustomControl& sender, bool&) {
            sender.SetCaption(prefix + std::to_string(skipper.RecNo()));
        };
        return band;
    }

    // Feeds `count` records through OnNeedData.
    static void FeedRecords(TRLCustomSkipper& skipper, int count) {
        auto served = std::make_shared<int>(0);
        skipper.OnNeedData = [served, count](TRLCustomSkipper&, bool& more) {
            more = *served < count;
            if (more) ++*served;
        };
        // the count restarts with every run of the skipper
        skipper.BeforePrint = [served](TRLCustomControl&, bool&) { *served = 0; };
    }

    TComponent& Form() { return *form_; }
    template <typename T>
    T& Add(TRLControl& parent, const std::string& name) {
        auto* control = new T(form_.get());
        control->SetName(name);
        control->SetParent(&parent);
        return *control;
    }

    TRLReport* report;
    std::map<TRLBand*, TRLLabel*> labels;

private:
    std::unique_ptr<TComponent> form_;
    int count_ = 0;
};

}  // namespace vrel::test
