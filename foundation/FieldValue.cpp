/*
 * Converts a stored field value to the type a caller asks for. The kind tag and the variant have
 * to agree: integers and Booleans share the 64-bit alternative, floating-point numbers and
 * date-times the long double one, and std::get throws when the tag points to the wrong
 * alternative. AsInteger narrows the result of AsInt64, while AsFloat, AsCurrency, AsDateTime and
 * AsBoolean rely on AsExtended for the kinds they do not treat themselves.
 */
#include "foundation/FieldValue.h"

#include <cmath>
#include <limits>

#include "foundation/VrelUtil_Base.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Fixed separators keep the text form independent of regional settings; the object is built once,
// on first use.
const TFormatSettings& PointSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

[[noreturn]] void RaiseCast(const std::string& text, const char* target) {
    throw EConvertError("Could not convert variant of value '" + text + "' into type (" + target + ")");
}

// Ties follow the current rounding mode, by default to even: 2.5 gives 2 and 3.5 gives 4. NaN,
// infinities and values out of range raise before the cast, whose result would be undefined for
// them.
std::int64_t RoundToInt64(long double value, const std::string& text) {
    const long double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < static_cast<long double>(std::numeric_limits<std::int64_t>::min()) ||
        rounded >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        RaiseCast(text, "Int64");
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

TFieldValue TFieldValue::FromDateTime(TDateTime value) {
    TFieldValue v;
    // Only this tag sets a date-time apart from a plain number: with it AsString prints a date
    // instead of 1.5.
    v.kind_ = fvkDateTime;
    v.value_ = static_cast<long double>(value);
    return v;
}

std::string TFieldValue::AsString() const {
    switch (kind_) {
        case fvkEmpty:
            return {};
        case fvkString:
            return std::get<std::string>(value_);
        case fvkInteger:
        case fvkInt64:
            return IntToStr(std::get<std::int64_t>(value_));
        case fvkFloat:
            return FloatToStr(std::get<long double>(value_), PointSettings());
        case fvkCurrency:
            return std::get<Currency>(value_).ToString();
        case fvkDateTime:
            return DateTimeToStr(static_cast<TDateTime>(std::get<long double>(value_)));
        case fvkBoolean:
            return std::get<std::int64_t>(value_) != 0 ? "True" : "False";
    }
    return {};
}

std::int64_t TFieldValue::AsInt64() const {
    switch (kind_) {
        case fvkEmpty:
            return 0;
        case fvkString: {
            const std::string& text = std::get<std::string>(value_);
            std::int64_t value = 0;
            // Stricter than AsExtended: the text "12.5" raises here but reads as 12.5 there.
            if (!TryStrToInt64(text, value)) RaiseCast(text, "Int64");
            return value;
        }
        case fvkInteger:
        case fvkInt64:
        case fvkBoolean:
            return std::get<std::int64_t>(value_);
        case fvkFloat:
        case fvkDateTime:
            return RoundToInt64(std::get<long double>(value_), AsString());
        case fvkCurrency:
            return std::get<Currency>(value_).Round();
    }
    return 0;
}

std::int32_t TFieldValue::AsInteger() const {
    // Any rounding is done before the range test; 3000000000 passes AsInt64 and raises here.
    const std::int64_t value = AsInt64();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        RaiseCast(AsString(), "Integer");
    return static_cast<std::int32_t>(value);
}

long double TFieldValue::AsExtended() const {
    switch (kind_) {
        case fvkEmpty:
            return 0;
        case fvkString:
            return ParseFloatLenient(std::get<std::string>(value_));
        case fvkInteger:
        case fvkInt64:
        case fvkBoolean:
            return static_cast<long double>(std::get<std::int64_t>(value_));
        case fvkFloat:
        case fvkDateTime:
            return std::get<long double>(value_);
        case fvkCurrency:
            return std::get<Currency>(value_).ToExtended();
    }
    return 0;
}

double TFieldValue::AsFloat() const { return static_cast<double>(AsExtended()); }

Currency TFieldValue::AsCurrency() const {
    switch (kind_) {
        case fvkCurrency:
            return std::get<Currency>(value_);
        // Integers go in directly, since a long double no wider than a double would lose digits
        // above 2^53.
        case fvkInteger:
        case fvkInt64:
        case fvkBoolean:
            return Currency(std::get<std::int64_t>(value_));
        default:
            return Currency(AsExtended());
    }
}

TDateTime TFieldValue::AsDateTime() const {
    if (kind_ == fvkString) return StrToDateTime(std::get<std::string>(value_));
    // The number counts days from 30 December 1899, so 1.5 is 31 December 1899 12:00.
    return static_cast<TDateTime>(AsExtended());
}

bool TFieldValue::AsBoolean() const {
    if (kind_ == fvkString) {
        const std::string text = Trim(std::get<std::string>(value_));
        if (SameText(text, "true")) return true;
        if (SameText(text, "false")) return false;
        long double number = 0;
        if (!TryStrToFloat(text, number, PointSettings())) RaiseCast(text, "Boolean");
        return number != 0;
    }
    // A fraction is enough: 0.4 is true here although AsInteger rounds it to 0.
    return AsExtended() != 0;
}

}  // namespace vrel
