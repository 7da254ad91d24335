#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/runtime/DeviceTensors.h"
#include "libs/ml/runtime/LearningModelDevice.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/linux/Vulkan.h"
#include "libs/ml/runtime/testing/SoftwareDevices.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

template <typename Call>
std::pair<STATUS_CODE, std::string> thrown(Call call) {
    try {
        call();
    } catch (const Exception& e) {
        return {e.getStatusCode(), e.what()};
    }
    return {OK, "nothing thrown"};
}

/// The memory of the shared tensor `owner`, whose handle is `handle`, imported into `importer` through a duplicate
/// of its descriptor; null when the import fails.
VkDeviceMemory importedMemory(VulkanDevice& importer, const WinMLDeviceTensor& owner, void* handle) {
    VkImportMemoryFdInfoKHR import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR};
    import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    import.fd = dup(static_cast<int>(reinterpret_cast<intptr_t>(handle)));
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import};
    allocate.allocationSize = owner.allocationSize();
    allocate.memoryTypeIndex = owner.memoryTypeIndex();
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (importer.vkAllocateMemory(importer.device, &allocate, nullptr, &memory) != VK_SUCCESS) {
        // A failed import leaves the descriptor with the caller.
        close(import.fd);
        return VK_NULL_HANDLE;
    }
    return memory;
}

/// The client with lavapipe admitted as a GPU device.
class SoftwareDevice : public RuntimeTest {
protected:
    SoftwareDevices admitted;

    std::shared_ptr<Device> gpu() {
        const auto devices = QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML];
        EXPECT_EQ(devices.size(), 2u);
        return devices.at(1);
    }
    /// A GPU device whose Vulkan device exists, as after a model was loaded on it.
    std::shared_ptr<Device> readyGpu() {
        auto device = gpu();
        static_cast<WinMLDevice&>(*device).getLearningModelDevice();
        return device;
    }
};

} // namespace

TEST_F(SoftwareDevice, IsListedAfterTheCpuAndMadeOnceEvenWhenThreadsRace) {
    const auto devices = QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->getDeviceName(), "CPU");
    EXPECT_EQ(devices[1]->getDeviceName(), "GPU: llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(devices[1]->getDeviceType(), DeviceType::GPU);
    EXPECT_NE(devices[1]->getLUID(), 0u);

    auto& device = static_cast<WinMLDevice&>(*devices[1]);
    std::vector<std::shared_ptr<LearningModelDevice>> made(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < made.size(); ++i) {
        threads.emplace_back([&, i] { made[i] = device.getLearningModelDevice(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& one : made) {
        EXPECT_EQ(one, made[0]);
    }
    EXPECT_EQ(device.getLearningModelDevice(), made[0]);
    EXPECT_EQ(requireVulkanDevice(&device).use_count(), 2);
}

TEST(ApiDevice, TakesTheFirstQualifyingGpuOnceOrFallsBackToTheCpu) {
    const SoftwareDevices admitted;
    {
        // Without lavapipe admitted no GPU qualifies.
        setSoftwareVulkanDevicesAdmitted(false);
        WinMLDevice device("", DeviceType::API);
        const auto made = device.getLearningModelDevice();
        setSoftwareVulkanDevicesAdmitted(true);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->vulkan(), nullptr);
        EXPECT_EQ(device.getDeviceName(), "CPU Device");
        EXPECT_EQ(device.getLearningModelDevice(), made);
    }
    WinMLDevice device("", DeviceType::API);
    const auto made = device.getLearningModelDevice();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->vulkan(), nullptr);
    EXPECT_EQ(made->vulkan()->properties.deviceID, qualifyingVulkanDevices().at(0).deviceId);
    EXPECT_EQ(device.getDeviceName(), "Vulkan HIGH POWER WinML Device");
    EXPECT_EQ(device.getLearningModelDevice(), made);
}

TEST(ApiDevice, HighPerformanceWorkGoesToTheFirstDiscreteGpu) {
    const auto device = [](const char* name, bool discrete) {
        VulkanDeviceInfo info;
        info.name = name;
        info.discrete = discrete;
        return info;
    };
    const struct {
        std::vector<VulkanDeviceInfo> devices;
        std::vector<std::string> order;
    } cases[] = {
        {{}, {}},
        {{device("integrated", false)}, {"integrated"}},
        {{device("integrated", false), device("discrete", true), device("second discrete", true)},
         {"discrete", "second discrete", "integrated"}},
        {{device("first", false), device("second", false)}, {"first", "second"}},
    };
    for (const auto& [devices, order] : cases) {
        std::vector<std::string> tried;
        for (const VulkanDeviceInfo* info : highPerformanceOrder(devices))
            tried.push_back(info->name);
        EXPECT_EQ(tried, order);
    }
    // This machine's software renderer is no discrete GPU.
    const SoftwareDevices admitted;
    for (const VulkanDeviceInfo& info : qualifyingVulkanDevices()) {
        EXPECT_FALSE(info.discrete) << info.name;
    }
}

TEST(ApiDevice, IsMadeOnTheFirstGpuOfTheDevicesItIsHandedOnWhichOneCanBeMade) {
    const SoftwareDevices admitted;
    const std::vector<VulkanDeviceInfo> present = qualifyingVulkanDevices();
    ASSERT_FALSE(present.empty());
    // This machine's first device stands as either kind beside devices it does not have, on which no Vulkan device
    // can be made: those are passed over, and with nothing else the API device runs on the CPU.
    const auto here = [&](bool discrete) {
        VulkanDeviceInfo info = present.front();
        info.discrete = discrete;
        return info;
    };
    const auto absent = [&](bool discrete) {
        VulkanDeviceInfo info;
        info.name = "absent";
        info.luid = ~present.front().luid;
        info.discrete = discrete;
        return info;
    };
    struct Case {
        std::vector<VulkanDeviceInfo> devices;
        bool takesTheDeviceHere;
    };
    const Case cases[] = {
        {{absent(false), here(true)}, true},    {{here(false), absent(true)}, true},
        {{here(true), absent(true)}, true},     {{here(false), absent(false)}, true},
        {{absent(true), absent(false)}, false}, {{absent(false)}, false},
    };
    struct Restore {
        ~Restore() { setQualifyingVulkanDevicesOverride(std::nullopt); }
    } restore;
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& current = cases[index];
        setQualifyingVulkanDevicesOverride(current.devices);
        WinMLDevice device("", DeviceType::API);
        std::shared_ptr<LearningModelDevice> made;
        const auto [code, message] = thrown([&] { made = device.getLearningModelDevice(); });
        ASSERT_EQ(code, OK) << "case " << index << ": " << message;
        ASSERT_NE(made, nullptr);
        if (!current.takesTheDeviceHere) {
            EXPECT_EQ(made->vulkan(), nullptr) << "case " << index;
            EXPECT_EQ(device.getDeviceName(), "CPU Device") << "case " << index;
            continue;
        }
        ASSERT_NE(made->vulkan(), nullptr) << "case " << index;
        EXPECT_EQ(made->vulkan()->properties.deviceID, present.front().deviceId);
        EXPECT_EQ(device.getDeviceName(), "Vulkan HIGH POWER WinML Device");
    }
}

TEST_F(SoftwareDevice, AModelLoadedOnItPredicts) {
    auto [status, model] = QuorraClient::instance().getModel(
        metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}), gpu(),
        QuorraModelType::WinML);
    ASSERT_TRUE(status.ok()) << status.getDescription();
    EXPECT_EQ(model->getDevice()->getDeviceType(), DeviceType::GPU);
    OutputFeatures outputs;
    ASSERT_TRUE(
        model->predict({tensorFeature("x", {1, 4}, std::vector<float>{-1, 1, -1, 1}, DataType::Float)}, outputs).ok());
    EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(SoftwareDevice, TensorsNeedAGpuDeviceWithItsVulkanDevice) {
    EXPECT_EQ(thrown([&] { DeviceTensor::create(DataType::Float, {4}, cpu().get(), false); }),
              std::make_pair(PLATFORM_ML_FRAMEWORK_FAILURE, std::string("DeviceTensor only supports GPU devices")));
    EXPECT_EQ(thrown([&] { DeviceFence::create(0, cpu().get(), false); }),
              std::make_pair(PLATFORM_ML_FRAMEWORK_FAILURE, std::string("DeviceFence only supports GPU devices")));
    EXPECT_EQ(thrown([&] { DeviceTensor::create(DataType::Float, {4}, gpu().get(), false); }),
              std::make_pair(INVALID_OPERATION_FAILURE, std::string("No valid Vulkan device in WinMLDevice.")));
    // A device of GPU type that is no runtime device has no Vulkan device to hold the objects.
    Device plainGpu;
    plainGpu.setDeviceType(DeviceType::GPU);
    EXPECT_EQ(thrown([&] { DeviceTensor::create(DataType::Float, {4}, &plainGpu, false); }),
              std::make_pair(PLATFORM_ML_FRAMEWORK_FAILURE, std::string("Device is not an initialized WinML Device")));
    EXPECT_EQ(thrown([&] { DeviceFence::create(0, &plainGpu, false); }),
              std::make_pair(PLATFORM_ML_FRAMEWORK_FAILURE, std::string("Device is not an initialized WinML Device")));
    const auto device = readyGpu();
    EXPECT_EQ(thrown([&] { DeviceTensor::create(DataType::Float, {0}, device.get(), false); }).first,
              BUFFER_ALLOCATION_ERROR);
    auto plain = DeviceTensor::create(DataType::Float, {4}, device.get(), false);
    EXPECT_TRUE(plain->getSharedResourceHandle().first.ok());
    EXPECT_EQ(plain->getSharedResourceHandle().second, nullptr);
    EXPECT_TRUE(plain->onDevice());

    float data[4] = {};
    EXPECT_EQ(thrown([&] { plain->fetchResourceData(cpu().get(), data); }).first, INVALID_OPERATION_FAILURE);
    EXPECT_EQ(thrown([&] { plain->fetchResourceData(&plainGpu, data); }),
              std::make_pair(INVALID_OPERATION_FAILURE, std::string("No valid WinMLDevice.")));
}

TEST_F(SoftwareDevice, AGpuThatHasGoneSinceItWasListedIsNoLongerFound) {
    const auto listed = gpu();
    WinMLDevice gone("GPU: gone", listed->getId(), ~listed->getLUID(), 0, std::array<uint8_t, 16>{});
    EXPECT_EQ(thrown([&] { gone.getLearningModelDevice(); }),
              std::make_pair(DEVICE_SELECTION_FAILURE, std::string("No supported GPUs found")));
    EXPECT_EQ(gone.learningModelDevice(), nullptr);
}

TEST(DeviceCreation, AFailureIsAFrameworkErrorThatSaysWhenTheDeviceLacksWhatWasAsked) {
    const struct {
        VkResult result;
        const char* message;
    } kCases[] = {
        {VK_ERROR_FEATURE_NOT_PRESENT, "Quorra WinML Exception, Unsupported device Error"},
        {VK_ERROR_EXTENSION_NOT_PRESENT, "Quorra WinML Exception, Unsupported device Error"},
        {VK_ERROR_OUT_OF_DEVICE_MEMORY, "Quorra WinML Exception"},
        {VK_ERROR_DEVICE_LOST, "Quorra WinML Exception"},
        {VK_ERROR_INITIALIZATION_FAILED, "Quorra WinML Exception"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(thrown([&] { throw deviceCreationFailure(c.result); }),
                  std::make_pair(PLATFORM_ML_FRAMEWORK_FAILURE, std::string(c.message)))
            << c.result;
    }
}

TEST_F(SoftwareDevice, SixtyFourMebibytesGoThereAndBackExactly) {
    const auto device = readyGpu();
    const size_t count = (size_t{64} << 20) / sizeof(uint32_t);
    auto tensor = DeviceTensor::create(DataType::UInt32, TensorShape(static_cast<int64_t>(count)), device.get(), false);
    std::vector<uint32_t> source(count);
    for (size_t i = 0; i < count; ++i) {
        source[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    ASSERT_TRUE(tensor->updateResourceData(device.get(), source.data()).ok());
    std::vector<uint32_t> back(count, 0);
    ASSERT_TRUE(tensor->fetchResourceData(device.get(), back.data()).ok());
    EXPECT_TRUE(back == source);
}

TEST_F(SoftwareDevice, ASharedTensorIsReadThroughASecondDeviceThatImportsIt) {
    const auto device = readyGpu();
    const size_t count = (size_t{1} << 20) / sizeof(uint32_t);
    auto tensor = DeviceTensor::create(DataType::UInt32, TensorShape(static_cast<int64_t>(count)), device.get(), true);
    std::vector<uint32_t> source(count);
    for (size_t i = 0; i < count; ++i) {
        source[i] = static_cast<uint32_t>(i ^ 0x5a5a5a5a);
    }
    ASSERT_TRUE(tensor->updateResourceData(device.get(), source.data()).ok());
    const auto [status, handle] = tensor->getSharedResourceHandle();
    ASSERT_TRUE(status.ok());
    ASSERT_NE(handle, nullptr);
    const auto& owner = static_cast<WinMLDeviceTensor&>(*tensor);

    // A second Vulkan device imports a duplicate of the descriptor; the tensor keeps its own.
    const std::shared_ptr<VulkanDevice> second = createVulkanDevice(device->getLUID());
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, &external};
    bufferInfo.size = count * sizeof(uint32_t);
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer imported = VK_NULL_HANDLE;
    ASSERT_EQ(second->vkCreateBuffer(second->device, &bufferInfo, nullptr, &imported), VK_SUCCESS);
    const VkDeviceMemory memory = importedMemory(*second, owner, handle);
    ASSERT_NE(memory, VK_NULL_HANDLE);
    ASSERT_EQ(second->vkBindBufferMemory(second->device, imported, memory, 0), VK_SUCCESS);

    bufferInfo.pNext = nullptr;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer staging = VK_NULL_HANDLE;
    ASSERT_EQ(second->vkCreateBuffer(second->device, &bufferInfo, nullptr, &staging), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    second->vkGetBufferMemoryRequirements(second->device, staging, &requirements);
    VkMemoryAllocateInfo hostAllocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    hostAllocate.allocationSize = requirements.size;
    hostAllocate.memoryTypeIndex = second->memoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory hostMemory = VK_NULL_HANDLE;
    ASSERT_EQ(second->vkAllocateMemory(second->device, &hostAllocate, nullptr, &hostMemory), VK_SUCCESS);
    ASSERT_EQ(second->vkBindBufferMemory(second->device, staging, hostMemory, 0), VK_SUCCESS);
    second->submitAndWait([&](VkCommandBuffer commands) {
        const VkBufferCopy region{0, 0, bufferInfo.size};
        second->vkCmdCopyBuffer(commands, imported, staging, 1, &region);
        VkMemoryBarrier visible{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        visible.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        visible.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        second->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                                     &visible, 0, nullptr, 0, nullptr);
    });
    void* mapped = nullptr;
    ASSERT_EQ(second->vkMapMemory(second->device, hostMemory, 0, bufferInfo.size, 0, &mapped), VK_SUCCESS);
    EXPECT_EQ(std::memcmp(mapped, source.data(), bufferInfo.size), 0);
    second->vkUnmapMemory(second->device, hostMemory);
    second->vkDestroyBuffer(second->device, staging, nullptr);
    second->vkDestroyBuffer(second->device, imported, nullptr);
    second->vkFreeMemory(second->device, hostMemory, nullptr);
    second->vkFreeMemory(second->device, memory, nullptr);
}

namespace {

/// A submission, on a thread of its own, that cannot finish until `release`: its commands wait for an event that the
/// test holds unset. Made once the submission is recorded; the queue is locked until it is submitted, so any later
/// submission lands behind it.
class HeldSubmission {
public:
    explicit HeldSubmission(VulkanDevice& vulkan) : m_vulkan(vulkan) {
        const VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vulkan.function("vkCreateEvent"));
        checkVulkan(createEvent(vulkan.device, &info, nullptr, &m_event), "create an event");
        auto waitEvents = reinterpret_cast<PFN_vkCmdWaitEvents>(vulkan.function("vkCmdWaitEvents"));
        m_thread = std::thread([&, waitEvents] {
            m_vulkan.submitAndWait([&](VkCommandBuffer commands) {
                waitEvents(commands, 1, &m_event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                           nullptr, 0, nullptr, 0, nullptr);
                m_recorded.set_value();
            });
        });
        m_recorded.get_future().wait();
    }
    ~HeldSubmission() {
        release();
        reinterpret_cast<PFN_vkDestroyEvent>(m_vulkan.function("vkDestroyEvent"))(m_vulkan.device, m_event, nullptr);
    }
    HeldSubmission(const HeldSubmission&) = delete;
    HeldSubmission& operator=(const HeldSubmission&) = delete;

    /// Lets the submission finish, and waits until it has.
    void release() {
        if (!m_thread.joinable()) return;
        EXPECT_EQ(reinterpret_cast<PFN_vkSetEvent>(m_vulkan.function("vkSetEvent"))(m_vulkan.device, m_event),
                  VK_SUCCESS);
        m_thread.join();
    }

private:
    VulkanDevice& m_vulkan;
    VkEvent m_event = VK_NULL_HANDLE;
    std::promise<void> m_recorded;
    std::thread m_thread;
};

/// Flags that threads raise and the test waits for.
struct Flags {
    std::mutex mutex;
    std::condition_variable changed;

    void raise(bool& flag) {
        const std::lock_guard lock(mutex);
        flag = true;
        changed.notify_all();
    }
    /// False when `flag` is still down after 30 s.
    bool waitFor(const bool& flag) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return flag; });
    }
};

} // namespace

TEST_F(SoftwareDevice, WorkGoesToTheQueueWhileEarlierWorkIsWaitedFor) {
    const auto device = readyGpu();
    const std::shared_ptr<VulkanDevice> vulkan = createVulkanDevice(device->getLUID());
    HeldSubmission held(*vulkan);
    Flags flags;
    bool secondRecorded = false;
    bool released = false;
    bool secondSawRelease = false;
    std::thread second([&] {
        vulkan->submitAndWait([&](VkCommandBuffer) { flags.raise(secondRecorded); });
        // The queue runs in order: the second wait ends only after the held submission's work.
        const std::lock_guard after(flags.mutex);
        secondSawRelease = released;
    });
    const bool recordedWhileHeld = flags.waitFor(secondRecorded);
    flags.raise(released);
    held.release();
    second.join();
    EXPECT_TRUE(recordedWhileHeld);
    EXPECT_TRUE(secondSawRelease);
}

TEST_F(SoftwareDevice, AFenceThatGoesWaitsForEarlierWorkWithoutHoldingTheQueue) {
    const auto device = readyGpu();
    auto going = DeviceFence::create(0, device.get(), false);
    auto staying = DeviceFence::create(0, device.get(), false);
    HeldSubmission held(*requireVulkanDevice(device.get()));
    Flags flags;
    bool goingStarted = false;
    bool gone = false;
    bool signalled = false;
    bool released = false;
    bool goneBeforeRelease = false;
    // A fence that goes must outlast the work queued before it, but the queue stays open to other threads meanwhile.
    std::thread dying([&] {
        flags.raise(goingStarted);
        going.reset();
        const std::lock_guard lock(flags.mutex);
        goneBeforeRelease = !released;
        gone = true;
    });
    EXPECT_TRUE(flags.waitFor(goingStarted));
    std::thread other([&] {
        staying->signal(device.get());
        flags.raise(signalled);
    });
    const bool signalledWhileHeld = flags.waitFor(signalled);
    flags.raise(released);
    held.release();
    dying.join();
    other.join();
    EXPECT_TRUE(signalledWhileHeld) << "another thread's signal waited for the fence that went";
    EXPECT_TRUE(gone);
    EXPECT_FALSE(goneBeforeRelease) << "the fence went before the work queued ahead of it";
    EXPECT_TRUE(staying->waitForFenceValue(device.get(), 1, false).ok());
}

namespace {

PFN_vkGetMemoryFdKHR driverGetMemoryFd = nullptr;

/// The driver's descriptor moved to 0, as a driver gives when the process has closed its standard input.
VkResult memoryFdZero(VkDevice device, const VkMemoryGetFdInfoKHR* info, int* fd) {
    const VkResult result = driverGetMemoryFd(device, info, fd);
    if (result == VK_SUCCESS) {
        const int zero = dup3(*fd, 0, O_CLOEXEC);
        close(*fd);
        *fd = zero;
    }
    return result;
}

} // namespace

TEST_F(SoftwareDevice, ASharedTensorsHandleIsNotNullWhenItsDescriptorWouldBeZero) {
    const auto device = readyGpu();
    const std::shared_ptr<VulkanDevice> vulkan = requireVulkanDevice(device.get());
    const int input = dup(0);
    ASSERT_GE(input, 0);
    driverGetMemoryFd = vulkan->vkGetMemoryFdKHR;
    vulkan->vkGetMemoryFdKHR = memoryFdZero;
    auto tensor = DeviceTensor::create(DataType::Float, {256}, device.get(), true);
    vulkan->vkGetMemoryFdKHR = driverGetMemoryFd;
    const auto [status, handle] = tensor->getSharedResourceHandle();
    if (!handle) {
        // The tensor holds descriptor 0 as if it were not shared; it still closes it.
        tensor.reset();
    }
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
    EXPECT_TRUE(status.ok());
    ASSERT_NE(handle, nullptr);

    // The descriptor is still the tensor's memory: a second device imports it.
    const auto& owner = static_cast<WinMLDeviceTensor&>(*tensor);
    const std::shared_ptr<VulkanDevice> second = createVulkanDevice(device->getLUID());
    const VkDeviceMemory memory = importedMemory(*second, owner, handle);
    EXPECT_NE(memory, VK_NULL_HANDLE);
    if (memory) {
        second->vkFreeMemory(second->device, memory, nullptr);
    }
}

TEST_F(SoftwareDevice, FencesCountWaitAndFlushBehindQueuedWork) {
    const auto device = readyGpu();
    auto fence = DeviceFence::create(5, device.get(), false);
    EXPECT_EQ(fence->signal(device.get()), 6u);
    EXPECT_EQ(fence->signal(device.get()), 7u);
    EXPECT_EQ(fence->getFenceValue(), 7u);
    // A signal that cannot be queued still raises the value, and the next one goes on from there.
    EXPECT_EQ(thrown([&] { fence->signal(cpu().get()); }),
              std::make_pair(INVALID_OPERATION_FAILURE, std::string("No valid Vulkan device in WinMLDevice.")));
    EXPECT_EQ(fence->getFenceValue(), 8u);
    const uint64_t next = fence->signal(device.get());
    EXPECT_EQ(next, 9u);
    EXPECT_TRUE(fence->waitForFenceValue(device.get(), next, false).ok());
    EXPECT_TRUE(fence->waitForFenceValue(device.get(), 7, false).ok());
    EXPECT_TRUE(fence->waitForFenceValue(device.get(), 6, true).ok());
    EXPECT_TRUE(fence->waitForCurrentFenceValue(device.get(), false).ok());
    EXPECT_NE(fence->fence(), nullptr);
    EXPECT_EQ(thrown([&] { fence->getSharedResourceHandle(); }),
              std::make_pair(INVALID_OPERATION_FAILURE, std::string("Fence is not shared.")));

    auto tensor = DeviceTensor::create(DataType::Float, {1024}, device.get(), false);
    std::vector<float> values(1024, 2.5f);
    ASSERT_TRUE(tensor->updateResourceData(device.get(), values.data()).ok());
    EXPECT_TRUE(fence->flush(device.get()).ok());
    EXPECT_EQ(fence->getFenceValue(), 10u);

    EXPECT_EQ(thrown([&] { DeviceFence::create(0, device.get(), true); }),
              std::make_pair(UNKNOWN_ERROR, std::string("Failed to create shared handle.")));
}

TEST_F(SoftwareDevice, DeviceTensorsOfTheModelsDeviceFeedItAndReceiveItsOutputs) {
    const auto device = gpu();
    auto [status, model] = QuorraClient::instance().getModel(
        metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}), device,
        QuorraModelType::WinML);
    ASSERT_TRUE(status.ok()) << status.getDescription();
    auto input = DeviceTensor::create(DataType::Float, {1, 4}, model.get(), false);
    auto output = DeviceTensor::create(DataType::Float, {1, 4}, model.get(), false);
    float x[4] = {-1, 5, -2, 6};
    ASSERT_TRUE(input->updateResourceData(device.get(), x).ok());
    OutputFeatures outputs = {std::make_shared<QuorraFeatureTensor>(tensorDescriptor("y", {1, 4}), output)};
    const QuorraStatus predicted =
        model->predict({std::make_shared<QuorraFeatureTensor>(tensorDescriptor("x", {1, 4}), input)}, outputs);
    ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
    float y[4] = {};
    ASSERT_TRUE(output->fetchResourceData(device.get(), y).ok());
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{0, 5, 0, 6}));

    // A tensor made through another list's object of the same adapter is the model's as well.
    const auto other = readyGpu();
    auto listedElsewhere = DeviceTensor::create(DataType::Float, {1, 4}, other.get(), false);
    float z[4] = {3, -3, 7, -7};
    ASSERT_TRUE(listedElsewhere->updateResourceData(other.get(), z).ok());
    const QuorraStatus again = model->predict(
        {std::make_shared<QuorraFeatureTensor>(tensorDescriptor("x", {1, 4}), listedElsewhere)}, outputs);
    ASSERT_TRUE(again.ok()) << again.getDescription();
    ASSERT_TRUE(output->fetchResourceData(other.get(), y).ok());
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{3, 0, 7, 0}));
}

TEST_F(SoftwareDevice, DeviceObjectsOfOneAdapterShareTheirTensorsAndFences) {
    // Each device list is fresh; objects of the same adapter do one another's copies and waits.
    const auto first = readyGpu();
    const auto second = readyGpu();
    ASSERT_NE(first.get(), second.get());
    EXPECT_EQ(requireVulkanDevice(first.get()), requireVulkanDevice(second.get()));
    auto tensor = DeviceTensor::create(DataType::UInt32, {64}, first.get(), false);
    std::vector<uint32_t> source(64), back(64, 0);
    for (uint32_t i = 0; i < source.size(); ++i) {
        source[i] = i * 7919u;
    }
    ASSERT_TRUE(tensor->updateResourceData(second.get(), source.data()).ok());
    ASSERT_TRUE(tensor->fetchResourceData(first.get(), back.data()).ok());
    EXPECT_EQ(back, source);

    auto fence = DeviceFence::create(5, first.get(), false);
    EXPECT_EQ(fence->signal(second.get()), 6u);
    EXPECT_TRUE(fence->waitForFenceValue(second.get(), 6, true).ok());
    EXPECT_TRUE(fence->flush(first.get()).ok());
    EXPECT_EQ(fence->getFenceValue(), 7u);

    // The adapter's device lasts while an object holds it, and a later object makes a new one.
    const std::weak_ptr<VulkanDevice> made = requireVulkanDevice(first.get());
    tensor.reset();
    fence.reset();
    static_cast<WinMLDevice&>(*first).setLearningModelDevice(nullptr);
    EXPECT_FALSE(made.expired());
    static_cast<WinMLDevice&>(*second).setLearningModelDevice(nullptr);
    EXPECT_TRUE(made.expired());
    EXPECT_NE(requireVulkanDevice(readyGpu().get()), nullptr);
}
