/*
 * Checks the memory report of the test device and the helpers that turn memory properties and
 * sizes into text. GpuMemoryReport::of describes the moment of the call, so the tests find what a
 * resource adds by comparing reports taken before and after creating it. Heap sizes are held
 * against the output of vulkaninfo as an independent source. The tests of the text helpers use
 * fixed inputs and need no device.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/GpuMemoryReport.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane::test {
namespace {

/// The heap sizes of the first device that `vulkaninfo` describes.
std::vector<uint64_t> vulkaninfoHeapSizes() {
    // Without a display: heaps do not depend on presentation, and vulkaninfo gives up before the devices when it cannot
    // reach the display it is given, as happens to a busy X server's connections.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen("env -u DISPLAY -u WAYLAND_DISPLAY vulkaninfo 2>/dev/null", "r"), pclose);
    std::string output;
    // A pipe that did not open skips the loop, and the empty output then leads to an empty result.
    for (char chunk[4096]; pipe && std::fgets(chunk, sizeof chunk, pipe.get());)
        output += chunk;
    const size_t section = output.find("VkPhysicalDeviceMemoryProperties:");
    // Starting at the section keeps the cut within the first device's description. If the section
    // is missing, a search from npos finds nothing either.
    const size_t types = output.find("memoryTypes:", section);
    if (section == std::string::npos || types == std::string::npos) return {};
    const std::string heaps = output.substr(section, types - section);
    const std::regex size(R"(size\s*=\s*(\d+))");
    std::vector<uint64_t> sizes;
    // The iterators refer to both the text and the regex, so these are named variables that
    // outlive the loop.
    for (auto match = std::sregex_iterator(heaps.begin(), heaps.end(), size); match != std::sregex_iterator(); ++match)
        sizes.push_back(std::stoull((*match)[1]));
    return sizes;
}

class MemoryReport : public GpuTest {};

TEST_F(MemoryReport, HeapsAreThoseThatVulkaninfoPrints) {
    const GpuMemoryReport report = GpuMemoryReport::of(device);
    std::vector<uint64_t> sizes;
    for (const GpuMemoryHeap& heap : report.heaps)
        sizes.push_back(heap.size);
    const std::vector<uint64_t> expected = vulkaninfoHeapSizes();
    // Stops here if the tool is missing, so that the failure names its cause.
    ASSERT_FALSE(expected.empty()) << "vulkaninfo (Debian's vulkan-tools) printed no heaps";
    EXPECT_EQ(sizes, expected);
    for (const GpuMemoryType& type : report.types)
        EXPECT_LT(type.heapIndex, report.heaps.size());

    const auto budget = queryMemoryBudget(device);
    EXPECT_EQ(budget.has_value(), device.capabilities().supportsMemoryBudget);
    if (budget) {
        // The loop below indexes the budget by heap, so the counts must agree first.
        ASSERT_EQ(budget->size(), sizes.size());
        for (size_t heap = 0; heap < sizes.size(); ++heap)
            EXPECT_EQ((*budget)[heap].size, sizes[heap]);
    }
}

TEST_F(MemoryReport, ANewBufferShowsAmongTheLiveAllocationsOfTheDevice) {
    // Counts allocations of at least this size, because memory requirements may round a buffer up.
    // Others as large may already exist, hence the comparison with the earlier count.
    const auto named = [](const GpuMemoryReport& report, uint64_t size) {
        return std::ranges::count_if(report.allocator.allocations,
                                     [&](const auto& allocation) { return allocation.size >= size; });
    };
    constexpr uint64_t kSize = 3 << 20;
    const GpuMemoryReport before = GpuMemoryReport::of(device);
    const Buffer buffer(device, {.size = kSize});
    const GpuMemoryReport after = GpuMemoryReport::of(device);
    EXPECT_EQ(after.allocator.allocations.size(), before.allocator.allocations.size() + 1);
    EXPECT_EQ(named(after, kSize), named(before, kSize) + 1);

    // Dedicated allocations lie outside the pages, so the remaining ones must add up to the bytes
    // used in pages.
    uint64_t pageBytes = 0;
    for (const auto& page : after.allocator.pages)
        pageBytes += page.usedBytes;
    uint64_t subAllocated = 0;
    for (const auto& allocation : after.allocator.allocations) {
        if (!allocation.dedicated()) subAllocated += allocation.size;
    }
    EXPECT_EQ(subAllocated, pageBytes);
}

TEST_F(MemoryReport, LiveAllocationsAreNamedByTheKindOfTheirResource) {
    const auto names = [this] {
        // A multiset keeps repeated names, and its sorted order is what set_difference requires.
        std::multiset<std::string> names;
        for (const auto& allocation : GpuMemoryReport::of(device).allocator.allocations)
            names.insert(allocation.name);
        return names;
    };
    const std::multiset<std::string> before = names();
    const Buffer uniform(device, {BufferKind::Uniform, 256, BufferFlags::HostVisible});
    const Buffer storage(device, {.size = 1024});
    const Texture sampled(device, {.width = 16, .height = 8, .format = PixelFormat::RGBA8});
    // Its colour and depth attachments have memory of their own.
    const RenderTarget target(device, 8, 8, PixelFormat::RGBA8, PixelFormat::D32F);
    // One earlier entry is removed per match, so the three new textures remain even if others
    // existed before.
    std::multiset<std::string> added;
    std::ranges::set_difference(names(), before, std::inserter(added, added.end()));
    EXPECT_EQ(added,
              (std::multiset<std::string>{"Buffer_ShaderStorage", "Buffer_Uniform", "Texture", "Texture", "Texture"}));
}

TEST(MemoryProperties, AreDescribedInTheirBitOrder) {
    // "Host" stands for a clear bit 0, and the other names follow from the lowest bit: 0x31 is
    // bits 0, 4 and 5.
    const struct {
        uint32_t flags;
        const char* text;
    } cases[] = {{0x00, "Host"},
                 {0x01, "Device"},
                 {0x06, "Host + HostVisible + HostCoherent"},
                 {0x0F, "Device + HostVisible + HostCoherent + HostCached"},
                 {0x31, "Device + LazilyAllocated + Protected"}};
    for (const auto& [flags, text] : cases)
        EXPECT_EQ(describeMemoryProperties(flags), text) << flags;
}

TEST(MemoryProperties, HeapsFromOneGibibytePrintInGigabytes) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    EXPECT_EQ(formatHeapBytes(kGiB), "1.0 GB");
    // The unit is chosen before rounding: one byte less than a gibibyte stays in MB, although it
    // rounds up to 1024.0.
    EXPECT_EQ(formatHeapBytes(kGiB - 1), "1024.0 MB");
    EXPECT_EQ(formatHeapBytes(3 * kGiB / 2), "1.5 GB");
    EXPECT_EQ(formatHeapBytes(300 << 20), "300.0 MB");
}

} // namespace
} // namespace morvane::test
