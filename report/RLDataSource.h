// Where a skipper takes its records from when the layout does not feed them
// through its events: a data source component pointing at a record set. The
// record set is a small interface (active, first, next, end, count, field
// values by name); TRLQueryDataSet adapts the platform's SQL query to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "report/RLExpressionParser.h"

namespace vrel {

class TSQLQuery;

// A set of records read one after the other.
class TRLDataSet {
public:
    virtual ~TRLDataSet() = default;
    virtual bool Active() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int RecordCount() const = 0;
    // False when the set has no field of that name (case-insensitive).
    virtual bool FieldValue(const std::string& name, TRLVariant& value) const = 0;
    bool HasField(const std::string& name) const {
        TRLVariant ignored;
        return FieldValue(name, ignored);
    }
    // The field's value as text; "" for a missing field or a null.
    std::string FieldText(const std::string& name) const;
};

// The link between report controls and a record set; the set is not owned.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    TRLDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TRLDataSet* dataSet) { dataSet_ = dataSet; }

private:
    TRLDataSet* dataSet_ = nullptr;
};

// The rows of an open query, read into memory when the adapter opens it, so
// that the report can rewind and count them (the query itself reads forward
// only). Field values keep the query's types: integers, floats and texts;
// nulls read as unassigned.
class TRLQueryDataSet : public TRLDataSet {
public:
    explicit TRLQueryDataSet(TSQLQuery& query) : query_(query) {}
    // Opens the query when it is closed and reads every row.
    void Open();
    void Close();
    bool Active() const override { return active_; }
    void First() override { current_ = 0; }
    void Next() override {
        if (current_ < rows_.size()) ++current_;
    }
    bool Eof() const override { return !active_ || current_ >= rows_.size(); }
    int RecordCount() const override { return static_cast<int>(rows_.size()); }
    bool FieldValue(const std::string& name, TRLVariant& value) const override;
    // Position of the current record (0-based), for tests and callers.
    std::size_t RecNo() const { return current_; }

private:
    TSQLQuery& query_;
    bool active_ = false;
    std::vector<std::string> names_;
    std::vector<std::vector<TRLVariant>> rows_;
    std::size_t current_ = 0;
};

}  // namespace vrel
