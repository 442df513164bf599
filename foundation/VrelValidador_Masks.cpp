// Display masks of document numbers: telephone numbers, CPF, CNPJ, CAEPF,
// plates, cheques, PIS and postal codes. They rearrange characters only.
#include <string>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Characters [first, first + count) of a text of ASCII digits or letters;
// positions past the end give the empty text.
std::string Part(const std::string& text, std::size_t first, std::size_t count) {
    return first < text.size() ? text.substr(first, count) : std::string();
}

std::string LeftPadZeros(const std::string& text, int width) { return FillLeftToWidth(text, width, U'0'); }

}  // namespace

std::string ApplyMask(const std::string& text, const std::string& mask) {
    const std::u32string source = ToUtf32(Trim(text));
    const std::u32string pattern = ToUtf32(mask);
    std::u32string result(pattern.size(), U' ');
    std::size_t next = source.size();  // characters of the text not yet used
    for (std::size_t i = pattern.size(); i-- > 0;) {
        if (pattern[i] == U'*')
            result[i] = next > 0 ? source[--next] : U'0';
        else
            result[i] = pattern[i];
    }
    return FromUtf32(result);
}

std::string FormatPhoneNumber(const std::string& phone, const std::string& defaultAreaCode) {
    std::string digits = DigitsOnly(phone);
    const bool startedWithZero = !digits.empty() && digits[0] == '0';
    digits = StripLeadingZeros(digits);
    if (digits.empty() || digits == "0") return {};

    if (digits.size() <= 9 && !defaultAreaCode.empty()) digits = LeftChars(defaultAreaCode, 2) + digits;
    // A country code followed by a zero-prefixed number.
    if (digits.size() > 12) digits = digits.substr(0, 2) + StripLeadingZeros(digits.substr(2));

    const std::size_t n = digits.size();
    const char* mask;
    if (n == 9)
        mask = "*****-****";
    else if (n == 10)
        mask = startedWithZero && digits.substr(1, 2) == "00" ? "****-***-****" : "(**)****-****";
    else if (n == 11)
        mask = "(**)*****-****";
    else if (n == 12)
        mask = "+**(**)****-****";
    else if (n > 12)
        mask = "+**(**)*****-****";
    else
        mask = "****-****";
    return ApplyMask(digits, mask);
}

std::string FormatCpf(const std::string& cpf) {
    const std::string d = LeftPadZeros(DigitsOnly(cpf), 11);
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

std::string FormatCnpj(const std::string& cnpj) {
    const std::string d = LeftPadZeros(DigitsOnly(cnpj), 14);
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
           d.substr(12, 2);
}

std::string FormatCaepf(const std::string& caepf) {
    const std::string d = LeftPadZeros(DigitsOnly(caepf), 14);
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "/" + d.substr(9, 3) + "-" +
           d.substr(12, 2);
}

std::string FormatCpfOrCnpj(const std::string& number) {
    const std::string d = DigitsOnly(number);
    if (d.empty()) return {};
    return d.size() == 14 ? FormatCnpj(d) : FormatCpf(d);
}

std::string FormatPlate(const std::string& plate) {
    const std::string p = UpperCase(Trim(plate));
    return Copy(p, 1, 3) + "-" + Copy(p, 4, 4);
}

std::string FormatCheque(const std::string& number) {
    const std::string d = ZeroFillLeft(number, 7);
    return Copy(d, 1, 6) + "-" + Copy(d, 7, 1);
}

std::string FormatPis(const std::string& pis) {
    const std::string d = ZeroFillLeft(pis, 11);
    return Copy(d, 1, 2) + "." + Copy(d, 3, 5) + "." + Copy(d, 8, 3) + "." + Copy(d, 11, 1);
}

std::string FormatCep(const std::string& cep) {
    std::string d = DigitsOnly(cep);
    // A short code is the five-digit prefix of a postal code: pad it to five
    // digits, then complete it with "000" like an exact five-digit code.
    if (d.size() < 5) d = LeftPadZeros(d, 5);
    if (d.size() == 5)
        d += "000";
    else
        d = LeftPadZeros(d, 8);
    return Part(d, 0, 5) + "-" + Part(d, 5, 3);
}

std::string FormatCepNumber(std::int64_t cep) { return FormatCep(std::to_string(cep)); }

std::string FormatSuframa(const std::string& number) { return number; }

}  // namespace vrel
