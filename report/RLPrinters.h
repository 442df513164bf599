// The engine's single door to the printer: a program-wide wrapper over a
// printing back-end. The wrapper keeps the rules of its own (printer entries
// "name|port" with the port looked up once, name matching before " on ",
// duplex bits, paper codes, the metrics and their defaults); the back-end
// enumerates printers, holds the device mode and runs the print jobs. The
// default back-end is a machine without printers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/StringList.h"

namespace vrel {

class TCanvas;

// A printer that is missing, refuses a job or fails while printing.
VREL_DECLARE_EXCEPTION(ERLPrinterError, Exception);

struct TRLPrinterMetrics {
    int PPIX = 0, PPIY = 0;
    int PhysicalWidth = 0, PhysicalHeight = 0;
    int MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
    int ClientWidth = 0, ClientHeight = 0;
};

enum TRLPrintOddEvenPages : std::uint8_t { odOddPagesOnly, odEvenPagesOnly, odAllPages };

// Field bits and values of the device mode the wrapper writes.
constexpr std::uint32_t DM_ORIENTATION = 1;
constexpr std::uint32_t DM_PAPERSIZE = 2;
constexpr std::uint32_t DM_PAPERLENGTH = 4;
constexpr std::uint32_t DM_PAPERWIDTH = 8;
constexpr std::uint32_t DM_DUPLEX = 4096;

struct TRLDevMode {
    std::uint32_t Fields = 0;
    int PaperSize = 0;
    int PaperWidth = 0;   // tenths of a millimetre
    int PaperLength = 0;  // tenths of a millimetre
    int Orientation = 1;
    int Duplex = 1;
};

// What the wrapper needs of a printing system.
class IRLPrinterBackend {
public:
    virtual ~IRLPrinterBackend() = default;
    // The printers' entry texts, in the system's order.
    virtual std::vector<std::string> Printers() = 0;
    virtual void Refresh() = 0;
    // -1 lets the back-end choose (no printer selected).
    virtual int PrinterIndex() const = 0;
    virtual void SetPrinterIndex(int index) = 0;
    // The port of the printer (raises when the printer cannot be opened).
    virtual std::string LookupPort(int index) = 0;
    virtual int Copies() const = 0;
    virtual void SetCopies(int copies) = 0;
    // The current printer's device mode; nullptr when it has none.
    virtual TRLDevMode* DevMode() = 0;
    // The driver's largest paper width in tenths of a millimetre; 0 when it names none.
    virtual int MaxPaperExtent() = 0;
    virtual void SetLandscape(bool landscape) = 0;
    virtual bool Landscape() const = 0;
    virtual bool SupportsDuplex() = 0;
    // The device metrics of the current printer; false when there is no device.
    virtual bool DeviceMetrics(TRLPrinterMetrics& metrics) = 0;
    // Starts a job titled (UTF-8) `title`; the canvas is valid until the job ends.
    virtual void BeginDoc(const std::string& title) = 0;
    virtual void NewPage() = 0;
    // Ends the job and hands it to the printer; raises ERLPrinterError when
    // the printer refuses it.
    virtual void EndDoc() = 0;
    // Ends the job without printing it (a cancelled or failed run).
    virtual void AbortDoc() { EndDoc(); }
    // The open job's canvas (device pixels, origin at the printable area's
    // top-left corner); nullptr without an open job or a drawing device.
    virtual TCanvas* Canvas() { return nullptr; }
    // Lets the person change the current printer's paper, orientation and
    // the like for the next jobs; false when the setup failed. A back-end
    // with nothing to show keeps the settings as they are.
    virtual bool ExecuteSetup() { return true; }
};

// A machine with no printer installed.
class TRLNullPrinterBackend : public IRLPrinterBackend {
public:
    std::vector<std::string> Printers() override { return {}; }
    void Refresh() override {}
    int PrinterIndex() const override { return -1; }
    void SetPrinterIndex(int) override {}
    std::string LookupPort(int) override { return std::string(); }
    int Copies() const override { return copies_; }
    void SetCopies(int copies) override { copies_ = copies; }
    TRLDevMode* DevMode() override { return nullptr; }
    int MaxPaperExtent() override { return 0; }
    void SetLandscape(bool landscape) override { landscape_ = landscape; }
    bool Landscape() const override { return landscape_; }
    bool SupportsDuplex() override { return false; }
    bool DeviceMetrics(TRLPrinterMetrics&) override { return false; }
    void BeginDoc(const std::string&) override;
    void NewPage() override {}
    void EndDoc() override {}

private:
    int copies_ = 1;
    bool landscape_ = false;
};

class TRLPrinterWrapper {
public:
    explicit TRLPrinterWrapper(std::unique_ptr<IRLPrinterBackend> backend);
    // Replaces the back-end (the list is rebuilt on next use).
    void SetBackend(std::unique_ptr<IRLPrinterBackend> backend);
    IRLPrinterBackend& Backend() { return *backend_; }

    // Entries "name|port" ("?" until the port was looked up).
    TStringList& Printers();
    void Refresh();
    int PrinterIndex();
    void SetPrinterIndex(int value);
    std::string PrinterName();
    // Selects the printer of that name (the part before " on "; case
    // ignored). False when no installed printer has it: the selection then
    // stays as it was.
    bool SetPrinterName(const std::string& value);
    std::string PrinterPort();
    // The name shown for entry i: "" for -1; the name when the port is the
    // name or unknown; else name, " ", the locale "at", " ", port.
    std::string PrinterDisplayName(int index);
    int Copies() const { return backend_->Copies(); }
    void SetCopies(int value) { backend_->SetCopies(value); }
    bool SupportsDuplex() { return Available() && backend_->SupportsDuplex(); }
    bool Duplex();
    void SetDuplex(bool value);
    TRLPrintOddEvenPages OddEven = odAllPages;
    bool SetupEnabled() const { return true; }
    bool ExecuteSetup() { return backend_->ExecuteSetup(); }

    void SetPaperSize(double paperWidthMM, double paperHeightMM, bool orientationLandscape, bool forceEmulation,
                      bool setPaperBin);
    double CustomWidth() const { return customWidth_; }
    double CustomHeight() const { return customHeight_; }
    void LoadMetrics(TRLPrinterMetrics& metrics);

    // Raises LS_PrinterNotFoundStr when no printer is available; the
    // canvas font then measures at the device's vertical resolution.
    void BeginDoc(const std::string& title);
    void NewPage() { backend_->NewPage(); }
    void EndDoc();
    void AbortDoc();
    // The open job's canvas; raises ERLPrinterError when there is none.
    TCanvas& Canvas();

private:
    // Selects printer 0 when none is selected and the list is not empty;
    // true when a printer is selected then.
    bool Available();

    std::unique_ptr<IRLPrinterBackend> backend_;
    std::unique_ptr<TStringList> printers_;
    double customWidth_ = 0;
    double customHeight_ = 0;
};

// The program-wide wrapper, created on first use over the null back-end.
TRLPrinterWrapper& GetSharedPrinterWrapper();

}  // namespace vrel
