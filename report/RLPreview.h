// Preview control, preview window and the print and save dialogs come with a
// later version. Each stand-in constructs and raises ERLNotAvailable, naming
// itself, when it is used.
#pragma once

#include <string>

#include "platform/Component.h"
#include "report/RLFilters.h"

namespace vrel {

class TRLGraphicStorage;

class TRLPreview : public TComponent {
public:
    using TComponent::TComponent;
    void SetPages(TRLGraphicStorage* pages);
};

// Shows the pages in the preview window.
void ShowPreviewWindow(TRLGraphicStorage& pages, bool modal);

class TRLPrintDialog : public TComponent {
public:
    using TComponent::TComponent;
    bool Execute();
};

class TRLSaveDialog : public TComponent {
public:
    using TComponent::TComponent;
    bool Execute();
};

}  // namespace vrel
