#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gpu/GpuCommandContext.h"
#include "engine/gpu/PixelRect.h"
#include "engine/gpu/vulkan/CommandPools.h"
#include "engine/gpu/vulkan/ImageLayoutState.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/RenderPassCache.h"

namespace morvane {

class PlatformBufferVulkan;
class PlatformFenceVulkan;
class PlatformImageVulkan;
class PlatformRenderTargetVulkan;
class PlatformTextureVulkan;

/// A command buffer with all that its commands use. It lives from the opening of its context until its work has run,
/// and that is the only thing that defers the destruction of resources.
///
/// It does not know in which layouts it will find its images. It assumes what the first use of each needs, and
/// submission makes that true.
class PlatformCommandListVulkan {
public:
    PlatformCommandListVulkan(PlatformDeviceVulkan& device, CommandPools& pools, const std::string& name);
    ~PlatformCommandListVulkan();
    PlatformCommandListVulkan(const PlatformCommandListVulkan&) = delete;
    PlatformCommandListVulkan& operator=(const PlatformCommandListVulkan&) = delete;

    PlatformDeviceVulkan& device() const { return m_device; }
    const std::shared_ptr<PlatformFenceVulkan>& fence() const { return m_fence; }

    /// The command buffer, for commands that are allowed anywhere.
    VkCommandBuffer commands() const { return m_commandPool.commands; }
    /// For copies, barriers and dispatches: it breaks off the render pass, if one is open.
    VkCommandBuffer commandsOutsidePass();
    /// For draws: it takes the render pass up again, if it was broken off.
    VkCommandBuffer commandsInsidePass();

    template <class Resource>
    void keepAlive(const std::shared_ptr<Resource>& resource) {
        if (resource) m_keepAlive.try_emplace(resource.get(), resource);
    }
    /// For objects that their address does not tell apart.
    void retain(std::shared_ptr<const void> object) { m_retained.push_back(std::move(object)); }

    /// Keeps the buffer alive and gives its handle.
    VkBuffer use(const std::shared_ptr<PlatformBufferVulkan>& buffer);

    /// Also keeps the image alive. `mips` counts as the image does.
    void transitionImage(const PlatformTextureVulkan& texture, VkImageLayout layout, MipRange mips);
    /// To `TRANSFER_DST`, and after earlier copies to it even when no layout changes.
    void transitionForCopyTo(const PlatformTextureVulkan& texture, MipRange mips);
    /// False while the list has not used the image.
    bool isInLayout(const PlatformTextureVulkan& texture, VkImageLayout layout) const;

    /// Covers all memory when `buffer` is null.
    void barrier(BarrierFlags flags, const std::shared_ptr<PlatformBufferVulkan>& buffer);

    /// `clearValues` has one entry for each attachment. The pass clears and draws only `area`, and so does every
    /// part of it taken up again after a break.
    void beginRenderPass(const std::shared_ptr<PlatformRenderTargetVulkan>& target, RenderPassVariant variant,
                         std::span<const VkClearValue> clearValues, const PixelRect& area);
    void endRenderPass();

    /// The pipeline of a draw, found or made. Also keeps the program alive.
    VkPipeline graphicsPipeline(const std::shared_ptr<PlatformProgramVulkan>& program, const PipelineKey& key);
    /// The pipeline of a dispatch, whose key is the program alone. Also keeps the program alive.
    VkPipeline computePipeline(const std::shared_ptr<PlatformProgramVulkan>& program);
    VkDescriptorSet allocateDescriptorSet(VkDescriptorSetLayout layout);

    /// Ends the recording.
    bool close();
    /// These two are called under the queue's submit lock: the first gives the command buffers to submit, and after
    /// they were submitted the second notes the layouts in which they leave their images.
    std::vector<VkCommandBuffer> reconcileLayouts();
    void publishLayouts() const;

private:
    struct ImageUse {
        std::shared_ptr<PlatformImageVulkan> image;
        ImageLayoutState required;
        ImageLayoutState current;
    };

    void recordBeginRenderPass(RenderPassVariant variant, std::span<const VkClearValue> clearValues);

    PlatformDeviceVulkan& m_device;
    CommandPools& m_pools;
    CommandPool m_commandPool;
    std::vector<VkDescriptorPool> m_descriptorPools;
    std::shared_ptr<PlatformFenceVulkan> m_fence;
    PipelineDatabase::Snapshot m_pipelineSnapshot;

    std::unordered_map<const void*, std::shared_ptr<const void>> m_keepAlive;
    std::vector<std::shared_ptr<const void>> m_retained;
    std::unordered_map<const PlatformImageVulkan*, ImageUse> m_images;

    const PlatformRenderTargetVulkan* m_passTarget = nullptr;
    bool m_passDepthReadOnly = false;
    PixelRect m_passArea;
    bool m_insidePass = false;
};

} // namespace morvane
