// Runs the independent check-digit and time-zone oracles (Python scripts in
// tests/data/fiscal) and hands their output lines to the fiscal tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vrel::test {

inline const char* kSystemPython = "/usr/bin/python3";

// One whitespace-separated line of an oracle's output.
inline std::vector<std::string> SplitFields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field) fields.push_back(field);
    return fields;
}

// The output lines of a script of tests/data/fiscal run with the system
// Python; an empty list when the run failed.
inline std::vector<std::vector<std::string>> RunFiscalOracle(const std::string& script, const std::string& args) {
    const CommandResult result = RunCommand(std::string(kSystemPython) + " " +
                                            ShellQuote((TestDataDir() / "fiscal" / script).string()) + " " + args);
    std::vector<std::vector<std::string>> lines;
    if (result.exitCode != 0) return lines;
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(SplitFields(line));
    return lines;
}

}  // namespace vrel::test
