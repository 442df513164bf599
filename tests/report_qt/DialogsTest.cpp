// The print, save and find dialogs driven through their widgets: page range,
// selection text, copies, odd or even pages, the filter list, the save
// dialog's overwrite confirmation and the find dialog's options.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>

#include <QFileDialog>

#include "DanfeSupport.h"
#include "ModalSupport.h"
#include "PdfTools.h"
#include "QtPrinterSupport.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "WidgetFit.h"
#include "report/RLConsts.h"
#include "report/RLFilters.h"
#include "report/RLPDFFilter.h"
#include "report/qt/RLQtDialogs.h"

namespace vrel::test {
namespace {

TEST(PrintDialog, RangeSelectionCopiesAndOddPagesReachTheSettings) {
    TempDir dir;
    QtPrinterInstalled installed((dir / "x.pdf").string());
    struct Case {
        const char* name;
        std::function<void(QWidget*)> fill;
        TRLPrintRange range;
        int from, to;
        std::string selection;
    };
    const Case cases[] = {
        {"interval",
         [](QWidget* d) {
             Child<QLineEdit>(d, "EditFromPage")->setText("2");
             Child<QLineEdit>(d, "EditToPage")->setText("x");  // not a number: 0
             // typing selects the interval
             Child<QLineEdit>(d, "EditFromPage")->textEdited("2");
         },
         rprPageNums, 2, 0, ""},
        {"selection",
         [](QWidget* d) {
             Child<QLineEdit>(d, "EditPageSelection")->setText("1;3;5-12;4");
             Child<QLineEdit>(d, "EditPageSelection")->textEdited("1;3;5-12;4");
         },
         rprSelection, 1, 12, "1;3;5-12;4"},
        {"all", [](QWidget* d) { Child<QRadioButton>(d, "RadioButtonPagesAll")->setChecked(true); }, rprAllPages, 1,
         12, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRLQtPrintDialog dialog;
        dialog.SetMaxPage(12);
        bool filterListDisabled = false;
        WhenModal([&](QWidget* d) {
            ASSERT_NE(d, nullptr);
            k.fill(d);
            Child<QLineEdit>(d, "EditCopies")->setText("3");
            Child<QComboBox>(d, "ComboBoxOddPages")->setCurrentIndex(1);
            filterListDisabled = !Child<QComboBox>(d, "ComboBoxFilters")->isEnabled();
            Click(d, "BitBtnOk");
        });
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.PrintRange, k.range);
        EXPECT_EQ(dialog.FromPage, k.from);
        EXPECT_EQ(dialog.ToPage, k.to);
        EXPECT_EQ(dialog.PageRanges, k.selection);
        EXPECT_EQ(dialog.Copies, 3);
        EXPECT_EQ(GetSharedPrinterWrapper().Copies(), 3);
        EXPECT_EQ(GetSharedPrinterWrapper().OddEven, odEvenPagesOnly);
        // only the spool filter, which has no label: the default entry alone, disabled
        EXPECT_TRUE(filterListDisabled);
        EXPECT_EQ(SelectedFilter(), nullptr);
    }
    GetSharedPrinterWrapper().OddEven = odAllPages;
    TRLQtPrintDialog cancelled;
    WhenModal([](QWidget* d) { Click(d, "BitBtnCancel"); });
    EXPECT_FALSE(cancelled.Execute());
}

// Every caption of the print dialog and of the printer's properties shows
// whole and in the engine's language (the colon of the range's "to" label
// was cut; the properties' buttons were Qt's own, in English).
TEST(PrintDialog, CaptionsShowWholeInTheEnginesLanguage) {
    TempDir dir;
    QtPrinterInstalled installed((dir / "x.pdf").string());
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    TRLQtPrintDialog dialog;
    dialog.Options.Exclude(rpoDisablePrintToFile);
    std::vector<std::string> printFaults{"the print dialog was not shown"}, setupFaults{"the properties were not shown"};
    std::vector<std::string> setupButtons;
    WhenModal([&](QWidget* d) {
        ASSERT_NE(d, nullptr);
        printFaults = CutOrOverlapping(d);
        WhenModalNamed("RLPrinterSetupDialog", [&](QWidget* setup) {
            if (!setup) return;
            setupFaults = CutOrOverlapping(setup);
            for (const QPushButton* b : setup->findChildren<QPushButton*>()) setupButtons.push_back(b->text().toStdString());
            qobject_cast<QDialog*>(setup)->reject();
        });
        Click(d, "ButtonProps");
        Click(d, "BitBtnCancel");
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(printFaults, std::vector<std::string>{});
    EXPECT_EQ(setupFaults, std::vector<std::string>{});
    std::sort(setupButtons.begin(), setupButtons.end());
    std::vector<std::string> expected{ls.LS_OkStr, ls.LS_CancelStr};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(setupButtons, expected);
}

// Print to file: disabled by the default options; once allowed and checked,
// the job goes to the file chosen in the file dialog (or to the name given),
// and unchecking it sends the next jobs to the queues again.
class PrintToFile : public DanfeTest {};

TEST_F(PrintToFile, TheCheckedBoxSendsTheDanfeToTheChosenFile) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    VREL_REQUIRE_PROGRAM("qpdf");
    QtPrinterInstalled installed;  // the queues, no file
    {
        TRLQtPrintDialog byDefault;
        bool enabled = true;
        WhenModal([&](QWidget* d) {
            ASSERT_NE(d, nullptr);
            enabled = Child<QCheckBox>(d, "CheckBoxPrintToFile")->isEnabled();
            Click(d, "BitBtnCancel");
        });
        EXPECT_FALSE(byDefault.Execute());
        EXPECT_FALSE(enabled);
    }
    const std::filesystem::path chosen = dir / "escolhido.pdf";
    const std::filesystem::path given = dir / "dado.pdf";
    struct Case {
        const char* name;
        std::string fileName;       // given before Execute
        std::string pickInDialog;   // typed in the file dialog; empty: cancel it
        bool accepted;
        std::filesystem::path written;
    };
    const Case cases[] = {
        {"file dialog cancelled: no job", "", "", false, {}},
        {"chosen in the file dialog", "", chosen.string(), true, chosen},
        {"given name, no file dialog", given.string(), "", true, given},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TRLQtPrintDialog dialog;
        dialog.Options.Exclude(rpoDisablePrintToFile);
        dialog.FileName = k.fileName;
        bool fileDialogShown = false;
        WhenModal([&](QWidget* d) {
            ASSERT_NE(d, nullptr);
            auto* box = Child<QCheckBox>(d, "CheckBoxPrintToFile");
            if (!box || !box->isVisible() || !box->isEnabled()) {
                ADD_FAILURE() << "the print-to-file box is not offered";
                return Click(d, "BitBtnCancel");
            }
            box->setChecked(true);
            // the file dialog is asked for only when no file name is given; with
            // a name, a second of watching tells that it stayed closed
            WhenModalNamed("PrintToFileDialog", [&](QWidget* f) {
                auto* files = qobject_cast<QFileDialog*>(f);
                if (!files) return;
                fileDialogShown = true;
                if (k.pickInDialog.empty()) return files->reject();
                // typed into the name field, as a person does, once the window
                // is activated and the field has the focus (selectFile leaves a
                // focused field as it is, and the dialog would stay open)
                auto* name = Child<QLineEdit>(f, "fileNameEdit");
                if (!name) {
                    ADD_FAILURE() << "the file dialog has no name field";
                    return files->reject();
                }
                name->setText(QString::fromStdString(k.pickInDialog));
                static_cast<QDialog*>(files)->accept();  // runs the file dialog's own accept
                if (files->isVisible()) {  // refused the name: fail instead of waiting forever
                    ADD_FAILURE() << "the file dialog stayed open";
                    files->reject();
                }
            }, k.fileName.empty() ? 3000 : 100, true);
            Click(d, "BitBtnOk");
        });
        EXPECT_EQ(dialog.Execute(), k.accepted);
        EXPECT_EQ(fileDialogShown, k.fileName.empty());
        if (!k.accepted) {
            EXPECT_EQ(installed.printer->OutputFileName(), "");
            continue;
        }
        EXPECT_TRUE(dialog.PrintToFile);
        EXPECT_EQ(dialog.FileName, k.written.string());
        danfe.ImprimirDANFE(&c.Nota(0));
        ASSERT_EQ(installed.printer->WrittenFiles(), std::vector<std::string>{k.written.string()});
        EXPECT_TRUE(QpdfCheck(k.written));
        const std::string text = PdfText(k.written);
        EXPECT_NE(text.find("DANFE"), std::string::npos);
        EXPECT_GE(PdfPages(k.written), 1);
    }
    // unchecked again: the jobs go to the queues
    TRLQtPrintDialog back;
    back.Options.Exclude(rpoDisablePrintToFile);
    WhenModal([&](QWidget* d) { Click(d, "BitBtnOk"); });
    ASSERT_TRUE(back.Execute());
    EXPECT_FALSE(back.PrintToFile);
    EXPECT_EQ(installed.printer->OutputFileName(), "");
}

// The printer's properties: the page setup chosen reaches the next job's
// paper and orientation; cancelling keeps the settings.
TEST(PrinterSetup, ThePaperAndOrientationChosenReachTheNextJob) {
    VREL_REQUIRE_PROGRAM("pdfinfo");
    TempDir dir;
    QtPrinterInstalled installed((dir / "setup.pdf").string());
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    printer.SetPaperSize(210, 297, false, false, false);
    ASSERT_GE(printer.PrinterIndex(), 0);
    // cancelled: A4 portrait stays
    WhenModal([](QWidget* d) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->objectName(), "RLPrinterSetupDialog");
        qobject_cast<QDialog*>(d)->reject();
    });
    ASSERT_TRUE(printer.ExecuteSetup());
    EXPECT_FALSE(installed.printer->Landscape());
    // Letter, landscape, two copies
    bool found = false;
    WhenModal([&](QWidget* d) {
        ASSERT_NE(d, nullptr);
        auto* sizes = Child<QComboBox>(d, "ComboBoxPaper");
        auto* landscape = Child<QRadioButton>(d, "RadioButtonLandscape");
        auto* copies = Child<QSpinBox>(d, "SpinEditCopies");
        found = sizes && landscape && copies;
        if (found) {
            const int letter = sizes->findText(QStringLiteral("Letter"), Qt::MatchStartsWith);
            found = letter >= 0;
            sizes->setCurrentIndex(letter);
            landscape->setChecked(true);
            copies->setValue(2);
        }
        qobject_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(printer.ExecuteSetup());
    ASSERT_TRUE(found) << "the page setup dialog has no paper list or orientation";
    EXPECT_TRUE(installed.printer->Landscape());
    ASSERT_NE(printer.Backend().DevMode(), nullptr);
    EXPECT_EQ(printer.Backend().DevMode()->PaperSize, 1);  // Letter
    EXPECT_EQ(printer.Copies(), 2);
    printer.BeginDoc("setup");
    printer.EndDoc();
    const std::string info = RunCommand("pdfinfo " + ShellQuote((dir / "setup.pdf").string())).output;
    EXPECT_NE(info.find("792 x 612"), std::string::npos) << info;
}

TEST(SaveDialog, AnExistingFileIsOverwrittenOnlyWhenConfirmed) {
    TempDir dir;
    const std::string existing = (dir / "nota.pdf").string();
    WriteFile(existing, "old");
    TRLPDFFilter pdf;
    TRLQtSaveDialog dialog;
    dialog.FileName = existing;
    int confirmations = 0;
    bool stillOpen = false;
    std::vector<std::string> answers;
    WhenModal([&](QWidget* d) {
        ASSERT_NE(d, nullptr);
        Child<QComboBox>(d, "ComboBoxFilters")->setCurrentIndex(1);  // the PDF filter
        // first answer Cancel: the dialog stays
        WhenModal([&](QWidget* box) {
            ++confirmations;
            auto* question = qobject_cast<QMessageBox*>(box);
            // the answers read in the engine's language
            answers = {question->button(QMessageBox::Ok)->text().toStdString(),
                       question->button(QMessageBox::Cancel)->text().toStdString()};
            question->button(QMessageBox::Cancel)->click();
        });
        Click(d, "BitBtnSave");
        stillOpen = d->isVisible();
        // then OK: the dialog closes
        WhenModal([&](QWidget* box) {
            ++confirmations;
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        });
        QTimer::singleShot(0, [d] { Click(d, "BitBtnSave"); });
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(confirmations, 2);
    EXPECT_EQ(answers, (std::vector<std::string>{ActiveLocaleStrings().LS_OkStr, ActiveLocaleStrings().LS_CancelStr}));
    EXPECT_EQ(dialog.FileName, existing);
    EXPECT_EQ(SelectedFilter(), &pdf);
    // a new name closes at once; the interval typed selects the interval
    TRLQtSaveDialog second;
    second.SetMaxPage(4);
    WhenModal([&](QWidget* d) {
        Child<QLineEdit>(d, "EditFileName")->setText(QString::fromStdString((dir / "novo.pdf").string()));
        Child<QLineEdit>(d, "EditFromPage")->setText("2");
        Child<QLineEdit>(d, "EditFromPage")->textEdited("2");
        Click(d, "BitBtnSave");
    });
    ASSERT_TRUE(second.Execute());
    EXPECT_EQ(second.SaveRange, rprPageNums);
    EXPECT_EQ(second.FromPage, 2);
    EXPECT_EQ(second.ToPage, 4);
    SetSelectedFilter(nullptr);
}

TEST(FindDialog, OptionsAndTheFindCallback) {
    TfrmRLFindDialog dialog;
    dialog.show();
    TRLFindOptions seen;
    std::string searched;
    dialog.OnFind = [&](TfrmRLFindDialog&, const std::string& text, bool& found, TRLFindOptions options) {
        searched = text;
        seen = options;
        found = text == "achado";
    };
    dialog.SetText("achado");
    Child<QCheckBox>(&dialog, "CheckBoxWholeWords")->setChecked(true);
    Child<QRadioButton>(&dialog, "RadioButtonUp")->setChecked(true);
    Click(&dialog, "BitBtnFindNext");
    EXPECT_EQ(searched, "achado");
    EXPECT_TRUE(seen.Contains(foWholeWords));
    EXPECT_FALSE(seen.Contains(foMatchCase));
    EXPECT_TRUE(seen.Contains(foFindBackward));
    EXPECT_FALSE(dialog.NotFound());
    dialog.SetText("perdido");
    EXPECT_FALSE(dialog.FindNext());
    EXPECT_TRUE(dialog.NotFound());
    EXPECT_NE(dialog.findChild<QMessageBox*>("NotFound"), nullptr);
    TRLFindOptions options;
    options.Include(foMatchCase);
    dialog.SetOptions(options);
    EXPECT_FALSE(dialog.Options().Contains(foFindBackward));
    EXPECT_TRUE(dialog.Options().Contains(foMatchCase));
}

TEST(TableLayout, CellsFollowMarginsSpacingAndColumns) {
    TTableLayout grid;
    grid.Margins = QRect(8, 16, 8, 16);
    grid.SetColWidths({75, 310, 150});
    EXPECT_EQ(grid.CellRect(0, 0), QRect(8, 16, 75, 21));
    EXPECT_EQ(grid.CellRect(2, 1), QRect(8 + 75 + 4, 16 + 2 * 25, 310, 21));
    EXPECT_EQ(grid.RangeRect(1, 1, 2, 2), QRect(QPoint(87, 41), QPoint(87 + 310 + 4 + 150 - 1, 66 + 21 - 1)));
}

}  // namespace
}  // namespace vrel::test
