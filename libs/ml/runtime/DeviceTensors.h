#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/core/Tensor.h"

namespace OrvelQuorra {

class VulkanDevice;

/// A tensor in a buffer of a GPU device's Vulkan memory, exportable as a file descriptor. `buffer` gives the Vulkan
/// buffer handle, never host memory. Data crosses through a staging buffer of each direction, kept with the tensor,
/// and a queue copy, waited for.
class WinMLDeviceTensor : public DeviceTensor {
public:
    /// Throws `Exception` 6 for a device without a Vulkan device, 18 when the buffer or its handle cannot be made.
    WinMLDeviceTensor(DataType type, TensorShape shape, Device* device, bool shared);
    ~WinMLDeviceTensor() override;

    const uint8_t* buffer() const override;
    uint8_t* buffer() override;
    /// Each copies `bytes()` bytes; `device` must share the tensor's Vulkan device (6 otherwise).
    QuorraStatus updateResourceData(Device* device, void* data) override;
    QuorraStatus fetchResourceData(Device* device, void* data) override;
    /// OK and the memory's file descriptor, which the tensor keeps and closes: import a duplicate. Null when the
    /// tensor is not shared; a shared tensor's descriptor is never 0.
    std::pair<QuorraStatus, void*> getSharedResourceHandle() const override;

    /// The allocation behind the buffer, for an importer: its size and memory type.
    uint64_t allocationSize() const;
    uint32_t memoryTypeIndex() const;
    const std::shared_ptr<VulkanDevice>& vulkanDevice() const;

private:
    struct Memory;
    std::unique_ptr<Memory> m_memory;
};

/// A timeline semaphore of a GPU device and the value last signalled. The semaphore is `fence()`.
class WinMLDeviceFence : public DeviceFence {
public:
    /// Throws `Exception` 6 for a device without a Vulkan device, 2 when the semaphore cannot be made and for every
    /// shared fence: the runtime's Vulkan devices do not export semaphores.
    WinMLDeviceFence(uint64_t value, Device* device, bool shared);
    ~WinMLDeviceFence() override;

    /// Throws `Exception` 6 for a fence that is not shared.
    std::pair<QuorraStatus, void*> getSharedResourceHandle() override;
    uint64_t signal(Device* device) override;
    QuorraStatus waitForFenceValue(Device* device, uint64_t value, bool gpuWait) override;
    void* fence() const override;

private:
    struct Semaphore;
    std::unique_ptr<Semaphore> m_semaphore;
};

/// The Vulkan device of a runtime device, made when a model is loaded on it. Throws `Exception` 6 "No valid
/// WinMLDevice." or "No valid Vulkan device in WinMLDevice.".
std::shared_ptr<VulkanDevice> requireVulkanDevice(Device* device);

} // namespace OrvelQuorra
