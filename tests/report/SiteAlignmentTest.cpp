// The alignment engine of sites: stacking order of bands, shared widths,
// centring, corners and anchors.
#include <gtest/gtest.h>

#include <map>

#include "PaginationSupport.h"

namespace vrel::test {
namespace {

// A panel of a client size with children of given sizes and alignments.
struct PanelFixture {
    TComponent form;
    TRLPanel* panel;
    PanelFixture(int width, int height) : panel(new TRLPanel(&form)) {
        panel->SetAutoSize(false);
        panel->SetBounds(0, 0, width, height);
    }
    TRLPanel& Child(TRLControlAlign align, int w, int h, int left = 0, int top = 0) {
        auto* c = new TRLPanel(&form);
        c->SetAutoSize(false);
        c->SetBounds(left, top, w, h);
        c->SetParent(panel);
        c->SetAlign(align);
        panel->RealignControls();
        return *c;
    }
};

TEST(SiteAlignment, SharedAndCentredPlaces) {
    {
        PanelFixture f(100, 50);
        TRLPanel& a = f.Child(faClient, 10, 10, 0);
        TRLPanel& b = f.Child(faClient, 10, 10, 1);
        TRLPanel& c = f.Child(faClient, 10, 10, 2);
        f.panel->RealignControls();
        // the width is shared evenly, the last member taking the rest
        std::map<int, TRect> byLeft;
        for (TRLPanel* p : {&a, &b, &c}) byLeft[p->Left()] = p->BoundsRect();
        EXPECT_EQ(byLeft, (std::map<int, TRect>{{0, TRect{0, 0, 33, 50}}, {33, TRect{33, 0, 66, 50}},
                                                {66, TRect{66, 0, 100, 50}}}));
    }
    {
        PanelFixture f(100, 50);
        TRLPanel& a = f.Child(faCenter, 20, 10, 0);
        TRLPanel& b = f.Child(faCenter, 20, 10, 1);
        f.panel->RealignControls();
        // widths and heights are both summed: 40 x 20 centred in 100 x 50
        EXPECT_EQ(std::min(a.Left(), b.Left()), 30);
        EXPECT_EQ(std::max(a.Left(), b.Left()), 50);
        EXPECT_EQ(a.Top(), 15);
        EXPECT_EQ(b.Top(), 15);
    }
    {
        PanelFixture f(100, 50);
        TRLPanel& top = f.Child(faTop, 10, 10);
        TRLPanel& bottom = f.Child(faBottom, 10, 12);
        TRLPanel& left = f.Child(faLeft, 7, 10);
        TRLPanel& right = f.Child(faRightOnly, 5, 5, 0, 20);
        f.panel->RealignControls();
        EXPECT_EQ(top.BoundsRect(), (TRect{0, 0, 100, 10}));
        EXPECT_EQ(bottom.BoundsRect(), (TRect{0, 38, 100, 50}));
        EXPECT_EQ(left.BoundsRect(), (TRect{0, 10, 7, 38}));
        EXPECT_EQ(right.BoundsRect(), (TRect{95, 20, 100, 25}));
    }
}

TEST(SiteAlignment, BandsStackInPrintOrderWhateverTheirCreation) {
    ReportForm f;
    TRLBand& columnHeader = f.AddBand(*f.report, btColumnHeader, 20, "CH");
    TRLBand& title = f.AddBand(*f.report, btTitle, 20, "T");
    TRLBand& second = f.AddBand(*f.report, btDetail, 20, "D2");
    TRLBand& first = f.AddBand(*f.report, btDetail, 20, "D1");
    second.SetGroupIndex(2);
    first.SetGroupIndex(1);
    f.report->RealignControls();
    EXPECT_LT(title.Top(), columnHeader.Top());
    EXPECT_LT(columnHeader.Top(), first.Top());
    EXPECT_LT(first.Top(), second.Top());
    EXPECT_EQ(title.Top(), 38);  // the report's 10 mm margin
    EXPECT_EQ(title.Width(), 794 - 2 * 38);
}

TEST(SiteAlignment, AnchorsFollowTheSitesSize) {
    PanelFixture f(100, 50);
    TRLPanel& stretch = f.Child(faNone, 20, 10, 10, 10);
    stretch.SetAnchors(TRLControlAnchors{fkLeft, fkRight});
    TRLPanel& moves = f.Child(faNone, 20, 10, 70, 30);
    moves.SetAnchors(TRLControlAnchors{fkRight, fkBottom});
    TRLPanel& oneAxis = f.Child(faNone, 10, 10, 0, 20);
    oneAxis.SetAnchors(TRLControlAnchors{fkLeft});
    f.panel->SetBounds(0, 0, 140, 100);
    // anchored left and right only: stretched, and its top scaled with the height
    EXPECT_EQ(stretch.BoundsRect(), (TRect{10, 20, 70, 30}));
    EXPECT_EQ(moves.BoundsRect(), (TRect{110, 80, 130, 90}));
    EXPECT_EQ(oneAxis.Top(), 40);  // anchored on one axis: moved in proportion along the other
}

}  // namespace
}  // namespace vrel::test
