#include "engine/app/MemoryWatch.h"

#include <utility>

#include "engine/core/Diagnostics.h"
#include "engine/core/Log.h"

namespace morvane {

namespace {

constexpr double kCheckIntervalSeconds = 5;
constexpr uint64_t kReportStepBytes = uint64_t{1} << 30;
/// Linux commits more than it has as a matter of course, so what counts is the share that is really in use.
constexpr double kLowMemoryShare = 0.9;

} // namespace

bool MemoryWatch::update(double now) {
    if (now - m_lastCheck < kCheckIntervalSeconds) return false;
    m_lastCheck = now;
    return check(platform::memoryInfo().value_or(platform::MemoryInfo{}));
}

bool MemoryWatch::check(const platform::MemoryInfo& memory) {
    const bool low =
        static_cast<double>(memory.physicalUsed) > kLowMemoryShare * static_cast<double>(memory.physicalTotal);
    if (low && m_reportThreshold < memory.physicalUsed) {
        logInfo("Low memory {}", m_reportThreshold == 0 ? "detected" : "got worse");
        logSystemMemoryInfo();
        m_reportThreshold = memory.physicalUsed + kReportStepBytes;
    } else if (!low && std::exchange(m_reportThreshold, 0) != 0) {
        logInfo("Low memory alleviated");
        logSystemMemoryInfo();
    }
    return low;
}

} // namespace morvane
