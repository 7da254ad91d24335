#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/render/Renderable.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {

class Buffer;
class SculptSurfaceRenderer;
struct SculptCullingResources;

/// The instances of one frame whose layers have a surface on the GPU, with their records. It culls and draws them in
/// every view. Rebuilt every frame; main thread.
class SculptSurfaceRenderable final : public Renderable {
public:
    SculptSurfaceRenderable(SculptSurfaceRenderer& renderer, SculptCullingResources& resources);

    /// Keeps the instances whose layers have published a surface, with the states that they show now.
    void rebuild(std::span<const SculptLayerInstance> instances);
    bool empty() const { return m_states.empty(); }

    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    void renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                      RenderPass pass) override;

private:
    struct DrawPasses;

    /// The records of the instances, with what each needs of the view.
    std::shared_ptr<Buffer> uploadInstances(RenderCommandContext& context, SceneView& view,
                                            const RenderFrameInfo& frame, std::span<const LayerInstanceParams> params);
    /// Works out each instance's level-of-detail frame and puts its octree roots in the coarsest list.
    void gatherRoots(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint32_t count);
    /// Culls and draws the instances of one manager, whose heaps they share.
    void drawGroup(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint64_t branchMask,
                   std::span<const cow<SculptState>> states, std::span<const LayerInstanceParams> params);
    void keepListsAlive(RenderCommandContext& context) const;
    void draw(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint64_t branchMask);

    SculptSurfaceRenderer& m_renderer;
    SculptCullingResources& m_resources;
    /// Side by side: the state that each record describes.
    std::vector<cow<SculptState>> m_states;
    std::vector<LayerInstanceParams> m_params;
    /// Of every instance that shows a warp, each instance's after those of the one before.
    std::vector<DeformerRecord> m_deformers;
    /// The falloff curve of the warps that the instances show.
    int m_falloffCurve = 0;
};

} // namespace morvane
