#include "foundation/vogLeitor.h"

#include "foundation/vogAuxiliar.h"

#include <limits>
#include <string_view>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Byte offset n characters (code points) after `from`, at most the end.
std::size_t AdvanceChars(std::string_view text, std::size_t from, std::int64_t n) {
    std::size_t i = from;
    while (n-- > 0 && i < text.size()) DecodeUtf8Char(text, i);
    return i < text.size() ? i : text.size();
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// First occurrence of an upper-case needle in the text compared without
// regard to ASCII case (the comparison UpperCase makes, which keeps byte
// offsets), at or after `from`; npos when none.
std::size_t FindNoCase(std::string_view text, std::string_view upperNeedle, std::size_t from = 0) {
    if (upperNeedle.empty() || upperNeedle.size() > text.size()) return npos;
    const char first = upperNeedle[0];
    const char firstLower = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first;
    const std::size_t last = text.size() - upperNeedle.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (text[i] != first && text[i] != firstLower) {
            // Tag searches start with "<": jump to the next candidate directly.
            if (first == firstLower) {
                const std::size_t next = text.find(first, i + 1);
                if (next == npos || next > last) return npos;
                i = next - 1;
            }
            continue;
        }
        std::size_t k = 1;
        while (k < upperNeedle.size() && UpperAscii(text[i + k]) == upperNeedle[k]) ++k;
        if (k == upperNeedle.size()) return i;
    }
    return npos;
}

std::string_view TrimView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

// The digits of the text as an integer, negative when the text begins with a
// minus sign; points, letters and other characters are ignored (1.234 reads
// 1234). 0 when no digit remains or the number does not fit.
std::int64_t ReadInteger(std::string_view text, std::int64_t lowest, std::int64_t highest) {
    const std::string digits = DigitsOnly(text);
    if (digits.empty()) return 0;
    const std::string_view trimmed = TrimView(text);
    const bool negative = !trimmed.empty() && trimmed[0] == '-';
    std::int64_t value = 0;
    if (!TryStrToInt64((negative ? "-" : "") + digits, value)) return 0;
    if (value < lowest || value > highest) return 0;
    return value;
}

int NumberAt(const std::string& text, int index, int count) {
    return StrToInt(Copy(text, index, count));
}

TDateTime ReadDate(const std::string& text, int year, int month, int day) {
    return EncodeDate(NumberAt(text, year, 4), NumberAt(text, month, 2), NumberAt(text, day, 2));
}

TDateTime ReadDateTime(const std::string& text) {
    int y, m, d, h, n, s;
    if (Pos("/", text) == 0) {
        y = 1, m = 6, d = 9, h = 12, n = 15, s = 18;
    } else {
        const char32_t separator = CharAt(text, 11);
        if (separator == U'T' || separator == U' ')
            d = 1, m = 4, y = 7, h = 12, n = 15, s = 18;
        else
            d = 1, m = 4, y = 7, h = 11, n = 14, s = 17;
    }
    const int second = StrToIntDef(Copy(text, s, 2), 0);
    return EncodeDateTime(NumberAt(text, y, 4), NumberAt(text, m, 2), NumberAt(text, d, 2), NumberAt(text, h, 2),
                          NumberAt(text, n, 2), second, 0);
}

int ImpliedDecimals(TvogTipoCampo tipo) {
    switch (tipo) {
        case tcDe2: return 2;
        case tcDe3: return 3;
        case tcDe4: return 4;
        case tcDe5: return 5;
        case tcDe6: return 6;
        case tcDe7: return 7;
        case tcDe8: return 8;
        case tcDe10: return 10;
        default: return 0;
    }
}

}  // namespace

void TLeitor::SetArquivo(std::string value) {
    FArquivo = std::move(value);
    Touch(0);
}

const std::string& TLeitor::Nivel(int index) const {
    if (index < 0 || index >= kNiveis) throw EListError(Format("List index out of bounds (%d)", {index}));
    return LevelText(index);
}

bool TLeitor::CarregarArquivo(const std::string& CaminhoArquivo) {
    TStringList lines;
    lines.LoadFromFile(CaminhoArquivo);
    SetArquivo(lines.Text());
    return true;
}

bool TLeitor::CarregarArquivo(const TStringStream& Stream) {
    SetArquivo(Stream.DataString());
    return true;
}

std::string TLeitor::rExtrai(int nivel, const std::string& TagInicio, const std::string& TagFim, int item) {
    if (nivel < 1 || nivel >= kNiveis) throw EListError(Format("List index out of bounds (%d)", {nivel}));

    const std::string startName = Trim(TagInicio);
    std::string endName = Trim(TagFim);
    if (endName.empty()) endName = startName;
    const std::string closing = "</" + endName + ">";
    const std::string closingPrefixed = "</" + endName + ":";
    const std::int64_t endNameLength = static_cast<std::int64_t>(Length(endName));

    Grupo.clear();
    const int source = nivel - 1;
    const std::string_view text = LevelText(source);

    // Skip the first item - 1 groups: each skip resumes after the closing tag
    // found (or drops the closing tag's length less one when there is none).
    // Positions are kept instead of copying the rest of the text, and the
    // place where the previous walk of this level stopped is reused.
    const int toSkip = item > 1 ? item - 1 : 0;
    std::size_t offset = 0;
    int skipped = 0;
    TSkipMemo& memo = FSkipMemo[source];
    if (memo.generation == FGeneration[source] && memo.closingTag == closing && memo.skipped >= 0 &&
        memo.skipped <= toSkip) {
        offset = memo.offset;
        skipped = memo.skipped;
    }
    for (; skipped < toSkip && offset < text.size(); ++skipped) {
        const std::size_t at = text.find(closing, offset);
        offset = at != npos ? at + closing.size() : AdvanceChars(text, offset, endNameLength + 2);
    }
    memo = TSkipMemo{FGeneration[source], closing, toSkip, offset};

    // The search window ends one character after the first closing tag.
    std::size_t at = text.find(closing, offset);
    if (at == npos) at = text.find(closingPrefixed, offset);
    const std::size_t windowEnd =
        at != npos ? AdvanceChars(text, at + closing.size(), 1) : AdvanceChars(text, offset, endNameLength + 3);
    const std::string_view window = text.substr(offset, windowEnd - offset);

    std::size_t start = window.find("<" + startName + ">");
    if (start == npos) start = window.find("<" + startName + " ");
    if (start == npos) start = window.find("<" + startName + ":");
    if (start == npos) return {};

    const std::string_view from = window.substr(start);
    std::size_t end = from.find(closing);
    if (end == npos) end = from.find(closingPrefixed);
    const std::size_t length = end != npos ? end + closing.size() : AdvanceChars(from, 0, endNameLength + 2);
    std::string group = TrimRight(from.substr(0, length));

    FNivel[nivel] = group;
    Touch(nivel);
    Grupo = group;
    return group;
}

TFieldValue TLeitor::rCampo(TvogTipoCampo Tipo, const std::string& TAG, const std::string& TAGparada) const {
    const std::string tag = UpperCase(Trim(TAG));
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const std::string_view group = Grupo;

    // 1-based positions as the layout rules state them; 0 = not found.
    const std::size_t s0 = FindNoCase(group, open);
    const std::size_t s = s0 == npos ? 0 : s0 + 1;
    // The first closing tag in the whole group ends the value.
    const std::size_t c = FindNoCase(group, close);
    std::size_t e;
    const std::string stop = Trim(TAGparada);
    if (!stop.empty()) {
        const std::size_t e0 = FindNoCase(group, "<" + UpperCase(stop) + ">");
        e = e0 == npos ? s : e0 + 1;
    } else {
        e = c == npos ? 0 : c + 1;
    }

    std::string text;
    if (e >= s) {
        std::size_t begin = 0;  // 0-based start of the value
        if (s > 0) {
            begin = s0 + open.size();
        } else if (e > 1) {
            // The start tag carries attributes: the value follows the last ">"
            // before the stop.
            const std::size_t gt = group.rfind('>', e - 2);
            begin = gt == npos ? 0 : gt + 1;
        }
        if (c != npos && c >= begin) text = std::string(TrimView(group.substr(begin, c - begin)));
    }

    switch (Tipo) {
        case tcStr:
            return DecodeXmlText(text);
        case tcEsp:
            return text;
        case tcInt:
            return static_cast<std::int32_t>(ReadInteger(text, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
        case tcInt64:
            return ReadInteger(text, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
        case tcDat:
        case tcDatHor:
        case tcHor:
        case tcDatCFe:
        case tcHorCFe:
        case tcDatVcto:
        case tcDatHorCFe:
        case tcDatBol: {
            if (text.empty()) return 0;
            TDateTime value = 0;
            switch (Tipo) {
                case tcDat: value = ReadDate(text, 1, 6, 9); break;
                case tcDatCFe: value = ReadDate(text, 1, 5, 7); break;
                case tcDatVcto: value = ReadDate(text, 7, 4, 1); break;
                case tcDatBol: value = ReadDate(text, 5, 3, 1); break;
                case tcDatHor: value = ReadDateTime(text); break;
                case tcHor: value = EncodeTime(NumberAt(text, 1, 2), NumberAt(text, 4, 2), NumberAt(text, 7, 2), 0); break;
                case tcHorCFe: value = EncodeTime(NumberAt(text, 1, 2), NumberAt(text, 3, 2), NumberAt(text, 5, 2), 0); break;
                default:  // tcDatHorCFe
                    value = EncodeDateTime(NumberAt(text, 1, 4), NumberAt(text, 5, 2), NumberAt(text, 7, 2),
                                           NumberAt(text, 9, 2), NumberAt(text, 11, 2), NumberAt(text, 13, 2), 0);
                    break;
            }
            return TFieldValue::FromDateTime(value);
        }
        case tcDe2:
        case tcDe3:
        case tcDe4:
        case tcDe5:
        case tcDe6:
        case tcDe7:
        case tcDe8:
        case tcDe10:
            if (FloatIsIntString) return ParseImpliedDecimals(text, ImpliedDecimals(Tipo));
            return ParseFloatDef(text, 0);
        case tcBoolStr:
        case tcStrOrig:
        case tcNumStr:
        case tcDe1:
            break;
    }
    throw Exception("Tag <" + tag + "> com conteúdo inválido. " + text);
}

std::string TLeitor::rCampoCNPJCPF(const std::string& TAGparada) const {
    std::string result = rCampo(tcStr, "CNPJ", TAGparada).AsString();
    if (Trim(result).empty()) result = rCampo(tcStr, "CPF", TAGparada).AsString();
    return result;
}

std::string TLeitor::rAtributo(const std::string& Atributo, const std::string& Tag) const {
    const std::string name = Trim(Atributo);
    if (name.empty()) return {};
    const std::string tag = Trim(Tag);
    const std::string_view group = Grupo;

    const auto search = [&](std::size_t from) {
        if (EndsStr("=", name)) return group.find(name, from);
        std::size_t a = group.find(name + "=", from);
        if (a == npos) a = group.find(name + " ", from);
        return a;
    };

    const std::size_t t = tag.empty() ? npos : group.find(tag);
    std::size_t a = search(0);
    // The attribute of the named element wins over one of the same name
    // earlier in the group.
    if (t != npos && (a == npos || a < t)) a = search(t);
    if (a == npos) return {};

    std::string_view rest = TrimView(group.substr(a + name.size()));
    const std::size_t doubleQuote = rest.find('"');
    const std::size_t apostrophe = rest.find('\'');
    if (doubleQuote == npos && apostrophe == npos) return {};
    const char quote = apostrophe != npos && (doubleQuote == npos || apostrophe < doubleQuote) ? '\'' : '"';
    rest = TrimView(rest.substr(rest.find(quote) + 1));
    const std::size_t close = rest.find(quote);
    if (close == npos || close == 0) return {};
    return DecodeXmlText(rest.substr(0, close));
}

int TLeitor::PosLast(const std::string& SubStr, const std::string& S) const { return LastPosOf(SubStr, S); }

void TLeitor::GroupStore() { FGroup.push_back(Grupo); }

void TLeitor::GroupRestore(bool ARemoveLast) {
    if (FGroup.empty()) {
        Grupo = FArquivo;
        return;
    }
    Grupo = FGroup.back();
    if (ARemoveLast) FGroup.pop_back();
}

}  // namespace vrel
