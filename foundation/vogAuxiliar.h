// Small stateless routines of the fiscal layouts: state codes and
// abbreviations, the 44-digit access key (check digit, validation, fields),
// the numeric codes an access key must avoid, the preparation and decoding of
// XML field texts, the code lists the writers check fields against, a few
// generic helpers, and the time-zone rules that decide the UTC offset of the
// date-times written in fiscal documents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/DateTime.h"

namespace vrel {

// ---- States ----------------------------------------------------------------
// IBGE numeric codes and two-letter abbreviations (UF). 90 and 91 both stand
// for DF (code to abbreviation only); "EX" (abroad) is valid but has no code.

// "" for a code that is not a state code.
std::string UfCodeToAbbrev(int code);
// 0 for "EX", lower case, unknown or empty abbreviations.
int UfAbbrevToCode(std::string_view uf);
bool IsValidUfCode(int code);
// The 27 abbreviations and "EX"; case-sensitive.
bool IsValidUfAbbrev(std::string_view uf);

// ---- Access key --------------------------------------------------------------
// 44 digits: cUF (2), YYMM (4), issuer CNPJ/CPF (14), model (2), series (3),
// number (9), emission type (1), numeric code (8), check digit (1). Only the
// digits of the text count: a key written with blanks or dots between its
// groups is the same key.

// Check digit (modulus 11, weights 2..9 from the right) of the first 43
// digits; true only when the text holds exactly 43 digits. `digit` is 0 when
// fewer than 43 digits are present. Allocation-free.
bool CalcAccessKeyCheckDigit(std::string_view key43, int& digit);
// 44 digits, right check digit, valid state code, valid YYMM and a valid
// issuer CPF or CNPJ. Allocation-free.
bool IsValidAccessKey(std::string_view key);
// Four digits whose last two form a month 01-12.
bool IsValidYearMonth(std::string_view yymm);

// Characters 21-22 of the key text as given.
std::string ModelFromAccessKey(std::string_view key);
// The integer extractors read the digits-only key and give 0 where the field
// is not numeric. Model 59 keeps a 9-digit equipment number as its series and
// a 6-digit numeric code; model 66 a 7-digit numeric code.
int UfCodeFromAccessKey(std::string_view key);
int SeriesFromAccessKey(std::string_view key);
int NumericCodeFromAccessKey(std::string_view key);
int EmissionTypeFromAccessKey(std::string_view key);
int CheckDigitFromAccessKey(std::string_view key);
// The issuer's CNPJ (14 digits) or CPF (11 digits), chosen by model,
// emission type and series.
std::string IssuerDocumentFromAccessKey(std::string_view key);

// ---- Numeric codes ----------------------------------------------------------
// Codes that a generated numeric code (cNF) must avoid: row 0 for 7-digit
// codes, row 1 for 8-digit codes.
inline constexpr std::array<std::array<std::int32_t, 20>, 2> ForbiddenRandomCodes = {{
    {0, 1111111, 2222222, 3333333, 4444444, 5555555, 6666666, 7777777, 8888888, 9999999, 1234567, 2345678,
     3456789, 4567890, 5678901, 6789012, 7890123, 8901234, 9012345, 123456},
    {0, 11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999, 12345678,
     23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567},
}};

// False when the code equals the document number or a forbidden code of the
// row for `digits` (7 or 8; other counts have no row to scan).
bool IsAcceptableRandomCode(std::int32_t code, std::int32_t documentNumber, int digits);

// ---- XML field text ------------------------------------------------------------

// Prepares a value for an XML field: optional accent stripping, entity
// encoding of & < > " ', optional collapsing of double blanks, optional line
// break replacement, then trimming of blanks and control characters.
std::string CleanXmlText(bool collapseSpaces, const std::string& text, bool removeAccents, bool replaceLineBreaks,
                         const std::string& lineBreak);
// The characters an XML text stands for: the five predefined entities
// (&amp; &lt; &gt; &quot; &apos;) and the character references ("&#233;",
// "&#xE9;", any number of digits) decoded, each once, in one pass ("&amp;lt;"
// gives "&lt;"). A reference to a value XML cannot hold is not decoded and
// stays as written, like any other "&". Nothing else changes: no trimming,
// and "<![CDATA[" is text like any other.
std::string DecodeXmlCharacters(std::string_view text);
// Turns the text of an XML field or attribute back into plain text: CDATA
// sections are unwrapped and taken as they stand, the text outside them is
// decoded as DecodeXmlCharacters does; then the text is trimmed.
std::string DecodeXmlText(std::string_view text);

// Whether an XML 1.0 document may hold the character at all (escaped or not).
bool IsXmlChar(char32_t c);
// The text without the characters an XML 1.0 document cannot hold (control
// characters other than tab, LF and CR, U+FFFE and U+FFFF); byte sequences
// that are not UTF-8 become U+FFFD. A text without such characters is
// returned as it is (moved, not copied, when the caller passes an rvalue).
std::string XmlCharsOnly(std::string text);

// ---- Code lists and field checks ---------------------------------------------

// 1 when listed, 0 when not listed but its check digit holds, -1 otherwise.
std::int16_t CheckCountryCode(std::int32_t code);
// An item of the national municipal service list written without its dot.
bool IsServiceListItem(std::int32_t item);
// A 7-digit IBGE municipality code with a valid check digit (a few listed
// codes are accepted as they are); 9999999 (abroad) is valid.
bool IsValidMunicipalityCode(std::int32_t code);
// Referenced paper-invoice model: 1, and from layout 4.00 on also 2.
bool IsValidReferencedModel(std::int32_t model, double layoutVersion);
bool IsValidSuframaCode(std::string_view text);
bool IsValidCnpj(const std::string& text);
bool IsValidCpf(const std::string& text);
bool IsValidCpfOrCnpj(const std::string& text);
bool IsValidGtin(const std::string& text);
bool IsValidGtinPrefix(const std::string& text);
bool IsValidStateRegistration(const std::string& ie, const std::string& uf);

// ---- Generic helpers ------------------------------------------------------------

// The rightmost `width` characters of width zeros followed by the value
// (7 at 3 gives "007"; 12345 at 4 gives "2345").
std::string IntToFixedWidth(std::int64_t value, int width);
// A copy of a when the condition holds, else of b.
template <typename T>
T ChooseVariant(bool condition, const T& a, const T& b) {
    return condition ? a : b;
}
// A non-empty text of digits 0-9 only.
bool IsDigitsText(std::string_view text);
// Whether "|" followed by one of the items of `list` ("|a|b|c|") occurs in
// "|" followed by the text; for a text without "|" that is a prefix test.
bool StartsWithListedItem(std::string_view text, std::string_view list);
// 1-based position (in characters) of the first occurrence of sub that starts
// at or after offset; 0 when none or when sub is empty.
int PosFrom(std::string_view sub, std::string_view text, int offset);

// ---- Time zones ------------------------------------------------------------------

enum TTimeZoneModoDeteccao : std::uint8_t { tzSistema, tzVOG, tzManual };

// Where the UTC offset of written date-times comes from: the computer's zone
// (tzSistema), the fixed state table with the former daylight-saving periods
// (tzVOG), or an offset typed by the user (tzManual, TimeZoneStr).
// TimeZoneStr is empty unless the mode is tzManual.
class TTimeZoneConf : public TPersistent {
public:
    TTimeZoneConf() = default;
    TTimeZoneConf(const TTimeZoneConf&) = delete;
    TTimeZoneConf& operator=(const TTimeZoneConf&) = delete;

    // From another TTimeZoneConf: copies both fields directly (no
    // validation). Any other source changes nothing and raises nothing.
    void Assign(const TPersistent& Source) override;

    TTimeZoneModoDeteccao ModoDeteccao() const { return FModoDeteccao; }
    void SetModoDeteccao(TTimeZoneModoDeteccao value);
    const std::string& TimeZoneStr() const { return FTimeZoneStr; }
    // Validates a manual offset such as "-03:00"; throws Exception with a
    // Portuguese message when it is malformed (the previous text stays).
    void SetTimeZoneStr(const std::string& value);

private:
    TTimeZoneModoDeteccao FModoDeteccao = tzSistema;
    std::string FTimeZoneStr;
};

// The process-wide setting that decides the offsets of written documents
// (created on first use, mode tzSistema). Not synchronised: documents are
// written on one thread at a time.
TTimeZoneConf& SharedTimeZoneConf();

// The offset text ("-03:00") for a state at a date-time, by the shared
// setting's mode (read at every call).
std::string TimeZoneOffsetForState(const std::string& uf, TDateTime dateTime);
// The fixed state table with the former daylight-saving periods.
std::string StateTimeZoneByTable(const std::string& uf, TDateTime dateTime);
// The computer's current UTC offset, "+hh:mm" / "-hh:mm".
std::string SystemTimeZoneOffset();
// Whether the state observed daylight saving at the date-time (periods from
// the third Sunday of October to the third Sunday of February, a week later
// in carnival years, up to the season 2018/2019; none afterwards).
bool IsSummerTimeForState(const std::string& uf, TDateTime dateTime);

// "yyyy-mm-ddThh:nn:ss" (no fraction, no offset).
std::string FormatIsoDateTime(TDateTime dateTime);
// FormatIsoDateTime followed directly by the offset text.
std::string DateTimeWithZone(const std::string& offset, TDateTime dateTime);

struct TStateDateTimeZone {
    TDateTime DateTime;
    std::string Offset;
};
// The date-time unchanged with TimeZoneOffsetForState(uf, dateTime).
TStateDateTimeZone StateDateTimeAndZone(const std::string& uf, TDateTime dateTime);
std::string FormatStateDateTime(const std::string& uf, TDateTime dateTime);
// An invalid code gives an empty abbreviation, which the table takes as DF.
std::string FormatStateDateTimeByCode(int ufCode, TDateTime dateTime);
// The date-time with its own offset when it has one (kept from a document
// read), else FormatStateDateTimeByCode.
std::string FormatDateTimeKeepingOffset(int ufCode, TDateTime dateTime, const std::string& offset);
// The state's local date-time: the given date-time unchanged.
TDateTime StateDateTime(const std::string& uf, TDateTime dateTime);
TDateTime StateDateTimeByCode(int ufCode, TDateTime dateTime);

}  // namespace vrel
