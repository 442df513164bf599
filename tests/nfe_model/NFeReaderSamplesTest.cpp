// Reads real NF-e documents and compares the model, field by field, with the
// values that nfe_fields.py extracts from the same file through xml.etree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "NFeModelDump.h"
#include "TestSupport.h"
#include "nfe_model/vogNFe.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::TNFeDump;

fs::path ExtractorScript() { return fs::path(VREL_SOURCE_DIR) / "tests" / "nfe_model" / "nfe_fields.py"; }

// The same escaping as the extractor's: one value per line.
std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Reads the document into a new model and checks every value the extractor
// prints; returns the number of fields compared.
int CompareWithExtraction(const fs::path& file) {
    SCOPED_TRACE(file.filename().string());
    TNFe nfe;
    nfe.SetXMLString(test::ReadFile(file));
    const TNFeDump::Fields model = TNFeDump::Of(nfe);

    const test::CommandResult run =
        test::RunCommand("/usr/bin/python3 " + test::ShellQuote(ExtractorScript().string()) + " " +
                         test::ShellQuote(file.string()));
    EXPECT_EQ(run.exitCode, 0) << "the extractor failed";

    int compared = 0;
    std::size_t start = 0;
    while (start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        if (end == std::string::npos) end = run.output.size();
        const std::string line = run.output.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string path = line.substr(0, eq);
        const std::string expected = line.substr(eq + 1);
        const auto found = model.find(path);
        if (found == model.end()) {
            ADD_FAILURE() << "the model has no field for " << path;
            continue;
        }
        EXPECT_EQ(Escaped(found->second), expected) << path;
        ++compared;
    }
    return compared;
}

std::vector<fs::path> InvoiceSamples() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(test::SamplesDir())) {
        if (entry.path().extension() != ".xml") continue;
        // Event documents (a correction letter, a cancellation request)
        // carry no invoice.
        if (test::ReadFile(entry.path()).find("<infNFe") == std::string::npos) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(NFeReaderSamples, EverySampleInvoiceMatchesAnIndependentExtraction) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    const std::vector<fs::path> files = InvoiceSamples();
    // 01, 03, 04, 06, 07 and 09: the sample folder's six invoices.
    ASSERT_EQ(files.size(), 6u);
    for (const fs::path& file : files) EXPECT_GT(CompareWithExtraction(file), 100) << file;
}

TEST(NFeReaderSamples, TheFullFixtureMatchesAnIndependentExtraction) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // Every group of the layout the reader knows, lists with several items.
    EXPECT_GT(CompareWithExtraction(test::TestDataDir() / "nfe_model" / "rich_nfe.xml"), 400);
}

}  // namespace
}  // namespace vrel
