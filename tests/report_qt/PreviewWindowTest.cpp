// The preview window offscreen: the zoom box and page edit, the held next
// button, two views, the window state kept for the next window, the save
// dialog's proposed name, the find dialog reaching the current preview,
// printing from the window, and a report previewed into it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QLineEdit>
#include <QToolButton>

#include "A4Page.h"
#include "ModalSupport.h"
#include "PaginationSupport.h"
#include "PdfTools.h"
#include "QtPrinterSupport.h"
#include "WidgetFit.h"
#include "report/RLConsts.h"
#include "report/qt/RLPreviewControl.h"
#include "report/qt/RLPreviewForm.h"
#include "report/RLFilters.h"
#include "report/qt/RLQtDialogs.h"
#include "report/qt/RLQtFeedBack.h"
#include "report/qt/RLQtReportUI.h"

namespace vrel::test {
namespace {

// Each test gets a fresh window over five pages with one text each, except the fourth, which has
// two. The destructor body runs before the members are destroyed, so the window is closed while
// `user` and the pages made with it still exist.
class PreviewWindow : public ::testing::Test {
protected:
    PreviewWindow() {
        pages = PagesWithTexts(user, {{"um"}, {"dois"}, {"tres"}, {"quatro", "NF-e 123/2025"}, {"cinco"}});
        form = new TRLPreviewForm();
        form->SetPages(pages);
        form->resize(1000, 700);
        form->show();
    }
    ~PreviewWindow() override {
        if (form) form->close();
    }
    TComponent user;
    TRLGraphicStorage* pages = nullptr;
    // Turns null by itself once the window object is destroyed, so the destructor and the tests
    // can close the window and then ask whether it is still there.
    QPointer<TRLPreviewForm> form;
};

TEST_F(PreviewWindow, ZoomBoxPageEditAndTheHeldNextButton) {
    auto* zoom = Child<QComboBox>(form, "ComboBoxZoom");
    // Typed text may carry a decimal comma and the percent sign: "75,5%" becomes 75.5.
    zoom->setEditText("75,5%");
    EXPECT_EQ(form->Preview().ZoomFactor(), 75.5);
    zoom->setEditText("5");  // below 10: ignored
    EXPECT_EQ(form->Preview().ZoomFactor(), 75.5);
    zoom->setCurrentIndex(10);
    EXPECT_TRUE(form->Preview().MultipleMode());
    zoom->setCurrentIndex(8);  // full width: one box again
    EXPECT_FALSE(form->Preview().MultipleMode());
    zoom->setCurrentIndex(3);
    EXPECT_EQ(form->Preview().ZoomFactor(), 100);
    auto* page = Child<QLineEdit>(form, "EditPageNo");
    // The edit counts pages from 1 and PageIndex from 0, so "3" gives index 2. Text that is no
    // number leaves the page where it was.
    page->setText("3");
    EXPECT_EQ(form->Preview().PageIndex(), 2);
    page->setText("três");
    EXPECT_EQ(form->Preview().PageIndex(), 2);
    EXPECT_EQ(Child<QWidget>(form, "PanelPageCount")->property("text").toString(), "5");
    form->Preview().FirstPage();
    auto* next = Child<QToolButton>(form, "SpeedButtonNext");
    // The signal is emitted directly because click() would also release the button, and the repeat
    // below needs it still held.
    next->pressed();  // one step at once
    EXPECT_EQ(form->Preview().PageIndex(), 1);
    std::vector<int> after;
    for (int tick = 1; tick <= 8; ++tick) {
        // The timer's handler is called by hand, so the test counts ticks without waiting for the
        // clock: six ticks stay on index 1, the seventh goes to 2 and the eighth to 3.
        form->TimerRepeatTimer();
        after.push_back(form->Preview().PageIndex());
    }
    // from the seventh tick on, one step per tick
    EXPECT_EQ(after, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 3}));
    next->released();
    form->TimerRepeatTimer();
    EXPECT_EQ(form->Preview().PageIndex(), 3);
}

TEST_F(PreviewWindow, TwoViewsAndTheWindowStateKeptForTheNextWindow) {
    // The button toggles: the first click adds a second view on the same page storage, the next
    // one takes it away.
    Click(form, "SpeedButtonViews");
    ASSERT_EQ(form->PreviewCount(), 2);
    EXPECT_EQ(form->PreviewAt(1).Pages(), pages);
    Click(form, "SpeedButtonViews");
    EXPECT_EQ(form->PreviewCount(), 1);
    form->setWindowState(Qt::WindowNoState);
    form->close();
    EXPECT_EQ(PreviewDefaults().WindowState, Qt::WindowNoState);
    // The defaults are shared by the whole process and outlive this window, so the tests that
    // follow must not start from the state stored by this close.
    PreviewDefaults().WindowState = Qt::WindowMaximized;
}

TEST_F(PreviewWindow, SaveProposesTheTitleAsAFileName) {
    const QtWindowsInstalled installed;
    pages->SetTitle("NF-e 123/2025");
    QString proposed;
    // This has to be arranged before the save click, which does not return until the modal dialog
    // is closed. Cancel ends it with nothing saved.
    WhenModal([&](QWidget* d) {
        proposed = Child<QLineEdit>(d, "EditFileName")->text();
        Click(d, "BitBtnCancel");
    });
    form->SpeedButtonSaveClick();
    // The slash inside the title is dropped, so "123/2025" becomes "1232025". The slash before
    // "NF-e" ends the folder, which is not compared.
    EXPECT_TRUE(proposed.endsWith("/NF-e 1232025")) << proposed.toStdString();
}

TEST_F(PreviewWindow, TheToolBarAndTheDialogsShowTheirTextsWhole) {
    EXPECT_EQ(CutOrOverlapping(form), std::vector<std::string>{});
    Click(form, "SpeedButtonSeArch");
    ASSERT_NE(form->FindDialog(), nullptr);
    EXPECT_EQ(CutOrOverlapping(form->FindDialog()), std::vector<std::string>{});
    const QtWindowsInstalled installed;
    // Starts as a fault, so a dialog that never opens fails the last check instead of passing with
    // an empty list.
    std::vector<std::string> saveFaults{"the save dialog did not open"};
    WhenModal([&](QWidget* d) {
        if (d) saveFaults = CutOrOverlapping(d);
        Click(d, "BitBtnCancel");
    });
    form->SpeedButtonSaveClick();
    EXPECT_EQ(saveFaults, std::vector<std::string>{});
}

// The "i" button's hint and its box's title are a whole phrase, the
// language's "About" leading to the engine's name: they read "Sobre o".
TEST_F(PreviewWindow, TheAboutBoxIsTitledWithAWholePhrase) {
    auto* about = Child<QToolButton>(form, "SpeedButtonAbout");
    ASSERT_NE(about, nullptr);
    QString title = "the about box did not open";
    WhenModalNamed("FormRLAbout", [&title](QWidget* box) {
        if (!box) return;
        title = box->windowTitle();
        // Ends the modal box, so that the click below can return.
        qobject_cast<QDialog*>(box)->done(0);
    });
    about->click();
    EXPECT_EQ(title, QString::fromStdString(ActiveLocaleStrings().LS_AboutTheStr + " vrel"));
    EXPECT_EQ(about->toolTip(), title);
}

TEST_F(PreviewWindow, TheFindDialogSearchesTheCurrentPreview) {
    Click(form, "SpeedButtonSeArch");
    TfrmRLFindDialog* find = form->FindDialog();
    ASSERT_NE(find, nullptr);
    find->SetText("nf-e");
    TRLFindOptions options;
    // With case ignored, "nf-e" matches the whole word "NF-e" in the second text of the fourth
    // page, hence page index 3 and object index 1. Adding foMatchCase below keeps this option and
    // rules that text out.
    options.Include(foWholeWords);
    find->SetOptions(options);
    EXPECT_TRUE(find->FindNext());
    EXPECT_EQ(form->Preview().PageIndex(), 3);
    EXPECT_EQ(form->Preview().LastFind().ObjectIndex, 1);
    options.Include(foMatchCase);
    find->SetOptions(options);
    EXPECT_FALSE(find->FindNext());
}

TEST_F(PreviewWindow, PrintsTheChosenPagesAndAReportPreviewsIntoAWindow) {
    const QtWindowsInstalled installed;
    TempDir dir;
    // Made after `installed`, which also sets up printing through Qt, so that the back-end in
    // place is the one writing to out.pdf.
    QtPrinterInstalled printer((dir / "out.pdf").string());
    WhenModal([](QWidget* d) {
        Child<QLineEdit>(d, "EditPageSelection")->setText("2;4-5");
        // setText does not emit textEdited, which Qt keeps for a person's typing, so the signal is
        // sent by hand.
        Child<QLineEdit>(d, "EditPageSelection")->textEdited("2;4-5");
        Click(d, "BitBtnOk");
    });
    form->SpeedButtonPrintClick();
    ASSERT_EQ(printer.printer->WrittenFiles().size(), 1u);
    // "2;4-5" selects pages two, four and five. The words come back in byte order: digits, then
    // capitals, then small letters.
    EXPECT_EQ(SortedWords(PdfText(printer.printer->WrittenFiles()[0])),
              (std::vector<std::string>{"123/2025", "NF-e", "cinco", "dois", "quatro"}));

    ReportForm f;
    f.AddBand(*f.report, btHeader, 20, "Cabeçalho");
    ASSERT_TRUE(f.report->Preview());
    QPointer<TRLPreviewForm> window = TRLQtPreviewLauncher::LastWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->Preview().PageCount(), 1);
    window->close();
}

// The Qt windows, with a progress window that at its first tick runs `atTick`
// (what a person may do while the window pumps events during a run).
class MeddlingProgressInstalled : public QtWindowsInstalled {
public:
    explicit MeddlingProgressInstalled(std::function<void()> atTick) : atTick_(std::move(atTick)) {
        // Runs after the base constructor has installed the Qt windows. This hook supplies the
        // print dialog as well as the progress window, since the test needs both.
        TRLComponentFactory::SetCreateComponentHook(
            [this](const TComponentClass& cls, TComponent* owner, TComponent*& component) {
                if (cls.Name == "TfrmRLFeedBack")
                    component = new Meddling(owner, atTick_);
                else if (cls.Name == "TRLPrintDialog")
                    component = new TRLQtPrintDialog(owner);
            });
    }

private:
    class Meddling : public TfrmRLFeedBackQt {
    public:
        Meddling(TComponent* owner, std::function<void()>& atTick) : TfrmRLFeedBackQt(owner), atTick_(atTick) {}
        void Tick() override {
            // The function is emptied before it is called, so it runs once even if the step leads
            // to another tick.
            if (auto step = std::exchange(atTick_, nullptr)) step();
            TfrmRLFeedBackQt::Tick();
        }

    private:
        // A reference to the installer's member, so that a later progress window also finds the
        // step already used up.
        std::function<void()>& atTick_;
    };
    std::function<void()> atTick_;
};

TEST_F(PreviewWindow, ClosingOrPrintingAgainDuringAPrintLeavesTheRunWhole) {
    bool stepRan = false, secondDialog = false, secondLooked = false;
    const MeddlingProgressInstalled installed([&] {
        stepRan = true;
        form->close();
        // a second Print: its dialog is confirmed at once if it opens
        WhenModalNamed(
            "RLPrintDialog",
            [&](QWidget* d) {
                secondDialog = d != nullptr;
                // Set whether or not a dialog was found, so the wait below can tell "looked and
                // found none" from "not looked yet".
                secondLooked = true;
                Click(d, "BitBtnOk");
            },
            20);
        if (form) Click(form, "SpeedButtonPrint");
    });
    // The step runs from the progress window's tick, so without that window nothing would
    // interrupt the print.
    SharedSpoolFilter().ShowProgress = true;
    TempDir dir;
    QtPrinterInstalled printer((dir / "out.pdf").string());
    WhenModalNamed("RLPrintDialog", [](QWidget* d) { Click(d, "BitBtnOk"); });
    form->SpeedButtonPrintClick();
    ASSERT_TRUE(stepRan);
    // Keeps the event loop running for up to 30 s (3000 waits of 10 ms) until the search for a
    // second dialog has ended.
    for (int i = 0; i < 3000 && !secondLooked; ++i) QTest::qWait(10);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(secondDialog);
    ASSERT_EQ(printer.printer->WrittenFiles().size(), 1u);
    // The words of all five pages are there, so the close asked for in the middle did not cut the
    // job short.
    EXPECT_EQ(SortedWords(PdfText(printer.printer->WrittenFiles()[0])),
              (std::vector<std::string>{"123/2025", "NF-e", "cinco", "dois", "quatro", "tres", "um"}));
    // once the run is over the tool bar works and the window closes
    EXPECT_TRUE(Child<QToolButton>(form, "SpeedButtonPrint")->isEnabled());
    form->close();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace vrel::test
