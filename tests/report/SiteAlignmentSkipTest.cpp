// A site skips its alignment pass when no child would move: the cases where
// a child must still move (an aligned child among many unaligned ones, an
// anchored child after the site's size changed) and where nothing may move.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/RLLabel.h"
#include "report/RLReport.h"

namespace vrel {
namespace {

struct PanelOfLabels {
    std::unique_ptr<TComponent> form = std::make_unique<TComponent>(nullptr);
    TRLPanel* panel = nullptr;
    std::vector<TRLLabel*> labels;

    explicit PanelOfLabels(int count) {
        panel = new TRLPanel(form.get());
        panel->SetBounds(0, 0, 200, 100);
        for (int i = 0; i < count; ++i) {
            auto* label = new TRLLabel(form.get());
            label->SetName("label" + std::to_string(i));
            label->SetParent(panel);
            label->SetAutoSize(false);
            label->SetBounds(i, 2 * i, 20, 10);
            labels.push_back(label);
        }
    }
};

TEST(SiteAlignmentSkip, UnalignedChildrenStayWhereTheyWere) {
    PanelOfLabels p(30);
    p.panel->SetBounds(0, 0, 300, 150);
    p.panel->RealignControls();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(p.labels[static_cast<std::size_t>(i)]->BoundsRect(), (TRect{i, 2 * i, i + 20, 2 * i + 10}));
}

TEST(SiteAlignmentSkip, OneAlignedChildAmongUnalignedOnesIsPlaced) {
    PanelOfLabels p(30);
    TRLLabel* last = p.labels.back();
    last->SetAlign(faClient);
    EXPECT_EQ(last->BoundsRect(), (TRect{0, 0, 200, 100}));
    // an invisible aligned child takes no part, so the rest keep their places
    last->Visible = false;
    p.labels.front()->SetAlign(faBottom);
    EXPECT_EQ(p.labels.front()->BoundsRect(), (TRect{0, 90, 200, 100}));
    EXPECT_EQ(p.labels[1]->BoundsRect(), (TRect{1, 2, 21, 12}));
}

TEST(SiteAlignmentSkip, AnchoredChildMovesOnlyWhenTheSiteResizes) {
    PanelOfLabels p(10);
    TRLLabel* anchored = p.labels[5];
    anchored->SetAnchors(TRLControlAnchors{fkRight, fkBottom});
    p.panel->RealignControls();  // same size: nothing moves
    EXPECT_EQ(anchored->BoundsRect(), (TRect{5, 10, 25, 20}));
    p.panel->SetBounds(0, 0, 230, 140);
    EXPECT_EQ(anchored->BoundsRect(), (TRect{35, 50, 55, 60}));
    EXPECT_EQ(p.labels[4]->BoundsRect(), (TRect{4, 8, 24, 18}));
    // the next pass measures against the new size
    p.panel->RealignControls();
    EXPECT_EQ(anchored->BoundsRect(), (TRect{35, 50, 55, 60}));
}

}  // namespace
}  // namespace vrel
