// Number, money and date conventions used by the formatting and parsing
// routines (FormatFloat, FormatDateTime, StrToFloat, StrToDate ...).
//
// A TFormatSettings value is always passed explicitly; routines that take one
// default to DefaultFormatSettings(), the process-wide conventions read once
// from the POSIX locale of the process environment. Where that locale is C or
// POSIX (no locale chosen), Brazilian conventions apply. Nothing here is ever
// swapped globally: to format with other separators, copy a settings value and
// change the copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrel {

// A default-constructed value holds the Brazilian conventions.
struct TFormatSettings {
    // Separators are single characters. A locale whose separator is not ASCII
    // (a no-break space as thousands separator, say) is mapped to the nearest
    // ASCII character (a plain space).
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ';';

    // Date and time patterns in the FormatDateTime language; "/" and ":" in
    // them stand for DateSeparator and TimeSeparator.
    std::string ShortDateFormat = "dd/MM/yyyy";
    std::string LongDateFormat = "dddd, d' de 'MMMM' de 'yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    // Index 0 is January / Sunday.
    std::array<std::string, 12> ShortMonthNames{"jan", "fev", "mar", "abr", "mai", "jun",
                                                "jul", "ago", "set", "out", "nov", "dez"};
    std::array<std::string, 12> LongMonthNames{"janeiro", "fevereiro", "março",    "abril",
                                               "maio",    "junho",     "julho",    "agosto",
                                               "setembro", "outubro",  "novembro", "dezembro"};
    std::array<std::string, 7> ShortDayNames{"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
    std::array<std::string, 7> LongDayNames{"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                            "quinta-feira", "sexta-feira",   "sábado"};

    // Money: CurrencyFormat 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; NegCurrFormat is
    // one of the sixteen negative layouts (0 "($1)" ... 9 "-$ 1" ... 15 "(1 $)").
    std::string CurrencyString = "R$";
    std::uint8_t CurrencyFormat = 2;
    std::uint8_t NegCurrFormat = 9;
    std::uint8_t CurrencyDecimals = 2;

    // Two-digit years read by StrToDate fall within this many years before
    // the current year and (100 - window) after it; 0 means the current century.
    int TwoDigitYearCenturyWindow = 50;
};

// Brazilian conventions: "," decimals, "." thousands, "dd/MM/yyyy",
// "hh:mm:ss", Portuguese month and day names, "R$".
TFormatSettings BrazilianFormatSettings();

// Fixed, locale-independent conventions: "." decimals, "," thousands,
// "MM/dd/yyyy", "hh:nn:ss", English names. Use it for machine-readable text.
TFormatSettings InvariantFormatSettings();

// The conventions of a named POSIX locale ("pt_BR.UTF-8", "en_US.UTF-8"):
// separators, date and time patterns, names and currency from the C library's
// locale data. "C", "POSIX", "C.UTF-8" and names the system does not know give
// BrazilianFormatSettings().
TFormatSettings FormatSettingsForLocale(const std::string& localeName);

// The process-wide defaults: for numbers and money the locale chosen by the
// environment for LC_NUMERIC / LC_MONETARY, for dates LC_TIME (LC_ALL, then
// the category's variable, then LANG). Computed once, on first use; immutable.
const TFormatSettings& DefaultFormatSettings();

}  // namespace vrel
