#pragma once

#include <cstdint>

#include "engine/platform/SystemInfo.h"

namespace morvane {

/// Logs when the machine runs low on memory, when that gets worse, and when it is over.
class MemoryWatch {
public:
    /// Checks the machine every few seconds of `now`. True when it has just found memory low.
    bool update(double now);
    /// One check. True when memory is low.
    bool check(const platform::MemoryInfo& memory);

private:
    double m_lastCheck = 0;
    /// The use that would be news again; 0 while memory is not low.
    uint64_t m_reportThreshold = 0;
};

} // namespace morvane
