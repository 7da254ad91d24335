#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// A thin layer over SQLite's C interface: statements prepared once and reused, parameters bound by placeholder name,
/// result rows handed to a consumer one by one. Every failure is written to the owner's log function with the
/// statement's text. The layer takes no lock: a statement and its rows are used by one thread at a time.
namespace dbUtils {

enum LOG_LEVEL : int32_t {
    LOG_LEVEL_INFO = 0,
    LOG_LEVEL_WARNING = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_VERBOSE = 3,
};

/// Every object of the layer keeps its own copy; it must not be empty.
using LogFunction = std::function<void(LOG_LEVEL, const std::string&)>;

/// A SQLite primary or extended result code and its text.
struct SqlError {
    int32_t code = 0;
    std::string message;
};

/// The error out-parameter: replaced on every failure, left as it was on success.
using SqlErrorPtr = std::shared_ptr<SqlError>;

/// SQLite's English text for a result code, with texts of our own for the codes whose SQLite text misleads.
std::string sqliteErrorText(int code);

/// Writes "<label> error is '<message>' with query '<query>'" at error level.
void logSqlError(const std::string& label, const std::string& message, const std::string& query,
                 const LogFunction& log);

class BindList;

/// The row being read; it lives only while a consumer runs.
class SqlRow {
public:
    SqlRow(sqlite3_stmt* statement, LogFunction log);

    bool hasColumn(int32_t column) const;
    /// Empty for a NULL value or a column outside the row.
    std::string getText(int32_t column) const;
    /// 0 for a column outside the row.
    int32_t getInt(int32_t column) const;
    /// 0 for a column outside the row.
    int64_t getInt64(int32_t column) const;

private:
    sqlite3_stmt* m_statement;
    LogFunction m_log;
};

/// Receives the rows of a statement.
class SqlDeserialiser {
public:
    virtual ~SqlDeserialiser() = default;
    /// Answers true to be given the next row.
    virtual bool deserialise(const SqlRow& row) = 0;
};

/// A statement that is prepared on its first use and reset and rebound by the later ones. Destroying it finalizes it.
class SqlStatement {
public:
    SqlStatement(LogFunction log, std::string sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    /// Prepares the statement on `database` (or reuses the handle of an earlier prepare) and binds `binds`.
    bool prepare(sqlite3* database, const BindList& binds, SqlErrorPtr& error);
    bool prepare(sqlite3* database, const BindList& binds, std::string& message);

    /// Steps a statement that returns no rows. A statement that was never prepared does nothing and succeeds.
    bool exec(SqlErrorPtr& error);
    bool exec(std::string& message);

    /// Steps through the rows until they end or `consumer` answers false.
    bool exec(SqlDeserialiser& consumer, SqlErrorPtr& error);
    bool exec(SqlDeserialiser& consumer, std::string& message);

    void reset();
    void finalize();

    const std::string& sql() const { return m_sql; }

private:
    bool stepFailed(int result, const char* label, SqlErrorPtr& error);

    sqlite3_stmt* m_statement = nullptr;
    std::string m_sql;
    LogFunction m_log;
};

} // namespace dbUtils
