#include "foundation/vogGerador.h"

#include <cmath>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

const std::string kNenhumValor = "Nenhum valor informado";
const std::string kTamanhoMenor = "Tamanho menor que o mínimo permitido";
const std::string kTamanhoMaior = "Tamanho maior que o máximo permitido";
const std::string kConteudoInvalido = "Conteúdo inválido";
const std::string kCasasDecimais = "Numero máximo de casas decimais permitidas ";
// "/" and ":" as date and time separators, whatever the user's settings.
const TFormatSettings& LayoutDateSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.DateSeparator = '/';
        s.TimeSeparator = ':';
        return s;
    }();
    return settings;
}

// Pads on the left with "0" up to n characters; never cuts.
std::string PadZeros(const std::string& text, int n) {
    const int len = static_cast<int>(Length(text));
    if (len >= n) return text;
    return std::string(static_cast<std::size_t>(n - len), '0') + text;
}

// The same for a number: the zeros go after a leading minus sign, so the
// text stays a number ("-05", not "0-5").
std::string PadNumber(const std::string& text, int n) {
    if (!text.empty() && text[0] == '-') {
        const int len = static_cast<int>(Length(text));
        if (len >= n) return text;
        return "-" + std::string(static_cast<std::size_t>(n - len), '0') + text.substr(1);
    }
    return PadZeros(text, n);
}

// A value that does not convert to a date-time counts as the zero date.
TDateTime SafeDateTime(const TFieldValue& valor) {
    try {
        return valor.AsDateTime();
    } catch (const std::exception&) {
        return 0;
    }
}

bool IsZeroDate(TDateTime value) { return std::trunc(value) == 0; }

// The text without the characters Trim removes at both ends (those up to
// the blank), as a view.
std::string_view Trimmed(std::string_view text) {
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t b = 0, e = text.size();
    while (b < e && trimmed(text[b])) ++b;
    while (e > b && trimmed(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Trim in place.
void TrimInPlace(std::string& text) {
    const std::string_view kept = Trimmed(text);
    if (kept.size() == text.size()) return;
    const auto from = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(from + kept.size());
    text.erase(0, from);
}

// A money value with exactly `places` decimals (rounded half away from zero
// when it has more) and `decimalChar`, without thousands separators; no
// minus when it rounds to zero. Written straight from the exact digits: the
// writer formats several hundred of these per invoice.
std::string MoneyText(Currency money, int places, char decimalChar) {
    const std::int64_t raw = money.Raw();
    std::uint64_t magnitude = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    int scale = Currency::kDecimals;
    if (places < scale) {
        std::uint64_t divisor = 1;
        for (int k = places; k < scale; ++k) divisor *= 10;
        const std::uint64_t rest = magnitude % divisor;
        magnitude /= divisor;
        if (rest * 2 >= divisor) ++magnitude;
        scale = places;
    }
    std::uint64_t unit = 1;
    for (int k = 0; k < scale; ++k) unit *= 10;
    std::string text;
    text.reserve(24 + static_cast<std::size_t>(places));
    if (raw < 0 && magnitude != 0) text += '-';
    text += std::to_string(magnitude / unit);
    if (places > 0) {
        text += decimalChar;
        const std::string fraction = std::to_string(magnitude % unit);
        text.append(static_cast<std::size_t>(scale) - fraction.size(), '0');
        text += fraction;
        text.append(static_cast<std::size_t>(places - scale), '0');
    }
    return text;
}

struct TDecimalText {
    // The value with its decimals.
    std::string text;
    bool zero = false;
    // A value without a fractional part, and that value as an integer (what
    // SuprimirDecimais writes).
    bool whole = false;
    std::int64_t wholeValue = 0;
};

// A decimal field: the value with exactly `places` decimals and DecimalChar.
// Money values are formatted from their exact digits.
TDecimalText FormatDecimal(const TFieldValue& valor, int places, const TGeradorOpcoes& opcoes) {
    TDecimalText result;
    bool& whole = result.whole;
    std::int64_t& wholeValue = result.wholeValue;
    if (valor.Kind() == fvkCurrency) {
        const Currency money = valor.AsCurrency();
        result.text = MoneyText(money, places, opcoes.DecimalChar);
        result.zero = money.Raw() == 0;
        whole = money.Raw() % Currency::kScale == 0;
        wholeValue = money.Trunc();
    } else {
        long double number = 0;
        try {
            number = valor.AsExtended();
        } catch (const std::exception&) {
            // A value that is no number counts as 0 and is written "0.00",
            // whatever the kind's decimals.
            result.text = std::string("0") + opcoes.DecimalChar + "00";
            result.zero = true;
            whole = true;
            return result;
        }
        if (!std::isfinite(number)) number = 0;
        result.text = FormatFloatWithSeparator(static_cast<double>(number), opcoes.DecimalChar, DecimalsMask(places, false));
        result.zero = number == 0;
        whole = number == std::trunc(number) && std::fabs(number) < 9.0e18L;
        if (whole) wholeValue = static_cast<std::int64_t>(number);
    }
    return result;
}

}  // namespace

// The constructor, the destructor and the TXT twin (gtNivel, gtCampo,
// gtAjustarRegistros) are in vogGerador_TXT.cpp, beside the record index
// they own.

std::string TGerador::Indentation() const { return SpaceString(Opcoes.TamanhoIdentacao * Opcoes.NivelIdentacao); }

void TGerador::wGrupo(std::string_view TAG, std::string_view ID, bool Identar) {
    const bool closing = !TAG.empty() && TAG[0] == '/';
    std::string s;
    s.reserve(Prefixo.size() + TAG.size());
    if (closing) {
        s += '/';
        s += Prefixo;
        s.append(TAG.substr(1));
    } else {
        s += Prefixo;
        s += TAG;
    }

    gtNivel(ID);

    // The first attribute of a start tag is a field of the TXT record.
    if (!LayoutArquivoTXT.Empty() && (s.find("=\"") != std::string::npos || s.find("= \"") != std::string::npos)) {
        const std::size_t blank = s.find(' ');
        const std::size_t equals = blank == std::string::npos ? std::string::npos : s.find('=', blank);
        const std::size_t quote1 = s.find('"');
        const std::size_t quote2 = quote1 == std::string::npos ? std::string::npos : s.find('"', quote1 + 1);
        if (equals != std::string::npos && quote2 != std::string::npos)
            gtCampo(s.substr(blank + 1, equals - blank - 1), s.substr(quote1 + 1, quote2 - quote1 - 1));
    }

    if (!StartsWithListedItem(s, IgnorarTagNivel)) {
        if (!closing) {
            TagNivel += '<';
            TagNivel += s;
            TagNivel += '>';
        } else {
            const std::string_view name = std::string_view(s).substr(1);
            if (name.starts_with("det")) {
                const std::size_t at = TagNivel.find("<det");
                TagNivel.erase(at == std::string::npos ? 0 : at);
            } else {
                // The first "<name>" leaves the path.
                for (std::size_t at = TagNivel.find('<'); at != std::string::npos; at = TagNivel.find('<', at + 1)) {
                    if (TagNivel.compare(at + 1, name.size(), name) == 0 && at + 1 + name.size() < TagNivel.size() &&
                        TagNivel[at + 1 + name.size()] == '>') {
                        TagNivel.erase(at, name.size() + 2);
                        break;
                    }
                }
            }
        }
    }

    if (Identar && closing) --Opcoes.NivelIdentacao;
    if (StartsWithListedItem(s, IgnorarTagIdentacao)) --Opcoes.NivelIdentacao;

    if (!Opcoes.SomenteValidar) {
        if (Opcoes.IdentarXML) ArquivoFormatoXML += Indentation();
        ArquivoFormatoXML += '<';
        ArquivoFormatoXML += s;
        ArquivoFormatoXML += '>';
        if (Opcoes.IdentarXML) ArquivoFormatoXML += "\r\n";
    }

    if (Identar && !closing) ++Opcoes.NivelIdentacao;
}

void TGerador::wCampo(TvogTipoCampo Tipo, std::string_view ID, std::string_view TAG, std::int16_t min,
                      std::int16_t max, std::int16_t ocorrencias, const TFieldValue& valor,
                      std::string_view Descricao, bool ParseTextoXML, std::string_view Atributo) {
    // The description is only needed for an alert.
    const auto descricao = [Descricao] { return std::string(Descricao); };
    if (ocorrencias < 0) return;

    // The identifier is only needed for an alert: kept as a view.
    const std::string_view idView = Trimmed(ID);
    const auto id = [idView] { return std::string(idView); };
    const std::string_view atributo = Trimmed(Atributo);
    std::string tag;
    const std::string_view tagName = Trimmed(TAG);
    tag.reserve(Prefixo.size() + tagName.size());
    tag += Prefixo;
    tag += tagName;
    int minSize = min;
    int maxSize = max;

    std::string text;
    bool empty = false;
    switch (Tipo) {
        case tcStr:
            text = valor.AsString();
            TrimInPlace(text);
            empty = text.empty();
            break;
        case tcStrOrig:
            text = valor.AsString();
            empty = text.empty();
            break;
        case tcNumStr:
            text = valor.AsString();
            TrimInPlace(text);
            empty = text.empty();
            text = PadZeros(text, minSize);
            break;
        case tcEsp:
            text = valor.AsString();
            TrimInPlace(text);
            if (!IsAllDigits(text)) wAlerta(id(), tag, descricao(), ToNativeText(kConteudoInvalido));
            empty = text.empty();
            break;
        case tcInt: {
            int number = 0;
            if (!TryStrToInt(Trim(valor.AsString()), number)) number = 0;
            text = PadNumber(IntToStr(number), minSize);
            // An optional zero is left out, however many digits it is padded to.
            empty = number == 0 && ocorrencias == 0;
            break;
        }
        case tcInt64: {
            std::int64_t number = 0;
            if (!TryStrToInt64(Trim(valor.AsString()), number)) number = 0;
            text = PadNumber(IntToStr(number), minSize);
            // An optional zero is left out, however many digits it is padded to.
            empty = number == 0 && ocorrencias == 0;
            break;
        }
        case tcDat:
        case tcDatCFe:
        case tcDatVcto:
        case tcDatBol: {
            const TDateTime date = SafeDateTime(valor);
            empty = IsZeroDate(date);
            if (!empty) {
                const char* mask = Tipo == tcDat      ? "yyyy-mm-dd"
                                   : Tipo == tcDatCFe ? "yyyymmdd"
                                   : Tipo == tcDatVcto ? "dd/mm/yyyy"
                                                       : "ddmmyyyy";
                text = FormatDateTime(mask, date, LayoutDateSettings());
            }
            break;
        }
        case tcDatHor:
        case tcDatHorCFe: {
            const TDateTime date = SafeDateTime(valor);
            empty = IsZeroDate(date);
            if (!empty) text = Tipo == tcDatHor ? FormatIsoDateTime(date) : FormatCompactDateTime(date);
            break;
        }
        case tcHor:
        case tcHorCFe: {
            const TDateTime date = SafeDateTime(valor);
            int hour = 0, minute = 0, second = 0, msec = 0;
            DecodeTime(date, hour, minute, second, msec);
            empty = hour == 0 && minute == 0 && second == 0;
            if (!empty) text = FormatDateTime(Tipo == tcHor ? "hh:nn:ss" : "hhnnss", date, LayoutDateSettings());
            break;
        }
        case tcBoolStr: {
            bool flag = false;
            try {
                flag = valor.AsBoolean();
            } catch (const std::exception&) {
                flag = false;
            }
            text = flag ? "true" : "false";
            break;
        }
        case tcDe1:
        case tcDe2:
        case tcDe3:
        case tcDe4:
        case tcDe5:
        case tcDe6:
        case tcDe7:
        case tcDe8:
        case tcDe10: {
            const int places = DecimalPlaces(Tipo);
            if (!Opcoes.SuprimirDecimais) {
                ++minSize;
                ++maxSize;
            }
            const TDecimalText decimal = FormatDecimal(valor, places, Opcoes);
            text = decimal.text;
            // Digits beyond the decimals show a value the format could not
            // write with its decimal character (an exponent form). The check
            // looks at the value with its decimals: a whole value written
            // without them (SuprimirDecimais) has no digits beyond them.
            const std::size_t point = text.find(Opcoes.DecimalChar);
            // A text with no more than its decimals after the decimal
            // character has nothing beyond them.
            if (point == std::string::npos || text.size() > point + 1 + static_cast<std::size_t>(places)) {
                const std::size_t position = point == std::string::npos ? 0 : point + 1;
                std::int64_t beyond = 0;
                if (TryStrToInt64(Copy(text, static_cast<std::int64_t>(position) + places + 1, 10), beyond) &&
                    beyond > 0)
                    wAlerta(id(), tag, descricao(), ToNativeText(kCasasDecimais) + IntToStr(places));
            }
            if (Opcoes.SuprimirDecimais && decimal.whole) text = IntToStr(decimal.wholeValue);
            text = PadNumber(text, minSize);
            empty = decimal.zero && ocorrencias == 0;
            break;
        }
    }

    // Size rules; the lengths are those of the text before escaping.
    const int length = static_cast<int>(Length(text));
    std::string alerta;
    if (ocorrencias == 1 && empty && minSize > 0)
        alerta = kNenhumValor;
    else if (length >= 1 && length < minSize)
        alerta = kTamanhoMenor;
    if (length > maxSize) alerta = kTamanhoMaior;
    if (!alerta.empty() && alerta != kNenhumValor && !empty) alerta += " [" + valor.AsString() + "]";
    if (!alerta.empty()) wAlerta(id(), tag, descricao(), ToNativeText(alerta));

    if (Opcoes.SomenteValidar) return;

    if (!LayoutArquivoTXT.Empty()) gtCampo(tag, empty ? std::string() : text);

    const bool emptyElement = ocorrencias == 1 && empty;
    if (!emptyElement && ocorrencias != 1 && empty) return;
    std::string& out = ArquivoFormatoXML;
    if (Opcoes.IdentarXML) out += Indentation();
    out += '<';
    out += tag;
    if (!atributo.empty()) {
        out += ' ';
        out += atributo;
    }
    if (emptyElement) {
        if (Opcoes.TagVaziaNoFormatoResumido) {
            out += "/>";
        } else {
            out += "></";
            out += tag;
            out += '>';
        }
    } else {
        // Characters XML cannot hold are left out of every value, escaped or
        // not, so no value can make the document ill-formed.
        out += '>';
        out += XmlCharsOnly(ParseTextoXML ? CleanXmlText(Opcoes.RetirarEspacos, text, Opcoes.RetirarAcentos, true,
                                                         Opcoes.QuebraLinha)
                                          : std::move(text));
        out += "</";
        out += tag;
        out += '>';
    }
    if (Opcoes.IdentarXML) out += "\r\n";
}

void TGerador::wCampoCNPJCPF(const std::string& ID1, const std::string& ID2, const std::string& CNPJCPF,
                             bool obrigatorio, bool PreencheZeros) {
    std::string number = DigitsOnly(Trim(CNPJCPF));
    int length = static_cast<int>(number.size());
    const std::int16_t occurs = obrigatorio ? 1 : 0;
    const std::string invalid = ToNativeText(kConteudoInvalido);

    if (length >= 1 && length <= 11) {
        if (PreencheZeros && length != 11) {
            number = PadZeros(number, 11);
            length = 11;
        }
        wCampo(tcStr, ID2, "CPF", 0, 11, occurs, number, "", true, "");
        if (!IsValidCpf(number)) wAlerta(ID2, "CPF", "CPF", invalid);
    } else {
        if (PreencheZeros && length != 14 && (obrigatorio || length > 0)) {
            number = length > 14 ? number.substr(0, 14) : PadZeros(number, 14);
            length = 14;
        }
        wCampo(tcStr, ID1, "CNPJ", 0, 14, occurs, number, "", true, "");
        if (length > 0 && !IsValidCnpj(number)) wAlerta(ID1, "CNPJ", "CNPJ", invalid);
    }

    if (length != 0 && length != 11 && length != 14) wAlerta(ID1 + "-" + ID2, "CNPJ-CPF", "CNPJ/CPF", invalid);
}

void TGerador::wCampoCNPJ(const std::string& ID, const std::string& CNPJ, int cPais, bool obrigatorio) {
    if (cPais == 1058) {
        const std::string number = DigitsOnly(Trim(CNPJ));
        wCampo(tcEsp, ID, "CNPJ", 14, 14, obrigatorio ? 1 : 0, number, "CNPJ(MF)");
        if (!IsValidCnpj(number)) wAlerta(ID, "CNPJ", "CNPJ(MF)", ToNativeText(kConteudoInvalido));
    } else {
        wCampo(tcStr, ID, "CNPJ", 0, 0, 1, "", "CNPJ(MF)");
    }
}

void TGerador::wCampoCPF(const std::string& ID, const std::string& CPF, int cPais, bool obrigatorio) {
    if (cPais == 1058) {
        const std::string number = DigitsOnly(Trim(CPF));
        wCampo(tcEsp, ID, "CPF", 11, 11, obrigatorio ? 1 : 0, number, "CPF");
        if (!IsValidCpf(number)) wAlerta(ID, "CPF", "CPF", ToNativeText(kConteudoInvalido));
    } else {
        wCampo(tcStr, ID, "CPF", 0, 0, 1, "", "CPF");
    }
}

void TGerador::wAlerta(const std::string& ID, const std::string& TAG, const std::string& Descricao,
                       const std::string& Alerta) {
    if (Trim(Alerta).empty()) return;
    std::string text = ReplaceAll(Opcoes.FormatoAlerta, "%TAGNIVEL%", TagNivel);
    text = ReplaceAll(text, "%TAG%", TAG);
    text = ReplaceAll(text, "%ID%", ID);
    text = ReplaceAll(text, "%MSG%", Alerta);
    text = ReplaceAll(text, "%DESCRICAO%", Trim(Descricao));
    ListaDeAlertas.Add(text);
}

void TGerador::wTexto(const std::string& Texto) { ArquivoFormatoXML += Texto; }

bool TGerador::SalvarArquivo(const std::string& CaminhoArquivo, TvogFormatoGravacao FormatoGravacao) {
    const std::string& text = FormatoGravacao == fgTXT ? ArquivoFormatoTXT : ArquivoFormatoXML;
    WriteFileText(CaminhoArquivo, text + "\r\n", false);
    return true;
}

}  // namespace vrel
