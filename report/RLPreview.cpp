#include "report/RLPreview.h"

#include "report/RLConsts.h"
#include "report/RLPrinters.h"

namespace vrel {

namespace {

// A component made through the factory under the class name, as the type
// wanted; a hook that answers with something else is ignored.
template <typename T>
std::unique_ptr<T> CreateThroughFactory(const char* className, TComponent* owner) {
    const TComponentClass cls{className, [](TComponent* o) -> TComponent* { return new T(o); }};
    TComponent* component = nullptr;
    TRLComponentFactory::CreateComponent(cls, owner, component);
    if (auto* wanted = dynamic_cast<T*>(component)) return std::unique_ptr<T>(wanted);
    delete component;
    return std::make_unique<T>(owner);
}

}  // namespace

TRLPrintDialog::TRLPrintDialog(TComponent* owner) : TComponent(owner) {
    Options.Include(rpoPrintToFile);
    Options.Include(rpoPageNums);
    Options.Include(rpoSelection);
    Options.Include(rpoWarning);
    Options.Include(rpoDisablePrintToFile);
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    Copies = printer.Copies();
    Duplex = printer.SupportsDuplex() && printer.Duplex();
}

std::unique_ptr<TRLPrintDialog> TRLPrintDialog::Create(TComponent* owner) {
    return CreateThroughFactory<TRLPrintDialog>("TRLPrintDialog", owner);
}

void TRLPrintDialog::SetMaxPage(int value) {
    if (ToPage == maxPage_) ToPage = value;
    maxPage_ = value;
}

TRLSaveDialog::TRLSaveDialog(TComponent* owner) : TComponent(owner) {}

std::unique_ptr<TRLSaveDialog> TRLSaveDialog::Create(TComponent* owner) {
    return CreateThroughFactory<TRLSaveDialog>("TRLSaveDialog", owner);
}

void TRLSaveDialog::SetMaxPage(int value) {
    if (ToPage == maxPage_) ToPage = value;
    maxPage_ = value;
}

void TRLCustomPreviewForm::ShowPages(TRLGraphicStorage&, const TRLPreviewRequest&) {
    throw ERLNoScreen(ActiveLocaleStrings().LS_PreviewStr + ": there is no screen to show the pages on");
}

void PreviewPages(TRLGraphicStorage& pages, const TRLPreviewRequest& request) {
    // the form opens a window that lives until it is closed (a modal one has
    // closed when ShowPages returns); the form itself is not needed after
    const std::unique_ptr<TRLCustomPreviewForm> form =
        CreateThroughFactory<TRLCustomPreviewForm>("TRLPreviewForm", nullptr);
    form->ShowPages(pages, request);
}

}  // namespace vrel
