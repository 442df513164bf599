// Runs every file of a fuzz target's corpus (tests/data/fuzz/<target>/: its
// seeds and every input that once made it fail) through the target's entry
// point, so a fault the fuzzer found stays fixed in the ordinary test run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "TestSupport.h"

namespace vrel::test {

using FuzzEntry = void (*)(const std::uint8_t*, std::size_t);

inline void ReplayFuzzCorpus(const std::string& target, FuzzEntry entry) {
    const std::filesystem::path folder = TestDataDir() / "fuzz" / target;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& file : std::filesystem::directory_iterator(folder)) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
    for (const auto& file : files) {
        const std::string bytes = ReadFile(file);
        try {
            entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << file.filename().string() << ": " << typeid(e).name() << ": " << e.what();
        }
    }
}

}  // namespace vrel::test
