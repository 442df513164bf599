#include "foundation/XmlMarkup.h"

#include <algorithm>
#include <cstddef>

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCDataStart = "<![CDATA[";

enum class TMarkupKind { None, Comment, Instruction, CData };

// One piece of markup: [begin, end) of the text, and the characters of a
// CDATA section ([contentBegin, contentEnd)).
struct TMarkup {
    TMarkupKind kind = TMarkupKind::None;
    std::size_t begin = npos;
    std::size_t end = npos;
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
};

// Where the XML declaration at the start of the text ends (after a UTF-8
// byte-order mark and blanks); 0 when the text opens without one.
std::size_t DeclarationEnd(std::string_view text) {
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    if (text.substr(i, 5) != "<?xml" || i + 5 >= text.size()) return 0;
    const char after = text[i + 5];
    if (after != '?' && static_cast<unsigned char>(after) > ' ') return 0;  // "<?xml-stylesheet"
    const std::size_t close = text.find("?>", i + 5);
    return close == npos ? 0 : close + 2;
}

// The "<" of the first "<c" at or after `from`; npos when none.
std::size_t Opener(std::string_view text, char c, std::size_t from) {
    for (std::size_t at = text.find(c, from + 1); at != npos; at = text.find(c, at + 1))
        if (text[at - 1] == '<') return at - 1;
    return npos;
}

// The pieces of markup of a text in order. Only a '!' or '?' right after a
// "<" can open one, and both are rare in fiscal documents, so they are what
// is looked for; the next opener of each kind is kept between calls, so the
// text is searched once whatever the number of pieces.
class TMarkupScanner {
public:
    explicit TMarkupScanner(std::string_view text) : FText(text) {}

    // The first piece of markup at or after `from` (which never goes back).
    TMarkup Next(std::size_t from) {
        const std::string_view text = FText;
        for (;;) {
            if (FQuestion == kUnknown || (FQuestion != npos && FQuestion < from)) FQuestion = Opener(text, '?', from);
            if (FBang == kUnknown || (FBang != npos && FBang < from)) FBang = Opener(text, '!', from);
            TMarkup m;
            if (FQuestion == npos && FBang == npos) return m;
            if (FQuestion < FBang) {
                m.kind = TMarkupKind::Instruction;
                m.begin = FQuestion;
                const std::size_t close = text.find("?>", FQuestion + 2);
                m.end = close == npos ? text.size() : close + 2;
                return m;
            }
            const std::size_t at = FBang;
            if (text.substr(at, kCommentStart.size()) == kCommentStart) {
                m.kind = TMarkupKind::Comment;
                m.begin = at;
                const std::size_t close = text.find("-->", at + kCommentStart.size());
                m.end = close == npos ? text.size() : close + 3;
                return m;
            }
            if (text.substr(at, kCDataStart.size()) == kCDataStart) {
                m.kind = TMarkupKind::CData;
                m.begin = at;
                m.contentBegin = at + kCDataStart.size();
                const std::size_t close = text.find("]]>", m.contentBegin);
                m.contentEnd = close == npos ? text.size() : close;
                m.end = close == npos ? text.size() : close + 3;
                return m;
            }
            // Another "<!" (a document type declaration) is none of these.
            from = std::max(from, at + 1);
            FBang = kUnknown;
        }
    }

private:
    static constexpr std::size_t kUnknown = npos - 1;
    std::string_view FText;
    std::size_t FQuestion = kUnknown;
    std::size_t FBang = kUnknown;
};

// Calls plain(begin, end) for each stretch of plain text and markup(m) for
// each piece of markup, in text order.
template <typename Plain, typename Markup>
void WalkMarkup(std::string_view text, Plain plain, Markup markup) {
    std::size_t at = DeclarationEnd(text);
    plain(0, at);
    TMarkupScanner scanner(text);
    for (;;) {
        const TMarkup m = scanner.Next(at);
        if (m.kind == TMarkupKind::None) break;
        plain(at, m.begin);
        markup(m);
        at = m.end;
    }
    plain(at, text.size());
}

}  // namespace

bool XmlHoldsMarkup(std::string_view text) {
    return TMarkupScanner(text).Next(DeclarationEnd(text)).kind != TMarkupKind::None;
}

std::string XmlWithoutMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    WalkMarkup(
        text, [&](std::size_t begin, std::size_t end) { out.append(text.substr(begin, end - begin)); },
        [&](const TMarkup& m) {
            if (m.kind != TMarkupKind::CData) return;
            for (std::size_t i = m.contentBegin; i < m.contentEnd; ++i) {
                switch (text[i]) {
                    case '&': out.append("&amp;"); break;
                    case '<': out.append("&lt;"); break;
                    case '>': out.append("&gt;"); break;
                    default: out.push_back(text[i]);
                }
            }
        });
    return out;
}

std::string XmlMarkupBlanked(std::string_view text) {
    std::string out(text);
    WalkMarkup(
        text, [](std::size_t, std::size_t) {},
        [&](const TMarkup& m) { out.replace(m.begin, m.end - m.begin, m.end - m.begin, ' '); });
    return out;
}

}  // namespace vrel
