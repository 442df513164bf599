// A printer for the tests that print: one installed printer with the device
// metrics a test gives, put into the program-wide printer wrapper for a scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/RLPrinters.h"

namespace vrel::test {

class MetricsPrinter : public IRLPrinterBackend {
public:
    explicit MetricsPrinter(const TRLPrinterMetrics& metrics) : metrics_(metrics) {}
    std::vector<std::string> Printers() override { return {"Balcão"}; }
    void Refresh() override {}
    int PrinterIndex() const override { return index_; }
    void SetPrinterIndex(int i) override { index_ = i; }
    std::string LookupPort(int) override { return "LPT1:"; }
    int Copies() const override { return copies_; }
    void SetCopies(int c) override { copies_ = c; }
    TRLDevMode* DevMode() override { return &mode_; }
    int MaxPaperExtent() override { return 0; }
    void SetLandscape(bool l) override { landscape_ = l; }
    bool Landscape() const override { return landscape_; }
    bool SupportsDuplex() override { return false; }
    bool DeviceMetrics(TRLPrinterMetrics& m) override {
        m = metrics_;
        return true;
    }
    void BeginDoc(const std::string&) override {}
    void NewPage() override {}
    void EndDoc() override {}

private:
    TRLPrinterMetrics metrics_;
    int index_ = -1;
    int copies_ = 1;
    bool landscape_ = false;
    TRLDevMode mode_;
};

// Installs a printer with the metrics in the shared wrapper; the machine
// without printers comes back at the end of the scope.
class PrinterInstalled {
public:
    explicit PrinterInstalled(const TRLPrinterMetrics& metrics) {
        GetSharedPrinterWrapper().SetBackend(std::make_unique<MetricsPrinter>(metrics));
    }
    ~PrinterInstalled() { GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLNullPrinterBackend>()); }
    PrinterInstalled(const PrinterInstalled&) = delete;
    PrinterInstalled& operator=(const PrinterInstalled&) = delete;
};

}  // namespace vrel::test
