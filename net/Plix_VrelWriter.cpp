// JSON writer (compact and indented), the date-time text forms, and saving
// documents to texts, byte arrays, streams, files and string lists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/Plix_Vrel.h"
#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The settings are built once, on the first call, and the same object is returned afterwards. The
// separator is set to a point because JSON numbers allow no other, whatever the invariant settings
// hold.
const TFormatSettings& JsonFloatSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings s = InvariantFormatSettings();
        s.DecimalSeparator = '.';
        return s;
    }();
    return settings;
}

// The text is handed to a stream in blocks once the buffer holds more than
// this many bytes.
constexpr std::size_t kFlushThreshold = 1048575;

// The two digits of a number n from 0 to 99 start at index 2 * n: 42 is found at 84 and 85.
// Numbers below 10 carry a leading zero here.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits are laid down from the right end of the buffer, two per division, and appended in one
// piece. For 12345 the loop stores 45, then 23, and leaves 1 for the last step. The 24 characters
// are enough for the 20 digits of the largest 64-bit value.
void AppendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    char* p = buffer + sizeof buffer;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    // At most two digits remain. A single digit bypasses the table, which would put a zero in
    // front of it; this branch also writes "0" for the value 0.
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    out.append(p, static_cast<std::size_t>(buffer + sizeof buffer - p));
}

void AppendSigned(std::string& out, std::int64_t value) {
    if (value < 0) {
        out += '-';
        // The negation is done in unsigned arithmetic, because the lowest int64 has no positive
        // counterpart: it comes out correctly as 9223372036854775808, where a signed negation
        // would overflow.
        AppendUnsigned(out, 0 - static_cast<std::uint64_t>(value));
    } else {
        AppendUnsigned(out, static_cast<std::uint64_t>(value));
    }
}

// Quoted text with the escapes of JSON: quote, backslash, the named control
// characters and \u00xx for the other characters below 32.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    // Start of the stretch not yet copied. Plain characters are only passed over and are appended
    // as one block when an escape or the end is reached.
    const char* run = p;
    for (; p < end; ++p) {
        // The byte has to be unsigned: where char is signed, the bytes of multi-byte UTF-8
        // characters would be negative, fall below 32 and be escaped one by one.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 32 && c != '"' && c != '\\') continue;
        out.append(run, static_cast<std::size_t>(p - run));
        run = p + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escape, 6);
                break;
            }
        }
    }
    // Copies what follows the last escape, or the whole text when nothing needed one.
    out.append(run, static_cast<std::size_t>(end - run));
    out += '"';
}

// UTF-8 text as UTF-16 bytes (surrogate pairs for characters beyond the
// basic plane).
std::string Utf8ToUtf16Bytes(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out, bigEndian](char16_t unit) {
        const auto hi = static_cast<char>(unit >> 8);
        const auto lo = static_cast<char>(unit & 0xFF);
        if (bigEndian) {
            out += hi;
            out += lo;
        } else {
            out += lo;
            out += hi;
        }
    };
    // The loop has no step of its own: it relies on DecodeUtf8Char to move i past the character it
    // reads.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = DecodeUtf8Char(text, i);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D and its low ten bits
            // 0xDE00. The high half has to be put first in either byte order.
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Writes the fields as they stand, without a zone; the callers add "Z" or an offset. Padding keeps
// the widths fixed, as in 2024-03-05T07:08:09.040.
std::string FormatDateTimeText(TDateTime value) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute,
                  second, msec);
    return buffer;
}

// General format with 15 significant digits. The largest doubles would
// round up past the double range at 15 digits and read back as infinity:
// they get the 17 digits that keep them finite.
std::string FloatText(double value) {
    // The largest double, 1.7976931348623157e308, would become 1.79769313486232e308 at 15 digits,
    // which lies above the range. The comparison uses the absolute value, so the negative end is
    // covered as well.
    constexpr double kOverflowsAt15Digits = 1.797693134862315e308;
    if (std::fabs(value) >= kOverflowsAt15Digits) return FloatToStrF(value, ffGeneral, 17, 0, JsonFloatSettings());
    return FloatToStr(value, JsonFloatSettings());
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Writer ---------------------------------------------------------------

// One writing pass: compact or indented text into a buffer, handed to a
// stream in blocks when the pass has one.
class TJsonTextWriter {
public:
    explicit TJsonTextWriter(bool compact) : FCompact(compact) { FBuffer.reserve(256); }

    // Has to be called before WriteDocument. Without a stream the text stays in the buffer for
    // TakeText. The writer only keeps the pointer, so the stream must outlive the pass.
    void SetStreamTarget(TStream* stream, TJsonTextEncoding encoding) {
        FStream = stream;
        FEncoding = encoding;
    }

    // The document calls back into WriteArray or WriteObject through InternToJSON, so no type test
    // is needed here. The closing Flush delivers the rest that never reached the threshold.
    void WriteDocument(const TJsonBaseObject& document) {
        document.InternToJSON(*this);
        if (!FCompact) FBuffer += JsonSerializationConfig.LineBreak;
        Flush();
    }

    // The whole text written without a stream target.
    std::string TakeText() { return std::move(FBuffer); }

    // An empty array is written as one token, so its brackets stay together on a line even in
    // indented output.
    void WriteArray(const TJsonArray& array) {
        if (array.Count() == 0) {
            WriteScalarText("[]");
            return;
        }
        OpenBracket('[');
        bool first = true;
        for (const TJsonDataValue& item : array) {
            // The comma goes before every element but the first, so none trails the last. It comes
            // ahead of the line break that BeginElement adds for the element.
            if (!first) FBuffer += ',';
            first = false;
            WriteValue(item);
        }
        CloseBracket(']');
    }

    void WriteObject(const TJsonObject& object) {
        if (object.Count() == 0) {
            WriteScalarText("{}");
            return;
        }
        OpenBracket('{');
        auto members = object.GetEnumerator();
        bool first = true;
        while (members.MoveNext()) {
            const auto member = members.Current();
            if (!first) FBuffer += ',';
            first = false;
            BeginElement();
            AppendQuoted(FBuffer, member.Name);
            FBuffer += FCompact ? ":" : ": ";
            // Tells the next BeginElement to stay on this line, so that the value follows its
            // name.
            FLast = lkName;
            WriteValue(member.Value);
        }
        CloseBracket('}');
    }

private:
    // Read by BeginElement to choose between no break at the start of the document, no break after
    // a name, and a new line in the other cases.
    enum TLastWritten : std::uint8_t { lkNothing, lkOpen, lkClose, lkName, lkValue };

    // Indented output: every element starts a line, except a value or an
    // opening bracket directly after its member name.
    void BeginElement() {
        if (FCompact) return;
        if (FLast == lkName) return;
        if (FLast != lkNothing) FBuffer += JsonSerializationConfig.LineBreak;
        // The first element gets no line break, but still passes through here at depth 0, which
        // adds nothing.
        AppendIndent(FDepth);
    }

    // Entry d holds the indent for depth d and is built on first need from the entry before it
    // plus one IndentChar. If depth 2 is asked for first, the entries for 0, 1 and 2 are all
    // added.
    void AppendIndent(int depth) {
        while (static_cast<int>(FIndents.size()) <= depth) {
            std::string indent = FIndents.empty() ? std::string() : FIndents.back();
            if (!FIndents.empty()) indent += JsonSerializationConfig.IndentChar;
            FIndents.push_back(std::move(indent));
        }
        FBuffer += FIndents[static_cast<std::size_t>(depth)];
    }

    void OpenBracket(char bracket) {
        BeginElement();
        FBuffer += bracket;
        // Raised only after the bracket is written: the bracket belongs to the outer level, its
        // elements to the inner one.
        ++FDepth;
        FLast = lkOpen;
    }

    void CloseBracket(char bracket) {
        // Lowered before the indent is written, so the bracket lines up with the line that opened
        // it. Empty containers never come here, so a break before the bracket is right in indented
        // output.
        --FDepth;
        if (!FCompact) {
            FBuffer += JsonSerializationConfig.LineBreak;
            AppendIndent(FDepth);
        }
        FBuffer += bracket;
        FLast = lkClose;
        Checkpoint();
    }

    // The text is copied without escaping, so it must already be valid JSON: a literal, a number
    // or a pair of empty brackets.
    void WriteScalarText(std::string_view text) {
        BeginElement();
        FBuffer += text;
        FLast = lkValue;
    }

    // FTyp decides which member of FValue may be read. Nested arrays and objects come back here
    // through WriteArray and WriteObject, so the call stack grows with the depth of the document.
    void WriteValue(const TJsonDataValue& value) {
        switch (value.FTyp) {
            case jdtNone: WriteScalarText("null"); break;
            case jdtString:
                BeginElement();
                AppendQuoted(FBuffer, value.FValue.S);
                FLast = lkValue;
                break;
            case jdtInt:
                BeginElement();
                AppendSigned(FBuffer, value.FValue.I);
                FLast = lkValue;
                break;
            case jdtLong:
                BeginElement();
                AppendSigned(FBuffer, value.FValue.L);
                FLast = lkValue;
                break;
            case jdtULong:
                BeginElement();
                AppendUnsigned(FBuffer, value.FValue.U);
                FLast = lkValue;
                break;
            case jdtFloat:
                // JSON has no text for infinities and NaN: they are written as null.
                if (!std::isfinite(value.FValue.F)) WriteScalarText("null");
                else WriteScalarText(FloatText(value.FValue.F));
                break;
            case jdtDateTime:
                BeginElement();
                // Date-times share the member F with floats; only the type tag tells them apart.
                AppendQuoted(FBuffer,
                             TJsonBaseObject::DateTimeToJSON(value.FValue.F, JsonSerializationConfig.UseUtcTime));
                FLast = lkValue;
                break;
            case jdtUtcDateTime:
                BeginElement();
                AppendQuoted(FBuffer, TJsonBaseObject::UtcDateTimeToJSON(value.FValue.F));
                FLast = lkValue;
                break;
            case jdtBool: WriteScalarText(value.FValue.B ? "true" : "false"); break;
            case jdtArray:
                // A missing array is written as an empty one, while a missing object is written as
                // null.
                if (value.FValue.A == nullptr) WriteScalarText("[]");
                else WriteArray(*value.FValue.A);
                break;
            case jdtObject:
                if (value.FValue.O == nullptr) WriteScalarText("null");
                else WriteObject(*value.FValue.O);
                break;
        }
        Checkpoint();
    }

    // Called between tokens: hands a full buffer to the stream.
    void Checkpoint() {
        // The size is tested only after a token is complete, so one long string can take the
        // buffer well past the threshold before it is handed over.
        if (FStream != nullptr && FBuffer.size() > kFlushThreshold) Flush();
    }

    // Hands the buffered text to the stream, encoded. The buffer always ends
    // on a token boundary, so no character is split.
    void Flush() {
        // Without a stream nothing is cleared, which is what leaves the text for TakeText.
        if (FStream == nullptr || FBuffer.empty()) return;
        if (FEncoding == jteUtf16LE || FEncoding == jteUtf16BE) {
            FStream->WriteString(Utf8ToUtf16Bytes(FBuffer, FEncoding == jteUtf16BE));
        } else {
            // UTF-8 and ANSI both receive the bytes of the buffer unchanged.
            FStream->WriteString(FBuffer);
        }
        FBuffer.clear();
    }

    const bool FCompact;
    // Held as UTF-8 whatever the target encoding; conversion to UTF-16 happens only in Flush.
    std::string FBuffer;
    std::vector<std::string> FIndents;
    // Number of brackets currently open.
    int FDepth = 0;
    TLastWritten FLast = lkNothing;
    TStream* FStream = nullptr;
    TJsonTextEncoding FEncoding = jteUtf8;
};

// The document chooses the writer method that fits its class, which lets WriteDocument take the
// base class.
void TJsonArray::InternToJSON(TJsonTextWriter& writer) const { writer.WriteArray(*this); }

void TJsonObject::InternToJSON(TJsonTextWriter& writer) const { writer.WriteObject(*this); }

// ---- Documents to text ------------------------------------------------------

std::string TJsonBaseObject::ToJSON(bool compact) const {
    // No stream target is set, so the Flush in WriteDocument does nothing and the text can be
    // taken whole.
    TJsonTextWriter writer(compact);
    writer.WriteDocument(*this);
    return writer.TakeText();
}

std::string TJsonBaseObject::ToUtf8JSON(bool compact) const { return ToJSON(compact); }

// Replaces the former content of bytes; neither a byte-order mark nor a terminating zero is added.
void TJsonBaseObject::ToUtf8JSON(TBytes& bytes, bool compact) const {
    const std::string text = ToJSON(compact);
    bytes.assign(text.begin(), text.end());
}

// jteDefault means ANSI, unless utf8WithoutBOM is set, which makes it UTF-8. That flag has no
// effect on the UTF-16 encodings or ANSI. The mark is written straight to the stream, before the
// writer sends its first block.
void TJsonBaseObject::SaveToStream(TStream& stream, bool compact, TJsonTextEncoding encoding,
                                   bool utf8WithoutBOM) const {
    if (utf8WithoutBOM && (encoding == jteDefault || encoding == jteUtf8)) {
        encoding = jteUtf8;
    } else {
        if (encoding == jteDefault) encoding = jteAnsi;
        switch (encoding) {
            case jteUtf8: stream.WriteString(std::string_view("\xEF\xBB\xBF", 3)); break;
            case jteUtf16LE: stream.WriteString(std::string_view("\xFF\xFE", 2)); break;
            case jteUtf16BE: stream.WriteString(std::string_view("\xFE\xFF", 2)); break;
            default: break;  // ANSI has no byte-order mark
        }
    }
    TJsonTextWriter writer(compact);
    writer.SetStreamTarget(&stream, encoding);
    writer.WriteDocument(*this);
}

void TJsonBaseObject::SaveToFile(const std::string& fileName, bool compact, TJsonTextEncoding encoding,
                                 bool utf8WithoutBOM) const {
    TFileStream stream(fileName, fmCreate | fmShareDenyWrite);
    SaveToStream(stream, compact, encoding, utf8WithoutBOM);
}

// Uses the indented form and replaces the former content of lines. The line break has to be the
// configured one, since the writer used that same text.
void TJsonBaseObject::SaveToLines(TStringList& lines) const {
    const std::string text = ToJSON(false);
    const std::string_view lineBreak = JsonSerializationConfig.LineBreak;
    lines.Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(lineBreak, start);
        if (stop == std::string::npos) stop = text.size();
        lines.Add(text.substr(start, stop - start));
        // Skips the break itself. As the text ends with a break, start then reaches the end and no
        // empty last line is added.
        start = stop + lineBreak.size();
    }
}

// ---- Date-time texts --------------------------------------------------------

std::string TJsonBaseObject::UtcDateTimeToJSON(TDateTime utcDateTime) {
    // The value must already be UTC: only the letter is added, nothing is converted.
    return FormatDateTimeText(utcDateTime) + "Z";
}

// Either converts to UTC and ends in "Z", or keeps the local time and states its offset. An offset
// of 0 is written as "Z" too.
std::string TJsonBaseObject::DateTimeToJSON(TDateTime value, bool useUtcTime) {
    if (useUtcTime) return UtcDateTimeToJSON(LocalToUtc(value));
    std::string text = FormatDateTimeText(value);
    const int offset = LocalUtcOffsetMinutes(value);
    if (offset == 0) return text + "Z";
    // The sign is split off first, since division and remainder of a negative number would both
    // carry it. An offset of -210 becomes 210 and is written as -03:30.
    const int magnitude = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text + zone;
}

// Moves the position i through the text, builds the time as UTC and converts it to local time
// last, if asked. Empty text or text that breaks the expected form gives 0, which a caller can't
// tell from a real value of 0.
TDateTime TJsonBaseObject::JSONToDateTime(std::string_view value, bool convertToLocalTime) {
    if (value.empty()) return 0;
    std::size_t i = 0;
    const std::size_t n = value.size();
    // Gives a zero character at the end of the text, so the comparisons below need no bounds test
    // of their own.
    auto peek = [&]() { return i < n ? value[i] : '\0'; };
    // Takes at most maxDigits digits and stops early at anything else; with none present the
    // number is 0. The count in digits is what tells ".5" from ".005".
    auto readDigits = [&](int maxDigits, int& digits) {
        int number = 0;
        digits = 0;
        while (digits < maxDigits && i < n && IsDigitChar(value[i])) {
            number = number * 10 + (value[i] - '0');
            ++i;
            ++digits;
        }
        return number;
    };
    int digits = 0;

    if (value.substr(0, 6) == "/Date(") {
        // Milliseconds since 1970-01-01 UTC; a zone suffix is skipped.
        i = 6;
        std::int64_t ms = 0;
        while (i < n && IsDigitChar(value[i])) {
            // Once the value is near the int64 limit, further digits are passed over without being
            // counted, so the multiplication can't overflow.
            if (ms < INT64_MAX / 100) ms = ms * 10 + (value[i] - '0');
            ++i;
        }
        if (peek() == '+' || peek() == '-') {
            ++i;
            while (i < n && IsDigitChar(value[i])) ++i;
        }
        if (value.substr(i) != ")/") return 0;
        // Date-times count in days, so the milliseconds become a fraction of a day: 43200000 adds
        // 0.5.
        const TDateTime utc = kUnixDateDelta + static_cast<double>(ms) / kMSecsPerDay;
        return convertToLocalTime ? UtcToLocal(utc) : utc;
    }

    if (peek() == '-') ++i;
    const int year = readDigits(4, digits);
    if (peek() != '-') return 0;
    ++i;
    const int month = readDigits(2, digits);
    if (peek() != '-') return 0;
    ++i;
    const int day = readDigits(2, digits);
    TDateTime result = EncodeDate(year, month, day);
    if (peek() != 'T') return result;  // a date alone is not converted

    ++i;
    const int hour = readDigits(2, digits);
    if (peek() == ':') {
        ++i;
        const int minute = readDigits(2, digits);
        int second = 0;
        int msec = 0;
        if (peek() == ':') {
            ++i;
            second = readDigits(2, digits);
            if (peek() == '.') {
                // A decimal fraction of the second, kept to the millisecond.
                ++i;
                msec = readDigits(3, digits);
                // Short fractions are scaled up: ".5" gives 500 and ".25" gives 250. Of longer
                // ones only the first three digits count, so ".1239" gives 123 without rounding.
                for (int d = digits; d < 3; ++d) msec *= 10;
                while (i < n && IsDigitChar(value[i])) ++i;
            }
        }
        result += EncodeTime(hour, minute, second, msec);
    }

    const char zone = peek();
    if (zone == '+' || zone == '-') {
        ++i;
        const int offsetHours = readDigits(2, digits);
        // The colon is optional, so +02:00, +0200 and +02 all give 120 minutes.
        if (peek() == ':') ++i;
        const int offsetMinutes = readDigits(2, digits);
        const double offset = (offsetHours * 60 + offsetMinutes) / kMinsPerDay;
        // A zone ahead of UTC is subtracted to get back to UTC: 12:00+02:00 becomes 10:00, and
        // 12:00-02:00 becomes 14:00.
        result += zone == '+' ? -offset : offset;
    } else if (zone != 'Z' && i < n) {
        return 0;
    }
    return convertToLocalTime ? UtcToLocal(result) : result;
}

}  // namespace vrel
