// Output filters: the run that walks the pages of a prepared report (range,
// page selection, odd or even pages, emulated copies, progress and cancel)
// and hands each page to a filter's document hooks; the print and save filter
// bases; the program-wide list of live filters with the one the user chose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Set.h"
#include "report/RLPaperSize.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TRLGraphicStorage;
class TRLGraphicSurface;
class TfrmRLFeedBack;

// A filter run that could not complete (a page the storage cannot give back).
VREL_DECLARE_EXCEPTION(ERLFilterError, Exception);

enum TRLFilterClassOption : std::uint8_t { foEmulateCopies };
using TRLFilterClassOptions = TSet<TRLFilterClassOption, 1>;

class TRLCustomFilter : public TComponent {
public:
    explicit TRLCustomFilter(TComponent* owner = nullptr);
    ~TRLCustomFilter() override;

    const std::string& DisplayName() const { return displayName_.empty() ? Name() : displayName_; }
    void SetDisplayName(const std::string& value) { displayName_ = value; }
    std::string GetDisplayName() const { return DisplayName(); }
    virtual std::string GetDisplayLabel() const { return GetDisplayName(); }

    TRLGraphicStorage* Pages() const { return pages_; }
    // Whether a run of FilterPages is going on.
    bool Running() const { return running_; }
    bool ShowProgress = true;
    bool Canceled = false;
    TRLFilterClassOptions ClassOptions;

    void BeginDoc() { DoBeginDoc(); }
    void NewPage() { DoNewPage(); }
    void DrawPage(TRLGraphicSurface& page) { DoDrawPage(page); }
    void EndDoc();

    // Every page. True when the run completed; false when it was cancelled.
    // A page the storage cannot give back raises ERLFilterError naming it,
    // and so does a run started while this filter's own run is going on.
    bool FilterPages(TRLGraphicStorage& pages);
    // Pages first to last (-1: up to the end), an optional selection text and
    // 0 all pages, 1 odd pages only, 2 even pages only.
    bool FilterPages(TRLGraphicStorage& pages, int firstPage, int lastPage, const std::string& pageSelection,
                     int oddPages);

protected:
    virtual void DoBeginDoc() = 0;
    virtual void DoEndDoc() = 0;
    virtual void DoNewPage() = 0;
    virtual void DoDrawPage(TRLGraphicSurface& page) = 0;
    // The end of a run that failed or was cancelled; the base ends the
    // document as usual, a file writer discards what it wrote.
    virtual void DoAbortDoc() { DoEndDoc(); }
    // The caption of the run's progress window: what the run does with the
    // pages (a save filter saves them, a print filter prints them).
    virtual std::string ProgressTitle() const;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void LinkPages(TRLGraphicStorage* pages);
    std::string displayName_;
    TRLGraphicStorage* pages_ = nullptr;
    std::unique_ptr<TfrmRLFeedBack> progress_;
    bool running_ = false;
};

class TRLCustomPrintFilter : public TRLCustomFilter {
public:
    using TRLCustomFilter::TRLCustomFilter;
    virtual std::string OptionsLabel() const { return std::string(); }
    virtual std::vector<std::string> Options() const { return {}; }
    virtual int OptionIndex() const { return -1; }
    virtual void SetOptionIndex(int) {}
    virtual void SetOrientation(TRLPageOrientation) {}

protected:
    std::string ProgressTitle() const override;
};

class TRLCustomSaveFilter : public TRLCustomFilter {
public:
    using TRLCustomFilter::TRLCustomFilter;
    std::string FileName;
    std::string DefaultExt;
};

// The live filters in creation order.
const std::vector<TRLCustomFilter*>& FilterList();
TRLCustomFilter* SelectedFilter();
void SetSelectedFilter(TRLCustomFilter* filter);
// The first save filter whose DefaultExt matches the file name's extension
// (points added where missing, case ignored); nullptr when none.
TRLCustomSaveFilter* SaveFilterByFileName(const std::string& fileName);
// Runs the given filter, else the selected one, else the shared spool filter.
bool FilterPagesWithFallback(TRLGraphicStorage& pages, TRLCustomFilter* filter, int firstPage, int lastPage,
                             const std::string& pageSelection, int oddPages);
// "1;3-5": items separated by ";", each a page or a range; an empty
// selection takes every page; a number that cannot be read counts as -1.
bool IsPageSelected(int page, const std::string& selection);

// Replays the stored pages on the shared printer: each page scaled from
// screen pixels to the printer's physical sheet, a new print job whenever
// the paper or the orientation changes from one page to the next, copies
// repeated by the run itself (foEmulateCopies). Without a display name it
// stands behind the print dialog's default entry.
class TRLSpoolFilter : public TRLCustomPrintFilter {
public:
    explicit TRLSpoolFilter(TComponent* owner = nullptr);

    // Where the physical sheet lies on the printer canvas (printer pixels).
    const TRect& PrinterRect() const { return printerRect_; }
    bool DocStarted() const { return docStarted_; }
    // The title of the jobs: the storage's job title, else its title, else
    // "Sem título" (UTF-8).
    static std::string JobTitleOf(const TRLGraphicStorage& pages);

protected:
    void DoBeginDoc() override;
    void DoEndDoc() override;
    void DoNewPage() override;
    void DoDrawPage(TRLGraphicSurface& page) override;
    void DoAbortDoc() override;

private:
    // Ends the open job and starts another when the paper differs from the
    // open job's; nothing when it is the same.
    void SetupPage(int orientation, double paperWidth, double paperHeight);

    TRect printerRect_;
    bool docStarted_ = false;
    int pagesInJob_ = 0;  // pages drawn in the open job
    double paperWidth_ = 0;
    double paperHeight_ = 0;
    int orientation_ = 0;
};

// The program-wide spool filter, created on first use.
TRLSpoolFilter& SharedSpoolFilter();

}  // namespace vrel
