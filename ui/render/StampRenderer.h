#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;
class Texture;

struct StampThumbnailInstance {
    /// Takes the tile's unit cube into the world.
    Pose pose;
    /// Packed sRGB.
    uint32_t color = 0xFFB3B3B3;
    uint32_t portalId = 0;
    uint32_t atlasSlot = 0;
};
static_assert(sizeof(StampThumbnailInstance) == 44);

/// The thumbnails of up to sixteen stamps: 64 slices of 256 by 256 signed distances, each slice a 4 by 4 arrangement of
/// the stamps' 64 by 64 tiles. Empty tiles hold `kEmptyDistance`.
class StampThumbnailAtlas {
public:
    static constexpr uint32_t kTile = 64;
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kSide = 4 * kTile;
    static constexpr int16_t kEmptyDistance = 32767;

    StampThumbnailAtlas() : m_texels(size_t(kSide) * kSide * kTile, kEmptyDistance) {}

    std::span<const int16_t> texels() const { return m_texels; }

private:
    friend void copyStampIntoAtlas(StampThumbnailAtlas& atlas, uint32_t slot, std::span<const int16_t> grid);

    std::vector<int16_t> m_texels;
};

/// Puts a stamp's grid of 64³ distances, x fastest, into its slot's tile of every slice.
void copyStampIntoAtlas(StampThumbnailAtlas& atlas, uint32_t slot, std::span<const int16_t> grid);

/// Draws the stamp browser's tiles: each ray casts its stamp's distances in the atlas, inside its panel, in the scene's
/// panels or on the logical screen. Without an atlas it draws nothing. The lists last one frame. Main thread.
class StampRenderer : public ISceneGraphPlugin, public Renderable {
public:
    explicit StampRenderer(RenderDevice& device);

    /// Makes the texture of an atlas, on any thread.
    static std::shared_ptr<const Texture> uploadThumbnailAtlas(RenderDevice& device, const StampThumbnailAtlas& atlas);

    /// The device on which the atlas is made.
    RenderDevice& device() const { return m_device; }

    std::vector<StampThumbnailInstance> thumbnails3d;
    std::vector<StampThumbnailInstance> thumbnailsLogical;
    std::shared_ptr<const Texture> atlas;

    void clearFrame();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    /// The logical screen's tiles, with its view block and portal ids bound.
    void drawLogicalThumbnails(RenderCommandContext& context);

private:
    void drawThumbnails(RenderCommandContext& context, uint32_t eyes, const std::vector<StampThumbnailInstance>& list,
                        const ShaderTechnique* technique);

    RenderDevice& m_device;
    std::array<Future<const ShaderTechnique*>, 4> m_pending;
    std::array<const ShaderTechnique*, 4> m_techniques = {};
    int m_instancesSlot;
    int m_atlasSlot;
};

} // namespace morvane
