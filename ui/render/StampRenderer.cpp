/*
 * Packs stamps' distance grids into one 3D atlas and draws each queued thumbnail as an instanced
 * cube that samples it. Other code, such as ZoneRenderer, appends to the two public lists during a
 * frame; the scene list is drawn through collectRenderables and render, the logical one through
 * drawLogicalThumbnails. Both end in drawThumbnails, which needs the atlas and a loaded technique.
 * The lists grow until clearFrame empties them.
 */
#include "ui/render/StampRenderer.h"

#include <algorithm>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

// Six faces of two triangles, three corners each.
constexpr uint32_t kCubeVertices = 36;
constexpr const char* kStampTechniques[] = {"StampThumbnail", "StampThumbnailLogicalScreen", "StampThumbnailWireframe",
                                            "StampThumbnailLogicalScreenWireframe"};
// These index kStampTechniques, m_pending and m_techniques alike, so they must keep the order of
// the names.
enum Technique : size_t { InScene, OnLogicalScreen };

} // namespace

void copyStampIntoAtlas(StampThumbnailAtlas& atlas, uint32_t slot, std::span<const int16_t> grid) {
    constexpr uint32_t kTile = StampThumbnailAtlas::kTile, kSide = StampThumbnailAtlas::kSide;
    // A bad slot or a short grid leaves the atlas untouched; values past 64³ are ignored.
    if (slot >= StampThumbnailAtlas::kSlots || grid.size() < size_t(kTile) * kTile * kTile) return;
    // Slot 6 gives column 128 and row 64.
    const uint32_t column = slot % 4 * kTile, row = slot / 4 * kTile;
    // Only 64 texels are contiguous in the 256-wide atlas, so the copy goes row by row. For slot
    // 6, z = 1, y = 0, it reads from 4096 and writes from (256 + 64) * 256 + 128 = 82048.
    for (uint32_t z = 0; z < kTile; ++z)
        for (uint32_t y = 0; y < kTile; ++y)
            std::copy_n(grid.begin() + (z * kTile + y) * kTile, kTile,
                        atlas.m_texels.begin() + (size_t(z) * kSide + row + y) * kSide + column);
}

std::shared_ptr<const Texture> StampRenderer::uploadThumbnailAtlas(RenderDevice& device,
                                                                   const StampThumbnailAtlas& atlas) {
    auto context = device.beginComputeContext("Upload thumbnail atlas");
    auto texture = std::make_shared<Texture>(device,
                                             TextureDesc{.width = StampThumbnailAtlas::kSide,
                                                         .height = StampThumbnailAtlas::kSide,
                                                         .depth = StampThumbnailAtlas::kTile,
                                                         .format = PixelFormat::R16I,
                                                         .usage = TextureUsage::Sampled | TextureUsage::Storage},
                                             atlas.texels().data(), context.get());
    // Comes after the texture is made, since that still uses the context given up here.
    device.submit(std::move(context));
    return texture;
}

StampRenderer::StampRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Portal)),
      m_device(device),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")),
      m_atlasSlot(device.textureSlot("thumbnailsGrid")) {
    for (size_t i = 0; i < m_pending.size(); ++i)
        m_pending[i] = device.programRegistry().loadShaderTechnique(kStampTechniques[i]);
}

void StampRenderer::clearFrame() {
    thumbnails3d.clear();
    thumbnailsLogical.clear();
}

void StampRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    // Runs even with no tiles queued; a technique stays null, and its tiles undrawn, until its
    // future is taken.
    for (size_t i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].valid()) m_techniques[i] = m_pending[i].get();
    if (!thumbnails3d.empty()) renderables.push_back(this);
}

void StampRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                           RenderPass pass) {
    drawThumbnails(context, std::max(view.eyeCount(), 1u), thumbnails3d, m_techniques[InScene]);
}

void StampRenderer::drawLogicalThumbnails(RenderCommandContext& context) {
    // Taken here too, so this draw doesn't depend on collectRenderables having run.
    if (m_pending[OnLogicalScreen].valid()) m_techniques[OnLogicalScreen] = m_pending[OnLogicalScreen].get();
    drawThumbnails(context, 1, thumbnailsLogical, m_techniques[OnLogicalScreen]);
}

void StampRenderer::drawThumbnails(RenderCommandContext& context, uint32_t eyes,
                                   const std::vector<StampThumbnailInstance>& list, const ShaderTechnique* technique) {
    // The empty check also avoids making a buffer of size zero.
    if (!atlas || list.empty() || !technique) return;
    // Made for this draw alone; the device keeps it until the GPU is done with it.
    const Buffer instances(m_device,
                           {.kind = BufferKind::ShaderStorage, .size = list.size() * sizeof(StampThumbnailInstance)},
                           list.data(), &context);
    context.setProgram(*technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.bindTexture(m_atlasSlot, atlas.get());
    context.bindBuffer(m_instancesSlot, &instances);
    // Five tiles for two eyes make ten instances, yet the buffer holds five records, so the
    // instance number alone is not a record's index.
    context.draw(PrimitiveTopology::TriangleList, kCubeVertices, uint32_t(list.size()) * eyes);
}

} // namespace morvane
