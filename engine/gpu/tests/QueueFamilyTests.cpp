/*
 * Checks how graphics, compute and transfer queues are chosen from a device's queue families, how
 * the choice turns into device creation infos, and how a queue that cannot be fetched is reported.
 * Three of the tests use made-up families, choices and handles, so their results do not depend on
 * the GPU at hand. The remaining one repeats the choice for the shared test device's real families
 * and compares it with what that device holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/gpu/testing/GpuTest.h"
#include "engine/gpu/vulkan/DriverChecks.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformImageVulkan.h"
#include "engine/gpu/vulkan/QueueFamilies.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                       S = VK_QUEUE_SPARSE_BINDING_BIT, Video = VK_QUEUE_VIDEO_DECODE_BIT_KHR;

VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t count) {
    return {.queueFlags = flags, .queueCount = count};
}

// Compute goes to the first compute family without graphics, else to a second graphics family,
// else to a spare queue of the graphics family, else to none. So families of 2 and 1 graphics
// queues give {1, 0} rather than {0, 1}, while a lone family of 4 gives {0, 1}. Transfer takes a
// family with neither graphics nor compute, and has no fallback. Sparse binding rules no family
// out.
TEST(QueueFamilies, EachDeviceGetsTheComputeAndTransferQueuesItCanSpare) {
    const struct {
        const char* device;
        std::vector<VkQueueFamilyProperties> families;
        QueueSlot graphics;
        std::optional<QueueSlot> compute, transfer;
        /// What a `Concurrent` buffer or texture is shared by.
        std::vector<uint32_t> sharingFamilies;
    } devices[] = {
        {"discrete GPU with compute-only and transfer-only families",
         {family(G | C | T | S, 16), family(T | S, 2), family(C | T | S, 8), family(Video, 1)},
         {0, 0},
         QueueSlot{2, 0},
         QueueSlot{1, 0},
         {0, 2, 1}},
        {"discrete GPU whose transfer family also binds sparse memory",
         {family(G | C | T | S, 1), family(C | T | S, 4), family(T | S, 1)},
         {0, 0},
         QueueSlot{1, 0},
         QueueSlot{2, 0},
         {0, 1, 2}},
        {"integrated GPU, or the software driver, with one family of one queue",
         {family(G | C | T, 1)},
         {0, 0},
         std::nullopt,
         std::nullopt,
         {0}},
        {"one family of several queues", {family(G | C | T, 4)}, {0, 0}, QueueSlot{0, 1}, std::nullopt, {0}},
        {"a second graphics family and no compute-only one",
         {family(G | C | T, 2), family(G | C | T, 1), family(Video, 1)},
         {0, 0},
         QueueSlot{1, 0},
         std::nullopt,
         {0, 1}},
        {"the earlier of two compute-only families",
         {family(T, 1), family(G | C | T, 1), family(C | T, 2), family(C, 2)},
         {1, 0},
         QueueSlot{2, 0},
         QueueSlot{0, 0},
         {1, 2, 0}},
    };
    for (const auto& device : devices) {
        const std::optional<QueueChoice> choice = chooseQueues(device.families);
        ASSERT_TRUE(choice) << device.device;
        EXPECT_EQ(choice->graphics, device.graphics) << device.device;
        EXPECT_EQ(choice->compute, device.compute) << device.device;
        EXPECT_EQ(choice->transfer, device.transfer) << device.device;
        // Distinct families in the order graphics, compute, transfer, not sorted by index. Slots
        // {0, 0} and {0, 1} give just {0}.
        const std::vector<uint32_t> families = choice->families();
        EXPECT_EQ(families, device.sharingFamilies) << device.device;
        // Vulkan accepts concurrent sharing only with at least two different families, so the
        // `Concurrent` flag must fall back to exclusive when the queues all come from one.
        EXPECT_EQ(PlatformBufferVulkan::sharingMode(families, BufferFlags::DeviceLocal | BufferFlags::Concurrent),
                  families.size() > 1 ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE)
            << device.device;
        EXPECT_EQ(PlatformBufferVulkan::sharingMode(families, BufferFlags::DeviceLocal), VK_SHARING_MODE_EXCLUSIVE)
            << device.device;
        EXPECT_EQ(PlatformImageVulkan::sharingMode(families, TextureUsage::Sampled | TextureUsage::Concurrent),
                  families.size() > 1 ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE)
            << device.device;
        EXPECT_EQ(PlatformImageVulkan::sharingMode(families, TextureUsage::Sampled), VK_SHARING_MODE_EXCLUSIVE)
            << device.device;
    }
    EXPECT_FALSE(chooseQueues(std::vector{family(C | T, 2), family(T, 1)})) << "no family draws";
}

TEST(QueueFamilies, EveryFamilyIsCreatedOnceWithTheGraphicsQueueFirst) {
    // A create info holds only a pointer to its priorities. This vector owns them, so it has to
    // outlive the reading of the infos.
    std::vector<std::vector<float>> priorities;
    // Vulkan wants a family named once among the create infos, so two slots of family 0 become one
    // info with two queues. The graphics queue comes first with the higher priority.
    const QueueChoice shared{.graphics = {0, 0}, .compute = QueueSlot{0, 1}};
    const std::vector<VkDeviceQueueCreateInfo> one = shared.createInfos(priorities);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].queueFamilyIndex, 0u);
    ASSERT_EQ(one[0].queueCount, 2u);
    EXPECT_EQ(one[0].pQueuePriorities[0], 1.0f);
    EXPECT_EQ(one[0].pQueuePriorities[1], 0.5f);

    // The infos follow the roles, not the family indices: families 0, 2, 1 for graphics, compute,
    // transfer.
    const QueueChoice apart{.graphics = {0, 0}, .compute = QueueSlot{2, 0}, .transfer = QueueSlot{1, 0}};
    const std::vector<VkDeviceQueueCreateInfo> three = apart.createInfos(priorities);
    ASSERT_EQ(three.size(), 3u);
    for (const auto& [entry, familyIndex, priority] :
         {std::tuple{0, 0u, 1.0f}, std::tuple{1, 2u, 0.5f}, std::tuple{2, 1u, 0.5f}}) {
        EXPECT_EQ(three[entry].queueFamilyIndex, familyIndex);
        ASSERT_EQ(three[entry].queueCount, 1u);
        EXPECT_EQ(three[entry].pQueuePriorities[0], priority);
    }
}

TEST(QueueFamilies, TheDeviceHasTheQueuesThatItsFamiliesOffer) {
    const PlatformDeviceVulkan& device = test::sharedDevice().platform();
    uint32_t count = 0;
    // The first call only reports the count, which sizes the vector that the second call fills.
    vkGetPhysicalDeviceQueueFamilyProperties(device.physicalDevice(), &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device.physicalDevice(), &count, families.data());
    const QueueChoice& queues = device.queues();
    EXPECT_EQ(queues.graphics, chooseQueues(families)->graphics);
    EXPECT_EQ(queues.compute, chooseQueues(families)->compute);
    EXPECT_EQ(queues.transfer, chooseQueues(families)->transfer);
    EXPECT_NE(device.queue(queues.graphics), VK_NULL_HANDLE);
    // A device with one queue has neither slot, and then the graphics queue is the only one to
    // look up.
    for (const std::optional<QueueSlot>& slot : {queues.compute, queues.transfer})
        if (slot) EXPECT_NE(device.queue(*slot), VK_NULL_HANDLE);
}

TEST(QueueFamilies, AQueueTheNewDeviceWithholdsFailsItsCreationWithTheDriverHint) {
    const QueueChoice queues{.graphics = {0, 0}, .compute = QueueSlot{0, 1}, .transfer = QueueSlot{1, 0}};
    const GpuCapabilities device{.driverInfo = "440.1", .vendor = GpuVendor::NVIDIA};
    // Any handle stands for a queue here: only whether there is one counts.
    const auto held = reinterpret_cast<VkQueue>(uintptr_t{1});
    EXPECT_TRUE(checkQueuesFound(queues, [&](const QueueSlot&) { return held; }, device));
    // Withholds one slot at a time. Graphics and compute share family 0 here, so the lookup must
    // compare the index as well as the family to tell them apart.
    for (const QueueSlot missing : {queues.graphics, *queues.compute, *queues.transfer}) {
        const test::ExpectAssertion assertion{"Failed to get queue", 1};
        const Result found =
            checkQueuesFound(queues, [&](const QueueSlot& slot) { return slot == missing ? nullptr : held; }, device);
        ASSERT_FALSE(found);
        // The hint comes from the same function and capabilities that the check was given, so its
        // wording can change without touching this test.
        EXPECT_THAT(found.error().text(), testing::AllOf(testing::HasSubstr("Failed to get queue\n\n"),
                                                         testing::EndsWith(driverVersionHint(device).text())))
            << missing.family << ' ' << missing.index;
    }
}

} // namespace
} // namespace morvane
