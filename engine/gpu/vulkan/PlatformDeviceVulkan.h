#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/vulkan/PipelineStore.h"
#include "engine/gpu/vulkan/QueueFamilies.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class FencePool;
class GpuMemoryAllocator;
struct GpuMemoryAllocation;
struct GpuMemoryRequest;
class LinearAllocationBuffer;
class PlatformBufferVulkan;
class PipelineDatabase;
class PipelineStore;
class RenderPassCache;
class VulkanInstance;
struct RenderDeviceParams;

/// The logical device, and what its resources need until the last of them has gone. Its own state is fixed after
/// creation; its parts have their own locks.
class PlatformDeviceVulkan : public std::enable_shared_from_this<PlatformDeviceVulkan> {
public:
    /// Null where the device lacks the extension, or the capability that the group needs.
    struct ExtensionFunctions {
        PFN_vkCmdBeginDebugUtilsLabelEXT beginLabel = nullptr;
        PFN_vkCmdEndDebugUtilsLabelEXT endLabel = nullptr;
        /// With calibrated timestamps.
        PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsEXT getCalibrateableTimeDomains = nullptr;
        PFN_vkGetCalibratedTimestampsEXT getCalibratedTimestamps = nullptr;
        /// With `GpuCapabilities::supportsRayTracing`.
        PFN_vkCmdBuildAccelerationStructuresKHR cmdBuildAccelerationStructures = nullptr;
        PFN_vkCmdWriteAccelerationStructuresPropertiesKHR cmdWriteAccelerationStructuresProperties = nullptr;
        PFN_vkCmdCopyAccelerationStructureKHR cmdCopyAccelerationStructure = nullptr;
        PFN_vkBuildAccelerationStructuresKHR buildAccelerationStructures = nullptr;
        PFN_vkCreateAccelerationStructureKHR createAccelerationStructure = nullptr;
        PFN_vkDestroyAccelerationStructureKHR destroyAccelerationStructure = nullptr;
        PFN_vkGetAccelerationStructureBuildSizesKHR getAccelerationStructureBuildSizes = nullptr;
        PFN_vkGetAccelerationStructureDeviceAddressKHR getAccelerationStructureDeviceAddress = nullptr;
        PFN_vkCmdTraceRaysKHR cmdTraceRays = nullptr;
        PFN_vkGetRayTracingShaderGroupHandlesKHR getRayTracingShaderGroupHandles = nullptr;
        PFN_vkCreateRayTracingPipelinesKHR createRayTracingPipelines = nullptr;
        /// With `GpuCapabilities::supportsMeshShaders`.
        PFN_vkCmdDrawMeshTasksEXT drawMeshTasks = nullptr;
        PFN_vkCmdDrawMeshTasksIndirectEXT drawMeshTasksIndirect = nullptr;
        PFN_vkCmdDrawMeshTasksIndirectCountEXT drawMeshTasksIndirectCount = nullptr;
        /// With `GpuCapabilities::supportsFragmentShadingRate`.
        PFN_vkCmdSetFragmentShadingRateKHR setFragmentShadingRate = nullptr;
        /// With `GpuCapabilities::usesPageableDeviceMemory`.
        PFN_vkSetDeviceMemoryPriorityEXT setMemoryPriority = nullptr;
    };

    static ResultOf<std::shared_ptr<PlatformDeviceVulkan>> create(const RenderDeviceParams& params);
    ~PlatformDeviceVulkan();

    VkDevice handle() const { return m_device; }
    VkInstance instance() const;
    VkPhysicalDevice physicalDevice() const { return m_physicalDevice; }
    /// Of the graphics queue.
    uint32_t queueFamily() const { return m_queueFamily; }
    /// The queues that the device was created with.
    const QueueChoice& queues() const { return m_queues; }
    /// One of `queues`.
    VkQueue queue(const QueueSlot& slot) const;
    const std::vector<std::string>& instanceExtensions() const;
    const std::vector<std::string>& deviceExtensions() const { return m_deviceExtensions; }

    const VkPhysicalDeviceLimits& limits() const { return m_limits; }
    /// Every feature that the device has is enabled.
    const VkPhysicalDeviceFeatures& features() const { return m_features; }
    const GpuCapabilities& capabilities() const { return m_capabilities; }
    const ExtensionFunctions& extensionFunctions() const { return m_extensionFunctions; }

    /// For optimal tiling.
    VkFormatFeatureFlags formatFeatures(VkFormat format) const;

    GpuMemoryAllocator& memory() const { return *m_memory; }
    /// Every buffer's and texture's memory comes from these, and goes back through `freeMemory` exactly once.
    GpuMemoryAllocation allocateMemory(const GpuMemoryRequest& request) const;
    GpuMemoryAllocation allocateDedicatedMemory(const GpuMemoryRequest& request, VkBuffer buffer, VkImage image) const;
    void freeMemory(const GpuMemoryAllocation& allocation) const;
    FencePool& fences() const { return *m_fences; }
    /// A page for uniform data with nothing in it yet: the page given back last, or a new one. Null when there is no
    /// memory for one.
    std::shared_ptr<LinearAllocationBuffer> newLinearAllocationBuffer();
    /// Where a page goes once its last owner lets go.
    void returnLinearAllocationPage(std::shared_ptr<PlatformBufferVulkan> page);
    /// The pooled pages hold the device, so its owner lets them go once nothing submitted runs any more.
    void releaseLinearAllocationPages();
    PipelineDatabase& pipelines() const { return *m_pipelines; }
    RenderPassCache& renderPasses() const { return *m_renderPasses; }
    /// The driver's cache that pipelines are made with, read at creation and written at destruction when the
    /// parameters name a folder for it.
    VkPipelineCache pipelineCache() const { return m_pipelineCache; }

    /// How many times a command list has broken off a render pass for work outside it, such as a copy or a barrier,
    /// and taken it up again, since the device was made. Each time the pass stores and loads its attachments once
    /// more, which a tiled or a software device pays for in full.
    uint64_t passesTakenUp() const { return m_passesTakenUp.load(std::memory_order_relaxed); }
    void countPassTakenUp() const { m_passesTakenUp.fetch_add(1, std::memory_order_relaxed); }
    /// How many render passes command lists have begun since the device was made, those taken up again among them.
    uint64_t passesBegun() const { return m_passesBegun.load(std::memory_order_relaxed); }
    void countPassBegun() const { m_passesBegun.fetch_add(1, std::memory_order_relaxed); }

    /// Writes the store when pipelines were made since the last write, so that a process that ends without its
    /// shutdown, as on a signal, keeps them for the next run.
    void storeNewPipelines();

private:
    PlatformDeviceVulkan();

    Result choosePhysicalDevice(const RenderDeviceParams& params);
    Result createLogicalDevice(const RenderDeviceParams& params);
    void loadExtensionFunctions();
    void createParts(const RenderDeviceParams& params);
    void createPipelineParts(const RenderDeviceParams& params);
    void storePipelines();

    std::unique_ptr<VulkanInstance> m_instance;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    uint32_t m_queueFamily = 0;
    QueueChoice m_queues;
    uint64_t m_maxAllocationSize = 0;
    VkPhysicalDeviceLimits m_limits{};
    VkPhysicalDeviceFeatures m_features{};
    GpuCapabilities m_capabilities;
    ExtensionFunctions m_extensionFunctions;
    std::vector<std::string> m_deviceExtensions;

    std::unique_ptr<GpuMemoryAllocator> m_memory;
    std::unique_ptr<FencePool> m_fences;
    std::unique_ptr<PipelineDatabase> m_pipelines;
    std::unique_ptr<RenderPassCache> m_renderPasses;
    std::unique_ptr<PipelineStore> m_pipelineStore;
    /// The database's count of made pipelines at the last write.
    size_t m_storedMadeCount = 0;
    DriverCacheIdentity m_cacheIdentity;
    VkPipelineCache m_pipelineCache = VK_NULL_HANDLE;
    mutable std::atomic<uint64_t> m_passesTakenUp = 0;
    mutable std::atomic<uint64_t> m_passesBegun = 0;
    std::mutex m_linearPagesMutex;
    /// The page given back last at the end.
    std::vector<std::shared_ptr<PlatformBufferVulkan>> m_linearPages;
};

/// Fails, as the device's creation does, when `queueOf` finds no queue for one of `queues` on the device just made.
Result checkQueuesFound(const QueueChoice& queues, const std::function<VkQueue(const QueueSlot&)>& queueOf,
                        const GpuCapabilities& device);

} // namespace morvane
