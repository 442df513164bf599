// Banded reports: containers that record what their controls print on a
// surface of their own (sites), horizontal bands, pagers that lay bands out
// on pages, skippers that repeat details per record, groups, sub-details and
// the report, which prepares the pages of a document into its page storage.
//
// The surface protocol (every container): OpenSurface runs SurfaceOpening,
// ComputePrintPosition, opens the surface, SurfaceBeginDraw (children and
// headers print) and SurfaceOpened; CloseSurface runs SurfaceEndDraw
// (footers), SurfaceClosing, DrawOntoParentSurface (the band's page logic),
// closes the surface and runs SurfaceClosed. Pages start lazily: printing
// into a band opens its pager's surface, which opens the report's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "report/RLCustomControl.h"
#include "report/RLDataSource.h"
#include "report/RLGraphicStorage.h"
#include "report/RLOptions.h"
#include "report/RLPreview.h"
#include "report/RLPrinters.h"

namespace vrel {

class TRLCustomBandSet;
class TRLCustomBand;
class TRLCustomPager;
class TRLCustomSkipper;
class TRLCustomGroup;
class TRLCustomSubDetail;
class TRLCustomReport;
class TRLCustomFilter;
class TfrmRLFeedBack;
class IRLSystemInfoSource;

enum TRLBandType : std::uint8_t { btHeader, btTitle, btColumnHeader, btDetail, btColumnFooter, btSummary, btFooter };
constexpr int RLBandTypeCount = 7;
using TRLAllowedBands = TSet<TRLBandType, 8>;
enum TRLPageBreaking : std::uint8_t { pbNone, pbBeforePrint, pbAfterPrint };
enum TRLCompletionType : std::uint8_t { ctNone, ctFullPage, ctMaxBands, ctMinBands };
enum TRLBandOption : std::uint8_t { boOptimisticPageBreak };
using TRLBandOptions = TSet<TRLBandOption, 1>;
enum TRLFooterMeasuring : std::uint8_t { fmNone, fmAfterHeader, fmBeforeDetail };
enum TRLPrintBandResults : std::uint8_t { brNoBands, brPrinted, brStackExit };
enum TRLPagerStatusType : std::uint8_t { psCompleting };
using TRLPagerStatus = TSet<TRLPagerStatusType, 1>;
enum TRLRecordAction : std::uint8_t { raUseIt, raIgnoreIt, raUseAndRetain, raBlankAndRetain };
enum TRLRecordRange : std::uint8_t { rrAllRecords, rrCurrentOnly, rrUntilEof, rrNextN };
enum TRLReportState : std::uint8_t { rsAbout, rsWriting, rsClosing, rsReady };
enum TNextReportState : std::uint8_t { nrStart, nrNext, nrEnd };

// The display name of a band type ("Header" ... "Footer").
std::string BandTypeName(TRLBandType type);

// The nearest enclosing container of a kind (nullptr when none).
TRLCustomPager* ParentPagerOf(const TRLControl& control);
TRLCustomReport* ParentReportOf(const TRLControl& control);
TRLCustomSkipper* ParentSkipperOf(const TRLControl& control);
// The same, raising "<not found>: <name>.ParentPager" (".ParentReport",
// ".ParentSkipper") when there is none.
TRLCustomPager& RequestParentPager(const TRLCustomControl& control);
TRLCustomReport& RequestParentReport(const TRLCustomControl& control);
TRLCustomSkipper& RequestParentSkipper(const TRLCustomControl& control);

// ---- Sites ----------------------------------------------------------------------------

// The surface protocol, the alignment engine and the geometry every container
// shares (kept beside TRLCustomSite, which owns the surface).
class TRLSite : public TRLCustomSite {
public:
    using TRLOnDrawEvent = std::function<void(TRLSite& sender, TRLGraphicSurface& surface, const TRect& rect)>;

    explicit TRLSite(TComponent* owner = nullptr);
    ~TRLSite() override;
    std::string ClassName() const override { return "TRLCustomSite"; }

    TRLMargins& Margins() { return *margins_; }
    TRLMargins& InsideMargins() { return *insideMargins_; }
    TRLBackground& Background() { return *background_; }
    TRLDegradeEffect& Degrade() { return *degrade_; }
    TRLOnDrawEvent OnDraw;

    void SetBounds(int left, int top, int width, int height) override;
    void OpenSurface();
    void CloseSurface();
    bool DecideCouldPrint() override;
    void PrintSelf() override;
    void RealignControls() override;
    TPoint MeasureContentSize() override;
    virtual void Initialize();
    virtual void ComputeDetail(TRLCustomControl* caller);
    // Every child measures its height first, then the site's own step.
    void RefreshCaption() override;

    // ---- Geometry ----------------------------------------------------------------
    TPoint PrintPosition() const { return printPosition_; }
    TPoint PrintSize() const { return printSize_; }
    void SetPrintPosition(TPoint p) { printPosition_ = p; }
    void SetPrintSize(TPoint s) { printSize_ = s; }
    // Where the site's surface goes on the parent site's surface.
    TRect GetBoundsInSite() const;
    TRect GetSiteBoundsAtOrigin() const override;
    // Margins (mm at screen resolution) in pixels: left, top, right, bottom.
    virtual TRect GetMarginsInPixels() const;
    TRect GetInsideMarginsInPixels() const;
    // Per side: margin + drawn border + inside margin.
    TRect SiteBorderInsets() const;
    // The client rectangle at the origin of the paint bounds.
    TRect SiteClientRect() const;
    // The client rectangle inside the print size.
    TRect SiteClientArea() const;
    TRect ClientInsets() const { return SiteBorderInsets(); }
    TPoint AbsolutePrintPosition() const;
    TRLSite* ParentSite() const;

    // Rank among siblings when aligning (plain controls and panels 0).
    virtual int AlignOrder() const { return 100; }
    // Printed with its parent's plain controls (panels); bands, pagers and
    // sub-details are printed by their pager.
    virtual bool PrintsAsChild() const { return false; }

protected:
    virtual void SurfaceOpening() {}
    virtual void SurfaceBeginDraw();
    virtual void SurfaceOpened() {}
    virtual void DrawSurfaceContents() {}
    virtual void SurfaceEndDraw() {}
    virtual void SurfaceClosed() {}
    virtual void SurfaceClosing() {}
    virtual void ComputePrintPosition();
    virtual void DrawOntoParentSurface();
    virtual void PaintFrame(TRLGraphicSurface& surface, const TRect& rect);
    // The surface this site draws onto (the parent site's, or the page).
    virtual TRLGraphicSurface& TargetSurface();
    // Prints the plain children and panels whose print decision is set.
    void PrintChildControls();
    // Re-decides and re-fits the plain children (recursively into panels).
    void DecideChildren();
    // Plain children and panels; bands, pagers and sub-details print through their pager.
    std::vector<TRLCustomControl*> ChildControlsPrintedHere() const;

    TPoint printPosition_;
    TPoint printSize_;

private:
    void AlignChildren();
    std::unique_ptr<TRLMargins> margins_;
    std::unique_ptr<TRLMargins> insideMargins_;
    std::unique_ptr<TRLBackground> background_;
    std::unique_ptr<TRLDegradeEffect> degrade_;
    TPoint alignedSize_{-1, -1};
};

// A plain container; sizes itself to its content in both directions with AutoSize.
class TRLCustomPanel : public TRLSite {
public:
    explicit TRLCustomPanel(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLPanel"; }
    int AlignOrder() const override { return 0; }
    bool PrintsAsChild() const override { return true; }
};
using TRLPanel = TRLCustomPanel;

class TRLCustomBandSet : public TRLSite {
public:
    explicit TRLCustomBandSet(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLCustomBandSet"; }
    bool IntegralHeight() const { return integralHeight_; }
    void SetIntegralHeight(bool value) { integralHeight_ = value; }
    // The band sets opened inside this one since it opened.
    const std::vector<TRLCustomBandSet*>& BandSets() const { return bandSets_; }
    int BandSetCount() const;
    bool IsFirstBandSet() const { return BandSetCount() == 1; }
    // The site's decision, then the plain children decided and fitted, so
    // that auto-sized children size the band set before it is measured.
    bool DecideCouldPrint() override;
    TRLCustomBandSet* ParentBandSet() const;

protected:
    void SurfaceOpening() override;
    // Decides the plain children unless the print decision did, then prints them.
    void SurfaceBeginDraw() override;
    void SurfaceClosed() override;
    bool integralHeight_ = false;

private:
    std::vector<TRLCustomBandSet*> bandSets_;
    bool childrenDecided_ = false;
};

// ---- Bands ------------------------------------------------------------------------------

class TRLCustomBand : public TRLCustomBandSet {
public:
    using TRLOnDetailComputeEvent = std::function<void(TRLCustomBand& sender, bool& computable)>;

    explicit TRLCustomBand(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLBand"; }

    TRLBandType BandType() const { return bandType_; }
    void SetBandType(TRLBandType value);
    bool Computable = true;
    TRLPageBreaking PageBreaking = pbNone;
    TRLCompletionType Completion = ctNone;
    bool AlignToBottom = false;
    int CarbonCopies() const { return carbonCopies_; }
    void SetCarbonCopies(int value);
    int CarbonIndex = 0;
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    TRLBandOptions Options;
    TRLOnDetailComputeEvent OnCompute;
    bool GreenBarPrint = false;
    TColor GreenBarColor = 15066597;
    bool GreenBarFlag = false;

    bool Completing() const;
    bool IsComputable();
    // Ballast: printed while its pager completes a page or its skipper
    // prints a blank copy of a record.
    bool IsBallast() const;
    int AlignOrder() const override { return 10 * (static_cast<int>(bandType_) + 1); }
    void PrintSelf() override;
    // Before the controls print: a band that will not fit moves on.
    void CheckFitBeforePrint();
    TRLCustomPager* ParentPager() const;
    // The height the band had when it last printed.
    int LastPrintHeight() const { return lastPrintHeight_; }
    // The band's heading: its first `height` pixels (a list's title and
    // captions). A band that runs over a page prints them again at the top
    // of every further page it reaches, and is cut only under a row past
    // them, so no page shows the band's rows without their heading. 0 (the
    // default): nothing is repeated.
    int RepeatedHeading() const { return repeatedHeading_; }
    void SetRepeatedHeading(int height) { repeatedHeading_ = std::max(0, height); }

protected:
    virtual void SkipToNextPage();
    virtual bool HeightFits(int height, int& freeHeight);
    virtual void AdvanceRow(int width, int height);
    void ComputePrintPosition() override;
    void DrawOntoParentSurface() override;
    void SurfaceClosed() override;

private:
    void NewPageOnBehalf();
    // The least part of the band a page takes: with a heading, the heading
    // and a row under it.
    int MinimumHeight() const { return repeatedHeading_ > 0 ? repeatedHeading_ + 1 : 0; }
    // Whether `height` that does not fit the `freeHeight` left is cut on
    // this page rather than moved to the next: only on a page with nothing
    // but its headers, and not where this page's titles took the room it
    // lacks (a later page, without them, holds it whole).
    bool CutHere(bool fresh, int height, int freeHeight) const;

    TRLBandType bandType_ = btDetail;
    int carbonCopies_ = 1;
    int groupIndex_ = 0;
    int lastPrintHeight_ = 0;
    int repeatedHeading_ = 0;
};
using TRLBand = TRLCustomBand;

// ---- Pagers -----------------------------------------------------------------------------

class TRLCustomPager : public TRLCustomBandSet, public IRLReportContext {
public:
    explicit TRLCustomPager(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLCustomPager"; }

    TRLAllowedBands AllowedBands() const;
    int DetailCount() const { return detailCount_; }
    int MaxBands = 0;
    int MinBands = 0;
    bool ForceMinBands = false;
    TRLFooterMeasuring FooterMeasuring = fmNone;
    TRLPageBreaking PageBreaking = pbNone;
    int RelativePagerRow() const { return row_; }
    void SetRelativePagerRow(int row) { row_ = row; }
    int DetailsInSurface() const { return detailsInSurface_; }
    void IncDetailsInSurface() { ++detailsInSurface_; }
    int DataBandPrinted() const { return dataBandPrinted_; }
    void IncDataBandPrinted() { ++dataBandPrinted_; }
    // Reading the request clears it.
    bool NewPageNeeded();
    bool PeekNewPageNeeded() const { return newPageNeeded_; }
    void InvalidatePage() { newPageNeeded_ = true; }
    TRLPagerStatus PagerStatus;
    TRLCustomBandSet* NewPageCaller() const { return newPageCaller_; }

    TRLPrintBandResults PrintBands(TRLBandType type);
    void PrintBand(TRLCustomBand& band);
    virtual void PrintDetails();
    void PrintHeaders();
    void PrintFooters(bool summarize);
    void PrintCompletion();
    void PrintSite(TRLSite& site);
    template <typename T>
    void PrintPagers() {
        for (TRLControl* child : ChildrenInCreationOrder())
            if (auto* site = ControlCast<T>(child)) PrintSite(*site);
    }
    void MeasureFooters();
    int GetRelativeFooterRow(bool considerAligned = true);
    bool GoFooterRow();
    int GetRelativeSummaryRow(bool considerAligned = true);
    bool GoSummaryRow();
    int GetRelativeColumnFooterRowNoSummary(bool considerAligned = true);
    bool GoColumnFooterRow();
    void BeginDoc();
    void EndDoc();
    void NewPage() { InternalNewPage(nullptr, false); }
    void Initialize() override;
    void ComputeDetail(TRLCustomControl* caller) override;

    void InternalNewPage(TRLCustomBandSet* caller, bool keep);
    bool CanBreakPage() const;
    void SortBands();
    void ResetPageCounters();
    // True while nothing but the page's headers is on this pager's page (and
    // on its parents' pages): breaking the page again would not help.
    bool PageIsFresh() const;
    // The rows title bands took on this page: a later page does not print
    // them again and has that much more room for the bands that follow.
    int TitleRowsOnPage() const { return titleRows_; }
    void AddTitleRows(int rows) { titleRows_ += rows; }
    // Grows each time the pager's surface opens (a new page of the pager).
    int PageSerial() const { return pageSerial_; }
    // The bands (and sub-details) of a type sorted by Top.
    const std::vector<TRLSite*>& SortedBands(TRLBandType type) const {
        return sorted_[static_cast<std::size_t>(type)];
    }
    TRLCustomPager* ParentPager() const;
    TRLCustomReport* ParentReport() const;
    // This pager when it is the report, else its parent report.
    TRLCustomReport* OwningReport() const;
    TRLCustomSkipper* ParentSkipper() const;

    // The running report's services for the controls inside this pager.
    bool IsPreparing() const override;
    TRLPrintQuality PrintQuality() const override;
    void FilterText(std::string& text, bool& printIt) override;
    bool IsBlankRecord() const override;

protected:
    virtual void InternalBeginDoc();
    virtual void InternalEndDoc();
    void SurfaceOpening() override;
    void SurfaceBeginDraw() override;
    void SurfaceEndDraw() override;
    void SurfaceClosing() override;
    void SurfaceClosed() override;
    void ComputePrintPosition() override;
    // Page height of the enclosing report (its print height).
    int PageHeight() const;
    // Bottom insets and footer heights of this pager's chain of parents.
    int ParentChainFooterAllowance(bool includeSelf, bool includeColumnFooters) const;

private:
    std::array<std::vector<TRLSite*>, RLBandTypeCount> sorted_;
    std::array<bool, RLBandTypeCount> printed_{};
    // Title bands (entries of their sorted list) printed in this run: a
    // title that breaks the page does not make the new page print again the
    // titles before it.
    std::size_t titlesDone_ = 0;
    int detailCount_ = 0;
    int row_ = 0;
    int detailsInSurface_ = 0;
    int dataBandPrinted_ = 0;
    bool newPageNeeded_ = false;
    TRLCustomBandSet* newPageCaller_ = nullptr;
    TRect savedBounds_;
    int freshRow_ = 0;
    int titleRows_ = 0;
    int pageSerial_ = 0;
};

class TRLCustomSkipper : public TRLCustomPager {
public:
    using TRLOnDataCountEvent = std::function<void(TRLCustomSkipper& sender, int& count)>;
    using TRLOnDataRecordEvent = std::function<void(TRLCustomSkipper& sender, int recNo, int copyNo, bool& eof,
                                                    TRLRecordAction& action)>;
    using TRLOnNeedDataEvent = std::function<void(TRLCustomSkipper& sender, bool& moreData)>;

    explicit TRLCustomSkipper(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLCustomSkipper"; }

    TRLRecordAction RecordAction() const { return recordAction_; }
    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* value);
    TRLOnDataCountEvent OnDataCount;
    TRLOnDataRecordEvent OnDataRecord;
    TRLOnNeedDataEvent OnNeedData;
    bool DataEof() const { return dataEof_; }
    int RecNo() const { return recNo_; }
    int CopyNo() const { return copyNo_; }
    bool RecordMoved = false;
    TRLRecordRange RecordRange = rrAllRecords;
    int RangeCount = 0;

    virtual int DataCount();
    virtual void DataFirst();
    virtual void DataNext();
    // The active data set of the data source, or nullptr.
    TRLDataSet* ActiveDataSet() const;
    void PrintSelf() override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool MoveToNextRecord();
    void FireDataRecord(bool moreData);

    TRLRecordAction recordAction_ = raUseIt;
    TDataSource* dataSource_ = nullptr;
    bool dataEof_ = true;
    int recNo_ = 0;
    int copyNo_ = 0;
};

class TRLCustomSubDetail : public TRLCustomSkipper {
public:
    explicit TRLCustomSubDetail(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLSubDetail"; }
    TRLBandType Positioning() const { return positioning_; }
    void SetPositioning(TRLBandType value);
    int AlignOrder() const override { return 10 * (static_cast<int>(positioning_) + 1) + 1; }

private:
    TRLBandType positioning_ = btDetail;
};
using TRLSubDetail = TRLCustomSubDetail;

class TRLCustomGroup : public TRLCustomPager {
public:
    using TRLOnGetBreakEvent = std::function<void(TRLCustomGroup& sender, bool& broken)>;

    explicit TRLCustomGroup(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLGroup"; }
    TRLOnGetBreakEvent OnGetBreak;
    const std::string& DataFields() const { return dataFields_; }
    void SetDataFields(const std::string& value);
    const std::string& DataFormula() const { return dataFormula_; }
    void SetDataFormula(const std::string& value);
    const std::string& LastKey() const { return lastKey_; }
    bool Broken() const { return broken_; }
    int AlignOrder() const override { return 32; }

    std::string GetKey();
    bool CheckBreak();
    void PrintSelf() override;
    void ComputeDetail(TRLCustomControl* caller) override;
    TRLCustomGroup* ParentGroup() const;

private:
    std::string dataFields_;
    std::string dataFormula_;
    std::string lastKey_;
    bool broken_ = false;
};
using TRLGroup = TRLCustomGroup;

// ---- The report -----------------------------------------------------------------------

enum TRLPreviewOptionsDefaults : std::uint8_t { pdUseDefaults, pdIgnoreDefaults };

struct TRLPreviewOptions {
    TRLPreviewOptionsDefaults Defaults = pdUseDefaults;
    bool ShowModal = false;
    int Position = 4;
    std::string HelpFile;
    int HelpContext = 0;
    std::string Caption;
};

struct TRLCompositeOptions {
    bool ResetPageNumber = false;
    bool NumberPages = true;
};

struct TRLPrintDialogParams {
    int FromPage = 1;
    int ToPage = 2147483647;
    std::string Selection;
};

class TRLCustomReport : public TRLCustomSkipper {
public:
    using TNotifyReportEvent = std::function<void(TRLCustomReport& sender)>;
    using TRLPrepareErrorEvent = std::function<void(TRLCustomReport& sender, const std::exception& error)>;

    explicit TRLCustomReport(TComponent* owner = nullptr);
    ~TRLCustomReport() override;
    std::string ClassName() const override { return "TRLReport"; }

    // Builds every page; false when BeforePrint refused, a next report
    // failed, the run was cancelled or an error went to OnPrepareError.
    virtual bool Prepare();
    void Clear();
    bool ShowPrintDialog();
    bool Preview(TComponent* dest = nullptr);
    bool PreviewModal();
    // How the preview window opens, from PreviewOptions.
    TRLPreviewRequest PreviewRequest(bool modal) const;
    void ClosePreview() { PreviewClosed = true; }
    void SaveToStream(TStream& stream);
    void LoadFromStream(TStream& stream);
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    void Cancel() { MasterReport().canceled_ = true; }
    void SetProgressPhase(const std::string& phase);
    void SetProgressSize(int max);
    void StepProgress(int step = 1);
    TRLVariant Parse(TComponent* sender, const std::string& expression);

    TRLGraphicStorage& Pages() const { return *pages_; }
    TRLCustomReport* NextReport() const { return nextReport_; }
    void SetNextReport(TRLCustomReport* value);
    TRLCustomReport* PriorReport() const { return priorReport_; }
    void SetPriorReport(TRLCustomReport* value);
    TRLCustomReport& MasterReport();
    const TRLCustomReport& MasterReport() const;
    int ChainIndex() const;
    int FirstPageNumber = 1;
    int CurrentPageNumber = 0;
    int PageIndex() { return MasterReport().pageIndex_; }
    int PageNumber() { return MasterReport().CurrentPageNumber; }
    TRLPageSetup& PageSetup() { return *pageSetup_; }
    bool PrintDialog = true;
    bool PrintEmpty = true;
    const TRLPrinterMetrics& PrinterMetrics() const { return printerMetrics_; }
    TRLReportState ReportState() const { return reportState_; }
    bool ShowDesigners = true;
    bool ShowTracks = true;
    bool ShowExplosion = false;
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value);
    const std::string& JobTitle() const { return jobTitle_.empty() ? title_ : jobTitle_; }
    void SetJobTitle(const std::string& value);
    TDateTime ReportDateTime = 0;
    TRLCustomFilter* DefaultFilter = nullptr;
    TRLExpressionParser* ExpressionParser() const { return parser_; }
    void SetExpressionParser(TRLExpressionParser* parser);
    TComponent* ParseInvoker() const { return parseInvoker_; }
    bool ShowProgress = true;
    TRLPrintQuality PrintQualityValue = pqFullFeature;
    TRLCustomControl::TBeforeTextEvent OnFilterText;
    bool AdjustableMargins = false;
    TRLPreviewOptions PreviewOptions;
    bool ForcePrepare = true;
    TRLCompositeOptions CompositeOptions;
    TNextReportState NextReportState() const { return nextReportState_; }
    TRLPrepareErrorEvent OnPrepareError;
    bool UnlimitedHeight() const { return unlimitedHeight_; }
    void SetUnlimitedHeight(bool value);
    TNotifyReportEvent OnPageStarting;
    TNotifyReportEvent OnPageEnding;
    bool Canceled() { return MasterReport().canceled_; }
    bool PreviewClosed = false;
    TRLPrintDialogParams DialogParams;
    TfrmRLFeedBack* ProgressForm() const { return progress_.get(); }
    // Whether the pages being prepared go to the printer (the non-printable
    // margins then count for AdjustableMargins); false for files. Set by
    // printing on the master report for the whole chain.
    bool PreparingForPrinter() const { return MasterReport().forPrinter_; }

    // The page being composed, created on first demand.
    TRLGraphicSurface& PageSurface();
    TRect GetMarginsInPixels() const override;
    // Paper size in screen pixels (oriented).
    TPoint PaperSizeInPixels() const;
    void SetBounds(int left, int top, int width, int height) override;
    TPoint MeasureContentSize() override { return PaperSizeInPixels(); }
    void DataFirst() override;
    void DataNext() override;

    bool IsPreparing() const override { return reportState_ == rsWriting || reportState_ == rsClosing; }
    TRLPrintQuality PrintQuality() const override { return PrintQualityValue; }
    void FilterText(std::string& text, bool& printIt) override;
    bool IsBlankRecord() const override { return TRLCustomPager::IsBlankRecord(); }

    // What the report tells a system-information label inside it: page
    // number, the page-count macro of its place in the chain, dates, title,
    // and the carbon copy, detail count and record of the label's own band,
    // pager and skipper.
    std::unique_ptr<IRLSystemInfoSource> SystemInfoFor(const TRLCustomControl& label);

protected:
    void PrintSelf() override;
    void SurfaceOpening() override;
    void SurfaceBeginDraw() override;
    void SurfaceEndDraw() override;
    void SurfaceClosed() override;
    TRLGraphicSurface& TargetSurface() override { return PageSurface(); }
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool DoPrepare(TRLCustomReport& master, bool& ownsProgress);
    void TakeAttributesFromPages();
    void StoreLastPageMacros();
    void WriteReportAttributes();
    void ResizeToPaper();
    TRect NonPrintableMargins() const;
    // True when the prepared pages were laid out for the other kind of
    // output and a report of the chain adjusts its margins to the printer.
    bool NeedsNewLayout(bool forPrinter) const;
    std::string MacroName() const;

    TRLGraphicStorage* pages_ = nullptr;
    std::unique_ptr<TRLGraphicSurface> pageSurface_;
    std::unique_ptr<TRLPageSetup> pageSetup_;
    TRLCustomReport* nextReport_ = nullptr;
    TRLCustomReport* priorReport_ = nullptr;
    TRLExpressionParser* parser_ = nullptr;
    TComponent* parseInvoker_ = nullptr;
    int pageIndex_ = -1;
    bool canceled_ = false;
    TRLPrinterMetrics printerMetrics_;
    TRLReportState reportState_ = rsAbout;
    std::string title_;
    std::string jobTitle_;
    TNextReportState nextReportState_ = nrStart;
    bool unlimitedHeight_ = false;
    std::unique_ptr<TfrmRLFeedBack> progress_;
    bool forPrinter_ = false;
    // What the pages in storage were laid out for by this report's own
    // Prepare (unknown after Clear or a load).
    enum class TPagesLayout : std::uint8_t { Unknown, ForFile, ForPrinter };
    TPagesLayout pagesLayout_ = TPagesLayout::Unknown;
};

class TRLReport : public TRLCustomReport {
public:
    using TRLCustomReport::TRLCustomReport;
};

// The engine's error raised when a report's preparation fails.
VREL_DECLARE_EXCEPTION(ERLPrepareError, Exception);

}  // namespace vrel
