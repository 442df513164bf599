/*
 * Turns a numeric state code into its two-letter abbreviation by scanning a compile-time table
 * from the top, so 35 gives "SP".
 */
#include "foundation/FiscalCodes.h"

#include <array>

namespace vrel {

namespace {

struct TUfCode {
    int Code;
    std::string_view Abbrev;
};

// The 27 federative units with their IBGE codes.
constexpr std::array<TUfCode, 27> kUfCodes{{
    {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
    {32, "ES"}, {52, "GO"}, {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"},
    {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"}, {33, "RJ"}, {24, "RN"}, {43, "RS"},
    {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"},
}};

}  // namespace

std::string UfAbbrevByCode(int code) {
    for (const TUfCode& uf : kUfCodes)
        if (uf.Code == code) return std::string(uf.Abbrev);
    // No row matched, as with 0 or 99: the caller gets an empty text and no error.
    return {};
}

}  // namespace vrel
