#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "libs/parvo/db/SqlStatement.h"

namespace dbUtils {

/// The columns and indexes that a table is expected to have.
struct TableSchema {
    std::vector<std::string> columns;
    /// Index name to the names of its columns.
    std::map<std::string, std::vector<std::string>> indexes;
};

using ExpectedTables = std::map<std::string, TableSchema>;

/// Checks a database three ways before its owner trusts it: SQLite's integrity check, SQLite's foreign-key check,
/// and the tables, columns and indexes against an expected schema. It runs on the caller's thread over the owner's
/// connection and keeps nothing between operations.
class DatabaseVerifier {
public:
    enum Status : int32_t {
        SUCCESS = 0,
        DATA_ERROR = 1,
        SCHEMA_ERROR = 2,
        INTEGRITY_ERROR = 3,
        QUERY_ERROR = 4,
        FOREIGN_KEY_ERROR = 5,
    };

    /// "DatabaseVerifier::Status"; one object per process.
    static const std::error_category& StatusCategory();
    static std::error_code makeStatus(Status status) { return {status, StatusCategory()}; }

    DatabaseVerifier(sqlite3* database, LogFunction log) : m_database(database), m_log(std::move(log)) {}

    std::error_code verifyIntegrity();
    std::error_code verifyForeignKeys();
    /// Tables of the database that are neither expected nor ignored, expected tables that are missing, and tables
    /// whose columns or indexes differ are schema errors.
    std::error_code verifySchema(ExpectedTables expected, const std::set<std::string>& ignored);

    std::error_code getTableNames(std::vector<std::string>& names);
    std::error_code verifyTableColumns(const std::string& table, const std::vector<std::string>& columns);
    std::error_code verifyTableIndexes(const std::string& table, const TableSchema& schema);
    /// Reads the names in `column` of the query's rows against `expected`; names that are found are removed, so
    /// that those left are the missing ones.
    std::error_code checkNames(const std::string& label, const std::string& query, int column,
                               std::list<std::string>& expected);
    std::error_code runQuery(SqlStatement& statement, const BindList& binds, SqlDeserialiser& consumer);

    void log(LOG_LEVEL level, const std::string& text) const { m_log(level, text); }

private:
    std::error_code runCheck(const char* what, const char* pragma, Status finding);

    sqlite3* m_database;
    LogFunction m_log;
};

/// Combines results by severity: 0 is neutral, and among failures the higher status wins.
std::error_code combineStatus(std::error_code result, std::error_code status);

} // namespace dbUtils
