/*
 * Parses and edits INI text as a list of raw lines, and gives file-backed and in-memory objects
 * typed reads and writes on top of it. The document stores no parsed tree: lookups scan the lines
 * again for a header and then a key, so comments, blank lines and order survive an edit. Loading
 * turns bytes into UTF-8 lines and remembers whether a byte-order mark was there; saving joins the
 * lines again. The typed accessors of the base class convert to and from text and go through the
 * virtual ReadString and WriteString. One subclass reloads the file for each call and saves after
 * each change, while the other works on a document loaded once and saves only in UpdateFile.
 */
#include "platform/IniFile.h"

#include <unordered_set>

#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsComment(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == ';'; }

// The section name of a "[name]" line (trimmed inside the brackets); false
// for any other line.
bool SectionHeader(std::string_view line, std::string& name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    // The first ']' ends the name and whatever follows it is ignored, so "[a] x" names section "a"
    // and "[]" names the empty section. A line without ']' is no header.
    const std::size_t close = t.find(']');
    if (close == npos) return false;
    // The front character is '[', so close is at least 1 and close - 1 cannot wrap below zero.
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// Splits a "key=value" line; false for lines without "=", comments and blank lines.
bool KeyLine(std::string_view line, std::string& key, std::string& value) {
    // This does not rule out headers: "[a=b]" would split into key "[a" and value "b]". Callers
    // therefore test SectionHeader first or stay inside a SectionRange, which holds no header
    // after its own.
    const std::string t = Trim(line);
    if (t.empty() || IsComment(t)) return false;
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    const std::size_t eq = t.find('=');
    if (eq == npos) return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    return true;
}

// A value enclosed in a pair of the same quote (single or double) loses it.
std::string Unquote(std::string_view value) {
    const std::size_t n = value.size();
    // The length test keeps a lone quote from counting as both ends of a pair. Only one pair is
    // removed, and mixed quotes such as "x' stay as they are.
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0])
        return std::string(value.substr(1, n - 2));
    return std::string(value);
}

// A line break inside a written name or value would end its line early and
// turn the rest into lines of their own (a value "a\r\nb=c" would add a key b).
void RefuseLineBreaks(std::string_view section, std::string_view ident, std::string_view value) {
    const auto hasBreak = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    const char* what = hasBreak(section) ? "section name" : hasBreak(ident) ? "key name" : hasBreak(value) ? "value" : nullptr;
    if (what == nullptr) return;
    // The names are cut at their first break so that the message itself stays on one line; substr
    // with npos keeps a name that has none.
    throw EArgumentException("INI " + std::string(what) + " holds a line break: [" +
                             std::string(section.substr(0, section.find_first_of("\r\n"))) + "] " +
                             std::string(ident.substr(0, ident.find_first_of("\r\n"))));
}

std::vector<std::string> SplitLines(std::string_view text) {
    TStringList list;
    list.SetText(text);
    return list.ToVector();
}

}  // namespace

// ---- TIniDocument ------------------------------------------------------------

bool TIniDocument::FindSection(std::string_view section, SectionRange& range) const {
    // The first matching header wins, and range is left untouched when there is none. For the
    // lines "[a]", "x=1", "[b]", section "A" gives header 0 and end 2. Lines before the first
    // header belong to no section and are never found by name.
    std::string name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!SectionHeader(lines_[i], name) || !SameText(name, Trim(section))) continue;
        range.header = i;
        // Holds for the last section, which no later header closes.
        range.end = lines_.size();
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            if (SectionHeader(lines_[j], name)) {
                range.end = j;
                break;
            }
        }
        return true;
    }
    return false;
}

// The result is an index into lines_, not an offset in the range, so callers can use it directly
// to replace or erase the line.
std::size_t TIniDocument::FindKey(const SectionRange& range, std::string_view ident) const {
    std::string key;
    std::string value;
    const std::string wanted = Trim(ident);
    for (std::size_t i = range.header + 1; i < range.end; ++i)
        if (KeyLine(lines_[i], key, value) && SameText(key, wanted)) return i;
    return npos;
}

// On false, value keeps what the caller had in it. A key that is present but blank ("a=") returns
// true with an empty value, so it does not count as missing.
bool TIniDocument::ReadValue(std::string_view section, std::string_view ident, std::string& value) const {
    SectionRange range{};
    if (!FindSection(section, range)) return false;
    const std::size_t line = FindKey(range, ident);
    if (line == npos) return false;
    std::string key;
    std::string raw;
    // The result needs no check, since FindKey has just matched this same line through KeyLine.
    KeyLine(lines_[line], key, raw);
    value = Unquote(raw);
    return true;
}

void TIniDocument::WriteValue(std::string_view section, std::string_view ident, std::string_view value) {
    // Must come before any change to lines_, so that a refused write leaves the document as it
    // was.
    RefuseLineBreaks(section, ident, value);
    // The value is stored as given; trimming and unquoting happen on reading. A caller that needs
    // outer blanks kept passes the value already enclosed in quotes.
    const std::string line = Trim(ident) + "=" + std::string(value);
    SectionRange range{};
    if (!FindSection(section, range)) {
        lines_.push_back("[" + Trim(section) + "]");
        lines_.push_back(line);
        return;
    }
    const std::size_t at = FindKey(range, ident);
    if (at != npos) {
        // The whole line is replaced, so the key takes the caller's spelling and any blanks around
        // the old "=" are gone. Only the first line of a repeated key changes, which is the one
        // ReadValue returns.
        lines_[at] = line;
        return;
    }
    // A new key goes after the section's last non-blank line, so blank lines
    // that separate it from the next section stay in place.
    std::size_t insertAt = range.end;
    while (insertAt > range.header + 1 && Trim(lines_[insertAt - 1]).empty()) --insertAt;
    // For "[a]", "x=1", "", "[b]" the range ends at 3, the blank line moves insertAt back to 2,
    // and the new key lands right after "x=1". In a section with no keys the scan stops just below
    // the header.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

// Lists each key once, in the spelling of its first line, comparing as FindKey does. Keys of a
// later section with the same name are not included.
std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    SectionRange range{};
    if (!FindSection(section, range)) return keys;
    std::string key;
    std::string value;
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        if (!KeyLine(lines_[i], key, value)) continue;
        bool seen = false;
        for (const auto& k : keys) seen = seen || SameText(k, key);
        if (!seen) keys.push_back(key);
    }
    return keys;
}

// As in Keys, names that differ only in case are listed once, in the spelling and position of the
// first.
std::vector<std::string> TIniDocument::Sections() const {
    std::vector<std::string> sections;
    std::string name;
    for (const auto& line : lines_) {
        if (!SectionHeader(line, name)) continue;
        bool seen = false;
        for (const auto& s : sections) seen = seen || SameText(s, name);
        if (!seen) sections.push_back(name);
    }
    return sections;
}

std::vector<TIniDocument::Section> TIniDocument::ReadAll() const {
    std::vector<Section> sections;
    // Names seen, upper-cased: one lookup per header instead of a scan of
    // every earlier section (a document of a thousand sections).
    std::unordered_set<std::string> seen;
    // Points into sections, whose growth can move its elements. That is sound because the vector
    // grows only where current is assigned anew.
    Section* current = nullptr;  // nullptr before the first section and inside a repeated one
    std::string name;
    std::string key;
    std::string value;
    for (const auto& line : lines_) {
        // The header test has to come first, because a header containing '=' would also pass
        // KeyLine.
        if (SectionHeader(line, name)) {
            // insert reports true only for a new name. With "[A]", "x=1", "[a]", "y=2" the second
            // header sets current to null, so y is skipped and only A with x remains.
            current = seen.insert(UpperCase(name)).second ? &sections.emplace_back(Section{name, {}}) : nullptr;
        } else if (current && KeyLine(line, key, value)) {
            current->Values.emplace_back(key, Unquote(value));
        }
    }
    return sections;
}

bool TIniDocument::HasSection(std::string_view section) const {
    SectionRange range{};
    return FindSection(section, range);
}

void TIniDocument::EraseSection(std::string_view section) {
    SectionRange range{};
    // Each pass removes at least the header line, so the loop ends. Stopping after one pass would
    // let a repeated section become the first and bring its values into view.
    while (FindSection(section, range))  // repeated sections go too
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range.header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range.end));
}

// The result tells the caller whether anything changed, which TIniFile uses to decide whether to
// save.
bool TIniDocument::DeleteKey(std::string_view section, std::string_view ident) {
    SectionRange range{};
    if (!FindSection(section, range)) return false;
    const std::size_t at = FindKey(range, ident);
    if (at == npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

TIniDocument TIniDocument::LoadFile(const std::string& fileName) {
    if (fileName.empty() || !FileExists(fileName)) return TIniDocument();
    return FromBytes(LoadFileBytes(fileName));
}

TIniDocument TIniDocument::FromBytes(std::string_view raw) {
    // UTF-16 has to be decoded as a whole before splitting, since its line breaks are two-byte
    // units. substr clamps to the length, so input shorter than a mark simply fails the
    // comparison.
    if (raw.substr(0, 2) == "\xFF\xFE" || raw.substr(0, 2) == "\xFE\xFF") {
        TIniDocument document(SplitLines(DecodeTextFileBytes(raw)));
        // Only the presence of a mark is kept, not its kind, so ToBytes writes the UTF-8 one for
        // UTF-16 input too.
        document.byteOrderMark_ = true;
        return document;
    }
    const bool utf8Mark = raw.substr(0, 3) == "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first line and hide a section header there.
    if (utf8Mark) raw.remove_prefix(3);
    // Decode line by line so that one carried-over code page 1252 line does
    // not change how the UTF-8 lines around it are read.
    std::vector<std::string> lines = SplitLines(raw);
    for (auto& line : lines) line = AnsiToUtf8(line);
    TIniDocument document(std::move(lines));
    document.byteOrderMark_ = utf8Mark;
    return document;
}

// Every line, the last included, gets CR LF. A document with no lines gives no bytes, or just the
// mark if it had one.
std::string TIniDocument::ToBytes() const {
    std::string text = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TIniDocument::SaveFile(const std::string& fileName) const { ReplaceFileBytes(fileName, ToBytes()); }

// ---- TCustomIniFile ------------------------------------------------------------

void TCustomIniFile::ReadSectionValues(std::string_view section, TStringList& values) const {
    TStringList keys;
    ReadSection(section, keys);
    values.Clear();
    // Each key is looked up again through ReadString. For TIniFile that loads the file once per
    // key on top of the load in ReadSection: four loads for three keys.
    for (const auto& key : keys) values.Add(key + "=" + ReadString(section, key, ""));
}

// Looks in the key list rather than at the value, so a key with an empty value still counts as
// existing.
bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    TStringList keys;
    ReadSection(section, keys);
    return keys.IndexOf(Trim(ident)) >= 0;
}

std::int32_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const {
    // Reading with an empty default sends a missing key and a blank value down the same path,
    // where the conversion falls back to defaultValue.
    return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

std::int64_t TCustomIniFile::ReadInt64(std::string_view section, std::string_view ident,
                                       std::int64_t defaultValue) const {
    return StrToInt64Def(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInt64(std::string_view section, std::string_view ident, std::int64_t value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    // The default travels as 1 or 0 through ReadInteger, so text that is not a number, such as
    // "yes", gives the default rather than false.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const {
    const std::string text = ReadString(section, ident, "");
    double value = defaultValue;
    // Failure returns defaultValue itself, so the result does not depend on what a failed parse
    // leaves in value. The date and time readers below follow the same pattern.
    return (!text.empty() && TryStrToFloat(text, value)) ? value : defaultValue;
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(std::string_view section, std::string_view ident, TDateTime defaultValue) const {
    const std::string text = ReadString(section, ident, "");
    TDateTime value = defaultValue;
    return (!text.empty() && TryStrToDate(text, value)) ? value : defaultValue;
}

TDateTime TCustomIniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                       TDateTime defaultValue) const {
    const std::string text = ReadString(section, ident, "");
    TDateTime value = defaultValue;
    return (!text.empty() && TryStrToDateTime(text, value)) ? value : defaultValue;
}

TDateTime TCustomIniFile::ReadTime(std::string_view section, std::string_view ident, TDateTime defaultValue) const {
    const std::string text = ReadString(section, ident, "");
    TDateTime value = defaultValue;
    return (!text.empty() && TryStrToTime(text, value)) ? value : defaultValue;
}

void TCustomIniFile::WriteDate(std::string_view section, std::string_view ident, TDateTime value) {
    WriteString(section, ident, DateToStr(value));
}

void TCustomIniFile::WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) {
    WriteString(section, ident, DateTimeToStr(value));
}

void TCustomIniFile::WriteTime(std::string_view section, std::string_view ident, TDateTime value) {
    WriteString(section, ident, TimeToStr(value));
}

// ---- TIniFile ----------------------------------------------------------------

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
    std::string value;
    // The default applies only when the section or key is missing; a key with an empty value
    // returns the empty string.
    return TIniDocument::LoadFile(FileName()).ReadValue(section, ident, value) ? value : std::string(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    // Loading afresh keeps what is in the file now, including changes made outside this object
    // since its last call. If WriteValue throws, SaveFile is not reached and the file is
    // untouched.
    TIniDocument document = TIniDocument::LoadFile(FileName());
    document.WriteValue(section, ident, value);
    document.SaveFile(FileName());
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) const {
    keys.Clear();
    keys.AddStrings(TIniDocument::LoadFile(FileName()).Keys(section));
}

void TIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    sections.AddStrings(TIniDocument::LoadFile(FileName()).Sections());
}

void TIniFile::EraseSection(std::string_view section) {
    TIniDocument document = TIniDocument::LoadFile(FileName());
    // Without the section there is nothing to save, so the file is neither rewritten nor created.
    if (!document.HasSection(section)) return;
    document.EraseSection(section);
    document.SaveFile(FileName());
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    TIniDocument document = TIniDocument::LoadFile(FileName());
    if (document.DeleteKey(section, ident)) document.SaveFile(FileName());
}

bool TIniFile::SectionExists(std::string_view section) const {
    return TIniDocument::LoadFile(FileName()).HasSection(section);
}

// ---- TMemIniFile -------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {
    // Uses FileName() because the constructor's parameter has already been moved into the base
    // class.
    document_ = TIniDocument::LoadFile(FileName());
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) const {
    std::string value;
    return document_.ReadValue(section, ident, value) ? value : std::string(defaultValue);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    // Changes memory only; the edit is lost unless UpdateFile runs before the object goes away.
    document_.WriteValue(section, ident, value);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const {
    keys.Clear();
    keys.AddStrings(document_.Keys(section));
}

void TMemIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    sections.AddStrings(document_.Sections());
}

void TMemIniFile::EraseSection(std::string_view section) { document_.EraseSection(section); }

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) { document_.DeleteKey(section, ident); }

void TMemIniFile::UpdateFile() {
    if (!FileName().empty()) document_.SaveFile(FileName());
}

bool TMemIniFile::SectionExists(std::string_view section) const { return document_.HasSection(section); }

void TMemIniFile::GetStrings(TStringList& list) const {
    list.Clear();
    list.AddStrings(document_.Lines());
}

// Replaces the lines but not the byte-order mark flag, so a later UpdateFile still writes the mark
// if the loaded file had one.
void TMemIniFile::SetStrings(const TStringList& list) { document_.SetLines(list.ToVector()); }

void TMemIniFile::Rename(std::string fileName, bool reload) {
    // The name must be set before the load, which reads it through FileName().
    SetFileName(std::move(fileName));
    // Reloading drops changes not yet written and takes over the new file's mark flag; a missing
    // file leaves the document empty. Without reload the current content stays, and the next
    // UpdateFile writes it under the new name.
    if (reload) document_ = TIniDocument::LoadFile(FileName());
}

}  // namespace vrel
