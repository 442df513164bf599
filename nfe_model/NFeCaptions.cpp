/*
 * Turns vehicle, weapon and freight codes into the text printed on the invoice. Enumerated values
 * go through tables keyed by enumerator, while plain numbers go through NumberCaption, which
 * searches a number table and builds a fallback text when nothing matches. Fuel and colour arrive
 * as text, so DecimalOrZero converts them first and the original text is kept for the fallback.
 * The tables are constants, so the functions share no changing state and can be called in any
 * order.
 */
#include "nfe_model/NFeCaptions.h"

#include <array>
#include <charconv>

namespace vrel {

namespace {

// The two endings differ in grammatical gender: this one serves type, restriction and fuel, the
// other species, colour and VIN condition.
constexpr std::string_view kNaoDefinido = "NÃO DEFINIDO";
constexpr std::string_view kNaoDefinida = "NÃO DEFINIDA";

struct TNumberCaption {
    int Number;
    std::string_view Caption;
};

// Returns a pointer into the caller's table, so the table must outlive it; the tables here are
// static. A null result means the number is not listed. The first match wins if a number is
// repeated.
template <std::size_t N>
const std::string_view* FindCaption(const std::array<TNumberCaption, N>& table, int number) {
    for (const TNumberCaption& entry : table)
        if (entry.Number == number) return &entry.Caption;
    return nullptr;
}

// The caption of a number, or the given text followed by the closing text.
template <std::size_t N>
std::string NumberCaption(const std::array<TNumberCaption, N>& table, int number, std::string_view unknownPrefix,
                          std::string_view closing) {
    // No separator is added in the fallback: type 30 has no row, so the result is "30NÃO
    // DEFINIDO".
    if (const std::string_view* caption = FindCaption(table, number)) return std::string(*caption);
    std::string result(unknownPrefix);
    result += closing;
    return result;
}

// A whole text of decimal digits, optionally after a minus sign; 0 for anything
// else (blanks, other characters, out of range).
int DecimalOrZero(std::string_view text) {
    int value = 0;
    const char* last = text.data() + text.size();
    // from_chars skips no blanks and accepts no plus sign, and end must reach last so that
    // trailing characters are refused. "07" gives 7, while "7 ", "+7" and an empty text give 0.
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return (error == std::errc() && end == last) ? value : 0;
}

// Rows follow the order of the enumerators, not the printed digits, which is why 0-OUTROS comes
// last.
inline constexpr auto kOperationCaptions = CodeTable<TvogTipoOperacao>({
    {toVendaConcessionaria, "1-VENDA CONCESSIONÁRIA"},
    {toFaturamentoDireto, "2-FAT. DIRETO CONS. FINAL"},
    {toVendaDireta, "3-VENDA DIRETA"},
    {toOutros, "0-OUTROS"},
});
static_assert(ListsValuesInOrder(kOperationCaptions, toOutros));

inline constexpr auto kConditionCaptions = CodeTable<TvogCondicaoVeiculo>({
    {cvAcabado, "1-ACABADO"},
    {cvInacabado, "2-INACABADO"},
    {cvSemiAcabado, "3-SEMI-ACABADO"},
});
static_assert(ListsValuesInOrder(kConditionCaptions, cvSemiAcabado));

inline constexpr auto kWeaponCaptions = CodeTable<TvogTipoArma>({
    {taUsoPermitido, "0-USO PERMITIDO"},
    {taUsoRestrito, "1-USO RESTRITO"},
});
static_assert(ListsValuesInOrder(kWeaponCaptions, taUsoRestrito));

// Freight captions of layouts before 4.00 and of 4.00.
inline constexpr auto kFreightCaptions = CodeTable<TvogModalidadeFrete>({
    {mfContaEmitente, "0 - EMITENTE"},
    {mfContaDestinatario, "1 - DEST/REM"},
    {mfContaTerceiros, "2 - TERCEIROS"},
    {mfProprioRemetente, "3 - PROP/REMT"},
    {mfProprioDestinatario, "4 - PROP/DEST"},
    {mfSemFrete, "9 - SEM FRETE"},
});
static_assert(ListsValuesInOrder(kFreightCaptions, mfSemFrete));

// Only the first two rows differ from the table above; a change to the wording of the others
// belongs in both tables.
inline constexpr auto kFreightCaptions400 = CodeTable<TvogModalidadeFrete>({
    {mfContaEmitente, "0 - REMETENTE"},
    {mfContaDestinatario, "1 - DESTINATARIO"},
    {mfContaTerceiros, "2 - TERCEIROS"},
    {mfProprioRemetente, "3 - PROP/REMT"},
    {mfProprioDestinatario, "4 - PROP/DEST"},
    {mfSemFrete, "9 - SEM FRETE"},
});
static_assert(ListsValuesInOrder(kFreightCaptions400, mfSemFrete));

// The numbers jump from 4 to 9, so a row's position cannot stand for its code; the search compares
// Number instead.
constexpr std::array<TNumberCaption, 6> kRestrictionCaptions{{
    {0, "0-NÃO HÁ"},
    {1, "1-ALIENAÇÃO FIDUCIÁRIA"},
    {2, "2-RESERVA DE DOMICÍLIO"},
    {3, "3-RESERVA DE DOMÍNIO"},
    {4, "4-PENHOR DE VEÍCULOS"},
    {9, "9-OUTRAS"},
}};

constexpr std::array<TNumberCaption, 7> kSpeciesCaptions{{
    {1, "01-PASSAGEIRO"},
    {2, "02-CARGA"},
    {3, "03-MISTO"},
    {4, "04-CORRIDA"},
    {5, "05-TRAÇÃO"},
    {6, "06-ESPECIAL"},
    {7, "07-COLEÇÃO"},
}};

// The array size must match the number of rows. Too many rows fail to compile, but too few leave
// zero-filled entries at the end, and number 0 would then find an empty caption instead of the
// fallback.
constexpr std::array<TNumberCaption, 26> kTypeCaptions{{
    {1, "01-BICICLETA"},         {2, "02-CICLOMOTOR"},        {3, "03-MOTONETA"},
    {4, "04-MOTOCICLETA"},       {5, "05-TRICICLO"},          {6, "06-AUTOMÓVEL"},
    {7, "07-MICROONIBUS"},       {8, "08-ONIBUS"},            {9, "09-BONDE"},
    {10, "10-REBOQUE"},          {11, "11-SEMI-REBOQUE"},     {12, "12-CHARRETE"},
    {13, "13-CAMIONETA"},        {14, "14-CAMINHÃO"},         {15, "15-CARROÇA"},
    {16, "16-CARRO DE MÃO"},     {17, "17-CAMINHÃO TRATOR"},  {18, "18-TRATOR DE RODAS"},
    {19, "19-TRATOR DE ESTEIRAS"}, {20, "20-TRATOR MISTO"},   {21, "21-QUADRICICLO"},
    {22, "22-CHASSI/PLATAFORMA"}, {23, "23-CAMINHONETE"},     {24, "24-SIDE-CAR"},
    {25, "25-UTILITÁRIO"},       {26, "26-MOTOR-CASA"},
}};

constexpr std::array<TNumberCaption, 16> kColorCaptions{{
    {1, "01-AMARELO"},  {2, "02-AZUL"},    {3, "03-BEGE"},      {4, "04-BRANCA"},
    {5, "05-CINZA"},    {6, "06-DOURADA"}, {7, "07-GRENÁ"},     {8, "08-LARANJA"},
    {9, "09-MARROM"},   {10, "10-PRATA"},  {11, "11-PRETA"},    {12, "12-ROSA"},
    {13, "13-ROXA"},    {14, "14-VERDE"},  {15, "15-VERMELHA"}, {16, "16-FANTASIA"},
}};

// There must be no row for 0, because DecimalOrZero returns 0 for unreadable text; such text then
// reaches the fallback. The colour table depends on the same gap.
constexpr std::array<TNumberCaption, 18> kFuelCaptions{{
    {1, "01-ÁLCOOL"},
    {2, "02-GASOLINA"},
    {3, "03-DIESEL"},
    {4, "04-GASOGÊNIO"},
    {5, "05-GÁS METANO"},
    {6, "06-ELETRICO/F INTERNA"},
    {7, "07-ELETRICO/F EXTERNA"},
    {8, "08-GASOLINA/GNC"},
    {9, "09-ÁLCOOL/GNC"},
    {10, "10-DIESEL / GNC"},
    {11, "11-VIDE CAMPO OBSERVAÇÃO"},
    {12, "12-ÁLCOOL/GNV"},
    {13, "13-GASOLINA/GNV"},
    {14, "14-DIESEL/GNV"},
    {15, "15-GÁS NATURAL VEICULAR"},
    {16, "16-ÁLCOOL/GASOLINA"},
    {17, "17-GASOLINA/ÁLCOOL/GNV"},
    {18, "18-GASOLINA/ELÉTRICO"},
}};

}  // namespace

std::string VehicleOperationCaption(TvogTipoOperacao value) { return LookupCodeByEnum(value, kOperationCaptions); }

std::string VehicleConditionCaption(TvogCondicaoVeiculo value) {
    return LookupCodeByEnum(value, kConditionCaptions);
}

std::string WeaponTypeCaption(TvogTipoArma value) { return LookupCodeByEnum(value, kWeaponCaptions); }

std::string VehicleTypeCaption(int value) {
    return NumberCaption(kTypeCaptions, value, std::to_string(value), kNaoDefinido);
}

std::string VehicleSpeciesCaption(int value) {
    return NumberCaption(kSpeciesCaptions, value, std::to_string(value), kNaoDefinida);
}

std::string VehicleRestrictionCaption(int value) {
    return NumberCaption(kRestrictionCaptions, value, std::to_string(value), kNaoDefinido);
}

// The code is passed twice: as a number for the search and unchanged for the fallback. "2" and
// "02" both give "02-GASOLINA", while "99" gives "99NÃO DEFINIDO".
std::string VehicleFuelCaption(std::string_view code) {
    return NumberCaption(kFuelCaptions, DecimalOrZero(code), code, kNaoDefinido);
}

std::string VehicleColorCaption(std::string_view code) {
    return NumberCaption(kColorCaptions, DecimalOrZero(code), code, kNaoDefinida);
}

// Unlike the numbered captions, the fallback drops the received value: "r" gives just "NÃO
// DEFINIDA".
std::string VehicleVinCaption(std::string_view value) {
    if (value == "R") return "R-REMARCADO";
    if (value == "N") return "N-NORMAL";
    return std::string(kNaoDefinida);
}

std::string ModalidadeFreteCaption(TvogModalidadeFrete value, TvogVersaoDF version) {
    // The comparison relies on TvogVersaoDF listing versions in ascending order: ve310 takes the
    // older wording and ve400 the newer.
    return LookupCodeByEnum(value, version < ve400 ? kFreightCaptions : kFreightCaptions400);
}

}  // namespace vrel
