#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/math/Vec.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/DebugLines.h"

namespace morvane {

class BitmapFont;
class RenderTarget;
class ComputeProgram;
class RenderCommandContext;
class SceneGraph;
class SceneView;
struct RenderFrameInfo;
struct SettingsUniforms;
struct StudioShadowUniforms;

/// The dynamic lights that a main view sees in one frame, and the grid of cells that tells its shaders which of them
/// reach where: tiles of 32 by 32 pixels, 32 slices in depth, a bit for each light. Main thread.
class ViewLights {
public:
    /// The most lights of all kinds that a frame can show; the cells' masks have a bit for each.
    static constexpr size_t kMaxLights = 8;
    static constexpr uint32_t kTileSize = 32;
    static constexpr uint32_t kSliceCount = 32;

    explicit ViewLights(RenderDevice& device);
    ~ViewLights();

    /// The grid follows the view's size.
    void resizeGrid(RenderDevice& device, uint32_t width, uint32_t height, TextureUsage usage);
    const Texture* gridTexture() const { return m_gridTexture.get(); }
    Vec3u gridSize() const { return m_gridSize; }

    /// Picks the frame's visible lights, and appends a shadow view for each that casts shadows, the studio lights'
    /// among them.
    void collect(SceneView& view, const RenderFrameInfo& frame, const SceneGraph& graph,
                 std::vector<std::shared_ptr<SceneView>>& views);
    size_t count() const;
    /// Once the shadow views have been filled, fits each studio light's map around what it has to cast from, and lets
    /// a map that was drawn from the same stand.
    void fitStudioShadows(const RenderFrameInfo& frame);
    /// The studio lights' maps, as the shaders take them; empty until fitted.
    const StudioShadowUniforms& studioShadowUniforms() const;

    /// The view's share of `Uniform_Settings`: the grid's scale and slicing for each eye, the lights, the wallpaper
    /// icon. Binds the shadow maps.
    void writeLightUniforms(RenderCommandContext& context, const RenderFrameInfo& frame, SettingsUniforms& block,
                            BitmapFont* iconFont) const;
    /// Fills the grid for every eye of the view, and leaves it ready to be sampled.
    void buildLightGrid(RenderCommandContext& context, const SceneView& view, const RenderFrameInfo& frame) const;

    /// Makes the shadow maps readable. Outside a pass.
    void prepareShadowMaps(RenderCommandContext& context) const;

    /// Forgets the frame's lights and gives their shadow targets back. The studio lights' maps stay for later frames.
    void release();

    /// How many times a studio light's map has been drawn. A map is drawn again only when the light, the map or what
    /// casts into it has changed.
    uint64_t studioMapsDrawn() const { return m_studioMapsDrawn; }
    /// Of those, the times that only the texels where the casters changed were drawn, while they went on changing.
    uint64_t studioMapsDrawnInPart() const { return m_studioMapsDrawnInPart; }
    /// The map of a studio light, by its shadow number, as last drawn; null before.
    const Texture* studioMap(size_t shadow) const;

private:
    struct Collected;
    struct KeptStudioMap;
    struct StudioShadow;

    void collectStudioShadows(SceneView& view, const RenderFrameInfo& frame,
                              std::vector<std::shared_ptr<SceneView>>& views);
    /// The camera of a studio light's map this frame, and whether its view draws the map whole, in part or not.
    ViewCamera chooseStudioMap(StudioShadow& shadow, KeptStudioMap& kept, const Aabb3f& casters,
                               const RenderFrameInfo& frame);

    /// The grid's tiles and slices, and each light's bounds and cells, as the frame asks.
    void drawDebugLines(const SceneView& view, const RenderFrameInfo& frame, const DebugLineSink& sink) const;

    std::unique_ptr<Collected> m_collected;
    std::unique_ptr<Texture> m_gridTexture;
    Vec3u m_gridSize;
    const ComputeProgram* m_buildGrid;
    const ComputeProgram* m_clearGrid;
    int m_gridOutSlot;
    int m_lightCullSlot;
    int m_shadowDepthSlot;
    int m_studioShadowSlot;
    /// Stands for a studio light's map that is not there, which the shaders never read: the maps are read with depth
    /// comparisons, which only a depth texture takes.
    std::unique_ptr<RenderTarget> m_noStudioShadow;
    /// Each studio light's map as last drawn, by its shadow number.
    std::vector<KeptStudioMap> m_keptStudioMaps;
    uint64_t m_studioMapsDrawn = 0;
    uint64_t m_studioMapsDrawnInPart = 0;
};

} // namespace morvane
