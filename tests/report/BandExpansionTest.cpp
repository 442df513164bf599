// A band that auto-expands grows by what its site-expanding children grow.
// A memo is created measured to one line of its empty text; giving it its
// designed height afterwards is such a growth, unless it is placed as a
// stored layout is loaded (its bounds taken as they are). Then only the
// room its text needs later grows the band.
#include <gtest/gtest.h>

#include <memory>

#include "report/RLLabel.h"
#include "report/RLReport.h"

namespace vrel {
namespace {

struct FooterWithMemos {
    std::unique_ptr<TComponent> form = std::make_unique<TComponent>(nullptr);
    TRLReport* report = nullptr;
    TRLBand* footer = nullptr;

    FooterWithMemos() {
        report = new TRLReport(form.get());
        footer = new TRLBand(form.get());
        footer->SetParent(report);
        footer->SetBandType(btFooter);
        footer->SetHeight(137);
    }

    TRLMemo* AddMemo(int left, bool asLoaded) {
        auto* memo = new TRLMemo(form.get());
        memo->Loading = asLoaded;
        memo->SetParent(footer);
        memo->SetAutoSize(false);
        memo->SetBounds(left, 22, 300, 101);
        memo->Loading = false;
        return memo;
    }
};

TEST(BandExpansion, DesignedMemoHeightsCountAsGrowthUnlessPlacedAsLoaded) {
    {
        FooterWithMemos f;
        ASSERT_TRUE(f.footer->AutoExpand());
        const int measuredEmpty = TRLMemo(nullptr).Height();
        f.AddMemo(3, false);
        f.AddMemo(400, false);
        EXPECT_EQ(f.footer->Height(), 137 + 2 * (101 - measuredEmpty));
    }
    {
        FooterWithMemos f;
        TRLMemo* memo = f.AddMemo(3, true);
        f.AddMemo(400, true);
        EXPECT_EQ(f.footer->Height(), 137);
        // the text needs more than the designed height: the band grows by the difference
        memo->SetText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
        memo->SetAutoSize(true);
        const int grown = memo->Height() - 101;
        ASSERT_GT(grown, 0);
        EXPECT_EQ(f.footer->Height(), 137 + grown);
    }
}

}  // namespace
}  // namespace vrel
