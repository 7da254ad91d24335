#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace usd {

/// Why an operation failed, in words for a log or a diagnostic.
struct Error {
    std::string message;
};

/// A value or the error that prevented it. Readers of outside files return one and never throw for bad input.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error.message)) {}

    explicit operator bool() const { return m_value.has_value(); }
    bool ok() const { return m_value.has_value(); }

    T& operator*() & { return *m_value; }
    const T& operator*() const& { return *m_value; }
    /// By value, so that `for (auto& x : *f())` keeps the temporary's value alive for the loop.
    T operator*() && { return std::move(*m_value); }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

    /// Empty when the result holds a value.
    const std::string& error() const { return m_error; }

private:
    std::optional<T> m_value;
    std::string m_error;
};

/// Success, or the error that prevented it.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_failed(true), m_error(std::move(error.message)) {}

    explicit operator bool() const { return !m_failed; }
    bool ok() const { return !m_failed; }
    const std::string& error() const { return m_error; }

private:
    bool m_failed = false;
    std::string m_error;
};

using Status = Result<void>;

} // namespace usd
