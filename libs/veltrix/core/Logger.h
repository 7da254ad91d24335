#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace spdlog {
class logger;
}

namespace veltrix {

/// The library's one logger, named "veltrix", created on first use and kept until the process exits. The host sets
/// its level and adds sinks through spdlog.
spdlog::logger& logger();

/// Ends the running operation with a `veltrix::Error` that names the condition, the reason, the place and the
/// function. Writes nothing to the logger.
[[noreturn]] void assertion_failed(const char* function, const char* file, uint32_t line, const char* condition,
                                   std::string_view reason);

} // namespace veltrix

/// The library's runtime check: never compiled out. The reason is evaluated only when the check fails. The error
/// names the condition by `text`.
#define VELTRIX_ASSERT_AS(condition, text, reason)                                                                \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            const auto veltrixHere = std::source_location::current();                                             \
            ::veltrix::assertion_failed(veltrixHere.function_name(), veltrixHere.file_name(), veltrixHere.line(), \
                                        text, (reason));                                                          \
        }                                                                                                         \
    } while (false)

#define VELTRIX_ASSERT_MSG(condition, reason) VELTRIX_ASSERT_AS(condition, #condition, reason)
#define VELTRIX_ASSERT(condition) VELTRIX_ASSERT_MSG(condition, std::string_view{})

/// The check named in the error by `text` where the code computes the condition in another form than the one it is
/// known by: a product taken wider than its operands, so that it cannot wrap around, or a quotient in its place.
#define VELTRIX_ASSERT_NAMED(condition, text) VELTRIX_ASSERT_AS(condition, text, std::string_view{})
