// The PDF tools of the tests run on a file: poppler-utils' pdfinfo,
// pdffonts, pdftotext and pdftoppm, qpdf's check, and zbarimg on a rendered
// page.
#pragma once

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vrel::test {

// What pdfinfo prints about the file.
inline std::string PdfInfo(const std::filesystem::path& pdf) {
    return RunCommand("pdfinfo " + ShellQuote(pdf.string()) + " 2>/dev/null").output;
}

// The page count of pdfinfo's text; 0 when it gives none.
inline int PagesIn(const std::string& info) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return 0;
    return std::stoi(m[1]);
}

inline int PdfPages(const std::filesystem::path& pdf) { return PagesIn(PdfInfo(pdf)); }

// The fonts pdffonts lists for the file.
inline std::string PdfFonts(const std::filesystem::path& pdf) {
    return RunCommand("pdffonts " + ShellQuote(pdf.string()) + " 2>/dev/null").output;
}

// pdftotext's run on the file with its options, the text on standard output.
inline CommandResult PdfToText(const std::filesystem::path& pdf, const std::string& options = "") {
    return RunCommand("pdftotext " + options + " " + ShellQuote(pdf.string()) + " - 2>/dev/null");
}

// The text of every page, in reading order; a failure when pdftotext fails.
inline std::string PdfText(const std::filesystem::path& pdf) {
    const CommandResult r = PdfToText(pdf);
    EXPECT_EQ(r.exitCode, 0) << pdf;
    return r.output;
}

// The text of one page (from 1), laid out as on the page.
inline std::string PdfText(const std::filesystem::path& pdf, int page) {
    const std::string n = std::to_string(page);
    const CommandResult r = PdfToText(pdf, "-layout -f " + n + " -l " + n);
    EXPECT_EQ(r.exitCode, 0) << pdf << " page " << page;
    return r.output;
}

// Whether `qpdf --check` finds the file sound.
inline bool QpdfCheck(const std::filesystem::path& pdf) {
    return RunCommand("qpdf --check " + ShellQuote(pdf.string()) + " >/dev/null 2>&1").exitCode == 0;
}

// Renders one page (from 1) in grey at `dpi` into `prefix`.pgm, which it
// returns; `crop` adds pdftoppm's -x -y -W -H options.
inline std::filesystem::path RenderGrey(const std::filesystem::path& pdf, int page, int dpi,
                                        const std::filesystem::path& prefix, const std::string& crop = "") {
    const std::string n = std::to_string(page);
    const CommandResult render = RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + crop + " -f " + n + " -l " +
                                            n + " -singlefile " + ShellQuote(pdf.string()) + " " +
                                            ShellQuote(prefix.string()) + " 2>&1");
    EXPECT_EQ(render.exitCode, 0) << render.output;
    return prefix.string() + ".pgm";
}

// The symbols zbarimg reads on a page rendered so, one "TYPE:data" line
// each, in its order; `options` go to zbarimg. The picture is removed.
inline std::vector<std::string> BarcodeLines(const std::filesystem::path& pdf, int page, int dpi,
                                             const std::filesystem::path& prefix, const std::string& options = "",
                                             const std::string& crop = "") {
    const std::filesystem::path picture = RenderGrey(pdf, page, dpi, prefix, crop);
    // zbarimg prints a D-Bus warning on its error output in containers:
    // judged by its exit code and standard output only.
    const CommandResult scan = RunCommand("zbarimg -q " + options + " " + ShellQuote(picture.string()) + " 2>/dev/null");
    EXPECT_EQ(scan.exitCode, 0);
    std::filesystem::remove(picture);
    std::vector<std::string> lines;
    std::istringstream in(scan.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace vrel::test
