/*
 * Turns SQL with named parameters into driver statements and their columns into typed values.
 * SetSQL splits the text into a "?" version, a list of distinct parameters and a map from each
 * placeholder to its parameter. Run, shared by ExecSQL and Open, checks, traces, prepares and
 * executes, and hands failures to the connection. After Open the query holds the driver statement,
 * and its fields fetch their values through it on demand, so a field shows whatever row the query
 * stands on. The date-time text functions at the end serve both the trace and the field
 * conversions.
 */
#include "platform/db/SQLQuery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Digits may not start a name, so the ":30" of an unquoted 12:30 stays plain text instead of
// becoming a placeholder.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Has static lifetime because CurrentValue returns a reference to it when there is no row.
const TSQLValue kNullValue{};

// Shortest text that reads back as the same double, without exponent for the
// magnitudes money and counts take; whole numbers have no decimals.
std::string FloatText(double v) {
    // Below 1e15 a whole double converts to int64 exactly, so 3.0 gives "3". The isfinite test
    // comes first to keep NaN and infinities away from the cast.
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v))
        return std::to_string(static_cast<std::int64_t>(v));
    char buf[40];
    // Tries 15 digits first, so 0.1 stays "0.1"; 0.1 + 0.2 does not read back until 17 digits,
    // which are enough for every finite double.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string text = buf;
    if (text.find('e') == std::string::npos) return text;
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// A decimal text of a number (".") read as a double; false when it is not one.
bool TryTextToDouble(const std::string& text, double& value) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be consumed: "12.5" passes, "12.5x" does not.
    return end && *end == '\0';
}

// Currency of a double: the common case (a value with at most four decimals,
// far from a rounding tie) directly; anything else through the exact conversion.
Currency CurrencyOfDouble(double v) {
    // Below 1e9 the scaled double is within 0.002 of the decimal it stands for;
    // a value that close to a whole count of ten-thousandths is far from a tie.
    if (std::fabs(v) < 1e9) {
        // 12.34 scales to about 123400 and is taken as raw 123400. 0.00005 scales to about 0.5,
        // half a unit from the nearest count, and goes to the exact conversion. NaN fails the
        // range test above and goes there too.
        const double scaled = v * 10000.0;
        const double nearest = scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);
        if (std::fabs(scaled - nearest) < 0.01) return Currency::FromRaw(static_cast<std::int64_t>(nearest));
    }
    return Currency::FromDouble(v);
}

// Being noreturn lets the default branches of the typed reads end in this call without returning a
// value.
[[noreturn]] void ConversionError(const TSQLValue& v, const char* target) {
    throw EDatabaseError("'" + v.Text + "' is not a valid " + target);
}

// Formats as TField::AsString does, except that NULL becomes a visible word instead of an empty
// text.
std::string TraceText(const TSQLValue& v) {
    switch (v.Kind) {
        case svNull: return "NULL";
        case svInteger: return IntToStr(v.Integer);
        case svFloat: return FloatText(v.Float);
        case svDateTime: return SQLDateTimeText(v.Float);
        default: return v.Text;
    }
}

}  // namespace

// ---- Placeholders -------------------------------------------------------------

TSQLPlaceholders ParseSQLPlaceholders(std::string_view sql) {
    // "a = :id or b = :id" gives "a = ? or b = ?" and the names id, id. Repeats are kept here
    // because the driver needs one value per "?"; SetSQL folds them into one parameter.
    TSQLPlaceholders out;
    out.DriverSQL.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A literal or quoted identifier; a doubled quote stays inside it.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // In 'it''s :x' the scan steps over both middle quotes, so the literal ends at
                    // the last one and :x is not taken as a placeholder.
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            // An unterminated literal runs to the end of the text and is passed on unchanged,
            // leaving the complaint to the driver.
            const std::size_t end = j < n ? j + 1 : n;
            out.DriverSQL.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t eol = sql.find('\n', i);
            // The line break is not part of the copied comment; the next pass copies it as an
            // ordinary character, so the code after it stays outside the comment.
            const std::size_t end = eol == std::string_view::npos ? n : eol;
            out.DriverSQL.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t close = sql.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? n : close + 2;
            out.DriverSQL.append(sql.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < n && IsNameStart(sql[i + 1]) && (i == 0 || sql[i - 1] != ':')) {
            // Neither colon of "::" gets here: the first is not followed by a name, and the second
            // has a colon before it. A cast such as x::int is therefore copied as it stands.
            std::size_t j = i + 1;
            while (j < n && IsNameChar(sql[j])) ++j;
            out.Names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.DriverSQL += '?';
            i = j;
        } else {
            out.DriverSQL += c;
            ++i;
        }
    }
    return out;
}

// ---- TParam -------------------------------------------------------------------

void TParam::Set(TSQLValue value) {
    // Every setter ends here, so a value and its assigned mark change together; Run relies on that
    // mark.
    value_ = std::move(value);
    assigned_ = true;
}
void TParam::SetAsString(std::string value) { Set(TSQLValue::OfText(std::move(value))); }
void TParam::SetAsInteger(std::int64_t value) { Set(TSQLValue::OfInteger(value)); }
void TParam::SetAsDateTime(TDateTime value) { Set(TSQLValue::OfDateTime(value)); }
void TParam::SetAsFloat(double value) { Set(TSQLValue::OfFloat(value)); }
void TParam::SetAsMemo(std::string value) {
    TSQLValue v = TSQLValue::OfText(std::move(value));
    v.Memo = true;
    Set(std::move(v));
}
void TParam::Clear() {
    // The value goes back to NULL, but Run refuses the parameter until a setter is called again.
    value_ = TSQLValue{};
    assigned_ = false;
}

// ---- TField -------------------------------------------------------------------

const TSQLValue& TField::Value() const { return query_->CurrentValue(index_); }

// Also true when the query is closed or past its last row, since CurrentValue then supplies a
// NULL.
bool TField::IsNull() const { return Value().Kind == svNull; }

std::string TField::AsString() const {
    const TSQLValue& v = Value();
    switch (v.Kind) {
        case svNull: return {};
        case svInteger: return IntToStr(v.Integer);
        case svFloat: return FloatText(v.Float);
        case svDateTime: return SQLDateTimeText(v.Float);
        default: return v.Text;
    }
}

std::int64_t TField::AsInteger() const {
    const TSQLValue& v = Value();
    switch (v.Kind) {
        case svNull: return 0;
        case svInteger: return v.Integer;
        case svFloat:
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A date-time rounds to the
        // nearest day, so 45000.75 gives 45001.
        case svDateTime: return static_cast<std::int64_t>(std::llround(v.Float));
        default: {
            std::int64_t i = 0;
            // Integer parsing comes first because a double holds whole numbers exactly only up to
            // 2^53; longer ids would lose their last digits.
            if (TryStrToInt64(Trim(v.Text), i)) return i;
            double d = 0;
            // Accepts texts such as "12.00". The bound lies just under the int64 limit, so llround
            // cannot overflow, and NaN fails the comparison; both cases end in the conversion
            // error.
            if (TryTextToDouble(v.Text, d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(std::llround(d));
            ConversionError(v, "integer value");
        }
    }
}

Currency TField::AsCurrency() const {
    const TSQLValue& v = Value();
    switch (v.Kind) {
        case svNull: return Currency();
        case svInteger: return Currency(v.Integer);
        case svFloat:
        case svDateTime: return CurrencyOfDouble(v.Float);
        default: {
            // Drivers give decimals with "." whatever the locale.
            Currency c;
            if (TryStrToCurr(Trim(v.Text), c, InvariantFormatSettings())) return c;
            ConversionError(v, "currency value");
        }
    }
}

double TField::AsFloat() const {
    const TSQLValue& v = Value();
    switch (v.Kind) {
        case svNull: return 0;
        case svInteger: return static_cast<double>(v.Integer);
        case svFloat:
        case svDateTime: return v.Float;
        default: {
            double d = 0;
            if (TryTextToDouble(v.Text, d)) return d;
            ConversionError(v, "floating point value");
        }
    }
}

TDateTime TField::AsDateTime() const {
    const TSQLValue& v = Value();
    switch (v.Kind) {
        case svNull: return 0;
        // A whole number is taken as a count of days, the unit TDateTime uses.
        case svInteger: return static_cast<double>(v.Integer);
        case svFloat:
        case svDateTime: return v.Float;
        default: {
            TDateTime d = 0;
            // Trimming a view avoids copying the text for each date read.
            std::string_view t = v.Text;
            while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
            while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
            if (TryParseSQLDateTime(t, d)) return d;
            ConversionError(v, "date and time");
        }
    }
}

TSQLValue TField::AsVariant() const { return Value(); }

// ---- TSQLQuery ----------------------------------------------------------------

TSQLQuery::TSQLQuery(TSQLConnection& connection) : connection_(&connection) { connection.Attach(this); }

TSQLQuery::~TSQLQuery() {
    // The statement is released before the query leaves the connection's list.
    Close();
    if (connection_) connection_->Detach(this);
}

void TSQLQuery::SetSQL(std::string text) {
    // The running statement belongs to the old text, so it must go before the text and the
    // parameters change.
    Close();
    sql_ = std::move(text);
    TSQLPlaceholders parsed = ParseSQLPlaceholders(sql_);
    driverSql_ = std::move(parsed.DriverSQL);
    // Keep the values of parameters whose names survive the change.
    std::vector<std::unique_ptr<TParam>> old = std::move(params_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before being
    // refilled.
    params_.clear();
    occurrences_.clear();
    for (const std::string& name : parsed.Names) {
        int index = -1;
        for (std::size_t k = 0; k < params_.size(); ++k)
            if (SameText(params_[k]->Name(), name)) { index = static_cast<int>(k); break; }
        // First occurrence of this name in the new text: reuse the old parameter object if there
        // is one. Moving it out leaves a null in the old list, hence the null test in the loop.
        if (index < 0) {
            std::unique_ptr<TParam> p;
            for (auto& o : old)
                if (o && SameText(o->Name(), name)) { p = std::move(o); break; }
            if (!p) p = std::make_unique<TParam>(name);
            params_.push_back(std::move(p));
            index = static_cast<int>(params_.size()) - 1;
        }
        // "a = :x or b = :y or c = :X" gives two parameters and the occurrences 0, 1, 0. A TParam
        // reference taken earlier stays valid if its name survives; parameters left in the old
        // list are destroyed on return.
        occurrences_.push_back(index);
    }
}

TParam* TSQLQuery::FindParam(std::string_view name) {
    for (auto& p : params_)
        if (SameText(p->Name(), name)) return p.get();
    return nullptr;
}

TParam& TSQLQuery::ParamByName(std::string_view name) {
    if (TParam* p = FindParam(name)) return *p;
    throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

void TSQLQuery::Run() {
    if (!connection_) throw EDatabaseError("Query has no connection");
    // Drops this query's own earlier result first, so running it again starts from a closed state
    // even if a check below raises.
    Close();
    if (Trim(sql_).empty()) throw EDatabaseError("No SQL statement to execute");
    connection_->CheckStatementMayStart(this);
    // Checked before the trace, so a statement lacking a value is neither traced nor sent to the
    // driver.
    for (const auto& p : params_)
        if (!p->Assigned()) throw EDatabaseError("No value for parameter '" + p->Name() + "'");
    if (connection_->OnTrace) {
        // The trace gets one entry per distinct parameter, while the driver gets one value per
        // placeholder.
        std::vector<TSQLTraceBinding> bindings;
        bindings.reserve(params_.size());
        for (const auto& p : params_) bindings.push_back({p->Name(), TraceText(p->Value())});
        connection_->Trace(sql_, bindings);
    }
    // These pointers refer to the values inside params_, which must not change until Execute
    // returns.
    std::vector<const TSQLValue*> values;
    values.reserve(occurrences_.size());
    for (int index : occurrences_) values.push_back(&params_[static_cast<std::size_t>(index)]->Value());
    try {
        statement_ = connection_->Driver().Prepare(driverSql_);
        statement_->Execute(values);
    } catch (const Exception& e) {
        // A failed statement is dropped, so the query stays closed. The bare rethrow keeps the
        // exception's real type, which ExecSQL needs to tell a refused row from a failed write.
        statement_.reset();
        connection_->NoteStatementError(e.what());
        throw;
    }
}

std::int64_t TSQLQuery::ExecSQL() {
    // The handler for EDatabaseRowRefused must stand first: it derives from Exception, so the
    // general handler would otherwise count the refusal as a failed write.
    try {
        Run();
    } catch (const EDatabaseRowRefused&) {
        // The database decided on the row: not a write it failed to take.
        throw;
    } catch (const Exception& e) {
        // The test is needed because Run also raises when the query has no connection.
        if (connection_) connection_->NoteWriteFailed(e.what());
        throw;
    }
    // Read before the statement is released, as the count comes from it.
    const std::int64_t rows = statement_->RowsAffected();
    connection_->NoteWrite(rows);
    statement_.reset();
    return rows;
}

void TSQLQuery::Open() {
    Run();
    // Fields survive Close and are replaced only here, so a TField reference must not be kept
    // across a second Open.
    fields_.clear();
    const int count = statement_->ColumnCount();
    for (int i = 0; i < count; ++i) fields_.push_back(std::make_unique<TField>(*this, i, statement_->ColumnName(i)));
    IndexFields();
    active_ = true;
    // Fetches the first row at once. An empty result leaves the query active with Eof already
    // true, so a loop testing Eof never enters its body.
    eof_ = !statement_->Fetch();
}

void TSQLQuery::Next() {
    if (!active_ || eof_) return;
    eof_ = !statement_->Fetch();
}

void TSQLQuery::Close() {
    // May be called repeatedly. The fields stay, so FieldByName still finds them after closing,
    // but they read as NULL.
    statement_.reset();
    active_ = false;
    eof_ = true;
}

namespace {
// Must fold case exactly as FieldNameHash does; names that compare equal but hash differently
// would be missed by FindField.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// FNV-1a over the name with ASCII case folded.
std::uint32_t FieldNameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 16777619u;
    return h;
}
}  // namespace

void TSQLQuery::IndexFields() {
    // Open addressing, at most half full; a slot holds a field number plus
    // one (0 is free). The first of two fields with the same name keeps the
    // slot its name hashes to, so a lookup finds the first one.
    std::size_t size = 16;
    while (size < fields_.size() * 2) size *= 2;
    // 8 fields get 16 slots and 9 get 32. The size is a power of two, so masking with size - 1
    // replaces a modulo, and the free slots guarantee that every probe ends.
    fieldSlots_.assign(size, 0);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& name = fields_[i]->FieldName();
        std::size_t at = FieldNameHash(name) & (size - 1);
        bool duplicate = false;
        while (fieldSlots_[at] != 0) {
            if (SameAsciiText(fields_[fieldSlots_[at] - 1]->FieldName(), name)) {
                duplicate = true;
                break;
            }
            at = (at + 1) & (size - 1);
        }
        // A later column with a repeated name gets no slot and can be reached only by its index.
        if (!duplicate) fieldSlots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

TField* TSQLQuery::FindField(std::string_view name) {
    // Column lookups by name run for every column of every row read: hashed.
    if (fieldSlots_.empty()) return nullptr;
    const std::size_t mask = fieldSlots_.size() - 1;
    // Must probe in the same order as IndexFields. Slots are never freed one by one, so the first
    // free slot proves the name is absent.
    for (std::size_t at = FieldNameHash(name) & mask; fieldSlots_[at] != 0; at = (at + 1) & mask) {
        TField* field = fields_[fieldSlots_[at] - 1].get();
        if (SameAsciiText(field->FieldName(), name)) return field;
    }
    return nullptr;
}

TField& TSQLQuery::FieldByName(std::string_view name) {
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

const TSQLValue& TSQLQuery::CurrentValue(int index) const {
    // Reading before Open, after Close or past the last row yields NULL instead of touching a
    // missing statement or row.
    if (!active_ || eof_ || !statement_) return kNullValue;
    return statement_->Column(index);
}

// ---- Date-time texts ------------------------------------------------------------

std::string SQLDateTimeText(TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char buf[32];
    // Zero-padded fixed-width parts make four-digit years sort as text in time order, and
    // TryParseSQLDateTime reads the result back.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

bool TryParseSQLDateTime(std::string_view text, TDateTime& value) {
    // Digits at fixed places, read by hand: this runs once per date column and row.
    const auto number = [&](std::size_t at, std::size_t count, int& out) {
        // The length test comes before any character is read, so callers may ask for places beyond
        // the end and just get false.
        if (at + count > text.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The length test must precede the direct looks at places 4 and 7, which would otherwise read
    // past a short text.
    if (!number(0, 4, y) || text.size() < 10 || text[4] != '-' || !number(5, 2, mo) || text[7] != '-' ||
        !number(8, 2, d))
        return false;
    std::size_t at = 10;
    if (at < text.size()) {
        // An hour alone is refused: after the separator both hour and minute are required, as in
        // "2024-05-06 07:08".
        if ((text[at] != ' ' && text[at] != 'T') || !number(at + 1, 2, h) || at + 3 >= text.size() ||
            text[at + 3] != ':' || !number(at + 4, 2, mi))
            return false;
        at += 6;
        if (at < text.size()) {
            if (text[at] != ':' || !number(at + 1, 2, s)) return false;
            at += 3;
            if (at < text.size()) {
                // Only a fraction may follow the seconds, so a zone suffix such as "Z" or "+02:00"
                // makes the text invalid.
                if (text[at] != '.') return false;
                // Fractions of a second: milliseconds, rounded; further digits only round.
                long double fraction = 0, scale = 0.1L;
                std::size_t i = at + 1;
                if (i == text.size()) return false;
                for (; i < text.size(); ++i, scale /= 10) {
                    const char c = text[i];
                    if (c < '0' || c > '9') return false;
                    fraction += (c - '0') * scale;
                }
                // ".1239" gives 123.9 + 0.5, cut to 124.
                ms = static_cast<int>(fraction * 1000 + 0.5L);
                // ".9996" would round to 1000; it is held at 999 so that rounding never has to
                // carry into the seconds.
                if (ms > 999) ms = 999;
            }
        }
    }
    // Only digits and separators have been checked so far; a month of 13 gets this far, and the
    // outcome is whatever TryEncodeDateTime decides.
    return TryEncodeDateTime(y, mo, d, h, mi, s, ms, value);
}

}  // namespace vrel
