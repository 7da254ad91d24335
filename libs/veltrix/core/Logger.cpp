#include "libs/veltrix/core/Logger.h"

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"

namespace veltrix {

spdlog::logger& logger() {
    // The registry hands the new logger its pattern, the level configured for "veltrix" and its flush level.
    static const std::shared_ptr<spdlog::logger> instance = [] {
        if (auto existing = spdlog::get("veltrix")) return existing;
        return spdlog::stdout_color_mt("veltrix");
    }();
    return *instance;
}

void assertion_failed(const char* function, const char* file, uint32_t line, const char* condition,
                      std::string_view reason) {
    const std::string_view reasonPrefix = reason.empty() ? "" : ", reason: ";
    throw Error(fmt::format("Assertion failed: \"{}\"{}{}\n\tIn file: {}, line {};\n\tIn function: {};", condition,
                            reasonPrefix, reason, file, line, function));
}

} // namespace veltrix
