// Time-zone rules: the process-wide setting, the fixed state table with the
// former Brazilian daylight-saving periods, and the date-time formatters that
// join a date-time and its UTC offset.
#include <string>
#include <string_view>

#include "foundation/Quibutil.h"
#include "foundation/vogAuxiliar.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Chooses the UTC offset for a state and date-time and joins the two into ISO text. The formatters
// pass through TimeZoneOffsetForState, which reads the shared setting at each call and returns the
// computer's offset, the manual text or the table's answer; an offset already supplied bypasses
// that choice. The table combines the dot-delimited state lists here with season limits computed
// from Sundays and Easter. The shared setting must be configured before formatting, mode first and
// manual text second, because text set in another mode is discarded.
constexpr std::string_view kEstadosHorarioVerao = ".MT.MS.GO.MG.ES.RJ.SP.PR.SC.RS.DF.";
// MT and MS are also in the daylight-saving list, so they move to -03:00 in season, while AM, RR
// and RO stay at -04:00.
constexpr std::string_view kEstadosMenos4 = ".AM.RR.RO.MT.MS.";
constexpr std::string_view kEstadosMenos3 =
    ".AP.PA.MA.PI.TO.GO.CE.RN.PB.PE.AL.SE.BA.MG.ES.RJ.SP.PR.SC.RS.DF.";
constexpr std::string_view kEstadosMenos5 = ".AC.";

// Pascal's Pos: an empty pattern is never found.
bool Contains(std::string_view text, std::string_view sub) {
    // The emptiness test is needed because find reports an empty pattern at position 0.
    return !sub.empty() && text.find(sub) != std::string_view::npos;
}

// Characters of a text read as a signed integer; -99 when not a number.
int ReadOffsetPart(const std::string& part) {
    // The result -99 lies outside both the hour and the minute range, so SetTimeZoneStr refuses
    // unreadable parts with its range checks. Its parts have at most three characters, so the
    // value cannot overflow.
    std::size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    if (i >= part.size()) return -99;
    int value = 0;
    for (; i < part.size(); ++i) {
        if (part[i] < '0' || part[i] > '9') return -99;
        value = value * 10 + (part[i] - '0');
    }
    return negative ? -value : value;
}

// First Sunday among days 1-7 of a month.
TDateTime FirstSunday(int year, int month) {
    // Sunday is day 1 of DayOfWeek, and the loop ends after at most six steps.
    TDateTime day = EncodeDate(year, month, 1);
    while (DayOfWeek(day) != 1) day += 1;
    return day;
}

// Gauss's method, with the constants 24 and 5 that belong to 1900-2099; SummerEnd asks only for
// years before 2020. For 2015, a = 43 % 30 = 13 and b = 113 % 7 = 1, so a + b = 14 and Easter is 5
// April. Sums up to 9 still fall in March.
TDateTime EasterSunday(int year) {
    const int a = (19 * (year % 19) + 24) % 30;
    const int b = (2 * (year % 4) + 4 * (year % 7) + 6 * a + 5) % 7;
    return a + b <= 9 ? EncodeDate(year, 3, 22 + a + b) : EncodeDate(year, 4, a + b - 9);
}

// First day (00:00) of the daylight-saving period that starts in `year`.
TDateTime SummerStart(int year) {
    if (year <= 2017) return FirstSunday(year, 10) + 14;
    if (year == 2018) return FirstSunday(2018, 11);
    return 0;  // from 2019 on only the end decides
}

// Last moment (00:00 of its final Sunday) of the period that ends in `year`.
TDateTime SummerEnd(int year) {
    // With an end of 0 the test against the end fails for the years that IsSummerTimeForState lets
    // through, whatever the start is.
    if (year >= 2020) return 0;  // no period ends after 2019
    TDateTime end = FirstSunday(year, 2) + 14;
    // Carnival Sunday is 49 days before Easter. In 2015 that is 15 February, also the third
    // Sunday, so the period ends on 22 February.
    if (EasterSunday(year) - 49 == end) end += 7;  // carnival Sunday
    return end;
}

}  // namespace

// ---- TTimeZoneConf ---------------------------------------------------------------

void TTimeZoneConf::Assign(const TPersistent& Source) {
    const auto* other = dynamic_cast<const TTimeZoneConf*>(&Source);
    if (other == nullptr || other == this) return;
    // The setters would interfere here: switching to tzManual can fill in the system offset, and
    // SetTimeZoneStr discards text in the other modes.
    FModoDeteccao = other->FModoDeteccao;
    FTimeZoneStr = other->FTimeZoneStr;
}

// Setting the current mode again keeps a typed offset. Entering tzManual fills an empty text with
// the system offset, so that TimeZoneOffsetForState has something to return.
void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao value) {
    if (value == FModoDeteccao) return;
    FModoDeteccao = value;
    if (value != tzManual)
        FTimeZoneStr.clear();
    else if (FTimeZoneStr.empty())
        FTimeZoneStr = SystemTimeZoneOffset();
}

void TTimeZoneConf::SetTimeZoneStr(const std::string& value) {
    if (value == FTimeZoneStr) return;
    if (FModoDeteccao != tzManual) {
        FTimeZoneStr.clear();
        return;
    }
    if (Trim(value).empty()) {
        FTimeZoneStr = SystemTimeZoneOffset();
        return;
    }
    // Length and positions are counted in characters, not bytes, so a non-ASCII sign is still one
    // character and gets the message about the first character.
    const std::u32string chars = ToUtf32(value);
    if (chars.size() != 6) throw Exception("Tamanho de TimeZone deve ser 6. Ex: -03:00");
    if (chars[0] != U'+' && chars[0] != U'-') throw Exception("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
    if (chars[3] != U':') throw Exception("Quarto caractere deve ser \":\". Ex: -03:00");
    const int hour = ReadOffsetPart(FromUtf32(chars.substr(0, 3)));
    if (hour < -11 || hour > 14) throw Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
    const int minute = ReadOffsetPart(FromUtf32(chars.substr(4, 2)));
    if (minute < 0 || minute > 59) throw Exception("Minuto deve estar entre 0 a 59. Ex: -03:00");
    FTimeZoneStr = value;
}

TTimeZoneConf& SharedTimeZoneConf() {
    static TTimeZoneConf shared;
    return shared;
}

// ---- Offsets ------------------------------------------------------------------

std::string SystemTimeZoneOffset() {
    // "-0300" -> "-03:00"
    const std::string compact = LocalUtcOffsetText();
    // A text shorter than three characters would make substr throw std::out_of_range.
    return compact.substr(0, 3) + ":" + compact.substr(3);
}

bool IsSummerTimeForState(const std::string& uf, TDateTime dateTime) {
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(dateTime, year, month, day);
    // Far outside the years of the rules (and of the calendar's range): no
    // daylight saving.
    if (year < 1900 || year > 9000) return false;
    // A season crosses the new year, so January to September belong to the one begun the year
    // before. For 15 January 2015 the limits are 19 October 2014 and 22 February 2015.
    const TDateTime start = month < 10 ? SummerStart(year - 1) : SummerStart(year);
    const TDateTime end = month < 10 ? SummerEnd(year) : SummerEnd(year + 1);
    return start <= dateTime && dateTime <= end && Contains(kEstadosHorarioVerao, uf);
}

std::string StateTimeZoneByTable(const std::string& uf, TDateTime dateTime) {
    const std::string estado = uf == "90" || uf == "91" || uf.empty() ? std::string("DF") : uf;
    const bool verao = IsSummerTimeForState(estado, dateTime);
    // The dots make only whole entries match; a bare "M" would be found inside "AM".
    const std::string delimitado = "." + estado + ".";
    if (Contains(kEstadosMenos4, delimitado)) return verao ? "-03:00" : "-04:00";
    if (Contains(kEstadosMenos3, delimitado)) return verao ? "-02:00" : "-03:00";
    if (Contains(kEstadosMenos5, delimitado)) return "-05:00";
    // States in none of the lists, such as "EX", end up here.
    return "-03:00";
}

std::string TimeZoneOffsetForState(const std::string& uf, TDateTime dateTime) {
    const TTimeZoneConf& conf = SharedTimeZoneConf();
    switch (conf.ModoDeteccao()) {
        case tzVOG: return StateTimeZoneByTable(uf, dateTime);
        // Neither this mode nor tzSistema looks at the state or the date-time.
        case tzManual: return conf.TimeZoneStr();
        case tzSistema:
        default: return SystemTimeZoneOffset();
    }
}

// ---- Formatting -------------------------------------------------------------------

std::string FormatIsoDateTime(TDateTime dateTime) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(dateTime, year, month, day, hour, minute, second, msec);
    // Milliseconds are dropped, not rounded into the seconds.
    return IntToFixedWidth(year, 4) + "-" + IntToFixedWidth(month, 2) + "-" + IntToFixedWidth(day, 2) + "T" +
           IntToFixedWidth(hour, 2) + ":" + IntToFixedWidth(minute, 2) + ":" + IntToFixedWidth(second, 2);
}

std::string DateTimeWithZone(const std::string& offset, TDateTime dateTime) {
    return FormatIsoDateTime(dateTime) + offset;
}

TStateDateTimeZone StateDateTimeAndZone(const std::string& uf, TDateTime dateTime) {
    // Nothing is converted: the offset only labels the local time, so 10:00 in SP in July is
    // written as 10:00 with -03:00 under tzVOG.
    return {dateTime, TimeZoneOffsetForState(uf, dateTime)};
}

std::string FormatStateDateTime(const std::string& uf, TDateTime dateTime) {
    const TStateDateTimeZone pair = StateDateTimeAndZone(uf, dateTime);
    return DateTimeWithZone(pair.Offset, pair.DateTime);
}

std::string FormatStateDateTimeByCode(int ufCode, TDateTime dateTime) {
    return FormatStateDateTime(UfCodeToAbbrev(ufCode), dateTime);
}

std::string FormatDateTimeKeepingOffset(int ufCode, TDateTime dateTime, const std::string& offset) {
    // A supplied offset is appended as it stands, without validation.
    return offset.empty() ? FormatStateDateTimeByCode(ufCode, dateTime) : DateTimeWithZone(offset, dateTime);
}

TDateTime StateDateTime(const std::string& /*uf*/, TDateTime dateTime) { return dateTime; }

TDateTime StateDateTimeByCode(int /*ufCode*/, TDateTime dateTime) { return dateTime; }

}  // namespace vrel
