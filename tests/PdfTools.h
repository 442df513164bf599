// The PDF tools of the tests run on a file: poppler-utils' pdfinfo,
// pdffonts, pdftotext and pdftoppm, qpdf's check, and zbarimg on a rendered
// page.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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

// The fonts pdffonts lists that are not embedded as subsets (its "emb" and
// "sub" columns not both "yes", or a name without the six-letter subset
// tag), one "name emb sub" entry each; empty when every font is one.
inline std::vector<std::string> FontsNotEmbeddedSubsets(const std::filesystem::path& pdf) {
    std::vector<std::string> faults;
    std::istringstream lines(PdfFonts(pdf));
    bool table = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("----", 0) == 0) {
            table = true;
            continue;
        }
        if (!table || line.empty()) continue;
        std::vector<std::string> f;
        std::istringstream words(line);
        for (std::string w; words >> w;) f.push_back(w);
        // name ... emb sub uni object generation
        if (f.size() < 6) {
            faults.push_back(line);
            continue;
        }
        const std::string& emb = f[f.size() - 5];
        const std::string& sub = f[f.size() - 4];
        if (emb != "yes" || sub != "yes" || !std::regex_match(f[0], std::regex("[A-Z]{6}\\+.+")))
            faults.push_back(f[0] + " " + emb + " " + sub);
    }
    return faults;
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

// The text of every page (from 1), laid out as on the page: one pdftotext
// run for the whole file, its pages parted at the form feed that ends each.
inline std::vector<std::string> PdfTextOfPages(const std::filesystem::path& pdf) {
    const CommandResult r = PdfToText(pdf, "-layout");
    EXPECT_EQ(r.exitCode, 0) << pdf;
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end = r.output.find('\f'); end != std::string::npos; end = r.output.find('\f', start)) {
        pages.push_back(r.output.substr(start, end - start));
        start = end + 1;
    }
    return pages;
}

// One word of pdftotext's -bbox output: its text (the references of its
// HTML decoded) and its box, in points from the page's top left.
struct PdfWord {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of pages first to last (every page when first is 0), page by
// page in reading order.
inline std::vector<std::vector<PdfWord>> PdfWordsByPage(const std::filesystem::path& pdf, int first = 0,
                                                         int last = 0) {
    const std::string pages =
        first > 0 ? "-f " + std::to_string(first) + " -l " + std::to_string(last) + " " : std::string();
    const std::string html = PdfToText(pdf, "-bbox " + pages).output;
    static const std::regex item(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<std::vector<PdfWord>> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (!m[1].matched) {
            words.emplace_back();
            continue;
        }
        if (words.empty()) words.emplace_back();
        std::string text = m[5];
        for (const auto& [reference, character] :
             {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}})
            for (std::size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1))
                text.replace(at, std::string_view(reference).size(), character);
        words.back().push_back({std::move(text), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return words;
}

// The words of one page (from 1).
inline std::vector<PdfWord> PdfWords(const std::filesystem::path& pdf, int page) {
    std::vector<std::vector<PdfWord>> pages = PdfWordsByPage(pdf, page, page);
    return pages.empty() ? std::vector<PdfWord>{} : std::move(pages.front());
}

// The first word of the page that reads `text`; a failure when there is none.
inline PdfWord PdfWordOf(const std::filesystem::path& pdf, int page, const std::string& text) {
    for (const PdfWord& w : PdfWords(pdf, page))
        if (w.text == text) return w;
    ADD_FAILURE() << "no word \"" << text << "\" on page " << page << " of " << pdf;
    return {};
}

// Whether `qpdf --check` finds the file sound.
inline bool QpdfCheck(const std::filesystem::path& pdf) {
    return RunCommand("qpdf --check " + ShellQuote(pdf.string()) + " >/dev/null 2>&1").exitCode == 0;
}

// One picture drawn on a page, as `pdfimages -list` shows it: the page
// (from 1), the picture's size in samples and the number of the image
// object drawn (the same number on two pages: one object drawn twice).
struct PdfImageUse {
    int Page = 0;
    int Width = 0;
    int Height = 0;
    int Object = 0;
    std::string Color;     // "rgb", "gray", "cmyk" ...
    std::string Encoding;  // "jpeg" for a DCT stream, "image" for samples ...
};

inline std::vector<PdfImageUse> PdfImageUses(const std::filesystem::path& pdf) {
    std::vector<PdfImageUse> uses;
    std::istringstream lines(RunCommand("pdfimages -list " + ShellQuote(pdf.string()) + " 2>/dev/null").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        // page num type width height color comp bpc enc interp object ID ...
        if (f.size() < 12 || f[2] != "image" || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        uses.push_back(PdfImageUse{std::stoi(f[0]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[10]), f[5], f[8]});
    }
    return uses;
}

// How many image objects the file holds, drawn or not (qpdf's objects as
// JSON; each image's dictionary names its subtype once).
inline int PdfImageObjectCount(const std::filesystem::path& pdf) {
    const std::string json =
        RunCommand("qpdf --json=2 --json-key=qpdf " + ShellQuote(pdf.string()) + " 2>/dev/null").output;
    int count = 0;
    for (std::size_t at = json.find("\"/Subtype\": \"/Image\""); at != std::string::npos;
         at = json.find("\"/Subtype\": \"/Image\"", at + 1))
        ++count;
    return count;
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

// A grey picture as pdftoppm writes it (binary PGM, 8 bits).
struct GreyPicture {
    int width = 0, height = 0;
    std::string pixels;  // row by row from the top
};

// The picture of a PGM file; empty when the file is not one.
inline GreyPicture ReadPgm(const std::filesystem::path& file) {
    std::istringstream in(ReadFile(file));
    std::string magic;
    int maxValue = 0;
    GreyPicture picture;
    if (!(in >> magic >> picture.width >> picture.height >> maxValue) || magic != "P5" || maxValue != 255) return {};
    in.get();
    picture.pixels.assign(std::istreambuf_iterator<char>(in), {});
    if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
        return {};
    return picture;
}

// The share (0 to 1) of pixels whose grey differs by more than `tolerance`
// between two pictures; 1 when their sizes differ or one is empty.
inline double DifferingShare(const GreyPicture& a, const GreyPicture& b, int tolerance) {
    if (a.pixels.empty() || a.width != b.width || a.height != b.height) return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (std::abs(static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i])) > tolerance)
            ++differing;
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

// The blank-separated words of a text, sorted: what a text extraction
// found, whatever the order of its blocks.
inline std::vector<std::string> SortedWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    std::sort(words.begin(), words.end());
    return words;
}

// Writes a copy of the PDF without its embedded font programs and subset
// tags, which viewers draw with the installed faces; the number of font
// programs dropped, -1 when the copy could not be made.
inline int WriteUnembeddedCopy(const std::filesystem::path& pdf, const std::filesystem::path& copy) {
    const CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(std::string(VREL_SOURCE_DIR) + "/tests/pdf_unembed.py") +
                                       " " + ShellQuote(pdf.string()) + " " + ShellQuote(copy.string()) + " 2>&1");
    if (r.exitCode != 0) return -1;
    return std::atoi(r.output.c_str());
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

// The symbols zbarimg reads on the pages first to last rendered so, by page
// (from 1): one "TYPE:data" line each, in its order; `options` go to
// zbarimg. One pdftoppm run renders them all and one zbarimg run reads them
// all, however many pages there are; the pictures are removed.
inline std::map<int, std::vector<std::string>> BarcodeLinesOfPages(const std::filesystem::path& pdf, int first,
                                                                   int last, int dpi, const std::filesystem::path& dir,
                                                                   const std::string& options = "",
                                                                   const std::string& crop = "") {
    const std::filesystem::path folder = dir / ("pages-" + std::to_string(first) + "-" + std::to_string(last));
    std::filesystem::create_directories(folder);
    const CommandResult render =
        RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + crop + " -f " + std::to_string(first) + " -l " +
                   std::to_string(last) + " " + ShellQuote(pdf.string()) + " " + ShellQuote((folder / "p").string()) +
                   " 2>&1");
    EXPECT_EQ(render.exitCode, 0) << render.output;
    // pdftoppm names each picture p-N.pgm, N padded to the last page's digits.
    std::map<std::string, int> pageOf;
    std::string pictures;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const std::size_t dash = name.rfind('-');
        if (dash == std::string::npos || e.path().extension() != ".pgm") continue;
        pageOf[e.path().string()] = std::stoi(name.substr(dash + 1));
        pictures += " " + ShellQuote(e.path().string());
    }
    std::map<int, std::vector<std::string>> lines;
    for (const auto& [picture, page] : pageOf) lines[page];
    // zbarimg prints a D-Bus warning on its error output in containers, and
    // its exit code says only whether some picture had no symbol: judged by
    // what its XML report gives each picture.
    const std::string xml = RunCommand("zbarimg -q --xml " + options + pictures + " 2>/dev/null").output;
    static const std::regex item(R"re(<source href='([^']*)'|<symbol type='([^']*)'[^>]*><data><!\[CDATA\[([^\]]*)\]\]>)re");
    int page = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            const auto known = pageOf.find(m[1].str());
            page = known == pageOf.end() ? 0 : known->second;
        } else if (page > 0) {
            lines[page].push_back(m[2].str() + ":" + m[3].str());
        }
    }
    std::filesystem::remove_all(folder);
    return lines;
}

}  // namespace vrel::test
