/*
 * Records one command list: it tracks the layout of each image, breaks off and resumes the render
 * pass around commands that cannot stand in it, and holds what the commands use. The constructor
 * starts the recording, `close` ends it, `reconcileLayouts` puts a fix-up command buffer in front
 * if images are not as assumed, and `publishLayouts` passes the final layouts to later lists.
 * Between `beginRenderPass` and `endRenderPass` the target, area and depth mode stay noted, so
 * that a broken pass can be resumed. The destructor gives the pools back.
 */
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"

#include <algorithm>
#include <iterator>

#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/PlatformRenderTargetVulkan.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

struct Dependency {
    VkPipelineStageFlags sourceStages;
    VkPipelineStageFlags destinationStages;
    VkAccessFlags sourceAccess;
    VkAccessFlags destinationAccess;
};

constexpr VkPipelineStageFlags kTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr VkPipelineStageFlags kCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags kVertex = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
constexpr VkPipelineStageFlags kGraphics = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
constexpr VkPipelineStageFlags kAllCommands = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
constexpr VkAccessFlags kWrites = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT;
constexpr VkAccessFlags kShaderAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
constexpr VkAccessFlags kAnyAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

/// The first row that matches decides.
constexpr struct {
    BarrierFlags flags;
    Dependency dependency;
} kBarriers[] = {
    {BarrierFlags::ShaderRead, {kTransfer | kCompute, kGraphics, kWrites, VK_ACCESS_SHADER_READ_BIT}},
    {BarrierFlags::IndirectArgs,
     {kCompute, kGraphics, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT}},
    {BarrierFlags::ShaderReadWrite, {kTransfer | kCompute | kVertex, kGraphics, kWrites, kShaderAccess}},
    {BarrierFlags::VertexInput,
     {kTransfer | kCompute | kVertex, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, kWrites,
      VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT}},
    {BarrierFlags::HostWrite, {VK_PIPELINE_STAGE_HOST_BIT, kGraphics, VK_ACCESS_HOST_WRITE_BIT, kShaderAccess}},
    {BarrierFlags::GraphicsToCompute,
     {kGraphics, kGraphics | kTransfer | kCompute, kShaderAccess, kShaderAccess | VK_ACCESS_TRANSFER_READ_BIT}},
    {BarrierFlags::Full, {kAllCommands, kAllCommands, kAnyAccess, kAnyAccess}},
};

// Two copies into the same image leave its layout unchanged, so no layout barrier orders their
// writes; this one does.
constexpr Dependency kCopyAfterCopy{kTransfer, kTransfer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
constexpr Dependency kHostReadAfterAll{kAllCommands, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                                       VK_ACCESS_HOST_READ_BIT};

// Both barriers are filled in and the counts pass just one of them: the global one for a null
// buffer, else the one for the whole buffer from offset zero. No queue family gives up ownership.
void recordBarrier(VkCommandBuffer commands, const Dependency& dependency, VkBuffer buffer = VK_NULL_HANDLE) {
    const VkMemoryBarrier global{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                                 .srcAccessMask = dependency.sourceAccess,
                                 .dstAccessMask = dependency.destinationAccess};
    const VkBufferMemoryBarrier ofBuffer{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                         .srcAccessMask = dependency.sourceAccess,
                                         .dstAccessMask = dependency.destinationAccess,
                                         .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                         .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                         .buffer = buffer,
                                         .size = VK_WHOLE_SIZE};
    vkCmdPipelineBarrier(commands, dependency.sourceStages, dependency.destinationStages, 0, buffer ? 0 : 1, &global,
                         buffer ? 1 : 0, &ofBuffer, 0, nullptr);
}

void beginCommands(VkCommandBuffer commands) {
    const VkCommandBufferBeginInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    VULKAN_VERIFY(vkBeginCommandBuffer(commands, &info));
}

} // namespace

// `m_commandPool` has to be set before the body calls `commands()`. The pipeline snapshot is taken
// once, and each pipeline lookup of this list goes through it.
PlatformCommandListVulkan::PlatformCommandListVulkan(PlatformDeviceVulkan& device, CommandPools& pools,
                                                     const std::string& name)
    : m_device(device),
      m_pools(pools),
      m_commandPool(pools.acquireCommandPool()),
      m_fence(std::make_shared<PlatformFenceVulkan>(device)),
      m_pipelineSnapshot(device.pipelines().snapshot()) {
    beginCommands(commands());
    // Null when the debug function is not available. The label stays open over the whole list
    // until `close` ends it.
    if (const auto beginLabel = device.extensionFunctions().beginLabel) {
        const VkDebugUtilsLabelEXT label{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT, .pLabelName = name.c_str()};
        beginLabel(commands(), &label);
    }
}

// The pools go back only here, since the GPU may read the commands and descriptor sets until its
// work has run. The kept resources are released after this body, with the members.
PlatformCommandListVulkan::~PlatformCommandListVulkan() {
    m_fence->markAbandoned();
    m_pools.releaseCommandPool(m_commandPool);
    for (const VkDescriptorPool pool : m_descriptorPools)
        m_pools.releaseDescriptorPool(pool);
}

VkCommandBuffer PlatformCommandListVulkan::commandsOutsidePass() {
    // `m_passTarget` stays set, which is what lets `commandsInsidePass` resume the pass. A second
    // call finds the flag cleared and ends nothing.
    if (std::exchange(m_insidePass, false)) vkCmdEndRenderPass(commands());
    return commands();
}

// Needs a target from `beginRenderPass`. The resumed pass gets no clear values, so what was drawn
// before the break is not cleared; only the depth mode carries over from the first variant.
VkCommandBuffer PlatformCommandListVulkan::commandsInsidePass() {
    if (!m_insidePass) {
        m_device.countPassTakenUp();
        recordBeginRenderPass({.depthReadOnly = m_passDepthReadOnly}, {});
    }
    return commands();
}

VkBuffer PlatformCommandListVulkan::use(const std::shared_ptr<PlatformBufferVulkan>& buffer) {
    keepAlive(buffer);
    return buffer->handle();
}

void PlatformCommandListVulkan::transitionImage(const PlatformTextureVulkan& texture, VkImageLayout layout,
                                                MipRange mips) {
    const std::shared_ptr<PlatformImageVulkan>& image = texture.image();
    const auto found = m_images.find(image.get());
    // The first use records no barrier: it notes the layout as required and current for the whole
    // image, even if `mips` names a part, and `reconcileLayouts` later brings it about.
    if (found == m_images.end()) {
        m_images.emplace(image.get(), ImageUse{image, ImageLayoutState(layout), ImageLayoutState(layout)});
        return;
    }

    ImageLayoutState& current = found->second.current;
    if (current.isUniformly(layout, mips)) return;
    // The copy is needed because `current` is a reference that `set` changes. If all mips were in
    // SHADER_READ_ONLY and only mip 2 goes to TRANSFER_DST, the two states differ at mip 2 alone.
    const ImageLayoutState previous = current;
    current.set(layout, mips);
    ImageBarrierBatch batch;
    batch.add(image->handle(), image->aspect(), image->mipCount(), previous, current);
    batch.record(commandsOutsidePass());
}

void PlatformCommandListVulkan::transitionForCopyTo(const PlatformTextureVulkan& texture, MipRange mips) {
    transitionImage(texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, mips);
    recordBarrier(commandsOutsidePass(), kCopyAfterCopy);
}

bool PlatformCommandListVulkan::isInLayout(const PlatformTextureVulkan& texture, VkImageLayout layout) const {
    const auto found = m_images.find(texture.image().get());
    return found != m_images.end() && found->second.current.isUniformly(layout, texture.mips());
}

void PlatformCommandListVulkan::barrier(BarrierFlags flags, const std::shared_ptr<PlatformBufferVulkan>& buffer) {
    // Combined flags get one row only, and flags that match no row record nothing.
    const auto row = std::ranges::find_if(kBarriers, [flags](const auto& entry) { return hasAny(flags, entry.flags); });
    if (row == std::end(kBarriers)) return;
    recordBarrier(commandsOutsidePass(), row->dependency, buffer ? use(buffer) : VK_NULL_HANDLE);
}

void PlatformCommandListVulkan::beginRenderPass(const std::shared_ptr<PlatformRenderTargetVulkan>& target,
                                                RenderPassVariant variant, std::span<const VkClearValue> clearValues,
                                                const PixelRect& area) {
    // Closes the previous pass while its state is still in place, before the new target overwrites
    // it.
    endRenderPass();
    keepAlive(target);
    m_passTarget = target.get();
    m_passDepthReadOnly = variant.depthReadOnly;
    m_passArea = area;
    recordBeginRenderPass(variant, clearValues);
}

void PlatformCommandListVulkan::endRenderPass() {
    // Ends the pass if it is open. Clearing the target afterwards also covers a pass that was
    // broken off and never resumed.
    commandsOutsidePass();
    m_passTarget = nullptr;
}

void PlatformCommandListVulkan::recordBeginRenderPass(RenderPassVariant variant,
                                                      std::span<const VkClearValue> clearValues) {
    // The transitions come before `vkCmdBeginRenderPass`, because layout barriers of this kind
    // cannot be recorded within the pass. `m_insidePass` is still false here, so they break
    // nothing off.
    for (const auto& color : m_passTarget->colorTextures()) {
        transitionImage(*color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, color->mip(0));
    }
    if (const auto& depth = m_passTarget->depthTexture()) transitionImage(*depth, variant.depthLayout(), depth->mip(0));

    const VkRenderPassBeginInfo info{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = m_device.renderPasses().get(m_passTarget->shape(), variant),
        .framebuffer = m_passTarget->framebuffer(),
        .renderArea = {.offset = {m_passArea.x0, m_passArea.y0}, .extent = {m_passArea.width(), m_passArea.height()}},
        .clearValueCount = static_cast<uint32_t>(clearValues.size()),
        .pClearValues = clearValues.data()};
    vkCmdBeginRenderPass(commands(), &info, VK_SUBPASS_CONTENTS_INLINE);
    m_device.countPassBegun();
    m_insidePass = true;
}

VkPipeline PlatformCommandListVulkan::graphicsPipeline(const std::shared_ptr<PlatformProgramVulkan>& program,
                                                       const PipelineKey& key) {
    keepAlive(program);
    return m_device.pipelines().find(*program, key, m_pipelineSnapshot);
}

VkPipeline PlatformCommandListVulkan::computePipeline(const std::shared_ptr<PlatformProgramVulkan>& program) {
    keepAlive(program);
    return m_device.pipelines().find(*program, {.programId = program->id()}, m_pipelineSnapshot);
}

VkDescriptorSet PlatformCommandListVulkan::allocateDescriptorSet(VkDescriptorSetLayout layout) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    const auto allocateFrom = [&](VkDescriptorPool pool) {
        const VkDescriptorSetAllocateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                               .descriptorPool = pool,
                                               .descriptorSetCount = 1,
                                               .pSetLayouts = &layout};
        return vkAllocateDescriptorSets(m_device.handle(), &info, &set);
    };
    // A full pool is expected, so this failure is not reported. Only the newest pool is tried;
    // older ones had already refused a set when it was added.
    if (!m_descriptorPools.empty() && allocateFrom(m_descriptorPools.back()) == VK_SUCCESS) return set;

    // The pool enters the list before its first use, so that the destructor returns it. Failing
    // with a fresh pool is fatal.
    if (!VULKAN_VERIFY(allocateFrom(m_descriptorPools.emplace_back(m_pools.acquireDescriptorPool())))) {
        MORVANE_FATAL("Unable to allocate a descriptor set");
    }
    return set;
}

bool PlatformCommandListVulkan::close() {
    // The pass has to end first: the host barrier and the end of the label belong outside it.
    endRenderPass();
    // A fence alone does not make the work's results visible to the CPU.
    recordBarrier(commands(), kHostReadAfterAll);
    if (const auto endLabel = m_device.extensionFunctions().endLabel) endLabel(commands());
    return VULKAN_VERIFY(vkEndCommandBuffer(commands()));
}

// For an image last submitted in TRANSFER_DST that this list first used as SHADER_READ_ONLY, the
// fix-up buffer holds that one transition and runs before the main commands. If all images match,
// the main buffer goes alone.
std::vector<VkCommandBuffer> PlatformCommandListVulkan::reconcileLayouts() {
    ImageBarrierBatch batch;
    for (const auto& [image, use] : m_images) {
        batch.add(image->handle(), image->aspect(), image->mipCount(), image->submittedState, use.required);
    }
    if (batch.empty()) return {commands()};

    beginCommands(m_commandPool.fixUp);
    batch.record(m_commandPool.fixUp);
    VULKAN_VERIFY(vkEndCommandBuffer(m_commandPool.fixUp));
    return {m_commandPool.fixUp, commands()};
}

void PlatformCommandListVulkan::publishLayouts() const {
    // The next list to be reconciled compares against these states, so publishing must follow the
    // order of submission.
    for (const auto& [image, use] : m_images)
        use.image->submittedState = use.current;
}

} // namespace morvane
