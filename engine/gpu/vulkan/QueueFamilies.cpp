/*
 * Picks the device's queues from the families it reports and turns the choice into queue creation
 * requests. The first family that draws gives the graphics queue; compute goes to the best-ranked
 * family, and transfer to the first that only copies. The choice can then list its distinct
 * families, which decide how resources are shared, and build one creation entry for each.
 */
#include "engine/gpu/vulkan/QueueFamilies.h"

#include <algorithm>

namespace morvane {
namespace {

constexpr float kGraphicsPriority = 1.0f;
constexpr float kOtherPriority = 0.5f;
// Other flags, such as sparse binding, are masked out, so a family that has them can still count
// as one that only copies.
constexpr VkQueueFlags kKinds = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;

/// Lower is better; none for a family that cannot take the compute queue.
std::optional<int> computeRank(const VkQueueFamilyProperties& family, uint32_t index, uint32_t graphicsFamily) {
    const bool graphics = family.queueFlags & VK_QUEUE_GRAPHICS_BIT, compute = family.queueFlags & VK_QUEUE_COMPUTE_BIT;
    // Graphics takes queue 0 of its family, so compute needs a second one there.
    if (index == graphicsFamily) return family.queueCount >= 2 ? std::optional(2) : std::nullopt;
    if (!compute) return std::nullopt;
    return graphics ? 1 : 0;
}

} // namespace

std::optional<QueueChoice> chooseQueues(std::span<const VkQueueFamilyProperties> families) {
    const auto draws = std::ranges::find_if(
        families, [](const VkQueueFamilyProperties& family) { return family.queueFlags & VK_QUEUE_GRAPHICS_BIT; });
    if (draws == families.end()) return std::nullopt;
    QueueChoice choice{.graphics = {.family = uint32_t(draws - families.begin())}};

    std::optional<int> bestRank;
    for (uint32_t index = 0; index < families.size(); ++index) {
        const std::optional<int> rank = computeRank(families[index], index, choice.graphics.family);
        // A tie keeps the earlier family. If family 0 draws with a single queue and families 1 and
        // 2 only compute, family 0 has no rank, family 1 gets 0, and family 2 ties and is passed
        // over.
        if (!rank || (bestRank && *bestRank <= *rank)) continue;
        bestRank = rank;
        choice.compute = QueueSlot{.family = index, .index = index == choice.graphics.family ? 1u : 0u};
    }
    for (uint32_t index = 0; index < families.size() && !choice.transfer; ++index)
        if ((families[index].queueFlags & kKinds) == VK_QUEUE_TRANSFER_BIT)
            choice.transfer = QueueSlot{.family = index};
    return choice;
}

std::vector<uint32_t> QueueChoice::families() const {
    std::vector<uint32_t> families{graphics.family};
    for (const std::optional<QueueSlot>& slot : {compute, transfer})
        if (slot && std::ranges::find(families, slot->family) == families.end()) families.push_back(slot->family);
    return families;
}

VkSharingMode sharingModeOf(std::span<const uint32_t> families, bool concurrent) {
    return concurrent && families.size() > 1 ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE;
}

std::vector<VkDeviceQueueCreateInfo> QueueChoice::createInfos(std::vector<std::vector<float>>& priorities) const {
    std::vector<uint32_t> families;
    priorities.clear();
    const auto take = [&](const QueueSlot& slot, float priority) {
        const auto found = std::ranges::find(families, slot.family);
        const size_t entry = size_t(found - families.begin());
        if (found == families.end()) {
            families.push_back(slot.family);
            priorities.emplace_back();
        }
        std::vector<float>& queues = priorities[entry];
        // Grows the family's list to reach the slot and never shrinks it. Graphics at index 0 and
        // compute at index 1 of one family give {1.0, 0.5}, so a queue count of 2.
        queues.resize(std::max<size_t>(queues.size(), slot.index + 1), kOtherPriority);
        queues[slot.index] = priority;
    };
    take(graphics, kGraphicsPriority);
    if (compute) take(*compute, kOtherPriority);
    if (transfer) take(*transfer, kOtherPriority);

    // The entries point into the inner vectors, so they are made only after the last `take`, when
    // nothing grows any more.
    std::vector<VkDeviceQueueCreateInfo> infos;
    for (size_t entry = 0; entry < families.size(); ++entry)
        infos.push_back({.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                         .queueFamilyIndex = families[entry],
                         .queueCount = uint32_t(priorities[entry].size()),
                         .pQueuePriorities = priorities[entry].data()});
    return infos;
}

} // namespace morvane
