#include "net/Quibinline.h"

#include <cctype>

#include "foundation/Quibcode.h"
#include "foundation/Quibutil.h"

namespace vrel {
namespace {

constexpr std::string_view kHeaderSpecials = "\"(),/:;<=>?@[\\]";
constexpr std::size_t kWordBreakLength = 32;

// EncodedWordEnd over byte offsets (0-based); npos when the word is not complete.
std::size_t WordEndByte(std::string_view text, std::size_t start) {
    int marks = 0;
    for (std::size_t i = start + 2; i + 1 < text.size(); ++i) {
        if (text[i] != '?') continue;
        ++marks;
        if (marks >= 3 && text[i + 1] == '=') return i;
    }
    return std::string_view::npos;
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

// One encoded word "=?charset?X?data?=" decoded into `to`; the word itself
// when it is not of that shape or its encoding letter is unknown.
std::string DecodeWord(std::string_view word, TMimeChar to) {
    const std::string_view inner = word.substr(2, word.size() - 4);
    const std::size_t q = inner.find('?');
    if (q == std::string_view::npos || inner.size() < q + 3 || inner[q + 2] != '?') return std::string(word);
    std::string_view label = inner.substr(0, q);
    if (const std::size_t star = label.find('*'); star != std::string_view::npos) label = label.substr(0, star);
    const TMimeChar charset = CharsetFromName(label);
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(inner[q + 1])));
    const std::string_view data = inner.substr(q + 3);
    if (letter == 'B') return TranscodeBytes(Base64Decode(data), charset, to);
    if (letter == 'Q') {
        std::string spaced(data);
        for (char& c : spaced) {
            if (c == '_') c = ' ';
        }
        return TranscodeBytes(QPDecode(spaced), charset, to);
    }
    return std::string(word);
}

}  // namespace

bool HeaderNeedsEncoding(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b >= 127) return true;
        if (kHeaderSpecials.find(c) != std::string_view::npos) return true;
    }
    return false;
}

std::string EncodeHeaderText(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset) {
    // A line break has no place in a header value: inside an encoded word it
    // would come back as a break in the decoded subject or file name (a file
    // name with a line break reaches the reader's disk). It becomes a space.
    const std::string text = SingleLineHeaderText(value);
    if (HeaderNeedsEncoding(text)) return EncodeHeaderWords(text, fromCharset, toCharset);
    return text;
}

std::string EncodeHeaderWords(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset) {
    const std::string encoded = QPEncodeSafe(TranscodeBytes(value, fromCharset, toCharset));
    const std::string label = CharsetToName(toCharset);
    std::string result;
    std::string word;
    const auto closeWord = [&] {
        if (!result.empty()) result += ' ';
        result += "=?" + label + "?Q?" + word + "?=";
        word.clear();
    };
    for (char c : encoded) {
        if (c != ' ') {
            word += c;
            continue;
        }
        word += '_';
        if (word.size() > kWordBreakLength) closeWord();
    }
    if (!word.empty()) closeWord();
    return result;
}

std::string EncodeAddressHeader(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset) {
    const std::string address = SingleLineHeaderText(MailAddressPart(value));
    const std::string name = SingleLineHeaderText(MailDisplayName(value));
    if (name.empty()) return address;
    // Encoded words inside a quoted string are not decoded by readers
    // (RFC 2047, section 5), so only a plain name is quoted.
    if (HeaderNeedsEncoding(name)) return EncodeHeaderWords(name, fromCharset, toCharset) + " <" + address + ">";
    return "\"" + name + "\" <" + address + ">";
}

std::size_t EncodedWordEnd(std::string_view value, std::size_t start) {
    if (start < 1) return 0;
    const std::size_t startByte = ByteOffsetOfChar(value, start);
    if (startByte >= value.size()) return 0;
    const std::size_t end = WordEndByte(value, startByte);
    return end == std::string_view::npos ? 0 : CharIndexOfByte(value, end);
}

std::string DecodeHeaderWords(std::string_view value, TMimeChar toCharset) {
    std::string result;
    std::string_view rest = value;
    for (;;) {
        const std::size_t b = rest.find("=?");
        if (b == std::string_view::npos) break;
        const std::size_t e = WordEndByte(rest, b);
        if (e == std::string_view::npos) break;
        const std::string_view before = rest.substr(0, b);
        if (!before.empty() && !IsBlank(before)) result += before;
        result += DecodeWord(rest.substr(b, e + 2 - b), toCharset);
        rest = rest.substr(e + 2);
    }
    result += rest;
    return result;
}

std::string SingleLineHeaderText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vrel
