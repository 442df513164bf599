// Every "<" of a text with the tag name that follows it, found in one pass,
// and the two searches of the XML reader TLeitor answered from that list:
// extracting a group out of a level and finding the text of a field in a
// group. Both give exactly what TLeitor::rExtraiView and TLeitor::rCampo give
// for the same text (same lenient rules: prefixes, attributes, missing
// closing tags, repeated groups), but look only at the tags of the name
// asked for instead of searching the text's bytes.
//
// The tags of each name (by its packed key) are listed together in text
// order when the text is indexed, so that a search goes straight to the
// first tag of its name in a stretch and walks only that name's tags. Each
// name remembers where its last search ended: the reader asks for groups
// and fields mostly in document order, and the next search then continues
// from there instead of looking again from the start.
//
// A stretch (`TXmlSpan`) is a range of the indexed text; levels and groups
// are stretches, never copies. The index does not own the text: it must stay
// alive and unchanged while the index is used. It takes every "<" for a tag:
// the texts it is given are the reader's (TLeitor::Arquivo and stretches of
// it), which hold no comments, processing instructions or CDATA sections.
// One index serves one reader at a time (its searches update the places
// remembered per name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

// Text helpers of the reader's searches. Blanks are the characters up to ' '.
// (Inline: every field read trims its value.)
inline std::string_view XmlTrimRightView(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return {text.data(), end};
}
inline std::string_view XmlTrimView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return {text.data() + begin, end - begin};
}
// The first occurrence of `literal` (two bytes or more) at or after `from`;
// npos when none. The same result as text.find(literal, from), found by
// looking at sixteen positions together for the literal's first two bytes,
// which costs far less than one search per occurrence of the first byte
// when that byte ("<", a common letter) is frequent.
std::size_t XmlFindLiteral(std::string_view text, std::string_view literal, std::size_t from = 0);
// The last occurrence of `literal` that begins at or after `from`; npos when
// none. The same result as text.rfind(literal) kept only when it lies at or
// after `from`, found from the end sixteen positions at a time as
// XmlFindLiteral does, instead of one backward search per occurrence of the
// literal's first byte.
std::size_t XmlFindLastLiteral(std::string_view text, std::string_view literal, std::size_t from = 0);
// Byte offset n characters (code points) after `from`, at most the end.
std::size_t XmlAdvanceChars(std::string_view text, std::size_t from, std::int64_t n);

// The rules by which the reader takes a group and a field once its own scan
// (TLeitor's over the bytes, the tag index's over the tags) has found the
// tags; the index answers as TLeitor does because both use them.

// What the scan for a group finds in a level's text from `offset` on:
// positions in that text, npos when absent. The scan stops at the first
// closing tag "</end>"; before it lie the first "</end:" and the first start
// tag of each form ("<start>", or else "<start " and "<start:").
struct TXmlGroupTags {
    std::size_t closeGt = std::string_view::npos;     // "</end>"
    std::size_t closeColon = std::string_view::npos;  // "</end:"
    std::size_t startGt = std::string_view::npos;     // "<start>"
    std::size_t startBlank = std::string_view::npos;  // "<start "
    std::size_t startColon = std::string_view::npos;  // "<start:"
};

// Where the group lies in the level's text: `begin` npos when it has none.
struct TXmlGroupPlace {
    std::size_t begin = std::string_view::npos;
    std::size_t size = 0;
};

// The group of the level's text for the tags found from `offset` on. The
// window ends one character after the closing tag ("</end>", or else
// "</end:"; without one, endChars + 3 characters after the offset); the
// group begins at the first start tag lying wholly inside the window
// ("<start>", else "<start ", else "<start:"), ends with that closing tag
// (without one, endChars + 2 characters on, within the window) and leaves
// out its trailing blanks. startSize and endSize are the names' bytes,
// endChars the end name's characters.
TXmlGroupPlace XmlGroupPlace(std::string_view text, std::size_t offset, const TXmlGroupTags& tags,
                             std::size_t startSize, std::size_t endSize, std::int64_t endChars);

// The text of a field in a group's text, trimmed and not decoded: from after
// the start tag "<tag>" at `open` (npos: the start tag carries attributes
// and the text begins after the last ">" before the closing tag) up to the
// closing tag at `close`; "" when there is no closing tag (npos) or it comes
// before that beginning. tagSize is the name's bytes.
inline std::string_view XmlFieldValue(std::string_view group, std::size_t open, std::size_t close,
                                      std::size_t tagSize) {
    if (close == std::string_view::npos) return {};
    std::size_t begin = 0;
    if (open != std::string_view::npos) {
        begin = open + tagSize + 2;
    } else if (close > 0) {
        // The start tag carries attributes: the value follows the last ">"
        // before the closing tag.
        const std::size_t gt = group.rfind('>', close - 1);
        begin = gt == std::string_view::npos ? 0 : gt + 1;
    }
    return close >= begin ? XmlTrimView(group.substr(begin, close - begin)) : std::string_view();
}

// The key the tag index compares names by: the name's length (at most 255)
// in the top byte and its first 7 bytes below, ASCII letters upper-cased.
// Two names of at most 7 bytes are equal without regard to ASCII case
// exactly when their keys are; longer names with equal keys are compared
// from their 8th byte on.
inline constexpr std::size_t kXmlKeyBytes = 7;
constexpr std::uint64_t XmlNameKey(std::string_view name) {
    std::uint64_t key = static_cast<std::uint64_t>(name.size() < 255 ? name.size() : 255) << 56;
    for (std::size_t k = 0; k < name.size() && k < kXmlKeyBytes; ++k) {
        const char c = name[k];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(upper)) << (8 * k);
    }
    return key;
}

// The hash by which the index's table of names places a key.
constexpr std::uint32_t XmlKeyHash(std::uint64_t key) {
    return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40);
}

// Whether the tag index can answer for this name: 1 to 128 ASCII bytes, no
// '>', blank or ':' in it (the characters that end a name) and no leading
// '/'. Other names must go through TLeitor's own searches.
constexpr bool XmlIndexableName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name[0] == '/') return false;
    for (const char c : name)
        if (c == '>' || c == ' ' || c == ':' || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A tag name with its key and the key's hash, taken at compile time for a
// literal (which must be indexable: anything else does not compile).
struct TXmlName {
    template <std::size_t N>
    consteval TXmlName(const char (&literal)[N])
        : name(literal, N - 1), key(XmlNameKey(name)), hash(XmlKeyHash(key)) {
        if (!XmlIndexableName(name)) throw "a tag name the index cannot answer for";
    }
    explicit TXmlName(std::string_view text) : name(text), key(XmlNameKey(text)), hash(XmlKeyHash(key)) {}
    std::string_view name;
    std::uint64_t key;
    std::uint32_t hash;
};

// A stretch [begin, end) of the indexed text and the first of its tags.
struct TXmlSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t firstTag = 0;  // tags [firstTag, endTag) begin in the stretch
    std::size_t endTag = 0;
};

class TXmlTagIndex {
public:
    // Longest tag name the index compares; longer names (in the text or
    // asked for) are not indexable.
    static constexpr std::size_t kMaxName = 128;

    // Indexes the text (kept as a view: it must outlive the index).
    void Build(std::string_view text);
    // Forgets the text and frees the tags.
    void Clear();
    std::string_view Text() const { return FText; }

    // The stretch [begin, end) with its tags.
    TXmlSpan Span(std::size_t begin, std::size_t end) const { return Span(begin, end, FirstTagAt(begin)); }
    TXmlSpan Whole() const { return Span(0, FText.size()); }

    // Where walking the repeated groups of a stretch stopped, so that
    // reading items 1, 2, 3 ... continues there.
    struct TSkipMemo {
        const TXmlTagIndex* index = nullptr;
        std::uint64_t generation = 0;
        std::size_t levelBegin = 0;
        std::size_t levelEnd = 0;
        std::string name;
        int skipped = -1;
        std::size_t offset = 0;
    };

    // The item-th group `name` of the level, found as TLeitor::rExtraiView
    // finds it (start and closing tag of the same name); false when absent.
    // `name` must be indexable (XmlIndexableName).
    bool Extract(const TXmlSpan& level, const TXmlName& name, int item, TSkipMemo& memo, TXmlSpan& group) const {
        // A name no tag of the text has (most groups asked for) is told here.
        const std::size_t id = KeyId(name);
        return id != std::string_view::npos && ExtractOfKey(level, name, id, item, memo, group);
    }

    // The text of the field `tag` of the group, trimmed and not decoded, as
    // TLeitor::rCampo finds it without a stop tag ("" when absent). `tag`
    // must be indexable.
    std::string_view FieldText(const TXmlSpan& group, const TXmlName& tag) const {
        const std::size_t id = KeyId(tag);
        return id == std::string_view::npos ? std::string_view() : FieldTextOfKey(group, tag, id);
    }

    // The tags in text order: where each "<" stands, whether it is "</",
    // its name (up to a '>', blank or colon; cut after kMaxName + 1 bytes
    // when it runs longer) and the character that ends the name (0 when cut
    // or at the end of the text).
    std::size_t Count() const { return FCount; }
    std::size_t TagAt(std::size_t tag) const { return FTags[tag].at; }
    bool IsClosing(std::size_t tag) const { return FTags[tag].closing; }
    std::string_view Name(std::size_t tag) const;
    char Delimiter(std::size_t tag) const { return FTags[tag].delimiter; }
    // Whether the name holds a '/', a tab or a line break (a start tag
    // closed at once, or a name broken over lines).
    bool NameHoldsSlashOrBreak(std::size_t tag) const { return FTags[tag].slashOrBreak; }
    std::uint64_t Key(std::size_t tag) const { return FIdKeys[FIds[tag]]; }
    // The first tag at or after a position of the text (Count() when none).
    std::size_t FirstTagAt(std::size_t position) const;
    // The tags whose name has the key of `name` (XmlNameKey: the same
    // length and first bytes, ASCII case ignored), in text order.
    std::span<const std::size_t> TagsOfKey(const TXmlName& name) const {
        const std::size_t id = KeyId(name);
        if (id == std::string_view::npos) return {};
        return {FOccur.get() + FKeyStart[id], FKeyStart[id + 1] - FKeyStart[id]};
    }
    // The tags whose name begins with `prefix` (1 to 7 bytes, no '>',
    // blank, colon or slash among them), the case of letters counting, in
    // text order: the places where the text holds "<prefix" or "</prefix".
    std::vector<std::size_t> TagsNamedFrom(std::string_view prefix) const;
    // The tags whose name holds a slash, tab or line break, in text order.
    const std::vector<std::size_t>& TagsWithSlashOrBreak() const { return FSlashOrBreak; }

private:
    struct TTag {
        std::size_t at;       // the "<"
        std::size_t nameEnd;  // the '>', blank or ':' after the name (npos: none)
        std::uint32_t nameLength;
        bool closing;  // "</"
        bool slashOrBreak;
        char delimiter;  // text[nameEnd]; 0 when the name has none within kMaxName bytes
    };

    // Whether tag `t`, whose key is the name's, is "<name" ("</name" when
    // closing) followed by its delimiter before `end`; the case of letters
    // counts unless ignoreCase.
    bool NameIs(const TTag& t, std::string_view name, bool closing, std::size_t end, bool ignoreCase) const {
        if (t.closing != closing || t.delimiter == 0 || t.nameEnd >= end) return false;
        // The key holds the length and the first bytes without regard to case.
        const char* text = FText.data() + (t.nameEnd - name.size());
        if (ignoreCase) return name.size() <= kXmlKeyBytes || SameTail(text, name);
        return std::string_view(text, name.size()) == name;
    }
    // Whether the name's bytes after the key's equal the text's, ASCII case
    // ignored.
    static bool SameTail(const char* text, std::string_view name);
    // The number of the name's key among the keys of the text; npos when no
    // tag has that key.
    std::size_t KeyId(const TXmlName& name) const {
        if (FTableIds.empty()) return std::string_view::npos;
        const std::uint32_t id = FTableIds[SlotOf(name.key, name.hash)];
        return id == 0 ? std::string_view::npos : id - 1;
    }
    // The slot of the table that holds the key, or the free slot where its
    // probe ends when no slot does (the table is never full).
    std::size_t SlotOf(std::uint64_t key, std::uint32_t hash) const {
        const std::size_t mask = FTableIds.size() - 1;
        std::size_t slot = hash & mask;
        while (FTableIds[slot] != 0 && FTableKeys[slot] != key) slot = (slot + 1) & mask;
        return slot;
    }
    // Extract for a name whose key has the number id.
    bool ExtractOfKey(const TXmlSpan& level, const TXmlName& name, std::size_t id, int item, TSkipMemo& memo,
                      TXmlSpan& group) const;
    // FieldText for a name whose key has the number id.
    std::string_view FieldTextOfKey(const TXmlSpan& group, const TXmlName& tag, std::size_t id) const;
    // The place in FOccur of the first tag of key `id` at or after tag
    // `fromTag` (FKeyStart[id + 1] when none), found from where the last
    // search of that key ended.
    std::size_t FirstOfKey(std::size_t id, std::size_t fromTag) const {
        // Most searches begin right where the last one of the name ended.
        const std::size_t at = FCursor[id];
        if (at < FKeyStart[id + 1] && FOccur[at] >= fromTag && (at == FKeyStart[id] || FOccur[at - 1] < fromTag))
            return at;
        return FirstOfKeyFrom(id, fromTag);
    }
    std::size_t FirstOfKeyFrom(std::size_t id, std::size_t fromTag) const;
    // Empties the table of keys for a new text.
    void StartNumbering();
    // The number of a key, numbered in the order keys first occur.
    std::uint32_t NumberOf(std::uint64_t key) {
        const std::size_t slot = SlotOf(key, XmlKeyHash(key));
        const std::uint32_t id = FTableIds[slot];
        return id != 0 ? id - 1 : AddKey(key, slot);
    }
    // Numbers a new key, found absent at the free slot `slot`.
    std::uint32_t AddKey(std::uint64_t key, std::size_t slot);
    // Lists the tags of each key together (FOccur, FKeyStart) once their
    // numbers and the count of each are known.
    void GroupByKey();
    // The stretch whose first tag, and maybe its end tag (npos: unknown),
    // are already known.
    TXmlSpan Span(std::size_t begin, std::size_t end, std::size_t firstTag, std::size_t endTag = std::string_view::npos) const;

    // Room for `count` tags, keeping the first `kept`.
    void Reserve(std::size_t count, std::size_t kept);

    std::string_view FText;
    // The tags, in arrays filled without initialising them first.
    std::size_t FCount = 0;
    std::size_t FCapacity = 0;
    std::unique_ptr<TTag[]> FTags;
    std::unique_ptr<std::uint32_t[]> FIds;  // the number of each tag's key (XmlNameKey of its name)
    std::vector<std::size_t> FSlashOrBreak;
    // The tags of key 0, then those of key 1 ..., each in text order: key
    // id's tags are FOccur[FKeyStart[id]] up to FOccur[FKeyStart[id + 1]].
    std::unique_ptr<std::size_t[]> FOccur;
    std::vector<std::size_t> FKeyStart;
    // Per key, the place in FOccur where its last search ended.
    mutable std::vector<std::size_t> FCursor;
    // The keys of the text by hash (open addressing): the key and its
    // number + 1 (0: a free slot).
    std::vector<std::uint64_t> FTableKeys;
    std::vector<std::uint32_t> FTableIds;
    std::vector<std::uint64_t> FIdKeys;  // the key of each number
    std::uint64_t FGeneration = 0;
};

}  // namespace vrel
