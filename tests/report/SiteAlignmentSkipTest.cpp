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

// The counts a site keeps of its aligned or anchored children and of its
// child sites follow every way a child gets or loses them.
TEST(SiteAlignmentSkip, ChildCountsFollowAlignAnchorsParentAndDeletion) {
    PanelOfLabels p(3);
    TRLPanel* other = new TRLPanel(p.form.get());
    other->SetBounds(0, 0, 100, 50);
    TRLLabel* a = p.labels[0];
    EXPECT_EQ(p.panel->PlacedChildCount(), 0);
    a->SetAlign(faTop);
    p.labels[1]->SetAnchors(TRLControlAnchors{fkRight});
    EXPECT_EQ(p.panel->PlacedChildCount(), 2);
    a->SetAnchors(TRLControlAnchors{fkLeft});  // aligned no more, anchored instead
    EXPECT_EQ(p.panel->PlacedChildCount(), 2);
    a->SetAnchors(TRLControlAnchors{});
    EXPECT_EQ(p.panel->PlacedChildCount(), 1);
    a->SetAlign(faClient);
    a->SetParent(other);
    EXPECT_EQ(p.panel->PlacedChildCount(), 1);
    EXPECT_EQ(other->PlacedChildCount(), 1);
    other->SetBounds(0, 0, 120, 60);  // the new site places it
    EXPECT_EQ(a->BoundsRect(), (TRect{0, 0, 120, 60}));
    delete a;
    EXPECT_EQ(other->PlacedChildCount(), 0);

    EXPECT_EQ(p.panel->SiteChildCount(), 0);
    other->SetParent(p.panel);
    auto* inner = new TRLLabel(p.form.get());
    inner->SetParent(other);
    inner->SetAlign(faBottom);
    EXPECT_EQ(p.panel->SiteChildCount(), 1);
    // a change of the outer site reaches the inner one through its child sites
    other->SetAlign(faClient);
    EXPECT_EQ(other->BoundsRect(), (TRect{0, 0, 200, 100}));
    EXPECT_EQ(inner->BoundsRect(), (TRect{0, 100 - inner->Height(), 200, 100}));
    delete other;
    EXPECT_EQ(p.panel->SiteChildCount(), 0);
    EXPECT_EQ(p.panel->PlacedChildCount(), 1);
}

}  // namespace
}  // namespace vrel
