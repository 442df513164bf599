/*
 * Keeps a list of strings, sorted on request, and converts it to and from lines, name=value pairs,
 * delimited text, files and streams. Loading passes the bytes through DecodeTextFileBytes and then
 * SetText, which splits them into items. While sorted_ is set, Add places items by the binary
 * search in Find, which works only if the items are in CompareStrings order. For that reason
 * Insert and SetStrings refuse a sorted list, setting a value deletes and re-adds the item, and
 * changing the case rule sorts again.
 */
#include "platform/StringList.h"

#include <algorithm>
#include <iterator>

#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

namespace {

[[noreturn]] void RaiseListError(const std::string& message) { throw EStringListError(message); }

[[noreturn]] void RaiseIndexError(int index) {
    RaiseListError("List index out of bounds (" + std::to_string(index) + ")");
}

constexpr const char* kSortedListError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateError = "String list does not allow duplicates";

// NUL is left out because DelimitedText tests for it separately, in strict mode too. Bytes from
// 0x80 up give false whether char is signed or unsigned, so the bytes of UTF-8 letters are not
// taken for control characters.
bool IsBlankOrControl(char c) { return c >= 1 && c <= ' '; }

// UTF-16 code units of the given byte order to UTF-8; an unpaired surrogate
// becomes U+FFFD and a final odd byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (char32_t(b0) << 8 | b1) : (char32_t(b1) << 8 | b0);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both units
                // are used up, hence the extra step of i.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = kReplacementChar;
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string DecodeTextFileBytes(std::string_view bytes) {
    // substr stops at the end of the input, so a file shorter than the mark compares unequal
    // instead of being read past its end.
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    // A byte order mark decides the encoding before the content is looked at, and is dropped from
    // the result.
    if (starts("\xEF\xBB\xBF")) return SanitizeUtf8(bytes.substr(3));
    if (starts("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
    if (starts("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    // Line by line: a line carried over in code page 1252 must not change how
    // the UTF-8 lines around it are read. CR and LF never occur inside a UTF-8
    // sequence, so cutting at them keeps every character whole.
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", from);
        if (end == std::string_view::npos) end = bytes.size();
        text += AnsiToUtf8(bytes.substr(from, end - from));
        while (end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n')) text += bytes[end++];
        from = end;
    }
    return text;
}

TStringList::TStringList(std::initializer_list<std::string> items) : items_(items) {}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& value) {
    // Replacing an item in place could break the order that Find depends on.
    if (sorted_) RaiseListError(kSortedListError);
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)] = value;
}

int TStringList::Add(const std::string& s) {
    // An unsorted list appends at Count() and does not look for duplicates. In a sorted list Find
    // sets index to the match or to the place for insertion; with dupAccept the new item goes in
    // front of its equals.
    int index = Count();
    if (sorted_) {
        if (Find(s, index)) {
            if (duplicates_ == dupIgnore) return index;
            if (duplicates_ == dupError) RaiseListError(kDuplicateError);
        }
    }
    InsertItem(index, s);
    return index;
}

void TStringList::AddStrings(const TStringList& other) { AddStrings(other.items_); }

void TStringList::AddStrings(TStringList&& other) {
    // Strings can be moved over in bulk only when no order or duplicate rule applies; a sorted
    // list takes copies one by one through Add. The source is emptied afterwards in both cases,
    // unless it is this same list.
    if (&other == this || sorted_) {
        AddStrings(static_cast<const TStringList&>(other));
    } else {
        items_.insert(items_.end(), std::make_move_iterator(other.items_.begin()),
                      std::make_move_iterator(other.items_.end()));
    }
    if (&other != this) other.Clear();
}

void TStringList::AddStrings(const std::vector<std::string>& other) {
    if (&other == &items_) {
        // Adding a list to itself: copy first, the additions would move it.
        const std::vector<std::string> copy = other;
        for (const auto& s : copy) Add(s);
        return;
    }
    items_.reserve(items_.size() + other.size());
    for (const auto& s : other) Add(s);
}

int TStringList::AddPair(const std::string& name, const std::string& value) {
    return Add(name + nameValueSeparator_ + value);
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_) RaiseListError(kSortedListError);
    // An index equal to Count() is valid here and appends, which is why CheckIndex is not used.
    if (index < 0 || index > Count()) RaiseIndexError(index);
    InsertItem(index, s);
}

// Checks nothing: the caller must pass an index from 0 to Count() and, for a sorted list, the one
// that Find gave.
void TStringList::InsertItem(int index, const std::string& s) {
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int index1, int index2) {
    // Both checks come before the swap, so a bad index leaves the list unchanged.
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

void TStringList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    // newIndex is the place in the finished list: Move(0, 2) on A, B, C, D takes A out and inserts
    // it at 2, giving B, C, A, D.
    std::string s = std::move(items_[static_cast<std::size_t>(curIndex)]);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, std::move(s));
}

void TStringList::Assign(const TStringList& source) {
    if (&source != this) *this = source;
}

// Find and Sort share this comparison; if they differed, the binary search would miss items.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

// Without a match, index ends as the place where s belongs. With dupAccept a match keeps the
// search moving left to the first equal item: in a, b, b, c a search for b hits index 1, then
// checks 0 and ends with 1. Under the other rules a match sets low above high, which ends the loop
// with index on the item.
bool TStringList::Find(std::string_view s, int& index) const {
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareStrings(items_[static_cast<std::size_t>(mid)], s);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        // Find fills index even when nothing matches, so its result decides whether the index is
        // used.
        int index = -1;
        return Find(s, index) ? index : -1;
    }
    // Equality alone: strings of different lengths are told apart at once.
    for (int i = 0; i < Count(); ++i) {
        const std::string& item = items_[static_cast<std::size_t>(i)];
        if (caseSensitive_ ? item == s : SameText(item, s)) return i;
    }
    return -1;
}

// ---- Whole text ------------------------------------------------------------

std::string TStringList::Text() const {
    // The length is added up first so that the string is allocated once. The last item gets a line
    // break too, which SetText reads as the end of that item and not as one more empty line.
    std::size_t total = 0;
    for (const auto& s : items_) total += s.size() + lineBreak_.size();
    std::string out;
    out.reserve(total);
    for (const auto& s : items_) {
        out += s;
        out += lineBreak_;
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    // Collected aside, so text may be a view of one of this list's own strings, which the clear
    // below destroys.
    std::vector<std::string> lines;
    // With a usual line break set, or an empty one, CR, LF and CR LF all end a line, whichever was
    // chosen: "a\r\nb\n\nc" gives a, b, an empty item and c. Any other line break is searched for
    // literally.
    const bool standardBreak = lineBreak_ == "\r\n" || lineBreak_ == "\n" || lineBreak_ == "\r" || lineBreak_.empty();
    std::size_t i = 0;
    if (standardBreak) {
        while (i < text.size()) {
            const std::size_t start = i;
            while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
            lines.emplace_back(text.substr(start, i - start));
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') ++i;
        }
    } else {
        while (i < text.size()) {
            std::size_t at = text.find(lineBreak_, i);
            if (at == std::string_view::npos) at = text.size();
            lines.emplace_back(text.substr(i, at - i));
            // A break at the very end closes the last item and starts no new one, as in the branch
            // above.
            i = at == text.size() ? at : at + lineBreak_.size();
        }
    }
    items_.clear();
    if (sorted_) {
        // Add puts each line in its place and applies the duplicates rule, so the list may end up
        // with fewer items than the text has lines.
        for (const auto& line : lines) Add(line);
    } else {
        items_ = std::move(lines);
    }
}

// ---- Name=value pairs ------------------------------------------------------

std::string TStringList::Names(int index) const {
    const std::string& s = Strings(index);
    const std::size_t p = s.find(nameValueSeparator_);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

// Scans from the start even in a sorted list, because the order is that of whole items and not of
// names. Items without a separator are passed over, and the first match wins.
int TStringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[static_cast<std::size_t>(i)];
        const std::size_t p = s.find(nameValueSeparator_);
        if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), name) == 0) return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0) return {};
    return ValueFromIndex(i);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    // An empty value means removal: the pair is deleted, or nothing happens when the name is
    // absent.
    if (!value.empty()) {
        std::string line = std::string(name) + nameValueSeparator_ + std::string(value);
        if (i < 0) {
            Add(line);
        } else if (sorted_) {
            // Replacing in place could break the order: take it out and re-add.
            Delete(i);
            Add(line);
        } else {
            items_[static_cast<std::size_t>(i)] = std::move(line);
        }
    } else if (i >= 0) {
        Delete(i);
    }
}

std::string TStringList::ValueFromIndex(int index) const {
    // A negative index, such as a failed search returns, gives an empty string; one past the end
    // raises.
    if (index < 0) return {};
    const std::string& s = Strings(index);
    // Splits at the first separator, so a value may contain more of them: with '=', "path=a=b"
    // gives "a=b".
    const std::size_t p = s.find(nameValueSeparator_);
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStringList::SetValueFromIndex(int index, std::string_view value) {
    if (!value.empty()) {
        // A negative index makes a new pair without a name: the empty item added here then becomes
        // the separator and the value.
        if (index < 0) index = Add("");
        // Built before the Delete below, which would take the name away with the item.
        std::string line = Names(index) + nameValueSeparator_ + std::string(value);
        if (sorted_) {
            Delete(index);
            Add(line);
        } else {
            items_[static_cast<std::size_t>(index)] = std::move(line);
        }
    } else if (index >= 0) {
        Delete(index);
    }
}

// ---- Delimited text --------------------------------------------------------

std::string TStringList::DelimitedText() const {
    // A single empty item would otherwise come out as no text at all, the same as an empty list.
    if (Count() == 1 && items_[0].empty()) return std::string(2, quoteChar_);
    std::string out;
    for (std::size_t n = 0; n < items_.size(); ++n) {
        const std::string& s = items_[n];
        bool quote = false;
        for (char c : s) {
            // These characters would split or alter the item when SetDelimitedText reads it back.
            // A blank matters only outside strict mode: "b c" is quoted there and left bare in
            // strict mode.
            if (c == '\0' || c == quoteChar_ || c == delimiter_ || (!strictDelimiter_ && IsBlankOrControl(c))) {
                quote = true;
                break;
            }
        }
        if (n > 0) out += delimiter_;
        out += quote ? AnsiQuotedStr(s, quoteChar_) : s;
    }
    return out;
}

void TStringList::SetDelimitedText(std::string_view text) {
    Clear();
    std::string_view p = text;
    // Outside quotes a NUL separates fields like a blank (the field scanner
    // below stops at it, so it must be skipped here or nothing advances).
    auto skipBlanks = [&] {
        if (strictDelimiter_) return;
        while (!p.empty() && static_cast<unsigned char>(p.front()) <= ' ') p.remove_prefix(1);
    };
    skipBlanks();
    // Each pass takes one field and at most one delimiter. Outside strict mode blanks separate
    // too, so "a b,c" gives a, b and c, while strict mode gives "a b" and c. The loop relies on
    // AnsiExtractQuotedStr moving p past the quoted text.
    while (!p.empty()) {
        std::string field;
        if (p.front() == quoteChar_) {
            field = AnsiExtractQuotedStr(p, quoteChar_);
        } else {
            std::size_t n = 0;
            while (n < p.size() && p[n] != delimiter_ && (strictDelimiter_ || static_cast<unsigned char>(p[n]) > ' '))
                ++n;
            field.assign(p.substr(0, n));
            p.remove_prefix(n);
        }
        Add(field);
        skipBlanks();
        if (!p.empty() && p.front() == delimiter_) {
            if (p.size() == 1) Add("");  // a final delimiter ends with an empty field
            p.remove_prefix(1);
            skipBlanks();
        }
    }
}

std::string TStringList::CommaText() const {
    TStringList copy;
    copy.items_ = items_;
    return copy.DelimitedText();  // defaults: ',' '"' not strict
}

void TStringList::SetCommaText(std::string_view text) {
    // SetDelimitedText takes its options from the members, so they are swapped for the length of
    // the call and then put back.
    const char delimiter = delimiter_;
    const char quote = quoteChar_;
    const bool strict = strictDelimiter_;
    delimiter_ = ',';
    quoteChar_ = '"';
    strictDelimiter_ = false;
    // Add can raise on a duplicate in a sorted list, so the caller's options must be restored on
    // that way out as well.
    try {
        SetDelimitedText(text);
    } catch (...) {
        delimiter_ = delimiter;
        quoteChar_ = quote;
        strictDelimiter_ = strict;
        throw;
    }
    delimiter_ = delimiter;
    quoteChar_ = quote;
    strictDelimiter_ = strict;
}

// ---- Order -----------------------------------------------------------------

void TStringList::SetSorted(bool value) {
    if (sorted_ == value) return;
    // Must come before the flag is set, because Sort returns at once on a list already marked
    // sorted.
    if (value) Sort();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (caseSensitive_ == value) return;
    caseSensitive_ = value;
    if (sorted_) {
        // Lowered so that Sort does its work; the items still stand in the order of the previous
        // case rule.
        sorted_ = false;
        Sort();
        sorted_ = true;
    }
}

void TStringList::Sort() {
    if (sorted_ || items_.size() < 2) return;
    // std::sort does not keep equal items in their earlier order, which shows when items differ
    // only in case and case is ignored.
    std::sort(items_.begin(), items_.end(),
              [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    if (sorted_ || items_.size() < 2) return;
    // The comparison works on indexes of this list, so sort a permutation and
    // apply it afterwards.
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // compare reads items by index through this list, so no string moves until the whole order is
    // known. It must give a consistent order, as std::sort requires, and must not change the list.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
    items_ = std::move(sorted);
}

// ---- Files and streams -----------------------------------------------------

void TStringList::LoadFromFile(const std::string& fileName) { SetText(DecodeTextFileBytes(LoadFileBytes(fileName))); }

void TStringList::LoadFromStream(TStream& stream) {
    // Loads from the current position, not from the start. With nothing left to read, ReadString
    // returns an empty string and the list ends up empty.
    const std::int64_t remaining = stream.Size() - stream.Position();
    SetText(DecodeTextFileBytes(stream.ReadString(remaining)));
}

// Writes the items' bytes as they stand, without a byte order mark, whatever encoding they were
// loaded from.
void TStringList::SaveToFile(const std::string& fileName) const { SaveFileBytes(fileName, Text()); }

void TStringList::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

}  // namespace vrel
