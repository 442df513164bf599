// Printed captions of vehicle, weapon and freight codes.
#include "nfe_model/NFeCaptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vrel {
namespace {

using Cases = std::initializer_list<std::pair<std::string, std::string>>;

// The pairs live until the call ends, which is long enough because the loop keeps none of them.
// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong captions of a
// table.
void ExpectAll(Cases cases) {
    std::size_t i = 0;
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want) << "case #" << i++;
}

// The number in front is the value's code, not its place in the list: toOutros prints 0 while the
// three kinds of sale take 1 to 3.
TEST(CaptionsEnumerations, EveryValueHasItsCaption) {
    ExpectAll({
        {VehicleOperationCaption(toVendaConcessionaria), "1-VENDA CONCESSIONÁRIA"},
        {VehicleOperationCaption(toFaturamentoDireto), "2-FAT. DIRETO CONS. FINAL"},
        {VehicleOperationCaption(toVendaDireta), "3-VENDA DIRETA"},
        {VehicleOperationCaption(toOutros), "0-OUTROS"},
        {VehicleConditionCaption(cvAcabado), "1-ACABADO"},
        {VehicleConditionCaption(cvInacabado), "2-INACABADO"},
        {VehicleConditionCaption(cvSemiAcabado), "3-SEMI-ACABADO"},
        {WeaponTypeCaption(taUsoPermitido), "0-USO PERMITIDO"},
        {WeaponTypeCaption(taUsoRestrito), "1-USO RESTRITO"},
    });
}

// A known number prints its caption after a dash, padded to two digits for species and types: 1
// gives 01-PASSAGEIRO. An unknown one stands unpadded and without a dash before the fallback text,
// so 0 gives 0NÃO DEFINIDA and -1 keeps its sign. Restriction codes have a gap between 4 and 9,
// hence the cases 5 and 8.
TEST(CaptionsNumbers, KnownAndUnknownNumbers) {
    ExpectAll({
        {VehicleRestrictionCaption(0), "0-NÃO HÁ"},
        {VehicleRestrictionCaption(1), "1-ALIENAÇÃO FIDUCIÁRIA"},
        {VehicleRestrictionCaption(4), "4-PENHOR DE VEÍCULOS"},
        {VehicleRestrictionCaption(9), "9-OUTRAS"},
        {VehicleRestrictionCaption(5), "5NÃO DEFINIDO"},
        {VehicleRestrictionCaption(8), "8NÃO DEFINIDO"},
        {VehicleRestrictionCaption(-1), "-1NÃO DEFINIDO"},
        {VehicleSpeciesCaption(1), "01-PASSAGEIRO"},
        {VehicleSpeciesCaption(5), "05-TRAÇÃO"},
        {VehicleSpeciesCaption(7), "07-COLEÇÃO"},
        {VehicleSpeciesCaption(0), "0NÃO DEFINIDA"},
        {VehicleSpeciesCaption(8), "8NÃO DEFINIDA"},
        {VehicleTypeCaption(1), "01-BICICLETA"},
        {VehicleTypeCaption(6), "06-AUTOMÓVEL"},
        {VehicleTypeCaption(14), "14-CAMINHÃO"},
        {VehicleTypeCaption(22), "22-CHASSI/PLATAFORMA"},
        {VehicleTypeCaption(26), "26-MOTOR-CASA"},
        {VehicleTypeCaption(0), "0NÃO DEFINIDO"},
        {VehicleTypeCaption(27), "27NÃO DEFINIDO"},
    });
}

// Codes match by number, so "2" and "02" both give 02-AZUL, but the fallback repeats the text as
// received. The twenty nines do not fit an int and must neither throw nor wrap round to a known
// colour.
TEST(CaptionsCodeTexts, ReadAsNumbersAndEchoedWhenUnknown) {
    ExpectAll({
        {VehicleColorCaption("02"), "02-AZUL"},
        {VehicleColorCaption("2"), "02-AZUL"},
        {VehicleColorCaption("07"), "07-GRENÁ"},
        {VehicleColorCaption("16"), "16-FANTASIA"},
        {VehicleColorCaption("XX"), "XXNÃO DEFINIDA"},
        {VehicleColorCaption("17"), "17NÃO DEFINIDA"},
        {VehicleColorCaption(""), "NÃO DEFINIDA"},
        // Not a whole number: counts as 0, which has no caption.
        {VehicleColorCaption("2x"), "2xNÃO DEFINIDA"},
        {VehicleColorCaption("99999999999999999999"), "99999999999999999999NÃO DEFINIDA"},
        {VehicleFuelCaption("01"), "01-ÁLCOOL"},
        {VehicleFuelCaption("10"), "10-DIESEL / GNC"},
        {VehicleFuelCaption("11"), "11-VIDE CAMPO OBSERVAÇÃO"},
        {VehicleFuelCaption("18"), "18-GASOLINA/ELÉTRICO"},
        {VehicleFuelCaption("19"), "19NÃO DEFINIDO"},
        {VehicleFuelCaption("0"), "0NÃO DEFINIDO"},
    });
}

// The whole text must match, so "RN" is not read as R. Unlike the numbered codes, an unknown text
// is not echoed.
TEST(CaptionsCodeTexts, VinConditionIsCaseSensitive) {
    ExpectAll({
        {VehicleVinCaption("R"), "R-REMARCADO"},
        {VehicleVinCaption("N"), "N-NORMAL"},
        {VehicleVinCaption("r"), "NÃO DEFINIDA"},
        {VehicleVinCaption(""), "NÃO DEFINIDA"},
        {VehicleVinCaption("RN"), "NÃO DEFINIDA"},
    });
}

// The new wording starts with ve400; ve310 still prints the same text as ve200.
TEST(CaptionsFreight, WordingDependsOnTheLayoutVersion) {
    ExpectAll({
        {ModalidadeFreteCaption(mfContaEmitente, ve200), "0 - EMITENTE"},
        {ModalidadeFreteCaption(mfContaEmitente, ve310), "0 - EMITENTE"},
        {ModalidadeFreteCaption(mfContaEmitente, ve400), "0 - REMETENTE"},
        {ModalidadeFreteCaption(mfContaDestinatario, ve310), "1 - DEST/REM"},
        {ModalidadeFreteCaption(mfContaDestinatario, ve400), "1 - DESTINATARIO"},
    });
    // These captions must stay the same in all four versions, so each is stored once and tried
    // against each version.
    const std::pair<TvogModalidadeFrete, const char*> unchanged[] = {
        {mfContaTerceiros, "2 - TERCEIROS"},
        {mfProprioRemetente, "3 - PROP/REMT"},
        {mfProprioDestinatario, "4 - PROP/DEST"},
        {mfSemFrete, "9 - SEM FRETE"},
    };
    // Four values by four versions give 16 checks; the number added to the message tells which
    // version failed.
    for (const auto& [value, caption] : unchanged)
        for (TvogVersaoDF version : {ve200, ve300, ve310, ve400})
            EXPECT_EQ(ModalidadeFreteCaption(value, version), caption) << static_cast<int>(version);
}

}  // namespace
}  // namespace vrel
