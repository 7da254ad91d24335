/*
 * Sets up the Vulkan device and owns what is shared by the things made on it: memory allocator,
 * fences, render passes, pipelines and reusable uniform pages. `create` goes in a fixed order,
 * from physical device to logical device to extension functions to parts, because later steps read
 * capabilities or handles that earlier ones filled in. A failure in the first two steps leaves a
 * half-made device, which the destructor copes with by testing what exists. Pipelines and the
 * driver's cache are read from the store at the start and written back on request and at
 * destruction.
 */
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

#include <algorithm>
#include <optional>
#include <span>

#include "engine/core/Log.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/HeadsetBinding.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/SurfaceSource.h"
#include "engine/gpu/vulkan/DeviceFeatures.h"
#include "engine/gpu/vulkan/DriverChecks.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/LinearAllocationBuffer.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/RenderPassCache.h"
#include "engine/gpu/vulkan/VulkanInstance.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

void describeDevice(const VkPhysicalDeviceProperties& properties, GpuCapabilities& capabilities) {
    capabilities.deviceName = properties.deviceName;
    capabilities.vendorId = properties.vendorID;
    capabilities.vendor = vendorOf(properties.vendorID);
    capabilities.isSoftware = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;

    const VkPhysicalDeviceLimits& limits = properties.limits;
    capabilities.maxTextureSize2d = limits.maxImageDimension2D;
    capabilities.maxTextureSize3d = limits.maxImageDimension3D;
    // A combined image sampler counts against both limits, so the smaller one holds: 16 samplers
    // and 128 images give 16.
    capabilities.maxSamplersPerStage =
        std::min(limits.maxPerStageDescriptorSamplers, limits.maxPerStageDescriptorSampledImages);
    capabilities.maxStorageImagesPerStage = limits.maxPerStageDescriptorStorageImages;
    capabilities.maxStorageBuffersPerStage = limits.maxPerStageDescriptorStorageBuffers;
    capabilities.maxUniformBufferRange = limits.maxUniformBufferRange;
    capabilities.maxStorageBufferRange = limits.maxStorageBufferRange;
    // One figure for all three axes has to be the smallest: limits of 65535, 65535 and 1024 give
    // 1024.
    capabilities.maxDispatchGroups = std::ranges::min(limits.maxComputeWorkGroupCount);
    capabilities.maxDrawIndirectCount = limits.maxDrawIndirectCount;
}

} // namespace

PlatformDeviceVulkan::PlatformDeviceVulkan() = default;

ResultOf<std::shared_ptr<PlatformDeviceVulkan>> PlatformDeviceVulkan::create(const RenderDeviceParams& params) {
    std::shared_ptr<PlatformDeviceVulkan> device(new PlatformDeviceVulkan);
    if (const Result chosen = device->choosePhysicalDevice(params); !chosen) {
        // The hint works with the capabilities read so far, which are still at their defaults if
        // no device was reached.
        return withDriverHint(device->m_capabilities, chosen.error());
    }
    TRY(device->createLogicalDevice(params));
    device->loadExtensionFunctions();
    device->createParts(params);
    return device;
}

// Saving comes first, as it needs both the database and the driver's cache. The parts made from
// the device go before the device itself. `m_pipelines` is null if `create` stopped early, and
// then nothing is saved.
PlatformDeviceVulkan::~PlatformDeviceVulkan() {
    if (m_pipelines) storePipelines();
    m_pipelines.reset();
    if (m_pipelineCache) vkDestroyPipelineCache(m_device, m_pipelineCache, nullptr);
    m_renderPasses.reset();
    m_fences.reset();
    m_memory.reset();
    if (m_device) vkDestroyDevice(m_device, nullptr);
}

std::shared_ptr<LinearAllocationBuffer> PlatformDeviceVulkan::newLinearAllocationBuffer() {
    std::shared_ptr<PlatformBufferVulkan> page;
    {
        // The lock covers only the list, so creating a new page does not hold up other threads.
        const std::lock_guard lock(m_linearPagesMutex);
        if (!m_linearPages.empty()) {
            page = std::move(m_linearPages.back());
            m_linearPages.pop_back();
        }
    }
    if (!page) {
        // `HostVisible` is a requirement on the page's memory, while `DeviceLocal` is only a
        // preference.
        page = PlatformBufferVulkan::create(*this, {.kind = BufferKind::Uniform,
                                                    .size = LinearAllocationBuffer::kPageBytes,
                                                    .flags = BufferFlags::HostVisible | BufferFlags::DeviceLocal});
    }
    return page ? std::make_shared<LinearAllocationBuffer>(*this, std::move(page)) : nullptr;
}

// The GPU must be done with the page, because the next `newLinearAllocationBuffer` may hand it out
// at once.
void PlatformDeviceVulkan::returnLinearAllocationPage(std::shared_ptr<PlatformBufferVulkan> page) {
    const std::lock_guard lock(m_linearPagesMutex);
    m_linearPages.push_back(std::move(page));
}

// `pages` is declared before the lock and so destroyed after it: the buffers are released with the
// mutex already unlocked. Idle pages have to be dropped before the device goes, since their
// destructors use the device and its allocator.
void PlatformDeviceVulkan::releaseLinearAllocationPages() {
    std::vector<std::shared_ptr<PlatformBufferVulkan>> pages;
    const std::lock_guard lock(m_linearPagesMutex);
    pages.swap(m_linearPages);
}

VkInstance PlatformDeviceVulkan::instance() const {
    return m_instance->handle();
}

const std::vector<std::string>& PlatformDeviceVulkan::instanceExtensions() const {
    return m_instance->extensions();
}

GpuMemoryAllocation PlatformDeviceVulkan::allocateMemory(const GpuMemoryRequest& request) const {
    return m_memory->allocateMemory(request);
}

// The allocation serves one resource, so the caller gives either the buffer or the image, and a
// null handle for the other.
GpuMemoryAllocation PlatformDeviceVulkan::allocateDedicatedMemory(const GpuMemoryRequest& request, VkBuffer buffer,
                                                                  VkImage image) const {
    return m_memory->allocateDedicatedMemory(request, buffer, image);
}

void PlatformDeviceVulkan::freeMemory(const GpuMemoryAllocation& allocation) const {
    m_memory->freeMemory(allocation);
}

VkFormatFeatureFlags PlatformDeviceVulkan::formatFeatures(VkFormat format) const {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);
    // Only optimal tiling counts; a format usable just in linear images or in buffers appears here
    // without features.
    return properties.optimalTilingFeatures;
}

Result PlatformDeviceVulkan::choosePhysicalDevice(const RenderDeviceParams& params) {
    // The loader is checked before the instance is made, which is the first thing to depend on it.
    TRY(checkVulkanLoader(kVulkanApplicationInfo.apiVersion));
    VulkanInstanceDesc instanceDesc{.debugContext = params.debugContext,
                                    .shaderDebugPrintf = settings::shaderDebugPrintfEnabled.get()};
    // Instance extensions can be enabled only at creation, so the needs of the window and the
    // headset have to be known by now.
    if (params.surfaceSource) instanceDesc.windowExtensions = params.surfaceSource->requiredInstanceExtensions();
    if (params.headset) instanceDesc.headsetExtensions = params.headset->getVulkanInstanceExtensions();
    TRY_ASSIGN(m_instance, VulkanInstance::create(instanceDesc));
    // A headset's runtime renders on one device of its own choosing, which the device then has to be.
    m_physicalDevice = params.headset ? params.headset->physicalDevice(m_instance->handle()) : VK_NULL_HANDLE;
    // Also reached when a headset names no device.
    if (!m_physicalDevice) {
        TRY_ASSIGN(m_physicalDevice, selectPhysicalDevice(m_instance->handle()));
    }

    // The structures are linked from `properties` through `vulkan11` to `driver`, so the one query
    // below fills all three.
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceVulkan11Properties vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES, &driver};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &vulkan11};
    vkGetPhysicalDeviceProperties2(m_physicalDevice, &properties);
    logDriverProperties(driver);
    describeDevice(properties.properties, m_capabilities);
    m_capabilities.driverInfo = driver.driverInfo;
    m_capabilities.subgroupSize = vulkan11.subgroupSize;
    m_maxAllocationSize = vulkan11.maxMemoryAllocationSize;
    m_limits = properties.properties.limits;

    // The loader can support a version that the chosen device does not. The capabilities are
    // filled by now, so the message can name the device.
    if (properties.properties.apiVersion < kVulkanApplicationInfo.apiVersion) {
        return Result::internalErrorFmt("{} does not support Vulkan 1.2", m_capabilities.deviceName).logSevere();
    }
    const auto families =
        enumerateVulkan<VkQueueFamilyProperties>(vkGetPhysicalDeviceQueueFamilyProperties, m_physicalDevice);
    const std::optional<QueueChoice> queues = chooseQueues(families);
    if (!queues) return Result::internalError("Failed to get queue").logSevere();
    m_queues = *queues;
    m_queueFamily = m_queues.graphics.family;
    return {};
}

Result PlatformDeviceVulkan::createLogicalDevice(const RenderDeviceParams& params) {
    const DeviceFeatures features(m_physicalDevice);
    // Buffers of every kind are created with the device address usage, so a device without it
    // cannot be used at all.
    if (!features.hasBufferAddresses()) {
        const LocId error = Result::internalErrorFmt("{} lacks buffer device addresses", m_capabilities.deviceName);
        return withDriverHint(m_capabilities, error.logSevere());
    }
    // `loadExtensionFunctions` and `createParts` decide by these capabilities, so they must be
    // filled before either runs.
    features.fillCapabilities(m_capabilities);
    m_features = features.chain().features;
    logInfo("Device {} ray tracing", m_capabilities.supportsRayTracing ? "supports" : "does not support");

    std::vector<const char*> extensions = features.extensions();
    if (params.surfaceSource) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    // `extensions` holds bare pointers into these strings, so the list has to stay alive until the
    // device is created.
    const std::vector<std::string> headsetExtensions =
        params.headset ? params.headset->getVulkanDeviceExtensions() : std::vector<std::string>();
    // Names are compared by content, so an extension that the features already asked for is not
    // listed twice.
    for (const std::string& name : headsetExtensions)
        if (std::ranges::find(extensions, std::string_view(name)) == extensions.end())
            extensions.push_back(name.c_str());

    // The queue infos point at these priorities, which therefore live out here until
    // `vkCreateDevice` has read them.
    std::vector<std::vector<float>> priorities;
    const std::vector<VkDeviceQueueCreateInfo> queues = m_queues.createInfos(priorities);
    const VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                  .pNext = &features.chain(),
                                  .queueCreateInfoCount = uint32_t(queues.size()),
                                  .pQueueCreateInfos = queues.data(),
                                  .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                                  .ppEnabledExtensionNames = extensions.data()};
    const VkResult result = vkCreateDevice(m_physicalDevice, &info, nullptr, &m_device);
    if (result == VK_SUCCESS) {
        // Copied as strings, because some of the pointers end with `headsetExtensions`.
        m_deviceExtensions.assign(extensions.begin(), extensions.end());
        return checkQueuesFound(m_queues, [this](const QueueSlot& slot) { return queue(slot); }, m_capabilities);
    }

    MORVANE_FAIL("Unable to create Vulkan device");
    for (const char* name : extensions)
        logInfo("  Requested extension: {}", name);
    return Result::internalErrorFmt("Unable to create the Vulkan device. vkCreateDevice() returned error code {}",
                                    result);
}

VkQueue PlatformDeviceVulkan::queue(const QueueSlot& slot) const {
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(m_device, slot.family, slot.index, &queue);
    return queue;
}

// Compute and transfer queues are optional and skipped when absent, but the graphics queue is
// always checked. `queueOf` does the lookup, so the check itself needs no device handle.
Result checkQueuesFound(const QueueChoice& queues, const std::function<VkQueue(const QueueSlot&)>& queueOf,
                        const GpuCapabilities& device) {
    for (const std::optional<QueueSlot>& slot : {std::optional(queues.graphics), queues.compute, queues.transfer}) {
        if (slot && !queueOf(*slot)) {
            MORVANE_FAIL("Failed to get queue");
            return withDriverHint(device, Result::internalError("Failed to get queue").logSevere());
        }
    }
    return {};
}

void PlatformDeviceVulkan::loadExtensionFunctions() {
    ExtensionFunctions& functions = m_extensionFunctions;
    // Device functions come straight from the driver without the loader's dispatch, and are valid
    // for this device only.
    const auto deviceFunction = [this]<class Function>(Function& out, const char* name) {
        out = reinterpret_cast<Function>(vkGetDeviceProcAddr(m_device, name));
    };
    const auto instanceFunction = [this]<class Function>(Function& out, const char* name) {
        out = m_instance->function<Function>(name);
    };
    instanceFunction(functions.beginLabel, "vkCmdBeginDebugUtilsLabelEXT");
    instanceFunction(functions.endLabel, "vkCmdEndDebugUtilsLabelEXT");
    // From here on, functions are looked up only if the device has the feature, so code that calls
    // them has to know that it is on.
    if (std::ranges::find(m_deviceExtensions, VK_EXT_CALIBRATED_TIMESTAMPS_EXTENSION_NAME) !=
        m_deviceExtensions.end()) {
        instanceFunction(functions.getCalibrateableTimeDomains, "vkGetPhysicalDeviceCalibrateableTimeDomainsEXT");
        deviceFunction(functions.getCalibratedTimestamps, "vkGetCalibratedTimestampsEXT");
    }
    if (m_capabilities.supportsRayTracing) {
        deviceFunction(functions.cmdBuildAccelerationStructures, "vkCmdBuildAccelerationStructuresKHR");
        deviceFunction(functions.cmdWriteAccelerationStructuresProperties,
                       "vkCmdWriteAccelerationStructuresPropertiesKHR");
        deviceFunction(functions.cmdCopyAccelerationStructure, "vkCmdCopyAccelerationStructureKHR");
        deviceFunction(functions.buildAccelerationStructures, "vkBuildAccelerationStructuresKHR");
        deviceFunction(functions.createAccelerationStructure, "vkCreateAccelerationStructureKHR");
        deviceFunction(functions.destroyAccelerationStructure, "vkDestroyAccelerationStructureKHR");
        deviceFunction(functions.getAccelerationStructureBuildSizes, "vkGetAccelerationStructureBuildSizesKHR");
        deviceFunction(functions.getAccelerationStructureDeviceAddress, "vkGetAccelerationStructureDeviceAddressKHR");
        deviceFunction(functions.cmdTraceRays, "vkCmdTraceRaysKHR");
        deviceFunction(functions.getRayTracingShaderGroupHandles, "vkGetRayTracingShaderGroupHandlesKHR");
        deviceFunction(functions.createRayTracingPipelines, "vkCreateRayTracingPipelinesKHR");
    }
    if (m_capabilities.supportsMeshShaders) {
        deviceFunction(functions.drawMeshTasks, "vkCmdDrawMeshTasksEXT");
        deviceFunction(functions.drawMeshTasksIndirect, "vkCmdDrawMeshTasksIndirectEXT");
        deviceFunction(functions.drawMeshTasksIndirectCount, "vkCmdDrawMeshTasksIndirectCountEXT");
    }
    if (m_capabilities.supportsFragmentShadingRate)
        deviceFunction(functions.setFragmentShadingRate, "vkCmdSetFragmentShadingRateKHR");
    if (m_capabilities.usesPageableDeviceMemory)
        instanceFunction(functions.setMemoryPriority, "vkSetDeviceMemoryPriorityEXT");
}

void PlatformDeviceVulkan::createParts(const RenderDeviceParams& params) {
    GpuMemoryConfig memory{.maxAllocationSize = m_maxAllocationSize,
                           .oversubscribeRatio = params.memOversubscribeRatio,
                           .pageMinSizeDivisor = params.memPageMinSizeDivisor,
                           .pageable = m_capabilities.usesPageableDeviceMemory};
    vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &memory.properties);
    // The array has a fixed size, and only its first `memoryHeapCount` entries are valid.
    for (const VkMemoryHeap& heap : std::span(memory.properties.memoryHeaps, memory.properties.memoryHeapCount)) {
        if (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Keeps the largest heap, not the sum: heaps of 8 GiB and 256 MiB give 8 GiB.
            m_capabilities.largestDeviceLocalHeap = std::max(m_capabilities.largestDeviceLocalHeap, heap.size);
        }
    }

    // The pipeline database comes last, because it is handed the whole device and may use the
    // other parts.
    m_memory = std::make_unique<GpuMemoryAllocator>(m_device, memory);
    m_fences = std::make_unique<FencePool>(m_device);
    m_renderPasses = std::make_unique<RenderPassCache>(m_device);
    createPipelineParts(params);
}

void PlatformDeviceVulkan::createPipelineParts(const RenderDeviceParams& params) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(m_physicalDevice, &properties);
    // Names the device and driver whose stored files may be read; the same identity is written
    // with each save.
    m_cacheIdentity.vendorId = properties.vendorID;
    m_cacheIdentity.deviceId = properties.deviceID;
    std::ranges::copy(properties.pipelineCacheUUID, m_cacheIdentity.cacheUuid.begin());

    std::string initialData;
    std::vector<StoredPipeline> stored;
    // Without a folder `m_pipelineStore` stays null, the cache starts empty, and the save
    // functions return at once.
    if (!params.pipelineFolder.empty()) {
        m_pipelineStore = std::make_unique<PipelineStore>(params.pipelineFolder);
        initialData = m_pipelineStore->readDriverCache(m_cacheIdentity);
        stored = m_pipelineStore->readPipelines(m_cacheIdentity);
        logInfo("Pipeline store: {} pipelines of earlier runs, {} bytes of the driver's cache", stored.size(),
                initialData.size());
    }
    VkPipelineCacheCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
                                   .initialDataSize = initialData.size(),
                                   .pInitialData = initialData.data()};
    // Refused data must not cost the start, so the cache is made once more without it. With no
    // initial data a retry would only ask for the same again, hence the second condition.
    if (vkCreatePipelineCache(m_device, &info, nullptr, &m_pipelineCache) != VK_SUCCESS && !initialData.empty()) {
        logInfo("Pipeline store: the driver refused its cache data; it is made again");
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        VULKAN_VERIFY(vkCreatePipelineCache(m_device, &info, nullptr, &m_pipelineCache));
    }
    m_pipelines = std::make_unique<PipelineDatabase>(*this, std::move(stored));
}

// Cheap to call often: with 12 pipelines made at the last save, a count of 12 returns without
// writing, and 15 saves again.
void PlatformDeviceVulkan::storeNewPipelines() {
    if (!m_pipelineStore || !m_pipelines) return;
    const size_t made = m_pipelines->madeCount();
    if (made == m_storedMadeCount) return;
    storePipelines();
}

void PlatformDeviceVulkan::storePipelines() {
    if (!m_pipelineStore) return;
    std::string data;
    size_t size = 0;
    // Vulkan gives the size first and the data in a second call. If the cache grew in between, the
    // second call does not succeed; the data is then dropped, and `write` leaves the old driver
    // file alone.
    if (m_pipelineCache && vkGetPipelineCacheData(m_device, m_pipelineCache, &size, nullptr) == VK_SUCCESS) {
        data.resize(size);
        if (vkGetPipelineCacheData(m_device, m_pipelineCache, &size, data.data()) != VK_SUCCESS) size = 0;
        data.resize(size);
    }
    // The count is read before the list: a pipeline made in between is then saved again next time
    // rather than missed.
    m_storedMadeCount = m_pipelines->madeCount();
    const std::vector<StoredPipeline> pipelines = m_pipelines->pipelinesToStore();
    logInfo("Pipeline store: keeps {} pipelines and {} bytes of the driver's cache", pipelines.size(), data.size());
    m_pipelineStore->write(m_cacheIdentity, pipelines, data);
}

} // namespace morvane
