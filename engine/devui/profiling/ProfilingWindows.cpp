/*
 * Draws three profiling windows: process and GPU memory, system plots over the latest frames, and
 * a frame time histogram. The first two take a sample each time they are drawn and keep the
 * samples in deques trimmed from the front. For plotting, samples become floats in MiB or
 * milliseconds, get a scale from their peak or from the memory that exists, and go to ImGui
 * histograms. Sections under collapsing headers gather their data only while they are open.
 */
#include "engine/devui/profiling/ProfilingWindows.h"

#include <algorithm>
#include <map>
#include <numeric>

#include <imgui.h>

#include "engine/core/FrameTimeHistory.h"
#include "engine/core/memory/PoolAllocator.h"
#include "engine/devui/ImGuiText.h"
#include "engine/devui/gpu/GpuMemoryWindows.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {
namespace {

/// The memory plot's scale reaches at least this far, in MiB.
constexpr float kMinimumMemoryScale = 8192;
constexpr float kPlotHeight = 90;
const ImVec4 kPlotBackground{0.25f, 0.25f, 0.25f, 0.25f};
const ImVec4 kPlotBars{1, 1, 1, 0.25f};
const ImVec4 kRed{1, 0, 0, 1};
/// The CPU-time plot reaches at least 45 frames a second, and the latency plot 20 ms.
constexpr float kMinimumCpuScale = 22.222221f;
constexpr float kMinimumLatencyScale = 20;
constexpr float kFrameTimeScale = 50;

// Falls back to 0 when the platform gives no figures, so a failed query appears as an empty bar in
// the plots.
uint64_t residentBytes() {
    const auto memory = platform::processMemory();
    return memory ? memory->resident : 0;
}

template <class Value, class Convert>
std::deque<float> converted(const std::deque<Value>& values, Convert convert) {
    std::deque<float> result;
    for (const Value& value : values)
        result.push_back(convert(value));
    return result;
}

// The floor keeps small values from filling the plot and stands in for the peak of an empty
// history. With a floor of 20, a peak of 12 gives 20 and a peak of 35 gives 35.
float largest(const std::deque<float>& values, float atLeast) {
    return std::max(atLeast, values.empty() ? atLeast : *std::ranges::max_element(values));
}

void plot(const char* label, const std::deque<float>& values, float maximum) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kPlotBackground);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kPlotBars);
    // A deque is not contiguous, so ImGui reads it through a callback instead of a float pointer.
    // The callback gets a void pointer, hence the const_cast below; it only reads, and only until
    // PlotHistogram returns.
    const auto valueAt = [](void* data, int index) { return (*static_cast<const std::deque<float>*>(data))[index]; };
    ImGui::PlotHistogram(label, valueAt, const_cast<std::deque<float>*>(&values), int(values.size()), 0, nullptr, 0,
                         maximum, {0, kPlotHeight});
    ImGui::PopStyleColor(2);
}

void drawMachineStats(uint64_t resident) {
    ImGui::TextUnformatted("these numbers come from the kernel's status files");
    ImGui::NewLine();
    // A default MemoryInfo stands in when the platform has no answer, so the rows are still drawn.
    // The shifts below round down: 15.9 GiB reads as 15 GB.
    const auto machine = platform::memoryInfo().value_or(platform::MemoryInfo{});
    ImGui::Columns(2, "sizes");
    const std::pair<const char*, std::string> rows[] = {
        {"Total RAM:", fmt::format("{} GB", machine.physicalTotal >> 30)},
        {"Available RAM:", fmt::format("{} MB", (machine.physicalTotal - machine.physicalUsed) >> 20)},
        {"Working Set:", fmt::format("{} MB", resident >> 20)}};
    for (const auto& [label, value] : rows) {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        ImGui::TextUnformatted(value.c_str());
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

/// No part of the program tracks memory of its own, so the table stays empty.
void drawTrackedMemory() {
    ImGui::TextUnformatted("memory that is manually tracked using gApp.diagnosticTrackMemory()");
    ImGui::NewLine();
    ImGui::Columns(2, "sizes");
    ImGui::Columns(1);
}

void drawSlabAllocators() {
    ImGui::TextUnformatted("size / capacity of all of the slab allocators");
    ImGui::NewLine();
    ImGui::Columns(2, "sizes");
    for (const SlabUsage& slab : slabAllocatorUsage()) {
        ImGui::TextUnformatted(slab.name.c_str());
        ImGui::NextColumn();
        imguiTextFmt("{} / {} MB", slab.usedBytes >> 20, slab.capacityBytes >> 20);
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

} // namespace

MemoryPlotScale memoryPlotScale(const std::deque<float>& mebibytes) {
    const float peak = mebibytes.empty() ? 0 : *std::ranges::max_element(mebibytes);
    return {.label = fmt::format("range {:.1f} GB", peak / 1024), .maximum = std::max(kMinimumMemoryScale, peak)};
}

std::vector<SlabUsage> slabAllocatorUsage() {
    std::vector<SlabUsage> slabs;
    // Each name's position in `slabs`. Positions stay valid when push_back moves the elements,
    // which pointers would not.
    std::map<std::string, size_t> indices;
    for (const PoolAllocator::Statistics& pool : PoolAllocator::statisticsOfAllPools()) {
        // emplace keeps an existing entry, so pools named a, b, a get the positions 0, 1, 0, and
        // the third adds its bytes to the first.
        const auto [found, added] = indices.emplace(pool.name, slabs.size());
        if (added) slabs.push_back({.name = pool.name});
        slabs[found->second].usedBytes += pool.usedBytes;
        slabs[found->second].capacityBytes += pool.reservedBytes;
    }
    return slabs;
}

void MemoryUsageWindow::sample() {
    // Divided as doubles, so the history keeps fractions of a MiB.
    m_history.push_back(float(double(residentBytes()) / double(1 << 20)));
    while (m_history.size() > kHistoryLength)
        m_history.pop_front();
}

void MemoryUsageWindow::drawMemoryUsageWindow() {
    // Sampling comes first, so the plot includes this frame and the history is not empty.
    sample();
    const MemoryPlotScale scale = memoryPlotScale(m_history);
    const auto valueAt = [](void* data, int index) { return (*static_cast<const std::deque<float>*>(data))[index]; };
    ImGui::PlotHistogram(scale.label.c_str(), valueAt, &m_history, int(m_history.size()), 0, nullptr, 0, scale.maximum);
    imguiTextFmt("plot of the size of the working set over the last {} frames", kHistoryLength);

    if (ImGui::CollapsingHeader("System stats")) drawMachineStats(residentBytes());
    if (ImGui::CollapsingHeader("GPU stats")) {
        drawMemoryHeaps(m_device);
        // The pages view advances columns but does not open them. The two opened here are closed
        // again before the allocation table, which sets up its own in a child window.
        ImGui::Columns(2, "sizes");
        drawGpuMemoryPagesWindow(m_device);
        ImGui::Columns(1);
        drawGpuAllocationsWindow(m_device);
    }
    if (ImGui::CollapsingHeader("Tracked CPU Memory")) drawTrackedMemory();
    if (ImGui::CollapsingHeader("Slab Allocators")) drawSlabAllocators();
    if (ImGui::CollapsingHeader("Graphics Memory Usage And Budget")) drawMemoryBudget(m_device);
}

// The length is stored as given, even when negative; sample() treats that as 0. The history is
// dropped even while paused, so the plots vanish until a new frame timing comes in.
void SystemProfilingWindow::setHistoryLength(int frames) {
    m_historyLength = frames;
    m_frameTimings.clear();
    m_workingSets.clear();
    m_gpuMemory.clear();
}

void SystemProfilingWindow::sample() {
    if (m_paused) return;
    // The function is tested first because calling an empty std::function throws. Timings are
    // added only with a session, while the other two queues grow on every unpaused call, so the
    // lengths can differ and one index does not mean the same frame in all three.
    if (m_hasVrSession && m_hasVrSession()) m_frameTimings.push_back({});
    m_workingSets.push_back(residentBytes());
    m_gpuMemory.push_back(m_device.allocatedDeviceMemory());
    const size_t limit = size_t(std::max(m_historyLength, 0));
    const auto trim = [limit](auto& queue) {
        while (queue.size() > limit)
            queue.pop_front();
    };
    trim(m_frameTimings);
    trim(m_workingSets);
    trim(m_gpuMemory);
}

void SystemProfilingWindow::drawSystemProfilingWindow() {
    ImGui::PushItemWidth(100);
    float length = float(m_historyLength);
    // Equal bounds of 0 mean no limits to ImGui, so dragging can go below zero.
    if (ImGui::DragFloat("History buffer size", &length, 1.0f, 0.0f, 0.0f, "%.0f")) setHistoryLength(int(length));
    ImGui::PopItemWidth();
    if (ImGui::Button(m_paused ? "Resume" : "Pause")) m_paused = !m_paused;
    ImGui::Separator();
    // After the controls, so that a new length or a press of Pause already counts in this frame.
    sample();
    // drawPlots divides by the number of timings and reads the last one, so it must not run
    // without any. Until a session has brought a timing, the memory plots stay away too.
    if (!m_frameTimings.empty()) drawPlots();
}

void SystemProfilingWindow::drawPlots() const {
    const std::deque<float> cpuTimes =
        converted(m_frameTimings, [](const FrameTiming& t) { return 1000 * t.cpuSeconds; });
    const float cpuAverage = std::accumulate(cpuTimes.begin(), cpuTimes.end(), 0.0f) / float(cpuTimes.size());
    const float cpuPeak = largest(cpuTimes, kMinimumCpuScale);
    const std::deque<float> latencies =
        converted(m_frameTimings, [](const FrameTiming& t) { return 1000 * t.motionToPhotonSeconds; });
    const float latencyPeak = largest(latencies, kMinimumLatencyScale);
    const std::deque<float> workingSets = converted(m_workingSets, [](uint64_t bytes) { return float(bytes >> 20); });
    // Averaged in whole bytes and shifted to MiB only when printed, whereas the plotted values are
    // rounded down one by one.
    const uint64_t workingSetAverage =
        m_workingSets.empty()
            ? 0
            : std::accumulate(m_workingSets.begin(), m_workingSets.end(), uint64_t{0}) / m_workingSets.size();
    const std::deque<float> gpuMemory = converted(m_gpuMemory, [](uint64_t bytes) { return float(bytes >> 20); });
    // The memory plots reach up to the machine's RAM and the device's largest local heap, so a
    // bar's height reads as a share of what exists.
    const uint64_t machineMebibytes = platform::memoryInfo().value_or(platform::MemoryInfo{}).physicalTotal >> 20;
    const uint64_t deviceMebibytes = m_device.capabilities().largestDeviceLocalHeap >> 20;

    ImGui::NewLine();
    imguiTextFmt("CPU Average Time = {:.1f} ms", cpuAverage);
    if (m_frameTimings.back().aswActive) {
        ImGui::SameLine();
        ImGui::TextColored(kRed, "ASW Active");
    }
    plot(fmt::format("max = {:.1f} ms", cpuPeak).c_str(), cpuTimes, cpuPeak);
    ImGui::NewLine();
    imguiTextFmt("Motion to photon latency: {:.1f}", latencies.back());
    // ImGui hides what follows "##" but counts it in the id, which keeps plots apart when their
    // visible text is the same.
    plot(fmt::format("max = {:.1f} ms##latency", latencyPeak).c_str(), latencies, latencyPeak);
    ImGui::NewLine();
    imguiTextFmt("CPU Average Memory Used = {} MB", workingSetAverage >> 20);
    plot(fmt::format("max = {} MB##memory", machineMebibytes).c_str(), workingSets, float(machineMebibytes));
    ImGui::NewLine();
    imguiTextFmt("GPU Average Memory Used = {} MB", m_device.allocatedDeviceMemory() >> 20);
    plot(fmt::format("max = {} MB##gpu", deviceMebibytes).c_str(), gpuMemory, float(deviceMebibytes));
}

void CpuProfilingWindow::draw() {
    if (!ImGui::CollapsingHeader("Frame Times")) return;
    ImGui::PushItemWidth(100);
    ImGui::SliderFloat("width", &m_plotWidth, 0.1f, 1.0f, "%.3f");
    ImGui::SameLine();
    ImGui::SliderFloat("height", &m_plotHeight, 10.0f, 100.0f, "%.3f");
    ImGui::PopItemWidth();
    // The width slider is a share of the window and the height is in pixels: 0.5 in a window 800
    // pixels wide gives 400.
    imguiHistogram("Test", frameTimeHistory(), {0, kFrameTimeScale},
                   {m_plotWidth * ImGui::GetWindowWidth(), m_plotHeight});
}

} // namespace morvane
