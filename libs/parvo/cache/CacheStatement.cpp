/*
 * Carries one SQLite statement from its SQL text to its results, keeping the latest result code in
 * m_status. Binding goes ahead only while that code is SQLITE_OK, so the first failure is kept and
 * the rest of a call chain passes over it. Once a step has given a row or the end, the statement
 * takes no more bindings and cannot be run again.
 */
#include "libs/parvo/cache/CacheStatement.h"

#include <climits>

#include "libs/parvo/core/Log.h"

namespace parvo {

bool fitsSqliteLength(uint64_t length) {
    const uint64_t x = length;
    const bool fits = x <= INT_MAX;
    PARVO_ASSERT_TEXT(fits, "x <= INT_MAX");
    return fits;
}

CacheStatement::CacheStatement(sqlite3* database, const char* sql) {
    const size_t length = std::char_traits<char>::length(sql);
    if (!fitsSqliteLength(length)) {
        m_status = SQLITE_TOOBIG;
        return;
    }
    m_status = sqlite3_prepare_v2(database, sql, static_cast<int>(length), &m_statement, nullptr);
    // SQL that is empty or just a comment prepares without error but yields no statement.
    if (m_status == SQLITE_OK && !m_statement) m_status = SQLITE_ERROR;
}

CacheStatement& CacheStatement::bind(int index, const std::string& text) {
    if (!ready()) return *this;
    if (!fitsSqliteLength(text.size())) {
        m_status = SQLITE_TOOBIG;
        return *this;
    }
    m_status = sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

CacheStatement& CacheStatement::bind(int index, int64_t value) {
    if (ready()) m_status = sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

CacheStatement& CacheStatement::bindInt(int index, int32_t value) {
    if (ready()) m_status = sqlite3_bind_int(m_statement, index, value);
    return *this;
}

CacheStatement& CacheStatement::bindBlob(int index, const std::string& bytes) {
    if (!ready()) return *this;
    if (!fitsSqliteLength(bytes.size())) {
        m_status = SQLITE_TOOBIG;
        return *this;
    }
    m_status = sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

int CacheStatement::step() {
    if (!m_statement) return m_status;
    if (!m_stepped && m_status != SQLITE_OK) return m_status;
    // Stepping goes on only after a row. SQLite would start a finished statement afresh, so a
    // further call repeats the stored result instead.
    if (m_stepped && m_status != SQLITE_ROW) return m_status;
    m_stepped = true;
    m_status = sqlite3_step(m_statement);
    return m_status;
}

std::string CacheStatement::text(int column) const {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length is asked for after the text, since fetching the text may convert the value. NULL
    // becomes an empty string.
    return value ? std::string(value, static_cast<size_t>(sqlite3_column_bytes(m_statement, column))) : std::string();
}

std::string CacheStatement::blob(int column) const {
    const auto* value = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return value ? std::string(value, static_cast<size_t>(sqlite3_column_bytes(m_statement, column))) : std::string();
}

void CacheStatement::finalize() {
    sqlite3_finalize(m_statement);
    // The destructor finalizes again, which does nothing for a null pointer.
    m_statement = nullptr;
}

} // namespace parvo
