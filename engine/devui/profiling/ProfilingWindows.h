#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace morvane {

class RenderDevice;

/// The process's memory over the last frames, the machine's, the GPU's and the pools'. Main thread, while visible.
class MemoryUsageWindow {
public:
    static constexpr size_t kHistoryLength = 180;

    explicit MemoryUsageWindow(const RenderDevice& device) : m_device(device) {}

    void drawMemoryUsageWindow();
    /// Appends the resident set in MiB, keeping the newest `kHistoryLength` values.
    void sample();

    const std::deque<float>& history() const { return m_history; }

private:
    const RenderDevice& m_device;
    std::deque<float> m_history;
};

/// The histogram's label and its top: the history's peak in GB, and at least 8 GiB of scale.
struct MemoryPlotScale {
    std::string label;
    float maximum = 0;
};
MemoryPlotScale memoryPlotScale(const std::deque<float>& mebibytes);

/// The process's pools, summed by name, in order of first creation.
struct SlabUsage {
    std::string name;
    uint64_t usedBytes = 0;
    uint64_t capacityBytes = 0;
};
std::vector<SlabUsage> slabAllocatorUsage();

/// The frame timing, working set and GPU memory of the latest frames. Main thread, while visible.
class SystemProfilingWindow {
public:
    struct FrameTiming {
        float cpuSeconds = 0;
        float motionToPhotonSeconds = 0;
        bool aswActive = false;
    };

    /// `hasVrSession` tells whether a headset session exists, which alone brings frame timing.
    SystemProfilingWindow(const RenderDevice& device, std::function<bool()> hasVrSession)
        : m_device(device), m_hasVrSession(std::move(hasVrSession)) {}

    void drawSystemProfilingWindow();

    /// Appends this frame's samples and trims every queue to the history length, unless paused.
    void sample();
    /// Empties the queues.
    void setHistoryLength(int frames);
    void setPaused(bool paused) { m_paused = paused; }

    int historyLength() const { return m_historyLength; }
    const std::deque<FrameTiming>& frameTimings() const { return m_frameTimings; }
    const std::deque<uint64_t>& workingSets() const { return m_workingSets; }
    const std::deque<uint64_t>& gpuMemory() const { return m_gpuMemory; }

private:
    void drawPlots() const;

    const RenderDevice& m_device;
    std::function<bool()> m_hasVrSession;
    int m_historyLength = 180;
    bool m_paused = false;
    std::deque<FrameTiming> m_frameTimings;
    std::deque<uint64_t> m_workingSets;
    std::deque<uint64_t> m_gpuMemory;
};

/// The main loop's frame times as a histogram whose size the window's sliders set. Main thread, while visible.
class CpuProfilingWindow {
public:
    void draw();

private:
    float m_plotWidth = 1.0f;
    float m_plotHeight = 40.0f;
};

} // namespace morvane
