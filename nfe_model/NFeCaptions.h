// Printed captions (code followed by its meaning, in capitals) of vehicle,
// weapon and freight codes, for the invoice document.
#pragma once

#include "nfe_model/NFeCodes.h"

#include <string>
#include <string_view>

namespace vrel {

std::string VehicleOperationCaption(TvogTipoOperacao value);
std::string VehicleConditionCaption(TvogCondicaoVeiculo value);
std::string WeaponTypeCaption(TvogTipoArma value);

// Integer codes; an unknown number gives the number followed directly by
// "NÃO DEFINIDO" / "NÃO DEFINIDA".
std::string VehicleTypeCaption(int value);
std::string VehicleSpeciesCaption(int value);
std::string VehicleRestrictionCaption(int value);

// Code texts read as decimal integers (a text that is not one counts as 0); an
// unknown number gives the text unchanged followed directly by "NÃO DEFINIDO" /
// "NÃO DEFINIDA".
std::string VehicleFuelCaption(std::string_view code);
std::string VehicleColorCaption(std::string_view code);

// VIN condition: "R" and "N" (case-sensitive).
std::string VehicleVinCaption(std::string_view value);

// Freight responsibility; the wording of the first two values changed with
// layout version 4.00.
std::string ModalidadeFreteCaption(TvogModalidadeFrete value, TvogVersaoDF version);

}  // namespace vrel
