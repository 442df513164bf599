// The validator component, the check digit calculator and the kinds that need
// no table: CPF, CNPJ, CAEPF, state abbreviation, cheque, PIS, payment card,
// SUFRAMA, RENAVAM, e-mail, CNH, plate and CNS. The state registration lives
// in VrelValidador_InscEstadual.cpp, CEP and GTIN in VrelValidador_CepGtin.cpp.
#include "foundation/VrelValidador.h"

#include <array>
#include <string_view>

#include "foundation/VrelUtil_Strings.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The dots keep an eleven-digit text from matching across two blocks, so a substring search finds
// only a number made of one repeated digit. Such numbers need their own refusal because the
// arithmetic can accept them: for CPF 11111111111 the sums are 54 and 65, both leave 10, and both
// digits come out as 1.
constexpr std::string_view kRepeticoes =
    "11111111111.22222222222.33333333333.44444444444.55555555555."
    "66666666666.77777777777.88888888888.99999999999.00000000000";

// Begins with a plain space. ValidarEmail decodes this list to code points before searching it,
// since a byte search would match parts of multi-byte characters.
constexpr std::string_view kCaracteresInvalidosEmail =
    " àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*;:\\|#$%&*§!()][{}<>˜ˆ´ªº+¹²³";

// Compared exactly, in upper case. "EX" is accepted as an abbreviation although no CEP range
// carries it.
constexpr std::array<std::string_view, 28> kUFs = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                                                   "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                                                   "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};

// Supplies the subject of the "não pode ser vazio" message in Validar. The fallback after the
// switch serves values outside the enumeration, so an empty number of an unknown kind is reported
// as "Documento" and does not reach the throw.
std::string_view NomeDocto(TVrelValTipoDocto tipo) {
    switch (tipo) {
        case docCPF: return "CPF";
        case docCNPJ: return "CNPJ";
        case docUF: return "UF";
        case docInscEst: return "Inscrição Estadual";
        case docNumCheque: return "Número de Cheque";
        case docPIS: return "PIS";
        case docCEP: return "CEP";
        case docCartaoCredito: return "Número de Cartão";
        case docSuframa: return "SUFRAMA";
        case docGTIN: return "GTIN";
        case docRenavam: return "Renavam";
        case docEmail: return "E-Mail";
        case docCNH: return "Carteira Nacional de Habilitação";
        case docPrefixoGTIN: return "Prefixo do Código GTIN";
        case docCAEPF: return "CAEPF";
        case docPlacaMercosul: return "Placa";
        case docCNS: return "Número Cartão Nacional do SUS";
    }
    return "Documento";
}

// Value of the ASCII digit at a 0-based byte index; 0 for anything else.
int DigitAt(std::string_view s, std::size_t i) {
    return i < s.size() && s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : 0;
}

// Whether every character of `text` is an ASCII digit and there are `len` of them.
bool DigitsOfLength(std::string_view text, std::size_t len) {
    return text.size() == len && IsAllDigits(text);
}

}  // namespace

// ---- TVrelCalcDigito -----------------------------------------------------

void TVrelCalcDigito::CalculoPadrao() {
    // Resets only the settings; the document and the results of the last run stay until Calcular
    // runs again.
    fsMultIni = 2;
    fsMultFim = 9;
    fsMultAtu = 0;
    fsFormulaDigito = frModulo11;
}

// With multipliers 2 to 9 and frModulo11, "123" gives 3*2 + 2*3 + 1*4 = 16, remainder 5, digit 6.
void TVrelCalcDigito::Calcular() {
    fsSomaDigitos = 0;
    fsModuloFinal = 0;
    fsDigitoFinal = 0;

    // An initial multiplier above the final one makes the weights count down instead of up.
    const bool ascending = fsMultIni <= fsMultFim;
    // The current multiplier only chooses where the cycle starts, and only when it lies between
    // the two limits. Its default 0 is outside 2 to 9, so the walk then starts at the initial
    // multiplier.
    const bool atuInRange = ascending ? (fsMultAtu >= fsMultIni && fsMultAtu <= fsMultFim)
                                      : (fsMultAtu <= fsMultIni && fsMultAtu >= fsMultFim);
    int mult = atuInRange ? fsMultAtu : fsMultIni;

    // Walk the characters (code points) from the last to the first; a
    // UTF-8 continuation byte belongs to the character of its lead byte.
    for (std::size_t i = fsDocto.size(); i-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(fsDocto[i]);
        // Skipped before the multiplier moves, so an accented letter uses up one weight, not one
        // per byte.
        if ((c & 0xC0) == 0x80) continue;
        // A character that is no digit adds nothing to the sum but still uses up a weight, so
        // punctuation left in the text shifts the weights of the digits to its left.
        const int digit = c >= '0' && c <= '9' ? c - '0' : 0;
        int product = digit * mult;
        if (fsFormulaDigito == frModulo10 && product > 9) {
            // Sum of the first two digits of the product's decimal text.
            const std::string text = std::to_string(product);
            // 9 * 2 = 18 counts as 1 + 8 = 9. The test for more than 9 guarantees that a second
            // digit exists.
            product = (text[0] - '0') + (text[1] - '0');
        }
        fsSomaDigitos += product;

        if (ascending) {
            ++mult;
            // With 2 to 9 the eighth character from the right weighs 9 and the ninth starts again
            // at 2.
            if (mult > fsMultFim) mult = fsMultIni;
        } else {
            --mult;
            if (mult < fsMultFim) mult = fsMultIni;
        }
    }

    switch (fsFormulaDigito) {
        case frModulo11:
            fsModuloFinal = fsSomaDigitos % 11;
            // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both
            // become 0.
            fsDigitoFinal = fsModuloFinal < 2 ? 0 : 11 - fsModuloFinal;
            break;
        case frModulo10PIS:
            fsModuloFinal = fsSomaDigitos % 11;
            fsDigitoFinal = 11 - fsModuloFinal;
            if (fsDigitoFinal > 9) fsDigitoFinal = 0;
            break;
        case frModulo10:
            fsModuloFinal = fsSomaDigitos % 10;
            // Remainder 0 gives 10, which the next line turns into 0.
            fsDigitoFinal = 10 - fsModuloFinal;
            if (fsDigitoFinal > 9) fsDigitoFinal = 0;
            break;
    }
}

// ---- TVrelValidador ------------------------------------------------------

TVrelValidador::TVrelValidador(TComponent* AOwner)
    : TVrelComponent(AOwner), fsModulo(std::make_unique<TVrelCalcDigito>()) {}

TVrelValidador::~TVrelValidador() = default;

// Setting the same text again keeps the earlier result and message. A new text puts a non-empty
// message in place, so MsgErro does not read as a pass before Validar has run.
void TVrelValidador::SetDocumento(const std::string& value) {
    if (value == fsDocumento) return;
    fsDocumento = value;
    fsMsgErro = "Função Validar não foi chamada";
    fsDigitoCalculado.clear();
    fsDocto = LimpaDocto(fsDocumento);
}

// Drops the characters of IgnorarChar and raises ASCII letters to upper case: with the default
// set, "abc-1d23" becomes "ABC1D23". An e-mail address is only trimmed, because its dots and
// hyphens belong to it.
std::string TVrelValidador::LimpaDocto(const std::string& docto) const {
    if (fsTipoDocto == docEmail) return Trim(docto);

    const std::u32string ignorar = ToUtf32(fsIgnorarChar);
    std::string result;
    result.reserve(docto.size());
    std::size_t i = 0;
    while (i < docto.size()) {
        // DecodeUtf8Char moves i past the character, so the start is kept in order to copy all its
        // bytes unchanged.
        const std::size_t start = i;
        const char32_t c = DecodeUtf8Char(docto, i);
        if (ignorar.find(c) != std::u32string::npos) continue;
        if (c >= U'a' && c <= U'z')
            result += static_cast<char>(c - U'a' + U'A');
        else
            result.append(docto, start, i - start);
    }
    return Trim(result);
}

// Must run before the length check of the calling method. For a CPF, "191" becomes "00000000191",
// which has the right check digits 91. The padded text stays in fsDocto and is what DoctoValidado
// returns.
void TVrelValidador::AjustaTamanho(std::size_t width) {
    if (fsAjustarTamanho) fsDocto = FillLeftToWidth(fsDocto, static_cast<int>(width), U'0');
}

// Overwrites the settings of the calculator that Modulo() exposes, which afterwards holds the last
// run. The current multiplier is not set here: it has to lie outside the given limits, as its
// default 0 does for the ranges used below, for the weights to start at multIni.
int TVrelValidador::CalcDigito(std::string digits, int multIni, int multFim, TVrelCalcDigFormula formula) {
    fsModulo->SetMultiplicadorInicial(multIni);
    fsModulo->SetMultiplicadorFinal(multFim);
    fsModulo->SetFormulaDigito(formula);
    fsModulo->SetDocumento(std::move(digits));
    fsModulo->Calcular();
    return fsModulo->DigitoFinal();
}

// Call it only after fsDigitoCalculado has been filled. Labels starting with ".." complete the
// full stop of the message before them, as in "CPF inválido... Dígito calculado: 35".
std::string TVrelValidador::SufixoDigito(std::string_view label) const {
    if (!fsExibeDigitoCorreto) return {};
    std::string suffix(label);
    suffix += fsDigitoCalculado;
    return suffix;
}

// The checks report through fsMsgErro alone: a text left there means failure, an empty one means
// success. It is therefore cleared first, or the placeholder from SetDocumento would count as an
// error.
bool TVrelValidador::Validar() {
    fsMsgErro.clear();
    // Cleaned again because TipoDocto or IgnorarChar may have changed since SetDocumento.
    fsDocto = LimpaDocto(fsDocumento);
    fsDigitoCalculado.clear();

    // Besides the message, this keeps empty text away from the checks, some of which take the size
    // minus one.
    if (fsDocto.empty()) {
        if (fsPermiteVazio) return true;
        fsMsgErro = std::string(NomeDocto(fsTipoDocto)) + " não pode ser vazio.";
    }

    if (fsMsgErro.empty()) {
        switch (fsTipoDocto) {
            case docCPF: ValidarCPF(); break;
            case docCNPJ: ValidarCNPJ(); break;
            case docUF: ValidarUF(fsDocto); break;
            case docInscEst: ValidarIE(); break;
            case docNumCheque: ValidarCheque(); break;
            case docPIS: ValidarPIS(); break;
            case docCEP: ValidarCEP(); break;
            case docCartaoCredito: ValidarCartaoCredito(); break;
            case docSuframa: ValidarSuframa(); break;
            // The returned bool is not needed here, since ValidarGTIN also leaves its message.
            case docGTIN: ValidarGTIN(); break;
            case docRenavam: ValidarRenavam(); break;
            case docEmail: ValidarEmail(); break;
            case docCNH: ValidarCNH(); break;
            case docPrefixoGTIN: ValidarPrefixoGTIN(); break;
            case docCAEPF: ValidarCAEPF(); break;
            case docPlacaMercosul: ValidarPlaca(); break;
            case docCNS: ValidarCNS(); break;
            // Thrown whatever RaiseExcept says, and without calling OnMsgErro.
            default: throw Exception("Tipo de documento informado inválido!");
        }
    }

    if (fsMsgErro.empty()) return true;
    // Called before the throw, so the handler receives the text in both modes.
    if (fsOnMsgErro) fsOnMsgErro(fsMsgErro);
    if (fsRaiseExcept) throw Exception(fsMsgErro);
    return false;
}

// Cleans a local copy, leaving DoctoValidado and MsgErro untouched. Kinds without a mask come back
// merely cleaned.
std::string TVrelValidador::Formatar() {
    const std::string docto = LimpaDocto(fsDocumento);
    switch (fsTipoDocto) {
        case docCPF: return FormatCpf(docto);
        case docCNPJ: return FormatCnpj(docto);
        case docInscEst: return FormatStateRegistration(docto, fsComplemento);
        case docNumCheque: return FormatCheque(docto);
        case docPIS: return FormatPis(docto);
        case docCEP: return FormatCep(docto);
        case docCAEPF: return FormatCaepf(docto);
        case docPlacaMercosul: return FormatPlate(docto);
        default: return docto;
    }
}

// ---- Kinds without tables ------------------------------------------------

void TVrelValidador::ValidarCPF() {
    AjustaTamanho(11);
    if (!DigitsOfLength(fsDocto, 11)) {
        fsMsgErro = "CPF deve ter 11 dígitos. (Apenas números)";
        return;
    }
    if (kRepeticoes.find(fsDocto) != std::string_view::npos) {
        fsMsgErro = "CPF inválido !";
        return;
    }
    const std::string base = fsDocto.substr(0, 9);
    // Limits 2 to 11 are wide enough for nine and then ten digits, so the weights never wrap. For
    // 111444777 the sum is 162, remainder 8, digit 3; with that 3 appended the sum is 204,
    // remainder 6, digit 5.
    const int d1 = CalcDigito(base, 2, 11, frModulo11);
    // Uses the calculated first digit, not the typed one, so fsDigitoCalculado holds the right
    // pair even when the first typed digit is wrong.
    const int d2 = CalcDigito(base + std::to_string(d1), 2, 11, frModulo11);
    fsDigitoCalculado = std::to_string(d1) + std::to_string(d2);
    if (fsDigitoCalculado != fsDocto.substr(9, 2))
        fsMsgErro = "CPF inválido." + SufixoDigito(".. Dígito calculado: ");
}

void TVrelValidador::ValidarCNPJ() {
    AjustaTamanho(14);
    if (!DigitsOfLength(fsDocto, 14)) {
        fsMsgErro = "CNPJ deve ter 14 dígitos. (Apenas números)";
        return;
    }
    // All zeros would pass the arithmetic below, because a sum of 0 gives digit 0 twice.
    if (fsDocto == "00000000000000") {
        fsMsgErro = "CNPJ inválido.";
        return;
    }
    const std::string base = fsDocto.substr(0, 12);
    // Twelve digits exceed the eight weights, so these wrap: 112223330001 gives 102, remainder 3,
    // digit 8, and then 120, remainder 10, digit 1.
    const int d1 = CalcDigito(base, 2, 9, frModulo11);
    const int d2 = CalcDigito(base + std::to_string(d1), 2, 9, frModulo11);
    fsDigitoCalculado = std::to_string(d1) + std::to_string(d2);
    if (fsDigitoCalculado != fsDocto.substr(12, 2))
        fsMsgErro = "CNPJ inválido." + SufixoDigito(".. Digito calculado: ");
}

void TVrelValidador::ValidarCAEPF() {
    AjustaTamanho(14);
    if (!DigitsOfLength(fsDocto, 14)) {
        fsMsgErro = "CAEPF deve ter 14 dígitos. (Apenas números)";
        return;
    }
    if (fsDocto == "00000000000000") {
        fsMsgErro = "CAEPF inválido.";
        return;
    }
    const std::string base = fsDocto.substr(0, 12);
    const int d1 = CalcDigito(base, 2, 9, frModulo11);
    const int d2 = CalcDigito(base + std::to_string(d1), 2, 9, frModulo11);
    // The pair is computed as for a CNPJ, then raised by 12 and kept to two digits. Digits 8 and 1
    // give 93; 9 and 5 give 107, hence 7, written "07". The largest value is 111, so one
    // subtraction is enough.
    int n = 10 * d1 + d2 + 12;
    if (n >= 100) n -= 100;
    fsDigitoCalculado = (n < 10 ? "0" : "") + std::to_string(n);
    if (fsDigitoCalculado != fsDocto.substr(12, 2))
        fsMsgErro = "CAEPF inválido." + SufixoDigito(".. Digito calculado: ");
}

// Takes its text as a parameter because ValidarCEP also calls it, with the complement. Case
// matters: fsDocto arrives in upper case from LimpaDocto, but a complement is compared as given,
// so "sp" is refused.
void TVrelValidador::ValidarUF(const std::string& uf) {
    for (std::string_view known : kUFs)
        if (uf == known) return;
    fsMsgErro = "UF inválido: " + uf;
}

void TVrelValidador::ValidarCheque() {
    if (!IsAllDigits(fsDocto)) {
        fsMsgErro = "Digite apenas os números do Cheque";
        return;
    }
    // The last digit is checked against all those before it, whatever the length: "123" gives 6,
    // so "1236" passes.
    const int d = CalcDigito(fsDocto.substr(0, fsDocto.size() - 1), 2, 9, frModulo11);
    fsDigitoCalculado = std::to_string(d);
    if (fsDigitoCalculado != fsDocto.substr(fsDocto.size() - 1))
        fsMsgErro = "Número de Cheque inválido." + SufixoDigito(".. Dígito correto: ");
}

void TVrelValidador::ValidarPIS() {
    AjustaTamanho(11);
    if (!DigitsOfLength(fsDocto, 11)) {
        fsMsgErro = "PIS deve ter 11 dígitos. (Apenas números)";
        return;
    }
    // From left to right the ten weights are 3, 2, 9, 8, 7, 6, 5, 4, 3, 2. For 1000000000 the sum
    // is 3 and the digit 8.
    const int d = CalcDigito(fsDocto.substr(0, 10), 2, 9, frModulo10PIS);
    fsDigitoCalculado = std::to_string(d);
    if (fsDigitoCalculado != fsDocto.substr(10, 1))
        fsMsgErro = "PIS inválido." + SufixoDigito(".. Dígito calculado: ");
}

void TVrelValidador::ValidarCartaoCredito() {
    if (!IsAllDigits(fsDocto)) {
        fsMsgErro = "Cartão deve ter apenas Números";
        return;
    }
    // Luhn: weights 2, 1, 2, 1 ... over the digits before the check digit,
    // counted from the one next to it, so that numbers of every length (15-digit
    // and 13-digit cards too, not only 16-digit ones) are weighed right; the
    // tens and units of every product are added.
    int sum = 0;
    // Validar has refused empty text, so this cannot wrap below zero.
    const std::size_t payload = fsDocto.size() - 1;
    for (std::size_t i = 0; i < payload; ++i) {
        const std::size_t fromRight = payload - 1 - i;
        const int product = DigitAt(fsDocto, i) * (fromRight % 2 == 0 ? 2 : 1);
        sum += product / 10 + product % 10;
    }
    // For 7992739871 the sum is 67 and the digit 3. The outer remainder turns 10 into 0 when the
    // sum is already a multiple of ten.
    fsDigitoCalculado = std::to_string((10 - sum % 10) % 10);
    if (fsDigitoCalculado != fsDocto.substr(payload))
        fsMsgErro = "Numero do Cartão Inválido." + SufixoDigito(".. Dígito calculado: ");
}

void TVrelValidador::ValidarSuframa() {
    if (!IsAllDigits(fsDocto) || fsDocto.size() < 9) {
        fsMsgErro = "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)";
        return;
    }
    // The check digit is the ninth one and covers the eight before it; further digits take no
    // part.
    const int d = CalcDigito(fsDocto.substr(0, 8), 2, 9, frModulo11);
    fsDigitoCalculado = std::to_string(d);
    if (fsDigitoCalculado != fsDocto.substr(8, 1))
        fsMsgErro = "Número SUFRAMA inválido." + SufixoDigito(" Dígito calculado: ");
}

void TVrelValidador::ValidarRenavam() {
    AjustaTamanho(11);
    if (!DigitsOfLength(fsDocto, 11)) {
        fsMsgErro = "RENAVAM deve ter 11 dígitos. (Apenas números)";
        return;
    }
    static constexpr std::array<int, 10> kPesos = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (std::size_t i = 0; i < kPesos.size(); ++i) sum += DigitAt(fsDocto, i) * kPesos[i];
    // Multiplying by 10 modulo 11 gives the same as 11 minus the remainder. For 0063988496 the sum
    // is 284, and 2840 leaves 2. A result of 10 becomes 0.
    int d = (10 * sum) % 11;
    if (d == 10) d = 0;
    fsDigitoCalculado = std::to_string(d);
    if (fsDigitoCalculado != fsDocto.substr(10, 1))
        fsMsgErro = "RENAVAM inválido." + SufixoDigito(".. Dígito calculado: ");
}

void TVrelValidador::ValidarEmail() {
    // LimpaDocto's trimmed copy is not used, so a space at either end is refused through the list
    // of invalid characters.
    const std::string& email = fsDocumento;  // the address as typed
    const std::u32string chars = ToUtf32(email);
    // Counts characters, not bytes.
    if (chars.size() < 8) {
        fsMsgErro = "e-mail não pode conter menos do que 8 caracteres!";
        return;
    }

    const std::u32string invalid = ToUtf32(kCaracteresInvalidosEmail);
    const std::size_t at = chars.find(U'@');
    const auto isDotOrAt = [](char32_t c) { return c == U'.' || c == U'@'; };

    // Each step runs only while ok holds, so the later index arithmetic on `at` is not reached
    // without exactly one "@".
    bool ok = at != std::u32string::npos && chars.find(U'@', at + 1) == std::u32string::npos;
    ok = ok && chars.find(U'.') != std::u32string::npos && chars.find(std::u32string_view(U"..")) == std::u32string::npos;
    ok = ok && !isDotOrAt(chars.front()) && !isDotOrAt(chars.back());
    // Relies on the line above: as "@" is neither first nor last, both neighbours exist.
    ok = ok && chars[at + 1] != U'.' && chars[at - 1] != U'.';
    // The dot must come after the "@"; one in the local part alone is not enough.
    ok = ok && chars.find(U'.', at + 1) != std::u32string::npos;
    if (ok) {
        for (char32_t c : chars) {
            if (invalid.find(c) != std::u32string::npos) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) fsMsgErro = "e-mail inválido!";
}

// Never pads, even with AjustarTamanho set, and leaves fsDigitoCalculado empty.
void TVrelValidador::ValidarCNH() {
    if (!DigitsOfLength(fsDocto, 11)) {
        fsMsgErro = "C.N.H. deve ter 11 dígitos. (Apenas números)";
        return;
    }
    if (kRepeticoes.find(fsDocto) != std::string_view::npos) {
        fsMsgErro = "C.N.H. não deve conter números repetidos !";
        return;
    }
    int s1 = 0;
    int s2 = 0;
    for (int i = 1; i <= 9; ++i) {
        const int d = DigitAt(fsDocto, static_cast<std::size_t>(i - 1));
        // The first sum weighs the nine digits 9 down to 1, the second 1 up to 9. For 123456789
        // they are 165 and 285, remainders 0 and 10, so the check digits are 00.
        s1 += d * (10 - i);
        s2 += d * i;
    }
    const int r1 = s1 % 11;
    // A first remainder of 10 becomes digit 0 and takes 2 off the second. For 100000001 both sums
    // are 10, giving digits 0 and 8.
    const int correction = r1 == 10 ? -2 : 0;
    const int dv1 = r1 > 9 ? 0 : r1;
    int dv2 = s2 % 11 + correction;
    // The correction can reach -2 or -1; adding 11 brings these to 9 and 10, and the next line
    // turns 10 into 0.
    if (dv2 < 0) dv2 += 11;
    if (dv2 > 9) dv2 = 0;
    if (fsDocto.substr(9, 2) != std::to_string(dv1) + std::to_string(dv2))
        fsMsgErro = "C.N.H. Inválida !!";
}

// Checks length and character class only, not where letters and digits stand. A hyphen has already
// gone with the default IgnorarChar.
void TVrelValidador::ValidarPlaca() {
    const std::u32string chars = ToUtf32(fsDocto);
    bool ok = chars.size() == 7;
    for (char32_t c : chars) ok = ok && IsLetterOrDigitChar(c);
    if (!ok) fsMsgErro = "Placa deve ter 7 dígitos. (Somente letras e números)";
}

void TVrelValidador::ValidarCNS() {
    AjustaTamanho(15);
    const std::u32string chars = ToUtf32(fsDocto);
    if (chars.size() != 15) {
        fsMsgErro = "O número do Cartão Nacional do SUS deve ter 15 dígitos";
        return;
    }
    const auto digit = [&chars](std::size_t i) {
        return chars[i] >= U'0' && chars[i] <= U'9' ? static_cast<int>(chars[i] - U'0') : 0;
    };
    bool ok = false;
    // The first digit selects the scheme. Numbers starting with 1 or 2 are rebuilt from their
    // first eleven digits, weighed 15 down to 5, and must equal the result; those starting with 7,
    // 8 or 9 only need a weighted sum over all fifteen that is divisible by 11.
    if (chars[0] == U'1' || chars[0] == U'2') {
        int s = 0;
        for (std::size_t i = 0; i < 11; ++i) s += digit(i) * static_cast<int>(15 - i);
        const int r = s % 11;
        const int d = r == 0 ? 0 : 11 - r;
        const std::string base = FromUtf32(chars.substr(0, 11));
        // A digit of 10 does not fit, so the filler becomes "001". Its 1 stands where the weight
        // is 2, hence s + 2. This case needs s % 11 == 1, so the last digit is then 8.
        const std::string expected =
            d == 10 ? base + "001" + std::to_string(11 - (s + 2) % 11) : base + "000" + std::to_string(d);
        ok = fsDocto == expected;
    } else if (chars[0] == U'7' || chars[0] == U'8' || chars[0] == U'9') {
        int s = 0;
        for (std::size_t i = 0; i < 15; ++i) s += digit(i) * static_cast<int>(15 - i);
        ok = s % 11 == 0;
    }
    if (!ok) fsMsgErro = "O número do Cartão Nacional do SUS informado é inválido!";
}

// ---- Free functions ------------------------------------------------------

std::string Modulo11CheckDigit(const std::string& digits, int firstMultiplier, int lastMultiplier) {
    // A fresh validator brings a calculator whose current multiplier is 0. The digits are not
    // cleaned: any punctuation uses up weights.
    TVrelValidador validador;
    TVrelCalcDigito& calc = validador.Modulo();
    calc.SetMultiplicadorInicial(firstMultiplier);
    calc.SetMultiplicadorFinal(lastMultiplier);
    calc.SetFormulaDigito(frModulo11);
    calc.SetDocumento(digits);
    calc.Calcular();
    return std::to_string(calc.DigitoFinal());
}

// Switches exceptions off so that a failure comes back as text. Padding and the correct-digit
// suffix keep their defaults, off. An unknown kind with a non-empty number still throws.
std::string DocumentValidationError(TVrelValTipoDocto kind, const std::string& document,
                                    const std::string& complement) {
    TVrelValidador validador;
    validador.SetRaiseExcept(false);
    validador.SetPermiteVazio(false);
    validador.SetTipoDocto(kind);
    validador.SetDocumento(document);
    validador.SetComplemento(complement);
    return validador.Validar() ? std::string() : validador.MsgErro();
}

std::string CpfValidationError(const std::string& document) {
    return DocumentValidationError(docCPF, document);
}

std::string CnpjValidationError(const std::string& document) {
    return DocumentValidationError(docCNPJ, document);
}

std::string CpfOrCnpjValidationError(const std::string& document) {
    // Counts digits only, so a mask does not matter: "11.222.333/0001-81" has 14 and goes to CNPJ.
    // Twelve or thirteen digits get the CNPJ error, and empty text gets the CPF one.
    return DigitsOnly(document).size() > 11 ? CnpjValidationError(document) : CpfValidationError(document);
}

// The state abbreviation travels as Complemento.
std::string StateRegistrationValidationError(const std::string& document, const std::string& uf) {
    return DocumentValidationError(docInscEst, document, uf);
}

std::string GtinValidationError(const std::string& document) {
    return DocumentValidationError(docGTIN, document);
}

// Also covers the length and check digit, since ValidarPrefixoGTIN runs ValidarGTIN first.
std::string GtinPrefixValidationError(const std::string& document) {
    return DocumentValidationError(docPrefixoGTIN, document);
}

}  // namespace vrel
