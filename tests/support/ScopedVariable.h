/*
 * Sets an environment variable and undoes that on destruction, so objects for the same name must
 * end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace morvane::test {

/// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        // Copied before `setenv` can invalidate the pointer; stays empty if the variable was
        // unset.
        if (const char* previous = std::getenv(name)) m_previous = previous;
        setenv(name, value.c_str(), true);
    }
    ~ScopedVariable() {
        if (m_previous)
            setenv(m_name, m_previous->c_str(), true);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Not copied, so the name must outlive the object.
    const char* m_name;
    std::optional<std::string> m_previous;
};

} // namespace morvane::test
