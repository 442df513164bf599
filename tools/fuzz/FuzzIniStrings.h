// Settings files and string-list text: any file content reads without
// fault; a written value never adds keys or sections; delimited text written
// from a list reads back as the same list.
#pragma once

#include <vector>

#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzIniFile(std::string_view input) {
    TMemIniFile ini("");
    TStringList lines;
    lines.AddStrings(TIniDocument::FromBytes(input).Lines());
    ini.SetStrings(lines);
    TStringList sections;
    ini.ReadSections(sections);
    for (const std::string& section : sections) {
        TStringList values;
        ini.ReadSectionValues(section, values);
    }
    // The input as one value: refused when it holds a line break, otherwise
    // it stays one key of one section.
    TMemIniFile fresh("");
    try {
        fresh.WriteString("fuzz", "value", input);
    } catch (const EArgumentException&) {
        Require(input.find_first_of("\r\n") != std::string_view::npos, "a value without line breaks is refused");
        return;
    }
    TStringList keys;
    fresh.ReadSections(sections);
    fresh.ReadSection("fuzz", keys);
    Require(sections.Count() == 1 && keys.Count() == 1, "a written value added keys or sections");
}

inline std::vector<std::string> ItemsOf(const TStringList& list) { return list.ToVector(); }

inline void FuzzDelimited(std::string_view input) {
    struct Settings {
        char delimiter;
        char quote;
        bool strict;
    };
    for (const Settings s : {Settings{',', '"', false}, Settings{';', '\'', true}, Settings{'|', '"', true}}) {
        TStringList list;
        list.SetDelimiter(s.delimiter);
        list.SetQuoteChar(s.quote);
        list.SetStrictDelimiter(s.strict);
        list.SetDelimitedText(input);
        TStringList again;
        again.SetDelimiter(s.delimiter);
        again.SetQuoteChar(s.quote);
        again.SetStrictDelimiter(s.strict);
        again.SetDelimitedText(list.DelimitedText());
        Require(ItemsOf(again) == ItemsOf(list), "delimited text does not read back as the same list");
    }
    TStringList comma;
    comma.SetCommaText(input);
    TStringList commaAgain;
    commaAgain.SetCommaText(comma.CommaText());
    Require(ItemsOf(commaAgain) == ItemsOf(comma), "comma text does not read back as the same list");
    TStringList text;
    text.SetText(input);
    text.Values("key");
}

inline void FuzzIniStrings(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    FuzzIniFile(input);
    FuzzDelimited(input);
}

}  // namespace vrel::fuzz
