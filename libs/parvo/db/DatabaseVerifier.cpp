/*
 * Compares a SQLite database with what is expected of it and reports the outcome as
 * std::error_code values. runQuery prepares a statement and feeds its rows to a consumer; in the
 * checks that consumer keeps a status, which counts only if the query itself succeeded.
 * verifySchema lists the tables, checks the columns and indexes of the expected ones and merges
 * the outcomes with combineStatus, so one bad table does not hide the others. Details go to the
 * log, while the caller gets the single highest status.
 */
#include "libs/parvo/db/DatabaseVerifier.h"

#include <algorithm>
#include <cctype>

#include "libs/parvo/cache/RowReaders.h"
#include "libs/parvo/db/BindList.h"

namespace dbUtils {

namespace {

constexpr std::string_view kAutomaticIndexPrefix = "sqlite_autoindex_";

// Accepts "ok" in any letter case. The casts are needed because std::tolower is undefined for a
// negative char, which a byte above 127 can be.
bool isOk(const std::string& text) {
    return text.size() == 2 && std::tolower(static_cast<unsigned char>(text[0])) == 'o' &&
           std::tolower(static_cast<unsigned char>(text[1])) == 'k';
}

class StatusCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "DatabaseVerifier::Status"; }
    std::string message(int value) const override {
        switch (value) {
            case DatabaseVerifier::SUCCESS: return "Success";
            case DatabaseVerifier::DATA_ERROR: return "Data Error";
            case DatabaseVerifier::SCHEMA_ERROR: return "Schema Error";
            case DatabaseVerifier::INTEGRITY_ERROR: return "Integrity Error";
            case DatabaseVerifier::QUERY_ERROR: return "Query Error";
            case DatabaseVerifier::FOREIGN_KEY_ERROR: return "Foreign Key Error";
            default: return "Unrecognised Status Value: " + std::to_string(value);
        }
    }
};

/// A consumer that records the first finding of its kind.
class FindingDeserialiser : public SqlDeserialiser {
public:
    std::error_code status;

protected:
    void find(DatabaseVerifier::Status finding) {
        if (!status) status = DatabaseVerifier::makeStatus(finding);
    }
};

/// Every row of "PRAGMA integrity_check" other than "ok" is damage.
class IntegrityDeserialiser final : public FindingDeserialiser {
public:
    bool deserialise(const SqlRow& row) override {
        if (!isOk(row.getText(0))) find(DatabaseVerifier::INTEGRITY_ERROR);
        return true;
    }
};

/// Every row of "PRAGMA foreign_key_check" is a violation.
class ForeignKeyDeserialiser final : public FindingDeserialiser {
public:
    bool deserialise(const SqlRow&) override {
        find(DatabaseVerifier::FOREIGN_KEY_ERROR);
        return true;
    }
};

// Crosses names off the expected list as rows arrive, so the status is a verdict only once the
// rows have ended. With a and b expected, row a leaves b over and gives SCHEMA_ERROR; row b then
// empties the list and gives SUCCESS. An unknown or repeated name sets m_unexpected, after which
// the status cannot return to SUCCESS.
class ColumnVerifyDeserialiser final : public FindingDeserialiser {
public:
    ColumnVerifyDeserialiser(std::list<std::string>& expected, int column) : m_expected(expected), m_column(column) {}

    bool deserialise(const SqlRow& row) override {
        const std::string name = row.getText(m_column);
        // SQLite creates these indexes itself for UNIQUE and PRIMARY KEY constraints, so an
        // expected schema need not list them. Skipping a row leaves the status as it was.
        if (name.starts_with(kAutomaticIndexPrefix)) return true;
        const auto found = std::find(m_expected.begin(), m_expected.end(), name);
        if (found != m_expected.end()) {
            m_expected.erase(found);
        } else {
            m_unexpected = true;
        }
        if (!m_unexpected && m_expected.empty()) {
            status = DatabaseVerifier::makeStatus(DatabaseVerifier::SUCCESS);
        } else {
            find(DatabaseVerifier::SCHEMA_ERROR);
        }
        return true;
    }

private:
    std::list<std::string>& m_expected;
    int m_column;
    bool m_unexpected = false;
};

} // namespace

const std::error_category& DatabaseVerifier::StatusCategory() {
    // std::error_code compares categories by address, so statuses are equal only if they all refer
    // to this one object.
    static const StatusCategoryImpl category;
    return category;
}

std::error_code combineStatus(std::error_code result, std::error_code status) {
    if (!status) return result;
    if (!result) return status;
    // The numeric order of Status is the order of severity: SCHEMA_ERROR (2) combined with
    // QUERY_ERROR (4) gives QUERY_ERROR. Renumbering the enum changes which failure is reported.
    return result.value() >= status.value() ? result : status;
}

std::error_code DatabaseVerifier::runQuery(SqlStatement& statement, const BindList& binds, SqlDeserialiser& consumer) {
    std::string message;
    // The || keeps exec from running after a failed prepare, so the message logged belongs to the
    // step that failed.
    if (!statement.prepare(m_database, binds, message) || !statement.exec(consumer, message)) {
        log(LOG_LEVEL_WARNING, "Failed to execute SQL Statement: " + statement.sql() + " Error Message: " + message);
        return makeStatus(QUERY_ERROR);
    }
    return makeStatus(SUCCESS);
}

std::error_code DatabaseVerifier::runCheck(const char* what, const char* pragma, Status finding) {
    log(LOG_LEVEL_INFO, std::string("Database ") + what + " Verification Started");
    SqlStatement statement(m_log, pragma);
    std::error_code result;
    // The finding selects the consumer: INTEGRITY_ERROR looks for rows other than "ok", while any
    // other value treats every row as a violation.
    if (finding == INTEGRITY_ERROR) {
        IntegrityDeserialiser consumer;
        result = runQuery(statement, BindList(m_log), consumer);
        // A query that failed may have delivered some rows already; its QUERY_ERROR is kept
        // instead of what they showed.
        if (!result) result = consumer.status;
    } else {
        ForeignKeyDeserialiser consumer;
        result = runQuery(statement, BindList(m_log), consumer);
        if (!result) result = consumer.status;
    }
    if (result) {
        log(LOG_LEVEL_ERROR, std::string("Database ") + what + " Verification Failed: " + result.message());
    } else {
        log(LOG_LEVEL_INFO, std::string("Database ") + what + " Verification Succeeded");
    }
    return result;
}

std::error_code DatabaseVerifier::verifyIntegrity() {
    return runCheck("Integrity", "PRAGMA integrity_check", INTEGRITY_ERROR);
}

std::error_code DatabaseVerifier::verifyForeignKeys() {
    return runCheck("Foreign Key", "PRAGMA foreign_key_check", FOREIGN_KEY_ERROR);
}

std::error_code DatabaseVerifier::getTableNames(std::vector<std::string>& names) {
    // This also lists SQLite's internal tables such as sqlite_sequence, so verifySchema needs
    // those among the ignored or the expected names.
    SqlStatement statement(m_log, "SELECT name FROM sqlite_master WHERE type = 'table'");
    StringDeserialiser consumer(names);
    return runQuery(statement, BindList(m_log), consumer);
}

std::error_code DatabaseVerifier::checkNames(const std::string& label, const std::string& query, int column,
                                             std::list<std::string>& expected) {
    SqlStatement statement(m_log, query);
    ColumnVerifyDeserialiser consumer(expected, column);
    std::error_code result = runQuery(statement, BindList(m_log), consumer);
    if (!result) result = consumer.status;
    // A pragma that gives no rows at all never reaches the consumer: names that it leaves are still missing.
    if (!result && !expected.empty()) result = makeStatus(SCHEMA_ERROR);
    if (result) log(LOG_LEVEL_WARNING, "Failed to check names for " + label + " Reason: " + result.message());
    return result;
}

std::error_code DatabaseVerifier::verifyTableColumns(const std::string& table,
                                                     const std::vector<std::string>& columns) {
    std::list<std::string> expected(columns.begin(), columns.end());
    // Column 1 of table_info and of index_list holds the name; index_info has it in column 2.
    return checkNames("Table '" + table + "' (columns)", "pragma table_info('" + table + "')", 1, expected);
}

std::error_code DatabaseVerifier::verifyTableIndexes(const std::string& table, const TableSchema& schema) {
    std::list<std::string> missing;
    for (const auto& [name, columns] : schema.indexes)
        missing.push_back(name);
    std::error_code result =
        checkNames("Table '" + table + "' (indexes)", "pragma index_list('" + table + "')", 1, missing);
    auto present = schema.indexes;
    // checkNames has left only the indexes that were not found, so removing them keeps the column
    // check to indexes that exist. With x and y expected and only x in the table, y gives the
    // SCHEMA_ERROR above and index_info is asked about x alone.
    for (const auto& name : missing)
        present.erase(name);
    for (const auto& [index, columns] : present) {
        std::list<std::string> expected(columns.begin(), columns.end());
        result = combineStatus(
            result, checkNames("Index '" + index + "' (columns)", "pragma index_info('" + index + "')", 2, expected));
    }
    return result;
}

std::error_code DatabaseVerifier::verifySchema(ExpectedTables expected, const std::set<std::string>& ignored) {
    log(LOG_LEVEL_INFO, "Database Schema Verification Started");
    std::vector<std::string> tables;
    std::error_code result = getTableNames(tables);
    if (result) {
        log(LOG_LEVEL_WARNING, "Database Schema Verification Failed : " + result.message());
        return result;
    }
    for (const auto& table : tables) {
        // An ignored table is skipped before it can be erased from expected, so a name in both
        // sets ends up reported as not found.
        if (ignored.contains(table)) continue;
        const auto found = expected.find(table);
        if (found == expected.end()) {
            log(LOG_LEVEL_WARNING, "Unexpected TableFound: '" + table + "'. ");
            result = combineStatus(result, makeStatus(SCHEMA_ERROR));
            continue;
        }
        // The pragmas are given the expected schema's own names, never a name read from the database.
        const std::string& name = found->first;
        const std::error_code columns = verifyTableColumns(name, found->second.columns);
        // Both checks run whatever the first one gives, so the log shows column and index
        // differences of a table together.
        result = combineStatus(result, combineStatus(columns, verifyTableIndexes(name, found->second)));
        // This must follow the last use of name, which refers into the erased entry. What remains
        // after the loop is the set of missing tables.
        expected.erase(found);
    }
    for (const auto& [table, schema] : expected) {
        result = combineStatus(result, makeStatus(SCHEMA_ERROR));
        log(LOG_LEVEL_WARNING, "ExpectedTable Not Found: '" + table + "'. ");
    }
    if (result) {
        log(LOG_LEVEL_ERROR, "Database Schema Verification Failed: " + result.message());
    } else {
        log(LOG_LEVEL_INFO, "Database Schema Verification Succeeded");
    }
    return result;
}

} // namespace dbUtils
