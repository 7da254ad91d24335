#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include <fmt/core.h>

/// Yields the condition as a bool, and reports it when it is false. A format and its arguments may follow.
/// Assertions are checked in every build, and the program goes on after them.
#define MORVANE_VERIFY(condition, ...) \
    ((condition) ? true                \
                 : (::morvane::reportAssertFmt(#condition, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__), false))

/// `MORVANE_VERIFY` as a statement.
#define MORVANE_ASSERT(condition, ...) static_cast<void>(MORVANE_VERIFY(condition __VA_OPT__(, ) __VA_ARGS__))

/// Reports a message unconditionally and goes on.
#define MORVANE_FAIL(...) ::morvane::reportAssertFmt("false", __FILE__, __LINE__, __VA_ARGS__)

/// Reports a message and ends the process.
#define MORVANE_FATAL(...) ::morvane::reportAssertFatalFmt("false", __FILE__, __LINE__, __VA_ARGS__)

namespace morvane {

namespace Assert {

enum class Answer : int32_t {
    StopAsking, ///< Log the report without asking further handlers.
    Handled,    ///< The report ends here and is not logged.
    AskNext,
};

/// Sees reports before the log does, on whichever thread makes them.
class Handler {
public:
    Handler() = default;
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    /// Unregisters the handler.
    virtual ~Handler();

    virtual Answer handle(const char* condition, const char* file, int line, const char* message) = 0;
};

} // namespace Assert

/// Puts the handler into the first free one of ten slots. With none free it reports that and returns false.
bool registerAssertHandler(Assert::Handler& handler);
void unregisterAssertHandler(Assert::Handler& handler);

/// Offers the report to the handlers and, unless one takes it, logs it at Severe.
[[gnu::cold]] void reportAssert(const char* condition, const char* file, int line, const char* message = nullptr);

namespace detail {
[[gnu::cold]] void reportFormatted(const char* condition, const char* file, int line, fmt::string_view format,
                                   fmt::format_args args);
[[noreturn]] void endProcess();
} // namespace detail

inline void reportAssertFmt(const char* condition, const char* file, int line) {
    reportAssert(condition, file, line);
}

template <class... Args>
[[gnu::cold]] void reportAssertFmt(const char* condition, const char* file, int line,
                                   fmt::format_string<Args...> format, Args&&... args) {
    detail::reportFormatted(condition, file, line, format, fmt::make_format_args(args...));
}

template <class... Args>
[[noreturn, gnu::cold]] void reportAssertFatalFmt(const char* condition, const char* file, int line,
                                                  fmt::format_string<Args...> format, Args&&... args) {
    detail::reportFormatted(condition, file, line, format, fmt::make_format_args(args...));
    detail::endProcess();
}

/// Ends the process because a stale node handle was used.
[[noreturn]] void failBadNodeRef();

[[gnu::cold]] void reportInvalidEnumValue(const std::type_info& type, uint64_t value);

/// For the fallback branch of a switch.
template <class Enum>
    requires std::is_enum_v<Enum>
void reportInvalidEnumValue(Enum value) {
    reportInvalidEnumValue(typeid(Enum), static_cast<uint64_t>(value));
}

} // namespace morvane
