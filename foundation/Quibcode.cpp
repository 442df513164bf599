/*
 * Turns bytes into text and back: Base64 and a variant of it, UU and XX lines, and the escapes of
 * quoted-printable and URLs. Base64 encoding goes through tables of character pairs, built at
 * compile time for the two known alphabets. Decoding has two routes: DecodeWithTable skips foreign
 * characters, while DecodeGroups lets them hold their place as zero bits, which the UU and XX
 * lines depend on. The escapes share TripletEncode and TripletDecode and differ in the escape
 * character and the set of bytes to escape. No state is kept between calls except constant tables.
 */
#include "foundation/Quibcode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vrel {

namespace {

// The position of a character is its six-bit value; a 65th character, where there is one, is the
// padding.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
// Differs from the standard alphabet only at value 63, a comma in place of the slash.
constexpr std::string_view kBase64ModAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,=";
// Has exactly 64 characters and so no padding; the decoder then has no pad index.
constexpr std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// UU alphabet: the grave accent for 0, then "!" (33) to "_" (95) for 1 to 63.
constexpr std::array<char, 64> MakeUUAlphabet() {
    std::array<char, 64> a{};
    // A space, which many encoders write for 0, is not in this alphabet, but DecodeGroups reads
    // unknown characters as 0 and so accepts both.
    a[0] = '`';
    for (int i = 1; i < 64; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>(32 + i);
    return a;
}
constexpr std::array<char, 64> kUUAlphabetChars = MakeUUAlphabet();
constexpr std::string_view kUUAlphabet(kUUAlphabetChars.data(), kUUAlphabetChars.size());

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Unsigned bytes are needed because they index the tables; a plain char may be negative.
inline const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// ---- Base64 encoding tables -----------------------------------------------
// Two output characters per 12 input bits: a 24-bit group becomes two table
// reads, with no branch per character. The pair is laid out so that storing
// the 16-bit value in little-endian order writes the characters in order.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    // Single characters serve the last one or two bytes and the machines where the paired store
    // does not apply.
    std::array<char, 64> chars{};
    char pad = '=';
};

// The alphabet must have at least 64 characters, which EncodeWithAlphabet checks before calling.
constexpr PairTable MakePairTable(std::string_view alphabet) {
    PairTable t;
    for (std::size_t i = 0; i < 64; ++i) t.chars[i] = alphabet[i];
    t.pad = alphabet.size() > 64 ? alphabet[64] : '=';
    for (std::size_t v = 0; v < 4096; ++v) {
        const auto hi = static_cast<unsigned char>(t.chars[v >> 6]);
        const auto lo = static_cast<unsigned char>(t.chars[v & 63]);
        // The first character goes into the low byte. For v = 1238, v >> 6 is 19 and v & 63 is 22,
        // so the pair is "TW".
        t.pairs[v] = static_cast<std::uint16_t>(hi | (lo << 8));
    }
    return t;
}

constexpr PairTable kStandardPairs = MakePairTable(kBase64Alphabet);
constexpr PairTable kModPairs = MakePairTable(kBase64ModAlphabet);

inline std::uint64_t LoadBE64(const unsigned char* p) {
    std::uint64_t x;
    // A copy instead of a pointer cast, as the input may lie at any address.
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    return x;
}

// Writes 4 characters for every 3 bytes begun, so out must have room for (n + 2) / 3 * 4. Here n
// counts the bytes still to be read.
void EncodeBlocks(const unsigned char* in, std::size_t n, char* out, const PairTable& t) {
    // A 16-bit pair lands in memory in the right order only on little-endian machines; others
    // write character by character.
    if constexpr (std::endian::native == std::endian::little) {
        // Six input bytes (read as eight) give eight characters per step.
        while (n >= 8) {
            // Eight bytes are loaded though six are used, so the loop needs n >= 8, not 6, to stay
            // inside the input. The lowest 16 bits are left for the next step.
            const std::uint64_t x = LoadBE64(in);
            const std::uint64_t o = static_cast<std::uint64_t>(t.pairs[x >> 52]) |
                                    static_cast<std::uint64_t>(t.pairs[(x >> 40) & 0xFFF]) << 16 |
                                    static_cast<std::uint64_t>(t.pairs[(x >> 28) & 0xFFF]) << 32 |
                                    static_cast<std::uint64_t>(t.pairs[(x >> 16) & 0xFFF]) << 48;
            std::memcpy(out, &o, 8);
            in += 6;
            n -= 6;
            out += 8;
        }
        while (n >= 3) {
            // Takes the whole groups the wide loop had to leave: up to two of them, as at most 7
            // bytes remain.
            const std::uint32_t x = static_cast<std::uint32_t>(in[0]) << 16 |
                                    static_cast<std::uint32_t>(in[1]) << 8 | in[2];
            const std::uint32_t o = static_cast<std::uint32_t>(t.pairs[x >> 12]) |
                                    static_cast<std::uint32_t>(t.pairs[x & 0xFFF]) << 16;
            std::memcpy(out, &o, 4);
            in += 3;
            n -= 3;
            out += 4;
        }
    } else {
        while (n >= 3) {
            const std::uint32_t x = static_cast<std::uint32_t>(in[0]) << 16 |
                                    static_cast<std::uint32_t>(in[1]) << 8 | in[2];
            out[0] = t.chars[x >> 18];
            out[1] = t.chars[(x >> 12) & 63];
            out[2] = t.chars[(x >> 6) & 63];
            out[3] = t.chars[x & 63];
            in += 3;
            n -= 3;
            out += 4;
        }
    }
    // One byte "M" (77) gives 77 >> 2 = 19 and (77 & 3) << 4 = 16, so "TQ==". Two bytes "Ma" give
    // 19, 22 and 4, so "TWE=".
    if (n == 1) {
        out[0] = t.chars[in[0] >> 2];
        out[1] = t.chars[(in[0] & 3) << 4];
        out[2] = t.pad;
        out[3] = t.pad;
    } else if (n == 2) {
        out[0] = t.chars[in[0] >> 2];
        out[1] = t.chars[((in[0] & 3) << 4) | (in[1] >> 4)];
        out[2] = t.chars[(in[1] & 15) << 2];
        out[3] = t.pad;
    }
}

RawByteString EncodeWithTable(std::string_view value, const PairTable& t) {
    RawByteString out;
    if (value.empty()) return out;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    out.resize((value.size() + 2) / 3 * 4);
    EncodeBlocks(Bytes(value), value.size(), out.data(), t);
    return out;
}

// ---- Base64 decoding tables -----------------------------------------------
// One table per position in a group of four, each holding the six bits
// already shifted into place; a character outside the alphabet has bit 24 set,
// so OR-ing the four reads tells at once whether the group is clean.
constexpr std::uint32_t kInvalid = 0x01000000;

struct DecodeTables {
    std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
};

constexpr DecodeTables MakeDecodeTables() {
    DecodeTables t;
    for (std::size_t c = 0; c < 256; ++c) {
        // Everything starts as invalid, and only the 64 value characters are entered below. The
        // padding stays invalid, so it also leads out of the fast path.
        t.d0[c] = t.d1[c] = t.d2[c] = t.d3[c] = kInvalid;
    }
    for (std::size_t v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(kBase64Alphabet[v]);
        t.d0[c] = static_cast<std::uint32_t>(v) << 18;
        t.d1[c] = static_cast<std::uint32_t>(v) << 12;
        t.d2[c] = static_cast<std::uint32_t>(v) << 6;
        t.d3[c] = static_cast<std::uint32_t>(v);
    }
    return t;
}

constexpr DecodeTables kDecode = MakeDecodeTables();

inline void Store24(char* out, std::uint32_t x) {
    out[0] = static_cast<char>(x >> 16);
    out[1] = static_cast<char>(x >> 8);
    out[2] = static_cast<char>(x);
}

// Index of each byte in an alphabet, or -1.
struct IndexTable {
    // Holds int, so that -1 can be told from every real index.
    std::array<int, 256> index{};
    int padIndex = -1;  // index of the pad character, -1 without one
};

IndexTable MakeIndexTable(std::string_view alphabet) {
    IndexTable t;
    t.index.fill(-1);
    const std::size_t n = alphabet.size() < 65 ? alphabet.size() : 65;
    // The first occurrence wins, as with a left-to-right search.
    for (std::size_t i = n; i-- > 0;) t.index[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    // Only a full alphabet of 65 has padding; anything beyond the 65th character is ignored.
    if (n == 65) t.padIndex = 64;
    return t;
}

// Works by position: a character outside the alphabet still fills its place, as zero bits. Each
// group gives at least one byte, and padding in the third or fourth place drops the bytes that
// depend on it.
RawByteString DecodeGroups(std::string_view value, const IndexTable& t) {
    RawByteString out;
    out.reserve((value.size() + 3) / 4 * 3);
    const unsigned char* p = Bytes(value);
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; i += 4) {
        int v[4];
        bool pad[4];
        for (std::size_t k = 0; k < 4; ++k) {
            if (i + k >= n) {
                v[k] = 0;
                // Characters missing at the end count as padding, so "TQ" decodes like "TQ==" to
                // the single byte "M".
                pad[k] = true;
                continue;
            }
            const int idx = t.index[p[i + k]];
            // The test for idx >= 0 is needed because an alphabet without padding has padIndex -1,
            // which would otherwise match every unknown character.
            pad[k] = idx >= 0 && idx == t.padIndex;
            v[k] = (idx < 0 || pad[k]) ? 0 : idx;
        }
        out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (!pad[2]) {
            out += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
            if (!pad[3]) out += static_cast<char>(((v[2] & 3) << 6) | v[3]);
        }
    }
    return out;
}

// Shared body of the UU and XX line readers.
RawByteString DecodeCountedLine(std::string_view line, std::string_view alphabet, bool skipTable) {
    const std::string check = UpperCase(Trim(line));
    if (check.empty() || StartsStr("BEGIN", check) || StartsStr("END", check)) return {};
    if (skipTable && StartsStr("TABLE", check)) return {};
    const std::size_t first = alphabet.find(line.front());
    if (first == std::string_view::npos) return {};
    // Whole groups of three bytes take four characters; a rest of one takes 2 and a rest of two
    // takes 3. A full UU line starts with "M", 45 bytes, and so has 60 characters; a count of 4
    // needs 6.
    std::size_t chars = first / 3 * 4;
    if (first % 3 == 1) chars += 2;
    else if (first % 3 == 2) chars += 3;
    std::string data(line.substr(1, chars));
    if (data.empty()) return {};
    // Restores spaces stripped from the end of the line, which read as zero bits. The length is
    // exactly chars, because DecodeGroups takes the byte count of the last group from how many
    // characters it has.
    data.resize(chars, ' ');
    return DecodeWithAlphabet(data, alphabet);
}

// Both ends of the range belong to the set.
TByteSet MakeSet(int from, int to, std::string_view extra) {
    TByteSet set;
    for (int c = from; c <= to; ++c) set.set(static_cast<std::size_t>(c));
    for (char c : extra) set.set(static_cast<unsigned char>(c));
    return set;
}

TByteSet WithHighBytes(TByteSet set) {
    // Starts at 127, so the DEL character is escaped along with all bytes above ASCII.
    for (int c = 127; c <= 255; ++c) set.set(static_cast<std::size_t>(c));
    return set;
}

}  // namespace

// ---- Building blocks -------------------------------------------------------

RawByteString TripletEncode(std::string_view value, char escape, const TByteSet& specials) {
    // Counts first, so that the output gets its exact size: an escaped byte grows from one
    // character to three. "a=b" needs 3 + 2 = 5 and becomes "a=3Db". The escape character itself
    // must be among the specials, or decoding could not tell it from a real escape.
    std::size_t escapes = 0;
    for (unsigned char c : value) escapes += specials.test(c) ? 1 : 0;
    RawByteString out;
    out.resize(value.size() + 2 * escapes);
    char* o = out.data();
    for (unsigned char c : value) {
        if (specials.test(c)) {
            *o++ = escape;
            *o++ = kHexUpper[c >> 4];
            *o++ = kHexUpper[c & 15];
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    return out;
}

// Tolerant of bad input: it reports no error and copies whatever is not an escape.
RawByteString TripletDecode(std::string_view value, char escape) {
    RawByteString out;
    out.reserve(value.size());
    const std::size_t n = value.size();
    std::size_t i = 0;
    while (i < n) {
        // Jumps to the next escape, so the plain text in between is copied in one piece.
        const void* hit = std::memchr(value.data() + i, escape, n - i);
        const std::size_t at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - value.data()) : n;
        out.append(value.data() + i, at - i);
        i = at;
        if (i >= n) break;
        // An escape among the last two bytes ends the decoding.
        if (i + 2 >= n) break;
        const char next = value[i + 1];
        // An escape at the end of a line is a soft line break and vanishes with it. CR LF, LF CR
        // and either one alone are accepted.
        if (next == '\r' || next == '\n') {
            i += 2;
            const char partner = next == '\r' ? '\n' : '\r';
            if (i < n && value[i] == partner) ++i;
            continue;
        }
        const int hi = HexDigitValue(next);
        const int lo = HexDigitValue(value[i + 2]);
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi << 4 | lo);
            i += 3;
        } else {
            // Without two hex digits the escape is ordinary text, and reading goes on right behind
            // it: "%zz1" stays as it is.
            out += escape;
            ++i;
        }
    }
    return out;
}

RawByteString EncodeWithAlphabet(std::string_view value, std::string_view alphabet) {
    if (alphabet == kBase64Alphabet) return EncodeWithTable(value, kStandardPairs);
    if (alphabet == kBase64ModAlphabet) return EncodeWithTable(value, kModPairs);
    // A shorter alphabet has no character for some values, and building its table would read past
    // its end.
    if (alphabet.size() < 64) return {};
    // Any other alphabet: build its table once for this call.
    const auto table = std::make_unique<PairTable>(MakePairTable(alphabet));
    return EncodeWithTable(value, *table);
}

// Foreign characters, line breaks among them, are skipped wherever they stand. In "TW\r\nFu" the
// first four characters fail the fast test, then the slow path collects T, W, F and u and writes
// "Man".
RawByteString DecodeWithTable(std::string_view value) {
    const std::size_t n = value.size();
    RawByteString out;
    // Three bytes per four characters at most, plus room for the last store.
    out.resize(n / 4 * 3 + 3);
    char* o = out.data();
    const unsigned char* p = Bytes(value);
    std::size_t i = 0;
    std::uint32_t acc = 0;
    int pending = 0;
    while (i < n) {
        // The fast path writes whole groups, so it may run only when no half-collected group is
        // waiting.
        if (pending == 0) {
            // Fast path: whole groups of four valid characters.
            while (i + 4 <= n) {
                const std::uint32_t x = kDecode.d0[p[i]] | kDecode.d1[p[i + 1]] | kDecode.d2[p[i + 2]] |
                                        kDecode.d3[p[i + 3]];
                // Valid reads use bits 0 to 23 only, so a set bit above them means at least one of
                // the four is foreign.
                if (x & 0xFF000000u) break;
                Store24(o, x);
                o += 3;
                i += 4;
            }
            // The fast path may have used up the input, and the slow path would then read past its
            // end.
            if (i >= n) break;
        }
        // Slow path, one character at a time: skip what is not in the alphabet.
        const std::uint32_t v = kDecode.d3[p[i++]];
        // The padding is skipped like any other foreign character, so it does not end the
        // decoding; the number of characters left over decides the tail.
        if (v & kInvalid) continue;
        acc = acc << 6 | v;
        if (++pending == 4) {
            Store24(o, acc);
            o += 3;
            acc = 0;
            pending = 0;
        }
    }
    // Three characters hold two bytes and two hold one; a single one has just six bits and is
    // dropped. "TQ==" leaves acc = 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, "M".
    if (pending == 3) {
        *o++ = static_cast<char>(acc >> 10);
        *o++ = static_cast<char>(acc >> 2);
    } else if (pending == 2) {
        *o++ = static_cast<char>(acc >> 4);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

RawByteString DecodeWithAlphabet(std::string_view value, std::string_view alphabet) {
    return DecodeGroups(value, MakeIndexTable(alphabet));
}

// ---- Escapes -----------------------------------------------------------------

RawByteString QPDecode(std::string_view value) { return TripletDecode(value, '='); }

// A plus sign stays a plus sign; a caller who reads form data has to turn it into a space.
RawByteString URLDecode(std::string_view value) { return TripletDecode(value, '%'); }

RawByteString QPEncode(std::string_view value) {
    // A space is left as it is, but CR and LF are escaped, so the result is one line of any
    // length.
    static const TByteSet specials = WithHighBytes(MakeSet(0, 31, "="));
    return TripletEncode(value, '=', specials);
}

RawByteString QPEncodeSafe(std::string_view value) {
    // Adds the punctuation that has a meaning of its own in mail headers. A space is still not
    // escaped.
    static const TByteSet specials = WithHighBytes(MakeSet(0, 31, "\"(),/:;<=>?@[\\]_"));
    return TripletEncode(value, '=', specials);
}

RawByteString URLEncode(std::string_view value) {
    // The range runs to 32, so a space becomes %20. The slash, colon and question mark are escaped
    // too, which suits one part of a URL but not a whole one.
    static const TByteSet specials = WithHighBytes(MakeSet(0, 32, "\"`#%&+/:;<=>?@[\\]^{|}"));
    return TripletEncode(value, '%', specials);
}

// ---- Base64, UU, XX --------------------------------------------------------

RawByteString Base64Encode(std::string_view value) { return EncodeWithTable(value, kStandardPairs); }

RawByteString Base64Decode(std::string_view value) { return DecodeWithTable(value); }

RawByteString Base64ModEncode(std::string_view value) { return EncodeWithTable(value, kModPairs); }

RawByteString Base64ModDecode(std::string_view value) {
    // Built at the first call and then shared. Unlike Base64Decode, this route does not skip line
    // breaks: they would take up places in a group.
    static const IndexTable table = MakeIndexTable(kBase64ModAlphabet);
    return DecodeGroups(value, table);
}

RawByteString UUDecodeLine(std::string_view line) { return DecodeCountedLine(line, kUUAlphabet, true); }

// XX counts in its own alphabet: a full line of 45 bytes starts with "h", and a leading "+" means
// no bytes.
RawByteString XXDecodeLine(std::string_view line) { return DecodeCountedLine(line, kXXAlphabet, false); }

}  // namespace vrel
