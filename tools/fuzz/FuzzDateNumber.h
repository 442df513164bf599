// Dates and numbers from text: every parser answers or raises the
// conversion error; integers and money read back what they write.
#pragma once

#include <cmath>

#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_DateTime.h"
#include "net/Plix_Vrel.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

// Feeds one text to each parser in turn. The Try parsers and those called outside a try block must
// not throw, since whatever escapes here reaches the fuzz driver as a finding.
inline void FuzzDateNumber(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    std::int64_t i64 = 0;
    if (TryStrToInt64(text, i64)) {
        std::int64_t again = 0;
        // Values are compared, not texts, so an input such as "007" may be written back as "7".
        Require(TryStrToInt64(IntToStr(i64), again) && again == i64, "integer round trip");
    }
    int i32 = 0;
    TryStrToInt(text, i32);
    double d = 0;
    // Infinities and NaN are left out, and a finite value only has to be readable again: the
    // second value is not compared with the first.
    if (TryStrToFloat(text, d) && std::isfinite(d)) {
        double again = 0;
        Require(TryStrToFloat(FloatToStr(d), again), "float written is not read");
    }
    Currency money;
    if (TryStrToCurr(text, money)) {
        Currency again;
        Require(TryStrToCurr(CurrToStr(money), again) && again == money, "money round trip");
    }
    TDateTime when = 0;
    TryStrToDate(text, when);
    TryStrToTime(text, when);
    TryStrToDateTime(text, when);
    // Results are dropped from here on; only an escaping exception counts.
    ParseCompactDateTime(text);
    ParseFloatDef(text, 0);
    ParseRfc822Date(text);
    TimeFromText(text);
    UtcBiasFromSuffix(text);
    StripZoneSuffix(text);
    // Each throwing parser has its own try block, so one refusal does not skip the next parser.
    try {
        ParseDateTimeWithFormat(text);
    } catch (const EConvertError&) {
    }
    try {
        ParseDateTimeWithFormat(text, "yyyy-mm-dd");
    } catch (const EConvertError&) {
    }
    try {
        ParseImpliedDecimals(text, 2);
    } catch (const EConvertError&) {
    }
    try {
        TJsonBaseObject::JSONToDateTime(text, false);
    } catch (const Exception&) {
    }
}

}  // namespace vrel::fuzz
