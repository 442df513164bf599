// The progress window during a preparation: two bars for a chain, one for a
// single report; Cancel clicked while the pages are prepared stops the
// preparation through the engine's cancel path, and a save that was being
// prepared leaves no file.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "A4Page.h"
#include "ModalSupport.h"
#include "PaginationSupport.h"
#include "QtPrinterSupport.h"
#include "TempFiles.h"
#include "report/RLConsts.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPDFFilter.h"
#include "report/RLPrinters.h"
#include "report/qt/RLQtFeedBack.h"
#include "report/qt/RLQtReportUI.h"

namespace vrel::test {
namespace {

// The Qt windows installed for a scope.
TEST(ProgressWindow, OneBarForOneReportTwoForAChain) {
    TfrmRLFeedBackQt single;
    single.Setup("Um", 1);
    EXPECT_EQ(Child<QProgressBar>(single.Form(), "ProgressBarStage"), nullptr);
    EXPECT_EQ(single.Form()->height(), 129);
    TfrmRLFeedBackQt chain;
    chain.Setup("Dois", 2);
    ASSERT_NE(Child<QProgressBar>(chain.Form(), "ProgressBarStage"), nullptr);
    EXPECT_EQ(chain.Form()->height(), 129 + 19);
    EXPECT_EQ(Child<QPushButton>(chain.Form(), "BitBtnCancel")->y(), 65 + 19);
    chain.SetMax(4);
    chain.Tick();
    chain.Tick();
    EXPECT_EQ(Child<QProgressBar>(chain.Form(), "ProgressBar")->value(), 2);
    chain.NextLevel();
    EXPECT_EQ(Child<QProgressBar>(chain.Form(), "ProgressBarStage")->value(), 1);
    EXPECT_EQ(Child<QProgressBar>(chain.Form(), "ProgressBar")->value(), 0);
}

TEST(ProgressWindow, OnlyTheGuiThreadGetsAWindow) {
    const QtWindowsInstalled installed;
    bool windowOffThread = true, ticked = false;
    std::thread worker([&] {
        const std::unique_ptr<TfrmRLFeedBack> progress = TfrmRLFeedBack::Create("Fora", 1);
        progress->Show();
        progress->SetMax(2);
        progress->Tick();
        const auto* window = dynamic_cast<TfrmRLFeedBackQt*>(progress.get());
        windowOffThread = window && window->Form();
        ticked = progress->Position() == 1;
    });
    worker.join();
    EXPECT_FALSE(windowOffThread);
    EXPECT_TRUE(ticked);  // the silent object still counts
    const std::unique_ptr<TfrmRLFeedBack> onGui = TfrmRLFeedBack::Create("Dentro", 1);
    const auto* window = dynamic_cast<TfrmRLFeedBackQt*>(onGui.get());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->Form(), nullptr);
}

TEST(ProgressWindow, CancelDuringPrepareStopsItAndLeavesNoFile) {
    const QtWindowsInstalled installed;
    ReportForm f;
    f.report->ShowProgress = true;
    f.AddDetail(*f.report, 20, "Linha ");
    ReportForm::FeedRecords(*f.report, 5000);
    // Cancel is clicked from the event queue, which the window pumps at each tick
    bool clicked = false;
    std::function<void()> clickCancel = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmRLFeedBack" && w->isVisible()) {
                Click(w, "BitBtnCancel");
                clicked = true;
                return;
            }
        QTimer::singleShot(5, clickCancel);
    };
    QTimer::singleShot(0, clickCancel);
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    const std::string file = (dir / "cancelado.pdf").string();
    EXPECT_THROW(f.report->SaveToFile(file), EAbort);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(f.report->Canceled());
    EXPECT_LT(f.report->Pages().PageCount(), 5000 * 20 / 1000);  // stopped well before the end
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The progress window of a filter's run says what the run does with the
// pages: a print prints them, a save saves them.
TEST(ProgressWindow, APrintSaysItPrintsASaveThatItSaves) {
    TempDir dir;
    const QtWindowsInstalled windows;
    const QtPrinterInstalled printer((dir / "impresso.pdf").string());
    TComponent user;
    TRLGraphicStorage& pages = *PagesWithTexts(user, {{"Uma"}, {"Duas"}});
    TRLPDFFilter pdf;
    pdf.FileName = (dir / "salvo.pdf").string();
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    ASSERT_NE(ls.LS_PrintingInProgressStr, ls.LS_FilterInProgressStr);
    struct Case {
        const char* name;
        TRLCustomFilter* filter;
        std::string title;
    };
    const Case cases[] = {
        {"print", &SharedSpoolFilter(), ls.LS_PrintingInProgressStr},
        {"save", &pdf, ls.LS_FilterInProgressStr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const bool showed = k.filter->ShowProgress;
        k.filter->ShowProgress = true;
        // read from the event queue, which the window pumps while it is shown
        std::string seen;
        QTimer::singleShot(0, [&seen] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmRLFeedBack" && w->isVisible()) seen = w->windowTitle().toStdString();
        });
        const bool done = k.filter->FilterPages(pages);
        k.filter->ShowProgress = showed;
        ASSERT_TRUE(done);
        EXPECT_EQ(seen, k.title);
    }
}

}  // namespace
}  // namespace vrel::test
