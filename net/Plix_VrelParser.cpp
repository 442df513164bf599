// JSON parser: the member-name intern table, the tokenizers (UTF-8 bytes
// with line counting, and text), the recursive parser, the Parse entry
// points and loading documents from streams and files.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "net/Plix_Vrel.h"
#include "platform/Convert.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {

// Fast appends for the parser, which fills containers it has just created.
class TJsonParserAccess {
public:
    // These forwarders exist because the reader is not a friend of the containers, while this
    // class is named as a friend in the header and so may call their private appends.
    static TJsonDataValue& AddItem(TJsonArray& array) { return array.AddItem(); }
    static TJsonDataValue& AddItem(TJsonObject& object, const TJsonName& name) { return object.AddItem(name); }
    // ParseValue calls this only for an item that was appended a moment ago and still holds no
    // content, so there is nothing older to release. The text is moved, not copied.
    static void SetString(TJsonDataValue& value, std::string&& text) { value.StoreNewString(std::move(text)); }
    static void SetNull(TJsonDataValue& value) { value.SetNull(); }
};

namespace {

// Deepest nesting of arrays and objects a document may have. The tree's
// operations recurse per level, so a hostile document must not nest without
// bound.
constexpr int kMaxJsonDepth = 1000;

// ---- Member-name intern table ---------------------------------------------

// A hash set of the member names met during one parse, so that equal names
// share one text.
class TStringIntern {
public:
    // The returned reference points into FStrings and holds only until a later call grows the
    // table, so a caller must copy the name before interning another one.
    const TJsonName& Intern(std::string_view name) {
        const std::uint32_t hash = GetHash(name);
        // Before the first insertion there are no buckets, and taking the hash modulo a capacity
        // of 0 would be undefined.
        if (FCapacity > 0) {
            for (int i = FBuckets[Bucket(hash)]; i != -1; i = FStrings[static_cast<std::size_t>(i)].Next) {
                const auto& entry = FStrings[static_cast<std::size_t>(i)];
                // Comparing the stored hashes first spares most text comparisons in a chain; the
                // text still has to match, since different names can share one hash.
                if (entry.Hash == hash && entry.Name == name) return entry.Name;
            }
        }
        // Growing must come before the bucket is computed, because the bucket number depends on
        // FCapacity.
        if (FCount == FCapacity) Grow();
        const std::size_t bucket = Bucket(hash);
        // The new entry becomes the head of its chain: Next takes the old head, or -1 for an empty
        // bucket, and the bucket then receives the index of the new entry. FCount therefore has to
        // equal FStrings.size() at this point.
        FStrings.push_back({FBuckets[bucket], hash, TJsonName(name)});
        FBuckets[bucket] = FCount++;
        return FStrings.back().Name;
    }

private:
    struct TJsonStringEntry {
        // Index in FStrings of the next entry in the same bucket, -1 at the end of the chain.
        // Indexes stay valid when the vector reallocates, which pointers would not.
        int Next;
        // The full hash is kept so that Grow can place the entry again without reading its text.
        std::uint32_t Hash;
        TJsonName Name;
    };

    // FNV-1a over the bytes. A sum of the bytes would give names that differ
    // only in the order of their characters ("k12", "k21", every numbered
    // name of a large object) one bucket, making each lookup walk them all.
    static std::uint32_t GetHash(std::string_view name) {
        std::uint32_t hash = 2166136261u;
        for (const char c : name) {
            // Without the cast a byte of 0x80 or above would be sign-extended where char is
            // signed, and the exclusive-or would disturb the upper 24 bits as well.
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
        return hash;
    }

    std::size_t Bucket(std::uint32_t hash) const {
        return (hash & 0x7FFFFFFFu) % static_cast<std::uint32_t>(FCapacity);
    }

    void Grow() {
        static constexpr int kSteps[] = {17, 37, 59, 83, 127, 353, 739, 1597, 2221};
        // The capacity becomes the first step above the current one, so an empty table gets 17,
        // then 37, and so on. Past the last step it doubles plus one: 2221 becomes 4443.
        int capacity = 2 * FCapacity + 1;
        for (int step : kSteps) {
            if (step > FCapacity) {
                capacity = step;
                break;
            }
        }
        FCapacity = capacity;
        FStrings.reserve(static_cast<std::size_t>(capacity));
        // The modulus has changed, so every chain is invalid. All buckets are emptied and the
        // entries are linked in again from their stored hashes; the entries keep their indexes.
        FBuckets.assign(static_cast<std::size_t>(capacity), -1);
        for (int i = 0; i < FCount; ++i) {
            auto& entry = FStrings[static_cast<std::size_t>(i)];
            const std::size_t bucket = Bucket(entry.Hash);
            entry.Next = FBuckets[bucket];
            FBuckets[bucket] = i;
        }
    }

    std::vector<TJsonStringEntry> FStrings;
    std::vector<int> FBuckets;
    int FCapacity = 0;
    int FCount = 0;
};

// ---- Tokens ---------------------------------------------------------------

enum TJsonTokenKind : std::uint8_t {
    jtkEof,
    jtkInvalidSymbol,
    jtkLBrace,
    jtkRBrace,
    jtkLBracket,
    jtkRBracket,
    jtkComma,
    jtkColon,
    jtkIdent,
    // No scanner yields this kind. It serves as the expected kind in messages where several kinds
    // of token would have been accepted.
    jtkValue,
    jtkString,
    jtkInt,
    jtkLong,
    jtkULong,
    jtkFloat,
    jtkTrue,
    jtkFalse,
    jtkNull
};

std::string TokenKindName(TJsonTokenKind kind) {
    switch (kind) {
        case jtkEof: return "end of file";
        case jtkInvalidSymbol: return "invalid symbol";
        case jtkLBrace: return "\"{\"";
        case jtkRBrace: return "\"}\"";
        case jtkLBracket: return "\"[\"";
        case jtkRBracket: return "\"]\"";
        case jtkComma: return "\",\"";
        case jtkColon: return "\":\"";
        case jtkIdent: return "identifier";
        // Strings and literals all read as "value" in messages, so a stray number is reported in
        // the same way as a stray string.
        default: return "value";
    }
}

struct TJsonToken {
    TJsonTokenKind Kind = jtkEof;
    // Text of a string or identifier: Raw points into the input when the
    // text needed no decoding, otherwise S holds the decoded text.
    bool IsRaw = false;
    std::string_view Raw;
    std::string S;
    union {
        std::int32_t I;
        std::int64_t L;
        std::uint64_t U;
        double F;
    };
    // The view holds only until the next token is scanned, because S is reused for every decoded
    // string.
    std::string_view Text() const { return IsRaw ? Raw : std::string_view(S); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
// A "$" is accepted only as the first character, so "$a$" is read as two identifiers, "$a" and
// "$".
bool IsIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || IsDigit(c); }

// Number of code points in a stretch of UTF-8 (continuation bytes skipped).
std::int64_t CharCount(const char* from, const char* to) {
    std::int64_t n = 0;
    for (const char* p = from; p < to; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return n;
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for anything else).
int SequenceLength(unsigned char lead) {
    // Bytes 0xC0, 0xC1 and 0xF5 to 0xFF never start a valid sequence and count as single bytes, as
    // do stray continuation bytes.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// ---- Reader ---------------------------------------------------------------

// One parse over UTF-8 input. Utf8Input: the byte tokenizer (tab, space, LF
// and CR are white space, lines counted, columns in bytes); otherwise the
// text tokenizer (every character below 33 is white space, line 1, columns
// in characters from the start).
template <bool Utf8Input>
class TJsonReader {
public:
    // The reader keeps pointers into the input and to the progress record, so both must outlive
    // it. A record without a callback is treated as no record, which lets later code test
    // FProgress alone before calling it.
    TJsonReader(std::string_view input, const TJsonReaderProgressRec* progress)
        : FStart(input.data()),
          FText(input.data()),
          FTextEnd(input.data() + input.size()),
          FLineStart(input.data()),
          FSize(static_cast<std::int64_t>(input.size())),
          FProgress(progress != nullptr && progress->Progress ? progress : nullptr) {}

    void Parse(TJsonBaseObject& data) {
        if (FProgress) FProgress->Progress(FProgress->Data, 0, 0, FSize);
        // The class of the target decides which bracket must open the document. Loading "[1]" into
        // an object therefore fails with a message that "{" was expected.
        if (auto* array = dynamic_cast<TJsonArray*>(&data)) {
            array->Clear();
            // The parser always works with one token of look-ahead in FLook, so the first token
            // has to be scanned before anything can be accepted.
            Next();
            Accept(jtkLBracket);
            ParseArrayBody(*array, 1);
        } else {
            // The cast is unchecked and relies on TJsonArray and TJsonObject being the only
            // document classes; a third one would need its own branch here.
            auto& object = static_cast<TJsonObject&>(data);
            object.Clear();
            Next();
            Accept(jtkLBrace);
            ParseObjectBody(object, 1);
        }
        // Accepting the closing bracket has already scanned one token further, which also skips
        // trailing white space. The final 100 percent is reported only if that brought the reader
        // to the end of the input; nothing after that one token is looked at.
        if (FProgress && FText == FTextEnd) FProgress->Progress(FProgress->Data, 100, FSize, FSize);
    }

private:
    // ---- Errors ----
    [[noreturn]] void Error(const std::string& text, const char* at) const {
        std::int64_t position;
        int line;
        std::int64_t column;
        if constexpr (Utf8Input) {
            position = at - FStart;
            line = FLineNum;
            column = at - FLineStart + 1;
        } else {
            // This walks the input from its start, a cost that arises only once an error is
            // raised.
            position = CharCount(FStart, at);
            line = 1;
            column = position + 1;
        }
        throw EJsonParserException(text, line, static_cast<int>(std::min<std::int64_t>(column, INT32_MAX)), position);
    }

    // Errors are placed at FText, which is just behind the offending token and not at its start.
    // In "[1 2]" the token 2 is found where a comma was expected, and the reported position is 4,
    // the offset of "]".
    [[noreturn]] void UnexpectedToken(TJsonTokenKind expected) const {
        if (FLook.Kind == jtkEof)
            Error(Format("Unexpected end of file where %s was expected", {TokenKindName(expected)}), FText);
        Error(Format("Expected %s but found %s", {TokenKindName(expected), TokenKindName(FLook.Kind)}), FText);
    }

    // Checks the current token and then scans the next one, so a malformed following token can
    // raise its own error from within this call.
    void Accept(TJsonTokenKind kind) {
        if (FLook.Kind != kind) UnexpectedToken(kind);
        Next();
    }

    // ---- Parser ----
    void ParseObjectBody(TJsonObject& object, int depth) {
        // The opening brace has already been accepted, so FLook is the first token inside. An
        // immediate closing brace is the empty object.
        if (FLook.Kind != jtkRBrace) {
            // After a comma the loop goes round without testing for "}", so a trailing comma as in
            // {"a":1,} fails in ParseObjectProperty. If the input ends after the comma, the loop
            // stops and the Accept below reports the unexpected end.
            while (FLook.Kind != jtkEof) {
                ParseObjectProperty(object, depth);
                if (FLook.Kind == jtkRBrace) break;
                Accept(jtkComma);
            }
        }
        Accept(jtkRBrace);
    }

    void ParseArrayBody(TJsonArray& array, int depth) {
        if (FLook.Kind != jtkRBracket) {
            while (FLook.Kind != jtkEof) {
                // The item is appended before its value is read, so after an error the array still
                // holds it, without a value. In "[1,]" the second item is appended and ParseValue
                // then rejects the "]".
                ParseValue(TJsonParserAccess::AddItem(array), depth);
                if (FLook.Kind == jtkRBracket) break;
                Accept(jtkComma);
            }
        }
        Accept(jtkRBracket);
    }

    void ParseObjectProperty(TJsonObject& object, int depth) {
        std::string_view name;
        switch (FLook.Kind) {
            case jtkString:
            // An identifier serves as a name without quotes, so {a:1} and {"a":1} give the same
            // member.
            case jtkIdent: name = FLook.Text(); break;
            case jtkInt:
            case jtkLong:
            case jtkULong:
            case jtkFloat:
            case jtkTrue:
            case jtkFalse:
            case jtkNull:
                // A literal in the name place is named by its own text.
                name = std::string_view(FTokenStart, static_cast<std::size_t>(FText - FTokenStart));
                break;
            default: UnexpectedToken(jtkValue);
        }
        // The name may be a view into FLook, so it has to be interned before Next overwrites the
        // token.
        const TJsonName& interned = FIdents.Intern(name);
        // The interned reference is used at once, before a nested value can intern more names and
        // move the table. The parser does not look for an existing member, so a repeated name is
        // simply appended again.
        TJsonDataValue& item = TJsonParserAccess::AddItem(object, interned);
        Next();
        Accept(jtkColon);
        ParseValue(item, depth);
    }

    // The item was appended by the caller, and its container receives no further item until this
    // call returns. That keeps the reference valid while nested values are parsed into other
    // containers.
    void ParseValue(TJsonDataValue& item, int depth) {
        switch (FLook.Kind) {
            case jtkLBrace: {
                // The outermost container has depth 1, so 1000 nested levels are accepted and
                // opening the 1001st raises the error.
                if (depth >= kMaxJsonDepth) Error(Format("Nesting deeper than %d levels", {kMaxJsonDepth}), FText);
                auto object = std::make_unique<TJsonObject>();
                TJsonObject& target = *object;
                // Ownership passes to the tree before the content is parsed. If the body throws,
                // the partly filled object belongs to the document and is released with it; the
                // body is reached through the reference taken beforehand.
                item.SetObjectValue(std::move(object));
                Next();
                ParseObjectBody(target, depth + 1);
                return;
            }
            case jtkLBracket: {
                if (depth >= kMaxJsonDepth) Error(Format("Nesting deeper than %d levels", {kMaxJsonDepth}), FText);
                auto array = std::make_unique<TJsonArray>();
                TJsonArray& target = *array;
                item.SetArrayValue(std::move(array));
                Next();
                ParseArrayBody(target, depth + 1);
                return;
            }
            case jtkString:
            case jtkIdent:
                // A raw text is copied because the tree must not depend on the input buffer. A
                // decoded one is moved out of the token, which DecodeEscapes allows for by
                // clearing the string before it is used again. Identifiers are stored as strings
                // too, so [abc] holds the text "abc".
                if (FLook.IsRaw) TJsonParserAccess::SetString(item, std::string(FLook.Raw));
                else TJsonParserAccess::SetString(item, std::move(FLook.S));
                break;
            case jtkInt: item.SetIntValue(FLook.I); break;
            case jtkLong: item.SetLongValue(FLook.L); break;
            case jtkULong: item.SetULongValue(FLook.U); break;
            case jtkFloat: item.SetFloatValue(FLook.F); break;
            case jtkTrue: item.SetBoolValue(true); break;
            case jtkFalse: item.SetBoolValue(false); break;
            case jtkNull: TJsonParserAccess::SetNull(item); break;
            default: UnexpectedToken(jtkValue);
        }
        Next();
    }

    // ---- Tokenizer ----
    void Next() {
        // Skips white space, then sets FLook and leaves FText just behind the token. The scanners
        // take their start from FText, so it is set before each of them is called.
        const char* p = FText;
        const char* const end = FTextEnd;
        if constexpr (Utf8Input) {
            while (p < end) {
                const char c = *p;
                if (c == ' ' || c == '\t') {
                    ++p;
                } else if (c == '\n') {
                    ++p;
                    // The line data is updated before the token is scanned, so an error in that
                    // token is reported on the line where the token stands.
                    ++FLineNum;
                    FLineStart = p;
                } else if (c == '\r') {
                    ++p;
                    // CR followed by LF counts as one line break, and a CR alone counts as one
                    // too.
                    if (p < end && *p == '\n') ++p;
                    ++FLineNum;
                    FLineStart = p;
                } else {
                    break;
                }
            }
        } else {
            while (p < end && static_cast<unsigned char>(*p) < 33) ++p;
        }
        // While a token is current, FTokenStart to FText is exactly its source text, which
        // ParseObjectProperty uses to name members written as literals.
        FTokenStart = p;
        if (p == end) {
            FLook.Kind = jtkEof;
            FText = p;
            return;
        }
        switch (*p) {
            case '{': FLook.Kind = jtkLBrace; break;
            case '}': FLook.Kind = jtkRBrace; break;
            case '[': FLook.Kind = jtkLBracket; break;
            case ']': FLook.Kind = jtkRBracket; break;
            case ',': FLook.Kind = jtkComma; break;
            case ':': FLook.Kind = jtkColon; break;
            case '"':
                FText = p + 1;
                ScanString();
                CheckProgress();
                return;
            case '-':
            // A leading point is sent to ScanNumber only to be refused there: without a digit in
            // front, ".5" is an invalid symbol.
            case '.':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                FText = p;
                ScanNumber();
                CheckProgress();
                return;
            default:
                if (IsIdentStart(*p)) {
                    FText = p;
                    ScanIdent();
                    CheckProgress();
                    return;
                }
                // Any other character is consumed as an invalid symbol.
                FLook.Kind = jtkInvalidSymbol;
                // The whole character is skipped so that the error position does not fall inside a
                // multi-byte sequence. The minimum covers a sequence cut off by the end of the
                // input.
                FText = p + std::min<std::ptrdiff_t>(SequenceLength(static_cast<unsigned char>(*p)), end - p);
                return;
        }
        FText = p + 1;
    }

    void ScanIdent() {
        const char* p = FText;
        const char* const start = p;
        ++p;  // letter, "_" or "$"
        while (p < FTextEnd && IsIdentChar(*p)) ++p;
        const std::string_view text(start, static_cast<std::size_t>(p - start));
        FText = p;
        // The literals are case-sensitive, so True is an identifier and ends up as the text
        // "True".
        if (text == "true") FLook.Kind = jtkTrue;
        else if (text == "false") FLook.Kind = jtkFalse;
        else if (text == "null") FLook.Kind = jtkNull;
        else {
            FLook.Kind = jtkIdent;
            FLook.IsRaw = true;
            FLook.Raw = text;
        }
    }

    void ScanString() {
        const char* p = FText;
        const char* const first = p;
        const char* const end = FTextEnd;
        // The two flags keep the usual case cheap: a string without escapes and without bytes
        // above 0x7F becomes a view into the input, with no copy and no UTF-8 check.
        bool escapes = false;
        bool highBytes = false;
        while (p < end) {
            const char c = *p;
            // Only a raw line break ends the scan before the closing quote. Other control
            // characters, such as a tab, are kept as part of the text.
            if (c == '"' || c == '\n' || c == '\r') break;
            if (c == '\\') {
                escapes = true;
                // Stepping over the escaped character keeps an escaped quote from ending the
                // string. A backslash as the last byte of the input leaves p at the end, which is
                // then reported as a string that is not closed.
                ++p;
                if (p == end) break;
                // The escaped byte may start a multi-byte sequence (or be a
                // stray one): it is kept, so it needs the UTF-8 check too.
                if (static_cast<unsigned char>(*p) >= 0x80) highBytes = true;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                highBytes = true;
            }
            ++p;
        }
        // This test must come before the quote check further down, which reads the byte at p.
        if (p >= end) Error("String not closed", end);
        const std::string_view raw(first, static_cast<std::size_t>(p - first));
        if (escapes) {
            FLook.IsRaw = false;
            DecodeEscapes(raw);
            // The check runs on the decoded text, since that is what gets stored. Escapes
            // themselves cannot make it invalid, because DecodeEscapes replaces unpaired
            // surrogates.
            if (highBytes && !IsValidUtf8(FLook.S)) FLook.S = SanitizeUtf8(FLook.S);
        } else if (highBytes && !IsValidUtf8(raw)) {
            FLook.IsRaw = false;
            FLook.S = SanitizeUtf8(raw);
        } else {
            FLook.IsRaw = true;
            FLook.Raw = raw;
        }
        // Reached with a line break at p when the string runs over the end of its line. Decoding
        // has already taken place, so a bad hexadecimal digit earlier in the string is reported in
        // preference to this.
        if (*p != '"') Error("Invalid character in string", p);
        FLook.Kind = jtkString;
        FText = p + 1;
    }

    // Reads the four hexadecimal digits at p (the caller checked they exist).
    int HexUnit(const char* p) const {
        // The digits are gathered from the left: "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(p[i]);
            if (digit < 0) {
                std::size_t at = static_cast<std::size_t>(p + i - FStart);
                // Decoding from the whole input lets the message show a complete character even
                // when the bad digit is a multi-byte one.
                const std::string_view all(FStart, static_cast<std::size_t>(FTextEnd - FStart));
                std::string character;
                AppendUtf8(character, DecodeUtf8Char(all, at));
                Error(Format("Invalid hex number \"%s\"", {character}), p + i);
            }
            unit = unit * 16 + digit;
        }
        return unit;
    }

    void DecodeEscapes(std::string_view raw) {
        std::string& out = FLook.S;
        out.clear();
        // Decoding never lengthens the text: an escape of six bytes yields at most three, and a
        // surrogate pair of twelve yields four. One reservation is therefore enough.
        out.reserve(raw.size());
        const char* p = raw.data();
        const char* const end = raw.data() + raw.size();
        while (p < end) {
            const char* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
            if (slash == nullptr) {
                out.append(p, static_cast<std::size_t>(end - p));
                break;
            }
            out.append(p, static_cast<std::size_t>(slash - p));
            // The scan guarantees a character after every backslash.
            const char e = slash[1];
            p = slash + 2;
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (end - p < 4) break;  // too short: backslash and u dropped
                    char32_t cp = static_cast<char32_t>(HexUnit(p));
                    p += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // A high surrogate joins a directly following low one.
                        if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && HexDigitValue(p[2]) >= 0 &&
                            HexDigitValue(p[3]) >= 0 && HexDigitValue(p[4]) >= 0 && HexDigitValue(p[5]) >= 0) {
                            // The four digits were tested in the condition above, so this call
                            // cannot raise an error. A malformed second escape fails that test and
                            // is left for the next round, which reports it.
                            const auto low = static_cast<char32_t>(HexUnit(p + 2));
                            if (low >= 0xDC00 && low <= 0xDFFF) {
                                // Each surrogate carries ten bits. For D83D and DE00 the sum is
                                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                                p += 6;
                            } else {
                                cp = kReplacementChar;
                            }
                        } else {
                            cp = kReplacementChar;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = kReplacementChar;
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                // The kept character cannot be a backslash, which has its own case above, so
                // continuing at that character does not start another escape.
                default:
                    // Unknown escape: the backslash is dropped, the character kept.
                    p = slash + 1;
                    break;
            }
        }
    }

    void ScanNumber() {
        const char* p = FText;
        const char* const end = FTextEnd;
        // The sign is only remembered here. The digits are gathered as an unsigned magnitude, and
        // the sign is applied once the kind of the number is known.
        const bool negative = *p == '-';
        if (negative) {
            ++p;
            if (p == end) {
                FLook.Kind = jtkInvalidSymbol;
                FText = p;
                return;
            }
        }
        if (!IsDigit(*p)) {
            FLook.Kind = jtkInvalidSymbol;
            FText = p;
            return;
        }
        const char* const digits = p;
        std::uint64_t value = 0;
        bool overflow = false;
        // No digit may follow a leading 0, so "012" is read as the two numbers 0 and 12, and the
        // parser then fails because a separator is missing between them.
        if (*p == '0') {
            ++p;  // a leading 0 ends the integer part
        } else {
            while (p < end && IsDigit(*p)) {
                const auto digit = static_cast<std::uint64_t>(*p - '0');
                // Tests whether value * 10 + digit would exceed 18446744073709551615 without
                // computing it. With value 1844674407370955161 a digit 5 still fits, while a 6
                // gives the limit 1844674407370955160 and sets the flag. The wrapped value is not
                // used afterwards, because the number is then read as a float from its digits.
                if (value > (UINT64_MAX - digit) / 10) overflow = true;
                value = value * 10 + digit;
                ++p;
            }
        }
        const auto digitCount = p - digits;
        const char* const intEnd = p;
        bool isFloat = overflow || digitCount > 20;
        if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) isFloat = true;

        if (!isFloat) {
            FText = p;
            // Nine digits are at most 999999999 and always fit 32 bits. For positive numbers the
            // digit count alone decides, so 1000000000 already becomes a jtkLong.
            if (digitCount <= 9) {
                FLook.Kind = jtkInt;
                FLook.I = negative ? -static_cast<std::int32_t>(value) : static_cast<std::int32_t>(value);
                return;
            }
            constexpr std::uint64_t k2Pow63 = 0x8000000000000000ull;
            if (!negative) {
                // Positive values from 9223372036854775808 up to the unsigned maximum take this
                // branch, since they do not fit a signed 64-bit integer.
                if (digitCount == 20 || value >= k2Pow63) {
                    FLook.Kind = jtkULong;
                    FLook.U = value;
                } else {
                    FLook.Kind = jtkLong;
                    FLook.L = static_cast<std::int64_t>(value);
                }
                return;
            }
            // Negative numbers are judged by magnitude, not by digit count: -2147483647 is the
            // lowest jtkInt, and -2147483648 is already a jtkLong.
            if (value < 0x80000000ull) {
                FLook.Kind = jtkInt;
                FLook.I = -static_cast<std::int32_t>(value);
                return;
            }
            // The strict comparison keeps the negation within range. A magnitude of exactly 2^63
            // falls through and becomes a float, as larger ones do.
            if (value < k2Pow63) {
                FLook.Kind = jtkLong;
                FLook.L = -static_cast<std::int64_t>(value);
                return;
            }
            // A larger negative magnitude is read as a float.
        }

        // Fraction and exponent.
        const char* fracBegin = p;
        // Both ends start at the same place, so a number without a point has an empty fraction. A
        // point without digits behind it leaves the fraction empty as well, and "1." reads as 1.0.
        const char* fracEnd = p;
        if (p < end && *p == '.') {
            ++p;
            fracBegin = p;
            while (p < end && IsDigit(*p)) ++p;
            fracEnd = p;
        }
        int exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) {
                negativeExponent = *p == '-';
                ++p;
            }
            // An exponent needs at least one digit. "1e" and "1e+" are invalid symbols, with the
            // error position behind what was read.
            if (p == end || !IsDigit(*p)) {
                FLook.Kind = jtkInvalidSymbol;
                FText = p;
                return;
            }
            while (p < end && IsDigit(*p)) {
                // The exponent stops growing once it reaches 100000, so it stays at or below
                // 999999 and cannot overflow, while the remaining digits are still consumed.
                if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
                ++p;
            }
            // A positive exponent is capped at 308 (1e400 reads as 1e308). A
            // negative one is taken as it stands, so that tiny values keep
            // their magnitude (or underflow to 0).
            if (negativeExponent) exponent = -exponent;
            else exponent = std::min(exponent, 308);
        }
        FText = p;
        FLook.Kind = jtkFloat;
        FLook.F = ToDouble(negative, std::string_view(digits, static_cast<std::size_t>(intEnd - digits)),
                           std::string_view(fracBegin, static_cast<std::size_t>(fracEnd - fracBegin)), exponent);
    }

    // The correctly rounded double of digits.fraction x 10^exponent.
    double ToDouble(bool negative, std::string_view intDigits, std::string_view fracDigits, int exponent) {
        // The number is rebuilt without its sign from the scanned pieces and the capped exponent.
        // For -12.5e3 the buffer holds "12.5e3", which converts to 12500 and is negated at the
        // end. The buffer is a field so that its storage is reused from number to number.
        std::string& buffer = FNumberBuffer;
        buffer.assign(intDigits);
        if (!fracDigits.empty()) {
            buffer += '.';
            buffer += fracDigits;
        }
        if (exponent != 0) {
            buffer += 'e';
            buffer += std::to_string(exponent);
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
        (void)ptr;
        // from_chars leaves the value unchanged when the result is out of range and does not tell
        // whether it was too large or too small, so the direction is worked out from the digits.
        if (ec == std::errc::result_out_of_range) {
            // Beyond the double range: infinity for huge magnitudes, 0 for tiny.
            const auto firstNonZero = intDigits.find_first_not_of('0');
            int magnitude;
            if (firstNonZero != std::string_view::npos) {
                // This is the power of ten of the first significant digit. For 25e308 it is 2 - 0
                // - 1 + 308 = 309, which selects infinity.
                magnitude = static_cast<int>(intDigits.size() - firstNonZero) - 1 + exponent;
            } else {
                const auto fracNonZero = fracDigits.find_first_not_of('0');
                // When the integer part is zero, the zeros after the point lower the power:
                // 0.001e-400 gives -2 - 1 - 400 = -403 and so 0. The value -1000 for all-zero
                // digits also leads to 0.
                magnitude = fracNonZero == std::string_view::npos ? -1000
                                                                  : -static_cast<int>(fracNonZero) - 1 + exponent;
            }
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
        // Negating the finished value keeps the sign of zero, so -0.0 is read as negative zero,
        // whereas "-0" is the integer 0.
        return negative ? -value : value;
    }

    // Called after strings, numbers and identifiers, but not after brackets, commas or colons, so
    // reports come at the ends of such tokens and not at exact byte counts.
    void CheckProgress() {
        if (!FProgress || FProgress->Threshold < 0) return;
        const std::int64_t position = FText - FStart;
        const int percentage = FSize > 0 ? static_cast<int>(position * 100 / FSize) : 0;
        if (FProgress->Threshold == 0) {
            if (percentage != FLastProgressValue) {
                FLastProgressValue = percentage;
                FProgress->Progress(FProgress->Data, percentage, position, FSize);
            }
        } else if (position - FLastProgressValue >= FProgress->Threshold) {
            // The next report is measured from here and not from a multiple of the threshold: with
            // 1000, a report at byte 1040 is followed by one at byte 2040 or later.
            FLastProgressValue = position;
            FProgress->Progress(FProgress->Data, percentage, position, FSize);
        }
    }

    TStringIntern FIdents;
    TJsonToken FLook;
    std::string FNumberBuffer;
    const char* const FStart;
    const char* FText;
    const char* const FTextEnd;
    const char* FLineStart;
    const char* FTokenStart = nullptr;
    int FLineNum = 1;
    // Holds the last reported percentage when Threshold is 0, and the last reported byte position
    // when it is positive. The initial 0 matches the report sent at the start of Parse.
    std::int64_t FLastProgressValue = 0;
    const std::int64_t FSize;
    const TJsonReaderProgressRec* const FProgress;
};

template <bool Utf8Input>
void ParseInto(TJsonBaseObject& data, std::string_view input, const TJsonReaderProgressRec* progress) {
    TJsonReader<Utf8Input> reader(input, progress);
    reader.Parse(data);
}

// A document starting with "[" is an array, anything else an object;
// nothing for input that is empty or holds only characters below 33.
template <bool Utf8Input>
std::unique_ptr<TJsonBaseObject> ParseDocument(std::string_view input, const TJsonReaderProgressRec* progress) {
    // This scan only chooses the class of the document. The reader still receives the whole input,
    // so positions and lines count from its true start. For the byte tokenizer a leading control
    // character other than tab, LF and CR is passed over here but is refused as an invalid symbol
    // later.
    std::size_t i = 0;
    while (i < input.size() && static_cast<unsigned char>(input[i]) < 33) ++i;
    if (i == input.size()) return nullptr;
    // The new document is owned locally, so a parse error destroys the partial tree and the caller
    // receives only the exception.
    std::unique_ptr<TJsonBaseObject> document;
    if (input[i] == '[') document = std::make_unique<TJsonArray>();
    else document = std::make_unique<TJsonObject>();
    ParseInto<Utf8Input>(*document, input, progress);
    return document;
}

// ---- Input decoding -------------------------------------------------------

// UTF-16 code units to UTF-8: surrogate pairs joined, a lone surrogate (or a
// final odd byte) becomes U+FFFD.
template <typename UnitAt>
std::string Utf16ToUtf8(std::size_t units, UnitAt unitAt, bool oddByte) {
    std::string out;
    // A guess of one and a half bytes per unit; ASCII text needs less, and other scripts may make
    // the string grow.
    out.reserve(units + units / 2);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = unitAt(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                // The low surrogate has been used up by the pair and must not be read again as a
                // unit of its own.
                ++i;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementChar;
        AppendUtf8(out, cp);
    }
    if (oddByte) AppendUtf8(out, kReplacementChar);
    return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return Utf16ToUtf8(
        bytes.size() / 2,
        [b, bigEndian](std::size_t i) {
            // Units are assembled byte by byte, so the buffer needs no particular alignment and
            // the machine's own byte order does not matter. The bytes 00 41 give 0x0041 as
            // big-endian and 0x4100 as little-endian.
            return bigEndian ? static_cast<char32_t>((b[2 * i] << 8) | b[2 * i + 1])
                             : static_cast<char32_t>(b[2 * i] | (b[2 * i + 1] << 8));
        },
        bytes.size() % 2 != 0);
}

// Input ready for a tokenizer: UTF-8 bytes for the byte tokenizer, or text
// (decoded from another encoding) for the text tokenizer.
struct TDecodedInput {
    // Chooses the tokenizer, and with it the white-space rules and the way errors are located.
    bool Utf8Bytes = true;
    std::string_view View;
    std::string Storage;
};

bool StartsWithBytes(std::string_view bytes, std::string_view mark) {
    return bytes.size() >= mark.size() && bytes.compare(0, mark.size(), mark) == 0;
}

const std::string_view kUtf8Bom("\xEF\xBB\xBF", 3);
const std::string_view kUtf16LEBom("\xFF\xFE", 2);
const std::string_view kUtf16BEBom("\xFE\xFF", 2);

TDecodedInput DecodeInput(std::string_view bytes, TJsonTextEncoding encoding, bool utf8WithoutBOM) {
    if (encoding == jteDefault) {
        // Without a given encoding the flag sets the starting assumption, and a byte-order mark
        // found below overrides it. An encoding that was given is kept even if the data starts
        // with the mark of another one.
        encoding = utf8WithoutBOM ? jteUtf8 : jteAnsi;
        // This has to be tested before the UTF-16 marks, because the little-endian UTF-32 mark
        // begins with the same two bytes FF FE. The explicit lengths are needed since the marks
        // contain zero bytes, at which a plain literal would end.
        if (StartsWithBytes(bytes, std::string_view("\xFF\xFE\x00\x00", 4)) ||
            StartsWithBytes(bytes, std::string_view("\x00\x00\xFE\xFF", 4)))
            throw EJsonException("File encoding is not supported");
        if (StartsWithBytes(bytes, kUtf8Bom)) encoding = jteUtf8;
        else if (StartsWithBytes(bytes, kUtf16LEBom)) encoding = jteUtf16LE;
        else if (StartsWithBytes(bytes, kUtf16BEBom)) encoding = jteUtf16BE;
    }
    // The encoding's own byte-order mark is skipped.
    if (encoding == jteUtf8 && StartsWithBytes(bytes, kUtf8Bom)) bytes.remove_prefix(3);
    if (encoding == jteUtf16LE && StartsWithBytes(bytes, kUtf16LEBom)) bytes.remove_prefix(2);
    if (encoding == jteUtf16BE && StartsWithBytes(bytes, kUtf16BEBom)) bytes.remove_prefix(2);

    TDecodedInput input;
    switch (encoding) {
        // UTF-8 is not copied: the view refers to the caller's bytes, which must stay alive until
        // the parse has finished.
        case jteUtf8: input.View = bytes; return input;
        case jteUtf16LE: input.Storage = Utf16BytesToUtf8(bytes, false); break;
        case jteUtf16BE: input.Storage = Utf16BytesToUtf8(bytes, true); break;
        default: input.Storage = AnsiToUtf8(bytes); break;
    }
    input.Utf8Bytes = false;
    input.View = input.Storage;
    return input;
}

constexpr std::int64_t kMaxReadBlock = 20 * 1024 * 1024;

// The bytes from the stream's position to its end: a memory stream's storage
// is used in place, other streams are read in blocks of at most 20 MB.
std::string_view ReadRest(TStream& stream, std::string& storage) {
    const std::int64_t position = stream.Position();
    const std::int64_t size = stream.Size();
    if (position >= size) return {};
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        // The stream is left at its end, as if it had been read. The returned view points into the
        // stream's own memory, so the stream must not be changed or destroyed while the view is in
        // use.
        stream.Seek(0, soEnd);
        return std::string_view(memory->Memory() + position, static_cast<std::size_t>(size - position));
    }
    storage.resize(static_cast<std::size_t>(size - position));
    std::int64_t done = 0;
    while (done < static_cast<std::int64_t>(storage.size())) {
        // With 50 MB left and complete reads, the blocks are 20, 20 and 10 MB. A shorter read only
        // means more rounds.
        const std::int64_t want = std::min(kMaxReadBlock, static_cast<std::int64_t>(storage.size()) - done);
        const std::int64_t got = stream.Read(storage.data() + done, want);
        if (got <= 0) break;
        done += got;
    }
    // If the stream ended early, the unread tail of zero bytes is cut off, so the parser sees only
    // what was really read.
    storage.resize(static_cast<std::size_t>(done));
    return storage;
}

}  // namespace

// ---- Entry points -----------------------------------------------------------

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(std::string_view text,
                                                        const TJsonReaderProgressRec* progress) {
    return ParseDocument<false>(text, progress);
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(const char16_t* chars, std::int64_t length) {
    if (chars == nullptr) return nullptr;
    if (length < 0) length = static_cast<std::int64_t>(std::char_traits<char16_t>::length(chars));
    const std::string text = Utf16ToUtf8(
        static_cast<std::size_t>(length), [chars](std::size_t i) { return static_cast<char32_t>(chars[i]); }, false);
    return ParseDocument<false>(text, nullptr);
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Parse(const TBytes& bytes, TJsonTextEncoding encoding,
                                                        std::int64_t byteIndex, std::int64_t byteCount) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // An index equal to the size is refused too, so at least one byte remains for the tests that
    // follow.
    if (byteIndex < 0 || byteIndex >= size) return nullptr;
    if (byteCount < 0) byteCount = size - byteIndex;
    // Comparing with the difference avoids the sum byteIndex + byteCount, which could overflow for
    // a huge count.
    if (byteCount == 0 || byteCount > size - byteIndex) return nullptr;
    const std::string_view range(reinterpret_cast<const char*>(bytes.data()) + byteIndex,
                                 static_cast<std::size_t>(byteCount));
    switch (encoding) {
        case jteDefault:
        case jteUtf8: return ParseDocument<true>(range, nullptr);
        // The converted text is a temporary that lives until the whole return expression has been
        // evaluated. That is long enough, because the tree copies every text it stores.
        case jteUtf16LE: return ParseDocument<false>(Utf16BytesToUtf8(range, false), nullptr);
        case jteUtf16BE: return ParseDocument<false>(Utf16BytesToUtf8(range, true), nullptr);
        case jteAnsi: return ParseDocument<false>(AnsiToUtf8(range), nullptr);
    }
    // Reached only with an encoding value outside the enumeration.
    return nullptr;
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::ParseUtf8(std::string_view utf8,
                                                            const TJsonReaderProgressRec* progress) {
    return ParseDocument<true>(utf8, progress);
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::ParseUtf8Bytes(const char* utf8, std::int64_t length,
                                                                 const TJsonReaderProgressRec* progress) {
    if (utf8 == nullptr) return nullptr;
    if (length < 0) length = static_cast<std::int64_t>(std::strlen(utf8));
    return ParseDocument<true>(std::string_view(utf8, static_cast<std::size_t>(length)), progress);
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::ParseFromFile(const std::string& fileName, bool utf8WithoutBOM,
                                                                const TJsonReaderProgressRec* progress) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    return ParseFromStream(stream, jteDefault, utf8WithoutBOM, progress);
}

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::ParseFromStream(TStream& stream, TJsonTextEncoding encoding,
                                                                  bool utf8WithoutBOM,
                                                                  const TJsonReaderProgressRec* progress) {
    // Declared ahead of the decoded input because its view may point into this string; it has to
    // live until the document has been built.
    std::string storage;
    const TDecodedInput input = DecodeInput(ReadRest(stream, storage), encoding, utf8WithoutBOM);
    return input.Utf8Bytes ? ParseDocument<true>(input.View, progress) : ParseDocument<false>(input.View, progress);
}

void TJsonBaseObject::FromJSON(std::string_view text, const TJsonReaderProgressRec* progress) {
    // Unlike the Parse functions, which return nullptr for blank input, this raises the
    // unexpected-end error for it, and by then the old content has been cleared.
    ParseInto<false>(*this, text, progress);
}

void TJsonBaseObject::FromUtf8JSON(std::string_view utf8, const TJsonReaderProgressRec* progress) {
    ParseInto<true>(*this, utf8, progress);
}

void TJsonBaseObject::LoadFromFile(const std::string& fileName, bool utf8WithoutBOM,
                                   const TJsonReaderProgressRec* progress) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream, jteDefault, utf8WithoutBOM, progress);
}

void TJsonBaseObject::LoadFromStream(TStream& stream, TJsonTextEncoding encoding, bool utf8WithoutBOM,
                                     const TJsonReaderProgressRec* progress) {
    std::string storage;
    // Reading and decoding are complete before the instance is cleared, so a stream error or an
    // unsupported encoding leaves the present content untouched. A syntax error comes later and
    // does not.
    const TDecodedInput input = DecodeInput(ReadRest(stream, storage), encoding, utf8WithoutBOM);
    if (input.Utf8Bytes) ParseInto<true>(*this, input.View, progress);
    else ParseInto<false>(*this, input.View, progress);
}

}  // namespace vrel
