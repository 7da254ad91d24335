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

/// The library's runtime check: never compiled out. The reason is evaluated only when the check fails.
#define VELTRIX_ASSERT_MSG(condition, reason)                                                                     \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            const auto veltrixHere = std::source_location::current();                                             \
            ::veltrix::assertion_failed(veltrixHere.function_name(), veltrixHere.file_name(), veltrixHere.line(), \
                                        #condition, (reason));                                                    \
        }                                                                                                         \
    } while (false)

#define VELTRIX_ASSERT(condition) VELTRIX_ASSERT_MSG(condition, std::string_view{})
