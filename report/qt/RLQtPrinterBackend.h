// The printing back-end on Qt's print support: the print queues Qt sees (over
// CUPS), the default queue, paper, orientation, unprintable margins, copies
// and duplex; a job is drawn through QPrinter into a PDF at 600 dots per inch
// and then handed to the queue (or, printing to a file, written there).
#pragma once

#include <QPrinter>
#include <memory>
#include <string>
#include <vector>

#include "report/RLPrinters.h"

class QPainter;

namespace vrel {

class TRLQtCanvas;

class TRLQtPrinterBackend : public IRLPrinterBackend {
public:
    static constexpr int kResolution = 600;

    TRLQtPrinterBackend();
    ~TRLQtPrinterBackend() override;

    // Printing to a file: the jobs are written as PDF, the first to this name
    // and each further one of the same run with "-2", "-3"... before the
    // extension. Empty: jobs go to the selected queue. Without queues the
    // list then offers one entry, "PDF".
    void SetOutputFileName(const std::string& fileName);
    const std::string& OutputFileName() const { return outputFileName_; }
    // The files written by the jobs since the last SetOutputFileName.
    const std::vector<std::string>& WrittenFiles() const { return written_; }
    // Time allowed to each exchange with the print server.
    int TimeoutMs = 30000;
    // Time allowed to each exchange when listing the queues (libcups tries a
    // silent server a few times: the listing ends within a few of these).
    int ListTimeoutMs = 2000;
    // Why the last listing found no queues ("" when the server answered).
    const std::string& ListingError() const { return listingError_; }

    std::vector<std::string> Printers() override;
    void Refresh() override;
    int PrinterIndex() const override { return index_; }
    void SetPrinterIndex(int index) override;
    std::string LookupPort(int index) override;
    int Copies() const override { return copies_; }
    void SetCopies(int copies) override { copies_ = copies; }
    TRLDevMode* DevMode() override { return index_ >= 0 ? &mode_ : nullptr; }
    int MaxPaperExtent() override;
    void SetLandscape(bool landscape) override { landscape_ = landscape; }
    bool Landscape() const override { return landscape_; }
    bool SupportsDuplex() override;
    bool DeviceMetrics(TRLPrinterMetrics& metrics) override;
    void BeginDoc(const std::string& title) override;
    void NewPage() override;
    void EndDoc() override;
    void AbortDoc() override;
    TCanvas* Canvas() override;
    // A setup dialog over the current paper, orientation, copies and duplex;
    // the choices reach the next jobs. Without a window system (no Qt widgets
    // application) the settings are confirmed as they are.
    bool ExecuteSetup() override;

private:
    bool FileMode() const { return !outputFileName_.empty(); }
    std::string QueueName() const;
    // The paper of the device mode, in millimetres, portrait.
    void PaperMM(double& width, double& height) const;
    // The queue's unprintable margins (millimetres) for the paper.
    QMarginsF MinimumMargins() const;
    void CloseJob();

    std::vector<std::string> names_;
    std::string defaultName_;
    std::string listingError_;
    bool listed_ = false;
    int index_ = -1;
    int copies_ = 1;
    bool landscape_ = false;
    TRLDevMode mode_;
    std::string outputFileName_;
    std::vector<std::string> written_;
    std::string title_;
    std::string spoolFile_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<TRLQtCanvas> canvas_;
};

}  // namespace vrel
