#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/LocId.h"

/// Returns the error of a failed `Result` or `ResultOf` from the calling function.
#define TRY(...)                                                                                 \
    do {                                                                                         \
        if (const auto& tryOutcome = (__VA_ARGS__); !tryOutcome.ok()) return tryOutcome.error(); \
    } while (false)

/// `TRY` that keeps the value: `TRY_ASSIGN(const auto mesh, loadMesh(path));`. It expands to several statements.
#define TRY_ASSIGN(target, ...) MORVANE_TRY_ASSIGN(MORVANE_TRY_NAME(__COUNTER__), target, __VA_ARGS__)

#define MORVANE_TRY_PASTE(number) tryOutcome##number
#define MORVANE_TRY_NAME(number) MORVANE_TRY_PASTE(number)
#define MORVANE_TRY_ASSIGN(outcome, target, ...) \
    auto outcome = (__VA_ARGS__);                \
    if (!outcome.ok()) return outcome.error();   \
    target = std::move(outcome).value()

namespace morvane {

namespace detail {
[[noreturn]] void failNoValue();
void reportNoError();
} // namespace detail

/// The outcome of an operation that gives no value: `return {};` for success, or return the `LocId` of the error.
class [[nodiscard]] Result {
public:
    Result() = default;
    Result(LocId error) : m_error(std::move(error)), m_failed(true) {}

    static Result success() { return {}; }

    /// The error of a failure that has no text of its own. A message that starts with "!" is also reported as an
    /// assertion.
    static LocId internalError(std::string_view message);

    template <class... Args>
    static LocId internalErrorFmt(fmt::format_string<Args...> format, Args&&... args) {
        return internalError(fmt::vformat(format, fmt::make_format_args(args...)));
    }

    /// The error that stands for cancellation. It is not shown to the user.
    static LocId aborted() { return kAbortedId; }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    bool isAborted() const { return m_error.is(kAbortedId); }

    /// Reported as an assertion on success, when the error is empty.
    const LocId& error() const {
        if (ok()) detail::reportNoError();
        return m_error;
    }

private:
    static constexpr const char* kAbortedId = "Error.Aborted";

    LocId m_error;
    bool m_failed = false;
};

/// A value or the error that took its place. Asking for the value of a failure is fatal; asking for the error of a
/// success is reported, and the error is empty.
template <class T>
class [[nodiscard]] ResultOf {
    static_assert(!std::is_same_v<T, LocId>, "A text as the value could not be told from the error");

public:
    template <class U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, LocId> && !std::is_same_v<std::remove_cvref_t<U>, ResultOf> &&
                 std::is_convertible_v<U, T>)
    ResultOf(U&& value) : m_value(std::in_place, std::forward<U>(value)) {}

    ResultOf(LocId error) : m_status(std::move(error)) {}

    bool ok() const { return m_status.ok(); }
    explicit operator bool() const { return ok(); }
    bool isAborted() const { return m_status.isAborted(); }
    const LocId& error() const { return m_status.error(); }

    /// The outcome without its value.
    const Result& status() const { return m_status; }

    T& value() & { return checked(m_value); }
    const T& value() const& { return checked(m_value); }
    T&& value() && { return std::move(checked(m_value)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    static auto& checked(auto& slot) {
        if (!slot) detail::failNoValue();
        return *slot;
    }

    std::optional<T> m_value;
    Result m_status;
};

} // namespace morvane
