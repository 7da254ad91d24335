#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace parvo {

/// One statement of the resume cache with positional parameters, prepared, bound, stepped and finalized within one
/// operation. `status` is the result of the last SQLite call; a failed call makes the later ones do nothing, so an
/// operation reads its outcome once at the end.
class CacheStatement {
public:
    CacheStatement(sqlite3* database, const char* sql);
    ~CacheStatement() { sqlite3_finalize(m_statement); }
    CacheStatement(const CacheStatement&) = delete;
    CacheStatement& operator=(const CacheStatement&) = delete;

    CacheStatement& bind(int index, const std::string& text);
    CacheStatement& bind(int index, int64_t value);
    CacheStatement& bindInt(int index, int32_t value);
    /// Bytes that are no text.
    CacheStatement& bindBlob(int index, const std::string& bytes);

    /// SQLITE_ROW while rows come, SQLITE_DONE at the end, or the failure.
    int step();
    /// Steps a modifying statement once: true when every call succeeded and the step gave SQLITE_DONE.
    bool run() { return step() == SQLITE_DONE; }
    /// Prepared and bound without failure.
    bool ready() const { return m_statement && m_status == SQLITE_OK; }
    int status() const { return m_status; }

    std::string text(int column) const;
    int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string blob(int column) const;

    void finalize();

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_status = SQLITE_OK;
    bool m_stepped = false;
};

/// Reports to the assertion hook whether `length` fits SQLite's signed 32-bit lengths.
bool fitsSqliteLength(uint64_t length);

} // namespace parvo
