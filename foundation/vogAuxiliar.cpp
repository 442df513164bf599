// State codes, the access key, numeric-code acceptance and generic helpers.
#include "foundation/vogAuxiliar.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/VrelUtil_Strings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

struct Estado {
    int codigo;
    std::string_view uf;
};

constexpr std::array<Estado, 27> kEstados = {{
    {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"}, {32, "ES"}, {52, "GO"},
    {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"}, {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"},
    {33, "RJ"}, {24, "RN"}, {43, "RS"}, {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"},
}};

// Valid state codes (the 27 states and the DF aliases 90 and 91) by value.
constexpr std::array<bool, 100> kCodigoValido = [] {
    std::array<bool, 100> valid{};
    for (const Estado& e : kEstados) valid[static_cast<std::size_t>(e.codigo)] = true;
    valid[90] = valid[91] = true;
    return valid;
}();

constexpr std::size_t kAccessKeyLength = 44;

// Whether every byte of the text is an ASCII digit, eight bytes at a time: a
// byte is a digit when its high nibble is 3 and adding 6 keeps it so.
bool AllAsciiDigits(std::string_view text) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t kThree = 0x3030303030303030ULL;
    constexpr std::uint64_t kSix = 0x0606060606060606ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        if ((chunk & kHigh) != kThree || ((chunk + kSix) & kHigh) != kThree) return false;
    }
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The digits of a text, at most `Capacity` of them, without allocating. A
// text that is already `Capacity` plain digits is used in place.
template <std::size_t Capacity>
class DigitBuffer {
public:
    explicit DigitBuffer(std::string_view text) {
        if (text.size() == Capacity && AllAsciiDigits(text)) {
            data_ = text.data();
            count_ = Capacity;
            return;
        }
        for (char c : text) {
            if (c < '0' || c > '9') continue;
            if (count_ < Capacity) copy_[count_] = c;
            ++count_;
        }
        data_ = copy_;
    }
    DigitBuffer(const DigitBuffer&) = delete;
    DigitBuffer& operator=(const DigitBuffer&) = delete;

    // Digits found (may exceed Capacity; only the first Capacity are kept).
    std::size_t Count() const { return count_; }
    const char* Data() const { return data_; }
    int At(std::size_t i) const { return data_[i] - '0'; }

private:
    char copy_[Capacity];  // only the first count_ characters are ever read
    const char* data_ = nullptr;
    std::size_t count_ = 0;
};

// Weights 2, 3, ..., 9, 2, 3 ... from the right of an n-digit text.
template <std::size_t N>
constexpr std::array<unsigned, N> Modulo11Weights() {
    std::array<unsigned, N> weights{};
    for (std::size_t i = 0; i < N; ++i) weights[N - 1 - i] = 2 + static_cast<unsigned>(i % 8);
    return weights;
}

template <std::size_t N>
constexpr unsigned WeightTotal() {
    unsigned total = 0;
    for (unsigned w : Modulo11Weights<N>()) total += w;
    return total;
}

// Modulus-11 check digit of N ASCII digits (weights 2..9 from the right):
// 0 when the remainder is 0 or 1, else 11 minus it. The character codes are
// weighed directly and the weight of the '0' offsets is taken off once.
template <std::size_t N>
int Modulo11(const char* digits) {
    static constexpr std::array<unsigned, N> kWeights = Modulo11Weights<N>();
    unsigned sum = 0;
    for (std::size_t i = 0; i < N; ++i) sum += static_cast<unsigned char>(digits[i]) * kWeights[i];
    const unsigned r = (sum - '0' * WeightTotal<N>()) % 11;
    return r < 2 ? 0 : 11 - static_cast<int>(r);
}

// CPF check of 11 ASCII digits: no eleven-fold repetition, both check digits
// (weights 2..11 from the right).
bool CpfDigitsValid(const char* d) {
    bool repeated = true;
    for (int i = 1; i < 11; ++i) repeated = repeated && d[i] == d[0];
    if (repeated) return false;
    int sum1 = 0;
    int sum2 = 0;
    for (int i = 0; i < 9; ++i) {
        const int digit = d[i] - '0';
        sum1 += digit * (10 - i);
        sum2 += digit * (11 - i);
    }
    const int r1 = sum1 % 11;
    const int d1 = r1 < 2 ? 0 : 11 - r1;
    if (d1 != d[9] - '0') return false;
    const int r2 = (sum2 + d1 * 2) % 11;
    return (r2 < 2 ? 0 : 11 - r2) == d[10] - '0';
}

// CNPJ check of 14 ASCII digits: not all zeros, both check digits (weights
// 2..9 from the right of the first 12, then of the first 13).
bool CnpjDigitsValid(const char* d) {
    static constexpr std::array<unsigned, 12> kFirst = Modulo11Weights<12>();
    static constexpr std::array<unsigned, 13> kSecond = Modulo11Weights<13>();
    unsigned any = 0;
    unsigned sum1 = 0;
    unsigned sum2 = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const unsigned digit = static_cast<unsigned char>(d[i]) - '0';
        any |= digit;
        sum1 += digit * kFirst[i];
        sum2 += digit * kSecond[i];
    }
    if ((any | static_cast<unsigned>(d[12] - '0') | static_cast<unsigned>(d[13] - '0')) == 0) return false;
    const unsigned r1 = sum1 % 11;
    const unsigned d1 = r1 < 2 ? 0 : 11 - r1;
    if (d1 != static_cast<unsigned>(d[12] - '0')) return false;
    const unsigned r2 = (sum2 + d1 * kSecond[12]) % 11;
    return (r2 < 2 ? 0 : 11 - r2) == static_cast<unsigned>(d[13] - '0');
}

// Integer of characters [first, first + count) (0-based) of a digits-only
// text; 0 when the range is empty.
int DigitsToInt(std::string_view digits, std::size_t first, std::size_t count) {
    int value = 0;
    for (std::size_t i = first; i < first + count && i < digits.size(); ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

// A text read as an integer the way the Pascal run-time reads one: optional
// leading blanks, an optional sign, then decimal digits to the end. `fallback`
// when it is not a number.
int TextToIntDef(std::string_view text, int fallback) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return fallback;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fallback;
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) return fallback;
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) return fallback;
    return static_cast<int>(value);
}

// Model (digits 21-22), emission type and series of a digits-only key.
int ModelOfDigits(std::string_view digits) { return DigitsToInt(digits, 20, 2); }

int EmissionTypeOfDigits(std::string_view digits) {
    return ModelOfDigits(digits) == 59 ? 0 : DigitsToInt(digits, 34, 1);
}

int SeriesOfDigits(std::string_view digits) {
    return ModelOfDigits(digits) == 59 ? DigitsToInt(digits, 22, 9) : DigitsToInt(digits, 22, 3);
}

// Whether the issuer document of a key is a CPF: m is the model read from
// the key text, t and s the emission type and series of its digits, and
// `cpfMarker` its character 30.
bool IssuerIsCpf(int m, int t, int s, char cpfMarker) {
    if (m == 55 || m == 65) return t == 3 ? cpfMarker == '2' : (s >= 910 && s <= 969);
    if (m == 57) return t == 3;
    if (m == 58) return s >= 920 && s <= 969;
    return false;
}

}  // namespace

// ---- States ------------------------------------------------------------------

std::string UfCodeToAbbrev(int code) {
    if (code == 90 || code == 91) return "DF";
    for (const Estado& e : kEstados)
        if (e.codigo == code) return std::string(e.uf);
    return {};
}

int UfAbbrevToCode(std::string_view uf) {
    for (const Estado& e : kEstados)
        if (e.uf == uf) return e.codigo;
    return 0;
}

bool IsValidUfCode(int code) { return code >= 0 && code < 100 && kCodigoValido[static_cast<std::size_t>(code)]; }

bool IsValidUfAbbrev(std::string_view uf) { return uf == "EX" || UfAbbrevToCode(uf) != 0; }

// ---- Access key ----------------------------------------------------------------

bool CalcAccessKeyCheckDigit(std::string_view key43, int& digit) {
    const DigitBuffer<43> digits(key43);
    if (digits.Count() < 43) {
        digit = 0;
        return false;
    }
    digit = Modulo11<43>(digits.Data());
    return digits.Count() == 43;
}

bool IsValidAccessKey(std::string_view key) {
    const DigitBuffer<kAccessKeyLength> k(key);
    if (k.Count() != kAccessKeyLength) return false;
    const char* d = k.Data();

    if (Modulo11<43>(d) != k.At(43)) return false;
    if (!IsValidUfCode(k.At(0) * 10 + k.At(1))) return false;
    const int month = k.At(4) * 10 + k.At(5);
    if (month < 1 || month > 12) return false;

    const std::string_view digits(d, kAccessKeyLength);
    const bool cpf = IssuerIsCpf(ModelOfDigits(digits), EmissionTypeOfDigits(digits), SeriesOfDigits(digits), d[29]);
    return cpf ? CpfDigitsValid(d + 9) : CnpjDigitsValid(d + 6);
}

bool IsValidYearMonth(std::string_view yymm) {
    if (yymm.size() != 4 || !IsAllDigits(yymm)) return false;
    const int month = (yymm[2] - '0') * 10 + (yymm[3] - '0');
    return month >= 1 && month <= 12;
}

std::string ModelFromAccessKey(std::string_view key) { return Copy(key, 21, 2); }

int UfCodeFromAccessKey(std::string_view key) { return DigitsToInt(DigitsOnly(key), 0, 2); }

int SeriesFromAccessKey(std::string_view key) { return SeriesOfDigits(DigitsOnly(key)); }

int NumericCodeFromAccessKey(std::string_view key) {
    const std::string digits = DigitsOnly(key);
    switch (ModelOfDigits(digits)) {
        case 59: return DigitsToInt(digits, 37, 6);
        case 66: return DigitsToInt(digits, 36, 7);
        default: return DigitsToInt(digits, 35, 8);
    }
}

int EmissionTypeFromAccessKey(std::string_view key) { return EmissionTypeOfDigits(DigitsOnly(key)); }

int CheckDigitFromAccessKey(std::string_view key) {
    const std::string digits = DigitsOnly(key);
    return digits.empty() ? 0 : digits.back() - '0';
}

std::string IssuerDocumentFromAccessKey(std::string_view key) {
    const std::string digits = DigitsOnly(key);
    const int m = TextToIntDef(Copy(key, 21, 2), 0);
    if (m != 55 && m != 65 && m != 57 && m != 58) return Copy(digits, 7, 14);
    const std::string marker = Copy(key, 30, 1);
    const bool cpf = IssuerIsCpf(m, EmissionTypeOfDigits(digits), SeriesOfDigits(digits),
                                 marker.empty() ? '\0' : marker[0]);
    return cpf ? Copy(key, 10, 11) : Copy(key, 7, 14);
}

// ---- Numeric codes --------------------------------------------------------------

bool IsAcceptableRandomCode(std::int32_t code, std::int32_t documentNumber, int digits) {
    if (code == documentNumber) return false;
    if (digits != 7 && digits != 8) return true;
    for (std::int32_t forbidden : ForbiddenRandomCodes[static_cast<std::size_t>(digits - 7)])
        if (code == forbidden) return false;
    return true;
}

// ---- Generic helpers --------------------------------------------------------------

std::string IntToFixedWidth(std::int64_t value, int width) {
    if (width <= 0) return {};
    const std::string text = std::string(static_cast<std::size_t>(width), '0') + std::to_string(value);
    return text.substr(text.size() - static_cast<std::size_t>(width));
}

bool IsDigitsText(std::string_view text) { return IsAllDigits(text); }

bool StartsWithListedItem(std::string_view text, std::string_view list) {
    // An item matches at the start of the text or right after a "|" inside
    // it. No copies: the writer asks this twice for every group it writes.
    const auto matches = [text](std::string_view item) {
        if (text.starts_with(item)) return true;
        for (std::size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', bar + 1))
            if (text.substr(bar + 1).starts_with(item)) return true;
        return false;
    };
    std::size_t start = list.find('|');
    while (start != std::string_view::npos) {
        const std::size_t end = list.find('|', start + 1);
        if (end == std::string_view::npos) break;  // an item without its closing bar
        const std::string_view item = list.substr(start + 1, end - start - 1);
        if (!item.empty() && matches(item)) return true;
        start = end;
    }
    return false;
}

int PosFrom(std::string_view sub, std::string_view text, int offset) {
    if (sub.empty()) return 0;
    return static_cast<int>(PosEx(sub, text, offset < 1 ? 1 : static_cast<std::size_t>(offset)));
}

}  // namespace vrel
