// Ordered list of UTF-8 texts with the behaviour of the Pascal class
// library's string list: line-based Text, name=value pairs, delimited text,
// optional sorting with a duplicates policy, and loading/saving files with
// byte-order-mark detection.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

class TStream;

enum TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    // Comparison used by CustomSort: negative, 0 or positive, like CompareStr.
    using TStringListSortCompare = std::function<int(const TStringList& list, int index1, int index2)>;

    TStringList() = default;
    TStringList(std::initializer_list<std::string> items);
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    TStringList(TStringList&&) noexcept = default;
    TStringList& operator=(TStringList&&) noexcept = default;

    // ---- Items ------------------------------------------------------------
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Raises EStringListError "List index out of bounds (%d)" outside 0..Count-1.
    const std::string& Strings(int index) const;
    void SetStrings(int index, const std::string& value);  // not allowed on a sorted list
    const std::string& operator[](int index) const { return Strings(index); }

    // Appends (or, when sorted, inserts in order under the Duplicates policy);
    // returns the index of the text.
    int Add(const std::string& s);
    void Append(const std::string& s) { Add(s); }
    void AddStrings(const TStringList& other);
    void AddStrings(const std::vector<std::string>& other);
    // Appends the items of `other` by moving them (no copy of their text) and
    // leaves `other` empty; a sorted list adds them one by one as Add does.
    void AddStrings(TStringList&& other);
    // Adds "name" + NameValueSeparator + "value".
    int AddPair(const std::string& name, const std::string& value);
    // Inserting at 0..Count; not allowed on a sorted list.
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    // Copies items and settings (separators, sorting, case, duplicates).
    void Assign(const TStringList& source);
    std::vector<std::string> ToVector() const { return items_; }

    // First index of the text (compared under CaseSensitive), -1 when absent;
    // a sorted list uses binary search.
    int IndexOf(std::string_view s) const;
    // Binary search of a sorted list: True when found; index is the position
    // of the text or where it would be inserted.
    bool Find(std::string_view s, int& index) const;

    // ---- Whole text ------------------------------------------------------
    // Every item followed by LineBreak (so a non-empty list ends with one).
    std::string Text() const;
    // Splits on CR LF, LF or a lone CR (or on LineBreak when that is some
    // other text); a final line break does not add an empty item.
    void SetText(std::string_view text);
    const std::string& LineBreak() const { return lineBreak_; }
    void SetLineBreak(std::string lineBreak) { lineBreak_ = std::move(lineBreak); }

    // ---- Name=value pairs ------------------------------------------------
    char NameValueSeparator() const { return nameValueSeparator_; }
    void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }
    // The text before the first separator; empty when the line has none.
    std::string Names(int index) const;
    // The text after "name=" of the first line whose name matches; empty when none.
    std::string Values(std::string_view name) const;
    // Sets the value of the first line named `name` (adding a line when none);
    // an empty value deletes that line.
    void SetValues(std::string_view name, std::string_view value);
    // The text after the first separator of the line; empty when it has none.
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, std::string_view value);
    int IndexOfName(std::string_view name) const;

    // ---- Delimited text --------------------------------------------------
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char c) { delimiter_ = c; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char c) { quoteChar_ = c; }
    bool StrictDelimiter() const { return strictDelimiter_; }
    void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }
    // Items joined by Delimiter; an item holding the quote, the delimiter or
    // (without StrictDelimiter) a control character or space is quoted.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    // DelimitedText with "," and '"' and StrictDelimiter off.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // ---- Order -----------------------------------------------------------
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    // Default False: comparisons ignore ASCII letter case.
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);
    // Compares two texts the way this list does (CaseSensitive).
    int CompareStrings(std::string_view a, std::string_view b) const;

    // ---- Files and streams -----------------------------------------------
    // Decodes by byte-order mark (UTF-8, UTF-16 LE/BE); without one, lines of
    // valid UTF-8 stay and any other line is read as code page 1252.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(TStream& stream);
    // Writes Text as UTF-8 without a byte-order mark.
    void SaveToFile(const std::string& fileName) const;
    void SaveToStream(TStream& stream) const;

    // Range-for support.
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

    bool operator==(const TStringList& other) const { return items_ == other.items_; }

private:
    void CheckIndex(int index) const;
    void InsertItem(int index, const std::string& s);

    std::vector<std::string> items_;
    std::string lineBreak_ = "\r\n";
    char nameValueSeparator_ = '=';
    char delimiter_ = ',';
    char quoteChar_ = '"';
    bool strictDelimiter_ = false;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

// Decodes the bytes of a text file: by byte-order mark (UTF-8, UTF-16 LE or
// BE); otherwise line by line, a valid UTF-8 line as it is and any other line
// as code page 1252.
std::string DecodeTextFileBytes(std::string_view bytes);

}  // namespace vrel
