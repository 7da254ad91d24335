/*
 * Collects typed values under placeholder names and binds them to a prepared SQLite statement. The
 * add methods wrap a value in an object that knows its own sqlite3_bind call and return the list,
 * so calls can be chained; bindAll then looks up the index of each name and lets the object bind
 * itself.
 */
#include "libs/parvo/db/BindList.h"

#include <sqlite3.h>

namespace dbUtils {

int NamedStringValue::bind(sqlite3_stmt* statement, int index) const {
    // The length -1 makes SQLite measure the text up to its first zero byte, so anything after an
    // embedded zero is not bound.
    return sqlite3_bind_text(statement, index, m_value.c_str(), -1, SQLITE_TRANSIENT);
}

int NamedIntValue::bind(sqlite3_stmt* statement, int index) const {
    return sqlite3_bind_int(statement, index, m_value);
}

int NamedInt64Value::bind(sqlite3_stmt* statement, int index) const {
    return sqlite3_bind_int64(statement, index, m_value);
}

BindList& BindList::addString(std::string name, std::string value) {
    m_values.push_back(std::make_unique<NamedStringValue>(std::move(name), std::move(value), m_log));
    return *this;
}

BindList& BindList::addInt(std::string name, int32_t value) {
    m_values.push_back(std::make_unique<NamedIntValue>(std::move(name), value, m_log));
    return *this;
}

BindList& BindList::addInt64(std::string name, int64_t value) {
    m_values.push_back(std::make_unique<NamedInt64Value>(std::move(name), value, m_log));
    return *this;
}

bool BindList::bindAll(sqlite3_stmt* statement, SqlErrorPtr& error) const {
    for (const auto& value : m_values) {
        if (!statement) {
            error = std::make_shared<SqlError>(SqlError{.code = SQLITE_ERROR, .message = "No Query"});
            logSqlError("NamedValue::bind", "No Query", "No Query", m_log);
            return false;
        }
        // A name that the SQL does not contain gives index 0. SQLite counts parameters from 1, so
        // the bind fails with SQLITE_RANGE and the loop ends here.
        const int index = sqlite3_bind_parameter_index(statement, value->name().c_str());
        const int result = value->bind(statement, index);
        if (result != SQLITE_OK) {
            const std::string text = sqliteErrorText(result);
            logSqlError("NamedValue::bindInt64", text, sqlite3_sql(statement), m_log);
            error = std::make_shared<SqlError>(SqlError{.code = result, .message = text});
            return false;
        }
    }
    return true;
}

} // namespace dbUtils
