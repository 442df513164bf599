// Checks that rest on tables: the postal code (CEP) against the ranges of the
// states, the GTIN check digit and the GTIN prefix against the GS1 ranges.
#include <array>
#include <string>
#include <string_view>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelValidador.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// One row of the postal code table. A state may own several rows, as AM, DF and GO do. Both bounds
// must have eight digits, because only at equal length does text order match numeric order.
struct FaixaCEP {
    std::string_view inicio;
    std::string_view fim;
    std::string_view uf;
};

// Inclusive ranges, compared as 8-character texts of digits.
constexpr std::array<FaixaCEP, 30> kFaixasCEP = {{
    {"01000000", "19999999", "SP"}, {"20000000", "28999999", "RJ"}, {"29000000", "29999999", "ES"},
    {"30000000", "39999999", "MG"}, {"40000000", "48999999", "BA"}, {"49000000", "49999999", "SE"},
    {"50000000", "56999999", "PE"}, {"57000000", "57999999", "AL"}, {"58000000", "58999999", "PB"},
    {"59000000", "59999999", "RN"}, {"60000000", "63999999", "CE"}, {"64000000", "64999999", "PI"},
    {"65000000", "65999999", "MA"}, {"66000000", "68899999", "PA"}, {"68900000", "68999999", "AP"},
    {"69000000", "69299999", "AM"}, {"69300000", "69399999", "RR"}, {"69400000", "69899999", "AM"},
    {"69900000", "69999999", "AC"}, {"70000000", "72799999", "DF"}, {"72800000", "72999999", "GO"},
    {"73000000", "73699999", "DF"}, {"73700000", "76799999", "GO"}, {"77000000", "77999999", "TO"},
    {"78000000", "78899999", "MT"}, {"76800000", "76999999", "RO"}, {"79000000", "79999999", "MS"},
    {"80000000", "87999999", "PR"}, {"88000000", "89999999", "SC"}, {"90000000", "99999999", "RS"},
}};

// A GS1 prefix range: first and last three-digit prefix, inclusive.
struct TRangePrefixGTIN {
    // Held as numbers, so leading zeros vanish: 0 to 19 stands for "000" to "019".
    int inicio;
    int fim;
};

// GS1 member-organisation prefixes together with the restricted-circulation,
// GS1 office, publication, refund and coupon ranges, in table order.
constexpr std::array<TRangePrefixGTIN, 127> kPrefixosGTIN = {{
    {0, 19},    {20, 29},   {30, 39},   {40, 49},   {50, 59},   {60, 139},  {200, 299}, {300, 379}, {380, 380},
    {383, 383}, {385, 385}, {387, 387}, {389, 389}, {400, 440}, {450, 459}, {490, 499}, {460, 469}, {470, 470},
    {471, 471}, {474, 474}, {475, 475}, {476, 476}, {477, 477}, {478, 478}, {479, 479}, {480, 480}, {481, 481},
    {482, 482}, {483, 483}, {484, 484}, {485, 485}, {486, 486}, {487, 487}, {488, 488}, {489, 489}, {500, 509},
    {520, 521}, {528, 528}, {529, 529}, {530, 530}, {531, 531}, {535, 535}, {539, 539}, {540, 549}, {560, 560},
    {569, 569}, {570, 579}, {590, 590}, {594, 594}, {599, 599}, {600, 601}, {603, 603}, {604, 604}, {608, 608},
    {609, 609}, {611, 611}, {613, 613}, {615, 615}, {616, 616}, {618, 618}, {619, 619}, {620, 620}, {621, 621},
    {622, 622}, {623, 623}, {624, 624}, {625, 625}, {626, 626}, {627, 627}, {628, 628}, {629, 629}, {640, 649},
    {690, 699}, {700, 709}, {729, 729}, {730, 739}, {740, 740}, {741, 741}, {742, 742}, {743, 743}, {744, 744},
    {745, 745}, {746, 746}, {750, 750}, {754, 755}, {759, 759}, {760, 769}, {770, 771}, {773, 773}, {775, 775},
    {777, 777}, {778, 779}, {780, 780}, {784, 784}, {786, 786}, {789, 790}, {800, 839}, {840, 849}, {850, 850},
    {858, 858}, {859, 859}, {860, 860}, {865, 865}, {867, 867}, {868, 869}, {870, 879}, {880, 880}, {884, 884},
    {885, 885}, {888, 888}, {890, 890}, {893, 893}, {896, 896}, {899, 899}, {900, 919}, {930, 939}, {940, 949},
    {950, 950}, {951, 951}, {955, 955}, {958, 958}, {960, 969}, {977, 977}, {978, 979}, {980, 980}, {981, 984},
    {990, 999},
}};

// Reads a text of ASCII digits as an integer; -1 when it is not one.
int LeNumero(std::string_view text) {
    // There is no overflow check, so callers must pass short texts; those here hold three or six
    // characters.
    if (text.empty()) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

void TVrelValidador::ValidarCEP() {
    // Padding has to come before the length check, or a CEP that lost its leading zero would be
    // refused despite AjustarTamanho.
    if (fsAjustarTamanho) fsDocto = ZeroFillLeft(fsDocto, 8);
    if (fsDocto.size() != 8 || !IsAllDigits(fsDocto)) {
        fsMsgErro = "CEP deve ter 8 dígitos. (Apenas números)";
        return;
    }

    // The trimmed text is stored back, so Complemento() returns it trimmed afterwards.
    fsComplemento = Trim(fsComplemento);
    if (!fsComplemento.empty()) {
        ValidarUF(fsComplemento);
        // Keeps the message about the unknown state from being replaced by the CEP one below.
        if (!fsMsgErro.empty()) return;
    }

    for (const FaixaCEP& faixa : kFaixasCEP) {
        // A row that fits the number but belongs to another state does not end the search.
        // 74000000 passes with "GO" or with no complement and fails with "DF". Numbers in a gap,
        // such as those below 01000000, fail for every state.
        if (fsDocto >= faixa.inicio && fsDocto <= faixa.fim && (fsComplemento.empty() || faixa.uf == fsComplemento))
            return;
    }
    fsMsgErro = fsComplemento.empty() ? std::string("CEP inválido !") : "CEP inválido para " + fsComplemento + " !";
}

// Reports twice, through fsMsgErro for Validar and through the bool for ValidarPrefixoGTIN.
// AjustarTamanho is not applied, so the length must already be one of the four.
bool TVrelValidador::ValidarGTIN() {
    if (!IsAllDigits(fsDocto)) {
        fsMsgErro = "Código GTIN inválido, o código GTIN deve conter somente números.";
        return false;
    }
    const std::size_t len = fsDocto.size();
    if (len != 8 && len != 12 && len != 13 && len != 14) {
        fsMsgErro = "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.";
        return false;
    }

    // All digits but the last, left-padded to 13; odd positions weigh 3.
    const std::string corpo = FillLeftToWidth(fsDocto.substr(0, len - 1), 13, U'0');
    int soma = 0;
    for (std::size_t i = 0; i < corpo.size(); ++i) soma += (corpo[i] - '0') * (i % 2 == 0 ? 3 : 1);
    // Distance to the next multiple of ten, or 0 when the sum is one already. For 789123456789 the
    // sum is 135, rounded up to 140, so the digit is 5.
    const int digito = (soma + 9) / 10 * 10 - soma;
    fsDigitoCalculado = std::to_string(digito);

    if (fsDigitoCalculado != fsDocto.substr(len - 1)) {
        fsMsgErro = "Código GTIN inválido." + SufixoDigito(" Dígito calculado: ");
        return false;
    }
    return true;
}

void TVrelValidador::ValidarPrefixoGTIN() {
    // On failure the GTIN message stands and the prefix is not looked at.
    if (!ValidarGTIN()) return;

    // Brings all four lengths to one layout, so the prefix has only two possible positions.
    const std::string gtin = FillLeftToWidth(Trim(fsDocto), 14, U'0');
    // An eight-digit code padded to 14 starts with six zeros, so its prefix begins at index 6:
    // "78912342" becomes "00000078912342" and gives 789. Otherwise index 0 is skipped and the
    // prefix begins at index 1: "07891234567895" also gives 789. A longer code that starts with
    // six zeros after padding is read like an eight-digit one.
    const bool gtin8 = LeNumero(std::string_view(gtin).substr(0, 6)) == 0;
    int prefixo = LeNumero(std::string_view(gtin).substr(gtin8 ? 6 : 1, 3));
    if (prefixo < 0) prefixo = 0;

    // The table leaves gaps, so a correct check digit is not enough: 140 to 199, for instance,
    // matches no row.
    for (const TRangePrefixGTIN& faixa : kPrefixosGTIN)
        if (prefixo >= faixa.inicio && prefixo <= faixa.fim) return;

    // Quotes the number as typed, not the cleaned one.
    fsMsgErro = "Prefixo \"" + std::to_string(prefixo) + "\" do GTIN \"" + fsDocumento + "\" informado inválido";
}

}  // namespace vrel
