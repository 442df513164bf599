/*
 * Converts layout and QR-code versions to numbers, maps numbers back to layout versions, and gives
 * the document prefix of a model.
 */
#include "nfe_model/NFeCodes.h"

namespace vrel {

std::string ModeloDFToDocPrefix(TvogModeloDF model) { return model == moNFCe ? "NFCe" : "NFe"; }

double VersaoDFToNumber(TvogVersaoDF version) {
    switch (version) {
        case ve200: return 2.0;
        case ve300: return 3.0;
        case ve310: return 3.1;
        case ve400: return 4.0;
    }
    return 0;
}

TvogVersaoDF NumberToVersaoDF(bool& ok, double number) {
    ok = true;
    // Values between versions round down: 3.05 gives ve300 and 3.9 gives ve310.
    if (number < 3.0) return ve200;
    if (number < 3.1) return ve300;
    if (number < 4.0) return ve310;
    return ve400;
}

double VersaoQrCodeToNumber(TvogVersaoQrCode version) {
    switch (version) {
        case veqr000: return 0;
        case veqr100: return 1.0;
        case veqr200: return 2.0;
    }
    return 0;
}

}  // namespace vrel
