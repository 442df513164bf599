// A fontconfig file of the test's own, in force for a scope: only the faces
// the report engine embeds (Liberation Sans and Serif of fonts-liberation2,
// which the layouts' Arial and Times New Roman stand for), so that a PDF
// rendered by poppler without its embedded fonts takes those faces whatever
// the machine has installed (ghostscript's URW faces, for one, would win
// the name "Arial" otherwise). Programs started in the scope read it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ScopedEnv.h"
#include "TempFiles.h"

namespace vrel::test {

class OwnFontConfig {
public:
    OwnFontConfig() {
        const std::filesystem::path file = folder_ / "fonts.conf";
        {
            std::ofstream out(file);
            out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
                << "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                << "  <cachedir>" << (folder_ / "cache").string() << "</cachedir>\n";
            for (const char* sans : {"Arial", "Helvetica"}) Alias(out, sans, "Liberation Sans");
            for (const char* serif : {"Times New Roman", "TimesNewRoman", "Times"}) Alias(out, serif, "Liberation Serif");
            out << "</fontconfig>\n";
        }
        file_.emplace("FONTCONFIG_FILE", file.string());
    }
    OwnFontConfig(const OwnFontConfig&) = delete;
    OwnFontConfig& operator=(const OwnFontConfig&) = delete;

private:
    static void Alias(std::ofstream& out, const char* name, const char* face) {
        out << "  <alias binding=\"same\"><family>" << name << "</family><accept><family>" << face
            << "</family></accept></alias>\n";
    }
    TempDir folder_;
    std::optional<ScopedEnv> file_;
};

}  // namespace vrel::test
