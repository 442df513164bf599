// A fresh business database per test: the SQL Server schema script, the
// SQLite catalogue and the reference seed, built by Python's sqlite3 module
// and opened through the query layer; a trace of every statement; and the
// rows read back independently with Python.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "app/DatabaseConnection.h"
#include "app/LogFiles.h"
#include "platform/db/SQLQuery.h"

namespace vrel::test {

inline std::string AppSqlScript(const std::string& name) {
    return ReadFile(std::filesystem::path(VREL_SOURCE_DIR) / "app" / "sql" / name);
}

struct TracedStatement {
    std::string sql;
    std::vector<TSQLTraceBinding> bindings;
};

class AppDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = dir_ / "negocio.db";
        log_ = (dir_ / "ZorvNFeEmailEmail.txt").string();
        ASSERT_TRUE(CreateDatabase(db_, AppSqlScript("schema-sqlserver.sql") + AppSqlScript("sqlite-catalogue.sql") +
                                            AppSqlScript("seed-reference.sql")));
        connection_.DriverKind = dkSQLite;
        connection_.Params.Add("Database=" + db_.string());
        connection_.OnTrace = [this](const std::string& sql, const std::vector<TSQLTraceBinding>& b) {
            trace_.push_back({sql, b});
        };
        connection_.Open();
        SetSchemaChecked(false);
    }
    void TearDown() override { SetSchemaChecked(false); }

    // Runs SQL on the file through Python (an independent writer).
    void Sql(const std::string& script) { ASSERT_TRUE(CreateDatabase(db_, script)) << script; }
    std::string Rows(const std::string& sql) const { return PythonQuery(db_, sql); }
    // The log's text with each line's time stamp and " ERRO] " tag taken
    // off (the routines' failure sentences then compare exactly); a line
    // without its time stamp, or tagged otherwise, fails the test.
    std::string Log() const {
        const std::string text = ReadFile(log_);
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (HasTimeStamp(line) && line.compare(20, 7, " ERRO] ") == 0)
                line.erase(0, 27);
            else
                ADD_FAILURE() << "log line without its time stamp or ERRO tag: " << line;
            out += line + "\r\n";
            at = end + 2;
        }
        return out;
    }
    std::vector<std::string> TracedSql() const {
        std::vector<std::string> out;
        for (const auto& t : trace_) out.push_back(t.sql);
        return out;
    }

    TempDir dir_;
    std::filesystem::path db_;
    std::string log_;
    TSQLConnection connection_;
    std::vector<TracedStatement> trace_;
};

}  // namespace vrel::test
