// Printable controls: captions and the print decision, lookups, sizing,
// alignment, holders and parent expansion; option objects; labels, memos and
// their line breaking; pictures and drawings.
#include <gtest/gtest.h>

#include <sstream>

#include "ReportTestSupport.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLImage.h"
#include "report/RLLabel.h"
#include "report/RLOptions.h"
#include "report/RLSystemInfo.h"
#include "report/RLUtils.h"
#include "report/graphics/FontService.h"

namespace vrel {
namespace {

// A site standing for a report while it runs.
class TestReport : public TRLCustomSite, public IRLReportContext {
public:
    // The site hands itself to IRLReportContext as the context's site. The surface gets the same
    // width and height as the bounds, so positions recorded during a test can be compared directly
    // with control coordinates.
    explicit TestReport(TComponent* owner = nullptr) : TRLCustomSite(owner), IRLReportContext(this) {
        StoreBounds(0, 0, 794, 1123);
        Surface().Width = 794;
        Surface().Height = 1123;
    }
    // The overrides below answer from public fields, so a test can switch a state between two
    // calls on the same report instead of running a real one.
    bool IsPreparing() const override { return preparing; }
    TRLPrintQuality PrintQuality() const override { return quality; }
    void FilterText(std::string& text, bool& printIt) override {
        // An empty std::function would throw when called, so without a filter the text and the
        // print decision pass through unchanged.
        if (filter) filter(text, printIt);
    }
    bool IsBlankRecord() const override { return blank; }
    // Selects which caption a control reads and writes. Tests that check printed captions or
    // measured sizes set it before SetCaption.
    bool preparing = false;
    bool blank = false;
    TRLPrintQuality quality = pqFullFeature;
    std::function<void(std::string&, bool&)> filter;
};

// A report together with the component that owns it and its controls. The member order matters:
// report is built with the address of owner, so owner has to be declared, and thus constructed,
// first.
struct Form {
    TComponent owner;
    TestReport* report = new TestReport(&owner);
    // Builds a control owned by the form and names it before it gets its parent, the report unless
    // another one is given. Owner and parent are separate here: even a control placed inside a
    // band belongs to the form's owner.
    template <typename T>
    T* Add(const std::string& name, TRLControl* parent = nullptr) {
        auto* c = new T(&owner);
        c->SetName(name);
        c->SetParent(parent ? parent : report);
        return c;
    }
};

// Picks the text objects out of a surface in recording order. The result holds pointers to objects
// the surface keeps, so it has to be fetched again after the surface is cleared.
std::vector<const TRLTextObject*> Texts(const TRLGraphicSurface& s) {
    std::vector<const TRLTextObject*> out;
    for (int i = 0; i < s.ObjectCount(); ++i)
        if (auto* t = dynamic_cast<const TRLTextObject*>(&s.Objects(i))) out.push_back(t);
    return out;
}

// Walks the steps of DecideCouldPrint in turn: visibility, the events, the blank record and the
// report's filter. The printed caption is stored beside the designed one, and the preparing flag
// decides which of them Caption returns.
TEST(ControlBase, CaptionsHaveTwoLivesAndThePrintDecisionFollowsItsSteps) {
    Form f;
    auto* label = f.Add<TRLLabel>("lblNome");
    label->SetCaption("designed");
    f.report->preparing = true;
    int beforePrint = 0;
    label->BeforePrint = [&](TRLCustomControl&, bool&) { ++beforePrint; };
    // BeforeText receives the text by reference. What it leaves there becomes the printed caption
    // once the control is allowed to print.
    label->BeforeText = [&](TRLCustomControl&, std::string& text, bool&) { text = "printed"; };
    EXPECT_TRUE(label->DecideCouldPrint());
    EXPECT_EQ(label->Caption(), "printed");
    f.report->preparing = false;
    EXPECT_EQ(label->Caption(), "designed") << "a run leaves the designed caption untouched";
    f.report->preparing = true;

    // The new text and the veto come from the same call. The text must be dropped along with the
    // veto, so the caption stays at "printed" from the earlier decision.
    label->BeforeText = [&](TRLCustomControl&, std::string& text, bool& printIt) {
        text = "vetoed";
        printIt = false;
    };
    EXPECT_FALSE(label->DecideCouldPrint());
    EXPECT_EQ(label->Caption(), "printed") << "a vetoed control keeps its previous caption";

    // With the handler gone, the filter is the one remaining hook that changes the text, which
    // makes its effect visible on its own.
    label->BeforeText = nullptr;
    f.report->filter = [](std::string& text, bool&) { text += "!"; };
    label->Visible = false;
    beforePrint = 0;
    EXPECT_FALSE(label->DecideCouldPrint());
    EXPECT_EQ(beforePrint, 0) << "an invisible control fires nothing";
    label->Visible = true;
    // The blank record empties the text first and the filter then appends to it, so "designed"
    // becomes "" and ends as "!". In the opposite order the caption would come out empty.
    f.report->blank = true;
    EXPECT_TRUE(label->DecideCouldPrint());
    EXPECT_EQ(label->Caption(), "!") << "blank records print an empty caption (the filter still runs)";
}

TEST(ControlBase, LookupsAndTheirErrors) {
    Form f;
    auto* label = f.Add<TRLLabel>("lblSolto");
    EXPECT_EQ(label->FindParentSurface(), &f.report->Surface());
    // This label has neither owner nor parent, so the search for a surface to print on finds
    // nothing and Print has to raise the error.
    TRLLabel orphan;
    orphan.SetName("lblOrphan");
    const std::string message = test::ErrorTextOf<ERLControlError>([&] { orphan.Print(); });
    // The expected text takes the same trip through code page 1252 and back, so a character the
    // code page cannot hold would be altered on this side too. The suffix names the control and
    // the thing that was looked up.
    EXPECT_EQ(message, Cp1252ToUtf8(Utf8ToCp1252(ActiveLocaleStrings().LS_NotFoundStr)) + ": lblOrphan.ParentSurface");
    // Print left through an exception here. A flag still set would make the control look as if it
    // were printing from then on.
    EXPECT_FALSE(orphan.ControlState.Contains(stPrinting)) << "the printing flag is cleared on the way out";
}

TEST(ControlBase, FriendlyNames) {
    Form f;
    auto* a = f.Add<TRLLabel>("lblA");
    auto* b = f.Add<TRLLabel>("lblB");
    // A friendly name equal to the component's own name adds nothing, so it is stored as empty.
    a->SetFriendlyName("lblA");
    EXPECT_EQ(a->FriendlyName(), "");
    a->SetFriendlyName("Valor");
    EXPECT_EQ(a->FriendlyName(), "Valor");
    EXPECT_EQ(a->GetDefaultCaption(), "Valor");
    // Names are compared without regard to case: "VALOR" collides with the "Valor" that the other
    // label already has.
    EXPECT_THROW(b->SetFriendlyName("VALOR"), ERLControlError);
    // A friendly name has to be a valid identifier, and one cannot start with a digit.
    EXPECT_THROW(b->SetFriendlyName("1abc"), ERLControlError);
    b->Loading = true;
    b->SetFriendlyName("not valid");  // dropped silently while loading
    // The two calls that threw left the name unset, and the one made while loading was ignored, so
    // it is still empty.
    EXPECT_EQ(b->FriendlyName(), "");
}

// Printing children takes two passes. PrepareChildren asks each child for its decision, and
// PrintChildren then prints those that agreed, so a handler changed in between needs a new
// PrepareChildren to take effect.
TEST(ControlBase, ChildrenPrintInCreationOrderAfterTheirDecision) {
    Form f;
    auto* panel = f.Add<TRLLabel>("first");
    auto* second = f.Add<TRLLabel>("second");
    second->SetParent(nullptr);
    second->SetParent(f.report);  // parented again: still printed in creation order
    panel->SetCaption("one");
    second->SetCaption("two");
    f.report->preparing = true;
    std::vector<std::string> printed;
    // AfterPrint fires for controls that were really printed, so the recorded names show both the
    // order and who was left out.
    for (auto* c : {panel, second}) c->AfterPrint = [&](TRLCustomControl& s) { printed.push_back(s.Name()); };
    second->BeforePrint = [](TRLCustomControl&, bool& printIt) { printIt = false; };
    f.report->PrepareChildren();
    f.report->PrintChildren();
    EXPECT_EQ(printed, (std::vector<std::string>{"first"}));
    second->BeforePrint = nullptr;
    // Cleared so that the second run is not appended to the names of the first.
    printed.clear();
    f.report->PrepareChildren();
    f.report->PrintChildren();
    EXPECT_EQ(printed, (std::vector<std::string>{"first", "second"}));
}

TEST(Geometry, AdjustBoundsPlacesTheMeasuredSize) {
    // Returns a preset measurement in place of real content, so the test exercises nothing but the
    // placement arithmetic of AdjustBounds.
    struct Sized : TRLCustomControl {
        TPoint size;
        TPoint MeasureContentSize() override { return size; }
    };
    // The start box is always (100,50)-(200,80). A centred size is raised to the parity of the
    // free space: height 11 in a box of 30 becomes 12, the offset is (30 - 12) / 2 = 9, and the
    // result runs from 59 to 71. Bottom layout needs no rounding: 80 - 11 = 69.
    struct Case {
        TRLTextAlignment alignment;
        TRLTextLayout layout;
        TPoint measured;
        TRect expected;
    } cases[] = {
        {taLeftJustify, tlTop, {30, 10}, Rect(100, 50, 130, 60)},
        {taRightJustify, tlTop, {30, 10}, Rect(170, 50, 200, 60)},   // right edge kept
        {taCenter, tlTop, {31, 10}, Rect(134, 50, 166, 60)},         // 31 -> 32, (100 - 32) div 2
        {taLeftJustify, tlBottom, {30, 11}, Rect(100, 69, 130, 80)},  // bottom kept
        {taLeftJustify, tlCenter, {30, 11}, Rect(100, 59, 130, 71)},
    };
    for (const Case& c : cases) {
        Sized s;
        s.SetBounds(100, 50, 100, 30);
        s.Alignment = c.alignment;
        s.Layout = c.layout;
        s.size = c.measured;
        s.AdjustBounds();
        EXPECT_EQ(s.BoundsRect(), c.expected) << int(c.alignment) << "/" << int(c.layout);
    }
}

TEST(Geometry, AlignAndAnchorsExcludeEachOtherAndRefitAcrossFreedoms) {
    // Counts measurements, which reveals whether a change of alignment made the control fit itself
    // again. It reports its current size, so measuring moves nothing.
    struct Counting : TRLCustomControl {
        int measured = 0;
        TPoint MeasureContentSize() override {
            ++measured;
            return TPoint{Width(), Height()};
        }
    };
    Counting c;
    c.SetAlign(faTop);
    // The first SetAlign may have measured too, so the counter starts again from zero before the
    // step under test.
    c.measured = 0;
    // A top-aligned control is free in height and a left-aligned one in width. Going from one
    // group to the other changes the dimension the content decides, so one new fit is needed.
    c.SetAlign(faLeft);  // height-free to width-free
    EXPECT_EQ(c.measured, 1);
    c.SetAlign(faClient);
    c.measured = 0;
    c.SetAlign(faLeft);  // faClient is in neither set
    EXPECT_EQ(c.measured, 0);
    // Setting anchors resets the alignment to faNone, and setting an alignment empties the
    // anchors, so the two can never pull on the same edge.
    c.SetAnchors({fkLeft});
    EXPECT_EQ(c.Align(), faNone);
    c.SetAlign(faTop);
    EXPECT_TRUE(c.Anchors().Empty());
    c.SetAutoSize(true);
    c.AutoSizeDir = {asWidthDir};
    // Without alignment or anchors the auto-size direction alone decides. Width is governed by the
    // content and cannot be set from outside, while height stays free.
    c.SetAlign(faNone);
    EXPECT_FALSE(c.CanSetWidth());
    EXPECT_TRUE(c.CanSetHeight());
}

TEST(Geometry, HoldersPlaceAndSizeTheirHoldeds) {
    Form f;
    auto* header = f.Add<TRLCustomControl>("header");
    header->SetBounds(100, 10, 80, 20);
    auto* column = f.Add<TRLCustomControl>("column");
    column->SetBounds(0, 40, 30, 15);
    // The alignment is set before the holder because attaching already places the column by it.
    column->Alignment = taRightJustify;
    // Attaching computes the offset from the old width, 80 - 30 = 50, which gives a left of 100 +
    // 50 = 150, and copies the holder's width of 80.
    column->SetHolder(header);  // hsAsColumn
    // The offset of the right alignment is taken from the width before it is
    // copied; the next fit puts the column under its holder.
    EXPECT_EQ(column->Width(), 80);
    EXPECT_EQ(column->Left(), 150);
    // Both widths are now 80, so the right-aligned offset is 0 and the column lands on the
    // holder's left edge at 100.
    column->AdjustBounds();
    EXPECT_EQ(column->Left(), 100);
    auto* fixed = f.Add<TRLLabel>("fixed");  // auto-sized in width: keeps its own width
    fixed->SetCaption("x");
    // Read after the caption is set, because the caption determines the width of an auto-sized
    // label.
    const int w = fixed->Width();
    fixed->Alignment = taRightJustify;
    fixed->SetHolder(header);
    EXPECT_EQ(fixed->Width(), w);
    // The label keeps its own width, so right alignment moves it instead of stretching it: its
    // right edge meets the holder's at 100 + 80 = 180.
    EXPECT_EQ(fixed->Left() + fixed->Width(), 180);

    auto* below = f.Add<TRLCustomControl>("below");
    below->SetBounds(5, 70, 10, 10);
    // The style is chosen before the holder is attached. Under the default column style the
    // control would have been resized to the holder's width, as the column above was.
    below->SetHoldStyle(hsVertically);
    below->SetHolder(header);
    // The offset is the distance between the two top-left corners at the moment of attaching: 5 -
    // 100 = -95 across and 70 - 10 = 60 down.
    EXPECT_EQ(below->HolderOffset, Point(-95, 60));
    std::vector<std::string> order;
    // The holder passes its move on at once: its new top of 30 plus the stored offset of 60 puts
    // the held control at 90.
    header->SetBounds(100, 30, 80, 20);  // moves down by 20
    EXPECT_EQ(below->Top(), 90);
    // Held controls are listed in the order they were attached: column, fixed, below.
    EXPECT_EQ(header->Holdeds().size(), 3u);
    EXPECT_EQ(header->Holdeds()[0], column);
    // Deleting the holder must reset the pointers kept by the controls it held. They live on and
    // would otherwise refer to freed memory.
    delete header;
    EXPECT_EQ(column->Holder(), nullptr) << "a removed holder is cleared";
    EXPECT_EQ(below->Holder(), nullptr);
}

TEST(Geometry, SiteExpandersGrowTheirSiteButNotWhileBoundsAreRestored) {
    Form f;
    auto* band = f.Add<TRLCustomSite>("band");
    band->SetBounds(0, 0, 700, 100);
    // Limits growth to the height, so a child that expands leaves the band's width of 700 alone.
    band->AutoSizeDir = {asHeightDir};
    band->SetAutoExpand(true);
    auto* memo = f.Add<TRLCustomControl>("memo", band);
    memo->Behavior.Include(beSiteExpander);
    // The memo had no height before, so its full 20 pixels count as growth: 100 + 20 = 120.
    memo->SetBounds(10, 10, 100, 20);
    EXPECT_EQ(band->Height(), 120) << "placed from nothing: grown by its first height";
    band->SetHeight(100);
    // Remembers the 20-pixel height so that it can be restored later without being taken for a
    // change of content.
    memo->PushBoundsRect();
    memo->SetBounds(10, 10, 100, 32);
    // The band grows by the difference, not by the new height: 32 - 20 = 12, hence 112.
    EXPECT_EQ(band->Height(), 112);
    memo->PopBoundsRect();
    EXPECT_EQ(memo->Height(), 20);
    EXPECT_EQ(band->Height(), 112) << "restoring does not shrink or grow the site";
    memo->SetBounds(10, 10, 100, 20);  // equal bounds: nothing expands
    EXPECT_EQ(band->Height(), 112);
    auto* plain = f.Add<TRLCustomControl>("plain", band);
    plain->SetBounds(0, 0, 10, 10);
    // The height grows by 40 here, but this control lacks beSiteExpander, so the band stays as it
    // was.
    plain->SetBounds(0, 0, 10, 50);
    EXPECT_EQ(band->Height(), 112) << "only site expanders grow their site";

    // Saves the bounds of the report's children, which include the band. Push and pop have to be
    // paired, as with a single control: the 300 set in between gives way to the saved 112.
    PushChildrenBounds(*f.report);
    band->SetBounds(0, 0, 700, 300);
    PopChildrenBounds(*f.report);
    EXPECT_EQ(band->Height(), 112);
}

// Checks how the preset, the single sides and the fixed flags influence each other, and how the
// report's print quality then decides which sides take up room and are painted.
TEST(Borders, SidesFixedSidesAndPrintQuality) {
    Form f;
    auto* c = f.Add<TRLCustomControl>("box");
    c->SetBounds(10, 10, 100, 50);
    TRLBorders& b = c->Borders();
    b.SetSides(sdAll);
    EXPECT_TRUE(b.DrawLeft() && b.DrawTop() && b.DrawRight() && b.DrawBottom());
    // Changing one side means the sides no longer match a preset, so Sides reports sdCustom.
    b.SetDrawTop(false);
    EXPECT_EQ(b.Sides(), sdCustom);
    b.SetFixedLeft(true);
    // Choosing a preset also resets the fixed flags. A fixed left side does not survive sdNone.
    b.SetSides(sdNone);
    EXPECT_FALSE(b.FixedLeft());
    EXPECT_FALSE(b.DrawLeft());

    b.SetDrawLeft(true);
    b.SetWidth(3);
    // GetClientArea is in the parent's coordinates. The drawn left side takes its 3 pixels from
    // the control's left edge: 10 + 3 = 13.
    EXPECT_EQ(c->GetClientArea(), Rect(13, 10, 110, 60));
    f.report->quality = pqFixedOnly;
    EXPECT_EQ(c->GetClientArea(), Rect(10, 10, 110, 60)) << "a side that is not fixed disappears";
    b.SetFixedLeft(true);
    // GetClientRect is in the control's own coordinates and starts at 4: the 3 pixels of the
    // border and one more. The left side counts again because it is now fixed.
    EXPECT_EQ(c->GetClientRect(), Rect(4, 0, 100, 50));
    TRLGraphicSurface s;
    b.PaintTo(s, Rect(10, 10, 110, 60));
    ASSERT_EQ(s.ObjectCount(), 1);
    // The left side is recorded as one rectangle, 3 pixels wide and as high as the box.
    EXPECT_EQ(s.Objects(0).BoundsRect, (TRLMetaRect{10, 10, 13, 60}));
    // A negative width is ignored and the previous 3 stays.
    b.SetWidth(-2);
    EXPECT_EQ(b.Width(), 3);
}

// Shows which settings are refused in which state. A refused value leaves the old one in place
// without raising an error.
TEST(PageSetup, PaperRules) {
    bool unlimited = false, designing = false, running = false;
    int changes = 0;
    // The owner is represented by callbacks, one for the change notice and three for its state.
    // The lambdas capture the flags by reference, so changing a flag later affects the next call
    // on setup.
    TRLPageSetup setup(TRLPageSetupOwner{[&] { ++changes; }, [&] { return unlimited; }, [&] { return designing; },
                                         [&] { return running; }});
    // The paper size is still a named format, which dictates its own measures. The width can be
    // set once the size is fpCustom.
    setup.SetPaperWidth(100);
    EXPECT_DOUBLE_EQ(setup.PaperWidth(), 210);
    setup.SetPaperSize(fpCustom);
    setup.SetPaperWidth(100);
    EXPECT_DOUBLE_EQ(setup.PaperWidth(), 100);
    // A width of zero is rejected even for custom paper, and the last valid one stays.
    setup.SetPaperWidth(0);
    EXPECT_DOUBLE_EQ(setup.PaperWidth(), 100);
    // With unlimited height the page stays in portrait and the request for landscape is ignored.
    // The height can then be set while designing, but not at run time outside a run.
    unlimited = true;
    setup.SetOrientation(poLandscape);
    EXPECT_EQ(setup.Orientation(), poPortrait);
    setup.SetPaperHeight(500);
    EXPECT_DOUBLE_EQ(setup.PaperHeight(), 297) << "run time outside a run";
    designing = true;
    setup.SetPaperHeight(500);
    EXPECT_DOUBLE_EQ(setup.PaperHeight(), 500);
    // Picking a named format again overwrites the custom width of 100 with the format's own.
    setup.SetPaperSize(fpLetter);
    EXPECT_DOUBLE_EQ(setup.PaperWidth(), 215.9);
    // At least four changes were accepted: the custom size, the width of 100, the height of 500
    // and the letter size. A lower bound leaves room for further notices.
    EXPECT_GT(changes, 3);
}

TEST(Gradient, StripsAndTheirColours) {
    Form f;
    auto* site = f.Add<TRLCustomSite>("site");
    // The gradient starts from the site's own colour and runs towards OppositeColor.
    site->SetColor(clBlack);
    TRLDegradeEffect effect(site);
    effect.OppositeColor = 0xFFFFFF;
    effect.Direction = ddHorizontal;
    // Granularity is the width of one strip in pixels. An area 10 wide gives 4 + 4 + 2, where the
    // last strip takes what is left.
    effect.SetGranularity(4);
    TRLGraphicSurface s;
    effect.PaintTo(s, Rect(0, 0, 10, 5));
    ASSERT_EQ(s.ObjectCount(), 3);
    const int widths[] = {4, 4, 2};
    // The colour of strip i is i/3 of the way to the opposite colour. The last of the three
    // therefore has a red of 170 and does not reach 255.
    const int reds[] = {0, 85, 170};  // Trunc(255 * 1/3), Trunc(255 * 2/3)
    for (int i = 0; i < 3; ++i) {
        const auto& fill = dynamic_cast<const TRLFillRectObject&>(s.Objects(i));
        EXPECT_EQ(fill.BoundsRect.Right - fill.BoundsRect.Left, widths[i]);
        EXPECT_EQ(fill.Brush.Color.Red, reds[i]);
    }
    // Strips zero pixels wide would never fill the area, so the value is refused with an exception
    // rather than ignored.
    EXPECT_THROW(effect.SetGranularity(0), EArgumentOutOfRangeException);
}

// The tile is red on the left half and blue on the right, so the colour of a single pixel tells
// how far its row has been shifted.
TEST(Background, DistributedTilesShiftEverySecondRowByHalfATile) {
    Form f;
    auto* site = f.Add<TRLCustomSite>("site");
    TRLBackground background(site);
    TBitmap tile(40, 40, clRed);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) tile.SetPixel(x, y, clBlue);
    background.SetPicture(&tile);
    background.Arrange = baDistributed;
    TRLGraphicSurface s;
    background.PaintTo(s, Rect(0, 0, 120, 80));
    // The tiles, three across and two down, are put together in one picture and recorded as a
    // single object.
    ASSERT_EQ(s.ObjectCount(), 1);
    auto picture = FromMetaGraphic(dynamic_cast<const TRLImageObject&>(s.Objects(0)).Data());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->PixelAt(0, 10), clRed);
    EXPECT_EQ(picture->PixelAt(0, 50), clBlue) << "second row starts half a tile to the left";
    // The second row begins at x = -20. Pixel 25 is then column (25 + 20) mod 40 = 5 of a tile,
    // which is red, while pixel 0 is column 20, which is blue.
    EXPECT_EQ(picture->PixelAt(25, 50), clRed);
}

// ---- Labels -------------------------------------------------------------------------------

TEST(Label, MeasuringAndPlacement) {
    Form f;
    auto* label = f.Add<TRLLabel>("lblValor");
    label->EditFont().SetName("Arial");
    label->EditFont().SetSize(8);
    const TFont& font = label->Font();
    // Set before the captions, so that the printed caption is the one stored and measured in the
    // steps below.
    f.report->preparing = true;
    label->SetCaption("");
    EXPECT_EQ(label->Width(), MeasureTextWidth(font, " ")) << "an empty caption measures one blank";
    label->Borders().SetSides(sdAll);
    // The same caption is set again so that the label measures itself with its borders on.
    label->SetCaption("");
    EXPECT_EQ(label->Width(), MeasureTextWidth(font, " ") + 4);
    EXPECT_EQ(label->Height(), MeasureTextHeight(font) + 4);
    label->Borders().SetSides(sdNone);

    // Right-justified and auto-sized: the right edge stays, the text ends half a
    // blank before it.
    label->SetBounds(100, 20, 200, 20);
    label->Alignment = taRightJustify;
    label->SetCaption(Utf8ToCp1252("1.234,56") == "1.234,56" ? "1.234,56" : "");
    EXPECT_EQ(label->Left() + label->Width(), 300);
    label->Print();
    const auto texts = Texts(f.report->Surface());
    ASSERT_EQ(texts.size(), 1u);
    const int space = MeasureTextWidth(font, " ");
    // The measured width includes one blank after the text, and half of it is kept at the right
    // edge. With a blank 3 pixels wide the text would end at 300 - 3 + 1 = 298, because the
    // halving drops the fraction.
    EXPECT_EQ(texts[0]->Origin.X + MeasureTextWidth(font, "1.234,56"), 300 - space + space / 2);
    EXPECT_EQ(texts[0]->TextFlags, 5);
    EXPECT_EQ(texts[0]->Alignment, 2);

    label->SetAutoSize(false);
    label->SetBounds(0, 0, 20, 15);
    label->SetCaption("a caption wider than twenty pixels");
    EXPECT_EQ(label->Width(), 20);
    label->Print();
    // The surface was not cleared, so the text of the first print is still there and the newest
    // one is the last. A label of fixed size is recorded with 4, whereas the auto-sized one above
    // had 5.
    EXPECT_EQ(Texts(f.report->Surface()).back()->TextFlags, 4) << "clipped to its area";
}

// A label with word wrap lays its caption out in lines, as a memo does, and
// places the block of lines at its layout: at the bottom, the last line ends
// on the label's bottom edge, as a one-line caption there would.
TEST(Label, AWrappedLabelPlacesItsLinesAsABlockAtItsLayout) {
    Form f;
    auto* label = f.Add<TRLLabel>("lblEndereco");
    label->EditFont().SetName("Times New Roman");
    label->EditFont().SetSize(6);
    const int linha = MeasureTextHeight(label->Font());
    f.report->preparing = true;
    // With auto-size on, the label would take the height of its text and leave no free space for
    // the layout to act on.
    label->SetAutoSize(false);
    label->SetBounds(10, 0, 120, 40);
    label->Layout = tlBottom;
    label->SetWordWrap(true);
    label->SetCaption("AVENIDA DOS BANDEIRANTES\r\nBLOCO B APARTAMENTO 1203");
    label->Print();
    const auto texts = Texts(f.report->Surface());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->Text, "AVENIDA DOS BANDEIRANTES");
    EXPECT_EQ(texts[1]->Text, "BLOCO B APARTAMENTO 1203");
    EXPECT_EQ(texts[1]->BoundsRect.Bottom, 40);
    // The block is placed as a whole: two lines ending at 40 start two line heights above it.
    // Placing each line at the bottom by itself would print them over each other.
    EXPECT_EQ(texts[0]->BoundsRect.Top, 40 - 2 * linha);
    // at the top: from the label's top edge
    f.report->Surface().Clear();
    // The objects that texts points to are gone with the cleared surface, so the checks from here
    // on fetch the list anew.
    label->Layout = tlTop;
    label->Print();
    EXPECT_EQ(Texts(f.report->Surface()).front()->BoundsRect.Top, 0);
    // without word wrap the caption is one run
    f.report->Surface().Clear();
    label->SetWordWrap(false);
    label->Print();
    // The line break in the caption does not split it either: without word wrap one text object is
    // recorded.
    EXPECT_EQ(Texts(f.report->Surface()).size(), 1u);
}

TEST(Label, CaptionsAreRecordedInCodePage1252) {
    Form f;
    auto* label = f.Add<TRLLabel>("lbl");
    f.report->preparing = true;
    label->SetCaption("SÉRIE Nº 1 – €");
    label->Print();
    // Captions come in as UTF-8 and are recorded with one byte per character. In the literal, a
    // hex escape goes on for as long as hex digits follow; here an R or a blank ends each one, or
    // the literal itself does.
    EXPECT_EQ(Texts(f.report->Surface()).back()->Text, "S\xC9RIE N\xBA 1 \x96 \x80");
}

TEST(AngleLabel, QuarterTurnsAreTextOtherAnglesArePictures) {
    Form f;
    f.report->preparing = true;
    auto* label = f.Add<TRLAngleLabel>("lblVertical");
    label->EditFont().SetName("Arial");
    label->EditFont().SetSize(8);
    label->SetCaption("RECEBEMOS");
    const TFont& font = label->Font();
    // The label measures its caption with one blank added, so the expected sizes use the text with
    // a trailing blank as well.
    const int tw = MeasureTextWidth(font, "RECEBEMOS "), th = MeasureTextHeight(font);
    EXPECT_EQ(label->Width(), tw);
    label->SetAngle(90);
    const TPoint turned = RotatedTextSize("RECEBEMOS ", font, 90);
    EXPECT_EQ(label->Width(), turned.X);
    EXPECT_EQ(label->Height(), turned.Y);
    // A quarter turn swaps width and height. One pixel of tolerance covers rounding in the
    // rotation.
    EXPECT_NEAR(turned.X, th, 1);
    EXPECT_NEAR(turned.Y, tw, 1);

    label->SetAutoSize(false);
    label->SetBounds(50, 100, 40, 200);
    label->Alignment = taRightJustify;
    label->Layout = tlBottom;
    // a quarter turn is kept as text: the words, turned, in the label's area
    label->Print();
    const TRLGraphicSurface& s = f.report->Surface();
    // The label's text is recorded after anything else it prints, so it is the last object. The
    // cast to a reference throws if that object is of another kind, and the test then fails.
    const auto& text = dynamic_cast<const TRLTextObject&>(s.Objects(s.ObjectCount() - 1));
    EXPECT_EQ(text.Text, "RECEBEMOS");
    // Masked, because other text flags may be set beside the turned one.
    EXPECT_EQ(text.TextFlags & kMetaTextTurned90, kMetaTextTurned90);
    EXPECT_EQ(text.BoundsRect.Left, 50);
    EXPECT_EQ(text.BoundsRect.Bottom, 300);
    EXPECT_EQ(text.Alignment, 2) << "right-justified: the run ends at the area's top";
    EXPECT_EQ(text.Layout, 2);

    // any other angle is a picture
    label->SetAngle(270);
    label->Print();
    const auto& image = dynamic_cast<const TRLImageObject&>(s.Objects(s.ObjectCount() - 1));
    const auto picture = FromMetaGraphic(image.Data());
    ASSERT_NE(picture, nullptr);
    // Right justification and bottom layout push the picture into the corner of the area: 50 + 40
    // = 90 and 100 + 200 = 300.
    EXPECT_EQ(image.BoundsRect.Right, 90);
    EXPECT_EQ(image.BoundsRect.Bottom, 300);
    // Without stretching, the picture is placed pixel for pixel, so its box is as wide as the
    // bitmap.
    EXPECT_EQ(image.BoundsRect.Right - image.BoundsRect.Left, picture->Width());
    EXPECT_GT(picture->Height(), picture->Width()) << "the caption runs upwards";
    // Counts the pixels that differ from the label's background colour. Without this check a blank
    // picture of the right size would pass.
    int ink = 0;
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x) ink += picture->PixelAt(x, y) != ColorToRGB(label->Color());
    EXPECT_GT(ink, 30);

    // Stretched: four times the resolution, fitted into the area.
    SetStretchAngleLabels(true);
    label->Print();
    // The switch is global, so it is turned off right after the one print that needs it. Left on,
    // it would change the angled labels printed by later tests.
    SetStretchAngleLabels(false);
    const auto& big = dynamic_cast<const TRLImageObject&>(s.Objects(s.ObjectCount() - 1));
    const auto bigPicture = FromMetaGraphic(big.Data());
    // Checked as more than three times the height, since rounding of the enlarged text need not
    // give exactly four.
    EXPECT_GT(bigPicture->Height(), 3 * picture->Height());
    EXPECT_GE(big.BoundsRect.Left, 50);
    EXPECT_LE(big.BoundsRect.Right, 90);
    EXPECT_LE(big.BoundsRect.Bottom, 300);
    // The picture is fitted into an area of 40 by 200, so it has to reach the area's bottom edge
    // or fill its full width.
    EXPECT_TRUE(big.BoundsRect.Bottom == 300 || big.BoundsRect.Right - big.BoundsRect.Left == 40);
}

// A running report that also answers system-information questions.
class InfoReport : public TestReport, public IRLSystemInfoSource {
public:
    // Counted from zero, whereas the caption counts from one: index 1 is printed as "via 2".
    int CarbonCopyIndex() const override { return 1; }
    // A fixed moment, so that the date and hour captions can be compared with literal texts.
    TDateTime ReportDateTime() const override { return EncodeDate(2026, 12, 12) + EncodeTime(14, 5, 9, 0); }
    int DetailCount() const override { return details; }
    int PageNumber() const override { return page; }
    std::string Title() const override { return "DANFE"; }
    int RecNo() const override { return 17; }
    int CopyNo() const override { return 2; }
    // Position 0 gives the plain {LastPageNumber} mark. Any later report in a chain needs its own,
    // as position 1 does with {LastPageNumber_1}.
    int ChainPosition() const override { return chain; }
    bool NextReportFollows() const override { return next; }
    bool LastReportClosing() const override { return closing; }
    // Only the values that a test changes are fields. The others are constants in the methods
    // above.
    int details = 3, page = 2, chain = 0;
    bool next = false, closing = false;
};

TEST(SystemInfo, CaptionsFromTheRunningReport) {
    TComponent owner;
    auto* report = new InfoReport();
    // InfoReport declares no constructor that takes an owner, so the report is created without one
    // and handed over here.
    owner.InsertComponent(report);
    report->preparing = true;
    auto* info = new TRLSystemInfo(&owner);
    info->SetName("sysPagina");
    info->SetParent(report);
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    // Each row gives a type, the text around the value, an optional change to the report and the
    // expected caption. A '#' in the text is replaced by the value, and without one the value
    // follows the text. The last page number is not known while pages are being printed, so a mark
    // in braces stands in for it.
    const struct {
        TRLInfoType type;
        const char* text;
        std::function<void(InfoReport&)> setup;
        std::string caption;
    } cases[] = {
        {itPageNumber, "fl. ", nullptr, "fl. 2"},
        {itLastPageNumber, "/", nullptr, "/{LastPageNumber}"},
        {itLastPageNumber, "/", [](InfoReport& r) { r.chain = 1; }, "/{LastPageNumber_1}"},
        {itPagePreview, "Página # de #", nullptr, "Página 2 de {LastPageNumber}"},
        {itCarbonCopy, "via ", nullptr, "via 2"},
        {itRecNo, "", nullptr, "17"},
        {itTitle, "#!", nullptr, "DANFE!"},
        {itDate, "", nullptr, "12/12/2026"},
        {itHour, "", nullptr, "14:05:09"},
        {itMend, "", [](InfoReport& r) { r.details = 0; }, ""},
        {itMend, "", nullptr, ls.LS_PageMendStr},
        {itJunction, "|Continua na próxima;Fim da nota|", nullptr, "Continua na próxima"},
        {itJunction, "|Continua na próxima;Fim da nota|", [](InfoReport& r) { r.closing = true; }, "Fim da nota"},
        {itJunction, "", nullptr, ls.LS_PageBreakStr},
        {itJunction, "", [](InfoReport& r) { r.closing = true; }, ls.LS_ReportEndStr},
    };
    for (const auto& c : cases) {
        // The rows share one report, so whatever a setup may have changed is put back first.
        // Otherwise the zero details of one row would carry over to the next.
        report->details = 3;
        report->chain = 0;
        report->closing = false;
        if (c.setup) c.setup(*report);
        info->SetInfo(c.type);
        info->SetText(c.text);
        info->UpdateCaption();
        EXPECT_EQ(info->Caption(), c.caption) << InfoTypeName(c.type) << " '" << c.text << "'";
    }
    // The end text on the next report instead of at the closing of the last.
    info->SetInfo(itJunction);
    info->SetText("|a;b|");
    // The text between the bars holds two pieces, one for a report that goes on and one for its
    // end. With this option the closing state no longer selects the end piece; the fact that
    // another report follows does.
    info->PrintEndTextOnNextReport = true;
    report->closing = true;
    info->UpdateCaption();
    EXPECT_EQ(info->Caption(), "a");
    report->next = true;
    info->UpdateCaption();
    EXPECT_EQ(info->Caption(), "b");

    // Outside a run there are no values to show, so the caption is made of the names of the
    // information in brackets.
    report->preparing = false;
    info->SetInfo(itPagePreview);
    info->SetText("");
    EXPECT_EQ(info->Caption(), "(PageNumber)(LastPageNumber)") << "design view; the tab separates the two pieces";
    // A friendly name takes the place of those names in the design view.
    info->SetFriendlyName("Folha");
    info->UpdateCaption();
    EXPECT_EQ(info->Caption(), "Folha");
}

// ---- Memos and line breaking ---------------------------------------------------------------

struct WrapCase {
    std::string text;
    int width;
};

// Writes bytes as hex digits, which lets texts with line breaks and accented letters pass through
// a command line. The loop variable is unsigned so that bytes above 127 do not turn into negative
// values.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += ByteToHex(c);
    return out;
}

TEST(Memo, LineBreakingAgreesWithAModelOfTheRuleOnDanfeTexts) {
    // The model reads font measures through this Python module, so the test depends on it being
    // installed.
    VREL_REQUIRE_PYTHON_MODULE("fontTools");
    const std::vector<std::string> texts = {
        "PARAFUSO SEXTAVADO ACO INOX M8 X 30MM ROSCA TOTAL - CAIXA COM 100 UNIDADES; LOTE 2024/11",
        "Inf. Contribuinte: PEDIDO 4512;NF REFERENCIADA 35240612345678000190550010000012341000012345;"
        "Documento emitido por ME ou EPP optante pelo Simples Nacional.",
        "PALAVRAEXTREMAMENTELONGAQUENAOCABENALINHADETODOJEITO e depois continua",
        "Primeira linha\r\nSegunda linha\n\nTerceira após LF LF\r\n\r\nQuinta",
        "Valor aproximado dos tributos: R$ 1.234,56 (31,45%) Fonte: IBPT. Descrição: ÁGUA MINERAL, "
        "GARRAFA-PET 500ml.",
        "", "   ", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p",
    };
    // Family, weight and size vary because character widths, and with them the breaking points,
    // depend on all three.
    const struct {
        const char* family;
        int bold;
        int points;
    } fonts[] = {{"Times New Roman", 0, 6}, {"Arial", 0, 7}, {"Times New Roman", 1, 8}};
    const int widths[] = {40, 97, 180, 333};
    // One run of the model per font, with every text at every width.
    for (const auto& fc : fonts) {
        TFont font;
        font.SetName(fc.family);
        if (fc.bold) font.Style.Include(fsBold);
        font.SetSize(fc.points);
        // Collects a width and a hex text for every case as arguments of a single command. The
        // quotes keep the empty text as an argument of its own; without them the pairs after it
        // would shift.
        std::string casos;
        for (const std::string& utf8 : texts)
            for (int width : widths) casos += " " + std::to_string(width) + " '" + Hex(Utf8ToCp1252(utf8)) + "'";
        const auto run = test::RunCommand("/usr/bin/python3 " + test::ReportScript("wrap_model.py") + " " +
                                          test::ShellQuote(fc.family) + " " + std::to_string(fc.bold) + " " +
                                          std::to_string(fc.points) + casos);
        ASSERT_EQ(run.exitCode, 0);
        std::string model = run.output;
        // Hex digits may differ in case between the two sides, so the model's output is brought to
        // upper case before comparing.
        for (auto& ch : model) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Marks where the output of the current case starts. The loops below have to visit texts
        // and widths in the same order as the ones that built the command, since the output
        // carries no case names.
        std::size_t inicio = 0;
        for (const std::string& utf8 : texts) {
            const std::string ansi = Utf8ToCp1252(utf8);
            for (int width : widths) {
                std::ostringstream ours;
                std::size_t pos = 0;
                // NextTextLine moves pos past what it has used. An empty text never enters the
                // loop, so the model must give no lines for it either.
                while (pos < ansi.size()) {
                    const TRLTextLine line = NextTextLine(ansi, pos, font, width);
                    ours << (line.Wrapped ? 1 : 0) << " " << line.Width << " " << Hex(line.Text) << "\n";
                }
                // The model's lines for this case, up to its "--" line.
                const std::size_t fim = model.find("--\n", inicio);
                // Stops the test here, because without the end mark neither this comparison nor
                // the start of the next case could be worked out.
                ASSERT_NE(fim, std::string::npos) << fc.family << " " << fc.points << " at " << width << ": " << utf8;
                EXPECT_EQ(ours.str(), model.substr(inicio, fim - inicio))
                    << fc.family << " " << fc.points << " at " << width << ": " << utf8;
                // Skips the end mark, two hyphens and a line feed.
                inicio = fim + 3;
            }
        }
        // Output left over would mean that the model answered more cases than were compared.
        EXPECT_EQ(inicio, model.size());
    }
}

// Breaking inside words: every line fits its width (one character at least
// when none fits), takes as many characters as fit, and the lines hold every
// character of the text; words that fit wrap at blanks as before.
TEST(LineBreaking, LongWordsBreakInsideThemOnlyWhenAsked) {
    TFont font;
    font.SetName("Arial");
    font.SetSize(6);
    const struct {
        const char* name;
        std::string text;
        int width;
    } cases[] = {
        {"a code wider than its cell", "LCOM144514BXYZ0123456789", 54},
        {"5,000 characters without a blank", std::string(5000, '7'), 470},
        {"digits joined by commas", "1,22,333,4444,55555,666666,7777777,88888888,999999999", 60},
        {"a short word then a long one", "lote ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 70},
        {"narrower than one character", "WWW", 2},
        {"a text that fits", "curto", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        std::size_t pos = 0;
        int lines = 0;
        // The limit ends the loop if lines stop using up text. It is ample: the longest text has
        // 5000 characters, and a line takes at least one.
        while (pos < c.text.size() && lines < 10000) {
            const std::size_t before = pos;
            const TRLTextLine line = NextTextLine(c.text, pos, font, c.width, true);
            ++lines;
            // Each line has to use up at least one character, or the loop would repeat the same
            // position.
            ASSERT_GT(pos, before);
            ASSERT_FALSE(line.Text.empty());
            // A single character may be wider than the line, as with "WWW" at 2 pixels, and is
            // then still taken so that the text moves on.
            if (line.Text.size() > 1) {
                EXPECT_LE(MeasureTextWidth(font, line.Text), c.width) << line.Text;
            }
            // no more of a broken word would have fitted (blanks and tabs
            // are where the engine wraps)
            const auto separador = [](char ch) { return ch == ' ' || ch == '\t'; };
            // pos now stands on the first character of the next line. If neither it nor the one
            // before it is a blank or tab, the break fell inside a word. Reading pos - 1 is valid
            // because pos has just been shown to have advanced.
            const bool brokenInWord = pos < c.text.size() && !separador(c.text[pos]) && !separador(c.text[pos - 1]);
            if (brokenInWord) {
                // Shows that the line is as full as it can be: with the next character added it
                // would no longer fit.
                EXPECT_GT(MeasureTextWidth(font, line.Text + c.text[pos]), c.width) << line.Text;
            }
            // The blanks at which a line wraps are missing from its text. They are added back from
            // the original up to pos, so the joined lines can be compared with the whole text.
            joined += line.Text;
            while (joined.size() < pos && separador(c.text[joined.size()])) joined += c.text[joined.size()];
        }
        EXPECT_EQ(joined, c.text);
    }
    // not asked: the word is taken whole, wider than the line
    std::size_t pos = 0;
    EXPECT_EQ(NextTextLine("LCOM144514BXYZ0123456789", pos, font, 54).Text, "LCOM144514BXYZ0123456789");
    // the memo measures (and draws) its text broken so
    Form f;
    auto* memo = f.Add<TRLMemo>("memo");
    memo->EditFont().Assign(font);
    // The same 54 pixels as the first case above, known to be too narrow for the code as one word.
    memo->SetWidth(54);
    f.report->preparing = true;
    memo->SetText("LCOM144514BXYZ0123456789");
    // The height with the word left whole, kept as a reference for the broken version.
    const int oneLine = memo->Height();
    memo->SetBreakLongWords(true);
    EXPECT_GE(memo->Height(), 2 * MeasureTextHeight(font));
    EXPECT_GT(memo->Height(), oneLine);
}

// Numbers, codes and postcodes stay whole: lines break at blanks and tabs
// only, so "10.865/2004" or "3006.40.20" never end one line and start the
// next, and a hyphen or point that starts a word is kept.
TEST(LineBreaking, NumbersAndCodesBreakOnlyAtBlanks) {
    TFont font;
    font.SetName("Arial");
    font.SetSize(6);
    const std::string texts[] = {
        "Isento de PIS e COFINS conforme Lei 10.865/2004 art. 8",
        "Classificacao fiscal NCM:3006.40.20 conforme tabela",
        "Entrega na Rua Alfa 12 CEP 03210-001 Sao Paulo",
        "saldo -1.234,56 e ajuste .5 e -,7 a conferir",
    };
    for (const std::string& text : texts) {
        // Splits the text at blanks to get the words that the lines must return unchanged and in
        // order.
        std::vector<std::string> words;
        std::istringstream in(text);
        for (std::string w; in >> w;) words.push_back(w);
        for (int width : {60, 75, 90, 120}) {
            // Both modes must give the same words. Breaking inside a word is a last resort for one
            // that does not fit a line by itself, and here each of them does.
            for (bool breakWords : {false, true}) {
                SCOPED_TRACE(text + " at " + std::to_string(width) + (breakWords ? " breaking words" : ""));
                std::vector<std::string> got;
                std::size_t pos = 0;
                // The guard ends a loop that makes no progress, and the comparison below then
                // fails for lack of words.
                for (int guard = 0; pos < text.size() && guard < 100; ++guard) {
                    const TRLTextLine line = NextTextLine(text, pos, font, width, breakWords);
                    // Reading word by word ignores blanks at the ends of a line. A word cut in two
                    // would show up as two entries.
                    std::istringstream l(line.Text);
                    for (std::string w; l >> w;) got.push_back(w);
                }
                // every word of these texts fits 60 px alone at 6 points:
                // the words come back as they were
                EXPECT_EQ(got, words);
            }
        }
    }
}

TEST(Memo, MeasuringAndRecording) {
    Form f;
    auto* memo = f.Add<TRLMemo>("memo");
    memo->EditFont().SetName("Times New Roman");
    memo->EditFont().SetSize(8);
    const int lineHeight = MeasureTextHeight(memo->Font());
    f.report->preparing = true;
    memo->SetText("");
    EXPECT_EQ(memo->Height(), lineHeight) << "no lines measure as one line";
    TStringList two;
    two.Add("first");
    // An empty entry is a line of its own and takes up a full line height, even at the end of the
    // list.
    two.Add("");
    memo->SetLines(two);
    EXPECT_EQ(memo->Height(), 2 * lineHeight);
    memo->Borders().SetSides(sdAll);
    // The lines are set again so that the memo measures itself with the borders, which add 4
    // pixels to its height.
    memo->SetLines(two);
    EXPECT_EQ(memo->Height(), 2 * lineHeight + 4);
    memo->Borders().SetSides(sdNone);

    // A justified paragraph: wrapped lines justified, its last line left-aligned.
    memo->SetBounds(0, 0, 120, 10);
    memo->Alignment = taJustify;
    memo->SetText("palavras que precisam quebrar em varias linhas do memo de teste");
    memo->Print();
    auto texts = Texts(f.report->Surface());
    // At least three lines are needed to have wrapped lines as well as a last one. The test stops
    // here if there are fewer.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front()->Alignment, 4);
    // The last line of a paragraph falls back to left alignment, because stretching its few words
    // across the full width would tear them apart.
    EXPECT_EQ(texts.back()->Alignment, 1);
    // The memo is still auto-sized, so the height of 10 set above has given way to the height of
    // its lines.
    EXPECT_EQ(memo->Height(), static_cast<int>(texts.size()) * lineHeight);

    // Word wrap off: one long line, right-aligned at the area's right edge.
    f.report->Surface().Clear();
    memo->SetWordWrap(false);
    memo->Alignment = taRightJustify;
    // Turned off so that the bounds set next stay as given and the right edge is known: 10 + 100 =
    // 110.
    memo->SetAutoSize(false);
    memo->SetBounds(10, 0, 100, 40);
    memo->SetText("uma linha longa demais para cem pixels sem quebra");
    memo->Print();
    texts = Texts(f.report->Surface());
    ASSERT_EQ(texts.size(), 1u);
    // The right edge is what counts: a text wider than the memo starts left of it rather than
    // running out on the right.
    EXPECT_EQ(texts[0]->Origin.X + MeasureTextWidth(memo->Font(), texts[0]->Text), 110);
}

// A line that wraps before a word is placed without the blank it ends
// with: a centred or right-aligned line that fills the memo stays inside
// it (with the blank it was centred half a blank to the left of the
// memo's edge, its first letter outside).
TEST(Memo, AWrappedLineIsPlacedWithoutTheBlanksItEndsWith) {
    Form f;
    auto* memo = f.Add<TRLMemo>("rlmDestinatario");
    memo->EditFont().SetName("Times New Roman");
    memo->EditFont().SetSize(8);
    const TFont& font = memo->Font();
    f.report->preparing = true;
    memo->SetAutoSize(false);
    const std::string linha = "JARDIM DAS PALMEIRAS IMPERIAIS";
    const int largura = MeasureTextWidth(font, linha);
    // The memo is exactly as wide as the first line without its trailing blank, so there is no
    // spare pixel that could hide a wrong offset.
    memo->SetBounds(20, 0, largura, 60);
    memo->SetText(linha + " DO NORTE, Vera Cruz/ RS");
    // With no room left over, centring and right alignment must both place the first line at 20,
    // the memo's left edge.
    for (const TRLTextAlignment a : {taCenter, taRightJustify}) {
        SCOPED_TRACE(static_cast<int>(a));
        f.report->Surface().Clear();
        memo->Alignment = a;
        memo->Print();
        const auto texts = Texts(f.report->Surface());
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0]->Text, linha);
        EXPECT_EQ(texts[0]->Origin.X, 20) << "the line that fills the memo starts at its left edge";
        for (const TRLTextObject* t : texts) {
            EXPECT_GE(t->Origin.X, 20) << t->Text;
            EXPECT_LE(t->Origin.X + MeasureTextWidth(font, t->Text), 20 + largura) << t->Text;
        }
    }
}

// ---- Pictures and drawings ------------------------------------------------------------------

TEST(Image, SizingModesAndPrinting) {
    Form f;
    auto* image = f.Add<TRLImage>("logo");
    image->SetScaled(true);
    // Scaled and stretched exclude each other, and the one set last wins.
    image->SetStretch(true);
    EXPECT_TRUE(image->Stretch());
    EXPECT_FALSE(image->Scaled());
    image->SetScaled(true);
    EXPECT_FALSE(image->Stretch());
    image->SetAutoSize(true);
    TBitmap picture(120, 40, clGreen);
    image->SetBounds(5, 5, 105, 105);
    image->SetPicture(&picture);
    // Auto-size gives up the bounds set before and takes the picture's size from the same corner:
    // 5 + 120 = 125 and 5 + 40 = 45.
    EXPECT_EQ(image->BoundsRect(), Rect(5, 5, 125, 45));
    image->Borders().SetSides(sdAll);
    // With all sides drawn, the measured size is the picture plus 4 pixels each way.
    EXPECT_EQ(image->MeasureContentSize(), Point(124, 44));
    // Having no picture is a valid state: printing goes through and records no image.
    image->SetPicture(nullptr);
    image->Print();
    for (int i = 0; i < f.report->Surface().ObjectCount(); ++i)
        EXPECT_NE(f.report->Surface().Objects(i).Kind(), gkImage) << "only background and borders";
    image->SetPicture(&picture);
    image->Print();
    // The picture is recorded after background and borders, so it is the last object and lies on
    // top of them.
    EXPECT_EQ(f.report->Surface().Objects(f.report->Surface().ObjectCount() - 1).Kind(), gkImage);
}

TEST(Draw, KindsDataAndFitting) {
    Form f;
    auto* draw = f.Add<TRLDraw>("rule");
    draw->SetDrawKind(dkArrow);
    ASSERT_EQ(draw->DrawData().Count(), 7);
    EXPECT_EQ(draw->DrawData()[0], "0 2");
    draw->SetDrawData("0 0\r\n5 5\r\n");
    // Giving points of its own turns an arrow into a custom drawing, because the data no longer
    // comes from the kind.
    EXPECT_EQ(draw->DrawKind(), dkCustom);
    // Numbers are paired in the order they appear, whatever separates them. A last number without
    // a partner is dropped, here the 30.
    EXPECT_EQ(ParseDrawData("10,20;30"), (std::vector<TPoint>{{10, 20}}));
    EXPECT_EQ(ParseDrawData("1 2 3"), (std::vector<TPoint>{{1, 2}}));
    // The minus sign counts as a separator too, so the coordinates come out as 4 and 5.
    EXPECT_EQ(ParseDrawData("-4.-5"), (std::vector<TPoint>{{4, 5}}));
    // This name is not kept as a kind of its own. It is translated into a plain line turned by 90
    // degrees with doKeepVisible set.
    draw->SetKind("dkVertLine");
    EXPECT_EQ(draw->DrawKind(), dkLine);
    EXPECT_TRUE(draw->Options().Contains(doKeepVisible));
    EXPECT_DOUBLE_EQ(draw->Angle, 90);

    // A rectangle drawn with a 3-pixel pen: the box is trimmed by one and inset.
    auto* box = f.Add<TRLDraw>("box");
    box->SetBounds(10, 10, 50, 30);
    box->Pen.Width = 3;
    box->Print();
    const auto& polygon = dynamic_cast<const TRLPolygonObject&>(
        f.report->Surface().Objects(f.report->Surface().ObjectCount() - 1));
    // Points 0 and 2 are opposite corners of the rectangle, so the bounds of these two are those
    // of the whole shape, whichever corner comes first.
    EXPECT_EQ(PointsBounds(std::vector<TPoint>{{polygon.Points[0].X, polygon.Points[0].Y},
                                               {polygon.Points[2].X, polygon.Points[2].Y}}),
              Rect(11, 11, 58, 38));  // (10,10,60,40) less the trim, less 1 per side

    // A horizontal rule turned by 90 degrees in a tall area becomes vertical.
    auto* rule = f.Add<TRLDraw>("vrule");
    rule->SetDrawKind(dkLine);
    // The area is 31 high. With one pixel trimmed the line runs over 30, which is the length
    // checked below.
    rule->SetBounds(100, 0, 9, 31);
    rule->Angle = 90;
    rule->Print();
    const auto& line = dynamic_cast<const TRLPolygonObject&>(
        f.report->Surface().Objects(f.report->Surface().ObjectCount() - 1));
    ASSERT_EQ(line.Points.size(), 2u);
    // Both ends have to share the same X after the rotation. Rounding that put them one pixel
    // apart would make the rule look slanted.
    EXPECT_EQ(line.Points[0].X, line.Points[1].X);
    // The absolute value is taken because it does not matter which end of the turned line comes
    // first.
    EXPECT_EQ(std::abs(line.Points[0].Y - line.Points[1].Y), 30);
}

}  // namespace
}  // namespace vrel
