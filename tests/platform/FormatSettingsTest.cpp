// Number and date conventions: the fixed sets and those read from POSIX locales.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"

namespace vrel {
namespace {

// These tests pin down the separators, date pictures and names that number and date formatting
// draw on. ExpectBrazilian is the yardstick for the plain tests: the fixed set, a
// default-constructed TFormatSettings, the C-like locale names and the process defaults must all
// pass it. The locale tests share one folder held in dir_. SetUp points LOCPATH at it, a test body
// calls Built before it asks for a locale's settings, and TearDown puts the environment back. A
// test skips when its locale cannot be had, so a skip says nothing about the conventions.
void ExpectBrazilian(const TFormatSettings& s) {
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(s.LongMonthNames[2], "março");
    EXPECT_EQ(s.ShortDayNames[6], "sáb");
    EXPECT_EQ(s.CurrencyString, "R$");
}

TEST(FormatSettingsTest, BrazilianAndInvariantSets) {
    ExpectBrazilian(BrazilianFormatSettings());
    ExpectBrazilian(TFormatSettings{});
    const TFormatSettings inv = InvariantFormatSettings();
    EXPECT_EQ(inv.DecimalSeparator, '.');
    EXPECT_EQ(inv.ThousandSeparator, ',');
    EXPECT_EQ(inv.ShortDateFormat, "MM/dd/yyyy");
    EXPECT_EQ(inv.LongMonthNames[0], "January");
    EXPECT_EQ(inv.ShortDayNames[0], "Sun");
}

TEST(FormatSettingsTest, CLocaleNamesMeanBrazilianConventions) {
    // A name with no installed locale behind it must land on the same set as the C names, so a
    // lookup that fails falls back and does not raise.
    for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8", "", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(name);
        ExpectBrazilian(FormatSettingsForLocale(name));
    }
}

TEST(FormatSettingsTest, DefaultsFollowTheEnvironment) {
    // The defaults are read once per process; check them only when the
    // environment chooses no locale, as in the build and test machines.
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        // rfind with position 0 is a prefix test: "C.UTF-8" goes on, while "pt_BR.UTF-8" skips the
        // test. Unset and empty variables count as no choice.
        if (v && *v && std::string(v) != "C" && std::string(v) != "POSIX" && std::string(v).rfind("C.", 0) != 0)
            GTEST_SKIP() << "skipped: " << var << "=" << v << " chooses a locale";
    }
    ExpectBrazilian(DefaultFormatSettings());
    // The picture is written with ',' for grouping and '.' for decimals whatever the settings are;
    // only the output takes the separators of the set, so 1234.5 gives "1.234,50".
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(DateToStr(EncodeDate(2019, 3, 15)), "15/03/2019");
}

// Real locales compiled with localedef into a temporary folder (LOCPATH),
// each when a test first asks for it: a test compiles only its own.
class LocaleSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves dir_ null, which is the sign SetUp, TearDown and Built test before
        // they do anything.
        if (!test::HasProgram("localedef") || !std::filesystem::exists("/usr/share/i18n/locales/en_US")) return;
        dir_ = new test::TempDir();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // The skip leaves SetUp before LOCPATH is touched. GoogleTest still runs TearDown after a
        // skipped SetUp, hence the same check there.
        if (!dir_) GTEST_SKIP() << "skipped: localedef or the locale sources are not installed";
        const char* old = std::getenv("LOCPATH");
        hadLocPath_ = old != nullptr;
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        if (old) oldLocPath_ = old;
        ::setenv("LOCPATH", dir_->path().c_str(), 1);
    }
    void TearDown() override {
        if (!dir_) return;
        if (hadLocPath_) ::setenv("LOCPATH", oldLocPath_.c_str(), 1);
        else ::unsetenv("LOCPATH");
    }
    // Compiles the locale "xx_YY.UTF-8" unless it is there; whether it is.
    static bool Built(const std::string& name) {
        if (!dir_) return false;
        const std::filesystem::path target = dir_->path() / name;
        // The part before the dot names the source, so "en_US.UTF-8" is compiled from en_US.
        // Success is judged by whether the target exists, not by the command's status, and a
        // target already there is reused.
        if (!std::filesystem::exists(target))
            test::RunCommand("localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 " +
                             test::ShellQuote(target.string()) + " >/dev/null 2>&1");
        return std::filesystem::exists(target);
    }

    static inline test::TempDir* dir_ = nullptr;
    // Kept apart from the text so that TearDown can tell a variable that was unset from one set to
    // an empty value.
    bool hadLocPath_ = false;
    std::string oldLocPath_;
};

TEST_F(LocaleSettingsTest, UnitedStates) {
    if (!Built("en_US.UTF-8")) GTEST_SKIP() << "skipped: en_US could not be compiled";
    const TFormatSettings s = FormatSettingsForLocale("en_US.UTF-8");
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.ShortDateFormat, "MM/dd/yyyy");
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.LongMonthNames[2], "March");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.TimeAMString, "AM");
    const TDateTime v = EncodeDateTime(2019, 3, 15, 14, 5, 9, 0);
    // "ddddd" expands to the short date and "tt" to the time with its AM/PM mark, so 14:05:09 is
    // written as 02:05:09 PM. The next check reads the same text back to the same value.
    EXPECT_EQ(FormatDateTime("ddddd tt", v, s), "03/15/2019 02:05:09 PM");
    EXPECT_EQ(StrToDateTime("03/15/2019 02:05:09 PM", s), v);
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, s), "1,234.50");
}

TEST_F(LocaleSettingsTest, Germany) {
    if (!Built("de_DE.UTF-8")) GTEST_SKIP() << "skipped: de_DE could not be compiled";
    const TFormatSettings s = FormatSettingsForLocale("de_DE.UTF-8");
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "dd/MM/yyyy");  // "/" stands for the separator
    EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(s.LongMonthNames[2], "März");
    EXPECT_EQ(s.CurrencyString, "€");
    EXPECT_EQ(DateToStr(EncodeDate(2019, 3, 15), s), "15.03.2019");
    EXPECT_EQ(StrToDate("15.03.2019", s), EncodeDate(2019, 3, 15));
    EXPECT_EQ(StrToFloat("1234,5", s), 1234.5);
}

TEST_F(LocaleSettingsTest, NonAsciiThousandsSeparatorBecomesASpace) {
    if (!Built("fr_FR.UTF-8")) GTEST_SKIP() << "skipped: fr_FR could not be compiled";
    const TFormatSettings s = FormatSettingsForLocale("fr_FR.UTF-8");
    EXPECT_EQ(s.DecimalSeparator, ',');
    // The separator is a single char, which cannot hold a character that takes several bytes in
    // UTF-8; a plain space stands in, and 1234567.5 still gets both of its group breaks.
    EXPECT_EQ(s.ThousandSeparator, ' ');
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, s), "1 234 567,50");
}

}  // namespace
}  // namespace vrel
