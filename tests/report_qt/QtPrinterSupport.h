// The Qt printer back-end put into the program-wide wrapper for a scope; the
// machine without printers comes back at the end.
#pragma once

#include <memory>
#include <string>

#include "report/RLConsts.h"
#include "report/RLPrinters.h"
#include "report/qt/RLQtReportUI.h"
#include "report/qt/RLQtPrinterBackend.h"

namespace vrel::test {

class QtPrinterInstalled {
public:
    // Printing to `outputFile` when given, else to the queues Qt sees.
    explicit QtPrinterInstalled(const std::string& outputFile = "") {
        auto backend = std::make_unique<TRLQtPrinterBackend>();
        backend->TimeoutMs = 10000;
        if (!outputFile.empty()) backend->SetOutputFileName(outputFile);
        printer = backend.get();
        GetSharedPrinterWrapper().SetBackend(std::move(backend));
    }
    ~QtPrinterInstalled() { GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLNullPrinterBackend>()); }
    QtPrinterInstalled(const QtPrinterInstalled&) = delete;
    QtPrinterInstalled& operator=(const QtPrinterInstalled&) = delete;
    TRLQtPrinterBackend* printer = nullptr;
};

// The Qt report windows (and printing through Qt) installed for a scope.
struct QtWindowsInstalled {
    QtWindowsInstalled() { InstallQtReportUI(true); }
    ~QtWindowsInstalled() {
        TRLComponentFactory::SetCreateComponentHook(nullptr);
        GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLNullPrinterBackend>());
    }
    QtWindowsInstalled(const QtWindowsInstalled&) = delete;
    QtWindowsInstalled& operator=(const QtWindowsInstalled&) = delete;
};

}  // namespace vrel::test
