#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/parvo/db/SqlStatement.h"

namespace dbUtils {

/// A value bound to a named placeholder, written with its leading colon (":targetFilePath").
class NamedValue {
public:
    NamedValue(std::string name, LogFunction log) : m_name(std::move(name)), m_log(std::move(log)) {}
    virtual ~NamedValue() = default;

    const std::string& name() const { return m_name; }
    /// Returns the SQLite result code.
    virtual int bind(sqlite3_stmt* statement, int index) const = 0;

protected:
    std::string m_name;
    LogFunction m_log;
};

/// Bound as text that SQLite copies at once.
class NamedStringValue final : public NamedValue {
public:
    NamedStringValue(std::string name, std::string value, LogFunction log)
        : NamedValue(std::move(name), std::move(log)), m_value(std::move(value)) {}
    int bind(sqlite3_stmt* statement, int index) const override;

private:
    std::string m_value;
};

class NamedIntValue final : public NamedValue {
public:
    NamedIntValue(std::string name, int32_t value, LogFunction log)
        : NamedValue(std::move(name), std::move(log)), m_value(value) {}
    int bind(sqlite3_stmt* statement, int index) const override;

private:
    int32_t m_value;
};

class NamedInt64Value final : public NamedValue {
public:
    NamedInt64Value(std::string name, int64_t value, LogFunction log)
        : NamedValue(std::move(name), std::move(log)), m_value(value) {}
    int bind(sqlite3_stmt* statement, int index) const override;

private:
    int64_t m_value;
};

/// The named values of one execution, bound in the order they were added.
class BindList {
public:
    explicit BindList(LogFunction log) : m_log(std::move(log)) {}

    BindList& addString(std::string name, std::string value);
    BindList& addInt(std::string name, int32_t value);
    BindList& addInt64(std::string name, int64_t value);

    /// Binds every value by the index of its placeholder; stops at the first failure.
    bool bindAll(sqlite3_stmt* statement, SqlErrorPtr& error) const;

private:
    std::vector<std::unique_ptr<NamedValue>> m_values;
    LogFunction m_log;
};

} // namespace dbUtils
