#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// One queue of the device: its family and its place within the family.
struct QueueSlot {
    uint32_t family = 0;
    uint32_t index = 0;

    bool operator==(const QueueSlot&) const = default;
};

/// The queues that the device is created with. Work that is not graphics may run beside it on a queue of its own,
/// where the device has one to spare.
struct QueueChoice {
    QueueSlot graphics;
    /// Compute that runs beside the graphics queue: best a family without graphics, else another graphics family,
    /// else a second queue of the graphics family.
    std::optional<QueueSlot> compute;
    /// A family that only copies.
    std::optional<QueueSlot> transfer;

    /// One entry for each family that a queue is taken from, with the priorities of its queues: the graphics queue
    /// comes first, the others give way to it. The entries point into `priorities`, which must outlive them.
    std::vector<VkDeviceQueueCreateInfo> createInfos(std::vector<std::vector<float>>& priorities) const;
    /// The families that the queues come from, in queue order, each once.
    std::vector<uint32_t> families() const;
};

/// Concurrent for a resource that asks to be shared when its device's queues come from more than one family; the
/// resource is then created with all of `families`.
VkSharingMode sharingModeOf(std::span<const uint32_t> families, bool concurrent);

/// Null when no family draws.
std::optional<QueueChoice> chooseQueues(std::span<const VkQueueFamilyProperties> families);

} // namespace morvane
