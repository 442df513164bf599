// JSON document model: member names, values with their conversions, arrays,
// objects and the accessor.
#include "net/Plix_Vrel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/Convert.h"
#include "platform/FormatSettings.h"

namespace vrel {

namespace {

// Numbers read from and written into texts use "." and no grouping.
const TFormatSettings& JsonFormatSettings() {
    // Built on the first call and then shared by all callers. The lambda lets the copied settings
    // be changed before they are frozen as const.
    static const TFormatSettings settings = [] {
        TFormatSettings s = InvariantFormatSettings();
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

[[noreturn]] void ListIndexError(int index) {
    throw EStringListError(Format("List index out of bounds (%d)", {index}));
}

// Capacity after growth: by 4 up to 8, by 16 up to 64, then by a quarter.
int GrownCapacity(int capacity) {
    // Starting from 0 the capacities run 4, 8, 12, 28, 44, 60, 76, 95, 118.
    if (capacity > 64) return capacity + capacity / 4;
    if (capacity > 8) return capacity + 16;
    return capacity + 4;
}

// Truncation toward zero as a 64-bit integer. A value outside the 64-bit
// range (or not a number) has no integer and is a conversion error.
std::int64_t TruncToInt64(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is exclusive because 2^63 exists as a double but not as an int64; the lower
    // bound -2^63 exists as both. A cast outside this range would be undefined.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        throw EConvertError(Format("'%s' is not a valid integer value", {FloatToStr(value, JsonFormatSettings())}));
    return static_cast<std::int64_t>(value);
}

// Decimal digits only, within the unsigned 64-bit range.
bool ParseUInt64Text(std::string_view text, std::uint64_t& value) {
    // An empty text is not a number. On each false return the caller's value is left as it was.
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With v =
        // 1844674407370955161 a next digit 5 still fits and gives 18446744073709551615, while a 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// The integer reading comes first because a double holds only 53 significant bits and would round
// long integers. Only a text that is not a 64-bit integer goes through the double, so "12.7" reads
// as 12.
std::int64_t TextToInt64(const std::string& text) {
    std::int64_t v = 0;
    if (TryStrToInt64(text, v)) return v;
    return TruncToInt64(StrToFloat(text, JsonFormatSettings()));
}

}  // namespace

// These names appear in the messages of TypeCastError. An unset value (jdtNone) is shown as
// "null", whereas a stored JSON null has the type jdtObject and is shown as "Object".
std::string_view JsonDataTypeName(TJsonDataType typ) {
    switch (typ) {
        case jdtNone: return "null";
        case jdtString: return "String";
        case jdtInt: return "Integer";
        case jdtLong: return "Long";
        case jdtULong: return "ULong";
        case jdtFloat: return "Float";
        case jdtDateTime: return "DateTime";
        case jdtUtcDateTime: return "UTC-DateTime";
        case jdtBool: return "Bool";
        case jdtArray: return "Array";
        case jdtObject: return "Object";
    }
    return "";
}

// Only line and column are added to the message, as in "text (3, 14)"; the position is available
// from the exception object alone.
EJsonParserException::EJsonParserException(const std::string& text, int lineNum, int column, std::int64_t position)
    : EJsonException(Format("%s (%d, %d)", {text, lineNum, column})),
      FLineNum(lineNum),
      FColumn(column),
      FPosition(position) {}

// ---- TJsonName ------------------------------------------------------------

struct TJsonName::Rep {
    // Number of TJsonName objects that point to this block; the one that brings it to zero frees
    // it.
    std::atomic<std::uint32_t> Refs;
    std::size_t Size;
    // The characters follow this header directly in the same allocation. They have no terminating
    // zero, so Size is needed to read them.
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

TJsonName::TJsonName(std::string_view text) {
    // An empty name has no block at all, which is why the other methods test FRep for null.
    if (text.empty()) return;
    void* block = ::operator new(sizeof(Rep) + text.size());
    // The count starts at 1 for the name being constructed.
    FRep = new (block) Rep{{1}, text.size()};
    std::memcpy(FRep->Data(), text.data(), text.size());
}

TJsonName::TJsonName(const TJsonName& other) noexcept : FRep(other.FRep) {
    // Copies share the block, so copying a name costs no allocation. Relaxed order is enough
    // because the source keeps the block alive during the increment.
    if (FRep) FRep->Refs.fetch_add(1, std::memory_order_relaxed);
}

TJsonName& TJsonName::operator=(const TJsonName& other) noexcept {
    // Names that already share a block, including a name assigned to itself, need no counting.
    // Otherwise the swap hands the old block to the temporary, whose destructor gives up that
    // reference.
    if (FRep != other.FRep) {
        TJsonName copy(other);
        std::swap(FRep, copy.FRep);
    }
    return *this;
}

TJsonName& TJsonName::operator=(TJsonName&& other) noexcept {
    // The old block is not released here: it passes to the source, which gives it up when it is
    // destroyed or assigned to.
    if (this != &other) std::swap(FRep, other.FRep);
    return *this;
}

TJsonName::~TJsonName() {
    // Whoever lowers the count from 1 to 0 frees the block. The acquire-release order makes every
    // other thread's use of the block finish before it is freed.
    if (FRep && FRep->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The block came from raw operator new with a placement new on top, so it is destroyed and
        // released in two matching steps; a plain delete would not fit.
        FRep->~Rep();
        ::operator delete(FRep);
    }
}

// The view points into the shared block and stays valid as long as some name still holds that
// block.
std::string_view TJsonName::View() const noexcept {
    return FRep ? std::string_view(FRep->Data(), FRep->Size) : std::string_view();
}

// ---- TJsonDataValue -------------------------------------------------------

TJsonDataValue::TJsonDataValue(TJsonDataValue&& other) noexcept : FTyp(other.FTyp) {
    // The string is the one union member with a constructor and destructor, so it is moved into
    // raw storage and the emptied source string is destroyed by hand.
    if (FTyp == jdtString) {
        new (&FValue.S) std::string(std::move(other.FValue.S));
        other.FValue.S.~basic_string();
    } else {
        // The remaining kinds are plain bits, so copying the 64-bit member carries over numbers,
        // booleans and owning pointers alike. The assertion guards that no pointer or double is
        // wider than what is copied.
        FValue.L = other.FValue.L;
        static_assert(sizeof(FValue.L) >= sizeof(FValue.A) && sizeof(FValue.L) >= sizeof(FValue.F));
    }
    // The source becomes unset, so that its own Clear does not delete the array or object that now
    // belongs to this value.
    other.FTyp = jdtNone;
    other.FValue.L = 0;
}

TJsonDataValue& TJsonDataValue::operator=(TJsonDataValue&& other) noexcept {
    if (this != &other) {
        // What is held here is freed before the source is read, so the source must not lie inside
        // the array or object held by this value. CopyFrom has no such restriction.
        Clear();
        if (other.FTyp == jdtString) {
            new (&FValue.S) std::string(std::move(other.FValue.S));
            other.FValue.S.~basic_string();
        } else {
            FValue.L = other.FValue.L;
        }
        FTyp = other.FTyp;
        other.FTyp = jdtNone;
        other.FValue.L = 0;
    }
    return *this;
}

// FTyp decides which union member is alive, so it must be right whenever this runs. Deleting an
// array or object frees the whole tree below it; a null pointer is harmless to delete.
void TJsonDataValue::Clear() noexcept {
    switch (FTyp) {
        case jdtString: FValue.S.~basic_string(); break;
        case jdtArray: delete FValue.A; break;
        case jdtObject: delete FValue.O; break;
        default: break;
    }
    FTyp = jdtNone;
    FValue.L = 0;
}

// A JSON null is stored as jdtObject with a null pointer. It is distinct from the unset state
// jdtNone that Clear leaves behind.
void TJsonDataValue::SetNull() noexcept {
    Clear();
    FTyp = jdtObject;
    FValue.O = nullptr;
}

// Always throws. The getters depend on this: they end with a call to it and have no return value
// after it.
void TJsonDataValue::TypeCastError(TJsonDataType requested) const {
    throw EJsonCastException(
        Format("Cannot cast %s into %s", {std::string(JsonDataTypeName(FTyp)), std::string(JsonDataTypeName(requested))}));
}

std::string TJsonDataValue::GetStringValue() const {
    switch (FTyp) {
        case jdtNone: return {};
        case jdtString: return FValue.S;
        case jdtInt: return IntToStr(FValue.I);
        case jdtLong: return IntToStr(FValue.L);
        case jdtULong: return UIntToStr(FValue.U);
        case jdtFloat: return FloatToStr(FValue.F, JsonFormatSettings());
        case jdtDateTime: return TJsonBaseObject::DateTimeToJSON(FValue.F, JsonSerializationConfig.UseUtcTime);
        case jdtUtcDateTime: return TJsonBaseObject::UtcDateTimeToJSON(FValue.F);
        case jdtBool: return FValue.B ? "true" : "false";
        case jdtObject:
            // A JSON null reads as the empty string only when the configuration allows it.
            // Otherwise it ends in the cast error below, as a real object does in either case.
            if (FValue.O == nullptr && JsonSerializationConfig.NullConvertsToValueTypes) return {};
            break;
        case jdtArray: break;
    }
    TypeCastError(jdtString);
}

std::int64_t TJsonDataValue::GetLongValue() const {
    switch (FTyp) {
        case jdtNone: return 0;
        case jdtString: return TextToInt64(FValue.S);
        case jdtInt: return FValue.I;
        case jdtLong: return FValue.L;
        // The bits are kept, so values above 9223372036854775807 come out negative:
        // 18446744073709551615 reads as -1.
        case jdtULong: return static_cast<std::int64_t>(FValue.U);
        case jdtFloat:
        case jdtDateTime:
        // Dates are held as a number of days, so truncating drops the time of day: 45000.75 reads
        // as 45000.
        case jdtUtcDateTime: return TruncToInt64(FValue.F);
        case jdtBool: return FValue.B ? 1 : 0;
        case jdtObject:
            if (FValue.O == nullptr && JsonSerializationConfig.NullConvertsToValueTypes) return 0;
            break;
        case jdtArray: break;
    }
    TypeCastError(jdtLong);
}

std::int32_t TJsonDataValue::GetIntValue() const {
    switch (FTyp) {
        // Arrays and objects are handled here and not left to GetLongValue, so that the error
        // names Integer as the requested type instead of Long.
        case jdtArray: TypeCastError(jdtInt);
        case jdtObject:
            if (FValue.O != nullptr || !JsonSerializationConfig.NullConvertsToValueTypes) TypeCastError(jdtInt);
            return 0;
        // A Long of 4294967298 reads as 2 and one of 2147483648 as -2147483648; no range error is
        // raised.
        default:
            // The low 32 bits of the 64-bit reading.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLongValue()));
    }
}

std::uint64_t TJsonDataValue::GetULongValue() const {
    switch (FTyp) {
        case jdtString: {
            std::uint64_t v = 0;
            // The unsigned reading comes first so that texts above the signed range, such as
            // "18446744073709551615", keep their value. Texts with a sign or a fraction take the
            // signed route, and "-1" then wraps to that same largest number.
            if (ParseUInt64Text(FValue.S, v)) return v;
            return static_cast<std::uint64_t>(TextToInt64(FValue.S));
        }
        case jdtULong: return FValue.U;
        case jdtArray: TypeCastError(jdtULong);
        case jdtObject:
            if (FValue.O != nullptr || !JsonSerializationConfig.NullConvertsToValueTypes) TypeCastError(jdtULong);
            return 0;
        // Negative numbers wrap in the same way: an Integer of -1 reads as 18446744073709551615.
        default: return static_cast<std::uint64_t>(GetLongValue());
    }
}

double TJsonDataValue::GetFloatValue() const {
    switch (FTyp) {
        case jdtNone: return 0;
        case jdtString: return StrToFloat(FValue.S, JsonFormatSettings());
        case jdtInt: return FValue.I;
        // Integers beyond 2^53 in size may be rounded to the nearest double.
        case jdtLong: return static_cast<double>(FValue.L);
        case jdtULong: return static_cast<double>(FValue.U);
        case jdtFloat:
        case jdtDateTime:
        case jdtUtcDateTime: return FValue.F;
        case jdtBool: return FValue.B ? 1 : 0;
        case jdtObject:
            if (FValue.O == nullptr && JsonSerializationConfig.NullConvertsToValueTypes) return 0;
            break;
        case jdtArray: break;
    }
    TypeCastError(jdtFloat);
}

TDateTime TJsonDataValue::GetDateTimeValue() const {
    switch (FTyp) {
        case jdtString: return TJsonBaseObject::JSONToDateTime(FValue.S, true);
        // A date stored as UTC is shifted to local time on reading. The stored value and its type
        // do not change.
        case jdtUtcDateTime: return UtcToLocal(FValue.F);
        case jdtArray: TypeCastError(jdtDateTime);
        case jdtObject:
            if (FValue.O != nullptr || !JsonSerializationConfig.NullConvertsToValueTypes) TypeCastError(jdtDateTime);
            return 0;
        // A stored local date comes back unchanged through this path, and a plain number is taken
        // as a count of days.
        default: return GetFloatValue();
    }
}

// Mirror of GetDateTimeValue: here the local date is the one that is shifted, and the UTC date
// passes through GetFloatValue as it is.
TDateTime TJsonDataValue::GetUtcDateTimeValue() const {
    switch (FTyp) {
        case jdtString: return TJsonBaseObject::JSONToDateTime(FValue.S, false);
        case jdtDateTime: return LocalToUtc(FValue.F);
        case jdtArray: TypeCastError(jdtUtcDateTime);
        case jdtObject:
            if (FValue.O != nullptr || !JsonSerializationConfig.NullConvertsToValueTypes)
                TypeCastError(jdtUtcDateTime);
            return 0;
        default: return GetFloatValue();
    }
}

bool TJsonDataValue::GetBoolValue() const {
    switch (FTyp) {
        case jdtNone: return false;
        // Only the exact lower-case text counts as true. "True", "1" and the empty string read as
        // false without an error.
        case jdtString: return FValue.S == "true";
        case jdtInt: return FValue.I != 0;
        case jdtLong: return FValue.L != 0;
        case jdtULong: return FValue.U != 0;
        case jdtFloat:
        case jdtDateTime:
        case jdtUtcDateTime: return FValue.F != 0;
        case jdtBool: return FValue.B;
        case jdtObject:
            if (FValue.O == nullptr && JsonSerializationConfig.NullConvertsToValueTypes) return false;
            break;
        case jdtArray: break;
    }
    TypeCastError(jdtBool);
}

// The pointer is lent, not given: this value still owns the array. An unset value gives nullptr,
// but a JSON null is of type jdtObject and raises the cast error here.
TJsonArray* TJsonDataValue::GetArrayValue() const {
    if (FTyp == jdtArray) return FValue.A;
    if (FTyp == jdtNone) return nullptr;
    TypeCastError(jdtArray);
}

// A nullptr result means either an unset value or a JSON null; Typ tells them apart. The object
// stays owned by this value.
TJsonObject* TJsonDataValue::GetObjectValue() const {
    if (FTyp == jdtObject) return FValue.O;
    if (FTyp == jdtNone) return nullptr;
    TypeCastError(jdtObject);
}

void TJsonDataValue::StoreNewString(std::string&& value) {
    // The old content must be gone before a string is constructed in the same union storage.
    Clear();
    new (&FValue.S) std::string(std::move(value));
    FTyp = jdtString;
}

void TJsonDataValue::SetStringValue(std::string_view value) {
    if (FTyp == jdtString) {
        // A live string is assigned to, which can reuse its buffer, and an equal text is not
        // written again.
        if (FValue.S != value) FValue.S.assign(value.data(), value.size());
        return;
    }
    // The text is copied into a new string before StoreNewString clears this value, so the view
    // may point into the array or object that is about to be freed.
    StoreNewString(std::string(value));
}

void TJsonDataValue::SetIntValue(std::int32_t value) {
    // Type and number must both match to skip the store. The scalar setters all share this
    // pattern: compare, clear, write the union member, then set the type that declares it alive.
    if (FTyp == jdtInt && FValue.I == value) return;
    Clear();
    FValue.I = value;
    FTyp = jdtInt;
}

void TJsonDataValue::SetLongValue(std::int64_t value) {
    if (FTyp == jdtLong && FValue.L == value) return;
    Clear();
    FValue.L = value;
    FTyp = jdtLong;
}

void TJsonDataValue::SetULongValue(std::uint64_t value) {
    if (FTyp == jdtULong && FValue.U == value) return;
    Clear();
    FValue.U = value;
    FTyp = jdtULong;
}

void TJsonDataValue::SetFloatValue(double value) {
    if (FTyp == jdtFloat && FValue.F == value) return;
    Clear();
    FValue.F = value;
    FTyp = jdtFloat;
}

void TJsonDataValue::SetDateTimeValue(TDateTime value) {
    // A Float holding the same number does not match, so storing a date over it still changes the
    // type.
    if (FTyp == jdtDateTime && FValue.F == value) return;
    Clear();
    FValue.F = value;
    FTyp = jdtDateTime;
}

void TJsonDataValue::SetUtcDateTimeValue(TDateTime value) {
    if (FTyp == jdtUtcDateTime && FValue.F == value) return;
    Clear();
    FValue.F = value;
    FTyp = jdtUtcDateTime;
}

void TJsonDataValue::SetBoolValue(bool value) {
    if (FTyp == jdtBool && FValue.B == value) return;
    Clear();
    FValue.B = value;
    FTyp = jdtBool;
}

void TJsonDataValue::SetArrayValue(std::unique_ptr<TJsonArray> value) {
    if (FTyp == jdtArray && FValue.A == value.get()) {
        // Already stored here: this value is its one owner.
        (void)value.release();
        return;
    }
    // The old content is freed first, so the new array must not be part of it. Ownership then
    // passes from the pointer to this value.
    Clear();
    FValue.A = value.release();
    FTyp = jdtArray;
}

// Storing a null pointer gives exactly the state of SetNull, a JSON null. Storing the object
// already held here only gives up the second claim to it, which would otherwise delete it twice.
void TJsonDataValue::SetObjectValue(std::unique_ptr<TJsonObject> value) {
    if (FTyp == jdtObject && FValue.O == value.get()) {
        (void)value.release();
        return;
    }
    Clear();
    FValue.O = value.release();
    FTyp = jdtObject;
}

void TJsonDataValue::SetVariantValue(const TJsonVariant& value) {
    switch (value.VType) {
        case varNull: SetNull(); break;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord: SetIntValue(static_cast<std::int32_t>(value.VInt)); break;
        case varSingle:
        case varDouble:
        case varCurrency: SetFloatValue(value.VFloat); break;
        case varDate: SetDateTimeValue(value.VFloat); break;
        case varOleStr:
        case varString:
        case varUString: SetStringValue(value.VString); break;
        case varBoolean: SetBoolValue(value.VInt != 0); break;
        case varInt64: SetLongValue(value.VInt); break;
        case varUInt64: SetULongValue(value.VUInt); break;
        // Thrown before anything is cleared, so this value keeps its content when the variant type
        // is not supported.
        default: throw EJsonCastException(Format("VarType %d is not supported", {static_cast<int>(value.VType)}));
    }
}

void TJsonDataValue::CopyFrom(const TJsonDataValue& source) {
    if (this == &source) return;
    switch (source.FTyp) {
        case jdtString: SetStringValue(source.FValue.S); break;
        // The clone is complete before SetArrayValue clears this value, so the source may sit
        // anywhere inside the old content. A null pointer is copied as a null pointer, and a JSON
        // null therefore stays one in the object case.
        case jdtArray: SetArrayValue(source.FValue.A ? source.FValue.A->Clone() : nullptr); break;
        case jdtObject: SetObjectValue(source.FValue.O ? source.FValue.O->Clone() : nullptr); break;
        default: {
            // Read before clearing: the source may live inside this value.
            const std::int64_t bits = source.FValue.L;
            const TJsonDataType typ = source.FTyp;
            Clear();
            FValue.L = bits;
            FTyp = typ;
            break;
        }
    }
}

// ---- TJsonDataValueHelper -------------------------------------------------

void TJsonDataValueHelper::ResolveName() {
    // A helper made from a name stays unbound until it is needed. Binding goes through
    // RequireItem, which adds the member when it is absent; clearing the resolver makes this
    // happen once.
    if (FNameResolver != nullptr) {
        // This pointer refers to an element of the object's member vector, so it must not be used
        // after members are added, moved or deleted.
        FValue = &FNameResolver->RequireItem(FName);
        FNameResolver = nullptr;
    }
}

// Asking for the object has side effects: a missing member is added, and an unset one becomes a
// new empty object, so that nested members can be written directly. A JSON null is not replaced
// and gives nullptr.
TJsonObject* TJsonDataValueHelper::GetObjectValue() {
    ResolveName();
    if (FValue != nullptr) {
        if (FValue->Typ() == jdtNone) {
            FValue->SetObjectValue(std::make_unique<TJsonObject>());
        }
        return FValue->GetObjectValue();
    }
    if (FTyp == jdtObject) return FObj;
    return nullptr;
}

std::int32_t TJsonDataValueHelper::GetIntValue() const {
    // Reading goes straight to the object by name and does not bind the helper, so a missing
    // member reads as 0 and is not created.
    if (FNameResolver != nullptr) return FNameResolver->GetInt(FName);
    if (FValue != nullptr) return FValue->GetIntValue();
    return 0;
}

// ---- TJsonBaseObject ------------------------------------------------------

std::unique_ptr<TJsonBaseObject> TJsonBaseObject::Clone() const {
    if (const auto* array = dynamic_cast<const TJsonArray*>(this)) return array->Clone();
    // Anything that is not an array is taken to be a TJsonObject. A further class derived from the
    // base would need its own branch before this cast.
    return static_cast<const TJsonObject*>(this)->Clone();
}

// ---- TJsonArray -----------------------------------------------------------

TJsonArray::~TJsonArray() = default;

void TJsonArray::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
}

void TJsonArray::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

// FCapacity is the array's own figure, kept apart from the vector's capacity, which may be larger.
// Changing it can move all items, so references to items become invalid; the arrays and objects
// that the items own stay where they are.
void TJsonArray::SetCapacity(int value) {
    if (value < 0) value = 0;
    if (value == FCapacity) return;
    // A capacity below the count cuts off the items at the end.
    if (value < Count()) FItems.erase(FItems.begin() + value, FItems.end());
    // Reserve never shrinks a vector, so the items are moved into a new one of the wanted size.
    if (value < static_cast<int>(FItems.capacity())) {
        std::vector<TJsonDataValue> items;
        items.reserve(static_cast<std::size_t>(value));
        for (auto& item : FItems) items.push_back(std::move(item));
        FItems.swap(items);
    } else {
        FItems.reserve(static_cast<std::size_t>(value));
    }
    FCapacity = value;
}

void TJsonArray::SetCount(int value) {
    if (value < 0) value = 0;
    if (value == Count()) return;
    // When shrinking, this call already removes the surplus items. When growing, the loop fills up
    // with JSON nulls, not unset values: from 3 items, a count of 5 appends two nulls.
    SetCapacity(value);
    while (Count() < value) {
        FItems.emplace_back();
        FItems.back().SetNull();
    }
}

// The new item is unset until the caller stores something in it. The reference holds only until
// the array grows or its items move.
TJsonDataValue& TJsonArray::AddItem() {
    if (Count() == FCapacity) Grow();
    return FItems.emplace_back();
}

TJsonDataValue& TJsonArray::InsertItem(int index) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > Count()) ListIndexError(index);
    if (Count() == FCapacity) Grow();
    return *FItems.emplace(FItems.begin() + index);
}

void TJsonArray::Add(std::string_view value) { AddItem().SetStringValue(value); }
void TJsonArray::Add(std::int32_t value) { AddItem().SetIntValue(value); }
void TJsonArray::Add(std::int64_t value) { AddItem().SetLongValue(value); }
void TJsonArray::Add(std::uint64_t value) { AddItem().SetULongValue(value); }
void TJsonArray::Add(double value) { AddItem().SetFloatValue(value); }
void TJsonArray::Add(bool value) { AddItem().SetBoolValue(value); }
void TJsonArray::Add(std::unique_ptr<TJsonArray> value) { AddItem().SetArrayValue(std::move(value)); }
void TJsonArray::Add(std::unique_ptr<TJsonObject> value) { AddItem().SetObjectValue(std::move(value)); }
void TJsonArray::Add(const TJsonVariant& value) {
    TJsonDataValue item;
    item.SetVariantValue(value);  // an unsupported type adds nothing
    AddItem() = std::move(item);
}
void TJsonArray::AddDateTime(TDateTime value) { AddItem().SetDateTimeValue(value); }
void TJsonArray::AddUtcDateTime(TDateTime value) { AddItem().SetUtcDateTimeValue(value); }

TJsonArray* TJsonArray::AddArray() {
    auto array = std::make_unique<TJsonArray>();
    // The pointer is taken before ownership moves into the array. It survives later growth,
    // because only the item holding it is moved, not the object it points to.
    TJsonArray* result = array.get();
    Add(std::move(array));
    return result;
}

TJsonObject* TJsonArray::AddObject() {
    auto object = std::make_unique<TJsonObject>();
    TJsonObject* result = object.get();
    Add(std::move(object));
    return result;
}

void TJsonArray::Insert(int index, std::string_view value) { InsertItem(index).SetStringValue(value); }
void TJsonArray::Insert(int index, std::int32_t value) { InsertItem(index).SetIntValue(value); }
void TJsonArray::Insert(int index, std::int64_t value) { InsertItem(index).SetLongValue(value); }
void TJsonArray::Insert(int index, std::uint64_t value) { InsertItem(index).SetULongValue(value); }
void TJsonArray::Insert(int index, double value) { InsertItem(index).SetFloatValue(value); }
void TJsonArray::Insert(int index, bool value) { InsertItem(index).SetBoolValue(value); }
void TJsonArray::Insert(int index, std::unique_ptr<TJsonArray> value) {
    InsertItem(index).SetArrayValue(std::move(value));
}
void TJsonArray::Insert(int index, std::unique_ptr<TJsonObject> value) {
    InsertItem(index).SetObjectValue(std::move(value));
}
void TJsonArray::Insert(int index, const TJsonVariant& value) {
    // Converted before a place is opened in the array, so a failed conversion leaves no unset item
    // behind.
    TJsonDataValue item;
    item.SetVariantValue(value);
    InsertItem(index) = std::move(item);
}
void TJsonArray::InsertDateTime(int index, TDateTime value) { InsertItem(index).SetDateTimeValue(value); }
void TJsonArray::InsertUtcDateTime(int index, TDateTime value) { InsertItem(index).SetUtcDateTimeValue(value); }

TJsonArray* TJsonArray::InsertArray(int index) {
    TJsonDataValue& item = InsertItem(index);
    auto array = std::make_unique<TJsonArray>();
    TJsonArray* result = array.get();
    item.SetArrayValue(std::move(array));
    return result;
}

TJsonObject* TJsonArray::InsertObject(int index) {
    TJsonDataValue& item = InsertItem(index);
    auto object = std::make_unique<TJsonObject>();
    TJsonObject* result = object.get();
    item.SetObjectValue(std::move(object));
    return result;
}

TJsonDataValue& TJsonArray::GetItem(int index) {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)];
}

const TJsonDataValue& TJsonArray::GetItem(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)];
}

// The helper points at the item itself, so it is usable only until the items of this array move.
TJsonDataValueHelper TJsonArray::ValueAt(int index) { return TJsonDataValueHelper(&GetItem(index)); }

bool TJsonArray::IsNull(int index) const { return GetItem(index).IsNullValue(); }

void TJsonArray::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

// Hands the array or object at the index over to the caller. The item is removed whatever it
// holds: a plain value or a JSON null gives nullptr and is gone afterwards.
std::unique_ptr<TJsonBaseObject> TJsonArray::Extract(int index) {
    TJsonDataValue& item = GetItem(index);
    std::unique_ptr<TJsonBaseObject> result;
    if (item.FTyp == jdtArray) {
        result.reset(item.FValue.A);
        // Marked unset while the pointer is already with the caller, so that Delete does not free
        // it.
        item.FTyp = jdtNone;
    } else if (item.FTyp == jdtObject) {
        result.reset(item.FValue.O);
        item.FTyp = jdtNone;
    }
    Delete(index);
    return result;
}

namespace {
template <typename T>
std::unique_ptr<T> CheckedExtract(std::unique_ptr<TJsonBaseObject> extracted) {
    // Nothing was extracted, so there is no type to check and the result is simply null.
    if (!extracted) return nullptr;
    if (auto* typed = dynamic_cast<T*>(extracted.get())) {
        (void)extracted.release();
        return std::unique_ptr<T>(typed);
    }
    // By now the item has left its container, and the extracted value is destroyed as the
    // exception unwinds.
    throw EInvalidCast("Invalid class typecast");
}
}  // namespace

std::unique_ptr<TJsonArray> TJsonArray::ExtractArray(int index) { return CheckedExtract<TJsonArray>(Extract(index)); }

std::unique_ptr<TJsonObject> TJsonArray::ExtractObject(int index) {
    return CheckedExtract<TJsonObject>(Extract(index));
}

// The capacity is kept, so refilling the array need not allocate again.
void TJsonArray::Clear() { FItems.clear(); }

void TJsonArray::Assign(const TJsonArray* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Copy first: the source may live inside this array.
    std::vector<TJsonDataValue> items;
    // The capacity never drops through an assignment: an array with capacity 12 that receives 5
    // items keeps 12.
    const int capacity = std::max(FCapacity, source->Count());
    items.reserve(static_cast<std::size_t>(capacity));
    for (const auto& item : source->FItems) items.emplace_back().CopyFrom(item);
    // The old items are destroyed only when the function ends, after the source has been read. If
    // a copy throws before this point, the array is unchanged.
    FItems.swap(items);
    FCapacity = capacity;
}

std::unique_ptr<TJsonArray> TJsonArray::Clone() const {
    auto copy = std::make_unique<TJsonArray>();
    copy->Assign(this);
    return copy;
}

// ---- TJsonObject ----------------------------------------------------------

TJsonObject::~TJsonObject() = default;

void TJsonObject::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
}

void TJsonObject::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

// FItems and FNames run in parallel: position i in both describes one member. Every change must
// therefore be made to both, as here when cutting and when moving.
void TJsonObject::SetCapacity(int value) {
    if (value < 0) value = 0;
    if (value == FCapacity) return;
    if (value < Count()) {
        FItems.erase(FItems.begin() + value, FItems.end());
        FNames.erase(FNames.begin() + value, FNames.end());
    }
    if (value < static_cast<int>(FItems.capacity())) {
        std::vector<TJsonDataValue> items;
        std::vector<TJsonName> names;
        items.reserve(static_cast<std::size_t>(value));
        names.reserve(static_cast<std::size_t>(value));
        for (auto& item : FItems) items.push_back(std::move(item));
        for (auto& name : FNames) names.push_back(std::move(name));
        FItems.swap(items);
        FNames.swap(names);
    } else {
        FItems.reserve(static_cast<std::size_t>(value));
        FNames.reserve(static_cast<std::size_t>(value));
    }
    FCapacity = value;
    // Members may have been cut off, so a remembered index could now point past the end.
    InvalidateCache();
}

// A linear search that returns the first match. With duplicate names the later members can be
// reached only by index. The method is const but writes FLastValueItem, so threads that read the
// same object at once need a lock around it.
int TJsonObject::IndexOf(std::string_view name) const {
    // The cached index is the first member with its name: it is dropped
    // whenever members move, are inserted or are deleted.
    if (FLastValueItem >= 0 && FNames[static_cast<std::size_t>(FLastValueItem)] == name) return FLastValueItem;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (FNames[static_cast<std::size_t>(i)] == name) {
            FLastValueItem = i;
            return i;
        }
    }
    return -1;
}

bool TJsonObject::FindItem(std::string_view name, TJsonDataValue*& item) {
    const int index = IndexOf(name);
    item = index >= 0 ? &FItems[static_cast<std::size_t>(index)] : nullptr;
    return item != nullptr;
}

std::string_view TJsonObject::Names(int index) const {
    CheckIndex(index);
    return FNames[static_cast<std::size_t>(index)].View();
}

// A missing member reads as empty text, but a member that is present and cannot be converted still
// raises the cast error.
std::string TJsonObject::GetString(std::string_view name) const {
    const int index = IndexOf(name);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].GetStringValue() : std::string();
}

std::int32_t TJsonObject::GetInt(std::string_view name) const {
    const int index = IndexOf(name);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].GetIntValue() : 0;
}

// The result jdtNone covers both a missing member and one that is present but unset.
TJsonDataType TJsonObject::GetValueType(std::string_view name) const {
    const int index = IndexOf(name);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].Typ() : jdtNone;
}

// Creates the member when it is missing, so reading an unknown name changes the object. An
// existing member is never replaced: one of another type, JSON null included, raises the cast
// error, and an unset one gives nullptr.
TJsonArray* TJsonObject::GetArray(std::string_view name) {
    const int index = IndexOf(name);
    if (index >= 0) return FItems[static_cast<std::size_t>(index)].GetArrayValue();
    auto array = std::make_unique<TJsonArray>();
    TJsonArray* result = array.get();
    AddItem(name).SetArrayValue(std::move(array));
    return result;
}

TJsonObject* TJsonObject::GetObject(std::string_view name) {
    const int index = IndexOf(name);
    // Unlike GetArray, an existing JSON null gives nullptr here without an error, so the result
    // must be checked.
    if (index >= 0) return FItems[static_cast<std::size_t>(index)].GetObjectValue();
    auto object = std::make_unique<TJsonObject>();
    TJsonObject* result = object.get();
    AddItem(name).SetObjectValue(std::move(object));
    return result;
}

bool TJsonObject::IsNull(std::string_view name) const {
    const int index = IndexOf(name);
    // A missing member counts as null.
    return index < 0 || FItems[static_cast<std::size_t>(index)].IsNullValue();
}

TJsonDataValue& TJsonObject::RequireItem(std::string_view name) {
    const int index = IndexOf(name);
    if (index >= 0) return FItems[static_cast<std::size_t>(index)];
    // The added member is unset, and the caller decides its type by what it stores.
    return AddItem(name);
}

TJsonDataValue& TJsonObject::AddItem(std::string_view name) { return AddItem(TJsonName(name)); }

// Does not look for an existing member of that name; callers that want unique names search first.
// The cached index stays right without being dropped, because a duplicate at the end is never the
// first match.
TJsonDataValue& TJsonObject::AddItem(TJsonName name) {
    if (Count() == FCapacity) Grow();
    FNames.push_back(std::move(name));
    return FItems.emplace_back();
}

TJsonDataValue& TJsonObject::ItemAt(int index) {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)];
}

const TJsonDataValue& TJsonObject::ItemAt(int index) const {
    CheckIndex(index);
    return FItems[static_cast<std::size_t>(index)];
}

void TJsonObject::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
    FNames.erase(FNames.begin() + index);
    // Later members have moved down by one, so a remembered index may now name a different member.
    InvalidateCache();
}

void TJsonObject::Remove(std::string_view name) {
    const int index = IndexOf(name);
    // An absent name is ignored, and of several members with the name only the first is deleted.
    if (index >= 0) Delete(index);
}

std::unique_ptr<TJsonBaseObject> TJsonObject::Extract(std::string_view name) {
    const int index = IndexOf(name);
    if (index < 0) return nullptr;
    TJsonDataValue& item = FItems[static_cast<std::size_t>(index)];
    std::unique_ptr<TJsonBaseObject> result;
    if (item.FTyp == jdtArray) {
        result.reset(item.FValue.A);
        // As in the array's Extract, the item must give up its pointer before Delete destroys it.
        item.FTyp = jdtNone;
    } else if (item.FTyp == jdtObject) {
        result.reset(item.FValue.O);
        item.FTyp = jdtNone;
    }
    Delete(index);
    return result;
}

std::unique_ptr<TJsonArray> TJsonObject::ExtractArray(std::string_view name) {
    return CheckedExtract<TJsonArray>(Extract(name));
}

std::unique_ptr<TJsonObject> TJsonObject::ExtractObject(std::string_view name) {
    return CheckedExtract<TJsonObject>(Extract(name));
}

void TJsonObject::Clear() {
    FItems.clear();
    FNames.clear();
    InvalidateCache();
}

void TJsonObject::Assign(const TJsonObject* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        // Assigning null also releases the storage, whereas Clear alone keeps it for reuse.
        SetCapacity(0);
        return;
    }
    // Copy first: the source may live inside this object.
    std::vector<TJsonDataValue> items;
    std::vector<TJsonName> names;
    const auto count = source->FItems.size();
    items.reserve(count);
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.emplace_back().CopyFrom(source->FItems[i]);
        // Copying a name only raises the count of its shared block, while the values above are
        // copied in depth.
        names.push_back(source->FNames[i]);
    }
    FItems.swap(items);
    FNames.swap(names);
    // The capacity becomes exactly the number of members, even if it was larger before.
    FCapacity = static_cast<int>(count);
    InvalidateCache();
}

// The copy shares no values with this object, so either can be changed or destroyed without
// affecting the other.
std::unique_ptr<TJsonObject> TJsonObject::Clone() const {
    auto copy = std::make_unique<TJsonObject>();
    copy->Assign(this);
    return copy;
}

}  // namespace vrel
