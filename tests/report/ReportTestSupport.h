// Helpers shared by the report tests: Python oracles beside the tests and
// byte helpers for hand-made files.
#pragma once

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

inline std::string LE32(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace vrel::test
