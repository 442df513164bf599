/*
 * Gives the shared printer wrapper a Qt backend when an application object exists, and sets or
 * clears the factory hook through which the engine's dialogs, preview and progress window become
 * Qt ones.
 */
#include "report/qt/RLQtReportUI.h"

#include <QGuiApplication>
#include <QThread>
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
        // Clears the hook, so an earlier interactive installation does not keep opening windows.
        TRLComponentFactory::SetCreateComponentHook(nullptr);
        return;
    }
    // The hook matches on class name and fills in the component with the given owner; for other
    // names it leaves it untouched. It captures nothing, so it stays valid after this function
    // returns.
    TRLComponentFactory::SetCreateComponentHook(
        [](const TComponentClass& cls, TComponent* owner, TComponent*& component) {
            // widgets live on the GUI thread only: a report prepared or
            // filtered on another thread keeps the engine's silent progress
            // object and its headless dialogs
            const QCoreApplication* app = QCoreApplication::instance();
            if (!app || QThread::currentThread() != app->thread()) return;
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
