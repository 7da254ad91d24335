/*
 * Tests how memory types are ranked for a request and how GpuMemoryAllocator places requests in
 * pages and heaps, without a graphics driver. The Allocator fixture swaps the global
 * vkAllocateMemory and vkFreeMemory pointers for functions that record block sizes in a shared
 * map. A test calls create first, then allocates and frees, and reads the outcome from the
 * returned allocations, the recorded blocks or a snapshot. The replacement functions accept
 * whatever size they are given, so spills and refusals seen here are decisions of the allocator.
 */
#include <gmock/gmock.h>

#include <map>

#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using testing::ElementsAre;

constexpr VkMemoryPropertyFlags kDeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr uint64_t kMiB = 1 << 20;

TEST(MemoryTypes, AreRankedByHowWellTheyMatch) {
    const VkPhysicalDeviceMemoryProperties properties{
        .memoryTypeCount = 5,
        .memoryTypes = {
            {kDeviceLocal}, {kHost | kCached}, {kHost}, {kDeviceLocal | kHost | kCached}, {kDeviceLocal | kHost}}};
    // The result lists type indices, best first. Bit i of the mask allows type i, and the default
    // allows them all.
    const auto rank = [&](GpuMemoryRequest request, uint32_t allowed = ~0u) {
        request.requirements.memoryTypeBits = allowed;
        return rankMemoryTypes(properties, request);
    };
    // Type 0 lacks the required host bits and drops out; types 4 and 3 lead because they are also
    // device local.
    EXPECT_THAT(rank({.required = kHost, .preferred = kDeviceLocal}), ElementsAre(4, 3, 1, 2));
    EXPECT_THAT(rank({.preferred = kDeviceLocal}), ElementsAre(0, 3, 4, 1, 2));
    // Avoided types move to the end but remain as a fallback.
    EXPECT_THAT(rank({.avoided = kDeviceLocal}), ElementsAre(1, 2, 0, 3, 4));
    // The mask admits types 0, 1 and 3, of which type 0 fails the host requirement.
    EXPECT_THAT(rank({.required = kHost}, 0b01011), ElementsAre(1, 3));
}

/// An allocator over a made-up driver with a device heap and a host heap of 1000 MiB each.
class Allocator : public testing::Test {
protected:
    static constexpr uint32_t kDeviceType = 0;
    static constexpr uint32_t kHostType = 1;

    // The allocator must go first, while the replacement functions are still installed, because
    // its remaining pages are returned through them. The map must then be empty, which catches
    // leaked blocks and keeps them out of the next test.
    ~Allocator() override {
        allocator.reset();
        EXPECT_THAT(s_driverMemory, testing::IsEmpty());
        vkAllocateMemory = m_realAllocate;
        vkFreeMemory = m_realFree;
    }

    // Destroys an earlier allocator, if there is one. The divisor of 4 gives a 1000 MiB heap pages
    // of 250 MiB, and the ratio of 0.8 sets its limit at 800 MiB.
    void create(bool pageable = false) {
        GpuMemoryConfig config{
            .maxAllocationSize = UINT64_MAX, .oversubscribeRatio = 0.8f, .pageMinSizeDivisor = 4, .pageable = pageable};
        config.properties = {.memoryTypeCount = 2,
                             .memoryTypes = {{kDeviceLocal, 0}, {kHost, 1}},
                             .memoryHeapCount = 2,
                             .memoryHeaps = {{1000 * kMiB}, {1000 * kMiB}}};
        allocator.emplace(VK_NULL_HANDLE, config);
    }

    // Accepts both memory types and merely prefers device memory, so it can spill into the host
    // heap.
    static GpuMemoryRequest request(uint64_t mebibytes) {
        return {.name = "Test", .requirements = {mebibytes * kMiB, 256, ~0u}, .preferred = kDeviceLocal};
    }
    GpuMemoryAllocation allocate(uint64_t mebibytes) { return allocator->allocateMemory(request(mebibytes)); }

    // The map is ordered by handle and handles count upwards, so the sizes come in order of
    // allocation.
    static std::vector<uint64_t> driverMebibytes() {
        std::vector<uint64_t> sizes;
        for (const auto& [memory, size] : s_driverMemory)
            sizes.push_back(size / kMiB);
        return sizes;
    }

    std::optional<GpuMemoryAllocator> allocator;

private:
    static VkResult allocateInDriver(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                     VkDeviceMemory* memory) {
        // Counting starts at 1, so no handle equals VK_NULL_HANDLE, and continues across tests.
        static uintptr_t lastHandle = 0;
        *memory = reinterpret_cast<VkDeviceMemory>(++lastHandle);
        s_driverMemory[*memory] = info->allocationSize;
        return VK_SUCCESS;
    }
    static void freeInDriver(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
        // A block freed twice or an unknown handle erases nothing and fails the test.
        EXPECT_EQ(s_driverMemory.erase(memory), 1u);
    }

    static inline std::map<VkDeviceMemory, uint64_t> s_driverMemory;
    const PFN_vkAllocateMemory m_realAllocate = std::exchange(vkAllocateMemory, allocateInDriver);
    const PFN_vkFreeMemory m_realFree = std::exchange(vkFreeMemory, freeInDriver);
};

TEST_F(Allocator, PagesAreSharedAndOneEmptyPageIsKept) {
    create();
    const GpuMemoryAllocation first = allocate(100);
    const GpuMemoryAllocation second = allocate(100);
    const GpuMemoryAllocation large = allocate(300);
    const GpuMemoryAllocation dedicated =
        allocator->allocateDedicatedMemory(request(7), VK_NULL_HANDLE, VK_NULL_HANDLE);
    EXPECT_EQ(second.memory, first.memory);
    EXPECT_GE(second.offset, first.offset + first.size);
    // The first two share a 250 MiB page, while 300 MiB exceeds that and gets a page of its own
    // size. The dedicated 7 MiB are not part of the page usage below.
    EXPECT_THAT(driverMebibytes(), ElementsAre(250, 300, 7));
    EXPECT_EQ(allocator->pageUsage(kDeviceLocal).usedBytes, 500 * kMiB);

    for (const GpuMemoryAllocation& allocation : {first, second, large, dedicated})
        allocator->freeMemory(allocation);
    EXPECT_THAT(driverMebibytes(), ElementsAre(250));

    // The setting is global and applies to new pages of an existing allocator. The kept page still
    // takes 245 MiB; its last 5 MiB cannot hold the next 10, which open a 16 MiB page. Restoring
    // the default protects later tests.
    settings::gpuMemPageSize.set(16 * kMiB);
    allocate(245);
    allocate(10);
    settings::gpuMemPageSize.set(settings::gpuMemPageSize.defaultValue());
    EXPECT_THAT(driverMebibytes(), ElementsAre(250, 16));
}

TEST_F(Allocator, AFullHeapSpillsIntoAnotherBeforeItIsOversubscribed) {
    // A 250 MiB page has no room for a second 200 MiB, so each allocation opens a page. Destroying
    // the allocator releases these pages.
    const auto typesOfSevenPages = [this] {
        std::vector<uint32_t> types;
        while (types.size() < 7)
            types.push_back(allocate(200).memoryTypeIndex);
        return types;
    };
    create();
    // Three pages make 750 MiB, and a fourth would pass 800, so the next three go to the host
    // heap. With both heaps at that point, the seventh returns to the preferred one.
    EXPECT_THAT(typesOfSevenPages(),
                ElementsAre(kDeviceType, kDeviceType, kDeviceType, kHostType, kHostType, kHostType, kDeviceType));
    // A pageable device heap takes all seven pages, 1750 MiB in a heap of 1000.
    create(true);
    EXPECT_THAT(typesOfSevenPages(), testing::Each(kDeviceType));
}

TEST_F(Allocator, ASnapshotPlacesEachLiveAllocationInItsPageAndAddsUpToTheUsedBytes) {
    create();
    const GpuMemoryAllocation first = allocate(100);
    const GpuMemoryAllocation second = allocate(30);
    const GpuMemoryAllocation freed = allocate(20);
    const GpuMemoryAllocation large = allocate(300);
    GpuMemoryRequest host = request(5);
    host.name = "Staging";
    host.required = kHost;
    host.preferred = 0;
    const GpuMemoryAllocation staging = allocator->allocateMemory(host);
    const GpuMemoryAllocation dedicated =
        allocator->allocateDedicatedMemory(request(7), VK_NULL_HANDLE, VK_NULL_HANDLE);
    allocator->freeMemory(freed);

    const GpuMemorySnapshot snapshot = allocator->snapshot();
    // Keyed by memory type and slot together. No request fails here, so an allocation without a
    // slot is a dedicated one.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> sizesByPage;
    uint64_t dedicatedBytes = 0;
    for (const auto& allocation : snapshot.allocations) {
        if (allocation.pageSlot) {
            sizesByPage[{allocation.memoryType, *allocation.pageSlot}] += allocation.size;
        } else {
            dedicatedBytes += allocation.size;
        }
    }
    EXPECT_EQ(dedicatedBytes, 7 * kMiB);
    // One shared device page, one for the large allocation and one on the host heap.
    ASSERT_EQ(snapshot.pages.size(), 3u);
    for (const auto& page : snapshot.pages)
        EXPECT_EQ(sizesByPage[std::pair(page.memoryType, page.slot)], page.usedBytes)
            << page.memoryType << " " << page.slot;
    EXPECT_EQ(allocator->pageUsage(kDeviceLocal).usedBytes, 430 * kMiB);

    std::vector<uint32_t> ids;
    for (const auto& allocation : snapshot.allocations)
        ids.push_back(allocation.id);
    // Entries come in order of id, which the fixed indices below rely on.
    EXPECT_THAT(ids, ElementsAre(first.id, second.id, large.id, staging.id, dedicated.id));
    EXPECT_EQ(snapshot.allocations[3].name, "Staging");
    EXPECT_EQ(snapshot.allocations[3].memoryType, kHostType);
    EXPECT_EQ(snapshot.allocations[1].offset, second.offset);
    for (const GpuMemoryAllocation& allocation : {first, second, large, staging, dedicated})
        allocator->freeMemory(allocation);
}

TEST_F(Allocator, AReleasedPageLeavesItsSlotEmptyUntilTheNextNewPageTakesIt) {
    create();
    const auto slotsOfPages = [this] {
        std::vector<uint32_t> slots;
        for (const auto& page : allocator->snapshot().pages)
            slots.push_back(page.slot);
        return slots;
    };
    // Empty if the allocation is no longer listed or lies in no page.
    const auto slotOf = [this](const GpuMemoryAllocation& allocation) {
        for (const auto& live : allocator->snapshot().allocations)
            if (live.id == allocation.id) return live.pageSlot;
        return std::optional<uint32_t>();
    };
    // One 200 MiB allocation fills each 250 MiB page.
    const GpuMemoryAllocation first = allocate(200);
    const GpuMemoryAllocation second = allocate(200);
    const GpuMemoryAllocation third = allocate(200);
    allocator->freeMemory(first);
    allocator->freeMemory(second);
    // The first empty page is kept in reserve, so the second one is released. The third page stays
    // in slot 2 and does not move down.
    EXPECT_THAT(slotsOfPages(), ElementsAre(0, 2));
    EXPECT_EQ(slotOf(third), 2u);

    // Slot 2 has 50 MiB left, so this goes into the empty page; the one after it needs a new page.
    const GpuMemoryAllocation intoTheReserve = allocate(200);
    const GpuMemoryAllocation intoTheFreeSlot = allocate(200);
    EXPECT_EQ(slotOf(intoTheReserve), 0u);
    EXPECT_EQ(slotOf(intoTheFreeSlot), 1u);
    EXPECT_THAT(slotsOfPages(), ElementsAre(0, 1, 2));
    EXPECT_THAT(driverMebibytes(), testing::SizeIs(3));
    for (const GpuMemoryAllocation& allocation : {third, intoTheReserve, intoTheFreeSlot})
        allocator->freeMemory(allocation);
}

TEST_F(Allocator, ARequestBeyondEveryHeapFailsAndStaysListedUntilItIsFreed) {
    create();
    const LogCapture log;
    const GpuMemoryAllocation kept = allocate(10);
    // 1024 MiB is more than either heap of 1000 MiB holds.
    const GpuMemoryAllocation failed = allocate(1024);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(log.contains("Gpu memory allocation failed. (Test, size = 0x40000000)"));
    EXPECT_EQ(failed.id, kept.id + 1);
    const auto listed = [this] {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (const auto& allocation : allocator->snapshot().allocations)
            entries.emplace_back(allocation.id, allocation.memoryType);
        return entries;
    };
    // The failed request keeps its id and an entry without a memory type, so its owner still has
    // to free it.
    EXPECT_THAT(listed(), ElementsAre(std::pair(kept.id, kDeviceType), std::pair(failed.id, kNoMemoryType)));
    EXPECT_TRUE(allocator->snapshot().allocations.back().failed());
    EXPECT_FALSE(allocator->snapshot().allocations.back().dedicated());

    // A failed dedicated allocation is neither listed nor given an id.
    const GpuMemoryAllocation failedDedicated =
        allocator->allocateDedicatedMemory(request(1024), VK_NULL_HANDLE, VK_NULL_HANDLE);
    EXPECT_FALSE(failedDedicated);
    allocator->freeMemory(failedDedicated);
    EXPECT_THAT(listed(), testing::SizeIs(2));

    allocator->freeMemory(failed);
    EXPECT_THAT(listed(), ElementsAre(std::pair(kept.id, kDeviceType)));
    // The id follows directly on the failed one, so the dedicated failure used none and freed ids
    // are not handed out again.
    const GpuMemoryAllocation next = allocate(10);
    EXPECT_EQ(next.id, failed.id + 1);
    for (const GpuMemoryAllocation& allocation : {kept, next})
        allocator->freeMemory(allocation);
    EXPECT_THAT(listed(), testing::IsEmpty());
}

} // namespace
} // namespace morvane::test
