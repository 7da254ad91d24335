/*
 * Records draws, clears and blits into a Vulkan command list. The setters keep their values in
 * DrawState, and a draw turns them into a pipeline key, gets the pipeline, applies the shader
 * inputs and binds what it needs. beginRenderPass must come before the draws and sets viewports
 * and scissors back to the whole target. A draw whose state is incomplete is dropped. Clears and
 * blits need no DrawState: they transition their images and then record the transfer.
 */
#include "engine/gpu/RenderCommandContext.h"

#include <algorithm>
#include <cstring>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/Technique.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/PlatformRenderTargetVulkan.h"
#include "engine/gpu/vulkan/ShaderInputs.h"
#include "engine/gpu/vulkan/VulkanFormats.h"

namespace morvane {

struct RenderCommandContext::DrawState {
    // Not owned: the program has to live as long as draws may use it. While it is null, draws are
    // dropped.
    const ShaderProgram* program = nullptr;
    // Starts as a copy of the program's states and may be edited before a draw, so the program
    // itself stays unchanged.
    RenderState renderState;

    bool reversedDepth = false;
    bool depthReadOnly = false;
    /// Bit i for each colour attachment i of the pass.
    uint32_t colorAttachmentMask = 0;
    std::vector<PixelRect> viewports;
    // May hold fewer entries than the viewports; the last one then serves the remaining viewports.
    std::vector<PixelRect> scissors;
    // The scissors are cut to this area, which lies within the target.
    PixelRect passArea;
    // Set by setScissors, and through it by setViewports; cleared when the next draw records both
    // lists.
    bool viewportsChanged = false;

    // Shared, so the buffer stays alive here even if its owner moves on to another one. Draws use
    // this buffer until setVertexBuffer is called again.
    std::shared_ptr<PlatformBufferVulkan> vertexBuffer;
    // Null means that the draw fetches no vertices and needs no vertex buffer.
    const VertexFormat* vertexFormat = nullptr;
    std::shared_ptr<PlatformBufferVulkan> indexBuffer;
    VkIndexType indexType = VK_INDEX_TYPE_UINT32;
    /// Some drivers, Mesa's software one among them, go on reading a counted draw's count buffer for the plain
    /// indirect draws recorded after it, which then draw nothing. Once a counted draw is recorded, the plain ones
    /// pass a count buffer of their own.
    bool countedDrawRecorded = false;

    PipelineKey pipelineKey(const RenderTarget& target, PrimitiveTopology topology) const;
    void recordViewports(VkCommandBuffer commands, const RenderTarget& target);
};

namespace {

// The GPU reads the engine's struct straight from the buffer, and the plain indirect draws use its
// size as their stride.
static_assert(sizeof(DrawIndexedIndirectCommand) == sizeof(VkDrawIndexedIndirectCommand));

// Copies the bits unconverted, so one type serves float and integer formats. The texture's format
// decides how the GPU reads them.
VkClearColorValue toVkClearColor(const ClearColor& color) {
    return std::bit_cast<VkClearColorValue>(color.bits);
}

// Reversed depth puts the near plane at 1 and the far one at 0, so "closer" turns from less into
// greater. Tests without a direction, such as equality, stay the same.
CompareFunction mirrored(CompareFunction function) {
    switch (function) {
        case CompareFunction::kLessEqual: return CompareFunction::kGreaterEqual;
        case CompareFunction::kGreaterEqual: return CompareFunction::kLessEqual;
        case CompareFunction::kLess: return CompareFunction::kGreater;
        case CompareFunction::kGreater: return CompareFunction::kLess;
        default: return function;
    }
}

// Clamps the corners one by one and keeps their order, so a mirrored rectangle stays mirrored. On
// a texture 100 wide, x from 120 to 150 becomes 100 to 100, which blitTexture then skips.
PixelRect clampedTo(const PixelRect& rect, uint32_t width, uint32_t height) {
    const PixelRect whole = PixelRect::ofSize(width, height);
    return {std::clamp(rect.x0, 0, whole.x1), std::clamp(rect.y0, 0, whole.y1), std::clamp(rect.x1, 0, whole.x1),
            std::clamp(rect.y1, 0, whole.y1)};
}

// Needs an area whose corners are in order, as std::clamp requires. A rectangle outside it
// collapses to nothing: x from 0 to 50 within 100 to 200 gives 100 to 100.
PixelRect within(const PixelRect& rect, const PixelRect& area) {
    return {std::clamp(rect.x0, area.x0, area.x1), std::clamp(rect.y0, area.y0, area.y1),
            std::clamp(rect.x1, area.x0, area.x1), std::clamp(rect.y1, area.y0, area.y1)};
}

/// Corners that are the wrong way round mirror the picture.
PixelRect blitRegion(const PixelRect& rect, const Texture& texture) {
    // A rectangle without width or height stands for the whole texture, so a default PixelRect
    // does too. The test comes before clamping, so a rectangle that lies outside is not taken for
    // the whole.
    if (rect.x0 == rect.x1 || rect.y0 == rect.y1) return PixelRect::ofSize(texture.width(), texture.height());
    return clampedTo(rect, texture.width(), texture.height());
}

VkOffset3D farCorner(const Texture& texture, uint32_t level) {
    const auto extent = [level](uint32_t size) { return static_cast<int32_t>(mipExtent(size, level)); };
    return {extent(texture.width()), extent(texture.height()), extent(texture.depth())};
}

/// The size of a blit's side, negative where it mirrors.
VkExtent3D blitExtent(const VkOffset3D (&corners)[2]) {
    return {static_cast<uint32_t>(corners[1].x - corners[0].x), static_cast<uint32_t>(corners[1].y - corners[0].y),
            static_cast<uint32_t>(corners[1].z - corners[0].z)};
}

/// Whether a blit moves texels as they are: one format, one size on both sides, nothing mirrored.
bool isPlainCopy(const Texture& source, const Texture& destination, const VkImageBlit& region) {
    const auto& from = region.srcOffsets;
    const auto& to = region.dstOffsets;
    // Two sides mirrored alike would pass the size test below, but a copy cannot express corners
    // that run backwards.
    const bool forwards = from[1].x > from[0].x && from[1].y > from[0].y && from[1].z > from[0].z;
    // Compares signed sizes, so the position is free: x from 0 to 64 matches 32 to 96 but not 64
    // to 0.
    const bool sameSize = from[1].x - from[0].x == to[1].x - to[0].x && from[1].y - from[0].y == to[1].y - to[0].y &&
                          from[1].z - from[0].z == to[1].z - to[0].z;
    return forwards && sameSize && source.format() == destination.format() && destination.samples() <= 1 &&
           region.srcSubresource.layerCount == region.dstSubresource.layerCount;
}

/// Both sides of `region` count their mip levels as their images do.
void recordBlit(PlatformCommandListVulkan& list, const Texture& source, const Texture& destination,
                const VkImageBlit& region) {
    const VkFormatFeatureFlags sourceFeatures = list.device().formatFeatures(toVkFormat(source.format()));
    const VkFormatFeatureFlags destinationFeatures = list.device().formatFeatures(toVkFormat(destination.format()));
    // Vulkan allows a blit only between formats with these features. The check also comes before
    // the plain copy, so a pair that fails it is not copied either.
    if (!MORVANE_VERIFY(
            (sourceFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) && (destinationFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT),
            "The device cannot blit {} to {}", pixelFormatInfo(source.format()).name,
            pixelFormatInfo(destination.format()).name)) {
        return;
    }
    // Vulkan demands nearest filtering for depth formats, and linear filtering needs the source
    // format's support.
    const bool filters = (sourceFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) &&
                         !pixelFormatInfo(source.format()).isDepth();

    const PlatformTextureVulkan& from = *source.platform();
    const PlatformTextureVulkan& to = *destination.platform();
    // Both transitions have to come before the transfer, which names these layouts. They cover one
    // level each, so generateMipmaps can read and write two levels of the same image.
    list.transitionImage(from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, {region.srcSubresource.mipLevel, 1});
    list.transitionForCopyTo(to, {region.dstSubresource.mipLevel, 1});
    if (isPlainCopy(source, destination, region)) {
        // The same texels: a software device copies them many times faster than it blits.
        const VkImageCopy copy{.srcSubresource = region.srcSubresource,
                               .srcOffset = region.srcOffsets[0],
                               .dstSubresource = region.dstSubresource,
                               .dstOffset = region.dstOffsets[0],
                               .extent = blitExtent(region.srcOffsets)};
        vkCmdCopyImage(list.commandsOutsidePass(), from.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       to.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        return;
    }
    vkCmdBlitImage(list.commandsOutsidePass(), from.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   to.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region,
                   filters ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

} // namespace

// Built anew for each draw from the current state, so edits through renderState() count from the
// next draw on. The changes below touch the key alone and leave the stored state as the caller set
// it.
PipelineKey RenderCommandContext::DrawState::pipelineKey(const RenderTarget& target, PrimitiveTopology topology) const {
    PipelineKey key{.programId = program->platformProgram()->id(),
                    .vertexFormat = vertexFormat,
                    .topology = topology,
                    .viewportCount = static_cast<uint32_t>(viewports.size()),
                    .renderPass = target.platformTarget()->basicPass(),
                    .colorAttachmentMask = colorAttachmentMask,
                    .sampleCount = target.samples(),
                    .raster = renderState.raster,
                    .depth = renderState.depth,
                    .blend = renderState.blend};
    if (reversedDepth) key.depth.depthCompare = mirrored(key.depth.depthCompare);
    // A pass with read-only depth must not write it, whatever the program's states say.
    if (depthReadOnly) key.depth.depthWriteEnable = false;
    // Vulkan cannot blend integer formats. The first colour texture decides for the whole pass.
    if (key.colorAttachmentMask != 0 && pixelFormatInfo(target.colorTextureList().front()->format()).isInteger())
        key.blend.blendEnable = 0;
    return key;
}

void RenderCommandContext::DrawState::recordViewports(VkCommandBuffer commands, const RenderTarget& target) {
    // Clears the flag while testing it, so draws without a change in between record nothing here.
    if (!std::exchange(viewportsChanged, false)) return;
    std::vector<VkViewport> vkViewports;
    std::vector<VkRect2D> vkScissors;
    for (size_t index = 0; index < viewports.size(); ++index) {
        // Vulkan has no empty viewport, so a pixel stands in for it and its scissor hides that.
        const bool hidden = viewports[index].empty();
        const PixelRect view = hidden ? PixelRect::ofSize(1, 1) : viewports[index];
        // With four viewports and one scissor, viewport 2 takes scissor min(2, 0) = 0. Cutting to
        // the pass area also keeps the offsets from being negative, which Vulkan forbids for
        // scissors.
        const PixelRect scissor =
            hidden ? PixelRect{} : within(scissors[std::min(index, scissors.size() - 1)], passArea);
        vkViewports.push_back({static_cast<float>(view.x0), static_cast<float>(view.y0),
                               static_cast<float>(view.width()), static_cast<float>(view.height()), 0.0f, 1.0f});
        vkScissors.push_back({{scissor.x0, scissor.y0}, {scissor.width(), scissor.height()}});
    }
    // The count must equal the pipeline's viewportCount; pipelineKey takes that from the same
    // list.
    vkCmdSetViewport(commands, 0, static_cast<uint32_t>(vkViewports.size()), vkViewports.data());
    vkCmdSetScissor(commands, 0, static_cast<uint32_t>(vkScissors.size()), vkScissors.data());
}

RenderCommandContext::RenderCommandContext(RenderDevice& device, std::string name)
    : ComputeCommandContext(device, std::move(name)), m_draw(std::make_unique<DrawState>()) {}

RenderCommandContext::~RenderCommandContext() = default;

// A pass that is still open is reported and closed first. The target is kept by pointer, so it has
// to live until endRenderPass.
void RenderCommandContext::beginRenderPass(const RenderTarget& target, const RenderPassDesc& desc) {
    if (!MORVANE_VERIFY(!m_currentRenderTarget, "A render pass is already open")) endRenderPass();
    const size_t colorCount = target.colorTextureList().size();
    RenderPassVariant variant{.clearColor = colorCount > 0 && hasAny(desc.clear, ClearFlags::Color),
                              .clearDepth = target.depthTextureRaw() && hasAny(desc.clear, ClearFlags::Depth)};
    // Clearing writes depth, so a pass that clears it cannot be read-only; the clear wins.
    variant.depthReadOnly = target.depthTextureRaw() && desc.depthReadOnly && !variant.clearDepth;

    m_currentRenderTarget = &target;
    m_draw->reversedDepth = desc.reversedDepth;
    m_draw->depthReadOnly = variant.depthReadOnly;
    // Two colour textures give (1 << 2) - 1 = 3. A depth-only target gives 0, at which pipelineKey
    // leaves the colour format alone.
    m_draw->colorAttachmentMask = (1u << colorCount) - 1;
    const PixelRect whole = PixelRect::ofSize(target.width(), target.height());
    // An empty area means the whole target.
    m_draw->passArea = desc.area.empty() ? whole : within(desc.area, whole);
    // Runs before the early return, so an empty target replaces the previous pass's viewports as
    // well. No Vulkan pass begins for such a target, and applyGraphicsState drops its draws.
    setViewport(whole);
    if (target.empty()) return;

    // Value-initialised, so a colour attachment without a given clear colour is cleared to zero.
    std::vector<VkClearValue> clearValues(colorCount);
    for (size_t index = 0; index < std::min(colorCount, desc.clearColors.size()); ++index) {
        clearValues[index].color = toVkClearColor(desc.clearColors[index]);
    }
    // Clear values are matched by attachment index, so depth follows all the colours. The value is
    // the far plane: 0 when depth is reversed, else 1.
    if (target.depthTextureRaw()) clearValues.push_back({.depthStencil = {.depth = desc.reversedDepth ? 0.0f : 1.0f}});
    list().beginRenderPass(target.platformTarget(), variant, clearValues, m_draw->passArea);
}

// Forgetting the target makes applyGraphicsState refuse draws until the next beginRenderPass.
void RenderCommandContext::endRenderPass() {
    list().endRenderPass();
    m_currentRenderTarget = nullptr;
}

void RenderCommandContext::setViewports(std::span<const PixelRect> rectangles) {
    if (!MORVANE_VERIFY(!rectangles.empty())) return;
    m_draw->viewports.assign(rectangles.begin(), rectangles.end());
    // Replaces the scissors too, so narrower ones have to be set after the viewports.
    setScissors(rectangles);
}

PixelRect RenderCommandContext::passArea() const {
    return m_draw->passArea;
}

uint32_t RenderCommandContext::viewportCount() const {
    return static_cast<uint32_t>(m_draw->viewports.size());
}

void RenderCommandContext::setScissors(std::span<const PixelRect> rectangles) {
    if (!MORVANE_VERIFY(!rectangles.empty())) return;
    m_draw->scissors.assign(rectangles.begin(), rectangles.end());
    m_draw->viewportsChanged = true;
}

// Replaces the whole render state with the program's, so changes through renderState() belong
// after this call. A null program leaves the state as it was but stops the draws.
void RenderCommandContext::setProgram(const ShaderProgram* program) {
    m_draw->program = program;
    forgetComputeProgram();
    if (program) m_draw->renderState = program->states();
}

// The counterpart of the call in setProgram. The render state stays, but draws are dropped until a
// program is set again.
void RenderCommandContext::forgetGraphicsProgram() {
    m_draw->program = nullptr;
}

void RenderCommandContext::setProgram(const Technique<ShaderProgram>& technique, uint64_t branchMask) {
    setProgram(technique.findPermutation(branchMask));
}

RenderState& RenderCommandContext::renderState() {
    return m_draw->renderState;
}

// A null buffer drops the format as well, which turns the next draws into ones without vertex
// input.
void RenderCommandContext::setVertexBuffer(const Buffer* buffer, const VertexFormat* format) {
    m_draw->vertexBuffer = buffer ? buffer->platform() : nullptr;
    m_draw->vertexFormat = buffer ? format : nullptr;
}

void RenderCommandContext::setIndexBuffer(const Buffer* buffer, DataType type) {
    m_draw->indexBuffer = buffer ? buffer->platform() : nullptr;
    // Anything but kUnsignedShort is read as 32-bit indices.
    m_draw->indexType = type == DataType::kUnsignedShort ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

// The counts are tested first, so an empty draw does not even build a pipeline.
void RenderCommandContext::draw(PrimitiveTopology topology, uint32_t vertexCount, uint32_t instanceCount,
                                uint32_t firstVertex, uint32_t firstInstance) {
    if (vertexCount == 0 || instanceCount == 0 || !applyGraphicsState(topology)) return;
    vkCmdDraw(list().commands(), vertexCount, instanceCount, firstVertex, firstInstance);
}

void RenderCommandContext::drawIndexed(PrimitiveTopology topology, uint32_t indexCount, uint32_t instanceCount,
                                       uint32_t firstIndex, int32_t vertexOffset, uint32_t firstInstance) {
    if (indexCount == 0 || instanceCount == 0 || !applyIndexedState(topology)) return;
    vkCmdDrawIndexed(list().commands(), indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

void RenderCommandContext::drawIndexedIndirect(const Buffer& commands, uint64_t offset, uint32_t drawCount) {
    if (drawCount == 0 || commands.empty() || !applyIndexedState(PrimitiveTopology::TriangleList)) return;
    if (m_draw->countedDrawRecorded) {
        // Holds drawCount, which is also passed as the maximum, so the counted form draws exactly
        // what the plain one would. If the buffer cannot be made, the plain draw below is used
        // after all.
        const Buffer count(device(), {BufferKind::AtomicCounter, sizeof(drawCount), BufferFlags::HostVisible},
                           &drawCount);
        if (!count.empty()) {
            vkCmdDrawIndexedIndirectCount(list().commands(), list().use(commands.platform()), offset,
                                          list().use(count.platform()), 0, drawCount,
                                          sizeof(DrawIndexedIndirectCommand));
            return;
        }
    }
    vkCmdDrawIndexedIndirect(list().commands(), list().use(commands.platform()), offset, drawCount,
                             sizeof(DrawIndexedIndirectCommand));
}

void RenderCommandContext::drawIndexedIndirectCount(const Buffer& commands, uint32_t maxDrawCount, const Buffer& count,
                                                    uint64_t countOffset) {
    if (maxDrawCount == 0 || commands.empty() || count.empty() || !applyIndexedState(PrimitiveTopology::TriangleList))
        return;
    // The GPU draws the smaller of the two numbers: a count of 500 with a maximum of 300 draws
    // 300. The commands start at byte 0 and lie kCountedDrawStride apart, so the buffer must be
    // laid out for this call.
    vkCmdDrawIndexedIndirectCount(list().commands(), list().use(commands.platform()), 0, list().use(count.platform()),
                                  countOffset, maxDrawCount, kCountedDrawStride);
    m_draw->countedDrawRecorded = true;
}

void RenderCommandContext::drawMeshTasks(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    const auto drawTasks = list().device().extensionFunctions().drawMeshTasks;
    // The entry point is null on a device without mesh shaders, so it is tested before any state
    // is applied. The topology just fills the pipeline key, since a mesh shader declares its own
    // primitives.
    if (!MORVANE_VERIFY(drawTasks, "The device has no mesh shaders") ||
        !applyGraphicsState(PrimitiveTopology::PointList))
        return;
    drawTasks(list().commands(), groupsX, groupsY, groupsZ);
}

void RenderCommandContext::clearTexture(const Texture& texture, const ClearColor& color) {
    if (texture.empty()) return;
    const PlatformTextureVulkan& platform = *texture.platform();
    const VkClearColorValue value = toVkClearColor(color);
    // The range counts levels as the image does, and a texture may begin at a later level, hence
    // mips().first instead of 0. It covers one level of layer 0.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, platform.mips().first, 1, 0, 1};
    list().transitionForCopyTo(platform, platform.mip(0));
    vkCmdClearColorImage(list().commandsOutsidePass(), platform.imageHandle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         &value, 1, &range);
}

void RenderCommandContext::blitTexture(const Texture& source, const Texture& destination, const PixelRect& sourceRect,
                                       const PixelRect& destinationRect) {
    if (source.empty() || destination.empty()) return;
    // A Vulkan blit cannot read a multisampled image, so the call starts again with the resolved
    // texture and the same rectangles.
    if (source.samples() > 1) return blitTexture(resolved(source), destination, sourceRect, destinationRect);

    const PixelRect from = blitRegion(sourceRect, source);
    const PixelRect to = blitRegion(destinationRect, destination);
    // Tests for equality instead of empty(), which would also reject mirrored rectangles.
    if (from.x0 == from.x1 || from.y0 == from.y1 || to.x0 == to.x1 || to.y0 == to.y1) return;
    recordBlit(list(), source, destination,
               {.srcSubresource = source.platform()->subresource(),
                .srcOffsets = {{from.x0, from.y0, 0}, {from.x1, from.y1, 1}},
                .dstSubresource = destination.platform()->subresource(),
                .dstOffsets = {{to.x0, to.y0, 0}, {to.x1, to.y1, 1}}});
}

void RenderCommandContext::generateMipmaps(const Texture& texture) {
    // Each level is made from the one before it, so the loop has to go upwards. All faces go in
    // one blit, and a texture with a single level is left alone.
    for (uint32_t level = 1; level < texture.mipCount(); ++level) {
        recordBlit(list(), texture, texture,
                   {.srcSubresource = texture.platform()->subresource(level - 1, 0, texture.faceCount()),
                    .srcOffsets = {{}, farCorner(texture, level - 1)},
                    .dstSubresource = texture.platform()->subresource(level, 0, texture.faceCount()),
                    .dstOffsets = {{}, farCorner(texture, level)}});
    }
}

// Does the work that all draws share and returns false when the draw must not be recorded. A
// missing render pass is reported, while an unset program, an empty target or missing vertices
// drop the draw quietly.
bool RenderCommandContext::applyGraphicsState(PrimitiveTopology topology) {
    if (!MORVANE_VERIFY(m_currentRenderTarget, "A draw needs a render pass")) return false;
    // setVertexBuffer(nullptr) clears both fields, so this catches a buffer that was given with a
    // format but has no platform buffer.
    const bool lacksVertices = m_draw->vertexFormat && !m_draw->vertexBuffer;
    if (!m_draw->program || m_currentRenderTarget->empty() || lacksVertices) return false;

    const VkPipeline pipeline = list().graphicsPipeline(m_draw->program->platformProgram(),
                                                        m_draw->pipelineKey(*m_currentRenderTarget, topology));
    // Nothing is bound here until the pipeline exists and the inputs have been accepted, so a
    // caller must not draw after false.
    if (!pipeline || !inputs().apply(*m_draw->program, VK_PIPELINE_BIND_POINT_GRAPHICS)) return false;

    const VkCommandBuffer commands = list().commandsInsidePass();
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    m_draw->recordViewports(commands, *m_currentRenderTarget);
    if (m_draw->vertexFormat) {
        const VkBuffer buffer = list().use(m_draw->vertexBuffer);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &offset);
    }
    return true;
}

// Checks the index buffer before the shared state and binds it last, so a refused draw binds no
// index buffer.
bool RenderCommandContext::applyIndexedState(PrimitiveTopology topology) {
    if (!MORVANE_VERIFY(m_draw->indexBuffer, "An indexed draw needs an index buffer") || !applyGraphicsState(topology))
        return false;
    vkCmdBindIndexBuffer(list().commands(), list().use(m_draw->indexBuffer), 0, m_draw->indexType);
    return true;
}

} // namespace morvane
