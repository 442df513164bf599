// Report controls whose owner is also their parent (controls owned by their
// band, bands owned by their report): the tree is torn down safely whichever
// object goes first, also after a run and with holders across bands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "PaginationSupport.h"

namespace vrel::test {
namespace {

// A report whose bands are owned by the report and whose controls are owned
// by their band (each is also its owner's child), with a memo, a panel and a
// label held by a label of another band and by its own band.
struct OwnedByParents {
    std::unique_ptr<TComponent> form = std::make_unique<TComponent>(nullptr);
    TRLReport* report = nullptr;
    TRLBand* title = nullptr;
    TRLBand* detail = nullptr;
    TRLLabel* caption = nullptr;
    TRLLabel* held = nullptr;
    TRLMemo* memo = nullptr;
    TRLPanel* panel = nullptr;

    OwnedByParents() {
        report = new TRLReport(form.get());
        report->ShowProgress = false;
        title = AddBand(btTitle);
        detail = AddBand(btSummary);
        caption = Add<TRLLabel>(*title, "caption");
        caption->SetCaption("Title");
        memo = Add<TRLMemo>(*detail, "memo");
        memo->SetText("one\ntwo");
        panel = Add<TRLPanel>(*detail, "panel");
        auto* inner = Add<TRLLabel>(*panel, "inner");
        inner->SetCaption("inside");
        held = Add<TRLLabel>(*detail, "held");
        held->SetCaption("held");
        held->SetHolder(caption);
        held->SetSecondHolder(detail);  // its parent and owner holds it too
    }

    TRLBand* AddBand(TRLBandType type) {
        auto* band = new TRLBand(report);
        band->SetName("band" + std::to_string(report->ComponentCount()));
        band->SetParent(report);
        band->SetBandType(type);
        band->SetHeight(40);
        return band;
    }

    template <typename T>
    T* Add(TRLControl& parent, const std::string& name) {
        auto* control = new T(&parent);
        control->SetName(name);
        control->SetParent(&parent);
        return control;
    }
};

TEST(ControlOwnership, TreesOwnedByTheirParentsGoInAnyOrder) {
    const std::vector<std::pair<std::string, std::function<void(OwnedByParents&)>>> orders = {
        {"the form", [](OwnedByParents& t) { t.form.reset(); }},
        {"the report, then the form", [](OwnedByParents& t) {
             delete t.report;
             EXPECT_EQ(t.form->ComponentCount(), 0);
             t.form.reset();
         }},
        {"a band, then the rest", [](OwnedByParents& t) {
             delete t.title;  // the label another band holds on to goes with it
             EXPECT_EQ(t.held->Holder(), nullptr);
             EXPECT_EQ(t.report->Children().size(), 1u);
             t.form.reset();
         }},
        {"the held label, then the holder's band", [](OwnedByParents& t) {
             delete t.held;
             EXPECT_TRUE(t.caption->Holdeds().empty());
             delete t.title;
             t.form.reset();
         }},
        {"a panel with its child, then the band", [](OwnedByParents& t) {
             delete t.panel;
             EXPECT_EQ(t.detail->Children().size(), 2u);
             delete t.detail;
             t.form.reset();
         }},
    };
    for (const auto& [name, destroy] : orders) {
        SCOPED_TRACE(name);
        for (const bool prepared : {false, true}) {
            OwnedByParents tree;
            if (prepared) {
                ASSERT_TRUE(tree.report->Prepare());
                EXPECT_EQ(tree.report->Pages().PageCount(), 1);
            }
            destroy(tree);
        }
    }
}

TEST(ControlOwnership, AControlOwnedByItsParentLeavesItsParentAndOwnerWhenDeleted) {
    OwnedByParents tree;
    const int owned = tree.detail->ComponentCount();
    delete tree.memo;
    EXPECT_EQ(tree.detail->ComponentCount(), owned - 1);
    for (TRLControl* child : tree.detail->Children()) EXPECT_NE(child, static_cast<TRLControl*>(nullptr));
    EXPECT_EQ(tree.detail->Children().size(), 2u);
    // the band still prints what is left
    ASSERT_TRUE(tree.report->Prepare());
    const auto texts = PageTexts(tree.report->Pages());
    ASSERT_EQ(texts.size(), 1u);
    std::vector<std::string> shown;
    for (const PageText& t : texts[0]) shown.push_back(t.Text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Title", "inside", "held"}));
}

}  // namespace
}  // namespace vrel::test
