/*
 * Reads a whole query into rows in memory and then answers field lookups by name from the current
 * row, so that everything after Open works on the copy and no longer on the query.
 */
#include "report/RLDataSource.h"

#include "platform/Text.h"
#include "platform/db/SQLQuery.h"

namespace vrel {

std::string TRLDataSet::FieldText(const std::string& name) const {
    TRLVariant value;
    if (!FieldValue(name, value) || !value.Assigned()) return std::string();
    return value.AsString();
}

void TRLQueryDataSet::Open() {
    if (!query_.Active()) query_.Open();
    names_.clear();
    rows_.clear();
    for (int i = 0; i < query_.FieldCount(); ++i) names_.push_back(query_.Fields(i).FieldName());
    while (!query_.Eof()) {
        std::vector<TRLVariant> row;
        row.reserve(names_.size());
        for (int i = 0; i < query_.FieldCount(); ++i) {
            const TSQLValue v = query_.Fields(i).AsVariant();
            switch (v.Kind) {
                // A null still takes its place in the row, so that column i stays the value of
                // names_[i].
                case svNull: row.emplace_back(); break;
                case svInteger: row.emplace_back(v.Integer); break;
                case svFloat:
                case svDateTime: row.emplace_back(v.Float); break;
                case svText:
                case svBlob: row.emplace_back(v.Text); break;
            }
        }
        rows_.push_back(std::move(row));
        query_.Next();
    }
    current_ = 0;
    active_ = true;
}

void TRLQueryDataSet::Close() {
    active_ = false;
    rows_.clear();
    names_.clear();
    current_ = 0;
}

bool TRLQueryDataSet::FieldValue(const std::string& name, TRLVariant& value) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!SameText(names_[i], name)) continue;
        // Past the last row a known field reads as unassigned but still counts as found, which
        // keeps HasField working on an empty set.
        value = current_ < rows_.size() ? rows_[current_][i] : TRLVariant();
        return true;
    }
    return false;
}

}  // namespace vrel
