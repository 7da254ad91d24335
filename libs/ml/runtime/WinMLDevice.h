#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/ml/core/QuorraModel.h"

namespace OrvelQuorra {

/// The evaluator's side of a device: on a GPU device it owns the Vulkan device and its compute queue.
class LearningModelDevice;

/// A device of the runtime's back-end. The CPU device runs models on the CPU evaluator; a GPU device is a Vulkan
/// device (version 1.2 or later with timeline semaphores, a compute queue and exportable memory), which holds device
/// tensors and fences and runs hardware kernels of custom operators. Copies share the device objects.
class WinMLDevice : public Device {
public:
    explicit WinMLDevice(const Device& device);
    WinMLDevice(std::string name, DeviceType type);
    /// A listed GPU device.
    WinMLDevice(std::string name, uint64_t id, uint64_t luid, uint32_t vendorId, const std::array<uint8_t, 16>& uuid);
    WinMLDevice(const WinMLDevice& other);
    WinMLDevice& operator=(const WinMLDevice&) = delete;
    ~WinMLDevice() override;

    /// Made on the first call, once even when threads race, then shared. A GPU device creates its Vulkan device and
    /// throws `Exception` 28 when the GPU has gone, 13 when Vulkan fails. The `API` device takes the first discrete
    /// GPU on which a Vulkan device can be made, else the first other qualifying one on which one can, and is renamed
    /// "Vulkan HIGH POWER WinML Device"; where none can be made it takes the CPU and is renamed "CPU Device".
    std::shared_ptr<LearningModelDevice> getLearningModelDevice();
    QuorraStatus setLearningModelDevice(std::shared_ptr<LearningModelDevice> device);
    /// What `getLearningModelDevice` made or was given, without making it.
    std::shared_ptr<LearningModelDevice> learningModelDevice() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<LearningModelDevice> m_learningModelDevice;
};

/// Lists the devices that models can run on.
class DeviceManager {
public:
    virtual ~DeviceManager() = default;
    virtual std::vector<Device> getDeviceList() = 0;
    virtual QuorraStatus enumerateDevices() = 0;
    std::vector<std::shared_ptr<Device>> getDevicePtrList() const { return m_devicePtrs; }

protected:
    std::vector<Device> m_devices;
    std::vector<std::shared_ptr<Device>> m_devicePtrs;
};

/// The CPU device, then one GPU device per qualifying Vulkan device. A Vulkan device of CPU type is a software
/// renderer and is left out unless the tests admit it.
class WinMLDeviceManager : public DeviceManager {
public:
    WinMLDeviceManager();
    std::vector<Device> getDeviceList() override { return m_devices; }
    QuorraStatus enumerateDevices() override;
};

} // namespace OrvelQuorra
