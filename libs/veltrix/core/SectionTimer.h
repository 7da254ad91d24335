#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
namespace level {
enum level_enum : int;
}
} // namespace spdlog

namespace veltrix {

/// Times a section of work and logs how long it took, as "<prefix><section> time: <seconds> (s)".
class SectionTimer {
public:
    /// Logs through the library's logger when no logger is given.
    SectionTimer(std::string prefix, spdlog::level::level_enum level, spdlog::logger* logger = nullptr);

    void start();
    /// Logs the seconds since `start` at the timer's level and returns them.
    double report(std::string_view section) const;

private:
    std::string m_prefix;
    spdlog::logger* m_logger;
    spdlog::level::level_enum m_level;
    /// Steady-clock nanoseconds; 0 until started.
    int64_t m_start_ns = 0;
};

} // namespace veltrix
