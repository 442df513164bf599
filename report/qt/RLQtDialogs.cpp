/*
 * Builds the engine's print, save, find and about windows from Qt widgets. The print and save
 * dialogs live only inside their Execute: widgets are filled from the object's fields, the form
 * runs modally, and the fields are written back after it is accepted. Both use the shared filter
 * list, and the print dialog also works on the shared printer wrapper while it is open. The find
 * dialog lasts longer: it hands each search to its OnFind handler and looks its own widgets up by
 * object name. Captions come from the active locale strings, apart from a few fixed ones.
 */
#include "report/qt/RLQtDialogs.h"

#include <algorithm>
#include <initializer_list>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLPrinters.h"
#include "report/qt/RLQtPrinterBackend.h"

namespace vrel {

namespace {

QString QStr(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string Std(const QString& text) { return text.toStdString(); }

// A number typed into an edit; 0 when it is not one.
int NumberOf(const QLineEdit* edit) {
    int value = 0;
    // Blanks around the number are accepted.
    return TryStrToInt(Trim(Std(edit->text())), value) ? value : 0;
}

// Page 0 stands for no page and shows as an empty edit, which NumberOf reads back as 0.
QString PageText(int page) { return page == 0 ? QString() : QString::number(page); }

template <typename T>
T* Make(QWidget* parent, const char* name) {
    // The parent owns the widget and deletes it. The name is also a key: the find dialog reaches
    // its widgets through it.
    T* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The width of a column of the design: `design`, or the widest size hint of
// the captions it holds when that is more.
int FitWidth(int design, std::initializer_list<const QWidget*> captions) {
    // The captions must have their texts before this is called, since a size hint follows the
    // text.
    int width = design;
    for (const QWidget* c : captions) width = std::max(width, c->sizeHint().width());
    return width;
}

// A control placed in a grid cell made as tall as its text needs, its top
// kept (the rows are 4 pixels apart).
void FitHeight(QWidget* control) {
    // Only ever grows the control, and has to come after the grid has placed it, because placing
    // sets the height again.
    control->resize(control->width(), std::max(control->height(), control->sizeHint().height()));
}

// The file a printed job goes to, asked through the file-save dialog; empty
// when the person cancels.
std::string ChooseOutputFile(QWidget* parent) {
    QFileDialog chooser(parent, QStr(ActiveLocaleStrings().LS_PrintToFileStr));
    chooser.setObjectName(QStringLiteral("PrintToFileDialog"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    // A name typed without an extension gets this one: "report" becomes "report.pdf".
    chooser.setDefaultSuffix(QStringLiteral("pdf"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::string();
    return Std(chooser.selectedFiles().constFirst());
}

// The next jobs go to `fileName` (one PDF per job), or to the selected queue
// when it is empty; a back-end that cannot write files is left as it is.
void DirectJobsTo(TRLPrinterWrapper& printer, const std::string& fileName) {
    auto* qt = dynamic_cast<TRLQtPrinterBackend*>(&printer.Backend());
    if (!qt) return;
    // The selected printer is remembered by name and chosen again after the refresh, since the
    // list is read anew and an index could then point at another printer.
    const std::string selected = printer.PrinterName();
    qt->SetOutputFileName(fileName);
    printer.Refresh();
    if (!selected.empty()) printer.SetPrinterName(selected);
}

}  // namespace

// ---- Grid ----------------------------------------------------------------------------

QRect TTableLayout::CellRect(int row, int col) const {
    // Columns may differ in width, so the widths before this one are added up; rows share one
    // height and are multiplied. With a left margin of 8, a first column of 75 and a spacing of 4,
    // column 1 starts at 87.
    int left = Margins.x();
    for (int c = 0; c < col && c < static_cast<int>(ColSizes.size()); ++c) left += ColSizes[c] + Spacing.x();
    const int top = Margins.y() + row * (LineHeight + Spacing.y());
    // A column past the end of the list gets width 0, so a control put there cannot be seen.
    const int width = col < static_cast<int>(ColSizes.size()) ? ColSizes[col] : 0;
    return QRect(left, top, width, LineHeight);
}

QRect TTableLayout::RangeRect(int row0, int col0, int row1, int col1) const {
    // The rectangle runs from the first cell's top left to the last cell's bottom right and takes
    // in the gaps between them: columns of 20 and 40 with a spacing of 4 give 64.
    const QRect a = CellRect(row0, col0), b = CellRect(row1, col1);
    return QRect(a.topLeft(), b.bottomRight());
}

void TTableLayout::Cell(int row, int col, QWidget* control) const {
    // A null control is skipped, so a row's list can leave a cell free.
    if (control) control->setGeometry(CellRect(row, col));
}

void TTableLayout::Range(int row0, int col0, int row1, int col1, QWidget* control) const {
    if (control) control->setGeometry(RangeRect(row0, col0, row1, col1));
}

void TTableLayout::Row(int row, const std::vector<QWidget*>& controls) const {
    // The place in the list is the column; a list shorter than the columns leaves the rest of the
    // row empty.
    for (std::size_t c = 0; c < controls.size(); ++c) Cell(row, static_cast<int>(c), controls[c]);
}

// ---- Print dialog ------------------------------------------------------------------

bool TRLQtPrintDialog::Execute() {
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    // The form lives on the stack and its children go with it. The handlers below can capture
    // locals by reference because they run while exec is still inside this function.
    QDialog form(QApplication::activeWindow());
    form.setObjectName(QStringLiteral("RLPrintDialog"));
    form.setWindowTitle(QStr(ls.LS_PrintStr));
    // Room for groups 560 wide with 8 pixels around them; the positions below are counted from
    // that border.
    form.setFixedSize(560 + 16, 280 + 16);
    const int b = 8;
    auto* groupPrinter = Make<QGroupBox>(&form, "GroupBoxPrinter");
    groupPrinter->setTitle(QStr(" " + ls.LS_PrinterStr + " "));
    groupPrinter->setGeometry(b, b, 560, 100);
    auto* groupPages = Make<QGroupBox>(&form, "GroupBoxPages");
    groupPages->setTitle(QStr(" " + ls.LS_PageRangeStr + " "));
    groupPages->setGeometry(b, b + 104, 240, 140);
    auto* groupCopies = Make<QGroupBox>(&form, "GroupBoxCopies");
    groupCopies->setTitle(QStr(" " + ls.LS_CopiesStr + " "));
    groupCopies->setGeometry(b + 244, b + 104, 560 - 244, 70);
    auto* groupDuplex = Make<QGroupBox>(&form, "GroupBoxDuplex");
    groupDuplex->setTitle(QStringLiteral("Duplex"));
    groupDuplex->setGeometry(b + 244, b + 178, 560 - 244, 70);

    TTableLayout grid;
    // Four margins kept in a QRect rather than a rectangle: x is the left one, y the top one, and
    // width is read further down as the right one. The 16 at the top leaves room for the group's
    // title.
    grid.Margins = QRect(8, 16, 8, 16);
    auto* labelName = Make<QLabel>(groupPrinter, "LabelPrinterName");
    labelName->setText(QStr(ls.LS_NameStr + ":"));
    auto* comboPrinters = Make<QComboBox>(groupPrinter, "ComboBoxPrinterNames");
    auto* buttonProps = Make<QPushButton>(groupPrinter, "ButtonProps");
    buttonProps->setText(QStr(ls.Ls_Propriedades));
    auto* labelFilter = Make<QLabel>(groupPrinter, "LabelUseFilter");
    labelFilter->setText(QStr(ls.LS_UseFilterStr + ":"));
    auto* comboFilters = Make<QComboBox>(groupPrinter, "ComboBoxFilters");
    auto* checkToFile = Make<QCheckBox>(groupPrinter, "CheckBoxPrintToFile");
    checkToFile->setText(QStr(ls.LS_PrintToFileStr));
    auto* labelOptions = Make<QLabel>(groupPrinter, "LabelOptions");
    auto* comboOptions = Make<QComboBox>(groupPrinter, "ComboBoxOptions");
    // The design's columns, widened where a caption needs more in the font
    // at hand (the lists give up what the captions take).
    {
        const int names = FitWidth(75, {labelName, labelFilter});
        const int right = FitWidth(150, {buttonProps, checkToFile});
        // What the outer columns gain is taken from the list between them: captions needing 95 and
        // 170 leave it 310 - 20 - 20 = 270. It never drops below 120.
        grid.SetColWidths({names, std::max(120, 310 - (names - 75) - (right - 150)), right});
    }
    grid.Row(0, {labelName, comboPrinters, buttonProps});
    grid.Row(1, {labelFilter, comboFilters, checkToFile});
    grid.Row(2, {labelOptions, comboOptions});
    FitHeight(buttonProps);
    // Hidden until showOptions meets a filter that has options.
    labelOptions->hide();
    comboOptions->hide();

    auto* radioAll = Make<QRadioButton>(groupPages, "RadioButtonPagesAll");
    radioAll->setText(QStr(ls.LS_AllStr));
    auto* radioInterval = Make<QRadioButton>(groupPages, "RadioButtonPagesInterval");
    radioInterval->setText(QStr(ls.LS_PagesStr));
    auto* labelFrom = Make<QLabel>(groupPages, "LabelFromPage");
    labelFrom->setText(QStr(ls.LS_RangeFromStr + ":"));
    auto* editFrom = Make<QLineEdit>(groupPages, "EditFromPage");
    auto* labelTo = Make<QLabel>(groupPages, "LabelToPage");
    labelTo->setText(QStr(ls.LS_RangeToStr + ":"));
    auto* editTo = Make<QLineEdit>(groupPages, "EditToPage");
    auto* radioSelection = Make<QRadioButton>(groupPages, "RadioButtonPagesSelect");
    radioSelection->setText(QStr(ls.LS_SelectionStr));
    auto* editSelection = Make<QLineEdit>(groupPages, "EditPageSelection");
    auto* labelHint = Make<QLabel>(groupPages, "LabelPageSelectionHint");
    labelHint->setText(QStr(ls.LS_PageSelectionHint));
    labelHint->setWordWrap(true);
    {
        // "de:" and "até:" whole; the page edits share what is left of the
        // group (the design gives them 40 pixels each)
        const int radios = FitWidth(85, {radioAll, radioInterval, radioSelection});
        const int from = FitWidth(20, {labelFrom}), to = FitWidth(20, {labelTo});
        // Five columns have four gaps. With a spacing of 4 the room is 240 - 16 - 16 = 208.
        const int room = 240 - grid.Margins.x() - grid.Margins.width() - 4 * grid.Spacing.x();
        // With 208 of room, captions of 85, 20 and 20 leave 41 for each edit, cut to 40; captions
        // of 110, 25 and 30 leave 21, raised to 24.
        const int edit = std::clamp((room - radios - from - to) / 2, 24, 40);
        grid.SetColWidths({radios, from, edit, to, edit});
    }
    grid.Row(0, {radioAll});
    grid.Row(1, {radioInterval, labelFrom, editFrom, labelTo, editTo});
    grid.Cell(2, 0, radioSelection);
    grid.Range(2, 1, 2, 4, editSelection);
    grid.Range(3, 0, 4, 4, labelHint);

    // The same grid serves the next group, since cell positions count from the corner of the group
    // that holds the control.
    grid.SetColWidths({130, 165});
    auto* labelCopies = Make<QLabel>(groupCopies, "LabelCopies");
    labelCopies->setText(QStr(ls.LS_NumberOfCopiesStr + ":"));
    auto* editCopies = Make<QLineEdit>(groupCopies, "EditCopies");
    auto* labelOdd = Make<QLabel>(groupCopies, "LabelOddPages");
    labelOdd->setText(QStr(ls.LS_OddPages + "/" + ls.LS_EvenPages + ":"));
    labelOdd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* comboOdd = Make<QComboBox>(groupCopies, "ComboBoxOddPages");
    // The order matters: the entries are set and read back by index, 0 for odd, 1 for even and 2
    // for both.
    comboOdd->addItems({QStr(ls.LS_OddPagesOnly), QStr(ls.LS_EvenPagesOnly), QStr(ls.LS_AllOddAndEven)});
    grid.Row(0, {labelCopies, editCopies});
    grid.Row(1, {labelOdd, comboOdd});
    grid.SetColWidths({200});
    auto* checkDuplex = Make<QCheckBox>(groupDuplex, "CheckBoxDuplex");
    checkDuplex->setText(QStr(ls.LS_Duplex));
    grid.Row(0, {checkDuplex});

    auto* buttonCancel = Make<QPushButton>(&form, "BitBtnCancel");
    buttonCancel->setText(QStr(ls.LS_CancelStr));
    auto* buttonOk = Make<QPushButton>(&form, "BitBtnOk");
    buttonOk->setText(QStr(ls.LS_OkStr));
    {
        // Both buttons take the wider caption's width and are placed from the right edge: at 75
        // wide, cancel starts at 493 and OK at 414.
        const int w = FitWidth(75, {buttonOk, buttonCancel});
        const int h = std::max(25, std::max(buttonOk->sizeHint().height(), buttonCancel->sizeHint().height()));
        buttonCancel->setGeometry(b + 560 - w, b + 104 + 140 + 4, w, h);
        buttonOk->setGeometry(buttonCancel->x() - 4 - w, buttonCancel->y(), w, h);
    }
    buttonOk->setDefault(true);
    QObject::connect(buttonOk, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(buttonCancel, &QPushButton::clicked, &form, &QDialog::reject);

    // printers
    printer.Refresh();
    // The list follows the wrapper's order, so a row number is also a printer index.
    for (int i = 0; i < printer.Printers().Count(); ++i) comboPrinters->addItem(QStr(printer.PrinterDisplayName(i)));
    // Done before the handler is connected: Qt makes the first entry added current by itself, and
    // the handler would then select printer 0 in the wrapper.
    comboPrinters->setCurrentIndex(printer.PrinterIndex());
    buttonProps->setEnabled(comboPrinters->currentIndex() >= 0);
    checkDuplex->setEnabled(printer.SupportsDuplex());
    // A choice reaches the shared wrapper at once, before OK, so that the properties button and
    // the duplex box deal with the printer now shown.
    QObject::connect(comboPrinters, &QComboBox::currentIndexChanged, [&](int index) {
        printer.SetPrinterIndex(index);
        buttonProps->setEnabled(printer.PrinterIndex() >= 0);
        checkDuplex->setEnabled(printer.SupportsDuplex());
        checkDuplex->setChecked(printer.SupportsDuplex() && printer.Duplex());
    });
    QObject::connect(buttonProps, &QPushButton::clicked, [&] {
        // Disabled while the setup runs, so that a second click cannot start another one.
        buttonProps->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ok = printer.ExecuteSetup();
        // The normal cursor and the button come back before a failure is reported, since the
        // message waits for an answer.
        QApplication::restoreOverrideCursor();
        buttonProps->setEnabled(true);
        if (!ok) QMessageBox::critical(&form, form.windowTitle(), QStr(ls.LS_PrintDialogError));
    });
    // filters: the default entry, then every print filter with a label
    std::vector<TRLCustomPrintFilter*> filters{nullptr};
    // The first entry belongs to the null filter. Each later entry is added to the list and to
    // `filters` together, so that one index serves both.
    comboFilters->addItem(QStr(ls.LS_DefaultStr));
    for (TRLCustomFilter* f : FilterList())
        if (auto* pf = dynamic_cast<TRLCustomPrintFilter*>(f); pf && !pf->GetDisplayLabel().empty()) {
            filters.push_back(pf);
            comboFilters->addItem(QStr(pf->GetDisplayLabel()));
        }
    int selectedFilter = 0;
    // A selected filter that is not in the list leaves the default entry chosen.
    for (std::size_t i = 1; i < filters.size(); ++i)
        if (filters[i] == SelectedFilter()) selectedFilter = static_cast<int>(i);
    comboFilters->setCurrentIndex(selectedFilter);
    comboFilters->setEnabled(filters.size() > 1);
    auto showOptions = [&](int index) {
        // An index outside the list, such as the -1 of an empty choice, counts as no filter and
        // hides the options.
        TRLCustomPrintFilter* f = index >= 0 && index < static_cast<int>(filters.size()) ? filters[index] : nullptr;
        if (!f || f->Options().empty()) {
            labelOptions->hide();
            comboOptions->hide();
            return;
        }
        // The filter learns the dialog's orientation before its label, options and current option
        // are shown.
        f->SetOrientation(Orientation);
        labelOptions->setText(QStr(f->OptionsLabel() + ":"));
        comboOptions->clear();
        for (const std::string& o : f->Options()) comboOptions->addItem(QStr(o));
        comboOptions->setCurrentIndex(f->OptionIndex());
        labelOptions->show();
        comboOptions->show();
    };
    // Called once by hand, because the current filter was set before the handler was connected.
    showOptions(selectedFilter);
    QObject::connect(comboFilters, &QComboBox::currentIndexChanged, showOptions);
    // range, copies, odd/even, duplex
    radioAll->setChecked(PrintRange == rprAllPages);
    radioInterval->setChecked(PrintRange == rprPageNums);
    radioSelection->setChecked(PrintRange == rprSelection);
    editFrom->setText(PageText(FromPage));
    editTo->setText(PageText(ToPage));
    editSelection->setText(QStr(PageRanges));
    editCopies->setText(QString::number(Copies));
    checkDuplex->setChecked(Duplex);
    // This setting is taken from the printer wrapper and not from the dialog's own fields.
    comboOdd->setCurrentIndex(printer.OddEven == odOddPagesOnly ? 0 : printer.OddEven == odEvenPagesOnly ? 1 : 2);
    // One option decides whether the box is shown at all, the other whether a shown box can be
    // changed.
    checkToFile->setVisible(Options.Contains(rpoPrintToFile));
    checkToFile->setEnabled(!Options.Contains(rpoDisablePrintToFile));
    checkToFile->setChecked(PrintToFile);
    for (QWidget* w : std::vector<QWidget*>{radioInterval, editFrom, editTo}) w->setEnabled(Options.Contains(rpoPageNums));
    for (QWidget* w : std::vector<QWidget*>{radioSelection, editSelection}) w->setEnabled(Options.Contains(rpoSelection));
    // Typing a page also picks the page range. textEdited reports typing alone, so text set by
    // code would leave the choice as it is.
    QObject::connect(editFrom, &QLineEdit::textEdited, [&] { radioInterval->setChecked(true); });
    QObject::connect(editTo, &QLineEdit::textEdited, [&] { radioInterval->setChecked(true); });
    QObject::connect(editSelection, &QLineEdit::textEdited, [&] { radioSelection->setChecked(true); });

    // Cancelling ends here, before any of the dialog's fields is written.
    if (form.exec() != QDialog::Accepted) return false;
    // printing to a file: the given name, else one chosen now; no name, no job
    const bool toFileOffered = Options.Contains(rpoPrintToFile) && !Options.Contains(rpoDisablePrintToFile);
    std::string toFile;
    if (toFileOffered && checkToFile->isChecked()) {
        // The file is settled before the fields are written, so backing out of the file chooser
        // also leaves them as they were.
        toFile = FileName;
        if (toFile.empty()) toFile = ChooseOutputFile(&form);
        if (toFile.empty()) return false;
    }

    if (radioSelection->isChecked()) {
        PrintRange = rprSelection;
        // A selection is described by PageRanges; the first and last page just span the whole
        // document.
        FromPage = MinPage;
        ToPage = MaxPage();
        PageRanges = Std(editSelection->text());
    } else if (radioInterval->isChecked()) {
        PrintRange = rprPageNums;
        // An edit left empty or not holding a number gives page 0 here.
        FromPage = NumberOf(editFrom);
        ToPage = NumberOf(editTo);
    } else {
        PrintRange = rprAllPages;
        FromPage = MinPage;
        ToPage = MaxPage();
    }
    Copies = NumberOf(editCopies);
    Duplex = checkDuplex->isChecked();
    PrintToFile = checkToFile->isChecked();
    // The printer has to be selected before DirectJobsTo, which remembers the current one and
    // restores it after its refresh.
    printer.SetPrinterIndex(comboPrinters->currentIndex());
    // With the box not ticked the name is empty, which sends the jobs back to the printer after an
    // earlier job went to a file.
    if (toFileOffered) DirectJobsTo(printer, toFile);
    // When the job goes to the printer, the earlier file name is kept.
    if (PrintToFile) FileName = toFile;
    // Without a current entry the index is -1, raised to 0, the default entry.
    TRLCustomPrintFilter* chosen = filters[std::max(0, comboFilters->currentIndex())];
    SetSelectedFilter(chosen);
    if (chosen && comboOptions->isVisible()) chosen->SetOptionIndex(comboOptions->currentIndex());
    printer.SetCopies(Copies);
    // The printer's duplex setting is left alone where the printer has none, although the dialog's
    // own field is written either way.
    if (printer.SupportsDuplex()) printer.SetDuplex(Duplex);
    printer.OddEven = comboOdd->currentIndex() == 0   ? odOddPagesOnly
                      : comboOdd->currentIndex() == 1 ? odEvenPagesOnly
                                                      : odAllPages;
    return true;
}

// ---- Save dialog -------------------------------------------------------------------

void TRLQtSaveDialog::ApplyExt(std::string& fileName, const TRLCustomSaveFilter* filter) {
    // Without a filter the engine's own ".rpf" is used. An extension given without its dot gets
    // one, so "pdf" turns "report.txt" into "report.pdf".
    std::string ext = filter ? filter->DefaultExt : std::string(".rpf");
    if (!ext.empty() && ext[0] != '.') ext = "." + ext;
    fileName = ChangeFileExt(fileName, ext);
}

// Works like the print dialog, but a layout places the widgets and the chosen file name is only
// returned in FileName: writing the file is left to the caller.
bool TRLQtSaveDialog::Execute() {
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    QDialog form(QApplication::activeWindow());
    form.setObjectName(QStringLiteral("RLSaveDialog"));
    form.setWindowTitle(QStr(ls.LS_SaveStr));
    // laid out by size hints, so that every caption fits whatever the font
    auto* grid = new QGridLayout(&form);
    // The window takes the layout's size hint and cannot be resized by hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto* labelFormat = Make<QLabel>(&form, "LabelUseFilter");
    labelFormat->setText(QStr(ls.LS_UseFilterStr));
    auto* comboFormat = Make<QComboBox>(&form, "ComboBoxFilters");
    comboFormat->setMinimumWidth(269);
    // The label's shortcut, if its caption has one, moves the focus to the list.
    labelFormat->setBuddy(comboFormat);
    auto* labelFile = Make<QLabel>(&form, "LabelFileName");
    labelFile->setText(QStr(ls.LS_FileNameStr));
    auto* editFile = Make<QLineEdit>(&form, "EditFileName");
    editFile->setMinimumWidth(249);
    labelFile->setBuddy(editFile);
    auto* buttonBrowse = Make<QToolButton>(&form, "SpeedButtonLookup");
    buttonBrowse->setText(QStringLiteral("..."));
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(0);
    fileRow->addWidget(editFile, 1);
    fileRow->addWidget(buttonBrowse);
    grid->addWidget(labelFormat, 0, 0);
    grid->addWidget(comboFormat, 0, 1);
    grid->addWidget(labelFile, 1, 0);
    grid->addLayout(fileRow, 1, 1);
    auto* group = Make<QGroupBox>(&form, "GroupBoxPages");
    group->setTitle(QStr(" " + ls.LS_PageRangeStr + " "));
    auto* pagesGrid = new QGridLayout(group);
    auto* radioAll = Make<QRadioButton>(group, "RadioButtonPagesAll");
    radioAll->setText(QStr(ls.LS_AllStr));
    auto* radioInterval = Make<QRadioButton>(group, "RadioButtonPagesInterval");
    radioInterval->setText(QStr(ls.LS_PagesStr));
    auto* radioSelection = Make<QRadioButton>(group, "RadioButtonPagesSelect");
    radioSelection->setText(QStr(ls.LS_SelectionStr));
    auto* labelFrom = Make<QLabel>(group, "LabelFromPage");
    labelFrom->setText(QStr(ls.LS_RangeFromStr));
    auto* editFrom = Make<QLineEdit>(group, "EditFromPage");
    editFrom->setFixedWidth(41);
    labelFrom->setBuddy(editFrom);
    auto* labelTo = Make<QLabel>(group, "LabelToPage");
    labelTo->setText(QStr(ls.LS_RangeToStr));
    auto* editTo = Make<QLineEdit>(group, "EditToPage");
    editTo->setFixedWidth(41);
    labelTo->setBuddy(editTo);
    auto* rangeRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{radioInterval, labelFrom, editFrom, labelTo, editTo})
        rangeRow->addWidget(w);
    rangeRow->addStretch(1);
    pagesGrid->addWidget(radioAll, 0, 0);
    pagesGrid->addLayout(rangeRow, 1, 0);
    pagesGrid->addWidget(radioSelection, 2, 0);
    // Spans both columns, below the rows of labels and fields.
    grid->addWidget(group, 2, 0, 1, 2);
    auto* buttonSave = Make<QPushButton>(&form, "BitBtnSave");
    buttonSave->setText(QStr(ls.LS_SaveStr));
    buttonSave->setDefault(true);
    auto* buttonCancel = Make<QPushButton>(&form, "BitBtnCancel");
    buttonCancel->setText(QStr(ls.LS_CancelStr));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(buttonSave);
    buttons->addWidget(buttonCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // Cancel closes the form directly; save gets a handler of its own further down, because it may
    // have to ask first.
    QObject::connect(buttonCancel, &QPushButton::clicked, &form, &QDialog::reject);

    // As in the print dialog, entry 0 is the null filter and the two lists grow together.
    std::vector<TRLCustomSaveFilter*> filters{nullptr};
    comboFormat->addItem(QStr(ls.LS_DefaultStr));
    for (TRLCustomFilter* f : FilterList())
        if (auto* sf = dynamic_cast<TRLCustomSaveFilter*>(f); sf && !sf->GetDisplayLabel().empty()) {
            filters.push_back(sf);
            comboFormat->addItem(QStr(sf->GetDisplayLabel()));
        }
    int selected = 0;
    for (std::size_t i = 1; i < filters.size(); ++i)
        if (filters[i] == SelectedFilter()) selected = static_cast<int>(i);
    comboFormat->setCurrentIndex(selected);
    radioAll->setChecked(SaveRange == rprAllPages);
    radioInterval->setChecked(SaveRange == rprPageNums);
    radioSelection->setChecked(SaveRange == rprSelection);
    // Pages cannot be picked by selection here, but the button still shows a selection range that
    // was set beforehand.
    radioSelection->setEnabled(false);
    editFile->setText(QStr(FileName));
    editFrom->setText(PageText(FromPage));
    editTo->setText(PageText(ToPage));
    QObject::connect(editFrom, &QLineEdit::textEdited, [&] { radioInterval->setChecked(true); });
    QObject::connect(editTo, &QLineEdit::textEdited, [&] { radioInterval->setChecked(true); });
    comboFormat->setFocus();

    QObject::connect(buttonBrowse, &QToolButton::clicked, [&] {
        // The file pattern is built from the format chosen at the moment of the click: a label
        // "PDF" with the extension "pdf" gives "PDF (*.pdf)".
        TRLCustomSaveFilter* f = filters[std::max(0, comboFormat->currentIndex())];
        std::string ext = f ? f->DefaultExt : std::string(".rpf");
        if (!ext.empty() && ext[0] != '.') ext = "." + ext;
        const std::string label = f ? f->GetDisplayLabel() : std::string("Páginas do relatório");
        // The file chooser does not ask about overwriting, since the save button does; otherwise
        // the question would come twice.
        const QString chosen = QFileDialog::getSaveFileName(&form, QStr(ls.LS_SaveStr), editFile->text(),
                                                            QStr(label + " (*" + ext + ")"), nullptr,
                                                            QFileDialog::DontConfirmOverwrite);
        // A cancelled chooser returns an empty name, and the typed one stays.
        if (!chosen.isEmpty()) editFile->setText(chosen);
    });
    QObject::connect(buttonSave, &QPushButton::clicked, [&] {
        // an existing file is overwritten only when the user says so
        if (QFileInfo::exists(editFile->text())) {
            // The question belongs to the form and waits for its answer before the form can be
            // accepted.
            QMessageBox box(QMessageBox::Question, form.windowTitle(), QStr(ls.LS_FileExists),
                            QMessageBox::Ok | QMessageBox::Cancel, &form);
            box.setObjectName(QStringLiteral("ConfirmOverwrite"));
            // the answers in the dialog's language (Qt's own are English)
            box.button(QMessageBox::Ok)->setText(QStr(ls.LS_OkStr));
            box.button(QMessageBox::Cancel)->setText(QStr(ls.LS_CancelStr));
            // Returning without accepting keeps the form open, so another name can be typed.
            if (box.exec() == QMessageBox::Cancel) return;
        }
        form.accept();
    });

    // The fields below are written only after the form was accepted.
    if (form.exec() != QDialog::Accepted) return false;
    FileName = Std(editFile->text());
    if (radioSelection->isChecked()) {
        SaveRange = rprSelection;
        // This choice has no edit of its own, so both ends come from the first page edit.
        FromPage = ToPage = NumberOf(editFrom);
    } else if (radioInterval->isChecked()) {
        SaveRange = rprPageNums;
        FromPage = NumberOf(editFrom);
        ToPage = NumberOf(editTo);
    } else {
        SaveRange = rprAllPages;
        // The whole document is written out as its page limits, so the fields hold a full range in
        // this case too.
        FromPage = MinPage;
        ToPage = MaxPage();
    }
    SetSelectedFilter(filters[std::max(0, comboFormat->currentIndex())]);
    return true;
}

// ---- Find dialog -------------------------------------------------------------------

TfrmRLFindDialog::TfrmRLFindDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint) {
    // The object names given here are used again by Text, SetText, Options and SetOptions. They
    // use what findChild returns without a test, so a name changed in one place must be changed in
    // the other.
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    setObjectName(QStringLiteral("frmRLFindDialog"));
    setWindowTitle(QStr(ls.LS_FindCaptionStr));
    // laid out by size hints, so that every caption fits whatever the font
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto* label = Make<QLabel>(this, "LabelTextToFind");
    label->setText(QStr(ls.LS_TextToFindStr + ":"));
    auto* edit = Make<QLineEdit>(this, "EditTextToFind");
    edit->setMinimumWidth(229);
    // the caption's "&" marks the edit's shortcut instead of showing
    label->setBuddy(edit);
    auto* next = Make<QPushButton>(this, "BitBtnFindNext");
    next->setText(QStr(ls.LS_FindNextStr));
    // Enter in the edit starts a search.
    next->setDefault(true);
    auto* cancel = Make<QPushButton>(this, "BitBtnCancel");
    cancel->setText(QStr(ls.LS_CancelStr));
    auto* whole = Make<QCheckBox>(this, "CheckBoxWholeWords");
    whole->setText(QStr(ls.LS_WholeWordsStr));
    auto* matchCase = Make<QCheckBox>(this, "CheckBoxMatchCase");
    matchCase->setText(QStr(ls.LS_MatchCaseStr));
    auto* checks = new QVBoxLayout;
    checks->addWidget(whole);
    checks->addWidget(matchCase);
    checks->addStretch(1);
    auto* group = Make<QGroupBox>(this, "RadioGroupDirection");
    group->setTitle(QStr(" " + ls.LS_DirectionCaptionStr + " "));
    auto* directions = new QVBoxLayout(group);
    auto* up = Make<QRadioButton>(group, "RadioButtonUp");
    up->setText(QStr(ls.LS_DirectionUpStr));
    auto* down = Make<QRadioButton>(group, "RadioButtonDown");
    down->setText(QStr(ls.LS_DirectionDownStr));
    directions->addWidget(up);
    directions->addWidget(down);
    // Searching starts out downwards. The two buttons share a parent, so Qt keeps just one of them
    // checked.
    down->setChecked(true);
    auto* options = new QHBoxLayout;
    options->addLayout(checks, 1);
    options->addWidget(group);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(next, 0, 2);
    grid->addLayout(options, 1, 0, 1, 2);
    grid->addLayout(buttons, 1, 2);
    // The result is dropped here, as FindNext tells the user itself when nothing was found.
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

std::string TfrmRLFindDialog::Text() const { return Std(findChild<QLineEdit*>("EditTextToFind")->text()); }
void TfrmRLFindDialog::SetText(const std::string& text) { findChild<QLineEdit*>("EditTextToFind")->setText(QStr(text)); }

TRLFindOptions TfrmRLFindDialog::Options() const {
    TRLFindOptions options;
    if (findChild<QCheckBox*>("CheckBoxWholeWords")->isChecked()) options.Include(foWholeWords);
    if (findChild<QCheckBox*>("CheckBoxMatchCase")->isChecked()) options.Include(foMatchCase);
    // Only the upward button is read: when it is not checked, the direction is down.
    if (findChild<QRadioButton*>("RadioButtonUp")->isChecked()) options.Include(foFindBackward);
    return options;
}

void TfrmRLFindDialog::SetOptions(const TRLFindOptions& options) {
    findChild<QCheckBox*>("CheckBoxWholeWords")->setChecked(options.Contains(foWholeWords));
    findChild<QCheckBox*>("CheckBoxMatchCase")->setChecked(options.Contains(foMatchCase));
    // The wanted button is checked instead of the other being unchecked, because Qt does not let
    // the checked button of an exclusive pair be cleared by itself.
    findChild<QRadioButton*>(options.Contains(foFindBackward) ? "RadioButtonUp" : "RadioButtonDown")->setChecked(true);
}

// Without a handler the search counts as failed and the message appears. The handler answers
// through `found`, which starts out false, so a handler that leaves it alone also means not found.
bool TfrmRLFindDialog::FindNext() {
    bool found = false;
    if (OnFind) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        OnFind(*this, Text(), found, Options());
        // The cursor is restored before the message is put up, so the user does not answer it
        // under a wait cursor.
        QApplication::restoreOverrideCursor();
    }
    notFound_ = !found;
    if (!found) {
        // shown without waiting: the dialog stays open for another try
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), QStr(ActiveLocaleStrings().LS_NotFoundStr),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("NotFound"));
        // Closing the message must delete it: changeEvent looks for a message box among the
        // children, and one left behind would keep this dialog from closing when it loses the
        // focus.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open returns at once, so the caller gets its false while the message is still on the
        // screen.
        box->open();
    }
    return found;
}

void TfrmRLFindDialog::changeEvent(QEvent* event) {
    // The event comes for gaining the focus as well as losing it, hence the test that the window
    // is not active. A message box of this dialog takes the focus without closing it, and so does
    // a switch to another program, when Qt has no active window.
    QDialog::changeEvent(event);
    // losing the focus to another window closes the dialog
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() &&
        !findChild<QMessageBox*>() && QApplication::activeWindow() != nullptr)
        close();
}

// ---- About box --------------------------------------------------------------------

namespace {
// The engine's name, which the table's "About" text ("Sobre o") leads to.
constexpr const char* kEngineName = "vrel";
}  // namespace

// The locale's text and the engine's name are joined by one blank, as in "Sobre o vrel".
std::string AboutBoxTitle() { return ActiveLocaleStrings().LS_AboutTheStr + " " + kEngineName; }

// Waits until the box is closed. The version comes from a macro fixed at build time, which must be
// a string literal for QStringLiteral to accept it.
void ShowAboutBox(QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QStr(AboutBoxTitle()),
                    QStringLiteral("<b>%1</b> – motor de relatórios<br>versão %2<br><br>"
                                   "Visualização, impressão e exportação em PDF dos documentos fiscais.")
                        .arg(QLatin1String(kEngineName), QStringLiteral(VREL_VERSION)),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("FormRLAbout"));
    // Escape closes the box just as OK does.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace vrel
