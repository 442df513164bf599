// Helpers shared by the test programs: the optional shared folder, temporary
// folders that clean up after themselves, and running external commands.
#pragma once

#include <gtest/gtest.h>

#include "TempFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace vrel::test {

// Folder with schemas/ and samples/; VREL_SHARED_DIR in the environment wins.
inline std::filesystem::path SharedDir() {
    if (const char* env = std::getenv("VREL_SHARED_DIR"); env && *env) return env;
    return VREL_SHARED_DIR;
}
inline std::filesystem::path SamplesDir() { return SharedDir() / "samples"; }
inline std::filesystem::path SchemasDir() { return SharedDir() / "schemas"; }
inline std::filesystem::path TestDataDir() { return VREL_TEST_DATA_DIR; }

// Skips the current test with a clear message when the path is absent.
#define VREL_REQUIRE_PATH(path)                                                        \
    do {                                                                               \
        if (!std::filesystem::exists(path))                                            \
            GTEST_SKIP() << "skipped: " << (path).string()                             \
                         << " is absent (the shared samples and schemas are optional)"; \
    } while (0)

// Skips the current test when an external program is not installed.
inline bool HasProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
#define VREL_REQUIRE_PROGRAM(name)                                           \
    do {                                                                     \
        if (!::vrel::test::HasProgram(name))                                 \
            GTEST_SKIP() << "skipped: program '" << (name) << "' not found"; \
    } while (0)

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output only
};

// Runs a shell command and captures its standard output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The message of the exception of type E that fn raises, or a marker text
// when it raises none.
template <typename E, typename Fn>
std::string ErrorTextOf(Fn fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

// n pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Quotes a text for the shell.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace vrel::test
