#include "foundation/XmlTagIndex.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;
static_assert(XmlNameKey("vBC") == XmlNameKey("VBC") && XmlNameKey("vBC") != XmlNameKey("vBCST"));
static_assert(XmlNameKey("vICMSMonoRet") == XmlNameKey("VICMSMoXXXXX"));

static_assert(TXmlTagIndex::kMaxName == 128, "XmlIndexableName takes names of up to 128 bytes");

// What a character is to a tag name: 1 ends it, 2 is a slash or a break.
constexpr std::array<std::uint8_t, 256> kNameChars = [] {
    std::array<std::uint8_t, 256> table{};
    for (const char c : {'>', ' ', ':'}) table[static_cast<unsigned char>(c)] = 1;
    for (const char c : {'/', '\t', '\r', '\n'}) table[static_cast<unsigned char>(c)] = 2;
    return table;
}();

#if defined(__SSE2__)
// Which of the 16 bytes equal c, one bit each.
inline unsigned Equal16(__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

// The "<" of a text one after the other. Thirty-two bytes are looked at
// together where the text has them.
class TAngles {
public:
    explicit TAngles(std::string_view text) : FText(text) {}
    // The next "<"; npos after the last.
    std::size_t Next() {
#if defined(__SSE2__)
        while (FFound == 0) {
            if (FBlock + 32 > FText.size()) {
                if (FBlock + 16 > FText.size()) return NextInTail();
                FFound = Equal16(Load(FBlock), '<');
                FFoundAt = FBlock;
                FBlock += 16;
                continue;
            }
            FFound = Equal16(Load(FBlock), '<') | Equal16(Load(FBlock + 16), '<') << 16;
            FFoundAt = FBlock;
            FBlock += 32;
        }
        const std::size_t at = FFoundAt + static_cast<std::size_t>(std::countr_zero(FFound));
        FFound &= FFound - 1;
        return at;
#else
        return NextInTail();
#endif
    }

private:
#if defined(__SSE2__)
    __m128i Load(std::size_t at) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(FText.data() + at)); }
#endif
    std::size_t NextInTail() {
        const std::size_t at = FText.find('<', FBlock);
        FBlock = at == npos ? FText.size() : at + 1;
        return at;
    }
    std::string_view FText;
    std::size_t FBlock = 0;    // where the bytes not yet looked at begin
    std::size_t FFoundAt = 0;  // the block of FFound
    unsigned FFound = 0;       // the "<" of that block not yet given, as bits
};

// A name that ends within the 16 bytes from `begin` (the first '>', blank or
// colon), read from those bytes at once: its length, whether a slash, tab
// or line break comes before its end, and its key (XmlNameKey). False when
// the text has no 16 bytes there or the name runs on.
struct TShortName {
    std::size_t length = 0;
    bool slashOrBreak = false;
    std::uint64_t key = 0;
};
bool ReadShortName(std::string_view text, std::size_t begin, TShortName& name) {
#if defined(__SSE2__)
    if (text.size() - begin < 16) return false;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + begin));
    const auto equal = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(equal('>'), equal(' ')), equal(':'))));
    if (ends == 0) return false;
    const auto length = static_cast<unsigned>(std::countr_zero(ends));
    const unsigned inName = (1u << length) - 1;
    // Names are letters and digits as a rule: only when a byte below '0'
    // (or above 0x7F) is in it are the slash and breaks looked for.
    name.slashOrBreak = false;
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8('0')))) & inName) != 0) {
        const __m128i soft = _mm_or_si128(_mm_or_si128(equal('/'), equal('\t')), _mm_or_si128(equal('\r'), equal('\n')));
        name.slashOrBreak = (static_cast<unsigned>(_mm_movemask_epi8(soft)) & inName) != 0;
    }
    // ASCII lower-case letters lose bit 5; bytes above 0x7F compare as
    // negative and stay as they are.
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
    const __m128i upper = _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    const std::size_t kept = length < kXmlKeyBytes ? length : kXmlKeyBytes;
    const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(upper));
    name.length = length;
    name.key = (first & ((std::uint64_t{1} << (8 * kept)) - 1)) | static_cast<std::uint64_t>(length) << 56;
    return true;
#else
    (void)text;
    (void)begin;
    (void)name;
    return false;
#endif
}

// XmlNameKey of the name of `length` bytes at `begin`, eight bytes read at
// once where the text has them: the bytes past the key's seven are masked
// off and the ASCII lower-case letters among the rest lose bit 5 together.
std::uint64_t KeyAt(std::string_view text, std::size_t begin, std::size_t length) {
    if (text.size() - begin < 8) return XmlNameKey(text.substr(begin, length));
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + begin, 8);
    if constexpr (std::endian::native != std::endian::little) return XmlNameKey(text.substr(begin, length));
    const std::size_t kept = length < kXmlKeyBytes ? length : kXmlKeyBytes;
    bytes &= (std::uint64_t{1} << (8 * kept)) - 1;
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    const std::uint64_t low7 = bytes & ~high;
    const std::uint64_t fromA = low7 + ones * (0x80 - 'a');    // high bit: byte >= 'a'
    const std::uint64_t pastZ = low7 + ones * (0x80 - 'z' - 1);  // high bit: byte > 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & high;  // ASCII 'a'..'z'
    bytes -= lower >> 2;                                          // 0x80 >> 2 is bit 5
    return bytes | static_cast<std::uint64_t>(length < 255 ? length : 255) << 56;
}

}  // namespace

std::size_t XmlFindLiteral(std::string_view text, std::string_view literal, std::size_t from) {
    if (literal.size() < 2 || from >= text.size() || text.size() - from < literal.size())
        return text.find(literal, from);
    const std::size_t last = text.size() - literal.size();  // the last place the literal can begin
    std::size_t at = from;
#if defined(__SSE2__)
    // The places at..at+15 whose first two bytes are the literal's, one bit
    // each; the bytes read end before the text's end, since at + 15 <= last.
    const __m128i first = _mm_set1_epi8(literal[0]);
    const __m128i second = _mm_set1_epi8(literal[1]);
    const auto candidates = [&](std::size_t place) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + place));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + place + 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
    };
    const auto confirm = [&](std::size_t block, unsigned hits) {
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t place = block + static_cast<std::size_t>(std::countr_zero(hits));
            if (text.compare(place, literal.size(), literal) == 0) return place;
        }
        return npos;
    };
    if (last >= 31) {
        // Thirty-two places a turn, then sixteen.
        for (; at <= last - 31; at += 32) {
            const unsigned low = candidates(at), high = candidates(at + 16);
            if ((low | high) == 0) continue;
            if (const std::size_t found = confirm(at, low); found != npos) return found;
            if (const std::size_t found = confirm(at + 16, high); found != npos) return found;
        }
    }
    if (last >= 15) {
        for (; at <= last - 15; at += 16)
            if (const std::size_t found = confirm(at, candidates(at)); found != npos) return found;
    }
#endif
    for (; at <= last; ++at)
        if (text[at] == literal[0] && text.compare(at, literal.size(), literal) == 0) return at;
    return npos;
}

std::size_t XmlFindLastLiteral(std::string_view text, std::string_view literal, std::size_t from) {
    if (literal.size() < 2 || from >= text.size() || text.size() - from < literal.size()) {
        const std::size_t at = text.rfind(literal);
        return at != npos && at >= from ? at : npos;
    }
    // The places from..end-1 are left to look at, from the last one back.
    std::size_t end = text.size() - literal.size() + 1;
#if defined(__SSE2__)
    // The places block..block+15 whose first two bytes are the literal's,
    // one bit each; the bytes read end before the text's end, since
    // block + 15 is a place the literal can begin at.
    const __m128i first = _mm_set1_epi8(literal[0]);
    const __m128i second = _mm_set1_epi8(literal[1]);
    while (end - from >= 16) {
        const std::size_t block = end - 16;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block + 1));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
        // The highest place first.
        while (hits != 0) {
            const int bit = 31 - std::countl_zero(hits);
            const std::size_t place = block + static_cast<std::size_t>(bit);
            if (text.compare(place, literal.size(), literal) == 0) return place;
            hits &= ~(1u << bit);
        }
        end = block;
    }
#endif
    while (end > from) {
        --end;
        if (text[end] == literal[0] && text.compare(end, literal.size(), literal) == 0) return end;
    }
    return npos;
}

std::size_t XmlAdvanceChars(std::string_view text, std::size_t from, std::int64_t n) {
    // One ASCII character (the usual step past a closing tag) at once.
    if (n == 1 && from + 1 < text.size() && static_cast<unsigned char>(text[from]) < 0x80) return from + 1;
    std::size_t i = from;
    while (n-- > 0 && i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) ++i;
        else DecodeUtf8Char(text, i);
    }
    return i < text.size() ? i : text.size();
}

TXmlGroupPlace XmlGroupPlace(std::string_view text, std::size_t offset, const TXmlGroupTags& tags,
                             std::size_t startSize, std::size_t endSize, std::int64_t endChars) {
    const std::size_t closingSize = endSize + 3;  // "</end>"
    const std::size_t at = tags.closeGt != npos ? tags.closeGt : tags.closeColon;
    const std::size_t windowEnd =
        at != npos ? XmlAdvanceChars(text, at + closingSize, 1) : XmlAdvanceChars(text, offset, endChars + 3);
    // A start tag counts only when it lies wholly inside the window.
    const auto inWindow = [&](std::size_t p) { return p != npos && p + startSize + 2 <= windowEnd; };
    const std::size_t found = inWindow(tags.startGt)      ? tags.startGt
                              : inWindow(tags.startBlank) ? tags.startBlank
                              : inWindow(tags.startColon) ? tags.startColon
                                                          : npos;
    if (found == npos) return {};
    // The group ends with the first closing tag after its start, which is
    // the one that ended the window (the start tag lies before it).
    const std::size_t start = found - offset;  // in the window
    const std::string_view window = text.substr(offset, windowEnd - offset);
    const std::size_t length =
        at != npos ? at + closingSize - found : XmlAdvanceChars(window, start, endChars + 2) - start;
    return {found, XmlTrimRightView(text.substr(found, length)).size()};
}

std::string_view TXmlTagIndex::Name(std::size_t tag) const {
    const TTag& t = FTags[tag];
    const std::size_t begin = t.at + (t.closing ? 2 : 1);
    return FText.substr(std::min(begin, FText.size()), t.nameLength);
}

void TXmlTagIndex::Build(std::string_view text) {
    FText = text;
    ++FGeneration;
    // Room for a tag every sixteen bytes, more when the text holds more.
    FCount = 0;
    FSlashOrBreak.clear();
    Reserve(text.size() / 16 + 16, 0);
    StartNumbering();
    const std::size_t size = text.size();
    TAngles angles(text);
    for (std::size_t at = angles.Next(); at != npos; at = angles.Next()) {
        if (FCount == FCapacity) Reserve(2 * FCapacity, FCount);
        TTag& tag = FTags[FCount];
        tag.at = at;
        std::size_t begin = at + 1;
        // (Without a branch: whether a tag closes is as good as random.)
        const char next = begin < size ? text[begin] : '\0';
        tag.closing = next == '/';
        begin += tag.closing ? 1 : 0;
        std::size_t end = 0;
        std::uint64_t key = 0;
        TShortName shortName;
        if (ReadShortName(text, begin, shortName)) {
            end = begin + shortName.length;
            tag.slashOrBreak = shortName.slashOrBreak;
            tag.nameEnd = end;
            tag.delimiter = text[end];
            key = shortName.key;
        } else {
            // The name runs up to a '>', a blank or a colon; one that runs
            // longer than any name asked for is left without a delimiter, so
            // that a run of "<" without names costs a bounded scan each.
            const std::size_t limit = std::min(size, begin + kMaxName + 1);
            std::uint8_t kinds = 0;
            for (end = begin; end < limit; ++end) {
                const std::uint8_t kind = kNameChars[static_cast<unsigned char>(text[end])];
                if (kind == 1) break;
                kinds |= kind;
            }
            tag.slashOrBreak = kinds != 0;
            if (end < limit) {
                tag.nameEnd = end;
                tag.delimiter = text[end];
            } else {
                tag.nameEnd = npos;
                tag.delimiter = 0;
            }
            key = KeyAt(text, begin, end - begin);
        }
        if (tag.slashOrBreak) FSlashOrBreak.push_back(FCount);
        tag.nameLength = static_cast<std::uint32_t>(end - begin);
        const std::uint32_t id = NumberOf(key);
        FIds[FCount] = id;
        ++FKeyStart[id + std::size_t{1}];
        ++FCount;
    }
    GroupByKey();
}

void TXmlTagIndex::StartNumbering() {
    // A table kept at most half full, as large as the last text's (whose
    // room is kept by Clear).
    std::size_t capacity = 256;
    while (capacity < FTableIds.capacity()) capacity *= 2;
    FTableKeys.assign(capacity, 0);
    FTableIds.assign(capacity, 0);
    // Room for as many keys as the table takes before it grows, so that a
    // new index numbers its keys without growing these step by step.
    FIdKeys.clear();
    FIdKeys.reserve(capacity / 2);
    FKeyStart.assign(1, 0);
    FKeyStart.reserve(capacity / 2 + 1);
}

std::uint32_t TXmlTagIndex::AddKey(std::uint64_t key, std::size_t slot) {
    const auto ids = static_cast<std::uint32_t>(FIdKeys.size());
    if (2 * (ids + std::size_t{1}) > FTableIds.size()) {
        // Twice the room, every key placed again.
        std::vector<std::uint64_t> keys(2 * FTableKeys.size(), 0);
        std::vector<std::uint32_t> numbers(2 * FTableIds.size(), 0);
        keys.swap(FTableKeys);
        numbers.swap(FTableIds);
        // (The keys are distinct: each one's slot is the free slot its probe ends at.)
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (numbers[k] == 0) continue;
            const std::size_t moved = SlotOf(keys[k], XmlKeyHash(keys[k]));
            FTableKeys[moved] = keys[k];
            FTableIds[moved] = numbers[k];
        }
        slot = SlotOf(key, XmlKeyHash(key));
    }
    FTableKeys[slot] = key;
    FTableIds[slot] = ids + 1;
    FIdKeys.push_back(key);
    FKeyStart.push_back(0);
    return ids;
}

void TXmlTagIndex::GroupByKey() {
    // FKeyStart[id + 1] holds the number of tags of key id: the tags of
    // each key together, in text order (a counting sort).
    const std::size_t ids = FIdKeys.size();
    for (std::size_t id = 0; id < ids; ++id) FKeyStart[id + 1] += FKeyStart[id];
    FCursor.assign(FKeyStart.begin(), FKeyStart.end() - 1);
    for (std::size_t t = 0; t < FCount; ++t) FOccur[FCursor[FIds[t]]++] = t;
    FCursor.assign(FKeyStart.begin(), FKeyStart.end() - 1);
}

std::size_t TXmlTagIndex::FirstOfKeyFrom(std::size_t id, std::size_t fromTag) const {
    const std::size_t* const occur = FOccur.get();
    const std::size_t begin = FKeyStart[id];
    const std::size_t end = FKeyStart[id + 1];
    std::size_t at = FCursor[id];
    if (at > begin && occur[at - 1] >= fromTag) {
        // Behind the last search: looked up among the tags before it.
        at = static_cast<std::size_t>(std::lower_bound(occur + begin, occur + at, fromTag) - occur);
    } else {
        // Ahead of it: a few steps forward, then a binary search of the rest.
        for (int steps = 0; at < end && occur[at] < fromTag; ++at) {
            if (++steps == 8) {
                at = static_cast<std::size_t>(std::lower_bound(occur + at, occur + end, fromTag) - occur);
                break;
            }
        }
    }
    FCursor[id] = at;
    return at;
}

void TXmlTagIndex::Clear() {
    FText = {};
    ++FGeneration;
    FCount = 0;
    FCapacity = 0;
    FTags.reset();
    FIds.reset();
    FOccur.reset();
    FKeyStart.clear();
    FCursor.clear();
    FSlashOrBreak.clear();
    FTableKeys.clear();
    FTableIds.clear();
    FIdKeys.clear();
}

void TXmlTagIndex::Reserve(std::size_t count, std::size_t kept) {
    if (count <= FCapacity) return;
    const auto grow = [count, kept](auto& array) {
        using T = std::remove_reference_t<decltype(array[0])>;
        std::unique_ptr<T[]> larger(new T[count]);
        if (kept > 0) std::copy(array.get(), array.get() + kept, larger.get());
        array = std::move(larger);
    };
    grow(FTags);
    grow(FIds);
    grow(FOccur);
    FCapacity = count;
}

std::size_t TXmlTagIndex::FirstTagAt(std::size_t position) const {
    const TTag* const tags = FTags.get();
    const TTag* const it =
        std::lower_bound(tags, tags + FCount, position, [](const TTag& t, std::size_t p) { return t.at < p; });
    return static_cast<std::size_t>(it - tags);
}

TXmlSpan TXmlTagIndex::Span(std::size_t begin, std::size_t end, std::size_t firstTag, std::size_t endTag) const {
    TXmlSpan span;
    span.begin = begin;
    span.end = end;
    span.firstTag = firstTag;
    span.endTag = endTag;
    if (endTag == npos) {
        // The stretch's tags end before the first tag at or after its end.
        const TTag* const tags = FTags.get();
        const TTag* const after = std::lower_bound(tags + firstTag, tags + FCount, end,
                                                   [](const TTag& t, std::size_t p) { return t.at < p; });
        span.endTag = static_cast<std::size_t>(after - tags);
    }
    return span;
}

std::vector<std::size_t> TXmlTagIndex::TagsNamedFrom(std::string_view prefix) const {
    // The names that begin so have keys of that length or more whose first
    // bytes are the prefix's upper-cased: only their tags are looked at.
    std::vector<std::size_t> tags;
    if (prefix.empty() || prefix.size() > kXmlKeyBytes) return tags;
    const std::uint64_t bytes = (std::uint64_t{1} << (8 * prefix.size())) - 1;
    const std::uint64_t wanted = XmlNameKey(prefix) & bytes;
    for (std::size_t id = 0; id < FIdKeys.size(); ++id) {
        const std::uint64_t key = FIdKeys[id];
        if ((key >> 56) < prefix.size() || (key & bytes) != wanted) continue;
        for (std::size_t k = FKeyStart[id]; k < FKeyStart[id + 1]; ++k)
            if (Name(FOccur[k]).starts_with(prefix)) tags.push_back(FOccur[k]);
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

bool TXmlTagIndex::SameTail(const char* text, std::string_view name) {
    for (std::size_t k = kXmlKeyBytes; k < name.size(); ++k)
        if (AsciiUpper(text[k]) != AsciiUpper(name[k])) return false;
    return true;
}

bool TXmlTagIndex::ExtractOfKey(const TXmlSpan& level, const TXmlName& xmlName, std::size_t id, int item,
                                TSkipMemo& memo, TXmlSpan& group) const {
    const std::string_view name = xmlName.name;
    const std::string_view text = FText.substr(level.begin, level.end - level.begin);
    const std::size_t closingSize = name.size() + 3;  // "</name>"
    const auto nameChars = static_cast<std::int64_t>(name.size());  // indexable names are ASCII
    // Only the tags of the name's key are looked at: [occur, occurEnd) once
    // the first of the stretch is found.
    const std::size_t* const occur = FOccur.get();
    const std::size_t occurEnd = FKeyStart[id + 1];

    // Skip the first item - 1 groups: each skip resumes after the closing tag
    // found (or drops the closing tag's length less one when there is none),
    // continuing where the previous walk of this level stopped. The first
    // group needs no walk, and leaves the memo as it is: what it holds is
    // where some walk of a level stopped, valid for as long as the text is.
    const int toSkip = item > 1 ? item - 1 : 0;
    std::size_t offset = 0;
    if (toSkip > 0) {
        int skipped = 0;
        const bool sameName = memo.name == name;
        if (memo.index == this && memo.generation == FGeneration && memo.levelBegin == level.begin &&
            memo.levelEnd == level.end && sameName && memo.skipped >= 0 && memo.skipped <= toSkip) {
            offset = memo.offset;
            skipped = memo.skipped;
        }
        for (; skipped < toSkip && offset < text.size(); ++skipped) {
            std::size_t at = npos;
            for (std::size_t k = FirstOfKey(id, FirstTagAt(level.begin + offset)); k < occurEnd && occur[k] < level.endTag;
                 ++k) {
                const TTag& tag = FTags[occur[k]];
                if (tag.delimiter == '>' && NameIs(tag, name, true, level.end, false)) {
                    at = tag.at - level.begin;
                    break;
                }
            }
            offset = at != npos ? at + closingSize : XmlAdvanceChars(text, offset, nameChars + 2);
        }
        memo.index = this;
        memo.generation = FGeneration;
        memo.levelBegin = level.begin;
        memo.levelEnd = level.end;
        if (!sameName) memo.name.assign(name);
        memo.skipped = toSkip;
        memo.offset = offset;
    }

    // The tags of the group's window (see XmlGroupPlace), up to the first
    // closing tag "</name>".
    TXmlGroupTags found;
    std::size_t tagGt = 0, tagBlank = 0, tagColon = 0;  // the tags of the three start tags
    std::size_t tagCloseGt = 0;
    const std::size_t first = offset == 0 ? level.firstTag : FirstTagAt(level.begin + offset);
    for (std::size_t k = FirstOfKey(id, first); k < occurEnd && occur[k] < level.endTag; ++k) {
        const std::size_t t = occur[k];
        const TTag& tag = FTags[t];
        const std::size_t at = tag.at - level.begin;
        if (!tag.closing) {
            if (found.startGt == npos && NameIs(tag, name, false, level.end, false)) {
                if (tag.delimiter == '>') found.startGt = at, tagGt = t;
                else if (tag.delimiter == ' ' && found.startBlank == npos) found.startBlank = at, tagBlank = t;
                else if (tag.delimiter == ':' && found.startColon == npos) found.startColon = at, tagColon = t;
            }
        } else if (NameIs(tag, name, true, level.end, false)) {
            if (tag.delimiter == '>') {
                found.closeGt = at;
                tagCloseGt = t;
                break;
            }
            if (tag.delimiter == ':' && found.closeColon == npos) found.closeColon = at;
        }
    }
    if (found.startGt == npos && found.startBlank == npos && found.startColon == npos) return false;
    const TXmlGroupPlace place = XmlGroupPlace(text, offset, found, name.size(), name.size(), nameChars);
    if (place.begin == npos) return false;
    const std::size_t firstTag = place.begin == found.startGt      ? tagGt
                                 : place.begin == found.startBlank ? tagBlank
                                                                   : tagColon;
    // A group that ends with "</name>" holds no tag after that one.
    group = Span(level.begin + place.begin, level.begin + place.begin + place.size, firstTag,
                 found.closeGt != npos ? tagCloseGt + 1 : npos);
    return true;
}

std::string_view TXmlTagIndex::FieldTextOfKey(const TXmlSpan& group, const TXmlName& xmlName, std::size_t id) const {
    const std::string_view tag = xmlName.name;
    // The first "<TAG>" before the first "</TAG>", which ends the value,
    // among the tags of the name's key in the group.
    std::size_t open = npos;
    std::size_t close = npos;
    const std::size_t* const occur = FOccur.get();
    const std::size_t occurEnd = FKeyStart[id + 1];
    const std::size_t endTag = group.endTag;
    std::size_t k = FirstOfKey(id, group.firstTag);
    for (; k < occurEnd && occur[k] < endTag; ++k) {
        const TTag& candidate = FTags[occur[k]];
        if (candidate.delimiter != '>') continue;
        if (!candidate.closing) {
            if (open == npos && NameIs(candidate, tag, false, group.end, true)) open = candidate.at;
        } else if (NameIs(candidate, tag, true, group.end, true)) {
            close = candidate.at;
            break;
        }
    }
    if (close == npos) return {};
    // The next search of this name (the same field of the next group, as
    // a rule) begins after the closing tag.
    FCursor[id] = k + 1;
    if (open == npos) {
        // A start tag only after the closing tag gives no value.
        for (++k; k < occurEnd && occur[k] < endTag; ++k) {
            const TTag& candidate = FTags[occur[k]];
            if (candidate.delimiter == '>' && NameIs(candidate, tag, false, group.end, true)) return {};
        }
    }
    return XmlFieldValue(FText.substr(group.begin, group.end - group.begin), open == npos ? npos : open - group.begin,
                         close - group.begin, tag.size());
}

}  // namespace vrel
