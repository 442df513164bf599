// The frame of the NF-e read and every group outside the invoice lines.
#include "nfe_model/vogNFeR.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/XmlMarkup.h"
#include "foundation/XmlNamespaceScope.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// A whole number written as text; 0 when the text is not one.
int IntegerOrZero(const std::string& text) { return StrToIntDef(Trim(text), 0); }

// A decimal in the layout's own form: an optional minus sign, digits and
// optionally a point followed by digits.
bool IsPlainDecimal(std::string_view text) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digitsStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digitsStart) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    const std::size_t decimalsStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i == text.size() && i > decimalsStart;
}

// A plain decimal (IsPlainDecimal) of at most 14 integer digits and 4
// decimals as a fixed-point value, exactly, in one pass; false for any
// other text.
bool ShortDecimalRaw(std::string_view text, std::int64_t& raw) {
    const auto digit = [&text](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    const std::size_t wholeStart = i;
    std::int64_t value = 0;
    for (; digit(i); ++i) {
        if (i - wholeStart == 14) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (i == wholeStart) return false;
    int decimals = 0;
    if (i < text.size()) {
        if (text[i] != '.') return false;
        for (++i; digit(i); ++i, ++decimals) {
            if (decimals == 4) return false;
            value = value * 10 + (text[i] - '0');
        }
        if (decimals == 0 || i != text.size()) return false;
    }
    for (; decimals < 4; ++decimals) value *= 10;
    raw = negative ? -value : value;
    return true;
}

// A plain decimal (IsPlainDecimal) of at most 19 digits and 27 decimals as
// the nearest long double, when long double has a 64-bit significand: the
// digits and the power of ten are then exact and one division rounds them
// (to nearest, as the text reading does); false otherwise.
bool ShortDecimalValue(std::string_view text, long double& value) {
    if constexpr (std::numeric_limits<long double>::digits < 64) {
        return false;
    } else {
        const bool negative = text[0] == '-';
        const std::string_view digits = text.substr(negative ? 1 : 0);
        const std::size_t point = digits.find('.');
        const std::size_t decimals = point == std::string_view::npos ? 0 : digits.size() - point - 1;
        if (digits.size() - (point == std::string_view::npos ? 0 : 1) > 19 || decimals > 27) return false;
        std::uint64_t whole = 0;
        for (const char c : digits)
            if (c != '.') whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
        long double scale = 1;
        for (std::size_t k = 0; k < decimals; ++k) scale *= 10;
        value = static_cast<long double>(whole) / scale;
        if (negative) value = -value;
        return true;
    }
}

// Runs an action when the scope ends, also by an exception.
template <typename Action>
class TOnExit {
public:
    explicit TOnExit(Action action) : action_(std::move(action)) {}
    ~TOnExit() { action_(); }
    TOnExit(const TOnExit&) = delete;
    TOnExit& operator=(const TOnExit&) = delete;

private:
    Action action_;
};

bool IsXmlNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// The prefixes that declarations xmlns:prefix="..." bind to the namespace
// in the text, in text order.
std::vector<std::string> PrefixesBoundTo(std::string_view text, std::string_view ns) {
    std::vector<std::string> prefixes;
    for (std::size_t at = text.find(ns); at != std::string_view::npos; at = text.find(ns, at + 1)) {
        const std::size_t end = at + ns.size();
        if (at == 0 || end >= text.size()) continue;
        const char quote = text[at - 1];
        if ((quote != '"' && quote != '\'') || text[end] != quote) continue;
        std::size_t e = at - 1;
        while (e > 0 && text[e - 1] == ' ') --e;
        if (e == 0 || text[e - 1] != '=') continue;
        --e;
        while (e > 0 && text[e - 1] == ' ') --e;
        std::size_t b = e;
        while (b > 0 && IsXmlNameChar(text[b - 1])) --b;
        const std::string_view name = text.substr(b, e - b);
        if (name.starts_with("xmlns:") && name.size() > 6) prefixes.emplace_back(name.substr(6));
    }
    return prefixes;
}

// The prefix that a declaration binds to the XML-DSig namespace in the
// text; "" when there is none.
std::string XmlDSigPrefix(std::string_view text) {
    std::vector<std::string> prefixes = PrefixesBoundTo(text, kXmlDSigNamespace);
    return prefixes.empty() ? std::string() : std::move(prefixes.front());
}

// Whether the text holds a start tag of that name ("<name>" or "<name "
// with any blank). Looked for from the end: the tag looked for (the
// signature) closes the document.
bool HasStartTag(std::string_view text, const std::string& name) {
    const std::string opening = "<" + name;
    for (std::size_t end = text.size(); end >= opening.size();) {
        const std::size_t at = XmlFindLastLiteral(text.substr(0, end), opening);
        if (at == std::string_view::npos) break;
        const std::size_t next = at + opening.size();
        if (next < text.size() && (text[next] == '>' || text[next] == ' ' || text[next] == '\t' ||
                                   text[next] == '\r' || text[next] == '\n'))
            return true;
        // Occurrences that begin before this one.
        end = at + opening.size() - 1;
    }
    return false;
}

// The number written by the digits at [at, at + count) of the text; -1
// when one of them is no digit.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        const char c = text[k];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A date (tcDat) or date-time (tcDatHor) written in the layout's form
// ("2018-08-23", "2018-08-23T10:20:30-03:00"), read from the places the
// general reading (TLeitor::ValorCampo) takes its numbers from and encoded
// the same way; false for any other text or kind, which is read the general
// way. The general reading counts places in characters and decodes
// references first, and a date-time with a "/" anywhere is read from other
// places, so the text must hold no "&" and (for a date-time) no "/". Places
// in characters are places in bytes here: a character of several bytes
// before the last place read would stand on a digit's place or be followed
// by one, and its bytes above 127 are no digits. Raises what the encoding
// raises for an impossible date, as the general reading does.
bool LayoutDate(TvogTipoCampo kind, std::string_view text, TDateTime& value) {
    const std::size_t read = kind == tcDat ? 10 : kind == tcDatHor ? 19 : 0;
    if (read == 0 || text.size() < read || text.find('&') != std::string_view::npos) return false;
    if (kind == tcDatHor && text.find('/') != std::string_view::npos) return false;
    const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return false;
    if (kind == tcDat) {
        value = EncodeDate(year, month, day);
        return true;
    }
    const int hour = DigitsAt(text, 11, 2), minute = DigitsAt(text, 14, 2), second = DigitsAt(text, 17, 2);
    if (hour < 0 || minute < 0 || second < 0) return false;
    value = EncodeDateTime(year, month, day, hour, minute, second, 0);
    return true;
}

// Whether the text holds a "&" or a "<": two searches of the C library for
// a long text (a certificate, a signature value), a plain loop for a short one.
bool HoldsAmpersandOrLt(std::string_view text) {
    if (text.size() >= 32)
        return std::memchr(text.data(), '&', text.size()) != nullptr ||
               std::memchr(text.data(), '<', text.size()) != nullptr;
    for (const char c : text)
        if (c == '&' || c == '<') return true;
    return false;
}

// The date-time's UTC offset as written ("-03:00", "+00:00", "-00:00");
// "" when the text does not end with one.
std::string OffsetOf(std::string_view text) {
    if (text.size() < 6 + 19) return {};
    const std::string_view tail = text.substr(text.size() - 6);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if ((tail[0] != '+' && tail[0] != '-') || !digit(tail[1]) || !digit(tail[2]) || tail[3] != ':' ||
        !digit(tail[4]) || !digit(tail[5]))
        return {};
    return std::string(tail);
}

// The start tag of the first infNFe element ("<infNFe ...>"); "" when none.
std::string_view InfNFeStartTag(std::string_view documento) {
    constexpr std::string_view kName = "<infNFe";
    for (std::size_t at = documento.find(kName); at != std::string_view::npos; at = documento.find(kName, at + 1)) {
        const std::size_t after = at + kName.size();
        if (after >= documento.size() || static_cast<unsigned char>(documento[after]) > ' ') continue;
        const std::size_t gt = documento.find('>', after);
        return documento.substr(at, gt == std::string_view::npos ? std::string_view::npos : gt + 1 - at);
    }
    return {};
}

[[noreturn]] void RefusePrefix(const std::string& prefix) {
    throw Exception(ToNativeText("Elementos da NF-e com prefixo de namespace (<" + prefix +
                                 ":...>) não são suportados: a NF-e deve ser escrita sem prefixo"));
}

// Refuses an invoice (the NFe element of the document, or the whole text
// when it holds none) that writes any of its elements under a prefix bound
// to the NF-e namespace: the reads compare names as written, and the
// authority refuses such an invoice as well, so no second reading path is
// kept for it. The NFe element is the first in the NF-e namespace or in
// none (the collection hands the reader its text without the default
// namespace declarations).
void CheckInvoiceUnprefixed(std::string_view documento) {
    auto spans = XmlElementSpans(documento, kNFeNamespaceURI, "NFe");
    const auto withoutNamespace = XmlElementSpans(documento, "", "NFe");
    if (!withoutNamespace.empty() && (spans.empty() || withoutNamespace.front().first < spans.front().first))
        spans = withoutNamespace;
    const std::string_view invoice =
        spans.empty() ? documento : documento.substr(spans.front().first, spans.front().second - spans.front().first);
    for (const std::string& prefix : PrefixesBoundTo(documento, kNFeNamespaceURI))
        if (invoice.find("<" + prefix + ":") != std::string_view::npos ||
            invoice.find("</" + prefix + ":") != std::string_view::npos)
            RefusePrefix(prefix);
}

// Refuses a document the reads below would take for less than it holds:
// invoice lines they would not find one by one (a det element without
// nItem, or one not closed by its own "</det>" before the next begins).
// Names the item by its place. The lines (see TNFeR::CutLines) are looked at
// through their tags, the rest of the document through its text. (Elements
// of the invoice under a prefix are refused before, by
// CheckInvoiceUnprefixed.)
void CheckDocumentForm(std::string_view documento, std::size_t linesBegin, std::size_t linesEnd,
                       const TXmlTagIndex& lines) {
    const auto delimited = [&documento](std::size_t after) {
        if (after >= documento.size()) return true;
        const char c = documento[after];
        return c == '>' || c == '/' || static_cast<unsigned char>(c) <= ' ';
    };
    const auto refuse = [](int item, const char* what) {
        throw Exception(ToNativeText("Item " + std::to_string(item) + " da NF-e: " + what));
    };
    int item = 0;
    bool open = false;
    // One "det" of the document, in document order: only a start or closing
    // tag of that name counts.
    const auto det = [&](std::size_t at) {
        if (at == 0 || !delimited(at + 3)) return;
        if (documento[at - 1] == '<') {
            ++item;
            if (open) refuse(item - 1, "elemento <det> sem o fechamento </det>");
            if (documento.substr(at - 1, 11) != "<det nItem=")
                refuse(item, "elemento <det> sem o atributo nItem (esperado <det nItem=\"n\">)");
            const std::size_t gt = documento.find('>', at);
            if (gt != std::string_view::npos && documento[gt - 1] == '/') refuse(item, "elemento <det> vazio");
            open = true;
        } else if (at >= 2 && documento.substr(at - 2, 2) == "</") {
            if (!open || documento.substr(at - 2, 6) != "</det>")
                refuse(item, "fechamento </det> fora do lugar ou malformado");
            open = false;
        }
    };
    const auto scan = [&](std::string_view text, std::size_t from) {
        for (std::size_t at = XmlFindLiteral(text, "det", from); at != std::string_view::npos;
             at = XmlFindLiteral(text, "det", at + 3))
            det(at);
    };
    if (linesBegin == std::string_view::npos) {
        scan(documento, 0);
    } else {
        // No "det" runs across the lines' ends: both are a "<".
        scan(documento.substr(0, linesBegin), 0);
        for (const std::size_t tag : lines.TagsNamedFrom("det"))
            det(linesBegin + lines.TagAt(tag) + (lines.IsClosing(tag) ? 2 : 1));
        if (linesEnd < documento.size()) scan(documento, linesEnd);
    }
    if (open) refuse(item, "elemento <det> sem o fechamento </det>");
}

}  // namespace

TNFeR::TNFeR(TNFe* AOwner) : FNFe(AOwner) {}

// ---- Levels and groups ---------------------------------------------------------------

std::string_view TNFeR::Extrai(int nivel, const TXmlName& tag, int item) {
    if (nivel < 1 || nivel >= TLeitor::kNiveis) throw EListError(Format("List index out of bounds (%d)", {nivel}));
    const TNivel& source = FNiveis[static_cast<std::size_t>(nivel - 1)];
    TXmlSpan group;
    if (source.index == nullptr ||
        !source.index->Extract(source.span, tag, item, FSaltos[static_cast<std::size_t>(nivel - 1)], group)) {
        FGrupo = nullptr;
        return {};
    }
    TNivel& target = FNiveis[static_cast<std::size_t>(nivel)];
    target.index = source.index;
    target.span = group;
    FGrupo = &target;
    return GrupoTexto();
}

std::string_view TNFeR::GrupoTexto() const {
    if (FGrupo == nullptr) return {};
    return FGrupo->index->Text().substr(FGrupo->span.begin, FGrupo->span.end - FGrupo->span.begin);
}

std::string TNFeR::CNPJCPF() const {
    std::string result = Str("CNPJ");
    if (Trim(result).empty()) result = Str("CPF");
    return result;
}

// ---- Typed field reads -------------------------------------------------------------
// The conversions are the XML reader's (TLeitor::ValorCampo); an absent or
// empty field reads as the empty value without one.

std::string TNFeR::StrOf(std::string_view text) {
    // A field's text comes trimmed: without a reference or a CDATA section
    // in it, decoding would give the same bytes.
    if (HoldsAmpersandOrLt(text)) return DecodeXmlText(text);
    return std::string(text);
}

int TNFeR::IntOf(std::string_view text, const TXmlName& tag) const {
    return TLeitor::ValorCampo(tcInt, text, FLeitor.FloatIsIntString, tag.name).AsInteger();
}

std::int64_t TNFeR::Int64Of(std::string_view text, const TXmlName& tag) const {
    return TLeitor::ValorCampo(tcInt64, text, FLeitor.FloatIsIntString, tag.name).AsInt64();
}

std::string TNFeR::EspOf(std::string_view text) {
    // The raw text, but for character references: "5&#49;02" is the CFOP
    // 5102 written another way (the same document, the same signature).
    if (text.find('&') == std::string_view::npos) return std::string(text);
    return DecodeXmlText(text);
}

Currency TNFeR::DecOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const {
    // A decimal in the layout's form is taken exactly; any other text goes
    // through the lenient number reading (both separators, thousands). A
    // character reference stands for its character ("&#53;00.00" is 500.00).
    // The usual text, digits with a point, is taken before anything else
    // (it holds no reference).
    if (!FLeitor.FloatIsIntString) {
        std::int64_t raw = 0;
        if (ShortDecimalRaw(text, raw)) return Currency::FromRaw(raw);
    }
    std::string decodificado;
    if (text.find('&') != std::string_view::npos) {
        decodificado = DecodeXmlText(text);
        text = decodificado;
    }
    Currency value;
    if (!FLeitor.FloatIsIntString) {
        std::int64_t raw = 0;
        if (ShortDecimalRaw(text, raw)) return Currency::FromRaw(raw);
        if (IsPlainDecimal(text) && Currency::TryParse(text, value)) return value;
    }
    try {
        return Currency(TLeitor::ValorCampo(kind, text, FLeitor.FloatIsIntString, tag.name).AsExtended());
    } catch (const EConvertError&) {
        return Currency();
    } catch (const EMathError&) {
        return Currency();
    }
}

double TNFeR::DblOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const {
    // A decimal in the layout's form is the same number the lenient reading
    // gives: the exact decimal rounded once to the nearest long double.
    // (A plain decimal holds no reference.)
    bool plain = IsPlainDecimal(text);
    std::string decodificado;
    if (!plain && text.find('&') != std::string_view::npos) {
        decodificado = DecodeXmlText(text);
        text = decodificado;
        plain = IsPlainDecimal(text);
    }
    if (!FLeitor.FloatIsIntString && plain) {
        long double value = 0;
        if (ShortDecimalValue(text, value)) return static_cast<double>(value);
    }
    try {
        return TLeitor::ValorCampo(kind, text, FLeitor.FloatIsIntString, tag.name).AsFloat();
    } catch (const EConvertError&) {
        return 0;
    }
}

TDateTime TNFeR::DatOf(TvogTipoCampo kind, std::string_view text, const TXmlName& tag) const {
    try {
        if (TDateTime value = 0; LayoutDate(kind, text, value)) return value;
        return TLeitor::ValorCampo(kind, text, FLeitor.FloatIsIntString, tag.name).AsDateTime();
    } catch (const EConvertError&) {
        return 0;
    }
}

bool TNFeR::AtLeastVersion(double version) const { return FNFe->infNFe.Versao() >= version; }

// ---- The read --------------------------------------------------------------------

bool TNFeR::LerXml() {
    // Levels of an earlier read are stretches of texts that are gone.
    FNiveis.fill(TNivel());
    FGrupo = nullptr;
    // The reader's document stays as it is: the text read outside the lines
    // is either that document or a copy of it without its lines.
    // An authority may write its protocol or its event results with a
    // prefix bound to the NF-e namespace: the document is then read with
    // those elements written without it. The invoice must be written
    // without one (refused otherwise), so its text, and what its signature
    // covers, is the same in what is read.
    std::shared_ptr<const std::string> shared = FLeitor.Documento();
    if (XmlBindsPrefixTo(*shared, kNFeNamespaceURI)) {
        CheckInvoiceUnprefixed(*shared);
        shared = std::make_shared<const std::string>(XmlWithoutPrefixesOf(*shared, kNFeNamespaceURI));
    }
    const std::string& documento = *shared;
    // Afterwards the indexes and the copies are freed: a reader kept beside
    // its invoice holds nothing of the read but the document.
    const TOnExit restore([this] {
        FNiveis.fill(TNivel());
        FGrupo = nullptr;
        FIndiceDocumento.Clear();
        FIndiceLinhas.Clear();
        std::string().swap(FLinhas);
        std::string().swap(FSemLinhas);
        FTexto = {};
    });

    // Everything outside the lines is searched in the document without its
    // lines when no line can hold what those searches look for (the usual
    // case): the searches then find the same groups, fields and attributes
    // without walking every line again.
    const TLinesCut cut = CutLines(documento);
    CheckDocumentForm(documento, cut.begin, cut.end, FIndiceLinhas);
    FTexto = documento;
    if (cut.outside) {
        FSemLinhas.reserve(documento.size() - (cut.end - cut.begin));
        FSemLinhas.assign(documento, 0, cut.begin);
        FSemLinhas.append(documento, cut.end);
        // Held as the reader holds any text it is given (TLeitor::SetArquivo).
        if (XmlHoldsMarkup(FSemLinhas)) FSemLinhas = XmlWithoutMarkup(FSemLinhas);
        FTexto = FSemLinhas;
    }
    FIndiceDocumento.Build(FTexto);
    FDocumentoInteiro = FIndiceDocumento.Whole();
    FNiveis[0] = TNivel{&FIndiceDocumento, FDocumentoInteiro};
    GrupoArquivo();

    // The key and the version are the infNFe element's own attributes.
    const std::string_view inicio = InfNFeStartTag(documento);
    FNFe->infNFe.ID = TLeitor::AtributoEm(inicio, "Id=", "infNFe");
    if (DigitsOnly(FNFe->infNFe.ID).empty()) throw Exception(ToNativeText("Não encontrei o atributo: Id"));

    const std::string versao = TLeitor::AtributoEm(inicio, "versao=", "infNFe");
    if (ParseFloatDef(versao, -1) == -1) throw Exception(ToNativeText("Não encontrei o atributo: versao"));
    FNFe->infNFe.SetVersao(static_cast<double>(ParseFloatLenient(versao)));

    LerIde();
    LerEmit();
    LerAvulsa();
    LerDest();
    LerRetirada();
    LerEntrega();
    LerAutXML();

    LerDet(documento, cut);
    FNiveis[0] = TNivel{&FIndiceDocumento, FDocumentoInteiro};

    LerTotal();
    LerTransp();
    LerCobr();
    LerPag();
    LerInfIntermed();
    LerInfAdic();
    LerExporta();
    LerCompra();
    LerCana();
    LerInfRespTec();

    LerSignature();
    LerInfNFeSupl();
    LerProtNFe();
    LerCancelamentoRegistrado();
    return true;
}

// ---- Identification and parties -----------------------------------------------

void TNFeR::LerIde() {
    if (Extrai(1, "ide").empty()) return;
    TIde& ide = FNFe->Ide;
    ide.cUF = Int("cUF");
    ide.cNF = Int("cNF");
    // A code read as 0 is kept as -2, so that generating the key again
    // writes the code 0 instead of drawing a random one.
    if (ide.cNF == 0) ide.cNF = -2;
    ide.natOp = Str("natOp");
    ide.indPag = Converted(CodeToIndicadorPagamento, Str("indPag"));
    ide.modelo = Int("mod");
    ide.serie = Int("serie");
    ide.nNF = Int("nNF");
    if (AtLeastVersion(3.00)) {
        ide.dEmi = Dat(tcDatHor, "dhEmi");
        ide.dEmiOffset = OffsetOf(EspOf(Campo("dhEmi")));
        ide.dSaiEnt = Dat(tcDatHor, "dhSaiEnt");
        ide.dSaiEntOffset = OffsetOf(EspOf(Campo("dhSaiEnt")));
    } else {
        ide.dEmi = Dat(tcDat, "dEmi");
        ide.dSaiEnt = Dat(tcDat, "dSaiEnt");
        ide.hSaiEnt = Dat(tcHor, "hSaiEnt");
        ide.dEmiOffset.clear();
        ide.dSaiEntOffset.clear();
    }
    ide.tpNF = Converted(CodeToTipoNFe, Str("tpNF"));
    if (AtLeastVersion(3.00)) ide.idDest = Converted(CodeToDestinoOperacao, Str("idDest"));
    ide.cMunFG = Int("cMunFG");
    ide.tpImp = Converted(CodeToTipoImpressao, Str("tpImp"));
    ide.tpEmis = Converted(CodeToTipoEmissao, Str("tpEmis"));
    ide.cDV = Int("cDV");
    ide.tpAmb = Converted(CodeToTipoAmbiente, Str("tpAmb"));
    ide.finNFe = Converted(CodeToFinalidadeNFe, Str("finNFe"));
    if (AtLeastVersion(3.00)) {
        ide.indFinal = Converted(CodeToConsumidorFinal, Str("indFinal"));
        ide.indPres = Converted(CodeToPresencaComprador, Str("indPres"));
    }
    if (AtLeastVersion(4.00)) ide.indIntermed = Converted(CodeToIndIntermed, Str("indIntermed"));
    ide.procEmi = Converted(CodeToProcessoEmissao, Str("procEmi"));
    ide.verProc = Str("verProc");
    ide.dhCont = Dat(tcDatHor, "dhCont");
    ide.dhContOffset = OffsetOf(EspOf(Campo("dhCont")));
    ide.xJust = Str("xJust");

    LerNFref();
}

// Read by LerIde, with the ide group at level 1.
void TNFeR::LerNFref() {
    TNFrefCollection& list = FNFe->Ide.NFref;
    list.Clear();
    for (int k = 1; !Extrai(2, "NFref", k).empty(); ++k) {
        TNFrefCollectionItem& ref = *list.New();
        ref.refNFe = Esp("refNFe");
        ref.refNFeSig = Esp("refNFeSig");
        // The fields of the referenced invoices are searched in the whole
        // item: the first element of each name wins.
        if (!Trim(Esp("refNF")).empty()) {
            ref.RefNF.cUF = Int("cUF");
            ref.RefNF.AAMM = Esp("AAMM");
            ref.RefNF.CNPJ = Esp("CNPJ");
            ref.RefNF.modelo = Int("mod");
            ref.RefNF.serie = Int("serie");
            ref.RefNF.nNF = Int("nNF");
        }
        if (!Trim(Esp("refNFP")).empty()) {
            ref.RefNFP.cUF = Int("cUF");
            ref.RefNFP.AAMM = Esp("AAMM");
            ref.RefNFP.CNPJCPF = CNPJCPF();
            ref.RefNFP.IE = Esp("IE");
            ref.RefNFP.modelo = IntToStr(Int("mod"));
            ref.RefNFP.serie = Int("serie");
            ref.RefNFP.nNF = Int("nNF");
        }
        ref.refCTe = Esp("refCTe");
        ref.RefECF.modelo = Converted(CodeToECFModRef, Str("mod"));
        ref.RefECF.nECF = Str("nECF");
        ref.RefECF.nCOO = Str("nCOO");
    }
}

// Issuer and recipient addresses: a missing country is Brazil.
template <typename TEnder>
void TNFeR::LerEndereco(TEnder& ender) {
    ender.xLgr = Str("xLgr");
    ender.nro = Str("nro");
    ender.xCpl = Str("xCpl");
    ender.xBairro = Str("xBairro");
    ender.cMun = Int("cMun");
    ender.xMun = Str("xMun");
    ender.UF = Str("UF");
    ender.CEP = Int("CEP");
    ender.cPais = Int("cPais");
    if (ender.cPais == 0) ender.cPais = 1058;
    ender.xPais = Str("xPais");
    if (ender.xPais.empty()) ender.xPais = "BRASIL";
    ender.fone = Str("fone");
}

void TNFeR::LerEmit() {
    if (Extrai(1, "emit").empty()) return;
    TEmit& emit = FNFe->Emit;
    emit.CNPJCPF = CNPJCPF();
    emit.xNome = Str("xNome");
    emit.xFant = Str("xFant");
    emit.IE = Str("IE");
    emit.IEST = Str("IEST");
    emit.IM = Str("IM");
    emit.CNAE = Str("CNAE");
    emit.CRT = Converted(CodeToCRT, Str("CRT"));

    if (!Extrai(2, "enderEmit").empty()) LerEndereco(emit.EnderEmit);
}

void TNFeR::LerAvulsa() {
    if (Extrai(1, "avulsa").empty()) return;
    TAvulsa& avulsa = FNFe->Avulsa;
    avulsa.CNPJ = Str("CNPJ");
    avulsa.xOrgao = Str("xOrgao");
    avulsa.matr = Str("matr");
    avulsa.xAgente = Str("xAgente");
    avulsa.fone = Str("fone");
    avulsa.UF = Str("UF");
    avulsa.nDAR = Str("nDAR");
    avulsa.dEmi = Dat(tcDat, "dEmi");
    avulsa.vDAR = Dec(tcDe2, "vDAR");
    avulsa.repEmi = Str("repEmi");
    avulsa.dPag = Dat(tcDat, "dPag");
}

void TNFeR::LerDest() {
    TDest& dest = FNFe->Dest;
    if (Extrai(1, "dest").empty()) {
        dest.indIEDest = inNaoContribuinte;
        return;
    }
    dest.CNPJCPF = CNPJCPF();
    if (AtLeastVersion(3.00)) dest.idEstrangeiro = Str("idEstrangeiro");
    dest.xNome = Str("xNome");
    if (AtLeastVersion(3.00)) dest.indIEDest = Converted(CodeToindIEDest, Str("indIEDest"));
    dest.IE = Str("IE");
    dest.ISUF = Str("ISUF");
    if (AtLeastVersion(3.00)) dest.IM = Str("IM");
    dest.Email = Str("email");

    if (!Extrai(2, "enderDest").empty()) LerEndereco(dest.EnderDest);
}

// Pickup and delivery places: the address flattened into the group, with
// no country defaults.
template <typename TLocal>
void TNFeR::LerLocal(TLocal& place) {
    place.CNPJCPF = CNPJCPF();
    place.xNome = Str("xNome");
    place.xLgr = Str("xLgr");
    place.nro = Str("nro");
    place.xCpl = Str("xCpl");
    place.xBairro = Str("xBairro");
    place.cMun = Int("cMun");
    place.xMun = Str("xMun");
    place.UF = Str("UF");
    place.CEP = Int("CEP");
    place.cPais = Int("cPais");
    place.xPais = Str("xPais");
    place.fone = Str("fone");
    place.Email = Str("email");
    place.IE = Str("IE");
}

void TNFeR::LerRetirada() {
    if (!Extrai(1, "retirada").empty()) LerLocal(FNFe->Retirada);
}

void TNFeR::LerEntrega() {
    if (!Extrai(1, "entrega").empty()) LerLocal(FNFe->Entrega);
}

void TNFeR::LerAutXML() {
    TautXMLCollection& list = FNFe->autXML;
    list.Clear();
    for (int k = 1; !Extrai(1, "autXML", k).empty(); ++k) list.New()->CNPJCPF = CNPJCPF();
}

// ---- Totals, transport, billing and payment ------------------------------------

void TNFeR::LerTotal() {
    if (Extrai(1, "total").empty()) return;
    TTotal& total = FNFe->Total;
    if (!Extrai(2, "ICMSTot").empty()) {
        TICMSTot& t = total.ICMSTot;
        t.vBC = Dec(tcDe2, "vBC");
        t.vICMS = Dec(tcDe2, "vICMS");
        t.vICMSDeson = Dec(tcDe2, "vICMSDeson");
        t.vFCPUFDest = Dec(tcDe2, "vFCPUFDest");
        t.vICMSUFDest = Dec(tcDe2, "vICMSUFDest");
        t.vICMSUFRemet = Dec(tcDe2, "vICMSUFRemet");
        t.vFCP = Dec(tcDe2, "vFCP");
        t.vBCST = Dec(tcDe2, "vBCST");
        t.vST = Dec(tcDe2, "vST");
        t.vFCPST = Dec(tcDe2, "vFCPST");
        t.vFCPSTRet = Dec(tcDe2, "vFCPSTRet");
        t.qBCMono = Dec(tcDe2, "qBCMono");
        t.vICMSMono = Dec(tcDe2, "vICMSMono");
        t.qBCMonoReten = Dec(tcDe2, "qBCMonoReten");
        t.vICMSMonoReten = Dec(tcDe2, "vICMSMonoReten");
        t.qBCMonoRet = Dec(tcDe2, "qBCMonoRet");
        t.vICMSMonoRet = Dec(tcDe2, "vICMSMonoRet");
        t.vProd = Dec(tcDe2, "vProd");
        t.vFrete = Dec(tcDe2, "vFrete");
        t.vSeg = Dec(tcDe2, "vSeg");
        t.vDesc = Dec(tcDe2, "vDesc");
        t.vII = Dec(tcDe2, "vII");
        t.vIPI = Dec(tcDe2, "vIPI");
        t.vIPIDevol = Dec(tcDe2, "vIPIDevol");
        t.vPIS = Dec(tcDe2, "vPIS");
        t.vCOFINS = Dec(tcDe2, "vCOFINS");
        t.vOutro = Dec(tcDe2, "vOutro");
        t.vNF = Dec(tcDe2, "vNF");
        t.vTotTrib = Dec(tcDe2, "vTotTrib");
    }
    if (!Extrai(2, "ISSQNtot").empty()) {
        TISSQNtot& t = total.ISSQNtot;
        t.vServ = Dec(tcDe2, "vServ");
        t.vBC = Dec(tcDe2, "vBC");
        t.vISS = Dec(tcDe2, "vISS");
        t.vPIS = Dec(tcDe2, "vPIS");
        t.vCOFINS = Dec(tcDe2, "vCOFINS");
        if (AtLeastVersion(3.00)) {
            t.dCompet = Dat(tcDat, "dCompet");
            t.vDeducao = Dec(tcDe2, "vDeducao");
            t.vOutro = Dec(tcDe2, "vOutro");
            t.vDescIncond = Dec(tcDe2, "vDescIncond");
            t.vDescCond = Dec(tcDe2, "vDescCond");
            t.vISSRet = Dec(tcDe2, "vISSRet");
            t.cRegTrib = Converted(CodeToRegTribISSQN, Str("cRegTrib"));
        }
    }
    if (!Extrai(2, "retTrib").empty()) {
        TretTrib& t = total.retTrib;
        t.vRetPIS = Dec(tcDe2, "vRetPIS");
        t.vRetCOFINS = Dec(tcDe2, "vRetCOFINS");
        t.vRetCSLL = Dec(tcDe2, "vRetCSLL");
        t.vBCIRRF = Dec(tcDe2, "vBCIRRF");
        t.vIRRF = Dec(tcDe2, "vIRRF");
        t.vBCRetPrev = Dec(tcDe2, "vBCRetPrev");
        t.vRetPrev = Dec(tcDe2, "vRetPrev");
    }
}

void TNFeR::LerTransp() {
    if (Extrai(1, "transp").empty()) return;
    TTransp& transp = FNFe->Transp;
    transp.modFrete = Converted(CodeToModalidadeFrete, Str("modFrete"));
    transp.vagao = Str("vagao");
    transp.balsa = Str("balsa");

    if (!Extrai(2, "transporta").empty()) {
        TTransporta& t = transp.Transporta;
        t.CNPJCPF = CNPJCPF();
        t.xNome = Str("xNome");
        t.IE = Str("IE");
        t.xEnder = Str("xEnder");
        t.xMun = Str("xMun");
        t.UF = Str("UF");
    }
    if (!Extrai(2, "retTransp").empty()) {
        TretTransp& t = transp.retTransp;
        t.vServ = Dec(tcDe2, "vServ");
        t.vBCRet = Dec(tcDe2, "vBCRet");
        t.pICMSRet = Dec(tcDe2, "pICMSRet");
        t.vICMSRet = Dec(tcDe2, "vICMSRet");
        t.CFOP = Esp("CFOP");
        // Written as text and converted here; an empty or malformed code
        // reads as 0 like any other missing number.
        t.cMunFG = IntegerOrZero(Str("cMunFG"));
    }
    if (!Extrai(2, "veicTransp").empty()) {
        TveicTransp& t = transp.veicTransp;
        t.placa = Str("placa");
        t.UF = Str("UF");
        t.RNTC = Str("RNTC");
    }
    transp.Reboque.Clear();
    for (int k = 1; !Extrai(2, "reboque", k).empty(); ++k) {
        TreboqueCollectionItem& t = *transp.Reboque.New();
        t.placa = Str("placa");
        t.UF = Str("UF");
        t.RNTC = Str("RNTC");
    }
    transp.Vol.Clear();
    for (int k = 1; !Extrai(2, "vol", k).empty(); ++k) {
        TVolCollectionItem& vol = *transp.Vol.New();
        vol.qVol = Int64("qVol");
        vol.esp = Str("esp");
        vol.marca = Str("marca");
        vol.nVol = Str("nVol");
        vol.pesoL = Dec(tcDe3, "pesoL");
        vol.pesoB = Dec(tcDe3, "pesoB");
        for (int j = 1; !Extrai(3, "lacres", j).empty(); ++j) vol.Lacres.New()->nLacre = Str("nLacre");
    }
}

void TNFeR::LerCobr() {
    if (Extrai(1, "cobr").empty()) return;
    TCobr& cobr = FNFe->Cobr;
    // fat and dup are searched in the whole document, not only in cobr.
    if (!Extrai(1, "fat").empty()) {
        cobr.Fat.nFat = Str("nFat");
        cobr.Fat.vOrig = Dec(tcDe2, "vOrig");
        cobr.Fat.vDesc = Dec(tcDe2, "vDesc");
        cobr.Fat.vLiq = Dec(tcDe2, "vLiq");
    }
    cobr.Dup.Clear();
    for (int k = 1; !Extrai(1, "dup", k).empty(); ++k) {
        TDupCollectionItem& dup = *cobr.Dup.New();
        dup.nDup = Str("nDup");
        dup.dVenc = Dat(tcDat, "dVenc");
        dup.vDup = Dec(tcDe2, "vDup");
    }
}

void TNFeR::LerPag() {
    if (!AtLeastVersion(3.00)) return;
    TpagCollection& list = FNFe->pag;
    list.Clear();
    // From layout 4.00 the payments are detPag groups inside one pag group
    // that also carries the change; before, each pag group is a payment.
    std::string itemTag = "pag";
    if (AtLeastVersion(4.00)) {
        if (!Extrai(1, "pag").empty()) list.vTroco = Dec(tcDe2, "vTroco");
        itemTag = "detPag";
    }
    for (int k = 1; !Extrai(1, TXmlName(itemTag), k).empty(); ++k) {
        TpagCollectionItem& pag = *list.New();
        pag.indPag = Converted(CodeToIndicadorPagamento, Str("indPag"));
        pag.tPag = Converted(CodeToFormaPagamento, Str("tPag"));
        pag.xPag = Str("xPag");
        pag.vPag = Dec(tcDe2, "vPag");
        if (!Extrai(2, "card").empty()) {
            pag.tpIntegra = Converted(CodeTotpIntegra, Str("tpIntegra"));
            pag.CNPJ = Str("CNPJ");
            pag.tBand = Converted(CodeToBandeiraCartao, Str("tBand"));
            pag.cAut = Str("cAut");
        }
    }
}

// ---- Closing groups ------------------------------------------------------------------

void TNFeR::LerInfIntermed() {
    if (Extrai(1, "infIntermed").empty()) return;
    FNFe->infIntermed.CNPJ = Str("CNPJ");
    FNFe->infIntermed.idCadIntTran = Str("idCadIntTran");
}

void TNFeR::LerInfAdic() {
    if (Extrai(1, "infAdic").empty()) return;
    TInfAdic& adic = FNFe->InfAdic;
    adic.infAdFisco = Str("infAdFisco");
    adic.infCpl = Str("infCpl");
    adic.obsCont.Clear();
    for (int k = 1; !Extrai(2, "obsCont", k).empty(); ++k) {
        TobsContCollectionItem& obs = *adic.obsCont.New();
        obs.xCampo = TLeitor::AtributoEm(GrupoTexto(), "xCampo", "");
        obs.xTexto = Str("xTexto");
    }
    adic.obsFisco.Clear();
    for (int k = 1; !Extrai(2, "obsFisco", k).empty(); ++k) {
        TobsFiscoCollectionItem& obs = *adic.obsFisco.New();
        obs.xCampo = TLeitor::AtributoEm(GrupoTexto(), "xCampo", "");
        obs.xTexto = Str("xTexto");
    }
    adic.procRef.Clear();
    for (int k = 1; !Extrai(2, "procRef", k).empty(); ++k) {
        TprocRefCollectionItem& proc = *adic.procRef.New();
        proc.nProc = Str("nProc");
        proc.indProc = Converted(CodeToIndicadorProcesso, Str("indProc"));
        proc.tpAto = Converted(CodeToTpAto, Str("tpAto"));
    }
}

void TNFeR::LerExporta() {
    if (Extrai(1, "exporta").empty()) return;
    TExporta& exporta = FNFe->exporta;
    exporta.UFembarq = Str("UFEmbarq");
    exporta.xLocEmbarq = Str("xLocEmbarq");
    exporta.UFSaidaPais = Str("UFSaidaPais");
    exporta.xLocExporta = Str("xLocExporta");
    exporta.xLocDespacho = Str("xLocDespacho");
}

void TNFeR::LerCompra() {
    if (Extrai(1, "compra").empty()) return;
    FNFe->compra.xNEmp = Str("xNEmp");
    FNFe->compra.xPed = Str("xPed");
    FNFe->compra.xCont = Str("xCont");
}

void TNFeR::LerCana() {
    if (Extrai(1, "cana").empty()) return;
    TCana& cana = FNFe->cana;
    cana.safra = Str("safra");
    cana.ref = Str("ref");
    cana.qTotMes = Dbl(tcDe10, "qTotMes");
    cana.qTotAnt = Dbl(tcDe10, "qTotAnt");
    cana.qTotGer = Dbl(tcDe10, "qTotGer");
    cana.vFor = Dec(tcDe2, "vFor");
    cana.vTotDed = Dec(tcDe2, "vTotDed");
    cana.vLiqFor = Dec(tcDe2, "vLiqFor");
    cana.fordia.Clear();
    for (int k = 1; !Extrai(2, "forDia", k).empty(); ++k) {
        TForDiaCollectionItem& day = *cana.fordia.New();
        day.dia = IntegerOrZero(TLeitor::AtributoEm(GrupoTexto(), "dia"));
        day.qtde = Dec(tcDe10, "qtde");
    }
    cana.deduc.Clear();
    for (int k = 1; !Extrai(2, "deduc", k).empty(); ++k) {
        TDeducCollectionItem& deduc = *cana.deduc.New();
        deduc.xDed = Str("xDed");
        deduc.vDed = Dec(tcDe2, "vDed");
    }
}

void TNFeR::LerInfRespTec() {
    if (Extrai(1, "infRespTec").empty()) return;
    TinfRespTec& resp = FNFe->infRespTec;
    resp.CNPJ = Str("CNPJ");
    resp.xContato = Str("xContato");
    resp.email = Str("email");
    resp.fone = Str("fone");
    resp.idCSRT = Int("idCSRT");
    resp.hashCSRT = Str("hashCSRT");
}

void TNFeR::LerSignature() {
    GrupoArquivo();
    // Attribute texts are looked for in the whole document: such a text can
    // stand anywhere, also inside the lines.
    const std::string& documento = FLeitor.Arquivo();
    TSignature& signature = FNFe->signature;
    signature.URI = TLeitor::AtributoEm(documento, "Reference URI=", "");
    signature.DigestValue = Str("DigestValue");
    signature.SignatureValue = Str("SignatureValue");
    signature.X509Certificate = Str("X509Certificate");
    bool present = HasStartTag(FTexto, "Signature");

    // Emitters also write the group with a prefix bound to the XML-DSig
    // namespace (ns1:Signature, ds:DigestValue ...): the values are then read
    // under that prefix. The tag index takes names only up to a colon, so
    // these reads go to the XML reader directly, over the whole text.
    const std::string prefix = present ? std::string() : XmlDSigPrefix(documento);
    if (!prefix.empty()) {
        FLeitor.Grupo = documento;
        const std::string p = prefix + ":";
        signature.URI = FLeitor.rAtributo(p + "Reference URI=", "");
        signature.DigestValue = FLeitor.rCampo(tcStr, p + "DigestValue").AsString();
        signature.SignatureValue = FLeitor.rCampo(tcStr, p + "SignatureValue").AsString();
        signature.X509Certificate = FLeitor.rCampo(tcStr, p + "X509Certificate").AsString();
        present = HasStartTag(documento, p + "Signature");
    }
    signature.LidaNoDocumento = present;
}

void TNFeR::LerInfNFeSupl() {
    if (Extrai(1, "infNFeSupl").empty()) return;
    std::string qrCode = Str("qrCode");
    // Markers of a CDATA section that the field read left in place.
    if (const std::size_t at = qrCode.find("<![CDATA["); at != std::string::npos) qrCode.erase(at, 9);
    if (const std::size_t at = qrCode.find("]]>"); at != std::string::npos) qrCode.erase(at, 3);
    FNFe->infNFeSupl.qrCode = qrCode;
    FNFe->infNFeSupl.urlChave = Str("urlChave");
}

void TNFeR::LerProtNFe() {
    if (Extrai(1, "protNFe").empty()) return;
    TProcNFe& proc = FNFe->procNFe;
    proc.tpAmb = Converted(CodeToTipoAmbiente, Str("tpAmb"));
    proc.verAplic = Str("verAplic");
    proc.chNFe = Str("chNFe");
    proc.dhRecbto = Dat(tcDatHor, "dhRecbto");
    proc.dhRecbtoOffset = OffsetOf(EspOf(Campo("dhRecbto")));
    proc.nProt = Str("nProt");
    proc.digVal = Str("digVal");
    proc.cStat = Int("cStat");
    proc.xMotivo = Str("xMotivo");
    proc.cMsg = Int("cMsg");
    proc.xMsg = Str("xMsg");
}

void TNFeR::LerCancelamentoRegistrado() {
    TProcNFe& proc = FNFe->procNFe;
    proc.CancelamentoRegistrado = false;
    const std::string chave = DigitsOnly(FNFe->infNFe.ID);
    // a registered cancellation of this invoice among the event replies the document carries
    for (int k = 1; k <= 1000 && !Extrai(1, "retEvento", k).empty(); ++k) {
        const int cStat = Int("cStat");
        const std::string chNFe = DigitsOnly(Str("chNFe"));
        if (Trim(Str("tpEvento")) == "110111" && (cStat == 135 || cStat == 155) && (chNFe.empty() || chNFe == chave)) {
            proc.CancelamentoRegistrado = true;
            return;
        }
    }
}

}  // namespace vrel
