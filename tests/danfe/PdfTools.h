// The PDF checks of the DANFE tests, run through poppler-utils, qpdf, zbar
// and the geometry helpers of the shared folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace vrel::test {

inline std::string SharedDir() { return VREL_SHARED_DIR; }
inline bool SharedPresent() { return std::filesystem::exists(SharedDir() + "/samples"); }
inline std::string Sample(const std::string& name) { return SharedDir() + "/samples/" + name; }

// The command's standard output (its exit status in *status when asked).
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

inline int PdfPages(const std::string& pdf) {
    std::smatch m;
    const std::string info = Run("pdfinfo " + Quote(pdf));
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return 0;
    return std::stoi(m[1]);
}

inline std::string PdfInfo(const std::string& pdf) { return Run("pdfinfo " + Quote(pdf)); }

inline std::string PdfText(const std::string& pdf, int page, bool layout = true) {
    return Run("pdftotext " + std::string(layout ? "-layout " : "") + "-f " + std::to_string(page) + " -l " +
               std::to_string(page) + " " + Quote(pdf) + " -");
}

inline bool QpdfCheck(const std::string& pdf) {
    int status = -1;
    Run("qpdf --check " + Quote(pdf), &status);
    return status == 0;
}

// Code 128 symbols zbar reads on a page rendered at 300 dpi; with `keyBox`
// only the key box is rendered (its place on page 1, or 20.9 mm higher on
// the continuation pages, which have no receipt stub).
inline std::vector<std::string> Barcodes(const std::string& pdf, int page, const std::string& dir,
                                         bool keyBox = false) {
    const std::string base = dir + "/pg" + std::to_string(page);
    const std::string crop = !keyBox ? std::string()
                             : page == 1 ? " -x 1381 -y 328 -W 1041 -H 144"
                                         : " -x 1381 -y 81 -W 1041 -H 144";
    Run("pdftoppm -r 300 -gray -png" + crop + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile " + Quote(pdf) + " " + Quote(base));
    const std::string out = Run("zbarimg -q -Sdisable -Scode128.enable " + Quote(base + ".png"));
    std::filesystem::remove(base + ".png");
    std::vector<std::string> codes;
    std::size_t pos = 0;
    while ((pos = out.find("CODE-128:", pos)) != std::string::npos) {
        const std::size_t end = out.find('\n', pos);
        codes.push_back(out.substr(pos + 9, end - pos - 9));
        pos = end;
    }
    return codes;
}

struct TextRun {
    std::string font;
    double size = 0, x = 0, y = 0;
    std::string text;
};

// Every text run of a page as the shared helper lists it.
inline std::vector<TextRun> TextRuns(const std::string& pdf, int page) {
    const std::string out = Run("python3 " + Quote(SharedDir() + "/danfe/pdf_text_runs.py") + " " + Quote(pdf) + " " +
                                std::to_string(page));
    std::vector<TextRun> runs;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> f;
        std::size_t p = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t t = line.find('\t', p);
            if (t == std::string::npos) break;
            f.push_back(line.substr(p, t - p));
            p = t + 1;
        }
        if (f.size() < 4) continue;
        runs.push_back(TextRun{f[0], std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), line.substr(p)});
    }
    return runs;
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace vrel::test
