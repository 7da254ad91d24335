/*
 * Runs SQL through SQLite: prepare compiles the text or reuses the handle and binds the values,
 * then exec steps the statement and resets it. Rows reach the consumer as SqlRow objects that read
 * from the live statement. The methods share m_statement, where null means that nothing is
 * compiled. The overloads with a string message call the SqlErrorPtr ones and copy the text out.
 */
#include "libs/parvo/db/SqlStatement.h"

#include <sqlite3.h>

#include "libs/parvo/db/BindList.h"

namespace dbUtils {

namespace {

const std::string kNoQuery = "No Query";

// The copy is needed because SQLite's pointer is good only until the next step or reset. A NULL
// value gives a null pointer, which std::string must not be built from.
std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text) : std::string();
}

void setError(SqlErrorPtr& error, int code, std::string message) {
    error = std::make_shared<SqlError>(SqlError{.code = code, .message = std::move(message)});
}

bool copyMessage(bool succeeded, const SqlErrorPtr& error, std::string& message) {
    if (!succeeded && error) message = error->message;
    return succeeded;
}

} // namespace

std::string sqliteErrorText(int code) {
    switch (code) {
        case SQLITE_INTERNAL: return "Internal logic error in SQLite";
        case SQLITE_EMPTY:
        case SQLITE_FORMAT: return "Other SQLite error " + std::to_string(code);
        case SQLITE_NOLFS: return "Not able to handle large database file";
        default: return sqlite3_errstr(code);
    }
}

void logSqlError(const std::string& label, const std::string& message, const std::string& query,
                 const LogFunction& log) {
    log(LOG_LEVEL_ERROR, label + " error is '" + message + "' with query '" + query + "'");
}

SqlRow::SqlRow(sqlite3_stmt* statement, LogFunction log) : m_statement(statement), m_log(std::move(log)) {}

bool SqlRow::hasColumn(int32_t column) const {
    if (!m_statement) {
        logSqlError("SqlRow::getText", kNoQuery, kNoQuery, m_log);
        return false;
    }
    return column >= 0 && column < sqlite3_column_count(m_statement);
}

std::string SqlRow::getText(int32_t column) const {
    return hasColumn(column) ? columnText(m_statement, column) : std::string();
}

int32_t SqlRow::getInt(int32_t column) const {
    // SQLite returns the low 32 bits of a larger integer, so a stored 4294967297 reads as 1;
    // getInt64 keeps the whole value.
    return hasColumn(column) ? sqlite3_column_int(m_statement, column) : 0;
}

int64_t SqlRow::getInt64(int32_t column) const {
    return hasColumn(column) ? sqlite3_column_int64(m_statement, column) : 0;
}

SqlStatement::SqlStatement(LogFunction log, std::string sql) : m_sql(std::move(sql)), m_log(std::move(log)) {}

SqlStatement::~SqlStatement() {
    finalize();
}

bool SqlStatement::prepare(sqlite3* database, const BindList& binds, SqlErrorPtr& error) {
    if (!database) {
        finalize();
        setError(error, SQLITE_ERROR, "no DB");
        return false;
    }
    reset();
    // A live handle stays with the connection it was compiled on, whatever database is passed.
    // Resetting does not clear bindings, so a name left out of binds keeps its earlier value. If
    // the reset above dropped the handle, the text is compiled again below.
    if (m_statement) return binds.bindAll(m_statement, error);

    const int result =
        sqlite3_prepare_v2(database, m_sql.c_str(), static_cast<int>(m_sql.size() + 1), &m_statement, nullptr);
    // Text that is empty or only a comment compiles to SQLITE_OK with a null statement; that
    // counts as a failure and is reported as SQLITE_ERROR.
    if (result == SQLITE_OK && m_statement) return binds.bindAll(m_statement, error);

    const std::string message = sqlite3_errmsg(database);
    setError(error, result == SQLITE_OK ? SQLITE_ERROR : result, message);
    logSqlError("SqlStatement::prepare", message, m_sql, m_log);
    finalize();
    return false;
}

bool SqlStatement::prepare(sqlite3* database, const BindList& binds, std::string& message) {
    SqlErrorPtr error;
    return copyMessage(prepare(database, binds, error), error, message);
}

// Has to run before reset, which may finalize the statement that leads to the connection.
// SQLITE_ROW passes as success, so a query with rows still unread is no error.
bool SqlStatement::stepFailed(int result, const char* label, SqlErrorPtr& error) {
    if (result == SQLITE_ROW || result == SQLITE_DONE) return false;
    sqlite3* database = sqlite3_db_handle(m_statement);
    const std::string message = std::string(sqlite3_errmsg(database)) +
                                " ,Extended error code :: " + std::to_string(sqlite3_extended_errcode(database));
    logSqlError(label, message, m_sql, m_log);
    setError(error, result, message);
    return true;
}

bool SqlStatement::exec(SqlErrorPtr& error) {
    if (!m_statement) return true;
    m_log(LOG_LEVEL_VERBOSE, "SqlStatement::exec: " + m_sql);
    const bool failed = stepFailed(sqlite3_step(m_statement), "SqlStatement::exec", error);
    reset();
    return !failed;
}

bool SqlStatement::exec(std::string& message) {
    SqlErrorPtr error;
    return copyMessage(exec(error), error, message);
}

bool SqlStatement::exec(SqlDeserialiser& consumer, SqlErrorPtr& error) {
    if (!m_statement) {
        setError(error, SQLITE_ERROR, kNoQuery);
        logSqlError("SqlStatement::exec(data)", kNoQuery, kNoQuery, m_log);
        return false;
    }
    int result = sqlite3_step(m_statement);
    while (result == SQLITE_ROW) {
        // Stopping here leaves result at SQLITE_ROW, so a consumer that has seen enough does not
        // make exec fail.
        if (!consumer.deserialise(SqlRow(m_statement, m_log))) break;
        result = sqlite3_step(m_statement);
    }
    const bool failed = stepFailed(result, "SqlStatement::exec(data)", error);
    reset();
    return !failed;
}

bool SqlStatement::exec(SqlDeserialiser& consumer, std::string& message) {
    SqlErrorPtr error;
    return copyMessage(exec(consumer, error), error, message);
}

void SqlStatement::reset() {
    if (!m_statement) return;
    // sqlite3_reset repeats the error of the last step, so a failed exec ends with the handle
    // finalized and the next prepare starts afresh.
    const int result = sqlite3_reset(m_statement);
    if (result != SQLITE_OK) {
        logSqlError("SqlStatement::prepare(reset)", sqliteErrorText(result), m_sql, m_log);
        finalize();
    }
}

void SqlStatement::finalize() {
    // SQLite accepts a null handle here, and clearing the member lets finalize run again, as the
    // destructor does.
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

} // namespace dbUtils
