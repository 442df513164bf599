// JSON document model: value conversions, object and array operations,
// ownership (extract, clone, assign) and the storage growth rule.
#include "net/Plix_Vrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "JsonTestSupport.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

using test::ScopedTimeZone;

// Turns the base-class result into an owned object. The cast of a null pointer gives null, so
// blank input and an array both end in the exception, and the document is still owned at that
// point and gets freed.
std::unique_ptr<TJsonObject> ParseObject(std::string_view text) {
    auto document = TJsonBaseObject::Parse(text);
    auto* object = dynamic_cast<TJsonObject*>(document.get());
    if (object == nullptr) throw std::runtime_error("not an object");
    (void)document.release();
    // The release comes only after the cast has succeeded, and nothing between it and this line
    // can throw, so the object has exactly one owner throughout.
    return std::unique_ptr<TJsonObject>(object);
}

// Runs f and returns the message of the exception of type E it raises.
template <typename E, typename F>
std::string MessageOf(F&& f) {
    // Only E is caught. An exception of another type leaves the helper and fails the test, so a
    // match proves the class as well as the text.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// ---- Conversions ------------------------------------------------------------

TEST(JsonModel, ReadsEveryScalarKindAsEveryOtherKind) {
    // The member holds the stored value; each column is one reading.
    auto doc = ParseObject(R"({"none":null,"text12":"12","text129":"12.9","textNeg":"-7.5","textTrue":"true",)"
                           R"("textTrueCap":"True","int5":5,"intNeg":-1,"long":4294967301,"ulong":4294967297,)"
                           R"("bigU":18446744073709551615,"float":2.75,"floatNeg":-2.75,"boolT":true,"boolF":false,)"
                           R"("int2":2,"tenth":0.1,"third":0.333333333333333333,"big":1e20})");
    // JSON text has no way to spell jdtNone, since a parsed null is stored as jdtObject without an
    // object. Adding a member and leaving it unset is how this row gets its state.
    doc->AddItem("fresh");  // jdtNone

    struct Row {
        const char* name;
        const char* asString;
        std::int32_t asInt;
        std::int64_t asLong;
        std::uint64_t asULong;
        double asFloat;
        bool asBool;
    };
    // Integer readings cut toward zero and then keep the low bits of the target width. 4294967301
    // is 2^32 + 5, so it reads as 5 in 32 bits; -7.5 becomes -7, which is UINT64_MAX - 6 unsigned.
    // The Boolean reading of a number tests the stored value and not its integer part: 0.1 reads
    // as integer 0 but as true. Among texts, "12" is false although the number 12 would be true.
    const Row rows[] = {
        {"fresh", "", 0, 0, 0, 0, false},
        {"text12", "12", 12, 12, 12, 12, false},
        {"text129", "12.9", 12, 12, 12, 12.9, false},
        {"textNeg", "-7.5", -7, -7, UINT64_MAX - 6, -7.5, false},
        {"textTrue", "true", 0, 0, 0, 0, true},  // numbers of "true" are checked below: no number
        {"int5", "5", 5, 5, 5, 5, true},
        {"intNeg", "-1", -1, -1, UINT64_MAX, -1, true},
        {"long", "4294967301", 5, 4294967301LL, 4294967301ULL, 4294967301.0, true},
        {"ulong", "4294967297", 1, 4294967297LL, 4294967297ULL, 4294967297.0, true},
        {"bigU", "18446744073709551615", -1, -1, UINT64_MAX, 18446744073709551615.0, true},
        {"float", "2.75", 2, 2, 2, 2.75, true},
        {"floatNeg", "-2.75", -2, -2, UINT64_MAX - 1, -2.75, true},
        {"boolT", "true", 1, 1, 1, 1, true},
        {"boolF", "false", 0, 0, 0, 0, false},
        {"int2", "2", 2, 2, 2, 2, true},
        {"tenth", "0.1", 0, 0, 0, 0.1, true},
        {"third", "0.333333333333333", 0, 0, 0, 0.333333333333333333, true},
        {"big", "1E20", 0, 0, 0, 1e20, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TJsonDataValue* item = nullptr;
        ASSERT_TRUE(doc->FindItem(row.name, item));
        EXPECT_EQ(item->GetStringValue(), row.asString);
        EXPECT_EQ(item->GetBoolValue(), row.asBool);
        // The zeros in the number columns of these two rows are placeholders. "true" is no number
        // and 1e20 lies beyond 64 bits, so an integer reading would raise here instead of
        // returning something to compare.
        if (std::string(row.name) == "textTrue" || std::string(row.name) == "big") continue;
        EXPECT_EQ(item->GetIntValue(), row.asInt);
        EXPECT_EQ(item->GetLongValue(), row.asLong);
        EXPECT_EQ(item->GetULongValue(), row.asULong);
        EXPECT_DOUBLE_EQ(item->GetFloatValue(), row.asFloat);
    }
    // "True" with a capital is not the Boolean true.
    EXPECT_FALSE(doc->RequireItem("textTrueCap").GetBoolValue());
    // The absent member reads as the empty value and is not added.
    const int count = doc->Count();
    // Reading a scalar by name never inserts, unlike GetArray and GetObject, which create a
    // missing member. The unchanged count below guards that difference.
    EXPECT_EQ(doc->GetInt("absent"), 0);
    EXPECT_EQ(doc->GetString("absent"), "");
    EXPECT_EQ(doc->GetValueType("absent"), jdtNone);
    EXPECT_EQ(doc->Count(), count);
}

TEST(JsonModel, TextsThatAreNoNumbersAndFloatsOutsideTheIntegerRangeRaiseConversionErrors) {
    auto doc = ParseObject(R"({"abc":"abc","empty":"","huge":1e300,"text":"true"})");
    // The integer reading of a text goes through the floating point conversion, which is also why
    // "12.9" can give 12. The message therefore speaks of a floating point value even though an
    // integer was asked for.
    EXPECT_EQ(MessageOf<EConvertError>([&] { doc->GetInt("abc"); }), "'abc' is not a valid floating point value");
    EXPECT_THROW(doc->RequireItem("abc").GetFloatValue(), EConvertError);
    EXPECT_THROW(doc->RequireItem("abc").GetULongValue(), EConvertError);
    EXPECT_THROW(doc->GetInt("empty"), EConvertError);
    EXPECT_THROW(doc->GetInt("text"), EConvertError);
    // A float beyond the 64-bit range has no integer: an error, not garbage.
    EXPECT_THROW(doc->GetInt("huge"), EConvertError);
    EXPECT_THROW(doc->RequireItem("huge").GetLongValue(), EConvertError);
    // NaN needs its own case because every ordered comparison with it is false: a range check
    // written as "below minimum or above maximum" would let it through to the integer cast.
    TJsonDataValue nan;
    nan.SetFloatValue(std::nan(""));
    EXPECT_THROW(nan.GetLongValue(), EConvertError);
}

TEST(JsonModel, ArraysObjectsAndNullAreCastErrorsForScalarReads) {
    auto doc = ParseObject(R"({"n":null,"a":[1],"o":{"x":1},"i":3})");
    // The message names the stored kind. Null is jdtObject with no object behind it, so it is
    // reported as Object, the same as a real one.
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->GetString("n"); }), "Cannot cast Object into String");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->GetString("a"); }), "Cannot cast Array into String");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->GetInt("o"); }), "Cannot cast Object into Integer");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->RequireItem("a").GetULongValue(); }),
              "Cannot cast Array into ULong");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->RequireItem("n").GetBoolValue(); }),
              "Cannot cast Object into Bool");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->RequireItem("o").GetUtcDateTimeValue(); }),
              "Cannot cast Object into UTC-DateTime");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->RequireItem("i").GetArrayValue(); }),
              "Cannot cast Integer into Array");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->RequireItem("a").GetObjectValue(); }),
              "Cannot cast Array into Object");
    // GetArray creates an array only when the name is missing. A member that exists with another
    // kind, null included, raises and is not overwritten.
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { doc->GetArray("n"); }), "Cannot cast Object into Array");
    // A failed reading leaves the value as it was.
    EXPECT_EQ(doc->GetValueType("a"), jdtArray);
    // jdtNone gives no array and no object; null gives no object.
    TJsonDataValue none;
    EXPECT_EQ(none.GetArrayValue(), nullptr);
    EXPECT_EQ(none.GetObjectValue(), nullptr);
    EXPECT_EQ(doc->RequireItem("n").GetObjectValue(), nullptr);
    // IsNull gives the same answer for a stored null and for a missing name. Code that must tell
    // them apart has to ask IndexOf as well.
    EXPECT_TRUE(doc->IsNull("n"));
    EXPECT_TRUE(doc->IsNull("absent"));
    EXPECT_FALSE(doc->IsNull("o"));
    EXPECT_TRUE(none.IsNullValue());
}

TEST(JsonModel, DateTimeKindsConvertBetweenLocalAndUtc) {
    // POSIX zone strings count hours west of Greenwich as positive, so this is UTC-3 with no
    // daylight saving. Local 10:05 is therefore 13:05 UTC, whatever zone the machine uses.
    ScopedTimeZone zone("<-03>3");
    const TDateTime local = EncodeDateTime(2019, 3, 15, 10, 5, 9, 7);
    const TDateTime utc = EncodeDateTime(2019, 3, 15, 13, 5, 9, 7);
    TJsonDataValue value;
    value.SetDateTimeValue(local);
    EXPECT_EQ(value.Typ(), jdtDateTime);
    // The text form is in UTC with a trailing Z for both date-time kinds, so a local value is
    // shifted by three hours when written.
    EXPECT_EQ(value.GetStringValue(), "2019-03-15T13:05:09.007Z");
    EXPECT_DOUBLE_EQ(value.GetDateTimeValue(), local);
    // The converted reading gets a tolerance because shifting a fraction of a day rounds. 1e-9
    // days is about 0.09 ms, small enough that losing a single millisecond would still fail.
    EXPECT_NEAR(value.GetUtcDateTimeValue(), utc, 1e-9);
    // A date-time counts days, with the time of day as the fraction, so the integer reading is the
    // bare date: 43539 for 15 March 2019.
    EXPECT_EQ(value.GetIntValue(), static_cast<int>(local));
    value.SetUtcDateTimeValue(utc);
    EXPECT_EQ(value.GetStringValue(), "2019-03-15T13:05:09.007Z");
    EXPECT_NEAR(value.GetDateTimeValue(), local, 1e-9);
    EXPECT_DOUBLE_EQ(value.GetUtcDateTimeValue(), utc);
    // A text reads through the date-time texts; a number is taken as days.
    value.SetStringValue("2019-03-15T10:05:09.007-03:00");
    // The offset in the text decides the instant: 10:05 at -03:00 is 13:05 UTC. The local reading
    // then converts that instant to the zone set above.
    EXPECT_NEAR(value.GetUtcDateTimeValue(), utc, 1e-9);
    EXPECT_NEAR(value.GetDateTimeValue(), local, 1e-9);
    value.SetIntValue(43539);
    EXPECT_DOUBLE_EQ(value.GetDateTimeValue(), 43539.0);
}

TEST(JsonModel, SettersReplaceTheContentAndKeepAnEqualValue) {
    TJsonDataValue value;
    value.SetStringValue("x");
    EXPECT_EQ(value.Typ(), jdtString);
    // The next steps store the same number 7 under two kinds. A setter that skipped its work
    // because the number is equal would leave the old kind in place.
    value.SetLongValue(7);
    EXPECT_EQ(value.Typ(), jdtLong);
    value.SetULongValue(7);
    EXPECT_EQ(value.Typ(), jdtULong);
    value.SetBoolValue(true);
    EXPECT_EQ(value.Typ(), jdtBool);

    auto array = std::make_unique<TJsonArray>();
    TJsonArray* raw = array.get();
    raw->Add(1);
    // Moving the unique_ptr hands over ownership without moving the array itself, so raw stays
    // valid for as long as value holds it.
    value.SetArrayValue(std::move(array));
    EXPECT_EQ(value.GetArrayValue(), raw);
    // Storing the array this value already owns keeps it alive.
    value.SetArrayValue(std::unique_ptr<TJsonArray>(raw));
    // For a moment the argument and the value both claimed this array. The setter has to notice
    // the equal pointer and give up one claim; deleting its old content first would leave raw
    // dangling, and the count below would read freed memory.
    ASSERT_EQ(value.GetArrayValue(), raw);
    EXPECT_EQ(raw->Count(), 1);

    // Storing no object is how null is represented: the kind is jdtObject and the array held
    // before is released. Clear goes further and leaves jdtNone, a state that yields empty values
    // instead of cast errors.
    value.SetObjectValue(nullptr);
    EXPECT_EQ(value.Typ(), jdtObject);
    EXPECT_TRUE(value.IsNullValue());
    value.Clear();
    EXPECT_EQ(value.Typ(), jdtNone);
}

TEST(JsonModel, VariantsAreStoredByTheirVariantType) {
    // The variant initializers below are positional: type code, signed integer, unsigned integer,
    // floating point number, text. The leading zeros merely skip the fields that a type doesn't
    // use.
    struct Row {
        TJsonVariant variant;
        TJsonDataType typ;
        std::string text;
    };
    // The unsigned 32-bit type is kept as a signed 32-bit integer, so large values wrap:
    // 4000000000 - 2^32 = -294967296. The 64-bit types keep their value and their signedness.
    const Row rows[] = {
        {{varNull}, jdtObject, ""},
        {{varSmallint, -3}, jdtInt, "-3"},
        {{varInteger, 70000}, jdtInt, "70000"},
        {{varByte, 200}, jdtInt, "200"},
        {{varLongWord, 4000000000LL}, jdtInt, "-294967296"},
        {{varDouble, 0, 0, 1.5}, jdtFloat, "1.5"},
        {{varCurrency, 0, 0, 12.34}, jdtFloat, "12.34"},
        {{varOleStr, 0, 0, 0, "w"}, jdtString, "w"},
        {{varUString, 0, 0, 0, "ação"}, jdtString, "ação"},
        {{varBoolean, 1}, jdtBool, "true"},
        {{varInt64, -5000000000LL}, jdtLong, "-5000000000"},
        {{varUInt64, 0, 18000000000000000000ULL}, jdtULong, "18000000000000000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TJsonDataValue value;
        value.SetVariantValue(row.variant);
        EXPECT_EQ(value.Typ(), row.typ);
        // A null has no text; GetStringValue would raise a cast error on it, so this row is
        // checked through IsNullValue.
        if (row.variant.VType == varNull) {
            EXPECT_TRUE(value.IsNullValue());
        }
        else EXPECT_EQ(value.GetStringValue(), row.text);
    }
    TJsonDataValue date;
    // The date variant is taken as local time, and it reads back without a zone shift: 43539.5 is
    // noon on day 43539.
    date.SetVariantValue({varDate, 0, 0, 43539.5});
    EXPECT_EQ(date.Typ(), jdtDateTime);
    EXPECT_DOUBLE_EQ(date.GetDateTimeValue(), 43539.5);

    TJsonDataValue value;
    // An empty variant is refused and not mapped to jdtNone. The message carries the numeric type
    // code, 0 here and 9 for varDispatch.
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { value.SetVariantValue({varEmpty}); }),
              "VarType 0 is not supported");
    EXPECT_EQ(MessageOf<EJsonCastException>([&] { value.SetVariantValue({varDispatch}); }),
              "VarType 9 is not supported");
    // An unsupported variant adds nothing to an array.
    TJsonArray array;
    // The count checked next shows that a conversion that raises must not leave a half-made item
    // at the end of the array.
    EXPECT_THROW(array.Add(TJsonVariant{varUnknown}), EJsonCastException);
    EXPECT_EQ(array.Count(), 0);
    array.Add(TJsonVariant{varInteger, 4});
    EXPECT_EQ(array.GetItem(0).Typ(), jdtInt);
}

// ---- Objects ----------------------------------------------------------------

TEST(JsonModel, ReadingAnAbsentArrayOrObjectCreatesIt) {
    TJsonObject object;
    // The created array belongs to the object and the caller gets a borrowed pointer. It still
    // holds after more members are added, as the array doesn't live inside the member storage.
    TJsonArray* list = object.GetArray("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(object.Count(), 1);
    EXPECT_EQ(object.GetValueType("list"), jdtArray);
    list->Add(1);
    EXPECT_EQ(object.GetArray("list"), list);  // found, not created again
    TJsonObject* child = object.GetObject("child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(object.Count(), 2);
    EXPECT_EQ(object.GetObject("child"), child);
    // A jdtNone member gives no array and is not replaced.
    object.AddItem("none");
    EXPECT_EQ(object.GetArray("none"), nullptr);
    EXPECT_EQ(object.Count(), 3);
    // jdtNone is written as null, so after a round trip through text the member would come back as
    // jdtObject.
    EXPECT_EQ(object.ToJSON(), R"({"list":[1],"child":{},"none":null})");
}

TEST(JsonModel, RepeatedNamesAreKeptAndLookupsFindTheFirst) {
    auto doc = ParseObject(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(doc->Count(), 3);
    EXPECT_EQ(doc->GetInt("a"), 1);
    EXPECT_EQ(doc->IndexOf("a"), 0);
    EXPECT_EQ(doc->GetInt("b"), 2);  // the cached lookup moves on to b
    EXPECT_EQ(doc->GetInt("a"), 1);  // and back
    // Only the first match goes. The members are now b and the second a, which is why a is next
    // found at index 1 with the value 3.
    doc->Remove("a");
    EXPECT_EQ(doc->GetInt("a"), 3);
    EXPECT_EQ(doc->IndexOf("a"), 1);
    doc->Remove("a");
    EXPECT_FALSE(doc->Contains("a"));
    doc->Remove("a");  // absent: nothing
    EXPECT_EQ(doc->Count(), 1);
    // Names are case-sensitive.
    EXPECT_EQ(doc->IndexOf("B"), -1);
}

TEST(JsonModel, LookupCacheFollowsDeletesAndInserts) {
    auto doc = ParseObject(R"({"x":0,"k":1,"y":2,"k":3})");
    EXPECT_EQ(doc->GetInt("k"), 1);  // cached at index 1
    // The members are now k, y, k. A cached index of 1 would point at y, so deleting has to drop
    // or correct the remembered position.
    doc->Delete(0);                   // members move down
    EXPECT_EQ(doc->IndexOf("k"), 0);
    EXPECT_EQ(doc->GetInt("k"), 1);
    // This deletes the very member the lookup last found and leaves y and the second k. The next
    // search must start afresh and reach index 1.
    doc->Delete(0);
    EXPECT_EQ(doc->GetInt("k"), 3);
    TJsonDataValue* item = nullptr;
    ASSERT_TRUE(doc->FindItem("k", item));
    EXPECT_EQ(item->GetIntValue(), 3);
    // A miss also resets the output pointer, so the pointer from the earlier hit can't be used by
    // mistake.
    EXPECT_FALSE(doc->FindItem("x", item));
    EXPECT_EQ(item, nullptr);
    // A capacity below the count cuts off the tail. The remembered k sat in the part that was
    // released, so the cache must not answer from it.
    doc->SetCapacity(1);  // releases "k"
    EXPECT_EQ(doc->IndexOf("k"), -1);
    EXPECT_EQ(doc->Names(0), "y");
}

TEST(JsonModel, IndexErrorsNameTheIndex) {
    auto doc = ParseObject(R"({"a":1,"b":2,"c":3})");
    EXPECT_EQ(MessageOf<EStringListError>([&] { doc->Delete(3); }), "List index out of bounds (3)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { doc->Delete(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { doc->ItemAt(3); }), "List index out of bounds (3)");
    EXPECT_EQ(doc->Count(), 3);

    TJsonArray array;
    array.Add(1);
    array.Add(2);
    // A character pointer converts to bool more readily than to a string class, so a text literal
    // could silently pick a Boolean overload. The serialized "end" shows that it is stored as
    // text.
    array.Insert(2, "end");  // Count appends
    array.Insert(0, true);
    EXPECT_EQ(array.ToJSON(), R"([true,1,2,"end"])");
    // Inserting accepts one index more than reading. With four items, 4 would append and 5 is the
    // first bad one, while reading and deleting already fail at 4.
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.Insert(5, 9); }), "List index out of bounds (5)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.Insert(-1, 9); }), "List index out of bounds (-1)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.GetItem(4); }), "List index out of bounds (4)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.IsNull(4); }), "List index out of bounds (4)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.Delete(4); }), "List index out of bounds (4)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { array.Extract(4); }), "List index out of bounds (4)");
    EXPECT_EQ(array.Count(), 4);
}

TEST(JsonModel, ExtractHandsOutContainersAndDropsScalars) {
    // Declared outside the block so that it is still alive when the document it was taken from is
    // destroyed.
    std::unique_ptr<TJsonBaseObject> kept;
    {
        auto doc = ParseObject(R"({"o":{"k":[1,2]},"i":5,"a":[3],"n":null})");
        kept = doc->Extract("o");
        ASSERT_NE(kept, nullptr);
        EXPECT_FALSE(doc->Contains("o"));
        // Null comes back for a removed scalar, a removed null and a missing name alike, so the
        // result doesn't tell whether anything was removed.
        EXPECT_EQ(doc->Extract("i"), nullptr);
        EXPECT_FALSE(doc->Contains("i"));
        EXPECT_EQ(doc->Extract("n"), nullptr);
        EXPECT_EQ(doc->Extract("absent"), nullptr);
        // The wrong class: the member is removed and the cast fails.
        EXPECT_THROW(doc->ExtractObject("a"), EInvalidCast);
        EXPECT_EQ(doc->Count(), 0);
    }
    // The extracted object outlives its former container.
    EXPECT_EQ(kept->ToJSON(), R"({"k":[1,2]})");

    TJsonArray array;
    array.AddArray()->Add(1);
    array.AddObject()->AddItem("x").SetIntValue(2);
    array.Add(7);
    // Extracting closes the gap. The object moves from index 1 to 0 and the 7 follows it, so the
    // calls below can keep asking for index 0.
    auto inner = array.ExtractArray(0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->ToJSON(), "[1]");
    auto object = array.ExtractObject(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetInt("x"), 2);
    EXPECT_EQ(array.ExtractArray(0), nullptr);  // a scalar: removed, nothing returned
    EXPECT_EQ(array.Count(), 0);
}

TEST(JsonModel, SetCountAppendsNullsAndReleasesTheTail) {
    TJsonArray array;
    array.SetCount(3);
    EXPECT_EQ(array.Count(), 3);
    // SetCount allocates exactly what is asked for. The step rule used by single adds would have
    // given 4 here.
    EXPECT_EQ(array.Capacity(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(array.IsNull(i));
        EXPECT_EQ(array.GetItem(i).Typ(), jdtObject);
    }
    array.GetItem(0).SetIntValue(10);
    array.AddObject();  // grows from a full storage
    // Shrinking through SetCount also gives storage back, down to one slot, whereas Clear leaves
    // the capacity alone.
    array.SetCount(1);
    EXPECT_EQ(array.Count(), 1);
    EXPECT_EQ(array.Capacity(), 1);
    EXPECT_EQ(array.ToJSON(), "[10]");
    array.SetCapacity(0);
    EXPECT_EQ(array.Count(), 0);
}

TEST(JsonModel, StorageGrowsByTheStepRule) {
    TJsonArray array;
    TJsonObject object;
    std::vector<int> arraySteps;
    std::vector<int> objectSteps;
    for (int i = 0; i < 100; ++i) {
        array.Add(i);
        // AddItem appends without looking for an equal name, so one name repeated a hundred times
        // still gives a hundred members.
        object.AddItem("m").SetIntValue(i);
        if (arraySteps.empty() || arraySteps.back() != array.Capacity()) arraySteps.push_back(array.Capacity());
        if (objectSteps.empty() || objectSteps.back() != object.Capacity()) objectSteps.push_back(object.Capacity());
    }
    // The step depends on the current capacity: 4 from 0, 4 and 8; 16 from 12 to 60; then a
    // quarter, rounded down. So 76 + 19 = 95 and 95 + 23 = 118, which holds all 100 items.
    const std::vector<int> expected{4, 8, 12, 28, 44, 60, 76, 95, 118};
    EXPECT_EQ(arraySteps, expected);
    EXPECT_EQ(objectSteps, expected);
    // Clear keeps the capacity.
    array.Clear();
    object.Clear();
    EXPECT_EQ(array.Capacity(), 118);
    EXPECT_EQ(object.Capacity(), 118);
    EXPECT_EQ(object.Count(), 0);
}

TEST(JsonModel, CloneIsAnIndependentDeepCopy) {
    auto source = ParseObject(R"({"a":[1,{"b":[2,3]},"x"],"o":{"p":{"q":null}},"s":"text"})");
    const std::string before = source->ToJSON();
    auto copy = source->Clone();
    EXPECT_EQ(copy->ToJSON(), before);
    // The edits reach different depths: an array inside an object inside an array, a null two
    // objects down, a scalar and a new member. A container shared at one of these levels would
    // change the source text as well.
    copy->GetArray("a")->GetItem(1).GetObjectValue()->GetArray("b")->Add(4);
    copy->GetObject("o")->GetObject("p")->RequireItem("q").SetStringValue("changed");
    copy->RequireItem("s").SetIntValue(1);
    copy->AddItem("new");
    EXPECT_EQ(source->ToJSON(), before);
    EXPECT_NE(copy->ToJSON(), before);

    // The base-class clone keeps the class.
    const TJsonBaseObject& base = *source;
    auto baseCopy = base.Clone();
    EXPECT_NE(dynamic_cast<TJsonObject*>(baseCopy.get()), nullptr);
    TJsonArray array;
    array.Add("v");
    // The temporary clone lives until the end of the full expression, long enough for the cast and
    // the comparison. The raw pointer must not be kept beyond that.
    EXPECT_NE(dynamic_cast<TJsonArray*>(static_cast<const TJsonBaseObject&>(array).Clone().get()), nullptr);

    // Copying a value clones its container too.
    TJsonDataValue value;
    value.CopyFrom(source->RequireItem("a"));
    value.GetArrayValue()->Clear();
    EXPECT_EQ(source->GetArray("a")->Count(), 3);
}

TEST(JsonModel, AssignCopiesAndHandlesSourcesInsideTheTarget) {
    auto doc = ParseObject(R"({"a":1,"child":{"x":[1,2],"y":"z"}})");
    TJsonObject target;
    target.AddItem("old");
    target.Assign(doc.get());
    EXPECT_EQ(target.ToJSON(), doc->ToJSON());
    // Assigning to an object sizes the storage to the source's two members exactly, without the
    // minimum of 4 that adding would bring.
    EXPECT_EQ(target.Capacity(), 2);

    // Assigning from a member of the target itself must not read freed data.
    doc->Assign(doc->GetObject("child"));
    // The source is owned by the target here, so Assign has to copy it before it releases the old
    // members.
    EXPECT_EQ(doc->ToJSON(), R"({"x":[1,2],"y":"z"})");
    // Assigning an object to itself keeps it.
    doc->Assign(doc.get());
    EXPECT_EQ(doc->ToJSON(), R"({"x":[1,2],"y":"z"})");
    TJsonArray* inner = doc->GetArray("x");
    inner->Assign(inner);
    EXPECT_EQ(inner->Count(), 2);
    // The value copy reads its source before releasing its own content.
    TJsonDataValue& holder = doc->RequireItem("x");
    // The source is the element 2 of the array that holder itself owns. Afterwards holder is an
    // integer and the array is gone, so inner must not be used from here on.
    holder.CopyFrom(holder.GetArrayValue()->GetItem(1));
    EXPECT_EQ(holder.GetIntValue(), 2);

    // A missing source empties the object and frees its storage.
    target.Assign(nullptr);
    // Assigning nothing goes further than Clear, which empties the object but keeps its capacity.
    EXPECT_EQ(target.Count(), 0);
    EXPECT_EQ(target.Capacity(), 0);

    // An array only enlarges its capacity.
    TJsonArray big;
    big.SetCapacity(50);
    TJsonArray small;
    small.Add(1);
    big.Assign(&small);
    EXPECT_EQ(big.Capacity(), 50);
    EXPECT_EQ(big.ToJSON(), "[1]");
    TJsonArray empty;
    empty.Assign(&big);
    // The target grows to the source's count of 1 and not to its capacity of 50, so spare room
    // isn't passed on.
    EXPECT_EQ(empty.Capacity(), 1);
}

TEST(JsonModel, AccessorResolvesObjectsOnFirstNeed) {
    TJsonArray array;
    array.SetCount(1);
    // SetCount made a null, whose kind is jdtObject. The test needs a jdtNone item, and Clear
    // brings it to that state.
    array.GetItem(0).Clear();  // jdtNone
    array.AddObject()->AddItem("k").SetIntValue(4);
    array.Add(8);

    // Asking the accessor for an object fills a jdtNone item in place. Asking the item directly
    // would give a null pointer, and the accessor doesn't replace an integer, as the cast error
    // below shows.
    TJsonObject* created = array.ValueAt(0).GetObjectValue();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(array.GetItem(0).GetObjectValue(), created);
    EXPECT_EQ(array.ValueAt(1).GetObjectValue()->GetInt("k"), 4);
    EXPECT_THROW(array.ValueAt(2).GetObjectValue(), EJsonCastException);
    EXPECT_EQ(array.ValueAt(2).GetIntValue(), 8);
    EXPECT_THROW(array.ValueAt(3), EStringListError);

    TJsonObject object;
    // The accessor remembers the object and the name and looks no further until asked. It must not
    // outlive the object it points to.
    TJsonDataValueHelper named(&object, "member");
    EXPECT_EQ(named.GetIntValue(), 0);
    EXPECT_EQ(object.Count(), 0);  // reading a number creates nothing
    TJsonObject* member = named.GetObjectValue();
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(object.GetObject("member"), member);
    TJsonObject own;
    // Built without a name, the accessor stands for the object itself, so it returns that object
    // and creates nothing.
    EXPECT_EQ(TJsonDataValueHelper(&own).GetObjectValue(), &own);
}

TEST(JsonModel, EnumeratorsVisitMembersInOrder) {
    auto doc = ParseObject(R"({"b":1,"a":"x","c":[true,null]})");
    std::string seen;
    // An enumerator starts before the first element, so MoveNext has to succeed before Current may
    // be read.
    auto members = doc->GetEnumerator();
    while (members.MoveNext()) {
        const auto member = members.Current();
        seen += std::string(member.Name) + ":" + std::string(JsonDataTypeName(member.Value.Typ())) + ";";
    }
    EXPECT_EQ(seen, "b:Integer;a:String;c:Array;");
    seen.clear();
    auto items = doc->GetArray("c")->GetEnumerator();
    while (items.MoveNext()) seen += std::string(JsonDataTypeName(items.Current().Typ())) + ";";
    // The null element shows up as Object, because the visit reports the stored kind and not
    // whether an object is present.
    EXPECT_EQ(seen, "Bool;Object;");
}

}  // namespace
}  // namespace vrel
