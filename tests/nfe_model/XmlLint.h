// Checks of generated XML with xmllint (libxml2's command-line tool), an
// independent parser: well-formedness, and validity against an XSD schema.
#pragma once

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace vrel::test {

// xmllint's verdict on the text fed to it on standard input; "" when it
// accepts the text, otherwise its messages.
inline std::string XmlLintErrors(const std::string& xml, const std::filesystem::path& schema = {}) {
    TempDir dir;
    WriteFile(dir / "doc.xml", xml);
    std::string command = "xmllint --noout";
    if (!schema.empty()) command += " --schema " + ShellQuote(schema.string());
    command += " - < " + ShellQuote((dir / "doc.xml").string()) + " 2>&1";
    const CommandResult result = RunCommand(command);
    if (result.exitCode == 0) return {};
    return result.output.empty() ? "xmllint exit code " + std::to_string(result.exitCode) : result.output;
}

}  // namespace vrel::test
