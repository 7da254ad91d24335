#include "libs/ml/runtime/WinMLDevice.h"

#include <unordered_map>

#include "libs/ml/core/Exception.h"
#include "libs/ml/runtime/LearningModelDevice.h"
#include "libs/ml/runtime/linux/Vulkan.h"

namespace OrvelQuorra {

namespace {

/// The Vulkan device of the adapter of `luid`, one for every device object on that adapter while any of them holds
/// it: device lists are made fresh on each call, and a tensor or fence made through the object of one list is copied
/// and waited for through the object of another.
std::shared_ptr<VulkanDevice> adapterVulkanDevice(uint64_t luid) {
    static std::mutex mutex;
    static std::unordered_map<uint64_t, std::weak_ptr<VulkanDevice>> held;
    const std::lock_guard lock(mutex);
    if (std::shared_ptr<VulkanDevice> existing = held[luid].lock()) {
        return existing;
    }
    std::shared_ptr<VulkanDevice> made = createVulkanDevice(luid);
    held[luid] = made;
    return made;
}

/// The Vulkan device for high-performance work: on the first discrete GPU on which one can be made, else on the
/// first other device on which one can; null when none can.
std::shared_ptr<VulkanDevice> highPerformanceVulkanDevice() {
    const std::vector<VulkanDeviceInfo> devices = qualifyingVulkanDevices();
    for (const VulkanDeviceInfo* candidate : highPerformanceOrder(devices)) {
        try {
            return adapterVulkanDevice(candidate->luid);
        } catch (const Exception&) {
            // No device can be made there: the next candidate is tried.
        }
    }
    return nullptr;
}

} // namespace

WinMLDevice::WinMLDevice(const Device& device) {
    m_modelType = QuorraModelType::WinML;
    m_name = device.getDeviceName();
    m_deviceType = device.getDeviceType();
    m_id = device.getId();
    m_luid = device.getLUID();
}

WinMLDevice::WinMLDevice(std::string name, DeviceType type) {
    m_modelType = QuorraModelType::WinML;
    m_name = std::move(name);
    m_deviceType = type;
}

WinMLDevice::WinMLDevice(std::string name, uint64_t id, uint64_t luid, uint32_t vendorId,
                         const std::array<uint8_t, 16>& uuid) {
    m_modelType = QuorraModelType::WinML;
    m_name = std::move(name);
    m_deviceType = DeviceType::GPU;
    m_id = id;
    m_luid = luid;
    this->vendorId = vendorId;
    m_uuid = uuid;
}

WinMLDevice::WinMLDevice(const WinMLDevice& other) : Device(other) {
    m_learningModelDevice = other.learningModelDevice();
}

WinMLDevice::~WinMLDevice() = default;

std::shared_ptr<LearningModelDevice> WinMLDevice::getLearningModelDevice() {
    const std::lock_guard lock(m_mutex);
    if (m_learningModelDevice) {
        return m_learningModelDevice;
    }
    switch (m_deviceType) {
        case DeviceType::CPU: m_learningModelDevice = std::make_shared<LearningModelDevice>(); break;
        case DeviceType::API: {
            if (std::shared_ptr<VulkanDevice> vulkan = highPerformanceVulkanDevice()) {
                m_learningModelDevice = std::make_shared<LearningModelDevice>(std::move(vulkan));
                m_name = "Vulkan HIGH POWER WinML Device";
            } else {
                m_learningModelDevice = std::make_shared<LearningModelDevice>();
                m_name = "CPU Device";
            }
            break;
        }
        case DeviceType::GPU:
            m_learningModelDevice = std::make_shared<LearningModelDevice>(adapterVulkanDevice(m_luid));
            break;
        default: break;
    }
    return m_learningModelDevice;
}

QuorraStatus WinMLDevice::setLearningModelDevice(std::shared_ptr<LearningModelDevice> device) {
    const std::lock_guard lock(m_mutex);
    m_learningModelDevice = std::move(device);
    return {OK, ""};
}

std::shared_ptr<LearningModelDevice> WinMLDevice::learningModelDevice() const {
    const std::lock_guard lock(m_mutex);
    return m_learningModelDevice;
}

WinMLDeviceManager::WinMLDeviceManager() {
    enumerateDevices();
}

QuorraStatus WinMLDeviceManager::enumerateDevices() {
    m_devices.clear();
    m_devicePtrs.clear();
    auto cpu = std::make_shared<WinMLDevice>("CPU", DeviceType::CPU);
    cpu->setLearningModelDevice(std::make_shared<LearningModelDevice>());
    m_devices.emplace_back(*cpu);
    m_devicePtrs.push_back(cpu);
    for (const VulkanDeviceInfo& info : qualifyingVulkanDevices()) {
        auto gpu = std::make_shared<WinMLDevice>("GPU: " + info.name, info.deviceId, info.luid, info.vendorId,
                                                 std::array<uint8_t, 16>{});
        m_devices.emplace_back(*gpu);
        m_devicePtrs.push_back(gpu);
    }
    return {OK, ""};
}

} // namespace OrvelQuorra
