/*
 * Builds the settings that steer number, money and date texts, starting from Brazilian defaults
 * and laying the system locale over them. ApplyLocale opens a named locale for chosen categories
 * and hands it to the matching Apply function, which reads nl_langinfo_l and translates strftime
 * patterns into the FormatDateTime language. A C or unknown locale changes nothing, so the
 * defaults stay. DefaultFormatSettings picks the locale names from the environment, category by
 * category, and keeps the result for the life of the process.
 */
#include "platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

namespace vrel {

namespace {

// Day names start with Sunday, the order FormatDateTime expects when it indexes with DayOfWeek -
// 1.
void FillEnglishNames(TFormatSettings& s) {
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
}

// ApplyLocale refuses these names, so an environment without a real locale keeps the Brazilian
// defaults instead of taking on the C conventions.
bool IsCLocaleName(std::string_view name) {
    if (name.empty() || name == "C" || name == "POSIX") return true;
    // "C.UTF-8", "C.utf8": the C conventions with another character set.
    return name.size() > 2 && name[0] == 'C' && name[1] == '.';
}

// A locale separator as one ASCII character: multi-byte separators (no-break
// spaces) become a plain space; an empty one keeps the fallback.
char SeparatorChar(const char* text, char fallback) {
    if (!text || !*text) return fallback;
    // The cast matters where char is signed: the lead byte of a UTF-8 character would be negative
    // and pass the test below as ASCII.
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return static_cast<char>(c);
    return ' ';
}

// Translates a strftime date pattern ("%d/%m/%Y", "%m/%d/%y", "%Y-%m-%d")
// into the FormatDateTime language, with "/" standing for the separator.
std::string DatePatternFromStrftime(std::string_view fmt, char& separator) {
    // "%d.%m.%Y" becomes "dd/MM/yyyy" with separator "."; FormatDateTime puts the "." back
    // wherever the pattern has "/".
    std::string out;
    separator = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '%' && i + 1 < fmt.size()) {
            char spec = fmt[++i];
            // The modifiers E, O and - are skipped, so "%-d" gives "dd" just like "%d".
            if ((spec == 'E' || spec == 'O' || spec == '-') && i + 1 < fmt.size()) spec = fmt[++i];
            switch (spec) {
                case 'd': out += "dd"; break;
                case 'e': out += "d"; break;
                case 'm': out += "MM"; break;
                case 'y': out += "yy"; break;
                case 'Y': out += "yyyy"; break;
                case 'b': case 'h': out += "MMM"; break;
                case 'B': out += "MMMM"; break;
                case 'a': out += "ddd"; break;
                case 'A': out += "dddd"; break;
                // A conversion that stands for a whole date brings its own separator, which counts
                // unless an earlier one was found.
                case 'D': out += "MM/dd/yy"; if (!separator) separator = '/'; break;
                case 'F': out += "yyyy/MM/dd"; if (!separator) separator = '-'; break;
                default: break;
            }
        } else if (c == '.' || c == '/' || c == '-') {
            // The first separator found wins. A different one later on stays literal: "%d-%m.%Y"
            // gives "dd/MM.yyyy" with "-".
            if (!separator) separator = c;
            out.push_back(c == separator ? '/' : c);
        } else {
            out.push_back(c);
        }
    }
    if (!separator) separator = '/';
    // Trailing separators of patterns such as "%d.%m.%Y." carry no date part.
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Works like the date translation, with ":" standing for the separator: "%H.%M.%S" gives
// "hh:nn:ss" and ".".
std::string TimePatternFromStrftime(std::string_view fmt, char& separator) {
    std::string out;
    separator = 0;
    bool twelveHour = false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '%' && i + 1 < fmt.size()) {
            char spec = fmt[++i];
            if ((spec == 'E' || spec == 'O' || spec == '-') && i + 1 < fmt.size()) spec = fmt[++i];
            switch (spec) {
                case 'H': out += "hh"; break;
                case 'k': out += "h"; break;
                case 'I': out += "hh"; twelveHour = true; break;
                case 'l': out += "h"; twelveHour = true; break;
                // Minutes are written nn, since mm would depend on an hour standing before it.
                case 'M': out += "nn"; break;
                case 'S': out += "ss"; break;
                // FormatDateTime replaces AMPM with TimeAMString or TimePMString, and its presence
                // also switches the hours before it to the 12-hour clock.
                case 'p': case 'P': out += "AMPM"; twelveHour = true; break;
                case 'T': out += "hh:nn:ss"; if (!separator) separator = ':'; break;
                case 'R': out += "hh:nn"; if (!separator) separator = ':'; break;
                case 'r': out += "hh:nn:ss AMPM"; twelveHour = true; if (!separator) separator = ':'; break;
                // Other conversions add nothing. For "%H:%M:%S %Z" that leaves a blank at the end,
                // which is trimmed before returning.
                default: break;
            }
        } else if (c == ':' || c == '.') {
            if (!separator) separator = c;
            out.push_back(c == separator ? ':' : c);
        } else {
            out.push_back(c);
        }
    }
    if (!separator) separator = ':';
    (void)twelveHour;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The short time pattern: the long one without its seconds.
std::string WithoutSeconds(std::string pattern) {
    // "hh:nn:ss AMPM" becomes "hh:nn AMPM". A pattern without ":ss" comes back unchanged, so the
    // short and long forms are then the same.
    const auto pos = pattern.find(":ss");
    if (pos != std::string::npos) pattern.erase(pos, 3);
    return pattern;
}

// The locale name POSIX chooses for a category: LC_ALL, then the category's
// own variable, then LANG.
std::string EnvLocaleName(const char* categoryVariable) {
    for (const char* var : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* v = std::getenv(var);
        // A variable set to an empty text counts as unset. With LC_ALL empty, LC_TIME
        // "de_DE.UTF-8" and LANG "en_US.UTF-8", times follow de_DE.
        if (v && *v) return v;
    }
    return "C";
}

void ApplyNumeric(TFormatSettings& s, locale_t loc) {
    // Must be set first, because the thousand and list separators are chosen around it.
    s.DecimalSeparator = SeparatorChar(nl_langinfo_l(RADIXCHAR, loc), '.');
    s.ThousandSeparator = SeparatorChar(nl_langinfo_l(THOUSEP, loc), s.DecimalSeparator == ',' ? '.' : ',');
    // A locale may name the same character for both, which would make numbers ambiguous; the
    // thousand separator gives way.
    if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
    // With a decimal comma a list needs ";", or "1,5" could be one number or two.
    s.ListSeparator = s.DecimalSeparator == ',' ? ';' : ',';
}

void ApplyMonetary(TFormatSettings& s, locale_t loc) {
    // CRNCYSTR: the symbol preceded by "-" (before the value), "+" (after it)
    // or "." (in place of the radix).
    const char* crncy = nl_langinfo_l(CRNCYSTR, loc);
    // At least one byte must follow the position mark, or there is no symbol and the currency
    // settings stay as they were. "-R$" gives the symbol "R$" placed before the value; a "." mark
    // is treated like "-".
    if (crncy && crncy[0] && crncy[1]) {
        s.CurrencyString = crncy + 1;
        const bool before = crncy[0] != '+';
        s.CurrencyFormat = before ? 2 : 3;
        s.NegCurrFormat = before ? 9 : 8;
    }
    const char* frac = nl_langinfo_l(__FRAC_DIGITS, loc);
    // The item is a single byte holding a number, not a digit character. Locales that leave it
    // open store CHAR_MAX, which fails the test and keeps the old count; 0 is accepted.
    if (frac && static_cast<unsigned char>(frac[0]) <= 4) s.CurrencyDecimals = static_cast<std::uint8_t>(frac[0]);
}

void ApplyTime(TFormatSettings& s, locale_t loc) {
    char sep = '/';
    s.ShortDateFormat = DatePatternFromStrftime(nl_langinfo_l(D_FMT, loc), sep);
    s.DateSeparator = sep;
    // Fixed for every locale: the names in it are translated, the order of the parts is not.
    s.LongDateFormat = "dddd, d MMMM yyyy";
    char tsep = ':';
    std::string longTime = TimePatternFromStrftime(nl_langinfo_l(T_FMT, loc), tsep);
    // Covers a locale whose time format is empty or holds nothing this translation knows.
    if (longTime.empty()) longTime = "hh:nn:ss";
    s.TimeSeparator = tsep;
    s.LongTimeFormat = longTime;
    s.ShortTimeFormat = WithoutSeconds(longTime);
    const char* am = nl_langinfo_l(AM_STR, loc);
    const char* pm = nl_langinfo_l(PM_STR, loc);
    // Locales with a 24-hour clock often leave both texts empty; the English ones then keep ampm
    // patterns readable.
    s.TimeAMString = am && *am ? am : "AM";
    s.TimePMString = pm && *pm ? pm : "PM";
    // The item constants are listed one by one, so the loops do not rely on their values being
    // consecutive. DAY_1 is Sunday, as in the English table.
    static constexpr nl_item kMon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                         MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item kAbMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                           ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static constexpr nl_item kDay[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static constexpr nl_item kAbDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    for (int i = 0; i < 12; ++i) {
        s.LongMonthNames[i] = nl_langinfo_l(kMon[i], loc);
        s.ShortMonthNames[i] = nl_langinfo_l(kAbMon[i], loc);
    }
    for (int i = 0; i < 7; ++i) {
        s.LongDayNames[i] = nl_langinfo_l(kDay[i], loc);
        s.ShortDayNames[i] = nl_langinfo_l(kAbDay[i], loc);
    }
}

// Applies the categories of `mask` from the named locale; false when the
// name is a C locale or unknown to the system.
bool ApplyLocale(TFormatSettings& s, const std::string& name, int mask) {
    if (IsCLocaleName(name)) return false;
    // Opens a separate locale object and leaves the process locale alone. If the system cannot
    // supply the categories in mask, the result is null and s has not been touched.
    locale_t loc = newlocale(mask, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return false;
    // Categories outside mask hold C values in loc, so applying them would overwrite good
    // settings.
    if (mask & LC_NUMERIC_MASK) ApplyNumeric(s, loc);
    if (mask & LC_MONETARY_MASK) ApplyMonetary(s, loc);
    if (mask & LC_TIME_MASK) ApplyTime(s, loc);
    // The texts from nl_langinfo_l belong to loc, so it is freed after the Apply functions are
    // done.
    freelocale(loc);
    return true;
}

}  // namespace

TFormatSettings BrazilianFormatSettings() {
    return TFormatSettings{};  // the member defaults are the Brazilian conventions
}

// Fixed English conventions that depend neither on the environment nor on an installed locale.
// Fields not assigned here keep their member defaults.
TFormatSettings InvariantFormatSettings() {
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ListSeparator = ',';
    s.ShortDateFormat = "MM/dd/yyyy";
    // The writer prints the full month name for four or more letters, so MMMMM works like MMMM.
    s.LongDateFormat = "dddd, dd MMMMM yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.CurrencyString = "\xC2\xA4";  // the generic currency sign
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.CurrencyDecimals = 2;
    FillEnglishNames(s);
    return s;
}

// Takes the three categories from one named locale and ignores the environment. A name that cannot
// be used yields the plain Brazilian settings, with no error to the caller.
TFormatSettings FormatSettingsForLocale(const std::string& localeName) {
    TFormatSettings s = BrazilianFormatSettings();
    TFormatSettings fromLocale = s;
    if (ApplyLocale(fromLocale, localeName, LC_NUMERIC_MASK | LC_MONETARY_MASK | LC_TIME_MASK))
        return fromLocale;
    return s;
}

const TFormatSettings& DefaultFormatSettings() {
    // Filled on the first call, once even with several threads; later changes to the environment
    // have no effect. Being static, it can be handed out by reference as a default argument.
    static const TFormatSettings settings = [] {
        TFormatSettings s = BrazilianFormatSettings();
        // The categories are applied separately, so a missing locale for money does not stop dates
        // from following LC_TIME.
        ApplyLocale(s, EnvLocaleName("LC_NUMERIC"), LC_NUMERIC_MASK);
        ApplyLocale(s, EnvLocaleName("LC_MONETARY"), LC_MONETARY_MASK);
        ApplyLocale(s, EnvLocaleName("LC_TIME"), LC_TIME_MASK);
        return s;
    }();
    return settings;
}

}  // namespace vrel
