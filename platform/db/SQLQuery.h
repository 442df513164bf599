// A statement on a TSQLConnection: named parameters ":name" bound by
// ParamByName, ExecSQL for writes, Open/Next/Eof/FieldByName for reads.
//
// Names compare without regard to ASCII case. Placeholders are found outside
// quoted literals, quoted identifiers and comments; every occurrence of a
// name is bound to the same value. A parameter that was never given a value
// makes the statement raise EDatabaseError instead of binding NULL.
//
// Typed reads: NULL reads as "", 0 or the zero date; a whole number reads as
// its digits; date-times are read from the driver's timestamp or from ISO text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Currency.h"
#include "platform/db/SQLConnection.h"

namespace vrel {

class TSQLQuery;

class TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    bool Assigned() const { return assigned_; }
    const TSQLValue& Value() const { return value_; }

    void SetAsString(std::string value);
    void SetAsInteger(std::int64_t value);
    void SetAsDateTime(TDateTime value);
    // A long text (several megabytes work).
    void SetAsMemo(std::string value);
    void SetAsFloat(double value);
    void Clear();  // back to "never given a value"

private:
    void Set(TSQLValue value);
    std::string name_;
    TSQLValue value_;
    bool assigned_ = false;
};

class TField {
public:
    TField(TSQLQuery& query, int index, std::string name) : query_(&query), index_(index), name_(std::move(name)) {}
    const std::string& FieldName() const { return name_; }

    bool IsNull() const;
    std::string AsString() const;
    std::int64_t AsInteger() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    double AsFloat() const;
    // The value as the driver gave it (kind and content).
    TSQLValue AsVariant() const;
    // The same without a copy; valid until the query moves or closes.
    const TSQLValue& Value() const;

private:
    TSQLQuery* query_;
    int index_;
    std::string name_;
};

class TSQLQuery {
public:
    explicit TSQLQuery(TSQLConnection& connection);
    ~TSQLQuery();
    TSQLQuery(const TSQLQuery&) = delete;
    TSQLQuery& operator=(const TSQLQuery&) = delete;

    // Setting the text closes the query and rebuilds the parameter list.
    void SetSQL(std::string text);
    const std::string& SQL() const { return sql_; }

    TParam& ParamByName(std::string_view name);  // raises EDatabaseError when absent
    TParam* FindParam(std::string_view name);
    int ParamCount() const { return static_cast<int>(params_.size()); }
    TParam& Params(int index) { return *params_.at(static_cast<std::size_t>(index)); }

    // Runs a statement that returns no rows; the number of rows it changed.
    std::int64_t ExecSQL();
    // Runs the statement and positions on its first row.
    void Open();
    void Next();
    bool Eof() const { return eof_; }
    bool Active() const { return active_; }
    void Close();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) { return *fields_.at(static_cast<std::size_t>(index)); }
    TField& FieldByName(std::string_view name);  // raises EDatabaseError when absent
    TField* FindField(std::string_view name);

    // The statement text given to the driver ("?" placeholders).
    const std::string& DriverSQL() const { return driverSql_; }

private:
    friend class TField;
    friend class TSQLConnection;
    void Run();
    void IndexFields();
    const TSQLValue& CurrentValue(int index) const;

    TSQLConnection* connection_;
    std::string sql_;
    std::string driverSql_;
    std::vector<std::unique_ptr<TParam>> params_;
    std::vector<int> occurrences_;  // parameter index of each placeholder, in order
    std::unique_ptr<TSQLDriverStatement> statement_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::vector<std::uint32_t> fieldSlots_;  // hash slots of fields_ by name (see IndexFields)
    bool active_ = false;
    bool eof_ = true;
};

// Splits a statement into the driver's text with "?" placeholders and the
// placeholder names in order of occurrence (exposed for the tests).
struct TSQLPlaceholders {
    std::string DriverSQL;
    std::vector<std::string> Names;
};
TSQLPlaceholders ParseSQLPlaceholders(std::string_view sql);

}  // namespace vrel
