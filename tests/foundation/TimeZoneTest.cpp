// Time-zone rules: the shared setting, the state table with the former
// daylight-saving periods, the computer's offset and the date-time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FiscalOracle.h"
#include "foundation/vogAuxiliar.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Restores the shared setting after a test changes it.
class SharedConfGuard {
public:
    // Takes a copy by value, because the shared setting is a single object that tests change in
    // place; keeping only a reference would save nothing.
    SharedConfGuard() { saved_.Assign(SharedTimeZoneConf()); }
    ~SharedConfGuard() { SharedTimeZoneConf().Assign(saved_); }
    // A copied guard would write the saved setting back a second time, perhaps over a later
    // change.
    SharedConfGuard(const SharedConfGuard&) = delete;
    SharedConfGuard& operator=(const SharedConfGuard&) = delete;

private:
    TTimeZoneConf saved_;
};

// Sets the process's TZ for a scope.
class ZoneGuard {
public:
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // no longer be valid afterwards. tzset then makes the C library read the new TZ.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A TZ that was absent is removed again rather than set to an empty text, which the C library
    // does not treat as the same thing.
    ~ZoneGuard() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> saved_;
};

// The noon default keeps a case that names only a day clear of midnight, where the offset changes;
// cases about the change itself pass the hour.
TDateTime At(int y, int m, int d, int hh = 12, int nn = 0, int ss = 0) {
    return EncodeDateTime(y, m, d, hh, nn, ss, 0);
}

// Turns both outcomes into a text: the exception's message when the value is refused, an empty
// text when it is accepted. An exception of an unrelated type is not caught and fails the test.
std::string TimeZoneError(TTimeZoneConf& conf, const std::string& value) {
    try {
        conf.SetTimeZoneStr(value);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

TEST(TimeZoneTable, DaylightSavingPeriods) {
    // Most rows come in pairs on either side of a change. Midnight belongs to summer time at both
    // ends: 26 February 2012 at 00:00 still gives -02:00 and noon gives -03:00, while 15 October
    // 2017 at 00:00 already gives -02:00. Abbreviations are case-sensitive: "sp" gets -03:00 like
    // the unknown "EX", whereas an empty one gets -02:00 in December 2017.
    const std::vector<std::tuple<std::string, TDateTime, std::string>> cases = {
        // Carnival 2012: the period ended one week after the third Sunday.
        {"SP", At(2012, 2, 25), "-02:00"},
        {"SP", At(2012, 2, 26, 0, 0), "-02:00"},
        {"SP", At(2012, 2, 26), "-03:00"},
        // 2015 was a carnival year too (22 February); 2013 was not (17 February).
        {"SP", At(2015, 2, 21), "-02:00"},
        {"SP", At(2015, 2, 22), "-03:00"},
        {"SP", At(2013, 2, 16), "-02:00"},
        {"SP", At(2013, 2, 17), "-03:00"},
        // Starts on the third Sunday of October, at 00:00.
        {"SP", At(2017, 10, 14, 23, 59), "-03:00"},
        {"SP", At(2017, 10, 15, 0, 0), "-02:00"},
        // 2018/2019: 4 November to 17 February, then none.
        {"SP", At(2018, 11, 3), "-03:00"},
        {"SP", At(2018, 11, 4), "-02:00"},
        {"SP", At(2019, 2, 16), "-02:00"},
        {"SP", At(2019, 2, 17), "-03:00"},
        {"SP", At(2019, 10, 20), "-03:00"},
        {"SP", At(2019, 12, 1), "-03:00"},
        {"SP", At(2020, 1, 15), "-03:00"},
        {"SP", At(2024, 12, 1), "-03:00"},
        // December 2017 across the table.
        {"MT", At(2017, 12, 1), "-03:00"},
        {"MS", At(2017, 12, 1), "-03:00"},
        {"AM", At(2017, 12, 1), "-04:00"},
        {"RR", At(2017, 12, 1), "-04:00"},
        {"RO", At(2017, 12, 1), "-04:00"},
        {"AC", At(2017, 12, 1), "-05:00"},
        {"BA", At(2017, 12, 1), "-03:00"},
        {"RJ", At(2017, 12, 1), "-02:00"},
        {"DF", At(2017, 12, 1), "-02:00"},
        {"90", At(2017, 12, 1), "-02:00"},
        {"91", At(2017, 12, 1), "-02:00"},
        {"", At(2017, 12, 1), "-02:00"},
        {"sp", At(2017, 12, 1), "-03:00"},
        {"EX", At(2017, 12, 1), "-03:00"},
        {"MT", At(2017, 6, 1), "-04:00"},
        {"AC", At(2017, 6, 1), "-05:00"},
    };
    for (const auto& [uf, when, expected] : cases)
        EXPECT_EQ(StateTimeZoneByTable(uf, when), expected) << uf << " " << FormatIsoDateTime(when);

    EXPECT_TRUE(IsSummerTimeForState("GO", At(2016, 1, 10)));
    EXPECT_FALSE(IsSummerTimeForState("AM", At(2016, 1, 10)));
    // An empty abbreviation is no summer-time state here, although StateTimeZoneByTable answers
    // -02:00 for it in December 2017. The two functions must not be assumed to agree on empty
    // input.
    EXPECT_FALSE(IsSummerTimeForState("", At(2016, 1, 10)));
    EXPECT_FALSE(IsSummerTimeForState("GO", At(2016, 7, 10)));
    // Date zero is 30 December 1899, a summer month but long before the periods in the table.
    EXPECT_FALSE(IsSummerTimeForState("SP", 0));
}

TEST(TimeZoneConf, ModeAndManualText) {
    TTimeZoneConf conf;
    EXPECT_EQ(conf.ModoDeteccao(), tzSistema);
    EXPECT_EQ(conf.TimeZoneStr(), "");

    conf.SetTimeZoneStr("-03:00");  // ignored outside tzManual
    EXPECT_EQ(conf.TimeZoneStr(), "");

    {
        // Manaus stays at -04:00 all year, so the expected text does not depend on the day the
        // test runs and no clock override is needed.
        ZoneGuard zone("America/Manaus");
        conf.SetModoDeteccao(tzManual);
        EXPECT_EQ(conf.TimeZoneStr(), "-04:00");  // the computer's offset
        // In manual mode a blank text is not refused as badly formed; it takes the computer's
        // offset.
        conf.SetTimeZoneStr("  ");
        EXPECT_EQ(conf.TimeZoneStr(), "-04:00");
    }
    conf.SetModoDeteccao(tzVOG);
    EXPECT_EQ(conf.TimeZoneStr(), "");
    // Manual mode starts again from the offset of the machine running the test, because the zone
    // guard has ended. That text is unknown here, so nothing is asserted until an explicit one is
    // set.
    conf.SetModoDeteccao(tzManual);

    EXPECT_EQ(TimeZoneError(conf, "-03:00"), "");
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00");
    EXPECT_EQ(TimeZoneError(conf, "+14:00"), "");
    EXPECT_EQ(TimeZoneError(conf, "-11:00"), "");
    EXPECT_EQ(TimeZoneError(conf, "+05:30"), "");

    // The checks run in the order length, sign, colon, hour, minute, and the first to fail gives
    // the message. "03:00+" has six characters, so it passes the length check and fails on the
    // sign. Spaces around a value are not trimmed: " -03:00" counts as seven characters. Letters
    // in place of digits are reported as out of range.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"-0300", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {" -03:00", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {"-03:00 ", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {"03:00+", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
        {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
        {"-12:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-ab:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-03:x0", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
    };
    for (const auto& [value, message] : bad) {
        EXPECT_EQ(TimeZoneError(conf, value), message) << value;
        // The expected text is the last one accepted above, so a refused value must be detected
        // before anything is stored.
        EXPECT_EQ(conf.TimeZoneStr(), "+05:30") << "the previous text stays";
    }

    TTimeZoneConf copy;
    copy.Assign(conf);
    EXPECT_EQ(copy.ModoDeteccao(), tzManual);
    EXPECT_EQ(copy.TimeZoneStr(), "+05:30");
}

// A persistent object of another class.
class TOtherSetting : public TPersistent {};

TEST(TimeZoneConf, AssignTakesOnlyAnotherTimeZoneSetting) {
    TTimeZoneConf source;
    source.SetModoDeteccao(tzManual);
    source.SetTimeZoneStr("-04:00");

    // Through the base class, as a settings reader copies objects.
    TTimeZoneConf target;
    TPersistent& asPersistent = target;
    // The call is made through a base reference, so the expectations below hold only if Assign is
    // dispatched to the time-zone class.
    asPersistent.Assign(source);
    EXPECT_EQ(target.ModoDeteccao(), tzManual);
    EXPECT_EQ(target.TimeZoneStr(), "-04:00");

    // And back to a mode without a manual text.
    TTimeZoneConf vog;
    vog.SetModoDeteccao(tzVOG);
    target.Assign(vog);
    EXPECT_EQ(target.ModoDeteccao(), tzVOG);
    // The target held "-04:00" before, so this shows that the copy also clears an old text.
    EXPECT_EQ(target.TimeZoneStr(), "");

    // Fills the target again, so that the next two assignments have a mode and a text they could
    // wrongly lose.
    target.Assign(source);
    const TOtherSetting other;
    EXPECT_NO_THROW(target.Assign(other));
    EXPECT_EQ(target.ModoDeteccao(), tzManual);
    EXPECT_EQ(target.TimeZoneStr(), "-04:00");

    // Assigning an object to itself must not clear the text before reading it.
    target.Assign(target);
    EXPECT_EQ(target.TimeZoneStr(), "-04:00");
}

TEST(TimeZoneConf, SharedSettingDrivesTheOffset) {
    SharedConfGuard restore;
    TTimeZoneConf component;
    component.SetModoDeteccao(tzManual);
    component.SetTimeZoneStr("-04:00");
    SharedTimeZoneConf().Assign(component);
    EXPECT_EQ(&SharedTimeZoneConf(), &SharedTimeZoneConf());
    EXPECT_EQ(SharedTimeZoneConf().TimeZoneStr(), "-04:00");
    // The manual text wins over the state table, which would give -02:00 for SP on this date.
    EXPECT_EQ(TimeZoneOffsetForState("SP", At(2017, 12, 1)), "-04:00");
    EXPECT_EQ(FormatStateDateTime("SP", At(2017, 12, 1, 10, 20, 30)), "2017-12-01T10:20:30-04:00");

    SharedTimeZoneConf().SetModoDeteccao(tzVOG);
    EXPECT_EQ(TimeZoneOffsetForState("SP", At(2017, 12, 1)), "-02:00");
    EXPECT_EQ(FormatStateDateTimeByCode(35, At(2017, 12, 1, 10, 20, 30)), "2017-12-01T10:20:30-02:00");
    EXPECT_EQ(FormatStateDateTimeByCode(13, At(2017, 12, 1, 10, 20, 30)), "2017-12-01T10:20:30-04:00");
    // An unknown code gives an empty abbreviation: DF.
    EXPECT_EQ(FormatStateDateTimeByCode(99, At(2017, 12, 1, 10, 20, 30)), "2017-12-01T10:20:30-02:00");

    // The offset is attached without converting the time: 08:00 goes in and 08:00 comes out, now
    // marked -05:00.
    const TStateDateTimeZone pair = StateDateTimeAndZone("AC", At(2017, 12, 1, 8, 0, 0));
    EXPECT_EQ(pair.DateTime, At(2017, 12, 1, 8, 0, 0));
    EXPECT_EQ(pair.Offset, "-05:00");
    EXPECT_EQ(StateDateTime("AC", At(2017, 12, 1)), At(2017, 12, 1));
    EXPECT_EQ(StateDateTimeByCode(12, At(2017, 12, 1)), At(2017, 12, 1));
}

TEST(TimeZoneSystem, ComputerOffsetFromTheZoneRules) {
    SharedConfGuard restore;
    SharedTimeZoneConf().SetModoDeteccao(tzSistema);
    const TDateTime when = At(2017, 12, 1, 10, 20, 30);
    {
        ZoneGuard zone("America/Sao_Paulo");
        // SystemTimeZoneOffset takes no date and answers for the current moment, so the clock is
        // set to December 2017, when São Paulo was on summer time. The block below sets it to July
        // 2023 and gets -03:00 from the same zone.
        TClockOverride clock(when);
        EXPECT_EQ(SystemTimeZoneOffset(), "-02:00");
        EXPECT_EQ(FormatStateDateTimeByCode(35, when), "2017-12-01T10:20:30-02:00");
        // The computer's offset now, not the state's: AM reads the same.
        EXPECT_EQ(FormatStateDateTime("AM", when), "2017-12-01T10:20:30-02:00");
    }
    {
        ZoneGuard zone("America/Sao_Paulo");
        TClockOverride clock(At(2023, 7, 1));
        EXPECT_EQ(SystemTimeZoneOffset(), "-03:00");
    }
    {
        ZoneGuard zone("UTC");
        EXPECT_EQ(SystemTimeZoneOffset(), "+00:00");
    }
    {
        ZoneGuard zone("Asia/Kolkata");
        // A half-hour zone shows that the minutes of the offset are kept.
        EXPECT_EQ(SystemTimeZoneOffset(), "+05:30");
        EXPECT_EQ(TimeZoneOffsetForState("SP", when), "+05:30");
    }
}

TEST(TimeZoneFormat, IsoDateTimeTexts) {
    EXPECT_EQ(FormatIsoDateTime(At(2017, 12, 1, 10, 20, 30)), "2017-12-01T10:20:30");
    EXPECT_EQ(FormatIsoDateTime(At(2017, 12, 1, 0, 0, 0)), "2017-12-01T00:00:00");
    // Milliseconds are cut off, not rounded up to the next second: 30.999 stays 30.
    EXPECT_EQ(FormatIsoDateTime(EncodeDateTime(2017, 12, 1, 10, 20, 30, 999)), "2017-12-01T10:20:30");
    // The time is rounded to the millisecond first, as the run-time decodes it.
    EXPECT_EQ(FormatIsoDateTime(EncodeDate(2017, 12, 2) - 0.0004 / 86400), "2017-12-02T00:00:00");
    EXPECT_EQ(FormatIsoDateTime(0), "1899-12-30T00:00:00");
    EXPECT_EQ(DateTimeWithZone("-03:00", At(2024, 2, 29, 23, 59, 59)), "2024-02-29T23:59:59-03:00");
    EXPECT_EQ(DateTimeWithZone("", At(2024, 2, 29, 23, 59, 59)), "2024-02-29T23:59:59");
}

// The state table against the IANA zones of the state capitals (Python's
// zoneinfo), every third day from July 2008 to 2021 at 12:00. The table is
// what the documents must follow; where the zone database records something
// else, the difference is listed here and the table's value is asserted.
TEST(TimeZoneOracle, TableAgainstZoneinfoOfTheCapitals) {
    VREL_REQUIRE_PATH(std::filesystem::path(test::kSystemPython));
    const auto lines = test::RunFiscalOracle("zone_offsets.py", "");
    // Without this floor, an empty or short answer from the script would let the loop pass with
    // little or nothing compared.
    ASSERT_GT(lines.size(), 40000u) << "the oracle script failed";

    struct Deviation {
        std::string uf;
        TDateTime from;
        TDateTime to;  // exclusive
        std::string zoneinfo;
        std::string table;
    };
    const std::vector<Deviation> deviations = {
        // Acre kept UTC-4 from June 2008 to November 2013; the table has -05:00.
        {"AC", At(2008, 6, 24, 0, 0), At(2013, 11, 10, 0, 0), "-04:00", "-05:00"},
        // Bahia observed daylight saving in 2011/2012 only; not in the table.
        {"BA", At(2011, 10, 16, 0, 0), At(2012, 2, 26, 0, 0), "-02:00", "-03:00"},
        // Tocantins observed it in 2012/2013 only; not in the table.
        {"TO", At(2012, 10, 21, 0, 0), At(2013, 2, 17, 0, 0), "-02:00", "-03:00"},
        // Fernando de Noronha belongs to PE but keeps UTC-2.
        {"PE-FN", At(1900, 1, 1, 0, 0), At(2100, 1, 1, 0, 0), "-02:00", "-03:00"},
    };

    // Counts how often each listed difference is met, so that an entry which no longer matches
    // anything is noticed.
    std::map<std::string, int> deviationHits;
    int compared = 0;
    for (const auto& f : lines) {
        ASSERT_EQ(f.size(), 4u);
        const std::string& key = f[0];
        // The table knows only PE, but the deviation is looked up by the full key. Plain PE rows
        // are therefore still compared directly with the zone database.
        const std::string uf = key == "PE-FN" ? "PE" : key;
        const int y = std::stoi(f[1].substr(0, 4));
        const int m = std::stoi(f[1].substr(5, 2));
        const int d = std::stoi(f[1].substr(8, 2));
        const TDateTime when = At(y, m, d, std::stoi(f[2].substr(0, 2)), std::stoi(f[2].substr(3, 2)));
        const std::string table = StateTimeZoneByTable(uf, when);

        const Deviation* dev = nullptr;
        for (const Deviation& candidate : deviations)
            if (candidate.uf == key && when >= candidate.from && when < candidate.to) dev = &candidate;
        // Both sides are asserted inside a listed period, so a change in either the zone database
        // or the table shows up.
        if (dev) {
            EXPECT_EQ(f[3], dev->zoneinfo) << key << " " << f[1];
            EXPECT_EQ(table, dev->table) << key << " " << f[1];
            ++deviationHits[key];
        } else {
            EXPECT_EQ(table, f[3]) << key << " " << f[1];
        }
        ++compared;
    }
    EXPECT_GT(compared, 40000);
    // The floors sit below what sampling every third day yields: Acre's period has about 650
    // samples, Bahia's 133 days about 44 and Tocantins's 119 days about 39.
    EXPECT_GT(deviationHits["AC"], 500);
    EXPECT_GT(deviationHits["BA"], 30);
    EXPECT_GT(deviationHits["TO"], 30);
}

}  // namespace
}  // namespace vrel
