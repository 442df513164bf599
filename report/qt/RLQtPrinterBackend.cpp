/*
 * Draws each report job into a PDF through a QPrinter and QPainter, then either renames it to the
 * requested output file or submits it to a CUPS queue. The chosen index points into a cached list
 * of names, and paper, orientation, duplex and copies are held beside it until a job uses them. A
 * job runs BeginDoc, drawing on Canvas with NewPage between pages, then EndDoc to deliver or
 * AbortDoc to discard. The open printer object marks a job in progress: without it NewPage, EndDoc
 * and AbortDoc do nothing. DeviceMetrics and BeginDoc take paper and margins from the same
 * helpers, so measured and drawn pages agree.
 */
#include "report/qt/RLQtPrinterBackend.h"

#include <QApplication>
#include <QPageLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPageSize>
#include <QPainter>
#include <QDir>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "report/RLConsts.h"
#include "report/RLPaperSize.h"
#include "report/RLUtils.h"
#include "report/qt/RLCupsJob.h"
#include "report/qt/RLQtCanvas.h"

namespace vrel {

namespace {

// Stands in the list for a queue when there is none; LookupPort compares against it to avoid
// asking CUPS for its address.
constexpr const char* kFilePrinter = "PDF";

// "name.pdf", job 2 -> "name-2.pdf".
std::string NumberedFileName(const std::string& fileName, std::size_t job) {
    if (job <= 1) return fileName;
    const std::string ext = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - ext.size()) + "-" + std::to_string(job) + ext;
}

// Rounds to the nearest dot: an A4 sheet of 210 x 297 mm becomes 4961 x 7016.
int ToDevice(double mm) { return static_cast<int>(std::lround(mm * TRLQtPrinterBackend::kResolution / 25.4)); }

// The folder where a job the queue did not take is kept: one of its own in
// the user's documents, where a person looks for a file.
std::filesystem::path RefusedJobsFolder() {
    // Qt may return an empty path here, and the home folder then serves as the parent.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    return std::filesystem::path(documents.toStdString()) / "Impressões não realizadas";
}

// Keeps the spooled job of a refused print as "<title>.pdf" ("<title>-2.pdf"
// and so on beside earlier ones) in that folder, where a person finds it and
// can print it when the printer takes jobs again; the spooled file (a
// "~pg<number>.tmp" in the temporary folder) goes. The kept file is private
// to the user (0600), as the spooled file was: the invoices on it are. Its
// name is taken by creating it (so two refusals at once never share one),
// and the pages are written beside it and renamed over it, which keeps its
// mode. Returns the name the pages are kept under: the spooled file's own
// when they cannot be moved.
std::string KeepRefusedJob(const std::string& spool, const std::string& title) {
    // Runs while a print error is already being reported, so standard exceptions are swallowed and
    // the spool name is returned instead of hiding the first error.
    try {
        std::string name = TitleAsFileName(title);
        if (name.empty()) name = "Impressão";
        const std::filesystem::path folder = RefusedJobsFolder();
        std::filesystem::create_directories(folder);
        const std::string first = (folder / (name + ".pdf")).string();
        // Only a name already in use moves on to the next number; another error, or 1000 names
        // taken, leaves the pages in the spool file.
        for (std::size_t n = 1; n <= 1000; ++n) {
            const std::string kept = NumberedFileName(first, n);
            const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                break;
            }
            ::close(fd);
            try {
                ReplaceFileBytes(kept, LoadFileBytes(spool));
            } catch (const std::exception&) {
                // Removes the empty file that reserved the name, so a failed copy leaves no blank
                // PDF behind; the spool is still whole.
                std::remove(kept.c_str());
                break;
            }
            // The spool goes only once the kept copy is written, so the pages exist in at least
            // one place throughout.
            std::remove(spool.c_str());
            return kept;
        }
    } catch (const std::exception&) {
    }
    return spool;
}

}  // namespace

// Starts on A4 and the default queue. Selecting it lists the queues, so construction itself talks
// to the print server.
TRLQtPrinterBackend::TRLQtPrinterBackend() {
    mode_.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    mode_.PaperSize = 9;  // A4
    SetPrinterIndex(-1);
}

// A job still open at destruction is discarded, not printed.
TRLQtPrinterBackend::~TRLQtPrinterBackend() { AbortDoc(); }

// Clearing the written files restarts the numbering at the plain name. The list is rebuilt because
// the "PDF" entry depends on file mode, and an index that no longer fits it falls back to the
// default.
void TRLQtPrinterBackend::SetOutputFileName(const std::string& fileName) {
    outputFileName_ = fileName;
    written_.clear();
    listed_ = false;
    if (index_ < 0 || index_ >= static_cast<int>(Printers().size())) SetPrinterIndex(-1);
}

// Asks the server once and keeps the answer until listed_ is cleared. An empty answer is kept too,
// so a silent server does not cost a time-out on each call.
std::vector<std::string> TRLQtPrinterBackend::Printers() {
    if (!listed_) {
        names_.clear();
        // listed through the server with a time-out: Qt's own listing waits as long as the server lets it
        names_ = CupsPrinterNames(ListTimeoutMs, defaultName_, listingError_);
        if (names_.empty() && FileMode()) names_.push_back(kFilePrinter);
        listed_ = true;
    }
    return names_;
}

// Contacts nobody: the next Printers() call does the listing, and QueueName() reads the old names
// until then.
void TRLQtPrinterBackend::Refresh() { listed_ = false; }

// A negative index asks for the default; one past the end of the list selects nothing, stored as
// -1.
void TRLQtPrinterBackend::SetPrinterIndex(int index) {
    const std::vector<std::string> names = Printers();
    if (index < 0) {
        // the system's default queue, else none
        const std::string wanted = defaultName_;
        const auto at = std::find(names.begin(), names.end(), wanted);
        // When the default is not listed, file mode takes the first entry, since it needs some
        // selection before BeginDoc accepts a job.
        index = at != names.end() ? static_cast<int>(at - names.begin()) : (FileMode() && !names.empty() ? 0 : -1);
    }
    if (index >= static_cast<int>(names.size())) index = -1;
    // Choosing the same index again keeps the duplex setting already made; index_ is therefore
    // assigned only after this comparison.
    if (index != index_) {
        // a newly chosen printer starts from its own defaults
        mode_.Duplex = 1;
        mode_.Fields &= ~DM_DUPLEX;
        if (index >= 0) {
            const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names[index]));
            // Duplex 1 means one-sided and 2 turns on the long edge; the DM_DUPLEX flag is set
            // only for the latter.
            if (info.defaultDuplexMode() == QPrinter::DuplexLongSide) {
                mode_.Duplex = 2;
                mode_.Fields |= DM_DUPLEX;
            }
        }
    }
    index_ = index;
}

// Reads the cached names without listing, and gives an empty string when the index does not fit
// them.
std::string TRLQtPrinterBackend::QueueName() const {
    return index_ >= 0 && index_ < static_cast<int>(names_.size()) ? names_[index_] : std::string();
}

// Falls back to the entry's own name when no device address is known, so a valid index gives its
// caller something to show.
std::string TRLQtPrinterBackend::LookupPort(int index) {
    const std::vector<std::string> names = Printers();
    if (index < 0 || index >= static_cast<int>(names.size())) return std::string();
    const std::string uri = names[index] == kFilePrinter ? std::string() : CupsDeviceUri(names[index]);
    return uri.empty() ? names[index] : uri;
}

// Gives the width of the largest sheet in tenths of a millimetre (297 mm gives 2970), or 0 when
// the queue is unknown or reports no size.
int TRLQtPrinterBackend::MaxPaperExtent() {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(QueueName()));
    if (info.isNull()) return 0;
    const QPageSize largest = info.maximumPhysicalPageSize();
    return largest.isValid() ? static_cast<int>(std::lround(largest.size(QPageSize::Millimeter).width() * 10)) : 0;
}

bool TRLQtPrinterBackend::SupportsDuplex() {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(QueueName()));
    if (info.isNull()) return false;
    const QList<QPrinter::DuplexMode> modes = info.supportedDuplexModes();
    // Automatic duplex counts as support as well, though a queue may not list the long edge by
    // itself.
    return modes.contains(QPrinter::DuplexLongSide) || modes.contains(QPrinter::DuplexAuto);
}

// A4 is filled in first, so an unlisted paper code or a missing custom measure still gives a
// usable sheet.
void TRLQtPrinterBackend::PaperMM(double& width, double& height) const {
    width = 210;
    height = 297;
    // Code 256 takes its size from the mode, in tenths of a millimetre: 2100 gives 210. Each side
    // falls back to A4 on its own when not positive.
    if (mode_.PaperSize == 256) {
        if (mode_.PaperWidth > 0) width = mode_.PaperWidth / 10.0;
        if (mode_.PaperLength > 0) height = mode_.PaperLength / 10.0;
        return;
    }
    for (int i = 0; i < RLPaperSizeCount; ++i) {
        const TRLPaperInfo& paper = PaperInfo(static_cast<TRLPaperSize>(i));
        if (paper.SystemCode == mode_.PaperSize) {
            width = paper.Width;
            height = paper.Height;
            return;
        }
    }
}

QMarginsF TRLQtPrinterBackend::MinimumMargins() const {
    // A PDF file has no unprintable edge, and without a queue there is nothing to ask, so all four
    // margins are zero.
    if (FileMode() || QueueName().empty()) return QMarginsF();
    double w = 0, h = 0;
    PaperMM(w, h);
    // This printer object is never painted on; it exists to have Qt report the queue's margins for
    // this paper and orientation.
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(QString::fromStdString(QueueName()));
    probe.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    probe.setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The margins come in the layout's own unit, so they are converted below: 18 points become 18
    // * 25.4 / 72 = 6.35 mm.
    const QPageLayout layout = probe.pageLayout();
    QMarginsF m = layout.minimumMargins();
    // the layout's units to millimetres
    const double factor = layout.units() == QPageLayout::Millimeter ? 1.0
                          : layout.units() == QPageLayout::Point ? 25.4 / 72.0
                          : layout.units() == QPageLayout::Inch  ? 25.4
                                                                 : 1.0;
    return QMarginsF(m.left() * factor, m.top() * factor, m.right() * factor, m.bottom() * factor);
}

bool TRLQtPrinterBackend::DeviceMetrics(TRLPrinterMetrics& metrics) {
    if (index_ < 0) return false;
    double w = 0, h = 0;
    PaperMM(w, h);
    // PaperMM answers in portrait, so the sides are swapped here; the margins need no swap because
    // the probe was already turned.
    if (landscape_) std::swap(w, h);
    const QMarginsF margins = MinimumMargins();
    metrics.PPIX = metrics.PPIY = kResolution;
    metrics.PhysicalWidth = ToDevice(w);
    metrics.PhysicalHeight = ToDevice(h);
    metrics.MarginLeft = ToDevice(margins.left());
    metrics.MarginTop = ToDevice(margins.top());
    // The printable width is what both side margins leave: A4 with 6.35 mm on each side gives 4961
    // - 150 - 150 = 4661 dots.
    metrics.ClientWidth = metrics.PhysicalWidth - metrics.MarginLeft - ToDevice(margins.right());
    metrics.ClientHeight = metrics.PhysicalHeight - metrics.MarginTop - ToDevice(margins.bottom());
    return true;
}

void TRLQtPrinterBackend::BeginDoc(const std::string& title) {
    // An unfinished job is thrown away before the new one takes over its spool name and painter.
    AbortDoc();
    if (index_ < 0) throw ERLPrinterError("Nenhuma impressora selecionada");
    title_ = title;
    double w = 0, h = 0;
    PaperMM(w, h);
    // The number follows the files already written, so after two finished jobs the third gets
    // "-3".
    const std::string target = FileMode() ? NumberedFileName(outputFileName_, written_.size() + 1) : NewTempFileName();
    // Pages are drawn under a ".part" name, so the target name appears only when the document is
    // complete.
    spoolFile_ = FileMode() ? target + ".part" : target;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(spoolFile_));
    printer_->setResolution(kResolution);
    printer_->setDocName(QString::fromStdString(title));
    printer_->setCreator(QStringLiteral("vrel"));
    // Puts the drawing origin at the printable corner instead of the sheet's corner, matching the
    // client area given by DeviceMetrics.
    printer_->setFullPage(false);
    // The page size is passed in portrait and turned by the orientation. The queue's margins are
    // given explicitly because this printer writes a PDF and does not know the queue.
    const QPageLayout layout(QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                             landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait, MinimumMargins(),
                             QPageLayout::Millimeter);
    printer_->setPageLayout(layout);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        // The painter goes before the printer it was to draw on; with printer_ null, a later
        // EndDoc or AbortDoc finds no job.
        painter_.reset();
        printer_.reset();
        std::remove(spoolFile_.c_str());
        throw ERLPrinterError("O trabalho de impressão \"" + title + "\" não pôde ser iniciado em " + spoolFile_);
    }
    canvas_ = std::make_unique<TRLQtCanvas>(*painter_);
}

// Returns false only when no printer is selected; a cancelled dialog also returns true.
bool TRLQtPrinterBackend::ExecuteSetup() {
    if (index_ < 0) return false;
    // Widgets need a full QApplication; with a lesser application object the dialog is skipped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("RLPrinterSetupDialog"));
    dialog.setWindowTitle(QString::fromStdString(QueueName()));
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("ComboBoxPaper"));
    // Runs parallel to the rows of the paper box, so a row number finds its code again after the
    // dialog closes.
    std::vector<int> codes;
    for (int i = 0; i < RLPaperSizeCount; ++i) {
        const TRLPaperInfo& info = PaperInfo(static_cast<TRLPaperSize>(i));
        // Leaves out entries without a system code, the custom size, and codes already listed,
        // keeping one row per code.
        if (info.SystemCode == 0 || info.SystemCode == 256 ||
            std::find(codes.begin(), codes.end(), info.SystemCode) != codes.end())
            continue;
        codes.push_back(info.SystemCode);
        paper->addItem(QString::fromUtf8(info.Description));
        if (info.SystemCode == mode_.PaperSize) paper->setCurrentIndex(paper->count() - 1);
    }
    // every caption in the engine's language, the buttons' too (Qt's own
    // texts of its standard buttons are English)
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    const auto text = [](const std::string& utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    auto* portrait = new QRadioButton(text(ls.LS_PaperOrientationPortrait), &dialog);
    portrait->setObjectName(QStringLiteral("RadioButtonPortrait"));
    auto* landscape = new QRadioButton(text(ls.LS_PaperOrientationLandscape), &dialog);
    landscape->setObjectName(QStringLiteral("RadioButtonLandscape"));
    (landscape_ ? landscape : portrait)->setChecked(true);
    auto* copies = new QSpinBox(&dialog);
    copies->setObjectName(QStringLiteral("SpinEditCopies"));
    copies->setRange(1, 999);
    // SetCopies stores its value unchecked, so zero or less is shown as one.
    copies->setValue(std::max(1, copies_));
    auto* duplex = new QCheckBox(text(ls.LS_Duplex), &dialog);
    duplex->setObjectName(QStringLiteral("CheckBoxDuplex"));
    duplex->setEnabled(SupportsDuplex());
    duplex->setChecked(duplex->isEnabled() && mode_.Duplex != 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(text(ls.LS_OkStr));
    buttons->button(QDialogButtonBox::Cancel)->setText(text(ls.LS_CancelStr));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(text(ls.LS_PagePaper + ":"), paper);
    form->addRow(portrait, landscape);
    form->addRow(text(ls.LS_CopiesStr + ":"), copies);
    form->addRow(duplex);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return true;  // cancelled: the settings stay
    if (paper->currentIndex() >= 0) {
        mode_.PaperSize = codes[static_cast<std::size_t>(paper->currentIndex())];
        mode_.Fields |= DM_PAPERSIZE;
    }
    landscape_ = landscape->isChecked();
    // Both records of the orientation are updated together, as metrics and page layout read
    // landscape_ and not the device mode.
    mode_.Orientation = landscape_ ? 2 : 1;
    copies_ = copies->value();
    // A queue without duplex leaves the stored setting alone, since the disabled box expresses no
    // choice.
    if (duplex->isEnabled()) {
        mode_.Duplex = duplex->isChecked() ? 2 : 1;
        if (duplex->isChecked()) mode_.Fields |= DM_DUPLEX;
        else mode_.Fields &= ~DM_DUPLEX;
    }
    return true;
}

void TRLQtPrinterBackend::NewPage() {
    if (printer_) printer_->newPage();
}

// Null unless a job is open; the pointer dies with EndDoc or AbortDoc, so callers must not keep
// it.
TCanvas* TRLQtPrinterBackend::Canvas() { return canvas_.get(); }

// Goes from user to used: the canvas refers to the painter and the painter to the printer. Ending
// the painter completes the PDF, so this must come before the file is renamed, sent or removed.
// spoolFile_ is left to the caller.
void TRLQtPrinterBackend::CloseJob() {
    canvas_.reset();
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
    printer_.reset();
}

void TRLQtPrinterBackend::EndDoc() {
    if (!printer_) return;
    CloseJob();
    // The member is cleared before delivery, so a throw below leaves no job state behind.
    const std::string spool = spoolFile_;
    spoolFile_.clear();
    if (FileMode()) {
        const std::string target = NumberedFileName(outputFileName_, written_.size() + 1);
        if (std::rename(spool.c_str(), target.c_str()) != 0) {
            std::remove(spool.c_str());
            throw ERLPrinterError("O arquivo " + target + " não pôde ser gravado");
        }
        // Recorded only after the rename succeeds, so a failed job does not use up a number.
        written_.push_back(target);
        return;
    }
    // Queue, copies and duplex are read now, so changes made while drawing still count, whereas
    // paper and margins were fixed in BeginDoc.
    TRLCupsJob job;
    job.Printer = QueueName();
    job.Title = title_;
    job.FileName = spool;
    job.Copies = copies_;
    job.Duplex = mode_.Duplex != 1;
    job.TimeoutMs = TimeoutMs;
    try {
        SubmitCupsJob(job);
    } catch (const ERLPrinterError& e) {
        // the pages are kept for another try, under a name a person can find
        throw ERLPrinterError(std::string(e.what()) + ". As páginas foram guardadas em " + KeepRefusedJob(spool, title_));
    }
    // Reached only when the submission did not throw; a refused job's file is dealt with by
    // KeepRefusedJob.
    std::remove(spool.c_str());
}

// Closes the PDF before deleting it, because ending the painter still writes to the file. Safe to
// repeat: a second call finds no printer.
void TRLQtPrinterBackend::AbortDoc() {
    if (!printer_) return;
    CloseJob();
    std::remove(spoolFile_.c_str());
    spoolFile_.clear();
}

}  // namespace vrel
