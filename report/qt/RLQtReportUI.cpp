#include "report/qt/RLQtReportUI.h"

#include <QGuiApplication>
#include <memory>

#include "report/RLConsts.h"
#include "report/RLPrinters.h"
#include "report/qt/RLPreviewForm.h"
#include "report/qt/RLQtDialogs.h"
#include "report/qt/RLQtFeedBack.h"
#include "report/qt/RLQtPrinterBackend.h"

namespace vrel {

void InstallQtReportUI(bool interactive) {
    if (QGuiApplication::instance()) GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLQtPrinterBackend>());
    if (!interactive) {
        TRLComponentFactory::SetCreateComponentHook(nullptr);
        return;
    }
    TRLComponentFactory::SetCreateComponentHook(
        [](const TComponentClass& cls, TComponent* owner, TComponent*& component) {
            if (cls.Name == "TfrmRLFeedBack")
                component = new TfrmRLFeedBackQt(owner);
            else if (cls.Name == "TRLPrintDialog")
                component = new TRLQtPrintDialog(owner);
            else if (cls.Name == "TRLSaveDialog")
                component = new TRLQtSaveDialog(owner);
            else if (cls.Name == "TRLPreviewForm")
                component = new TRLQtPreviewLauncher(owner);
        });
}

}  // namespace vrel
