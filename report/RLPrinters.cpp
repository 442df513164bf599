/*
 * Puts the engine's printer rules on top of whichever back-end is installed. The back-end owns the
 * selected index, the device mode and the job, while the wrapper keeps the cached "name|port" list
 * and the last paper size asked for. Many calls pass through Available(), which may select printer
 * 0, so even a getter can change the selection. A job runs from BeginDoc to EndDoc or AbortDoc,
 * and both of these put the selected index back.
 */
#include "report/RLPrinters.h"

#include <algorithm>
#include <cmath>

#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLPaperSize.h"
#include "report/RLUtils.h"
#include "report/graphics/Canvas.h"

namespace vrel {

namespace {

// The part of a printer name before " on " (a network printer's host).
std::string NameBeforeOn(const std::string& name) {
    // The first " on " cuts, so "Laser on srv1" gives "Laser".
    const std::size_t at = name.find(" on ");
    return at == std::string::npos ? name : name.substr(0, at);
}

}  // namespace

void TRLNullPrinterBackend::BeginDoc(const std::string&) {
    // The wrapper's BeginDoc raises the same error earlier; this one meets callers that reach the
    // job through Backend().
    throw ERLPrinterError(ActiveLocaleStrings().LS_PrinterNotFoundStr);
}

TRLPrinterWrapper::TRLPrinterWrapper(std::unique_ptr<IRLPrinterBackend> backend) : backend_(std::move(backend)) {}

void TRLPrinterWrapper::SetBackend(std::unique_ptr<IRLPrinterBackend> backend) {
    backend_ = std::move(backend);
    // Names and looked-up ports belong to the old back-end. A list reference taken from Printers()
    // dangles after this, as it does after Refresh.
    printers_.reset();
}

TStringList& TRLPrinterWrapper::Printers() {
    if (!printers_) {
        printers_ = std::make_unique<TStringList>();
        // Looking up a port can raise, so each entry starts with "?" and PrinterPort fills it in
        // on demand.
        for (const std::string& entry : backend_->Printers()) printers_->Add(entry + "|?");
    }
    return *printers_;
}

void TRLPrinterWrapper::Refresh() {
    const int index = backend_->PrinterIndex();
    printers_.reset();
    backend_->Refresh();
    const int count = Printers().Count();
    // Keeps the position within the new list: index 4 with three printers left becomes 2, and an
    // empty list gives -1.
    backend_->SetPrinterIndex(std::min(index, count - 1));
}

bool TRLPrinterWrapper::Available() {
    if (backend_->PrinterIndex() == -1 && !Printers().Empty()) backend_->SetPrinterIndex(0);
    return backend_->PrinterIndex() != -1;
}

int TRLPrinterWrapper::PrinterIndex() {
    Available();
    return backend_->PrinterIndex();
}

void TRLPrinterWrapper::SetPrinterIndex(int value) {
    // Out-of-range values, -1 included, are ignored, so callers cannot deselect through here.
    if (value >= 0 && value < Printers().Count()) backend_->SetPrinterIndex(value);
}

std::string TRLPrinterWrapper::PrinterName() {
    const int index = PrinterIndex();
    if (index < 0 || index >= Printers().Count()) return std::string();
    return GetDelimitedField(Printers()[index], 1);
}

bool TRLPrinterWrapper::SetPrinterName(const std::string& value) {
    // Both sides are cut the same way, so "Laser on srv1" finds "laser|?"; the first match wins.
    const std::string wanted = NameBeforeOn(GetDelimitedField(value, 1));
    TStringList& list = Printers();
    for (int i = 0; i < list.Count(); ++i)
        if (SameText(NameBeforeOn(GetDelimitedField(list[i], 1)), wanted)) {
            SetPrinterIndex(i);
            return true;
        }
    return false;
}

std::string TRLPrinterWrapper::PrinterPort() {
    const int index = PrinterIndex();
    TStringList& list = Printers();
    if (index < 0 || index >= list.Count()) return std::string();
    std::string port = GetDelimitedField(list[index], 2);
    if (port == "?") {
        backend_->SetPrinterIndex(index);  // reloads the printer's default settings
        port = backend_->LookupPort(index);
        // Stored only after a successful lookup: if LookupPort raises, "?" stays and the next call
        // tries again.
        list.SetStrings(index, SetDelimitedField(list[index], 2, port));
    }
    return port;
}

std::string TRLPrinterWrapper::PrinterDisplayName(int index) {
    if (index < 0 || index >= Printers().Count()) return std::string();
    const std::string name = GetDelimitedField(Printers()[index], 1);
    // Reads the cached field without a lookup, so the bare name shows until PrinterPort has run
    // for this entry.
    const std::string port = GetDelimitedField(Printers()[index], 2);
    if (port == name || port == "?") return name;
    return name + " " + ActiveLocaleStrings().LS_AtStr + " " + port;
}

bool TRLPrinterWrapper::Duplex() {
    const TRLDevMode* mode = Available() ? backend_->DevMode() : nullptr;
    return mode && mode->Duplex != 1;
}

void TRLPrinterWrapper::SetDuplex(bool value) {
    TRLDevMode* mode = Available() ? backend_->DevMode() : nullptr;
    if (!mode) return;
    if (value) {
        // Duplex() tests this value and not the field bit: anything but 1 reads as two-sided.
        mode->Duplex = 2;
        mode->Fields |= DM_DUPLEX;
    } else {
        mode->Duplex = 1;
        mode->Fields &= ~DM_DUPLEX;
    }
}

void TRLPrinterWrapper::SetPaperSize(double paperWidthMM, double paperHeightMM, bool orientationLandscape, bool,
                                     bool) {
    const TRLResolvedPaper paper = ResolvePaperSize(paperWidthMM, paperHeightMM, orientationLandscape);
    if (Available()) {
        TRLDevMode* mode = backend_->DevMode();
        if (!mode) Abort();  // the driver gave no device settings: nothing can be set
        const std::uint32_t driverFields = mode->Fields;
        mode->PaperSize = paper.PaperCode;
        mode->Fields |= DM_PAPERSIZE;
        if (paper.PaperCode == 256) {
            // Only the low 16 bits limit the width, in tenths of a millimetre; a width of 210.5 mm
            // becomes 2105 if the limit allows.
            int extent = backend_->MaxPaperExtent() & 0xFFFF;
            if (extent == 0) extent = 32767;
            if (paper.Width != 0) {
                mode->Fields |= DM_PAPERWIDTH;
                mode->PaperWidth = std::min(RLRound(paper.Width * 10), extent);
            }
            if (paper.Height != 0) {
                mode->Fields |= DM_PAPERLENGTH;
                mode->PaperLength = std::min(RLRound(paper.Height * 10), 32767);
            }
        }
        // Orientation is written only if the driver had already flagged that field.
        if (driverFields & DM_ORIENTATION) {
            mode->Fields |= DM_ORIENTATION;
            mode->Orientation = paper.Orientation;
        }
    }
    // Reached without a printer too, so the landscape flag and the requested size are still
    // recorded.
    backend_->SetLandscape(paper.Orientation != 1);
    customWidth_ = paperWidthMM;
    customHeight_ = paperHeightMM;
}

void TRLPrinterWrapper::LoadMetrics(TRLPrinterMetrics& metrics) {
    // Filled locally so that a failed query cannot leave the caller half-written values.
    TRLPrinterMetrics m;
    bool ok = false;
    try {
        ok = Available() && backend_->DeviceMetrics(m);
    } catch (const std::exception&) {
        ok = false;  // printer problems never leave LoadMetrics
    }
    if (ok) {
        // The far margins are what remains: 2550 wide, 75 on the left and 2400 printable leave 75.
        m.MarginRight = m.PhysicalWidth - m.MarginLeft - m.ClientWidth;
        m.MarginBottom = m.PhysicalHeight - m.MarginTop - m.ClientHeight;
        metrics = m;
        return;
    }
    // Fallback page of 8.5 by 11 inches at 300 dots per inch, with quarter-inch margins.
    metrics = TRLPrinterMetrics{300, 300, 2550, 3300, 75, 75, 75, 75, 2400, 3150};
}

void TRLPrinterWrapper::BeginDoc(const std::string& title) {
    if (!Available()) throw ERLPrinterError(ActiveLocaleStrings().LS_PrinterNotFoundStr);
    backend_->BeginDoc(title);
    // A back-end without a drawing device returns null here, and the job goes on without font
    // scaling.
    if (TCanvas* canvas = backend_->Canvas()) {
        TRLPrinterMetrics metrics;
        LoadMetrics(metrics);
        canvas->Font.SetPixelsPerInch(metrics.PPIY);
    }
}

void TRLPrinterWrapper::EndDoc() {
    const int index = backend_->PrinterIndex();
    // The destructor restores the index even when EndDoc raises. It calls the back-end directly,
    // so -1 can be restored as well.
    struct TKeepIndex {
        IRLPrinterBackend& backend;
        int index;
        ~TKeepIndex() { backend.SetPrinterIndex(index); }
    } keep{*backend_, index};
    backend_->EndDoc();
}

void TRLPrinterWrapper::AbortDoc() {
    const int index = backend_->PrinterIndex();
    backend_->AbortDoc();
    backend_->SetPrinterIndex(index);
}

TCanvas& TRLPrinterWrapper::Canvas() {
    TCanvas* canvas = backend_->Canvas();
    if (!canvas) throw ERLPrinterError(ActiveLocaleStrings().LS_PrinterNotFoundStr);
    return *canvas;
}

TRLPrinterWrapper& GetSharedPrinterWrapper() {
    // Built once, on the first call; SetBackend swaps the back-end inside it, so references to the
    // wrapper stay valid.
    static TRLPrinterWrapper wrapper(std::make_unique<TRLNullPrinterBackend>());
    return wrapper;
}

}  // namespace vrel
