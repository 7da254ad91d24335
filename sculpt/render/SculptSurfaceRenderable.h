#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/render/Renderable.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptOverlapPairs.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {

class Buffer;
struct SculptVolumeBuffers;
class SculptSurfaceRenderer;
struct SculptCullingResources;

/// The instances of one frame whose layers have a surface on the GPU, with their records. It culls and draws them in
/// every view. Rebuilt every frame; main thread.
class SculptSurfaceRenderable final : public Renderable {
public:
    SculptSurfaceRenderable(SculptSurfaceRenderer& renderer, SculptCullingResources& resources);

    /// Keeps the instances whose layers have published a surface, with the states that they show now, and the
    /// overlaps among them of the live boolean preview.
    void rebuild(std::span<const SculptLayerInstance> instances, const SculptOverlapPairs& overlaps);
    bool empty() const { return m_states.empty(); }

    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    void renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                      RenderPass pass) override;
    /// Changes with the states that the records show, where the records stand and the warps; not with the eye, nor
    /// with the colours, the pointer or the selection.
    uint64_t shadowKey() const override;
    /// The surfaces of the records, which a later frame compares chunk by chunk.
    std::shared_ptr<const ShadowCast> shadowCast() const override;
    /// The chunks whose surfaces changed, where the records and the warps are the same as then.
    std::optional<Aabb3f> shadowChangeSince(const ShadowCast& earlier) const override;

private:
    struct DrawPasses;
    struct SurfacesCast;

    /// `shadowKey` without the states: what stays the same while the surfaces change.
    uint64_t layoutKey() const;

    /// The records of the instances, with what each needs of the view.
    std::shared_ptr<Buffer> uploadInstanceParams(RenderCommandContext& context, SceneView& view,
                                                 const RenderFrameInfo& frame,
                                                 std::span<const LayerInstanceParams> params);
    /// Works out each instance's level-of-detail frame and puts its octree roots in the coarsest list.
    void gatherRoots(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint32_t count);
    /// Culls and draws the instances of one manager, whose heaps they share.
    /// The records of one manager, with the neighbour lists that their boolean fields index.
    struct Group {
        size_t begin = 0;
        size_t end = 0;
        std::vector<uint32_t> neighbourLists;
        /// Some of its records show their insides.
        bool twoSided = false;
        /// Some of its records take part in the live boolean preview, whose fragments may be left out.
        bool booleanPreview = false;
    };

    void drawGroup(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint64_t branchMask,
                   const Group& group);
    /// The level-set debugger's slices over the group's instances of the layer that the renderer's request names.
    void drawLevelSetDebugger(RenderCommandContext& context, SceneView& view, const Group& group) const;
    void keepListsAlive(RenderCommandContext& context) const;
    /// What the surface program reads of the manager's blocks, the neighbour lists of the live boolean preview, and the
    /// voxel grid overlay.
    void bindVolume(RenderCommandContext& context, const SculptVolumeBuffers& volume,
                    std::span<const uint32_t> neighbourLists) const;
    void draw(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, uint64_t branchMask);

    SculptSurfaceRenderer& m_renderer;
    SculptCullingResources& m_resources;
    /// Side by side: the state that each record describes.
    std::vector<cow<SculptState>> m_states;
    /// The layer of each record: the identity that the level-set debugger names.
    std::vector<const SculptLayer*> m_layers;
    std::vector<LayerInstanceParams> m_params;
    /// Of every instance that shows a warp, each instance's after those of the one before.
    std::vector<warp::DeformerRecord> m_deformers;
    /// One for each of `m_deformers`.
    /// The falloff curve of the warps that the instances show.
    int m_falloffCurve = 0;
    std::vector<Group> m_groups;
};

} // namespace morvane
