#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace morvane {

/// The outcome of a job: its value, or the exception that ended it.
template <class T>
class Try {
public:
    explicit Try(T value) : m_value(std::move(value)) {}
    explicit Try(std::exception_ptr exception) : m_exception(std::move(exception)) {}

    bool hasValue() const { return m_value.has_value(); }
    bool hasException() const { return !hasValue(); }

    /// Rethrows the exception when there is no value.
    T& value() & {
        rethrowIfFailed();
        return *m_value;
    }
    const T& value() const& {
        rethrowIfFailed();
        return *m_value;
    }
    T value() && { return std::move(value()); }

    /// Null when there is a value.
    const std::exception_ptr& exception() const { return m_exception; }

private:
    void rethrowIfFailed() const {
        if (hasException()) std::rethrow_exception(m_exception);
    }

    std::optional<T> m_value;
    std::exception_ptr m_exception;
};

/// The exception's `what()`, for a log line or an error text.
std::string describeException(const std::exception_ptr& exception);

} // namespace morvane
