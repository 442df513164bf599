// The TXT twin of TGerador: record templates copied when a group opens,
// placeholders filled by the fields written, and the final clean-up.
//
// The text itself (ArquivoFormatoTXT) reads as if, at every field, it were
// split into lines, the lines of the current group filled and the lines
// joined again with CR LF. Doing exactly that costs the whole text per field,
// which made an invoice of a thousand items take about a minute. Here the
// lines are kept as records, indexed by (group marker, field name), so a field
// only visits the records that can take it, and the text is rewritten only
// from the first record that changed (in practice the last few).
#include "foundation/vogGerador.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/VrelUtil_Strings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The placeholder end mark of the TXT templates (U+00A8).
constexpr std::string_view kPlaceholderEnd = "\xC2\xA8";
// A record with more (marker, field) pairs than this (a value full of "<" and
// ">") is not indexed but looked at by every field.
constexpr std::size_t kMaxKeysPerRecord = 256;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The text's lines, split at CR LF, CR or LF; nothing after the last break
// gives no line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && !IsLineBreak(text[i])) ++i;
        lines.emplace_back(text.substr(start, i - start));
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

// The lines one line of the text becomes once it is followed by its line
// break: a line ending in a break gives an empty line after it.
void SplitLineInto(std::string_view line, std::vector<std::string>& out) {
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (i < line.size() && !IsLineBreak(line[i])) ++i;
        out.emplace_back(line.substr(start, i - start));
        if (i == line.size()) return;
        if (line[i] == '\r') ++i;
        if (i < line.size() && line[i] == '\n') ++i;
    }
}

bool ReplaceFirst(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return false;
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.replace(at, pattern.size(), replacement);
    return true;
}

// Index key of a group marker ("<" + id + ">") and an upper-case field name.
std::string Key(std::string_view id, std::string_view name) {
    std::string key = std::to_string(id.size());
    key += ':';
    key += id;
    key += name;
    return key;
}

// Placeholders ("|" + name + U+00A8) collected from the templates.
struct TPlaceholders {
    // In template order, duplicates kept.
    std::vector<std::string> ordered;
    // How often each one occurs among the templates.
    std::unordered_map<std::string, int> count;
    // Every one is "|" + a name without "|" or U+00A8 + U+00A8.
    bool simple = true;
};

TPlaceholders CollectPlaceholders(const TStringList& layout) {
    TPlaceholders result;
    for (const std::string& layoutLine : layout) {
        std::size_t bar = layoutLine.find('|');
        while (bar != std::string::npos) {
            const std::size_t end = layoutLine.find(kPlaceholderEnd, bar + 1);
            if (end == std::string::npos) break;
            std::string placeholder = layoutLine.substr(bar, end + kPlaceholderEnd.size() - bar);
            const std::string_view name = std::string_view(placeholder).substr(1, end - bar - 1);
            if (name.find('|') != std::string_view::npos || name.find(kPlaceholderEnd) != std::string_view::npos)
                result.simple = false;
            ++result.count[placeholder];
            result.ordered.push_back(std::move(placeholder));
            bar = layoutLine.find('|', end + kPlaceholderEnd.size());
        }
    }
    return result;
}

// Unfilled fields become empty: the first occurrence of each collected
// placeholder, taken in template order, is replaced by "|".
void BlankPlaceholders(std::string& line, const TPlaceholders& placeholders) {
    const std::size_t firstEnd = line.find(kPlaceholderEnd);
    if (firstEnd == std::string::npos) return;
    // When every U+00A8 of the line is followed by "|" or ends the line, the
    // line's placeholders cannot overlap and blanking one cannot make another
    // appear, so replacing them in template order equals blanking, left to
    // right, the first n occurrences of a placeholder that the templates hold
    // n times. Any other line takes the replacements one by one.
    bool simpleLine = placeholders.simple;
    for (std::size_t at = firstEnd; simpleLine && at != std::string::npos;
         at = line.find(kPlaceholderEnd, at + kPlaceholderEnd.size())) {
        const std::size_t next = at + kPlaceholderEnd.size();
        simpleLine = next == line.size() || line[next] == '|';
    }
    if (!simpleLine) {
        for (const std::string& placeholder : placeholders.ordered) ReplaceFirst(line, placeholder, "|");
        return;
    }
    std::unordered_map<std::string_view, int> used;
    std::string result;
    result.reserve(line.size());
    std::size_t copied = 0;     // line[0, copied) is in result
    std::size_t searchFrom = 0;  // a placeholder starts after the last end mark
    for (std::size_t at = firstEnd; at != std::string::npos;
         at = line.find(kPlaceholderEnd, at + kPlaceholderEnd.size())) {
        const std::size_t end = at + kPlaceholderEnd.size();
        const std::size_t bar = line.rfind('|', at);
        if (bar != std::string::npos && bar >= searchFrom && bar >= copied) {
            const std::string_view placeholder = std::string_view(line).substr(bar, end - bar);
            const auto known = placeholders.count.find(std::string(placeholder));
            if (known != placeholders.count.end() && used[placeholder] < known->second) {
                ++used[placeholder];
                result.append(line, copied, bar - copied);
                result += '|';
                copied = end;
            }
        }
        searchFrom = end;
    }
    result.append(line, copied, std::string::npos);
    line = std::move(result);
}

}  // namespace

// The lines of ArquivoFormatoTXT as records. A record is normally one line;
// a value holding line breaks makes it several lines from the next field on.
// ArquivoFormatoTXT is, up to joinedBytes_, every record's lines each followed
// by CR LF; after that come the templates copied since the last field
// (followed by CR only), read into records by the next field.
class TGerador::TTxtRecords {
public:
    // Resynchronises with the text when it is not the one left by the last
    // call (the caller cleared or replaced it): it is then read anew from its
    // start. The text counts as the same when its length, its beginning and
    // its end are.
    void Follow(const std::string& text) {
        if (!Known(text)) Reset();
    }

    // The text was extended (templates copied) or rebuilt by the clean-up
    // (`rebuilt`: read it anew at the next field).
    void Appended(const std::string& text, bool rebuilt) {
        if (rebuilt) Reset();
        Remember(text);
    }

    // The group `id` opened: `appended` templates were just added to the
    // text, which held `sizeBefore` bytes before. Its fields fill only the
    // records copied from here on.
    void Opened(const std::string& text, std::size_t sizeBefore, std::size_t appended, const std::string& id) {
        if (pendingLines_ == kUnknown)
            pendingLines_ = SplitLines(std::string_view(text).substr(joinedBytes_, sizeBefore - joinedBytes_)).size();
        // After a caller's text that does not end with a line break, the
        // first template continues its last line: that record is the
        // group's first.
        const bool merged = appended > 0 && sizeBefore > joinedBytes_ && !IsLineBreak(text[sizeBefore - 1]);
        const std::size_t first = records_.size() + pendingLines_ - (merged ? 1 : 0);
        instanceStart_[id] = static_cast<std::uint32_t>(first);
        pendingLines_ += appended - (merged ? 1 : 0);
    }

    void Fill(std::string& text, const std::string& idNivel, const std::string& tag, const std::string& value);

private:
    struct TRecord {
        std::vector<std::string> lines;
        // Where its lines start in the text (valid below joinedBytes_).
        std::size_t start = 0;
        // The index keys under which it is listed.
        std::vector<std::string> keys;
        // A value with line breaks went in: split at the next field.
        bool broken = false;
        // Not indexed: looked at by every field.
        bool everyField = false;
    };

    static constexpr std::size_t kHeadSize = 32;
    static constexpr std::size_t kTailSize = 64;

    bool Known(const std::string& text) const {
        const std::string_view view(text);
        return text.size() == knownSize_ && view.substr(0, kHeadSize) == knownHead_ &&
               view.substr(text.size() - std::min(text.size(), kTailSize)) == knownTail_;
    }

    void Remember(const std::string& text) {
        const std::string_view view(text);
        knownSize_ = text.size();
        knownHead_ = view.substr(0, kHeadSize);
        knownTail_ = view.substr(text.size() - std::min(text.size(), kTailSize));
    }

    void Reset() {
        records_.clear();
        index_.clear();
        everyField_.clear();
        broken_.clear();
        instanceStart_.clear();
        joinedBytes_ = 0;
        pendingLines_ = kUnknown;
    }

    void AddRecord(std::string line) {
        TRecord record;
        record.lines.push_back(std::move(line));
        records_.push_back(std::move(record));
        IndexRecord(static_cast<std::uint32_t>(records_.size() - 1));
    }

    // Lists the record under every (marker, field) pair one of its lines
    // holds: each "<" + id + ">" with each "|" + name + U+00A8 of the same
    // line, the name upper-cased (a field with a "|" in its tag is looked
    // for in every record instead).
    void IndexRecord(std::uint32_t r) {
        TRecord& record = records_[r];
        if (record.everyField) return;
        std::vector<std::string> found;
        for (const std::string& line : record.lines) {
            // Every "<" + id + ">" of the line: each ">" with each "<" before it.
            std::vector<std::string_view> ids;
            bool tooMany = false;
            for (std::size_t gt = line.find('>'); gt != std::string::npos && !tooMany; gt = line.find('>', gt + 1)) {
                for (std::size_t lt = line.rfind('<', gt); lt != std::string::npos && !tooMany;
                     lt = lt == 0 ? std::string::npos : line.rfind('<', lt - 1)) {
                    ids.push_back(std::string_view(line).substr(lt + 1, gt - lt - 1));
                    tooMany = ids.size() > kMaxKeysPerRecord;
                }
            }
            std::vector<std::string> names;
            for (std::size_t at = line.find(kPlaceholderEnd); at != std::string::npos;
                 at = line.find(kPlaceholderEnd, at + kPlaceholderEnd.size())) {
                const std::size_t bar = line.rfind('|', at);
                if (bar != std::string::npos)
                    names.push_back(UpperCase(std::string_view(line).substr(bar + 1, at - bar - 1)));
            }
            if (ids.empty() || names.empty()) continue;
            if (tooMany || ids.size() * names.size() + found.size() > kMaxKeysPerRecord) {
                record.everyField = true;
                everyField_.push_back(r);
                return;
            }
            for (std::string_view id : ids)
                for (const std::string& name : names) found.push_back(Key(id, name));
        }
        for (std::string& key : found) {
            if (std::find(record.keys.begin(), record.keys.end(), key) != record.keys.end()) continue;
            index_[key].push_back(r);
            record.keys.push_back(std::move(key));
        }
    }

    // A record whose value brought line breaks becomes the lines the text
    // now shows.
    void SplitBroken(std::uint32_t r) {
        TRecord& record = records_[r];
        std::vector<std::string> lines;
        for (const std::string& line : record.lines) SplitLineInto(line, lines);
        record.lines = std::move(lines);
        record.broken = false;
        IndexRecord(r);
    }

    std::vector<TRecord> records_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> index_;
    std::vector<std::uint32_t> everyField_;
    std::vector<std::uint32_t> broken_;
    // Per group identifier, the first record copied when the group was last
    // opened. A group's fields fill only records from there on: a record of
    // an earlier opening that never received a field (an item's unused
    // quantity record) stays unfilled instead of taking a later item's value.
    // A group not opened since the text was last read anew has no entry and
    // fills every record of its marker.
    std::unordered_map<std::string, std::uint32_t> instanceStart_;
    std::size_t joinedBytes_ = 0;
    // Lines of the text after joinedBytes_ (templates not yet read into
    // records); kUnknown after the text was taken anew.
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::size_t pendingLines_ = kUnknown;
    // What the text was when the last call left it.
    std::size_t knownSize_ = 0;
    std::string knownHead_;
    std::string knownTail_;
};

void TGerador::TTxtRecords::Fill(std::string& text, const std::string& idNivel, const std::string& tag,
                                 const std::string& value) {
    Follow(text);
    std::size_t firstChanged = records_.size();

    // Lines that a value broke in two are separate lines from now on.
    for (const std::uint32_t r : broken_) {
        SplitBroken(r);
        firstChanged = std::min<std::size_t>(firstChanged, r);
    }
    broken_.clear();

    // The templates copied since the last field.
    const std::size_t joinedCount = records_.size();
    for (std::string& line : SplitLines(std::string_view(text).substr(joinedBytes_))) AddRecord(std::move(line));
    firstChanged = std::min(firstChanged, joinedCount);
    pendingLines_ = 0;

    const auto opened = instanceStart_.find(idNivel);
    const std::uint32_t firstOpen = opened == instanceStart_.end() ? 0 : opened->second;

    const std::string marker = "<" + idNivel + ">";
    const std::string upperTag = UpperCase(tag);
    const std::string placeholder = "|" + upperTag + std::string(kPlaceholderEnd);
    const std::string target = "|" + UpperCase(Trim(tag)) + std::string(kPlaceholderEnd);
    const std::string replacement = "|" + value;

    const auto holdsField = [&](const std::string& line) {
        return line.find(marker) != std::string::npos && UpperCase(line).find(placeholder) != std::string::npos;
    };
    // Fills one record; false when it no longer holds the field.
    const auto fillRecord = [&](std::uint32_t r) {
        TRecord& record = records_[r];
        bool changed = false;
        for (std::string& line : record.lines)
            if (holdsField(line) && ReplaceFirst(line, target, replacement)) changed = true;
        if (changed) {
            firstChanged = std::min<std::size_t>(firstChanged, r);
            const bool breaks = std::any_of(record.lines.begin(), record.lines.end(), [](const std::string& line) {
                return line.find_first_of("\r\n") != std::string::npos;
            });
            if (breaks) {
                if (!record.broken) broken_.push_back(r);
                record.broken = true;
                return true;  // looked at again once split
            }
            IndexRecord(r);
        }
        return std::any_of(record.lines.begin(), record.lines.end(), holdsField);
    };

    if (upperTag.find('|') != std::string::npos) {
        for (std::uint32_t r = firstOpen; r < records_.size(); ++r) fillRecord(r);
    } else {
        // Records that become unindexed while filled below were filled already.
        const std::size_t everyFieldCount = everyField_.size();
        const std::string key = Key(idNivel, upperTag);
        const auto listed = index_.find(key);
        if (listed != index_.end()) {
            std::vector<std::uint32_t> candidates = std::move(listed->second);
            listed->second.clear();
            std::vector<std::uint32_t> kept;
            for (const std::uint32_t r : candidates) {
                TRecord& record = records_[r];
                // A record before the group's last opening is never filled
                // under this key again (openings only move forward).
                if (!record.everyField && r >= firstOpen && fillRecord(r)) {
                    kept.push_back(r);
                } else {
                    std::erase(record.keys, key);
                }
            }
            std::vector<std::uint32_t>& list = index_[key];
            kept.insert(kept.end(), list.begin(), list.end());
            list = std::move(kept);
        }
        for (std::size_t i = 0; i < everyFieldCount; ++i)
            if (everyField_[i] >= firstOpen) fillRecord(everyField_[i]);
    }

    // The text again, from the first record that changed or was added.
    if (firstChanged < records_.size()) {
        text.resize(firstChanged < joinedCount ? records_[firstChanged].start : joinedBytes_);
        for (std::size_t r = firstChanged; r < records_.size(); ++r) {
            records_[r].start = text.size();
            for (const std::string& line : records_[r].lines) {
                text += line;
                text += "\r\n";
            }
        }
    }
    joinedBytes_ = text.size();
    Remember(text);
}

TGerador::TGerador() = default;
TGerador::~TGerador() = default;

TGerador::TTxtRecords& TGerador::TxtRecords() {
    if (!FTxtRecords) FTxtRecords = std::make_unique<TTxtRecords>();
    return *FTxtRecords;
}

void TGerador::gtNivel(std::string_view ID) {
    // Upper-cased in place: the writer selects a group for every group it writes.
    IDNivel.assign(ID);
    for (char& c : IDNivel) c = AsciiUpper(c);
    if (LayoutArquivoTXT.Empty() || IDNivel.empty()) return;
    TTxtRecords& records = TxtRecords();
    records.Follow(ArquivoFormatoTXT);
    const std::string marker = "<" + IDNivel + ">";
    const std::size_t sizeBefore = ArquivoFormatoTXT.size();
    std::size_t appended = 0;
    for (const std::string& line : LayoutArquivoTXT) {
        if (line.find(marker) != std::string::npos) {
            ArquivoFormatoTXT += line;
            ArquivoFormatoTXT += '\r';
            ++appended;
        }
    }
    records.Opened(ArquivoFormatoTXT, sizeBefore, appended, IDNivel);
    records.Appended(ArquivoFormatoTXT, false);
}

void TGerador::gtCampo(const std::string& Tag, const std::string& ConteudoProcessado) {
    if (LayoutArquivoTXT.Empty()) return;
    TxtRecords().Fill(ArquivoFormatoTXT, IDNivel, Tag, ConteudoProcessado);
}

void TGerador::gtAjustarRegistros(const std::string& ID) {
    if (LayoutArquivoTXT.Empty()) return;

    const TPlaceholders placeholders = CollectPlaceholders(LayoutArquivoTXT);
    std::unordered_set<std::string_view> layoutLines;
    for (const std::string& layoutLine : LayoutArquivoTXT) layoutLines.insert(layoutLine);

    std::string result;
    result.reserve(ArquivoFormatoTXT.size());
    for (std::string& line : SplitLines(ArquivoFormatoTXT)) {
        // A copied record none of whose fields was filled is dropped.
        if (line.find(kPlaceholderEnd) != std::string::npos && layoutLines.contains(line)) continue;
        const std::size_t idMark = line.find("^ID^");
        if (idMark != std::string::npos && idMark > 0) line.replace(idMark, 4, ID);
        BlankPlaceholders(line, placeholders);

        const std::size_t gt = line.find('>');
        if (gt != std::string::npos) {
            line = Trim(std::string_view(line).substr(gt + 1));
            const std::size_t bar = line.find('|');
            const std::string name = line.substr(0, bar);
            if (Length(name) > 2 && !SameText(name, "NOTA FISCAL") &&
                !IsDigitChar(static_cast<unsigned char>(name.back()))) {
                const std::size_t last = name.size() - 1;
                line[last] = static_cast<char>(LowerCase(std::string(1, line[last]))[0]);
            }
        }
        result += line;
        result += "\r\n";
    }
    ArquivoFormatoTXT = std::move(result);
    TxtRecords().Appended(ArquivoFormatoTXT, true);
}

}  // namespace vrel
