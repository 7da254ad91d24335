#pragma once

#include <array>
#include <cstdint>

#include "engine/math/Pose.h"

namespace zq {

/// One frame of the tools' log. The columns are read in place by the developer windows' plots.
struct ToolLogEntry {
    double time = 0;
    float primaryValue = 0;
    float smoothedStrokeValue = 0;
    morvane::Pose toolPose;
    /// What the tools were doing in that frame, red in the lowest byte.
    uint32_t stateColor = 0;
};

/// The last frames of the tools' values, in a ring, while logging is on. The input binder and the shared tool state
/// write the frame's entry; the editor core switches logging and moves to the next entry at the end of each frame.
/// Main thread.
class ToolLog {
public:
    static constexpr uint32_t kCapacity = 512;

    static ToolLog& instance();

    bool isLogging() const { return m_logging; }
    void setLogging(bool logging) { m_logging = logging; }

    /// The entry of the frame under way, written only while logging.
    ToolLogEntry* frameEntry() { return m_logging ? &m_entries[m_writePosition] : nullptr; }
    /// Colours the frame under way, while logging, to say what the tools did in it.
    void markFrame(uint32_t stateColor) {
        if (ToolLogEntry* entry = frameEntry()) entry->stateColor = stateColor;
    }
    /// The colour of a frame in which a volume tool changed the layers.
    static constexpr uint32_t kVolumeAppliedColor = 0xffffa0f0;
    /// Keeps the frame's entry and starts the next one.
    void advance() {
        m_writePosition = (m_writePosition + 1) % kCapacity;
        m_count = m_count < kCapacity ? m_count + 1 : kCapacity;
    }

    const std::array<ToolLogEntry, kCapacity>& entries() const { return m_entries; }
    uint32_t writePosition() const { return m_writePosition; }
    uint32_t count() const { return m_count; }
    /// Where the plots, which read the log while a frame is under way, start their `count()` entries: at the oldest
    /// kept entry. Once the ring is full the frame under way writes over the oldest one, and is read last.
    uint32_t oldest() const { return m_count < kCapacity ? 0 : (m_writePosition + 1) % kCapacity; }

private:
    std::array<ToolLogEntry, kCapacity> m_entries{};
    uint32_t m_writePosition = 0;
    uint32_t m_count = 0;
    bool m_logging = false;
};

} // namespace zq
