/*
 * Implements tensors and fences that live on a Vulkan device. Each operation first resolves a
 * `Device` to its `VulkanDevice`; transfers, signals and GPU waits throw unless it is the one the
 * object was made on. Tensor data sits in device-local memory the CPU does not map, so uploads and
 * downloads pass through a host-visible staging buffer and a copy that is waited for. Fences are
 * timeline semaphores signalled through the device's one queue, which is shared between threads
 * under `queueMutex`. The static `create` functions check the device's kind before they construct
 * anything.
 */
#include "libs/ml/runtime/DeviceTensors.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <mutex>

#include "libs/ml/core/Exception.h"
#include "libs/ml/runtime/LearningModelDevice.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/linux/Vulkan.h"

namespace OrvelQuorra {

namespace {

/// A buffer and its own memory on one Vulkan device, freed with it.
struct VulkanBuffer {
    // Not owning: whoever holds the `VulkanBuffer` has to keep the device alive until the
    // destructor has run.
    VulkanDevice* device = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize allocationSize = 0;
    uint32_t memoryType = 0;

    VulkanBuffer() = default;
    VulkanBuffer(const VulkanBuffer&) = delete;
    VulkanBuffer& operator=(const VulkanBuffer&) = delete;
    // Copes with a half-made buffer, so `makeBuffer` can throw at any step and leave the freeing
    // to this destructor. The buffer goes before the memory it is bound to.
    ~VulkanBuffer() {
        if (buffer) {
            device->vkDestroyBuffer(device->device, buffer, nullptr);
        }
        if (memory) {
            device->vkFreeMemory(device->device, memory, nullptr);
        }
    }
};

/// Makes a buffer of `size` bytes with `usage` in memory of `flags`; exportable as a file descriptor when `exported`.
/// Throws `Exception` 18 with `failure` when Vulkan refuses.
void makeBuffer(VulkanBuffer& made, VulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage,
                VkMemoryPropertyFlags flags, bool exported, const char* failure) {
    // Set before anything is created, because the destructor calls through it when a later step
    // throws.
    made.device = &device;
    VkExternalMemoryBufferCreateInfo external{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    // The export structure is chained only when asked for. The buffer and its allocation, further
    // down, both have to declare the same handle type for the export to be valid.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, exported ? &external : nullptr};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Vulkan does not allow a buffer of zero bytes, so an empty tensor fails here with the
    // caller's message instead of reaching the driver.
    if (size == 0 || device.vkCreateBuffer(device.device, &info, nullptr, &made.buffer) != VK_SUCCESS) {
        throw Exception(failure, BUFFER_ALLOCATION_ERROR);
    }
    VkMemoryRequirements requirements{};
    device.vkGetBufferMemoryRequirements(device.device, made.buffer, &requirements);
    VkExportMemoryAllocateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO};
    exportInfo.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, exported ? &exportInfo : nullptr};
    // The driver's required size, not the requested one: alignment can make it larger. It is also
    // the size kept for `allocationSize()`, which an importer of the memory has to repeat.
    allocate.allocationSize = requirements.size;
    try {
        allocate.memoryTypeIndex = device.memoryType(requirements.memoryTypeBits, flags);
    } catch (const Exception&) {
        // Replaces the general message about memory kinds with the caller's own, so that a refusal
        // at any step reads the same.
        throw Exception(failure, BUFFER_ALLOCATION_ERROR);
    }
    if (device.vkAllocateMemory(device.device, &allocate, nullptr, &made.memory) != VK_SUCCESS ||
        device.vkBindBufferMemory(device.device, made.buffer, made.memory, 0) != VK_SUCCESS) {
        throw Exception(failure, BUFFER_ALLOCATION_ERROR);
    }
    made.allocationSize = requirements.size;
    made.memoryType = allocate.memoryTypeIndex;
}

// Orders the accesses `from` before the accesses `to` over the whole buffer, without changing the
// queue family that owns it. It only records: the effect comes when `commands` is submitted.
void barrier(VulkanDevice& device, VkCommandBuffer commands, VkBuffer buffer, VkAccessFlags from, VkAccessFlags to) {
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = from;
    barrier.dstAccessMask = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.size = VK_WHOLE_SIZE;
    device.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                                nullptr, 1, &barrier, 0, nullptr);
}

// What kernels may do to a tensor between transfers; the copies are fenced off from it on both
// sides.
constexpr VkAccessFlags kShaderAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

} // namespace

// A null `device` fails the cast and throws the first error, so callers need no null check of
// their own. The returned pointer shares ownership, which lets a tensor or fence outlive the
// `Device` it was made from.
std::shared_ptr<VulkanDevice> requireVulkanDevice(Device* device) {
    auto* runtimeDevice = dynamic_cast<WinMLDevice*>(device);
    if (!runtimeDevice) {
        throw Exception("No valid WinMLDevice.", INVALID_OPERATION_FAILURE);
    }
    const std::shared_ptr<LearningModelDevice> learning = runtimeDevice->learningModelDevice();
    if (!learning || !learning->vulkan()) {
        throw Exception("No valid Vulkan device in WinMLDevice.", INVALID_OPERATION_FAILURE);
    }
    return learning->vulkan();
}

// Member order matters: members are destroyed from last to first, so `device` has to stay ahead of
// the buffers, whose destructors call through a plain pointer to it.
struct WinMLDeviceTensor::Memory {
    std::shared_ptr<VulkanDevice> device;
    VulkanBuffer buffer;
    // The exported descriptor, or -1 when there is none. Nothing in this struct closes it; the
    // tensor's destructor does.
    int fd = -1;
    // The staging buffers of each direction, made on first use and kept: a fresh 64 MiB buffer costs more in page
    // faults than its copy.
    std::mutex stagingMutex;
    // Null until the first upload; `stagingMutex` guards the pointer and the contents alike.
    std::unique_ptr<VulkanBuffer> upload;
    std::unique_ptr<VulkanBuffer> download;
};

// Checks the device, then the byte size, then allocates, and exports last. If a step throws, the
// tensor's destructor does not run, but `m_memory` is still destroyed and frees the buffer.
WinMLDeviceTensor::WinMLDeviceTensor(DataType type, TensorShape shape, Device* device, bool shared)
    : DeviceTensor(type, shape, shared), m_memory(std::make_unique<Memory>()) {
    m_memory->device = requireVulkanDevice(device);
    // A shape whose byte size is rejected is reported as a failed allocation, before Vulkan sees a
    // size.
    const CheckedByteSize size = checkedByteSize(shape, type);
    if (!size) {
        throw Exception("Failed to allocate Vulkan buffer.", BUFFER_ALLOCATION_ERROR);
    }
    // Kernels bind a tensor as a storage buffer or through a typed view, which converts half-precision elements.
    makeBuffer(m_memory->buffer, *m_memory->device, size.bytes,
               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
                   VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
               VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true, "Failed to allocate Vulkan buffer.");
    // The memory is allocated as exportable for every tensor, but a descriptor is made only for a
    // shared one.
    if (shared) {
        VkMemoryGetFdInfoKHR info{VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR};
        info.memory = m_memory->buffer.memory;
        info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        if (m_memory->device->vkGetMemoryFdKHR(m_memory->device->device, &info, &m_memory->fd) != VK_SUCCESS) {
            throw Exception("Failed to create shared handle.", BUFFER_ALLOCATION_ERROR);
        }
        // The handle is the descriptor as a pointer, and a null handle means a tensor that is not shared: so the
        // tensor never holds descriptor 0, which it gets when the process has closed its standard input.
        if (m_memory->fd == 0) {
            // Duplicates to the lowest free descriptor from 1 up: with 0, 1 and 2 in use, 0
            // becomes 3. Both descriptors name the same memory, so the old one can be closed.
            const int moved = fcntl(m_memory->fd, F_DUPFD_CLOEXEC, 1);
            close(m_memory->fd);
            // Stored and closed before the check below, since a throwing constructor skips the
            // destructor that would otherwise close the descriptor.
            m_memory->fd = moved;
            if (moved < 0) {
                throw Exception("Failed to create shared handle.", BUFFER_ALLOCATION_ERROR);
            }
        }
    }
}

// Closes only the tensor's own descriptor; the Vulkan objects are freed afterwards, when
// `m_memory` is destroyed.
WinMLDeviceTensor::~WinMLDeviceTensor() {
    if (m_memory->fd >= 0) {
        close(m_memory->fd);
    }
}

// The `VkBuffer` handle in the form of a pointer, not an address in host memory: it must not be
// read through or offset.
const uint8_t* WinMLDeviceTensor::buffer() const {
    return reinterpret_cast<const uint8_t*>(m_memory->buffer.buffer);
}

uint8_t* WinMLDeviceTensor::buffer() {
    return reinterpret_cast<uint8_t*>(m_memory->buffer.buffer);
}

// The size of the whole allocation, which can exceed the tensor's `bytes()`.
uint64_t WinMLDeviceTensor::allocationSize() const {
    return m_memory->buffer.allocationSize;
}

uint32_t WinMLDeviceTensor::memoryTypeIndex() const {
    return m_memory->buffer.memoryType;
}

const std::shared_ptr<VulkanDevice>& WinMLDeviceTensor::vulkanDevice() const {
    return m_memory->device;
}

// Descriptor 7 comes back as the pointer value 7, and a tensor without a descriptor as null. The
// tensor keeps ownership and closes it when destroyed, so a receiver that needs it longer, or
// hands it to an API that takes it over, has to duplicate it first.
std::pair<QuorraStatus, void*> WinMLDeviceTensor::getSharedResourceHandle() const {
    return {{OK, ""}, m_memory->fd >= 0 ? reinterpret_cast<void*>(static_cast<intptr_t>(m_memory->fd)) : nullptr};
}

// Copies `bytes()` bytes from `data` into the staging buffer and from there to the device, and
// returns once the copy has finished. `data` has to hold that many bytes and is not used after the
// return.
QuorraStatus WinMLDeviceTensor::updateResourceData(Device* device, void* data) {
    // A Vulkan buffer belongs to one Vulkan device: another device's queue cannot copy into it.
    if (requireVulkanDevice(device) != m_memory->device) {
        throw Exception("The device does not hold this tensor", INVALID_OPERATION_FAILURE);
    }
    VulkanDevice& vulkan = *m_memory->device;
    const auto size = static_cast<VkDeviceSize>(bytes());
    // Held until the copy is complete: another upload would overwrite the staging buffer while the
    // queue still reads it. `submitAndWait` takes `queueMutex` inside this lock, so the two must
    // not be taken in the opposite order.
    const std::lock_guard lock(m_memory->stagingMutex);
    if (!m_memory->upload) {
        // Built in a local first: if `makeBuffer` throws, `upload` stays null and the next call
        // tries again instead of using a half-made buffer.
        auto made = std::make_unique<VulkanBuffer>();
        makeBuffer(*made, vulkan, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, false,
                   "Failed to allocate staging buffer.");
        m_memory->upload = std::move(made);
    }
    VulkanBuffer& staging = *m_memory->upload;
    void* mapped = nullptr;
    checkVulkan(vulkan.vkMapMemory(vulkan.device, staging.memory, 0, size, 0, &mapped), "map a staging buffer");
    std::memcpy(mapped, data, size);
    // No flush is needed before the submission, because the staging memory was asked for as
    // host-coherent.
    vulkan.vkUnmapMemory(vulkan.device, staging.memory);
    vulkan.submitAndWait([&](VkCommandBuffer commands) {
        // Lets earlier kernels finish with the tensor before it is overwritten; the barrier after
        // the copy makes the new contents visible to later ones.
        barrier(vulkan, commands, m_memory->buffer.buffer, kShaderAccess, VK_ACCESS_TRANSFER_WRITE_BIT);
        const VkBufferCopy region{0, 0, size};
        vulkan.vkCmdCopyBuffer(commands, staging.buffer, m_memory->buffer.buffer, 1, &region);
        barrier(vulkan, commands, m_memory->buffer.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, kShaderAccess);
    });
    return {OK, ""};
}

// The reverse path: the device copies into the staging buffer first, and the CPU reads it only
// after the wait. `data` needs room for `bytes()` bytes. The lock is shared with uploads, so
// transfers of one tensor run one at a time.
QuorraStatus WinMLDeviceTensor::fetchResourceData(Device* device, void* data) {
    if (requireVulkanDevice(device) != m_memory->device) {
        throw Exception("The device does not hold this tensor", INVALID_OPERATION_FAILURE);
    }
    VulkanDevice& vulkan = *m_memory->device;
    const auto size = static_cast<VkDeviceSize>(bytes());
    const std::lock_guard lock(m_memory->stagingMutex);
    if (!m_memory->download) {
        auto made = std::make_unique<VulkanBuffer>();
        makeBuffer(*made, vulkan, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, false,
                   "Failed to allocate staging buffer.");
        m_memory->download = std::move(made);
    }
    VulkanBuffer& staging = *m_memory->download;
    vulkan.submitAndWait([&](VkCommandBuffer commands) {
        // Kernel writes submitted earlier have to land before the copy reads the tensor.
        barrier(vulkan, commands, m_memory->buffer.buffer, kShaderAccess, VK_ACCESS_TRANSFER_READ_BIT);
        const VkBufferCopy region{0, 0, size};
        vulkan.vkCmdCopyBuffer(commands, m_memory->buffer.buffer, staging.buffer, 1, &region);
        barrier(vulkan, commands, m_memory->buffer.buffer, VK_ACCESS_TRANSFER_READ_BIT, kShaderAccess);
        barrier(vulkan, commands, staging.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
    });
    void* mapped = nullptr;
    checkVulkan(vulkan.vkMapMemory(vulkan.device, staging.memory, 0, size, 0, &mapped), "map a staging buffer");
    std::memcpy(data, mapped, size);
    vulkan.vkUnmapMemory(vulkan.device, staging.memory);
    return {OK, ""};
}

// Has no destructor of its own: the fence's destructor destroys the semaphore, while `device` is
// still held.
struct WinMLDeviceFence::Semaphore {
    std::shared_ptr<VulkanDevice> device;
    VkSemaphore semaphore = VK_NULL_HANDLE;
};

WinMLDeviceFence::WinMLDeviceFence(uint64_t value, Device* device, bool shared)
    : DeviceFence(value, shared), m_semaphore(std::make_unique<Semaphore>()) {
    m_semaphore->device = requireVulkanDevice(device);
    VulkanDevice& vulkan = *m_semaphore->device;
    if (shared) {
        // The runtime's Vulkan devices are made without semaphore export (no software device here has it), so no
        // fence can be shared.
        throw Exception("Failed to create shared handle.", UNKNOWN_ERROR);
    }
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    // The semaphore starts at the same value as the base class's counter, so waits for `value` or
    // less succeed at once.
    type.initialValue = value;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type};
    if (vulkan.vkCreateSemaphore(vulkan.device, &info, nullptr, &m_semaphore->semaphore) != VK_SUCCESS) {
        throw Exception("Failed to create Vulkan fence.", UNKNOWN_ERROR);
    }
}

// Destroying a semaphore that queued work still uses is not allowed, so the queue is drained
// first. No exception may leave a destructor, hence the fallback.
WinMLDeviceFence::~WinMLDeviceFence() {
    if (m_semaphore->semaphore) {
        VulkanDevice& vulkan = *m_semaphore->device;
        // The semaphore may be in work still queued. An empty submission waited for outside the queue's lock covers
        // all of it, while other threads go on submitting.
        try {
            vulkan.submitAndWait([](VkCommandBuffer) {});
        } catch (const std::exception&) {
            // Without a submission of its own (no memory for a command buffer), the queue is waited for idle.
            const std::lock_guard lock(vulkan.queueMutex);
            auto waitIdle = reinterpret_cast<PFN_vkQueueWaitIdle>(vulkan.function("vkQueueWaitIdle"));
            waitIdle(vulkan.queue);
        }
        vulkan.vkDestroySemaphore(vulkan.device, m_semaphore->semaphore, nullptr);
    }
}

std::pair<QuorraStatus, void*> WinMLDeviceFence::getSharedResourceHandle() {
    if (!isShared()) {
        throw Exception("Fence is not shared.", INVALID_OPERATION_FAILURE);
    }
    return {{OK, ""}, nullptr};
}

// Submits an empty batch that sets the semaphore to the next value once the work queued before it
// is done, and returns without waiting. With the counter at 4 it returns 5. If that submission
// fails, the next call signals 6, which also satisfies a wait for 5.
uint64_t WinMLDeviceFence::signal(Device* device) {
    // The value is raised before the signal is queued, and stays raised when the signal fails.
    const uint64_t value = ++*getFenceValuePtr();
    if (requireVulkanDevice(device) != m_semaphore->device) {
        throw Exception("The device does not hold this fence", INVALID_OPERATION_FAILURE);
    }
    VulkanDevice& vulkan = *m_semaphore->device;
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &value;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, &timeline};
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &m_semaphore->semaphore;
    const std::lock_guard lock(vulkan.queueMutex);
    if (vulkan.vkQueueSubmit(vulkan.queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS) {
        throw Exception("Failed to signal Vulkan fence.", UNKNOWN_ERROR);
    }
    return value;
}

// With `gpuWait` the wait is queued and the call returns at once; otherwise the calling thread
// blocks, and `device` is not looked at. Both are satisfied when the semaphore reaches `value` or
// passes it.
QuorraStatus WinMLDeviceFence::waitForFenceValue(Device* device, uint64_t value, bool gpuWait) {
    VulkanDevice& vulkan = *m_semaphore->device;
    if (gpuWait) {
        if (requireVulkanDevice(device) != m_semaphore->device) {
            throw Exception("The device does not hold this fence", INVALID_OPERATION_FAILURE);
        }
        VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
        timeline.waitSemaphoreValueCount = 1;
        timeline.pWaitSemaphoreValues = &value;
        // Holds back every stage, so work submitted to this queue later also starts after the
        // value is reached.
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, &timeline};
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &m_semaphore->semaphore;
        submit.pWaitDstStageMask = &stage;
        const std::lock_guard lock(vulkan.queueMutex);
        if (vulkan.vkQueueSubmit(vulkan.queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS) {
            throw Exception("Failed to wait for Vulkan fence on GPU.", UNKNOWN_ERROR);
        }
        return {OK, ""};
    }
    VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wait.semaphoreCount = 1;
    wait.pSemaphores = &m_semaphore->semaphore;
    wait.pValues = &value;
    // Waits without a time limit and without `queueMutex`, so other threads can still submit the
    // signal it waits for.
    checkVulkan(vulkan.vkWaitSemaphores(vulkan.device, &wait, UINT64_MAX), "wait for a fence");
    return {OK, ""};
}

// The semaphore handle as a pointer, still owned by the fence: the caller must not destroy it.
void* WinMLDeviceFence::fence() const {
    return reinterpret_cast<void*>(m_semaphore->semaphore);
}

std::shared_ptr<DeviceTensor> DeviceTensor::create(DataType type, TensorShape shape, Device* device, bool shared) {
    if (!device || device->getDeviceType() != DeviceType::GPU) {
        throw MLFrameworkException("DeviceTensor only supports GPU devices");
    }
    // Tested here so that a GPU device of another class gets this message, not the one from
    // `requireVulkanDevice`.
    if (!dynamic_cast<WinMLDevice*>(device)) {
        throw MLFrameworkException("Device is not an initialized WinML Device");
    }
    return std::make_shared<WinMLDeviceTensor>(type, std::move(shape), device, shared);
}

// A null model becomes a null device, which the overload above rejects.
std::shared_ptr<DeviceTensor> DeviceTensor::create(DataType type, TensorShape shape, QuorraModel* model, bool shared) {
    return create(type, std::move(shape), model ? model->getDeviceRawPointer() : nullptr, shared);
}

std::shared_ptr<DeviceFence> DeviceFence::create(uint64_t value, Device* device, bool shared) {
    if (!device || device->getDeviceType() != DeviceType::GPU) {
        throw MLFrameworkException("DeviceFence only supports GPU devices");
    }
    if (!dynamic_cast<WinMLDevice*>(device)) {
        throw MLFrameworkException("Device is not an initialized WinML Device");
    }
    return std::make_shared<WinMLDeviceFence>(value, device, shared);
}

} // namespace OrvelQuorra
