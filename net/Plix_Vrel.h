// JSON document object model: a tree of objects and arrays whose leaves are
// typed values, with the conversions between value types; the parser (a
// UTF-8 byte tokenizer and a text tokenizer feeding one recursive parser,
// with line and column reporting and member-name interning); the writer
// (compact or tab-indented); the date-time text forms used inside JSON; and
// loading and saving documents through byte strings, files and streams with
// byte-order-mark detection.
//
// Texts are UTF-8 std::string. The "text" parse forms (Parse of a
// std::string_view, FromJSON) read UTF-8 text with the rules of a text
// tokenizer: every character below 33 is white space, lines are not counted
// (errors report line 1) and columns count characters (code points) from the
// start of the input. The UTF-8 byte forms (ParseUtf8, FromUtf8JSON, files
// and streams in UTF-8) count lines and report the column in bytes from the
// start of the line. UTF-16 input (char16_t text, UTF-16 files) is converted
// to UTF-8 text first and read by the text tokenizer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {

class TStream;
class TStringList;
class TJsonArray;
class TJsonObject;
class TJsonBaseObject;
class TJsonTextWriter;

using TBytes = std::vector<std::uint8_t>;

// ---- Exceptions -----------------------------------------------------------
VREL_DECLARE_EXCEPTION(EJsonException, Exception);
// "Cannot cast %s into %s", "VarType %d is not supported".
VREL_DECLARE_EXCEPTION(EJsonCastException, EJsonException);

// Parser errors: the message is the error text followed by " (line, column)".
class EJsonParserException : public EJsonException {
public:
    EJsonParserException(const std::string& text, int lineNum, int column, std::int64_t position);
    int LineNum() const { return FLineNum; }
    int Column() const { return FColumn; }
    // Offset of the error from the start of the input (bytes for UTF-8
    // input, characters for text input).
    std::int64_t Position() const { return FPosition; }

private:
    int FLineNum;
    int FColumn;
    std::int64_t FPosition;
};

// ---- Value kinds and settings ---------------------------------------------
enum TJsonDataType : std::uint8_t {
    jdtNone,
    jdtString,
    jdtInt,
    jdtLong,
    jdtULong,
    jdtFloat,
    jdtDateTime,
    jdtUtcDateTime,
    jdtBool,
    jdtArray,
    jdtObject
};

// The name of a value kind in cast messages ("null", "String", "Integer" ...).
std::string_view JsonDataTypeName(TJsonDataType typ);

// Settings read by the conversions and the writer. They are fixed for the
// whole process.
struct TJsonSerializationConfig {
    std::string_view LineBreak = "\n";
    std::string_view IndentChar = "\t";
    // jdtDateTime values are written as UTC with "Z".
    bool UseUtcTime = true;
    // Reading a null as a scalar is a cast error.
    bool NullConvertsToValueTypes = false;
};
inline constexpr TJsonSerializationConfig JsonSerializationConfig{};

// Text encodings for loading and saving documents. jteDefault stands for "no
// encoding given". ANSI is this platform's single-byte code page stand-in:
// UTF-8 when written, and when read UTF-8 with a fall-back to code page 1252
// for bytes that are not valid UTF-8.
enum TJsonTextEncoding : std::uint8_t { jteDefault, jteAnsi, jteUtf8, jteUtf16LE, jteUtf16BE };

// ---- Variants -------------------------------------------------------------
// A dynamic value as the class library's variants carry it: the variant type
// code and its payload. Integer kinds and Boolean (0 or 1) use VInt, the
// unsigned 64-bit kind VUInt, single, double, currency and date VFloat, the
// text kinds VString.
using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varUString = 0x0102;

struct TJsonVariant {
    TVarType VType = varEmpty;
    std::int64_t VInt = 0;
    std::uint64_t VUInt = 0;
    double VFloat = 0;
    std::string VString{};
};

// ---- Member names ---------------------------------------------------------
// An immutable member name shared by every member that carries it: copies
// share one text (the parser interns the names of one parse, so repeated
// names cost one allocation).
class TJsonName {
public:
    TJsonName() noexcept = default;
    explicit TJsonName(std::string_view text);
    TJsonName(const TJsonName& other) noexcept;
    TJsonName(TJsonName&& other) noexcept : FRep(other.FRep) { other.FRep = nullptr; }
    TJsonName& operator=(const TJsonName& other) noexcept;
    TJsonName& operator=(TJsonName&& other) noexcept;
    ~TJsonName();

    std::string_view View() const noexcept;
    bool operator==(std::string_view text) const noexcept { return View() == text; }

private:
    struct Rep;
    Rep* FRep = nullptr;
};

// ---- Values ---------------------------------------------------------------
// One value: a text, a number, a date-time, a Boolean, an owned array or an
// owned object. The JSON literal null is jdtObject without an object.
class TJsonDataValue {
public:
    TJsonDataValue() noexcept {}
    ~TJsonDataValue() { Clear(); }
    TJsonDataValue(TJsonDataValue&& other) noexcept;
    TJsonDataValue& operator=(TJsonDataValue&& other) noexcept;
    TJsonDataValue(const TJsonDataValue&) = delete;
    TJsonDataValue& operator=(const TJsonDataValue&) = delete;

    TJsonDataType Typ() const { return FTyp; }

    // Reading with the conversions of the value kinds (EJsonCastException
    // "Cannot cast %s into %s" where a kind does not convert; EConvertError
    // for a text that is no number).
    std::string GetStringValue() const;
    std::int32_t GetIntValue() const;
    std::int64_t GetLongValue() const;
    std::uint64_t GetULongValue() const;
    double GetFloatValue() const;
    TDateTime GetDateTimeValue() const;
    TDateTime GetUtcDateTimeValue() const;
    bool GetBoolValue() const;
    // The array of a jdtArray value; nullptr for jdtNone; a cast error otherwise.
    TJsonArray* GetArrayValue() const;
    // The object of a jdtObject value (nullptr for null); nullptr for
    // jdtNone; a cast error otherwise.
    TJsonObject* GetObjectValue() const;

    // Storing: nothing happens when the value already has that kind and an
    // equal value; otherwise the old content is released first.
    void SetStringValue(std::string_view value);
    void SetIntValue(std::int32_t value);
    void SetLongValue(std::int64_t value);
    void SetULongValue(std::uint64_t value);
    void SetFloatValue(double value);
    void SetDateTimeValue(TDateTime value);
    void SetUtcDateTimeValue(TDateTime value);
    void SetBoolValue(bool value);
    // The value takes ownership; a null object stores the JSON null.
    void SetArrayValue(std::unique_ptr<TJsonArray> value);
    void SetObjectValue(std::unique_ptr<TJsonObject> value);
    // Typed by the variant type; other types raise EJsonCastException
    // "VarType %d is not supported".
    void SetVariantValue(const TJsonVariant& value);

    // True for jdtNone and for the null object.
    bool IsNullValue() const { return FTyp == jdtNone || (FTyp == jdtObject && FValue.O == nullptr); }
    // Deep copy: texts copied, arrays and objects cloned.
    void CopyFrom(const TJsonDataValue& source);
    // Releases the content; the kind becomes jdtNone.
    void Clear() noexcept;

private:
    friend class TJsonArray;
    friend class TJsonObject;
    friend class TJsonTextWriter;
    friend class TJsonParserAccess;

    [[noreturn]] void TypeCastError(TJsonDataType requested) const;
    void StoreNewString(std::string&& value);
    void SetNull() noexcept;

    union Storage {
        Storage() noexcept : L(0) {}
        ~Storage() {}
        std::string S;
        std::int32_t I;
        std::int64_t L;
        std::uint64_t U;
        double F;
        bool B;
        TJsonArray* A;
        TJsonObject* O;
    } FValue;
    TJsonDataType FTyp = jdtNone;
};

// ---- Accessor -------------------------------------------------------------
// A transient accessor: it points at an existing value item, names a member
// of an object that is created on first need, or carries an object of its
// own.
class TJsonDataValueHelper {
public:
    explicit TJsonDataValueHelper(TJsonDataValue* value) : FValue(value) {}
    TJsonDataValueHelper(TJsonObject* nameResolver, std::string_view name)
        : FName(name), FNameResolver(nameResolver) {}
    explicit TJsonDataValueHelper(TJsonObject* obj) : FTyp(jdtObject), FObj(obj) {}

    // A named member is created first (as jdtNone); a referenced jdtNone item
    // then receives a new empty object, which is returned; a referenced item
    // of another kind gives its GetObjectValue; an own object is returned.
    TJsonObject* GetObjectValue();
    // The referenced item's (or named member's) GetIntValue; 0 otherwise.
    std::int32_t GetIntValue() const;

private:
    void ResolveName();

    std::string FName;
    TJsonObject* FNameResolver = nullptr;
    TJsonDataValue* FValue = nullptr;
    TJsonDataType FTyp = jdtNone;
    TJsonObject* FObj = nullptr;
};

// ---- Progress -------------------------------------------------------------
// Progress of a parse: Progress(Data, percentage, position, size) with the
// position and size in bytes. Threshold 0 reports every change of the whole
// percentage, a positive Threshold every Threshold bytes, a negative one only
// the start and the end.
struct TJsonReaderProgressRec {
    void* Data = nullptr;
    int Threshold = 0;
    std::function<void(void* data, int percentage, std::int64_t position, std::int64_t size)> Progress;
};

// ---- Documents ------------------------------------------------------------
class TJsonBaseObject {
public:
    virtual ~TJsonBaseObject() = default;
    TJsonBaseObject(const TJsonBaseObject&) = delete;
    TJsonBaseObject& operator=(const TJsonBaseObject&) = delete;

    // A deep copy of this array or object.
    std::unique_ptr<TJsonBaseObject> Clone() const;

    // -- Parsing: a new document, or nullptr for empty or blank input. A
    // document starting with "[" is an array, anything else an object.
    static std::unique_ptr<TJsonBaseObject> Parse(std::string_view text,
                                                  const TJsonReaderProgressRec* progress = nullptr);
    // UTF-16 text; a negative length reads up to the first 0.
    static std::unique_ptr<TJsonBaseObject> Parse(const char16_t* chars, std::int64_t length);
    // Bytes in an encoding (default UTF-8); nullptr when the range is empty
    // or outside the bytes. byteCount -1 reads to the end.
    static std::unique_ptr<TJsonBaseObject> Parse(const TBytes& bytes, TJsonTextEncoding encoding = jteDefault,
                                                  std::int64_t byteIndex = 0, std::int64_t byteCount = -1);
    static std::unique_ptr<TJsonBaseObject> ParseUtf8(std::string_view utf8,
                                                      const TJsonReaderProgressRec* progress = nullptr);
    // A negative length reads up to the first 0.
    static std::unique_ptr<TJsonBaseObject> ParseUtf8Bytes(const char* utf8, std::int64_t length,
                                                           const TJsonReaderProgressRec* progress = nullptr);
    static std::unique_ptr<TJsonBaseObject> ParseFromFile(const std::string& fileName, bool utf8WithoutBOM = true,
                                                          const TJsonReaderProgressRec* progress = nullptr);
    static std::unique_ptr<TJsonBaseObject> ParseFromStream(TStream& stream, TJsonTextEncoding encoding = jteDefault,
                                                            bool utf8WithoutBOM = true,
                                                            const TJsonReaderProgressRec* progress = nullptr);

    // -- Parsing into this instance (cleared first; left partly filled when
    // the text is malformed).
    void FromJSON(std::string_view text, const TJsonReaderProgressRec* progress = nullptr);
    void FromUtf8JSON(std::string_view utf8, const TJsonReaderProgressRec* progress = nullptr);
    void LoadFromFile(const std::string& fileName, bool utf8WithoutBOM = true,
                      const TJsonReaderProgressRec* progress = nullptr);
    void LoadFromStream(TStream& stream, TJsonTextEncoding encoding = jteDefault, bool utf8WithoutBOM = true,
                        const TJsonReaderProgressRec* progress = nullptr);

    // -- Writing.
    std::string ToJSON(bool compact = true) const;
    std::string ToString() const { return ToJSON(true); }
    // UTF-8 without byte-order mark.
    std::string ToUtf8JSON(bool compact = true) const;
    void ToUtf8JSON(TBytes& bytes, bool compact = true) const;
    // With utf8WithoutBOM and no encoding (or UTF-8): UTF-8 without mark.
    // Otherwise the encoding (default ANSI) writes its byte-order mark, if it
    // has one, and then the text.
    void SaveToStream(TStream& stream, bool compact = true, TJsonTextEncoding encoding = jteDefault,
                      bool utf8WithoutBOM = true) const;
    void SaveToFile(const std::string& fileName, bool compact = true, TJsonTextEncoding encoding = jteDefault,
                    bool utf8WithoutBOM = true) const;
    // Replaces the list's content with the indented text, one line per entry.
    void SaveToLines(TStringList& lines) const;

    // -- Date-time texts.
    // ISO 8601 ("2019-03-15T13:05:09.007Z", offsets "+hh:mm"/"-hh:mm") or the
    // "/Date(ms)/" form; 0 for an empty or unrecognised text; an impossible
    // date raises EConvertError. A date without a time is not converted.
    static TDateTime JSONToDateTime(std::string_view value, bool convertToLocalTime = true);
    // A local date-time as UTC with "Z" (useUtcTime) or with its offset.
    static std::string DateTimeToJSON(TDateTime value, bool useUtcTime);
    static std::string UtcDateTimeToJSON(TDateTime utcDateTime);

    // Writes this document through a writer pass.
    virtual void InternToJSON(TJsonTextWriter& writer) const = 0;

protected:
    TJsonBaseObject() = default;
};

// ---- Arrays ---------------------------------------------------------------
class TJsonArray final : public TJsonBaseObject {
public:
    TJsonArray() = default;
    ~TJsonArray() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    // A larger count appends nulls; a smaller one releases the last items.
    // The capacity becomes the new count.
    void SetCount(int value);
    int Capacity() const { return FCapacity; }
    // Releases the items beyond a smaller capacity.
    void SetCapacity(int value);

    // Appending (arrays and objects become owned; a null object appends the
    // JSON null). Date-times are added with AddDateTime (local) and
    // AddUtcDateTime, as TDateTime is a double here.
    void Add(std::string_view value);
    void Add(const char* value) { Add(std::string_view(value)); }
    void Add(const std::string& value) { Add(std::string_view(value)); }
    void Add(std::int32_t value);
    void Add(std::int64_t value);
    void Add(std::uint64_t value);
    void Add(double value);
    void Add(bool value);
    void Add(std::unique_ptr<TJsonArray> value);
    void Add(std::unique_ptr<TJsonObject> value);
    void Add(const TJsonVariant& value);
    void AddDateTime(TDateTime value);
    void AddUtcDateTime(TDateTime value);
    TJsonArray* AddArray();
    TJsonObject* AddObject();
    void AddObject(std::unique_ptr<TJsonObject> value) { Add(std::move(value)); }

    // Inserting at 0..Count (Count appends); another index raises
    // EStringListError "List index out of bounds (%d)".
    void Insert(int index, std::string_view value);
    void Insert(int index, const char* value) { Insert(index, std::string_view(value)); }
    void Insert(int index, const std::string& value) { Insert(index, std::string_view(value)); }
    void Insert(int index, std::int32_t value);
    void Insert(int index, std::int64_t value);
    void Insert(int index, std::uint64_t value);
    void Insert(int index, double value);
    void Insert(int index, bool value);
    void Insert(int index, std::unique_ptr<TJsonArray> value);
    void Insert(int index, std::unique_ptr<TJsonObject> value);
    void Insert(int index, const TJsonVariant& value);
    void InsertDateTime(int index, TDateTime value);
    void InsertUtcDateTime(int index, TDateTime value);
    TJsonArray* InsertArray(int index);
    TJsonObject* InsertObject(int index);
    void InsertObject(int index, std::unique_ptr<TJsonObject> value) { Insert(index, std::move(value)); }

    // Index checked: "List index out of bounds (%d)".
    TJsonDataValue& GetItem(int index);
    const TJsonDataValue& GetItem(int index) const;
    TJsonDataValueHelper ValueAt(int index);
    bool IsNull(int index) const;
    void Delete(int index);
    // Removes the item and hands out its array or object (the caller owns
    // it); nullptr for a scalar, which is removed and freed.
    std::unique_ptr<TJsonBaseObject> Extract(int index);
    // As Extract, checked to be of that class (EInvalidCast otherwise).
    std::unique_ptr<TJsonArray> ExtractArray(int index);
    std::unique_ptr<TJsonObject> ExtractObject(int index);

    // Releases every item; the capacity is kept.
    void Clear();
    // Clear and deep copy; the capacity grows to the source count but never
    // shrinks. A missing source only clears.
    void Assign(const TJsonArray* source);
    std::unique_ptr<TJsonArray> Clone() const;

    class TJsonArrayEnumerator {
    public:
        explicit TJsonArrayEnumerator(const TJsonArray* array) : FArray(array) {}
        bool MoveNext() { return ++FIndex < FArray->Count(); }
        const TJsonDataValue& Current() const { return FArray->FItems[static_cast<std::size_t>(FIndex)]; }

    private:
        int FIndex = -1;
        const TJsonArray* FArray;
    };
    TJsonArrayEnumerator GetEnumerator() const { return TJsonArrayEnumerator(this); }
    std::vector<TJsonDataValue>::iterator begin() { return FItems.begin(); }
    std::vector<TJsonDataValue>::iterator end() { return FItems.end(); }
    std::vector<TJsonDataValue>::const_iterator begin() const { return FItems.begin(); }
    std::vector<TJsonDataValue>::const_iterator end() const { return FItems.end(); }

    void InternToJSON(TJsonTextWriter& writer) const override;

private:
    friend class TJsonParserAccess;

    TJsonDataValue& AddItem();
    TJsonDataValue& InsertItem(int index);
    void Grow();
    void CheckIndex(int index) const;

    std::vector<TJsonDataValue> FItems;
    int FCapacity = 0;
};

// ---- Objects --------------------------------------------------------------
// Members in insertion order; names are case-sensitive and need not be
// unique: every lookup by name finds the first member with that name.
class TJsonObject final : public TJsonBaseObject {
public:
    TJsonObject() = default;
    ~TJsonObject() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    int Capacity() const { return FCapacity; }
    void SetCapacity(int value);

    // Index of the first member with exactly that name, -1 when none.
    int IndexOf(std::string_view name) const;
    bool Contains(std::string_view name) const { return IndexOf(name) != -1; }
    bool FindItem(std::string_view name, TJsonDataValue*& item);
    std::string_view Names(int index) const;

    // The member read as that kind; empty, 0 or jdtNone when absent.
    std::string GetString(std::string_view name) const;
    std::int32_t GetInt(std::string_view name) const;
    TJsonDataType GetValueType(std::string_view name) const;
    // The member's array or object (nullptr for a jdtNone member, a cast
    // error for other kinds); an absent member is appended as an empty array
    // or object and returned.
    TJsonArray* GetArray(std::string_view name);
    TJsonObject* GetObject(std::string_view name);
    // True when the member is absent, jdtNone or null.
    bool IsNull(std::string_view name) const;

    // The member's value, appended as jdtNone when absent.
    TJsonDataValue& RequireItem(std::string_view name);
    // Appends a jdtNone member (no check for an existing one).
    TJsonDataValue& AddItem(std::string_view name);
    // Index checked: "List index out of bounds (%d)".
    TJsonDataValue& ItemAt(int index);
    const TJsonDataValue& ItemAt(int index) const;

    void Delete(int index);
    // Deletes the first member with that name; nothing when absent.
    void Remove(std::string_view name);
    // Removes the first member with that name and hands out its array or
    // object; nullptr for an absent member or a scalar (a scalar member is
    // removed and freed).
    std::unique_ptr<TJsonBaseObject> Extract(std::string_view name);
    std::unique_ptr<TJsonArray> ExtractArray(std::string_view name);
    std::unique_ptr<TJsonObject> ExtractObject(std::string_view name);

    // Releases every member; the capacity is kept.
    void Clear();
    // Clear and deep copy (capacity = source count); a missing source also
    // frees the storage.
    void Assign(const TJsonObject* source);
    std::unique_ptr<TJsonObject> Clone() const;

    struct TJsonNameValuePair {
        std::string_view Name;
        const TJsonDataValue& Value;
    };
    class TJsonObjectEnumerator {
    public:
        explicit TJsonObjectEnumerator(const TJsonObject* object) : FObject(object) {}
        bool MoveNext() { return ++FIndex < FObject->Count(); }
        TJsonNameValuePair Current() const {
            const auto i = static_cast<std::size_t>(FIndex);
            return {FObject->FNames[i].View(), FObject->FItems[i]};
        }

    private:
        int FIndex = -1;
        const TJsonObject* FObject;
    };
    TJsonObjectEnumerator GetEnumerator() const { return TJsonObjectEnumerator(this); }

    void InternToJSON(TJsonTextWriter& writer) const override;

private:
    friend class TJsonParserAccess;

    TJsonDataValue& AddItem(TJsonName name);
    void Grow();
    void CheckIndex(int index) const;
    void InvalidateCache() const { FLastValueItem = -1; }

    std::vector<TJsonDataValue> FItems;
    std::vector<TJsonName> FNames;
    int FCapacity = 0;
    // One-entry lookup cache: index of the member last found by name.
    mutable int FLastValueItem = -1;
};

}  // namespace vrel
