#include "foundation/vogLeitor.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/XmlMarkup.h"
#include "foundation/XmlNamespaceScope.h"
#include "foundation/XmlTagIndex.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The next "<" at or after `from`; npos when none.
std::size_t NextLt(std::string_view text, std::size_t from) { return text.find('<', from); }

// Whether `name` stands at `at` in the text (exact bytes).
bool SameAt(std::string_view text, std::size_t at, std::string_view name) {
    if (text.size() - at < name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (text[at + k] != name[k]) return false;
    return true;
}

// Whether the text at `at` is the upper-case `name`, ASCII case ignored.
bool SameUpperAt(std::string_view text, std::size_t at, std::string_view upperName) {
    if (text.size() - at < upperName.size()) return false;
    for (std::size_t k = 0; k < upperName.size(); ++k)
        if (AsciiUpper(text[at + k]) != upperName[k]) return false;
    return true;
}

// Whether "<NAME>" (closing: "</NAME>") stands at `at`, a "<" of the text,
// ASCII case ignored.
bool TagAt(std::string_view text, std::size_t at, std::string_view upperName, bool closing) {
    std::size_t i = at + 1;
    if (closing) {
        if (i >= text.size() || text[i] != '/') return false;
        ++i;
    }
    return text.size() - i > upperName.size() && text[i + upperName.size()] == '>' &&
           SameUpperAt(text, i, upperName);
}

// The first "<NAME>" (closing: "</NAME>") at or after `from`, ASCII case
// ignored; npos when none. Every match begins with "<", so only those
// characters are tried.
std::size_t FindNoCaseTag(std::string_view text, std::string_view upperName, bool closing, std::size_t from) {
    for (std::size_t i = NextLt(text, from); i != npos; i = NextLt(text, i + 1))
        if (TagAt(text, i, upperName, closing)) return i;
    return npos;
}

// The first closing tag "</NAME>" of the text and, when it comes before
// that, the first start tag "<NAME>", found in one pass that stops at the
// closing tag.
struct TTagHits {
    std::size_t open = npos;
    std::size_t close = npos;
};

TTagHits FindFirstTags(std::string_view text, std::string_view upperName) {
    TTagHits hits;
    for (std::size_t i = NextLt(text, 0); i != npos; i = NextLt(text, i + 1)) {
        if (hits.open == npos && TagAt(text, i, upperName, false)) hits.open = i;
        if (TagAt(text, i, upperName, true)) {
            hits.close = i;
            break;
        }
    }
    return hits;
}

// The digits of the text as an integer, negative when the text begins with a
// minus sign; points, letters and other characters are ignored (1.234 reads
// 1234). 0 when no digit remains or the number does not fit.
std::int64_t ReadInteger(std::string_view text, std::int64_t lowest, std::int64_t highest) {
    // Plain digits (the usual field) read directly, with the same result.
    if (!text.empty() && text.size() <= 18 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t value = 0;
        for (const char c : text) value = value * 10 + (c - '0');
        return value < lowest || value > highest ? 0 : value;
    }
    const std::string digits = DigitsOnly(text);
    if (digits.empty()) return 0;
    const std::string_view trimmed = XmlTrimView(text);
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

}  // namespace

std::shared_ptr<const std::string> TLeitor::Held(std::shared_ptr<const std::string> documento) const {
    if (!documento) return std::make_shared<const std::string>();
    if (XmlHoldsMarkup(*documento)) documento = std::make_shared<const std::string>(XmlWithoutMarkup(*documento));
    // After the markup is gone: a declaration inside a comment binds nothing.
    if (!FNamespaceSemPrefixo.empty() && XmlBindsPrefixTo(*documento, FNamespaceSemPrefixo))
        documento = std::make_shared<const std::string>(XmlWithoutPrefixesOf(*documento, FNamespaceSemPrefixo));
    return documento;
}

void TLeitor::SetArquivo(std::string value) {
    FDocumento = Held(std::make_shared<const std::string>(std::move(value)));
    Touch(0);
}

void TLeitor::SetDocumento(std::shared_ptr<const std::string> documento) {
    FDocumento = Held(std::move(documento));
    Touch(0);
}

const std::string& TLeitor::Nivel(int index) const {
    if (index < 0 || index >= kNiveis) throw EListError(Format("List index out of bounds (%d)", {index}));
    if (index == 0) return *FDocumento;
    const auto i = static_cast<std::size_t>(index);
    if (!FNivelCopiado[i]) {
        FNivelCopia[i].assign(FNivel[i].texto);
        FNivelCopiado[i] = true;
    }
    return FNivelCopia[i];
}

std::string_view TLeitor::NivelView(int index) const {
    if (index < 0 || index >= kNiveis) throw EListError(Format("List index out of bounds (%d)", {index}));
    return LevelText(index).texto;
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
    return std::string(rExtraiView(nivel, TagInicio, TagFim, item));
}

std::string_view TLeitor::rExtraiView(int nivel, std::string_view TagInicio, std::string_view TagFim, int item) {
    if (nivel < 1 || nivel >= kNiveis) throw EListError(Format("List index out of bounds (%d)", {nivel}));

    const std::string_view startName = XmlTrimView(TagInicio);
    std::string_view endName = XmlTrimView(TagFim);
    if (endName.empty()) endName = startName;
    std::string closing;
    closing.reserve(endName.size() + 3);
    closing.append("</").append(endName).push_back('>');
    const std::int64_t endNameLength = static_cast<std::int64_t>(Length(endName));

    Grupo.clear();
    const int source = nivel - 1;
    const TNivelTexto sourceLevel = LevelText(source);
    const std::string_view text = sourceLevel.texto;

    // Skip the first item - 1 groups: each skip resumes after the closing tag
    // found (or drops the closing tag's length less one when there is none).
    // Positions are kept instead of copying the rest of the text, and the
    // place where the previous walk of this level stopped is reused.
    const int toSkip = item > 1 ? item - 1 : 0;
    std::size_t offset = 0;
    int skipped = 0;
    TSkipMemo& memo = FSkipMemo[static_cast<std::size_t>(source)];
    const std::uint64_t generation = FGeneration[static_cast<std::size_t>(source)];
    if (memo.generation == generation && memo.closingTag == closing && memo.skipped >= 0 &&
        memo.skipped <= toSkip) {
        offset = memo.offset;
        skipped = memo.skipped;
    }
    for (; skipped < toSkip && offset < text.size(); ++skipped) {
        const std::size_t at = text.find(closing, offset);
        offset = at != npos ? at + closing.size() : XmlAdvanceChars(text, offset, endNameLength + 2);
    }
    memo.generation = generation;
    memo.closingTag = closing;
    memo.skipped = toSkip;
    memo.offset = offset;

    // The tags of the group's window (see XmlGroupPlace), found in one pass
    // over the "<" of the text.
    TXmlGroupTags found;
    for (std::size_t i = NextLt(text, offset); i != npos; i = NextLt(text, i + 1)) {
        const std::string_view rest = text.substr(i + 1);
        if (found.startGt == npos && rest.size() > startName.size() && SameAt(rest, 0, startName)) {
            const char c = rest[startName.size()];
            if (c == '>') found.startGt = i;
            else if (c == ' ' && found.startBlank == npos) found.startBlank = i;
            else if (c == ':' && found.startColon == npos) found.startColon = i;
        }
        if (rest.size() > endName.size() + 1 && rest[0] == '/' && SameAt(rest, 1, endName)) {
            const char c = rest[endName.size() + 1];
            if (c == '>') {
                found.closeGt = i;
                break;
            }
            if (c == ':' && found.closeColon == npos) found.closeColon = i;
        }
    }
    const TXmlGroupPlace place = XmlGroupPlace(text, offset, found, startName.size(), endName.size(), endNameLength);
    if (place.begin == npos) return {};
    const std::string_view group = text.substr(place.begin, place.size);

    const auto level = static_cast<std::size_t>(nivel);
    FNivel[level] = TNivelTexto{sourceLevel.documento, group};
    FNivelCopiado[level] = false;
    Touch(nivel);
    Grupo.assign(group);
    return group;
}

namespace {

// The text of the field: the trimmed text between its start tag (or, when
// that carries attributes, the last ">" before the end) and the first
// closing tag of the group; a view of the group.
std::string_view FieldText(std::string_view group, std::string_view upperTag, std::string_view TAGparada) {
    const std::string_view stop = XmlTrimView(TAGparada);
    std::size_t s0 = npos;  // the first "<TAG>" of the group
    std::size_t c = npos;   // the first "</TAG>" of the group: it ends the value
    if (stop.empty()) {
        // Without a stop tag the value ends at the first closing tag, and a
        // start tag after it gives no value: one pass up to the closing tag
        // tells all but the rare case of a start tag written with attributes.
        const TTagHits hits = FindFirstTags(group, upperTag);
        c = hits.close;
        if (c == npos) return {};  // no closing tag: nothing to read
        s0 = hits.open;
        if (s0 == npos && FindNoCaseTag(group, upperTag, false, c + 1) != npos) return {};  // only after it
    } else {
        // 1-based positions, as the reader reports them; 0 = not found.
        s0 = FindNoCaseTag(group, upperTag, false, 0);
        c = FindNoCaseTag(group, upperTag, true, 0);
        const std::size_t s = s0 == npos ? 0 : s0 + 1;
        const std::string upperStop = UpperCase(stop);
        const std::size_t e0 = FindNoCaseTag(group, upperStop, false, 0);
        const std::size_t e = e0 == npos ? s : e0 + 1;
        if (e < s) return {};  // the field occurs only after the stop tag
        if (s == 0 && e > 1) {
            // The start tag carries attributes (or the field is absent): the
            // value follows the last ">" before the stop.
            const std::size_t gt = group.rfind('>', e - 2);
            const std::size_t begin = gt == npos ? 0 : gt + 1;
            return c != npos && c >= begin ? XmlTrimView(group.substr(begin, c - begin)) : std::string_view();
        }
        if (s == 0) return c != npos ? XmlTrimView(group.substr(0, c)) : std::string_view();
    }
    return XmlFieldValue(group, s0, c, upperTag.size());
}

}  // namespace

TFieldValue TLeitor::rCampo(TvogTipoCampo Tipo, const std::string& TAG, const std::string& TAGparada) const {
    const std::string tag = UpperCase(Trim(TAG));
    return ValorCampo(Tipo, FieldText(Grupo, tag, TAGparada), FloatIsIntString, tag);
}

TFieldValue TLeitor::ValorCampo(TvogTipoCampo Tipo, std::string_view texto, bool FloatIsIntString,
                                std::string_view TAG) {
    // A number or a date is read from the characters the XML text stands
    // for: a character reference ("&#53;00.00" is "500.00") is the same
    // document, and its canonical form and signature are the original's.
    std::string decodificado;
    if (Tipo != tcStr && Tipo != tcEsp && texto.find('&') != std::string_view::npos) {
        decodificado = DecodeXmlText(texto);
        texto = decodificado;
    }
    switch (Tipo) {
        case tcStr:
            return DecodeXmlText(texto);
        case tcEsp:
            return texto;
        case tcInt:
            return static_cast<std::int32_t>(ReadInteger(texto, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
        case tcInt64:
            return ReadInteger(texto, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
        case tcDat:
        case tcDatHor:
        case tcHor:
        case tcDatCFe:
        case tcHorCFe:
        case tcDatVcto:
        case tcDatHorCFe:
        case tcDatBol: {
            if (texto.empty()) return 0;
            const std::string text(texto);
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
            if (FloatIsIntString) return ParseImpliedDecimals(texto, DecimalPlaces(Tipo));
            return ParseFloatDef(texto, 0);
        case tcBoolStr:
        case tcStrOrig:
        case tcNumStr:
        case tcDe1:
            break;
    }
    throw Exception("Tag <" + std::string(TAG) + "> com conteúdo inválido. " + std::string(texto));
}

std::string TLeitor::rCampoCNPJCPF(const std::string& TAGparada) const {
    std::string result = rCampo(tcStr, "CNPJ", TAGparada).AsString();
    if (Trim(result).empty()) result = rCampo(tcStr, "CPF", TAGparada).AsString();
    return result;
}

std::string TLeitor::rAtributo(const std::string& Atributo, const std::string& Tag) const {
    return AtributoEm(Grupo, Atributo, Tag);
}

std::string TLeitor::AtributoEm(std::string_view group, const std::string& Atributo, const std::string& Tag) {
    const std::string name = Trim(Atributo);
    if (name.empty()) return {};
    const std::string tag = Trim(Tag);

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

    std::string_view rest = XmlTrimView(group.substr(a + name.size()));
    const std::size_t doubleQuote = rest.find('"');
    const std::size_t apostrophe = rest.find('\'');
    if (doubleQuote == npos && apostrophe == npos) return {};
    const char quote = apostrophe != npos && (doubleQuote == npos || apostrophe < doubleQuote) ? '\'' : '"';
    rest = XmlTrimView(rest.substr(rest.find(quote) + 1));
    const std::size_t close = rest.find(quote);
    if (close == npos || close == 0) return {};
    return DecodeXmlText(rest.substr(0, close));
}

int TLeitor::PosLast(const std::string& SubStr, const std::string& S) const { return LastPosOf(SubStr, S); }

void TLeitor::GroupStore() { FGroup.push_back(Grupo); }

void TLeitor::GroupRestore(bool ARemoveLast) {
    if (FGroup.empty()) {
        Grupo = *FDocumento;
        return;
    }
    Grupo = FGroup.back();
    if (ARemoveLast) FGroup.pop_back();
}

}  // namespace vrel
