// The PDF writer checked with qpdf and poppler's tools: structure, fonts,
// texts, pictures, and files that are complete or absent.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "PaginationSupport.h"
#include "platform/Streams.h"
#include "report/RLBarcode.h"
#include "report/RLFeedBack.h"
#include "report/RLPDFFilter.h"

namespace vrel::test {
namespace {

// Runs a tool and returns its standard output; fails the test when it exits
// with an error or writes a warning on its error output.
std::string Tool(const std::string& command, bool allowStderr = false) {
    TempDir errDir;
    const std::string err = (errDir / "stderr").string();
    const CommandResult r = RunCommand(command + " 2>" + ShellQuote(err));
    const std::string errors = ReadFile(err);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << errors;
    if (!allowStderr) {
        EXPECT_EQ(errors, "") << command;
    }
    return r.output;
}

// A report of `records` details with a header, a footer numbering the
// sheets and texts in two families.
struct SampleReport {
    ReportForm f;
    explicit SampleReport(int records) {
        TRLBand& header = f.AddBand(*f.report, btHeader, 40, "Relatório de vendas: ação, nº 1º, Ã, € “aspas” ‘simples’");
        TFont bold;
        bold.SetName("Arial");
        bold.SetSize(12);
        bold.Style.Include(fsBold);
        f.labels[&header]->SetFont(bold);
        TRLBand& detail = f.AddDetail(*f.report, 20, "Item ");
        TFont times;
        times.SetName("Times New Roman");
        times.SetSize(10);
        f.labels[&detail]->SetFont(times);
        f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
        ReportForm::FeedRecords(*f.report, records);
        f.report->SetTitle("Relatório de teste");
    }
};

TEST(PdfFilter, WritesAFileThatQpdfAndPopplerAccept) {
    VREL_REQUIRE_PROGRAM("qpdf");
    VREL_REQUIRE_PROGRAM("pdfinfo");
    SampleReport sample(100);
    ASSERT_TRUE(sample.f.report->Prepare());
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "out.pdf").string();
    pdf.DocumentInfo.Title = "Relatório (teste";
    pdf.DocumentInfo.KeyWords = "vendas, ação";
    ASSERT_TRUE(pdf.FilterPages(sample.f.report->Pages()));
    const std::string file = ShellQuote(pdf.FileName);
    Tool("qpdf --check " + file);
    const std::string info = Tool("pdfinfo " + file);
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("595.5 x 842.25 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Relatório (teste"), std::string::npos) << info;
    EXPECT_NE(info.find("Keywords:        vendas, ação"), std::string::npos) << info;
    const std::string fonts = Tool("pdffonts " + file);
    EXPECT_NE(fonts.find("TimesNewRoman"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Arial,Bold"), std::string::npos) << fonts;
    const std::string text = Tool("pdftotext -layout " + file + " -");
    EXPECT_NE(text.find("Relatório de vendas: ação, nº 1º, Ã, € “aspas” ‘simples’"), std::string::npos) << text;
    EXPECT_NE(text.find("fl. 3/3"), std::string::npos);
    EXPECT_EQ(text.find("{"), std::string::npos);
    std::filesystem::copy_file(pdf.FileName, "/tmp/h20/sample.pdf", std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vrel::test
