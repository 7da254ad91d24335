/*
 * Measures GPU time per pass with timestamp queries held in a ring of four frame slots. A context
 * takes a span from begin, adds marks to it and hands it to end, which files it with its fence
 * under the slot it was opened in. endFrame moves on to the oldest slot, adds its times to running
 * sums, and then recycles its pool under a new generation. Reports average those sums and start
 * them afresh. One mutex guards the slots, the sums and the last report, and the private helpers
 * expect it to be held.
 */
#include "engine/gpu/GpuPassTimes.h"

#include <algorithm>
#include <numeric>

#include "engine/core/Log.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {
namespace {

/// A timestamp and its availability word, as `VK_QUERY_RESULT_WITH_AVAILABILITY_BIT` lays them out in 64 bits.
struct TimestampResult {
    uint64_t ticks;
    uint64_t available;
};
// The size doubles as the stride of the query read, 16 bytes, so padding would shift the results
// after the first.
static_assert(sizeof(TimestampResult) == 2 * sizeof(uint64_t));

constexpr uint32_t kTimestampBits = 64;

} // namespace

// The pools are reset from the CPU with vkResetQueryPool, which needs hostQueryReset. A queue
// family index outside the list counts as having no valid bits, so it ends in null too.
std::unique_ptr<GpuPassTimes> GpuPassTimes::create(PlatformDeviceVulkan& device) {
    const auto families =
        enumerateVulkan<VkQueueFamilyProperties>(vkGetPhysicalDeviceQueueFamilyProperties, device.physicalDevice());
    const uint32_t validBits =
        device.queueFamily() < families.size() ? families[device.queueFamily()].timestampValidBits : 0;
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &vulkan12};
    vkGetPhysicalDeviceFeatures2(device.physicalDevice(), &features);
    if (validBits == 0 || device.limits().timestampPeriod <= 0 || !vulkan12.hostQueryReset) {
        logWarning("The GPU cannot time its passes: its queue writes no timestamps, or its queries cannot be reset");
        return nullptr;
    }
    // With 36 valid bits the mask is 2^36 - 1. A shift by 64 would be undefined for a 64-bit
    // value, so the full width has its own case.
    const uint64_t mask = validBits >= kTimestampBits ? ~uint64_t(0) : (uint64_t(1) << validBits) - 1;
    return std::unique_ptr<GpuPassTimes>(new GpuPassTimes(device, device.limits().timestampPeriod, mask));
}

GpuPassTimes::GpuPassTimes(PlatformDeviceVulkan& device, double nanosecondsPerTick, uint64_t validMask)
    : m_device(device), m_nanosecondsPerTick(nanosecondsPerTick), m_validMask(validMask) {
    const VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                     .queryType = VK_QUERY_TYPE_TIMESTAMP,
                                     .queryCount = kQueriesPerFrame};
    for (FrameSlot& slot : m_slots) {
        // A slot whose pool cannot be made stays null: write refuses its spans, so its frames go
        // unmeasured while the other slots keep working.
        if (vkCreateQueryPool(device.handle(), &info, nullptr, &slot.pool) != VK_SUCCESS) {
            slot.pool = VK_NULL_HANDLE;
            continue;
        }
        // A new query has to be reset before its first use. Later resets cover just the queries
        // that a frame used, and rely on the rest still being reset from here.
        vkResetQueryPool(device.handle(), slot.pool, 0, kQueriesPerFrame);
    }
}

// The pools are destroyed through m_device, so the device must outlive this object.
GpuPassTimes::~GpuPassTimes() {
    for (FrameSlot& slot : m_slots)
        if (slot.pool) vkDestroyQueryPool(m_device.handle(), slot.pool, nullptr);
}

// Called with the mutex held, since several threads may take queries from one slot. A span opened
// in slot 1 at generation 5 is refused after four endFrame calls, when the slot is back in use at
// generation 6; its query would otherwise land among another frame's.
std::optional<uint32_t> GpuPassTimes::write(const Span& span, VkCommandBuffer commands, VkPipelineStageFlagBits stage) {
    FrameSlot& slot = m_slots[span.frameSlot];
    if (!slot.pool || slot.generation != span.generation || slot.queriesUsed == kQueriesPerFrame) return std::nullopt;
    const uint32_t query = slot.queriesUsed++;
    vkCmdWriteTimestamp(commands, stage, slot.pool, query);
    return query;
}

std::optional<GpuPassTimes::Span> GpuPassTimes::begin(VkCommandBuffer commands, std::string name) {
    const std::scoped_lock lock(m_mutex);
    Span span{.frameSlot = m_currentSlot, .generation = m_slots[m_currentSlot].generation};
    // The top of the pipe does not wait for earlier commands, so the span starts when the GPU
    // reaches it.
    const std::optional<uint32_t> query = write(span, commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    if (!query) return std::nullopt;
    span.marks.push_back({*query, std::move(name)});
    return span;
}

// The span must come from begin, whose mark supplies the prefix: "Shadows" marked with "Blur"
// becomes "Shadows: Blur". When no query is left, the time goes on counting for the previous mark.
void GpuPassTimes::mark(Span& span, VkCommandBuffer commands, std::string name) {
    const std::scoped_lock lock(m_mutex);
    // Everything before the mark has finished once its timestamp is written at the bottom of the pipe.
    if (const std::optional<uint32_t> query = write(span, commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT))
        span.marks.push_back({*query, span.marks.front().name + ": " + name});
}

// Without a closing timestamp the last pass has no end, so the whole context stays out of the
// report. The fence must not be null, because readBack asks it whether the work is done.
void GpuPassTimes::end(Span span, VkCommandBuffer commands, std::shared_ptr<const Fence> fence) {
    const std::scoped_lock lock(m_mutex);
    const std::optional<uint32_t> last = write(span, commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    if (!last) return;
    FrameSlot& slot = m_slots[span.frameSlot];
    slot.submitted.push_back({std::move(span), *last, std::move(fence)});
}

void GpuPassTimes::endFrame() {
    const std::scoped_lock lock(m_mutex);
    // Frames 0 to 3 fill slots 0 to 3. Ending frame 3 gives (3 + 1) % 4 = 0, the slot of frame 0.
    m_currentSlot = (m_currentSlot + 1) % kFrameSlots;
    // The slot that the next frame fills is the one of `kReadbackDelay` frames ago.
    FrameSlot& oldest = m_slots[m_currentSlot];
    // Reading comes first, as the steps after it erase the results. The reset needs queriesUsed
    // before it goes back to zero, and the new generation cuts off spans that were opened before.
    readBack(oldest);
    oldest.submitted.clear();
    if (oldest.pool) vkResetQueryPool(m_device.handle(), oldest.pool, 0, oldest.queriesUsed);
    oldest.queriesUsed = 0;
    ++oldest.generation;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastReportTime >= kReportInterval) {
        reportLocked();
        m_lastReportTime = now;
    }
}

// Takes a frame whole or not at all: the times collect in a local list and reach the sums once the
// last context has proved complete. A frame without contexts is not counted, so it does not lower
// the averages.
void GpuPassTimes::readBack(FrameSlot& slot) {
    if (slot.submitted.empty()) return;
    std::vector<TimestampResult> results(slot.queriesUsed);
    // Not waited for: a timestamp that has not been written leaves its pass's frame out.
    const VkResult read = vkGetQueryPoolResults(
        m_device.handle(), slot.pool, 0, slot.queriesUsed, results.size() * sizeof(TimestampResult), results.data(),
        sizeof(TimestampResult), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // VK_NOT_READY means that some query has no result, perhaps one of a context that was never
    // submitted. The availability words then decide for the queries that matter.
    if (read != VK_SUCCESS && read != VK_NOT_READY) return;
    std::vector<PassTime> frame;
    for (const Submitted& context : slot.submitted) {
        if (!context.fence->isSignaled()) return;
        const auto& marks = context.span.marks;
        for (size_t index = 0; index < marks.size(); ++index) {
            const TimestampResult& from = results[marks[index].query];
            // A pass ends where the next mark begins, and the last one at lastQuery. Marks at
            // queries 4 and 7 with lastQuery 9 give the passes 4 to 7 and 7 to 9; the gaps belong
            // to contexts recorded at the same time.
            const TimestampResult& to = results[index + 1 < marks.size() ? marks[index + 1].query : context.lastQuery];
            if (!from.available || !to.available) return;
            // The mask keeps a counter wrap harmless. With 36 bits, from 2^36 - 10 to 5 is 15
            // ticks.
            const uint64_t ticks = (to.ticks - from.ticks) & m_validMask;
            frame.push_back({marks[index].name, ticks * m_nanosecondsPerTick * 1e-6});
        }
    }
    for (PassTime& pass : frame) {
        // Passes of one name add up, within a frame as well as across frames.
        auto sum = std::ranges::find(m_sums, pass.name, &PassTime::name);
        if (sum == m_sums.end())
            m_sums.push_back(std::move(pass));
        else
            sum->milliseconds += pass.milliseconds;
    }
    ++m_framesRead;
}

void GpuPassTimes::report() {
    const std::scoped_lock lock(m_mutex);
    reportLocked();
}

// Needs the mutex held. endFrame calls this instead of report, which would lock the same
// non-recursive mutex twice. With no frame read, the last report stays as it is.
void GpuPassTimes::reportLocked() {
    if (m_framesRead == 0) return;
    // Divides by all frames read, not by those that had the pass: 6 ms in one of two frames shows
    // as 3 ms.
    for (PassTime& pass : m_sums)
        pass.milliseconds /= m_framesRead;
    std::ranges::sort(m_sums, [](const PassTime& a, const PassTime& b) {
        return a.milliseconds != b.milliseconds ? a.milliseconds > b.milliseconds : a.name < b.name;
    });
    const double total = std::accumulate(m_sums.begin(), m_sums.end(), 0.0,
                                         [](double sum, const PassTime& pass) { return sum + pass.milliseconds; });
    std::string passes;
    for (const PassTime& pass : m_sums)
        passes += fmt::format(", {} {:.2f}", pass.name, pass.milliseconds);
    logInfo("GPU time of the passes, in ms a frame over {} frames: all {:.2f}{}", m_framesRead, total, passes);
    // Hands the sums over and leaves the list empty for the next report; the frame count has to
    // restart with it.
    m_lastReport = std::exchange(m_sums, {});
    m_framesRead = 0;
}

std::vector<GpuPassTimes::PassTime> GpuPassTimes::lastReport() const {
    const std::scoped_lock lock(m_mutex);
    return m_lastReport;
}

} // namespace morvane
