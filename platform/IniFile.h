// INI files with the rules of the Windows profile-string functions: section
// and key names compare without regard to ASCII case, keys and values are
// trimmed, a value enclosed in matching single or double quotes loses them,
// the first of repeated sections or keys wins, lines starting with ';' are
// comments, and a missing file reads as the defaults. Files are written as
// UTF-8 with CR LF line ends; on reading, a line that is not valid UTF-8 is
// taken as code page 1252. A file that began with a byte-order mark (UTF-8
// or UTF-16) is written back as UTF-8 with the UTF-8 mark.
//
// A section, key or value holding CR or LF is refused with
// EArgumentException: written raw it would end its line, and the text after
// the break would read back as keys or sections of its own.
//
// Every write replaces the whole file through a new file in the same folder
// (ReplaceFileBytes), so a crash or a full disk never leaves half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrel {

class TStringList;
using TDateTime = double;

// The lines of an INI file and the profile-string rules over them; shared by
// the file-backed and the in-memory INI objects. Line order, comments and
// unrelated lines are kept through every change.
class TIniDocument {
public:
    // One section as read in one pass: keys in line order (a repeated key
    // appears again; the first is the one ReadValue reads), values trimmed
    // and unquoted as ReadValue gives them.
    struct Section {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };

    TIniDocument() = default;
    explicit TIniDocument(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }
    void Clear() { lines_.clear(); }

    bool ReadValue(std::string_view section, std::string_view ident, std::string& value) const;
    void WriteValue(std::string_view section, std::string_view ident, std::string_view value);
    std::vector<std::string> Keys(std::string_view section) const;
    std::vector<std::string> Sections() const;
    // Every section with its keys and values, in one pass over the lines; a
    // repeated section is left out, as ReadValue never reaches it.
    std::vector<Section> ReadAll() const;
    bool HasSection(std::string_view section) const;
    // Removes the section header and every line up to the next section.
    void EraseSection(std::string_view section);
    // Removes the first line of the key in the section; false when absent.
    bool DeleteKey(std::string_view section, std::string_view ident);

    // Reads a file's lines (missing file: no lines); writes them with CR LF.
    static TIniDocument LoadFile(const std::string& fileName);
    void SaveFile(const std::string& fileName) const;
    // The document of a file's bytes, and the bytes SaveFile writes.
    static TIniDocument FromBytes(std::string_view bytes);
    std::string ToBytes() const;
    // The file began with a byte-order mark, which SaveFile writes again.
    bool HasByteOrderMark() const { return byteOrderMark_; }

private:
    struct SectionRange {
        std::size_t header;  // index of the "[name]" line
        std::size_t end;     // one past the last line of the section
    };
    bool FindSection(std::string_view section, SectionRange& range) const;
    // Index of the first line of the key inside the range, or npos.
    std::size_t FindKey(const SectionRange& range, std::string_view ident) const;

    std::vector<std::string> lines_;
    bool byteOrderMark_ = false;
};

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) const = 0;
    virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
    // Keys of the section in file order (list cleared first).
    virtual void ReadSection(std::string_view section, TStringList& keys) const = 0;
    // Section names in file order (list cleared first).
    virtual void ReadSections(TStringList& sections) const = 0;
    // "key=value" lines of the section, values as ReadString gives them.
    virtual void ReadSectionValues(std::string_view section, TStringList& values) const;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
    virtual void UpdateFile() = 0;
    // True when the section header is present.
    virtual bool SectionExists(std::string_view section) const = 0;
    bool ValueExists(std::string_view section, std::string_view ident) const;

    // Decimal or "0x"/"$" hexadecimal; the default when blank or invalid.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident, std::int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    std::int64_t ReadInt64(std::string_view section, std::string_view ident, std::int64_t defaultValue) const;
    void WriteInt64(std::string_view section, std::string_view ident, std::int64_t value);
    // An integer: non-zero is True. Written as "1" or "0".
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    // Floats and dates use the process's default format settings (decimal
    // separator, short date and long time formats); unreadable texts give the default.
    double ReadFloat(std::string_view section, std::string_view ident, double defaultValue) const;
    void WriteFloat(std::string_view section, std::string_view ident, double value);
    TDateTime ReadDate(std::string_view section, std::string_view ident, TDateTime defaultValue) const;
    TDateTime ReadDateTime(std::string_view section, std::string_view ident, TDateTime defaultValue) const;
    TDateTime ReadTime(std::string_view section, std::string_view ident, TDateTime defaultValue) const;
    void WriteDate(std::string_view section, std::string_view ident, TDateTime value);
    void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value);
    void WriteTime(std::string_view section, std::string_view ident, TDateTime value);

protected:
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

private:
    std::string fileName_;
};

// Every operation goes to the file: reads see its current content, writes
// replace it at once (other lines, comments and order are kept). A write that
// cannot reach the file raises EFCreateError and leaves the file as it was.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {}

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
    void ReadSection(std::string_view section, TStringList& keys) const override;
    void ReadSections(TStringList& sections) const override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    void UpdateFile() override {}  // nothing is held back
    bool SectionExists(std::string_view section) const override;
};

// The file is read once when the object is made; changes stay in memory
// until UpdateFile writes them back.
class TMemIniFile : public TCustomIniFile {
public:
    // An empty file name gives an object with no file behind it.
    explicit TMemIniFile(std::string fileName);

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
    void ReadSection(std::string_view section, TStringList& keys) const override;
    void ReadSections(TStringList& sections) const override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    // Writes the lines to the file (nothing when there is no file name).
    void UpdateFile() override;
    bool SectionExists(std::string_view section) const override;

    void Clear() { document_.Clear(); }
    std::vector<TIniDocument::Section> ReadAll() const { return document_.ReadAll(); }
    // The content as lines, and replacing the content with lines.
    void GetStrings(TStringList& list) const;
    void SetStrings(const TStringList& list);
    // Points the object at another file, loading it when reload is set.
    void Rename(std::string fileName, bool reload);

private:
    TIniDocument document_;
};

}  // namespace vrel
