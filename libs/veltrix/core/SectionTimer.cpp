/*
 * Elapsed time is the difference between two steady-clock readings, so adjusting the system clock
 * does not distort it.
 */
#include "libs/veltrix/core/SectionTimer.h"

#include <chrono>
#include <utility>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix {

namespace {

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The logger is held as a plain pointer and must outlive the timer.
SectionTimer::SectionTimer(std::string prefix, spdlog::level::level_enum level, spdlog::logger* logger)
    : m_prefix(std::move(prefix)), m_logger(logger ? logger : &veltrix::logger()), m_level(level) {}

void SectionTimer::start() {
    m_start_ns = steady_now_ns();
}

// The start stays as it was, so repeated reports are cumulative.
double SectionTimer::report(std::string_view section) const {
    const double seconds = double(steady_now_ns() - m_start_ns) / 1e9;
    m_logger->log(m_level, "{}{} time: {} (s)", m_prefix, section, seconds);
    return seconds;
}

} // namespace veltrix
