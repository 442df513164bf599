// The screen side of the engine, seen from the engine: the print and save
// dialogs' settings and results, the preview window's request and the
// interface of a control that shows pages. The forms themselves live with the
// toolkit (report/qt) and reach the engine through the component factory
// (class names "TRLPrintDialog", "TRLSaveDialog", "TRLPreviewForm"). Without
// them - a run with no screen - the print dialog confirms the settings as
// they stand, the save dialog confirms the file name it was given, and a
// preview window raises ERLNoScreen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Set.h"
#include "report/RLFilters.h"

namespace vrel {

class TRLGraphicStorage;

// A preview asked for where there is no screen to show it on.
VREL_DECLARE_EXCEPTION(ERLNoScreen, Exception);

// A control that shows the pages of a storage (the preview control).
class IRLPagesView {
public:
    virtual ~IRLPagesView() = default;
    virtual void SetPages(TRLGraphicStorage* pages) = 0;
};

enum TRLPrintDialogOption : std::uint8_t {
    rpoPrintToFile, rpoPageNums, rpoSelection, rpoWarning, rpoHelp, rpoDisablePrintToFile
};
using TRLPrintDialogOptions = TSet<TRLPrintDialogOption, 6>;
enum TRLPrintRange : std::uint8_t { rprAllPages, rprSelection, rprPageNums };
using TRLSaveRange = TRLPrintRange;

class TRLPrintDialog : public TComponent {
public:
    explicit TRLPrintDialog(TComponent* owner = nullptr);
    // The dialog the installed forms give (through the component factory),
    // else this headless one.
    static std::unique_ptr<TRLPrintDialog> Create(TComponent* owner);

    // Shows the dialog; true when confirmed. The headless dialog confirms
    // at once and changes nothing.
    virtual bool Execute() { return true; }

    TRLPrintDialogOptions Options;
    int MinPage = 1;
    int FromPage = 1;
    int ToPage = 9999;
    int MaxPage() const { return maxPage_; }
    // ToPage follows when it stood at the old maximum.
    void SetMaxPage(int value);
    TRLPrintRange PrintRange = rprAllPages;
    std::string PageRanges;
    int Copies = 1;
    bool Duplex = false;
    bool PrintToFile = false;
    std::string FileName;
    TRLPageOrientation Orientation = poPortrait;
    int HelpContext = 0;

private:
    int maxPage_ = 9999;
};

class TRLSaveDialog : public TComponent {
public:
    explicit TRLSaveDialog(TComponent* owner = nullptr);
    static std::unique_ptr<TRLSaveDialog> Create(TComponent* owner);

    // The headless dialog confirms when it was given a file name.
    virtual bool Execute() { return !FileName.empty(); }

    std::string FileName;
    int MinPage = 1;
    int FromPage = 1;
    int ToPage = 9999;
    int MaxPage() const { return maxPage_; }
    void SetMaxPage(int value);
    TRLSaveRange SaveRange = rprAllPages;

private:
    int maxPage_ = 9999;
};

// How a preview window is opened.
struct TRLPreviewRequest {
    bool ShowModal = false;
    // Empty keeps the window's own caption.
    std::string Caption;
    int Position = 4;
    int HelpContext = 0;
    std::string HelpFile;
    // False: take show-modal from the engine-wide defaults.
    bool IgnoreDefaults = false;
};

// The preview window's engine side; the headless one raises ERLNoScreen.
class TRLCustomPreviewForm : public TComponent {
public:
    using TComponent::TComponent;
    virtual void ShowPages(TRLGraphicStorage& pages, const TRLPreviewRequest& request);
};

// Opens a preview window on the pages.
void PreviewPages(TRLGraphicStorage& pages, const TRLPreviewRequest& request);

}  // namespace vrel
