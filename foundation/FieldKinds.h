// Field kinds of the fiscal XML layouts and the output formats of the XML writer.
// The kind of a field fixes how its value is written (number and date formats,
// sizes) and how it is read back.
#pragma once

#include <cstdint>

namespace vrel {

enum TvogTipoCampo : std::uint8_t {
    tcStr,
    tcInt,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe5,
    tcDe6,
    tcDe7,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBoolStr,
    tcStrOrig,
    tcNumStr,
    tcInt64,
    tcDe1,
    tcDatBol
};

// Output format of the XML writer: the XML document or its TXT twin.
enum TvogFormatoGravacao : std::uint8_t { fgXML, fgTXT };

}  // namespace vrel
