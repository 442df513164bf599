// Code lists and field checks of the fiscal layouts: country codes, municipal
// service items, municipality codes, referenced paper-invoice models,
// SUFRAMA registrations and the one-call document checks.
#include <array>
#include <string>
#include <string_view>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "foundation/vogAuxiliar.h"

namespace vrel {

namespace {

// The 254 country codes, each followed by "|".
constexpr std::string_view kPaises =
    "|9946|0132|7560|0175|0230|0370|0400|0418|0434|0477|0531|0590|0639|0647|0655|0698|0728|0736|0779|0809|"
    "9950|0817|0833|0850|0876|0884|2291|0906|0973|0990|0981|1015|1058|1082|1112|0310|1155|1198|1279|1457|"
    "1414|1490|1511|1546|1376|1538|7889|1589|1600|1635|5118|7412|1651|1694|1732|1775|8885|1830|1872|1902|"
    "1937|1961|1988|1953|1996|2003|2321|7838|2356|2402|6874|2445|2399|2437|2470|2461|2453|2496|2518|7544|"
    "2534|2550|2593|8702|2674|2712|1619|2755|2810|2852|2895|2917|2933|2976|3018|3050|3093|3131|3174|1504|"
    "3379|3255|3298|3344|3310|3417|3450|3514|3557|3573|3611|3654|3727|3697|3751|3794|3832|3867|3913|3999|"
    "1508|3964|4030|4111|4200|4235|4260|4278|4316|4340|4383|4405|4421|4456|4472|4499|4502|4525|4553|4588|"
    "4618|4642|4677|3595|4723|4740|4766|4774|4855|4880|4885|4936|0930|4995|4901|5053|4944|4952|4979|4985|"
    "5010|5070|5088|5177|5215|5258|5282|5312|5355|5380|5428|5487|5568|9970|5665|5738|5754|5780|5800|5452|"
    "5762|5860|5894|5932|5991|6033|6114|6076|9903|6238|6254|6289|6408|6475|6602|6700|6750|6769|6858|6781|"
    "6777|6904|6912|6971|7102|7153|6955|6980|6998|0699|7005|7200|7056|7285|7358|7370|7315|7447|7480|7501|"
    "7595|7600|7641|7676|7706|7722|7765|7803|7919|7820|7951|8001|8109|8052|8150|8206|8230|8249|8273|8281|"
    "8311|8338|8451|8478|5517|8486|8508|8583|8630|8664|8737|8907|6653|8958|";

// Items of the municipal service list (1.01 written as 101), as inclusive
// ranges: 193 items.
struct FaixaServico {
    int de;
    int ate;
};
// The scan in IsServiceListItem is linear, so the rows need no order, but the gaps matter: 301,
// 714, 715, 1301 and 1707 are refused. The array size must match the rows, since a larger one
// would add {0, 0} rows and item 0 would be accepted.
constexpr std::array<FaixaServico, 42> kServicos = {{
    {101, 108},   {201, 201},   {302, 305},   {401, 423},   {501, 509},   {601, 605},   {701, 713},
    {716, 722},   {801, 802},   {901, 903},   {1001, 1010}, {1101, 1104}, {1201, 1217}, {1302, 1305},
    {1401, 1413}, {1501, 1518}, {1601, 1601}, {1701, 1706}, {1708, 1724}, {1801, 1801}, {1901, 1901},
    {2001, 2003}, {2101, 2101}, {2201, 2201}, {2301, 2301}, {2401, 2401}, {2501, 2504}, {2601, 2601},
    {2701, 2701}, {2801, 2801}, {2901, 2901}, {3001, 3001}, {3101, 3101}, {3201, 3201}, {3301, 3301},
    {3401, 3401}, {3501, 3501}, {3601, 3601}, {3701, 3701}, {3801, 3801}, {3901, 3901}, {4001, 4001},
}};

// Municipality codes accepted without a check-digit test.
constexpr std::string_view kMunicipiosExcecao =
    "|2201919|2202251|2201988|2611533|3117836|3152131|4305871|5203939|5203962|";

}  // namespace

// The number is looked up as four zero-padded characters, so 132 becomes "0132". Code 19 becomes
// "0019", which is not listed, but its sum 1 * 2 = 2 gives the check digit 11 - 2 = 9, so the
// result is 0.
std::int16_t CheckCountryCode(std::int32_t code) {
    std::string text = std::string(4, '0') + std::to_string(code);
    text = text.substr(text.size() - 4);
    if (kPaises.find("|" + text + "|") != std::string_view::npos) return 1;
    // A minus sign can land among the four characters (-5 gives "00-5"), and the digit arithmetic
    // below must not run on it.
    if (!IsAllDigits(text)) return -1;

    const int sum = (text[0] - '0') * 4 + (text[1] - '0') * 3 + (text[2] - '0') * 2;
    const int r = sum % 11;
    // For remainders 0 and 1, 11 - r has two characters and can never equal a single digit, so
    // these take check digit 0 here.
    if (r < 2 && text[3] == '0') return 0;
    if (std::to_string(11 - r) == text.substr(3, 1)) return 0;
    return -1;
}

bool IsServiceListItem(std::int32_t item) {
    for (const FaixaServico& f : kServicos)
        if (item >= f.de && item <= f.ate) return true;
    return false;
}

bool IsValidMunicipalityCode(std::int32_t code) {
    if (code == 9999999) return true;
    const std::string s = std::to_string(code);
    // The first six digits find codes that share them with a listed one; of those, only the listed
    // code passes. For 220191 the weighted sum is 2 + 4 + 0 + 2 + 9 + 2 = 19, giving digit 1, so
    // without this step 2201911 would pass and the listed 2201919 fail.
    if (kMunicipiosExcecao.find("|" + s.substr(0, 6)) != std::string_view::npos)
        return kMunicipiosExcecao.find("|" + s + "|") != std::string_view::npos;

    if (s.size() != 7 || !IsAllDigits(s)) return false;
    if (!IsValidUfCode((s[0] - '0') * 10 + (s[1] - '0'))) return false;
    // The check digit alone would let 3500006 through, a state code followed by an all-zero
    // municipality number.
    if (s.substr(2, 4) == "0000") return false;

    static constexpr int kPesos[7] = {1, 2, 1, 2, 1, 2, 0};
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        // Two-digit products count as the sum of their digits, and weight 0 keeps the check digit
        // out. For 3550308 the sum is 3 + 1 + 5 + 0 + 3 + 0 = 12, so the digit is 10 - 2 = 8.
        const int product = (s[static_cast<std::size_t>(i)] - '0') * kPesos[i];
        sum += product > 9 ? product / 10 + product % 10 : product;
    }
    const int c = sum % 10;
    const int digit = c == 0 ? 0 : 10 - c;
    return digit == s[6] - '0';
}

bool IsValidReferencedModel(std::int32_t model, double layoutVersion) {
    return model == 1 || (model == 2 && layoutVersion >= 4.0);
}

bool IsValidSuframaCode(std::string_view text) {
    const std::string d = DigitsOnly(text);
    if (d.size() < 9) return false;
    int sum = 0;
    // Weights run from 9 down to 2 over the first eight digits: 10000000 sums to 9 and needs check
    // digit 2. Results 10 and 11 become 0 below.
    for (std::size_t i = 0; i < 8; ++i) sum += (d[i] - '0') * static_cast<int>(9 - i);
    int digit = 11 - sum % 11;
    if (digit > 9) digit = 0;
    return digit == d[8] - '0';
}

// The validators called from here on return an error text, and an empty one means that the value
// passed.
bool IsValidCnpj(const std::string& text) { return CnpjValidationError(text).empty(); }

bool IsValidCpf(const std::string& text) { return CpfValidationError(text).empty(); }

bool IsValidCpfOrCnpj(const std::string& text) { return CpfOrCnpjValidationError(text).empty(); }

bool IsValidGtin(const std::string& text) { return GtinValidationError(text).empty(); }

bool IsValidGtinPrefix(const std::string& text) { return GtinPrefixValidationError(text).empty(); }

bool IsValidStateRegistration(const std::string& ie, const std::string& uf) {
    return StateRegistrationValidationError(ie, uf).empty();
}

}  // namespace vrel
