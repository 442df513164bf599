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

// Decimal places of a decimal field kind (tcDe1 .. tcDe10); 0 for any other kind.
constexpr int DecimalPlaces(TvogTipoCampo tipo) {
    switch (tipo) {
        case tcDe1: return 1;
        case tcDe2: return 2;
        case tcDe3: return 3;
        case tcDe4: return 4;
        case tcDe5: return 5;
        case tcDe6: return 6;
        case tcDe7: return 7;
        case tcDe8: return 8;
        case tcDe10: return 10;
        default: return 0;
    }
}

// Output format of the XML writer: the XML document or its TXT twin.
enum TvogFormatoGravacao : std::uint8_t { fgXML, fgTXT };

}  // namespace vrel
