/*
 * Turns date-times into text by a pattern and reads them back, both under a TFormatSettings.
 * DateTimeWriter splits the value into its fields once, then walks the pattern and calls itself
 * again for specifiers that stand for a pattern from the settings. Scanner moves one position
 * through the input, reading numbers, separators and markers, and leaves the final range check to
 * TryEncodeDate and TryEncodeTime. The Try functions demand that the whole text is used and set
 * their result on success alone; the StrTo functions build on them and throw or return a default.
 */
#include "platform/FormatDateTime.h"

#include <strings.h>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Compares without regard to ASCII letter case. An empty prefix never matches; otherwise an empty
// TimeAMString would make Scanner::Time see a morning marker in front of every text.
bool StartsTextAt(std::string_view s, std::size_t pos, std::string_view prefix) {
    if (prefix.empty() || pos + prefix.size() > s.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(s[pos + i]) != AsciiUpper(prefix[i])) return false;
    return true;
}

// Widens with zeros but never cuts: 5 at two digits gives "05", 2024 at two digits stays "2024".
std::string Padded(int value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
    return s;
}

// Serves one Run per object, since Run moves the collected text out. It holds a reference to the
// settings, which must outlive it.
class DateTimeWriter {
public:
    DateTimeWriter(TDateTime value, const TFormatSettings& s) : value_(value), s_(s) {
        DecodeDateTime(value, year_, month_, day_, hour_, min_, sec_, msec_);
    }

    std::string Run(std::string_view format) {
        Append(format.empty() ? std::string_view("C") : format);
        return std::move(out_);
    }

private:
    void Append(std::string_view f) {
        // Patterns nest (ddddd -> ShortDateFormat, c -> both); two levels stop
        // a pattern that names itself.
        if (level_ >= 2) return;
        // Paired with the decrement at the end. For "c" the outer pattern runs at level 1 and
        // ShortDateFormat at level 2, so a ddddd inside ShortDateFormat writes nothing.
        ++level_;
        // The last letter seen in this pattern; a nested pattern starts its own.
        char lastToken = ' ';
        std::size_t i = 0;
        while (i < f.size()) {
            const char starter = f[i++];
            char token = AsciiUpper(starter);
            if (token >= 'A' && token <= 'Z') {
                // Separators do not touch lastToken, so the mm in "hh:mm" becomes minutes.
                // lastToken is then N, so a further mm in "hh:mm:mm" is a month again.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            // Repetitions of the same character (case-sensitive).
            auto count = [&] {
                // The starter is already consumed, hence 1. Counting also moves i past the run, so
                // a case must call this even when it does not need the number.
                int n = 1;
                while (i < f.size() && f[i] == starter) {
                    ++n;
                    ++i;
                }
                return n;
            };
            switch (token) {
                case 'Y': {
                    const int n = count();
                    // 2005 gives "05" for y or yy, and "2005" for three or more letters.
                    out_ += n <= 2 ? Padded(year_ % 100, 2) : Padded(year_, 4);
                    break;
                }
                case 'E': {
                    const int n = count();
                    // A longer run sets a minimum width and does not shorten the year, so 2024
                    // stays "2024" with e and ee alike.
                    out_ += Padded(year_, n == 1 ? 1 : 2);
                    break;
                }
                case 'M': {
                    const int n = count();
                    // The name tables start at 0 for January, hence month_ - 1, and the test for
                    // month_ >= 1 keeps the index from going below the table.
                    if (n <= 2) out_ += Padded(month_, n);
                    else if (month_ >= 1) out_ += n == 3 ? s_.ShortMonthNames[month_ - 1] : s_.LongMonthNames[month_ - 1];
                    break;
                }
                case 'D': {
                    const int n = count();
                    // DayOfWeek counts from 1 for Sunday while the name tables start at 0.
                    const int dow = DayOfWeek(value_) - 1;
                    if (n <= 2) out_ += Padded(day_, n);
                    else if (n == 3) out_ += s_.ShortDayNames[dow];
                    else if (n == 4) out_ += s_.LongDayNames[dow];
                    else if (n == 5) Append(s_.ShortDateFormat);
                    else Append(s_.LongDateFormat);
                    break;
                }
                case 'H': {
                    const int n = count();
                    int h = hour_;
                    // i already stands behind the hour letters, so the search does not stop at
                    // this very specifier. On the 12-hour clock 0 becomes 12, 15 becomes 3, and 12
                    // stays.
                    if (TwelveHourAhead(f, i)) {
                        if (h == 0) h = 12;
                        else if (h > 12) h -= 12;
                    }
                    out_ += Padded(h, n > 2 ? 2 : n);
                    break;
                }
                case 'N': {
                    const int n = count();
                    out_ += Padded(min_, n > 2 ? 2 : n);
                    break;
                }
                case 'S': {
                    const int n = count();
                    out_ += Padded(sec_, n > 2 ? 2 : n);
                    break;
                }
                case 'Z': {
                    const int n = count();
                    // The value is a plain count of milliseconds, not a decimal fraction: 7 prints
                    // as "7" with z and as "007" with zzz.
                    out_ += Padded(msec_, n > 3 ? 3 : n);
                    break;
                }
                case 'T': {
                    const int n = count();
                    Append(n == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat);
                    break;
                }
                case 'C': {
                    // Called to skip the repeats, so "ccc" prints the date and time once.
                    count();
                    Append(s_.ShortDateFormat);
                    // Milliseconds are not looked at: half a second past midnight prints as a date
                    // alone.
                    if (hour_ != 0 || min_ != 0 || sec_ != 0) {
                        out_.push_back(' ');
                        Append(s_.LongTimeFormat);
                    }
                    break;
                }
                case 'A': {
                    // The markers are compared from the starter itself, which i has already
                    // passed. AAAA must be tested before AAA, which would match its first three
                    // letters and leave one over.
                    const std::size_t p = i - 1;
                    if (StartsTextAt(f, p, "AM/PM")) {
                        // Copies the marker from the pattern, which keeps its letter case: "am/pm"
                        // at 15:00 takes the two letters at p + 3, "pm". The ampm form takes its
                        // text from the settings instead.
                        out_.append(f.substr(hour_ >= 12 ? p + 3 : p, 2));
                        i = p + 5;
                    } else if (StartsTextAt(f, p, "A/P")) {
                        out_.append(f.substr(hour_ >= 12 ? p + 2 : p, 1));
                        i = p + 3;
                    } else if (StartsTextAt(f, p, "AMPM")) {
                        out_ += hour_ < 12 ? s_.TimeAMString : s_.TimePMString;
                        i = p + 4;
                    } else if (StartsTextAt(f, p, "AAAA")) {
                        out_ += s_.LongDayNames[DayOfWeek(value_) - 1];
                        i = p + 4;
                    } else if (StartsTextAt(f, p, "AAA")) {
                        out_ += s_.ShortDayNames[DayOfWeek(value_) - 1];
                        i = p + 3;
                    } else {
                        out_.push_back(starter);
                    }
                    break;
                }
                case '/':
                    // A separator of zero means there is none, and nothing is written.
                    if (s_.DateSeparator) out_.push_back(s_.DateSeparator);
                    break;
                case ':':
                    if (s_.TimeSeparator) out_.push_back(s_.TimeSeparator);
                    break;
                case '\'':
                case '"': {
                    // Only the same kind of quote closes the text, so the other kind can stand
                    // inside it. Without a closing quote the rest of the pattern is literal.
                    const std::size_t close = f.find(starter, i);
                    const std::size_t end = close == std::string_view::npos ? f.size() : close;
                    out_.append(f.substr(i, end - i));
                    i = close == std::string_view::npos ? f.size() : close + 1;
                    break;
                }
                default:
                    out_.push_back(starter);
                    break;
            }
        }
        --level_;
    }

    // An hour prints on the 12-hour clock when an am/pm specifier follows it
    // before the next hour specifier (quoted text skipped).
    static bool TwelveHourAhead(std::string_view f, std::size_t from) {
        // Looks at the current pattern alone: a marker written in an outer pattern does not change
        // an hour inside ShortTimeFormat.
        bool quoted = false;
        for (std::size_t p = from; p < f.size(); ++p) {
            const char c = f[p];
            if (c == '\'' || c == '"') {
                quoted = !quoted;
            } else if (quoted) {
                continue;
            } else if (c == 'A' || c == 'a') {
                // The first unquoted "a" settles the question, whether it starts a marker or not.
                return StartsTextAt(f, p, "AM/PM") || StartsTextAt(f, p, "A/P") || StartsTextAt(f, p, "AMPM");
            } else if (c == 'H' || c == 'h') {
                return false;
            }
        }
        return false;
    }

    TDateTime value_;
    const TFormatSettings& s_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
    int level_ = 0;
    std::string out_;
};

// ---- Parsing ----------------------------------------------------------------

enum DateOrder { doMDY, doDMY, doYMD };

// The first date letter decides: "dd/MM/yyyy" gives doDMY. A pattern with none of these letters
// counts as month first.
DateOrder OrderOf(std::string_view shortDateFormat) {
    for (char c : shortDateFormat) {
        switch (AsciiUpper(c)) {
            case 'E':
            case 'Y': return doYMD;
            case 'M': return doMDY;
            case 'D': return doDMY;
            default: break;
        }
    }
    return doMDY;
}

// A cursor over the text. The small readers skip blanks, then move past a token only if it
// matches, so alternatives can be tried in turn. Date and Time may stop halfway after a failure,
// so a second attempt needs a new Scanner. Text and settings are held by reference and must
// outlive it.
class Scanner {
public:
    Scanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

    bool AtEnd() const { return pos_ >= s_.size(); }
    std::size_t Pos() const { return pos_; }
    void SetPos(std::size_t p) { pos_ = p; }

    void Blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // Up to four significant digits (reading stops once the value reaches
    // 1000); `count` receives the number of characters read.
    bool Number(int& value, int& count) {
        Blanks();
        std::size_t i = pos_;
        int n = 0;
        // "20245" stops after 2024 and leaves the 5 for the caller to trip over. Leading zeros
        // count as characters: "0024" gives value 24 and count 4.
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 1000) {
            n = n * 10 + (s_[i] - '0');
            ++i;
        }
        if (i == pos_) return false;
        count = static_cast<int>(i - pos_);
        pos_ = i;
        value = n;
        return true;
    }

    bool Char(char c) {
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool Symbol(std::string_view symbol) {
        Blanks();
        if (StartsTextAt(s_, pos_, symbol)) {
            pos_ += symbol.size();
            return true;
        }
        return false;
    }

    // Reads the numbers in the order they stand and assigns them to year, month and day
    // afterwards. Blanks and a closing separator are consumed as well, so the caller can test
    // AtEnd or go on with Time.
    bool Date(TDateTime& value) {
        const DateOrder order = OrderOf(fs_.ShortDateFormat);
        int n1, n2, n3, l1, l2, l3;
        if (!(Number(n1, l1) && Char(fs_.DateSeparator) && Number(n2, l2))) return false;
        int y, m, d;
        if (Char(fs_.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            int yearLen;
            switch (order) {
                case doMDY: y = n3; yearLen = l3; m = n1; d = n2; break;
                case doDMY: y = n3; yearLen = l3; m = n2; d = n1; break;
                default: y = n1; yearLen = l1; m = n2; d = n3; break;
            }
            // The test is on digits written, not on the value, so "0024" stays the year 24 while
            // "24" is moved into a century.
            if (yearLen <= 2) {
                // In 2025 with a window of 50, base is 1975 and its century 1900: "80" gives 1980
                // and stays, "24" gives 1924, lies before base and becomes 2024. A window of 0
                // just takes the current century.
                int base = YearOf(Now()) - fs_.TwoDigitYearCenturyWindow;
                y += base / 100 * 100;
                if (fs_.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
            }
        } else {
            // With no year given, the year-first order is read like the month-first one: "3/5" is
            // the fifth of March.
            y = YearOf(Now());
            if (order == doDMY) {
                d = n1;
                m = n2;
            } else {
                m = n1;
                d = n2;
            }
        }
        // The separator is optional here, so a date written "24.12." passes; the result is ignored
        // on purpose.
        Char(fs_.DateSeparator);
        Blanks();
        return TryEncodeDate(y, m, d, value);
    }

    bool Time(TDateTime& value) {
        // -1 means that no half-day marker was seen yet; 0 and 12 are the hours the marker adds.
        int baseHour = -1;
        if (Symbol(fs_.TimeAMString) || Symbol("AM")) baseHour = 0;
        else if (Symbol(fs_.TimePMString) || Symbol("PM")) baseHour = 12;
        if (baseHour >= 0) Blanks();
        int hour, min = 0, sec = 0, msec = 0, count;
        // The hour is the one required part; the others stay 0 when the text stops early, so "7"
        // is seven o'clock.
        if (!Number(hour, count)) return false;
        if (Char(fs_.TimeSeparator)) {
            if (!Number(min, count)) return false;
            if (Char(fs_.TimeSeparator)) {
                if (!Number(sec, count)) return false;
                if (Char(fs_.DecimalSeparator)) {
                    if (!Number(msec, count)) return false;
                    // The digits are a fraction of the second.
                    for (; count < 3; ++count) msec *= 10;
                    // ".5" is read as 5 with one digit and grows to 500; ".05" gives 50; ".1234"
                    // is read as 1234 with four digits and shrinks to 123.
                    for (; count > 3; --count) msec /= 10;
                }
            }
        }
        // A marker at the end is sought only if none stood in front, so in "AM 7 PM" the last word
        // is left over and the text is refused.
        if (baseHour < 0) {
            if (Symbol(fs_.TimeAMString) || Symbol("AM")) baseHour = 0;
            else if (Symbol(fs_.TimePMString) || Symbol("PM")) baseHour = 12;
        }
        if (baseHour >= 0) {
            // With a marker the hour must be 1 to 12. Twelve counts as zero before the marker is
            // added: 12 AM is 0, 12 PM is 12, 3 PM is 15.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour += baseHour;
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, value);
    }

private:
    std::string_view s_;
    const TFormatSettings& fs_;
    std::size_t pos_ = 0;
};

// Because this does not return, the StrTo functions reach their return statement with v set.
[[noreturn]] void Invalid(std::string_view text, const char* what) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    return DateTimeWriter(value, settings).Run(format);
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(text, settings);
    TDateTime d;
    // Without the AtEnd test a valid date followed by other text would pass. The local d keeps the
    // caller's value unchanged on failure.
    if (!sc.Date(d) || !sc.AtEnd()) return false;
    value = d;
    return true;
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDate(text, v, settings)) Invalid(text, "date");
    return v;
}

TDateTime StrToDateDef(std::string_view text, TDateTime def, const TFormatSettings& settings) {
    TDateTime v;
    return TryStrToDate(text, v, settings) ? v : def;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(text, settings);
    TDateTime t;
    // As with dates, leftover text makes the whole input invalid, and value is assigned after both
    // tests.
    if (!sc.Time(t) || !sc.AtEnd()) return false;
    value = t;
    return true;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToTime(text, v, settings)) Invalid(text, "time");
    return v;
}

TDateTime StrToTimeDef(std::string_view text, TDateTime def, const TFormatSettings& settings) {
    TDateTime v;
    return TryStrToTime(text, v, settings) ? v : def;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(text, settings);
    TDateTime d;
    // The date is tried first; if it fails, or something unreadable follows it, the whole text is
    // read again as a time alone.
    if (sc.Date(d)) {
        TDateTime t = 0;
        if (sc.AtEnd() || (sc.Time(t) && sc.AtEnd())) {
            // The fraction of a TDateTime counts forward in time even for negative days, so it is
            // subtracted there: day -1 at 06:00 is -1.25, not -0.75.
            value = d >= 0 ? d + t : d - t;
            return true;
        }
    }
    return TryStrToTime(text, value, settings);
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, settings)) Invalid(text, "date and time");
    return v;
}

TDateTime StrToDateTimeDef(std::string_view text, TDateTime def, const TFormatSettings& settings) {
    TDateTime v;
    return TryStrToDateTime(text, v, settings) ? v : def;
}

}  // namespace vrel
