#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class Fence;
class PlatformDeviceVulkan;

/// The GPU's time for each pass, from timestamps that every submitted context writes at its start, at each pass that
/// it marks, and at its end; the time up to the first mark counts for the context's name. A frame's timestamps are read
/// back when the device ends the frame `kReadbackDelay` frames later, and never waited for: a frame whose work has not
/// run by then is left out. Any thread may open and submit contexts; the frames belong to the device's thread.
class GpuPassTimes {
public:
    static constexpr uint32_t kReadbackDelay = 3;
    /// Each report averages the frames read in about this long.
    static constexpr std::chrono::seconds kReportInterval{2};

    /// The timestamps of one context, in the pool of the frame in which it was opened. Each starts a pass.
    struct Span {
        struct Mark {
            uint32_t query = 0;
            std::string name;
        };
        uint32_t frameSlot = 0;
        /// Which use of the frame's pool.
        uint64_t generation = 0;
        std::vector<Mark> marks;
    };

    struct PassTime {
        std::string name;
        /// The average of a frame, over the report's frames.
        double milliseconds = 0;
    };

    /// Null where the device's queue writes no timestamps.
    static std::unique_ptr<GpuPassTimes> create(PlatformDeviceVulkan& device);
    ~GpuPassTimes();

    /// Writes the first timestamp at the start of `commands`; nothing once the frame's pool is full.
    std::optional<Span> begin(VkCommandBuffer commands, std::string name);
    /// The time from here on counts for `name`. Inside a render pass too.
    void mark(Span& span, VkCommandBuffer commands, std::string name);
    /// Writes the last timestamp; the passes count once the fence has signalled.
    void end(Span span, VkCommandBuffer commands, std::shared_ptr<const Fence> fence);
    /// Reads what has run of the frame `kReadbackDelay` back, and logs a report every `kReportInterval`.
    void endFrame();

    /// Logs and keeps the report of the frames read since the last one, as `endFrame` does every `kReportInterval`.
    void report();
    /// The last report, longest first; empty before the first.
    std::vector<PassTime> lastReport() const;

private:
    /// Room for this many timestamps a frame.
    static constexpr uint32_t kQueriesPerFrame = 1024;
    static constexpr uint32_t kFrameSlots = kReadbackDelay + 1;

    struct Submitted {
        Span span;
        /// Its time ends the last pass.
        uint32_t lastQuery = 0;
        std::shared_ptr<const Fence> fence;
    };
    struct FrameSlot {
        VkQueryPool pool = VK_NULL_HANDLE;
        uint32_t queriesUsed = 0;
        uint64_t generation = 0;
        std::vector<Submitted> submitted;
    };

    GpuPassTimes(PlatformDeviceVulkan& device, double nanosecondsPerTick, uint64_t validMask);
    /// The next free timestamp of the span's pool, written at the bottom of `commands`; none when the pool is full or
    /// has been used again since.
    std::optional<uint32_t> write(const Span& span, VkCommandBuffer commands, VkPipelineStageFlagBits stage);
    void readBack(FrameSlot& slot);
    void reportLocked();

    PlatformDeviceVulkan& m_device;
    const double m_nanosecondsPerTick;
    const uint64_t m_validMask;
    mutable std::mutex m_mutex;
    std::array<FrameSlot, kFrameSlots> m_slots;
    uint32_t m_currentSlot = 0;
    /// Milliseconds by name, in the order of first submission, over `m_framesRead` frames.
    std::vector<PassTime> m_sums;
    uint32_t m_framesRead = 0;
    std::chrono::steady_clock::time_point m_lastReportTime = std::chrono::steady_clock::now();
    std::vector<PassTime> m_lastReport;
};

} // namespace morvane
