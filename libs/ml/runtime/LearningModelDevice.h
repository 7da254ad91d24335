#pragma once

#include <memory>

#include "libs/ml/core/QuorraModel.h"

namespace OrvelQuorra {

class VulkanDevice;

/// The evaluator's side of a device. Every graph runs on the CPU evaluator; a GPU device also holds its Vulkan
/// device, on which device tensors, fences and hardware kernels of custom operators live.
class LearningModelDevice {
public:
    LearningModelDevice() = default;
    explicit LearningModelDevice(std::shared_ptr<VulkanDevice> vulkan) : m_vulkan(std::move(vulkan)) {}

    /// Null on the CPU.
    const std::shared_ptr<VulkanDevice>& vulkan() const { return m_vulkan; }

private:
    std::shared_ptr<VulkanDevice> m_vulkan;
};

} // namespace OrvelQuorra
