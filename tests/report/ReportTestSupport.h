// Helpers shared by the report tests: Python oracles beside the tests and
// byte helpers for hand-made files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace vrel::test {

inline std::string ReportScript(const std::string& name) {
    return std::string(VREL_SOURCE_DIR) + "/tests/report/" + name;
}

// Debian's python3 (its modules are installed as Debian packages).
inline bool HasDebianPython(const std::string& module) {
    return std::system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}
#define VREL_REQUIRE_PYTHON_MODULE(module)                                                          \
    do {                                                                                             \
        if (!::vrel::test::HasDebianPython(module))                                                  \
            GTEST_SKIP() << "skipped: Debian's python3 module '" << (module) << "' is not installed"; \
    } while (0)

inline std::vector<std::string> SplitWords(const std::string& line, char sep = ' ') {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// One PNG file png_fixtures.py wrote into a folder, with PIL's reading of
// it: the file's name, size and pixels as "rrggbbaa", row by row.
struct PngFixture {
    std::string Name;
    int Width = 0, Height = 0;
    std::vector<std::string> Pixels;
};

// The PNG files of every colour type and depth (Adam7 among them) written
// into the folder; a failure, and none, when the script does not run.
inline std::vector<PngFixture> PngFixtures(const std::string& folder) {
    const CommandResult run = RunCommand("/usr/bin/python3 " + ReportScript("png_fixtures.py") + " " + folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<PngFixture> files;
    std::size_t start = 0;
    while (run.exitCode == 0 && start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        if (end == std::string::npos) end = run.output.size();
        const std::vector<std::string> parts = SplitWords(run.output.substr(start, end - start));
        start = end + 1;
        if (parts.size() != 4) {
            ADD_FAILURE() << "unexpected line from png_fixtures.py";
            continue;
        }
        files.push_back(PngFixture{parts[0], std::stoi(parts[1]), std::stoi(parts[2]), SplitWords(parts[3], ',')});
    }
    return files;
}

inline std::string LE32(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace vrel::test
