/*
 * Finds the Vulkan devices that the runtime can use, opens them, and runs work on their queue. The
 * loader is opened at run time, so a machine without Vulkan simply has no devices. `candidates()`
 * filters the physical devices for both the listing and `createVulkanDevice`, which finds its
 * device again by the identifier the listing gave out. An opened device has one compute queue and
 * one command pool, both used under `queueMutex`. The validation sink has to be set before the
 * first use of the instance, as that is when the layer is turned on.
 */
#include "libs/ml/runtime/linux/Vulkan.h"

#include <dlfcn.h>
#include <atomic>
#include <cstring>
#include <optional>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {

namespace {

// Read at each enumeration, so a change shows in the next listing; devices already opened are not
// affected.
std::atomic<bool> g_softwareAdmitted{false};
// Decides whether the layer is enabled when the instance is made, and is read again for each
// message. A later change can therefore redirect or silence messages, but cannot turn validation
// on.
std::atomic<void (*)(const char*)> g_validationSink{nullptr};
std::mutex g_overrideMutex;
// Guarded by `g_overrideMutex`. No value means the real devices are listed; an empty vector means
// that none are.
std::optional<std::vector<VulkanDeviceInfo>> g_devicesOverride;

/// The loader, opened by name once and kept, and the process-wide instance.
struct VulkanInstance {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 getProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceFeatures2 getFeatures2 = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties getQueueFamilies = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties enumerateExtensions = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
    PFN_vkCreateDevice createDevice = nullptr;
    PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
};

VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // changes the sink.
    if (auto sink = g_validationSink.load()) {
        sink(data && data->pMessage ? data->pMessage : "");
    }
    // Tells the layer to let the Vulkan call that caused the message go on.
    return VK_FALSE;
}

// Returns null when Vulkan cannot be used, which callers treat as having no devices. The loader
// stays open, since every function pointer leads into it.
VulkanInstance* makeInstance() {
    void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader) {
        return nullptr;
    }
    auto* vk = new VulkanInstance;
    vk->getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    if (!vk->getInstanceProcAddr) {
        return nullptr;
    }
    // Asked for without an instance, as none exists yet; the other functions are looked up through
    // the finished instance.
    auto createInstance =
        reinterpret_cast<PFN_vkCreateInstance>(vk->getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.pApplicationName = "QuorraOnDevice";
    // Version 1.2 made timeline semaphores part of the core, and fences depend on them.
    application.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &application;
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    const bool validate = g_validationSink.load() != nullptr;
    VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // If the layer or the extension is not installed, creating the instance fails, and with it the
    // use of any Vulkan device.
    if (validate) {
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = &layer;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &extension;
        messenger.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messenger.pfnUserCallback = onValidationMessage;
        // Covers messages raised while the instance itself is being created, before a messenger
        // object can exist.
        info.pNext = &messenger;
    }
    if (!createInstance || createInstance(&info, nullptr, &vk->instance) != VK_SUCCESS) {
        return nullptr;
    }
    const auto load = [&](const char* name) { return vk->getInstanceProcAddr(vk->instance, name); };
    // The messenger for everything after creation. Its handle is not kept: like the instance, it
    // stays until the process ends.
    if (validate) {
        auto createMessenger =
            reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(load("vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerEXT handle = VK_NULL_HANDLE;
        if (createMessenger) {
            createMessenger(vk->instance, &messenger, nullptr, &handle);
        }
    }
    vk->enumeratePhysicalDevices = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(load("vkEnumeratePhysicalDevices"));
    vk->getProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(load("vkGetPhysicalDeviceProperties2"));
    vk->getFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(load("vkGetPhysicalDeviceFeatures2"));
    vk->getQueueFamilies = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
        load("vkGetPhysicalDeviceQueueFamilyProperties"));
    vk->enumerateExtensions =
        reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(load("vkEnumerateDeviceExtensionProperties"));
    vk->getMemoryProperties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(load("vkGetPhysicalDeviceMemoryProperties"));
    vk->createDevice = reinterpret_cast<PFN_vkCreateDevice>(load("vkCreateDevice"));
    vk->getDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(load("vkGetDeviceProcAddr"));
    return vk;
}

/// Never destroyed: devices made from it may live until the process ends.
const VulkanInstance* instance() {
    // Made once, by whichever thread comes first while others wait. A failure is remembered too,
    // so a null result is not tried again.
    static const VulkanInstance* vk = makeInstance();
    return vk;
}

// A device that passed every check in `candidates()`, with the queue family that its work will go
// to.
struct Candidate {
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VulkanDeviceInfo info;
    uint32_t computeFamily = 0;
};

// Enumerates afresh on each call, in the driver's order. A device is skipped if it lacks anything
// that tensors, fences or `createVulkanDevice` rely on, so that what is listed can also be opened.
std::vector<Candidate> candidates() {
    std::vector<Candidate> found;
    const VulkanInstance* vk = instance();
    if (!vk || !vk->enumeratePhysicalDevices) {
        return found;
    }
    uint32_t count = 0;
    // The first call fetches the count and the second fills the array; the same pattern is used
    // for extensions and queue families below.
    vk->enumeratePhysicalDevices(vk->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vk->enumeratePhysicalDevices(vk->instance, &count, physicals.data());
    for (VkPhysicalDevice physical : physicals) {
        // Chained to the properties query, so a single call also fills in the device's LUID and
        // UUID.
        VkPhysicalDeviceIDProperties ids{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
        VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &ids};
        vk->getProperties2(physical, &properties);
        const VkPhysicalDeviceProperties& base = properties.properties;
        // Checked before the timeline query, whose structure belongs to version 1.2.
        if (base.apiVersion < VK_API_VERSION_1_2) {
            continue;
        }
        // A device of CPU type is a software renderer: it adds nothing beside the CPU device.
        if (base.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && !g_softwareAdmitted.load()) {
            continue;
        }
        VkPhysicalDeviceTimelineSemaphoreFeatures timeline{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
        VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &timeline};
        vk->getFeatures2(physical, &features);
        if (!timeline.timelineSemaphore) {
            continue;
        }
        uint32_t extensionCount = 0;
        vk->enumerateExtensions(physical, nullptr, &extensionCount, nullptr);
        std::vector<VkExtensionProperties> extensions(extensionCount);
        vk->enumerateExtensions(physical, nullptr, &extensionCount, extensions.data());
        // Without this extension no tensor memory could be exported, and opening the device with
        // it enabled would fail.
        bool exportable = false;
        for (const VkExtensionProperties& extension : extensions) {
            exportable |= std::strcmp(extension.extensionName, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME) == 0;
        }
        if (!exportable) {
            continue;
        }
        uint32_t familyCount = 0;
        vk->getQueueFamilies(physical, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vk->getQueueFamilies(physical, &familyCount, families.data());
        std::optional<uint32_t> compute;
        // Takes the first family that can compute, whatever else it can do. If family 0 only
        // transfers, 1 does graphics and compute, and 2 only computes, the result is 1.
        for (uint32_t family = 0; family < familyCount && !compute; ++family) {
            if (families[family].queueFlags & VK_QUEUE_COMPUTE_BIT) {
                compute = family;
            }
        }
        if (!compute) {
            continue;
        }
        Candidate candidate;
        candidate.physical = physical;
        candidate.computeFamily = *compute;
        candidate.info.name = base.deviceName;
        candidate.info.deviceId = base.deviceID;
        candidate.info.vendorId = base.vendorID;
        candidate.info.discrete = base.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        // The device's LUID where the driver reports one, otherwise the first 8 of the 16 bytes of
        // its UUID. Both are byte arrays, so they are copied into the integer. The value only
        // identifies the device; its size or order means nothing.
        uint64_t luid = 0;
        std::memcpy(
            &luid,
            ids.deviceLUIDValid ? static_cast<const void*>(ids.deviceLUID) : static_cast<const void*>(ids.deviceUUID),
            sizeof(luid));
        candidate.info.luid = luid;
        found.push_back(candidate);
    }
    return found;
}

} // namespace

void setSoftwareVulkanDevicesAdmitted(bool admitted) {
    g_softwareAdmitted = admitted;
}

// Has to be called before anything lists or opens a device: the instance is made then, and
// validation is fixed with it. The callback may run on any thread that makes a Vulkan call.
void setVulkanValidation(void (*onMessage)(const char*)) {
    g_validationSink = onMessage;
}

// Accepts `VK_SUCCESS` alone, so a timeout throws as well. A lost device during submission reads
// "Vulkan failed to submit to the queue (-4)".
void checkVulkan(VkResult result, const char* what) {
    if (result != VK_SUCCESS) {
        throw MLFrameworkException(std::string("Vulkan failed to ") + what + " (" + std::to_string(result) + ")");
    }
}

// Builds the exception without throwing it. Only a missing feature or extension counts as an
// unsupported device; every other result gets the general message.
MLFrameworkException deviceCreationFailure(VkResult result) {
    const bool unsupported = result == VK_ERROR_FEATURE_NOT_PRESENT || result == VK_ERROR_EXTENSION_NOT_PRESENT;
    return MLFrameworkException(unsupported ? "Quorra WinML Exception, Unsupported device Error"
                                            : "Quorra WinML Exception");
}

// Replaces only what `qualifyingVulkanDevices` reports. `createVulkanDevice` still searches the
// real devices, so an identifier made up here cannot be opened.
void setQualifyingVulkanDevicesOverride(std::optional<std::vector<VulkanDeviceInfo>> devices) {
    const std::lock_guard lock(g_overrideMutex);
    g_devicesOverride = std::move(devices);
}

std::vector<VulkanDeviceInfo> qualifyingVulkanDevices() {
    {
        const std::lock_guard lock(g_overrideMutex);
        if (g_devicesOverride) {
            // Copied while the lock is held, so a concurrent change of the override cannot disturb
            // the caller.
            return *g_devicesOverride;
        }
    }
    std::vector<VulkanDeviceInfo> infos;
    for (const Candidate& candidate : candidates()) {
        infos.push_back(candidate.info);
    }
    return infos;
}

// Discrete devices first, each group in its original order: integrated A, discrete B, discrete C
// gives B, C, A. The result points into `devices`, so that vector has to outlive it and must not
// be resized meanwhile.
std::vector<const VulkanDeviceInfo*> highPerformanceOrder(const std::vector<VulkanDeviceInfo>& devices) {
    std::vector<const VulkanDeviceInfo*> order;
    for (const bool discrete : {true, false}) {
        for (const VulkanDeviceInfo& device : devices) {
            if (device.discrete == discrete) {
                order.push_back(&device);
            }
        }
    }
    return order;
}

// Needs `device` and `getDeviceProcAddr` to be set already. The result belongs to this device and
// must not be used with another.
PFN_vkVoidFunction VulkanDevice::function(const char* name) const {
    PFN_vkVoidFunction found = getDeviceProcAddr(device, name);
    if (!found) {
        throw MLFrameworkException(std::string("The Vulkan device lacks ") + name);
    }
    return found;
}

// Unlike `function`, gives null for an unknown name and leaves the check to the caller.
PFN_vkVoidFunction VulkanDevice::instanceFunction(const char* name) const {
    const VulkanInstance* vk = instance();
    return vk ? vk->getInstanceProcAddr(vk->instance, name) : nullptr;
}

// Bit n of `allowed` permits memory type n. The first permitted type that has all of `flags` wins,
// and extra properties do no harm. With `allowed` 0b0110, type 0 is passed over; if type 1 is only
// device-local and type 2 is host-visible and coherent, a request for those two gives 2.
uint32_t VulkanDevice::memoryType(uint32_t allowed, VkMemoryPropertyFlags flags) const {
    for (uint32_t type = 0; type < memory.memoryTypeCount; ++type) {
        if ((allowed & (1u << type)) && (memory.memoryTypes[type].propertyFlags & flags) == flags) {
            return type;
        }
    }
    throw MLFrameworkException("The Vulkan device has no memory of the kind needed");
}

void VulkanDevice::submitAndWait(const std::function<void(VkCommandBuffer)>& record) {
    // A null semaphore makes the call below wait on a fence of its own.
    submitAndWait(record, VK_NULL_HANDLE, 0);
}

// Records, submits and blocks until the work is done. With `timeline` the work signals `value`,
// which has to be above the semaphore's current value, and the wait is for that; otherwise a
// temporary fence is used. `record` runs with `queueMutex` held, so it should only record commands
// and not submit to this device.
void VulkanDevice::submitAndWait(const std::function<void(VkCommandBuffer)>& record, VkSemaphore timeline,
                                 uint64_t value) {
    // Looked up before anything is allocated: if it throws, there is nothing to release, and
    // `release` itself needs no lookup.
    auto freeCommands = reinterpret_cast<PFN_vkFreeCommandBuffers>(function("vkFreeCommandBuffers"));
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    // The pool and the command buffers made from it belong to the queue's lock as well.
    const auto release = [&] {
        if (fence) {
            vkDestroyFence(device, fence, nullptr);
        }
        if (commands) {
            const std::lock_guard lock(queueMutex);
            freeCommands(device, m_pool, 1, &commands);
        }
    };
    try {
        // Recorded and submitted under the lock, waited for outside it: the work of other threads goes to the queue
        // while this one runs. The wait still covers everything submitted before, as the queue runs in order.
        {
            const std::lock_guard lock(queueMutex);
            VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
            allocate.commandPool = m_pool;
            allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            allocate.commandBufferCount = 1;
            checkVulkan(vkAllocateCommandBuffers(device, &allocate, &commands), "allocate a command buffer");
            VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            checkVulkan(vkBeginCommandBuffer(commands, &begin), "begin a command buffer");
            record(commands);
            checkVulkan(vkEndCommandBuffer(commands), "end a command buffer");
            VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &commands;
            VkTimelineSemaphoreSubmitInfo signalled{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
            // The semaphore stands in for the fence here, so `fence` stays null and the submission
            // below carries none.
            if (timeline) {
                signalled.signalSemaphoreValueCount = 1;
                signalled.pSignalSemaphoreValues = &value;
                submit.pNext = &signalled;
                submit.signalSemaphoreCount = 1;
                submit.pSignalSemaphores = &timeline;
            } else {
                VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
                checkVulkan(vkCreateFence(device, &fenceInfo, nullptr, &fence), "create a fence");
            }
            checkVulkan(vkQueueSubmit(queue, 1, &submit, fence), "submit to the queue");
        }
        if (timeline) {
            VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
            wait.semaphoreCount = 1;
            wait.pSemaphores = &timeline;
            wait.pValues = &value;
            checkVulkan(vkWaitSemaphores(device, &wait, UINT64_MAX), "wait for the queue");
        } else {
            checkVulkan(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "wait for the queue");
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

// Also runs for a device whose creation stopped halfway, hence a check for each part. Work has to
// finish before the pool goes, and the pool before the device that owns it. Destroying the pool
// also frees its command buffers.
VulkanDevice::~VulkanDevice() {
    if (device && vkDestroyDevice) {
        if (vkDeviceWaitIdle) {
            vkDeviceWaitIdle(device);
        }
        if (m_pool) {
            vkDestroyCommandPool(device, m_pool, nullptr);
        }
        vkDestroyDevice(device, nullptr);
    }
}

// Opens the first candidate with this identifier, with one compute queue. Without a usable
// instance the list is empty, so the loop that uses `vk` is not entered and the call ends in the
// final throw.
std::shared_ptr<VulkanDevice> createVulkanDevice(uint64_t luid) {
    const VulkanInstance* vk = instance();
    for (const Candidate& candidate : candidates()) {
        if (candidate.info.luid != luid) {
            continue;
        }
        // Owned from the start, so each throw below cleans up through the destructor whatever has
        // been made by then.
        std::shared_ptr<VulkanDevice> made(new VulkanDevice);
        made->physical = candidate.physical;
        made->queueFamily = candidate.computeFamily;
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = candidate.computeFamily;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkPhysicalDeviceTimelineSemaphoreFeatures timeline{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
        // Support was checked in `candidates()`, but a feature also has to be enabled on the
        // device before it may be used.
        timeline.timelineSemaphore = VK_TRUE;
        const char* extensions[] = {VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME};
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &timeline};
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queueInfo;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = extensions;
        if (const VkResult created = vk->createDevice(candidate.physical, &info, nullptr, &made->device);
            created != VK_SUCCESS) {
            // A failed call leaves no usable handle, and null makes the destructor skip the
            // device.
            made->device = VK_NULL_HANDLE;
            throw deviceCreationFailure(created);
        }
        // Has to come before the first `LOAD`, since `function` calls through it.
        made->getDeviceProcAddr = vk->getDeviceProcAddr;
        auto getProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
            vk->getInstanceProcAddr(vk->instance, "vkGetPhysicalDeviceProperties"));
        getProperties(candidate.physical, &made->properties);
        // The table that `memoryType` searches; it is fixed for the device, so it is read once.
        vk->getMemoryProperties(candidate.physical, &made->memory);
// `LOAD(vkMapMemory)` sets `made->vkMapMemory` from `made->function("vkMapMemory")`, cast to
// `PFN_vkMapMemory`. A missing function throws and abandons the device.
#define LOAD(name) made->name = reinterpret_cast<PFN_##name>(made->function(#name))
        // Loaded first, because the destructor can free the device only once it has this pointer.
        LOAD(vkDestroyDevice);
        LOAD(vkDeviceWaitIdle);
        LOAD(vkCreateBuffer);
        LOAD(vkDestroyBuffer);
        LOAD(vkGetBufferMemoryRequirements);
        LOAD(vkAllocateMemory);
        LOAD(vkFreeMemory);
        LOAD(vkBindBufferMemory);
        LOAD(vkMapMemory);
        LOAD(vkUnmapMemory);
        // Found only because the extension that defines it was enabled when the device was
        // created.
        LOAD(vkGetMemoryFdKHR);
        LOAD(vkCreateCommandPool);
        LOAD(vkDestroyCommandPool);
        LOAD(vkAllocateCommandBuffers);
        LOAD(vkBeginCommandBuffer);
        LOAD(vkEndCommandBuffer);
        LOAD(vkCmdCopyBuffer);
        LOAD(vkCmdPipelineBarrier);
        LOAD(vkQueueSubmit);
        LOAD(vkCreateFence);
        LOAD(vkDestroyFence);
        LOAD(vkWaitForFences);
        LOAD(vkCreateSemaphore);
        LOAD(vkDestroySemaphore);
        LOAD(vkWaitSemaphores);
        LOAD(vkGetSemaphoreCounterValue);
#undef LOAD
        auto getQueue = reinterpret_cast<PFN_vkGetDeviceQueue>(made->function("vkGetDeviceQueue"));
        // Index 0 is the one queue requested above. It belongs to the device and is not destroyed
        // separately.
        getQueue(made->device, candidate.computeFamily, 0, &made->queue);
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        // Command buffers from this pool can be submitted only to queues of this family, so it has
        // to match the queue's.
        pool.queueFamilyIndex = candidate.computeFamily;
        if (made->vkCreateCommandPool(made->device, &pool, nullptr, &made->m_pool) != VK_SUCCESS) {
            // Keeps the destructor from destroying a pool that was never made; the device itself
            // is still destroyed.
            made->m_pool = VK_NULL_HANDLE;
            throw deviceCreationFailure(VK_ERROR_INITIALIZATION_FAILED);
        }
        return made;
    }
    // Reached when no candidate matches, for instance because the device has gone or software
    // devices are no longer admitted since the listing.
    throw Exception("No supported GPUs found", DEVICE_SELECTION_FAILURE);
}

} // namespace OrvelQuorra
