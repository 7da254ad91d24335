/*
 * Translates compare functions by using the engine's enumeration value as a table index, so the
 * table has to keep the order of that enumeration.
 */
#pragma once

#include "engine/gpu/vulkan/VulkanLoader.h"
#include "engine/shader/RenderStates.h"

namespace morvane {

constexpr VkCompareOp vulkanCompareOp(CompareFunction function) {
    constexpr VkCompareOp kOperations[] = {
        VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS,   VK_COMPARE_OP_GREATER,
        VK_COMPARE_OP_EQUAL,         VK_COMPARE_OP_NOT_EQUAL,        VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER};
    return kOperations[static_cast<int>(function)];
}

} // namespace morvane
