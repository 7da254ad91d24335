#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/entity/System.h"
#include "engine/math/Color.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptOverlapPairs.h"

namespace morvane {

class RenderDevice;
class SculptLayerManager;
class GpuMeshToSdfStage;
class SculptSurfaceRenderable;
class SculptViewTrace;
struct SculptCullingResources;
class SurfaceUpdater;

/// What the renderer skips or adds, for looking inside. The renderer itself reads `NoSculpt` and `Wireframe`; the
/// others choose what `sculptDebugBoxes` draws of each layer.
enum class SculptDebugFlags : uint32_t {
    None = 0,
    Wireframe = 0x04,
    BatchBounds = 0x10,
    NoSculpt = 0x40,
    Octree = 0x80,
    BlockRefCounts = 0x100,
    LayerBounds = 0x200,
};
MORVANE_ENUM_FLAGS(SculptDebugFlags);

/// What the GPU counted while it drew a view, with a counter for each level of detail where it says so. Twin of the
/// counters in data/shaders/sculpt/SculptCulling.glfx, in their order.
struct SculptSurfaceStatistics {
    static constexpr size_t kLevels = 4;
    /// Draws of a block's regular cells, and of the transition cells of one of its faces.
    std::array<uint32_t, kLevels> blocks{};
    std::array<uint32_t, kLevels> transitionBlocks{};
    std::array<uint32_t, kLevels> vertices{};
    std::array<uint32_t, kLevels> triangles{};
    /// Octree nodes outside the view.
    uint32_t frustumCulled = 0;
    /// Draws left out because all their triangles face away from the eye.
    uint32_t backfaceCulled = 0;
    /// Octree nodes and draws that the depth pyramid of the second phase hid.
    uint32_t hizCulled = 0;
    /// Of the draws, those of the second phase.
    uint32_t drawsSecondPhase = 0;
    /// Octree nodes and draws that the first phase held back for the second.
    uint32_t potentiallyOccluded = 0;
    uint32_t potentiallyOccludedDraws = 0;

    uint32_t draws() const { return sum(blocks) + sum(transitionBlocks); }
    uint32_t drawsFirstPhase() const { return draws() - drawsSecondPhase; }
    uint32_t totalVertices() const { return sum(vertices); }
    uint32_t totalTriangles() const { return sum(triangles); }

private:
    static uint32_t sum(const std::array<uint32_t, kLevels>& counts) {
        return counts[0] + counts[1] + counts[2] + counts[3];
    }
};
static_assert(sizeof(SculptSurfaceStatistics) == 22 * sizeof(uint32_t));

/// Lines between the voxels of a grid, on the surfaces of the instances that show it: the cells that a layer made from
/// them would have.
struct SculptVoxelGridOverlay {
    /// Places the grid's cells, one unit a side, in the world.
    Pose cellFrame;
    color3 color{0.92f, 0.92f, 0.9f};
    /// 0 hides the grid; 1 draws its lines opaque.
    float strength = 0;
};

/// How the level-set debugger colours its slices through a layer's distances. Twin of the block
/// "LevelSetDebuggerGPUParams" in data/shaders/sculpt/SculptLevelSetDebugger.glfx, which follows it.
struct LevelSetDebugParams {
    /// One of the three gradient views, or the distances themselves, smoothed between the voxels or not.
    uint32_t showNormals = 0;
    uint32_t showGradientNorm = 0;
    uint32_t showGradientNormErrors = 0;
    uint32_t showIsovalues = 1;
    uint32_t smoothIsovalues = 0;
    /// Lines between the voxels.
    uint32_t blackGrid = 1;
    uint32_t whiteGrid = 0;
    /// Lines where the distance crosses a quarter of a voxel.
    uint32_t blackIsocontours = 0;
    uint32_t whiteIsocontours = 0;
    /// Each voxel's distance written in it, where a voxel is large enough on screen.
    uint32_t printBlackIsovalues = 0;
    uint32_t printWhiteIsovalues = 0;
    uint32_t darkColorScheme = 0;
    /// 1 the slice across z, 2 across y, 4 across x; any together.
    uint32_t planeMask = 2;
    /// Where the slices lie: a voxel of a block, and the block.
    int32_t voxelOffset = 0;
    int32_t blockOffset = 0;
};
static_assert(sizeof(LevelSetDebugParams) == 60);

/// Slices through a layer's distances, drawn over every instance of it in each view of the next frame but a light's;
/// the renderer forgets the layer once that frame's views are drawn, since the window that asks sets it every frame.
/// Each slice covers the region of its plane's voxels, as (first, second) coordinates of the plane: (x, y) across z,
/// (x, z) across y, (y, z) across x.
struct LevelSetDebugRequest {
    std::shared_ptr<SculptLayer> layer;
    Vec2i regionMin{-512, -512};
    Vec2i regionMax{512, 512};
    LevelSetDebugParams params;
};

/// Draws the sculpted layers from their GPU heaps. Each frame it culls the instances that the application lists,
/// chooses each block's level of detail and draws, all on the GPU, in two phases around a depth pyramid. One per
/// process; it starts after the device and the scene graph, and before `SculptSystem`, whose manager uploads through
/// it. Main thread.
///
///     SculptSystem sculpt({.makeSurfaceUpdater = &SculptSurfaceRenderer::makeSurfaceUpdater});
///     ...
///     renderer.layerInstances() = {{.layer = layer, .scenePose = pose}};   // every frame
class SculptSurfaceRenderer final : public System<SculptSurfaceRenderer>, public ISceneGraphPlugin {
public:
    SculptSurfaceRenderer();
    ~SculptSurfaceRenderer() override;

    /// The `SurfaceUpdaterFactory` of a manager whose layers are drawn: it meshes on the sculpt thread and uploads to
    /// the device of the running renderer. Without a running renderer the layers are meshed but not drawn.
    static std::unique_ptr<SurfaceUpdater> makeSurfaceUpdater(SculptLayerManager& manager);

    /// What the next frame draws. The application fills it before the scene graph collects its renderables.
    std::vector<SculptLayerInstance>& layerInstances() { return m_instances; }
    /// Shows `visit` each of `layerInstances` in order until it answers false. False when it did.
    bool forEachInstance(auto&& visit) const {
        for (const SculptLayerInstance& instance : m_instances) {
            if (!visit(instance)) return false;
        }
        return true;
    }
    /// The overlaps of the live boolean preview among `layerInstances`, filled with them.
    SculptOverlapPairs& overlapPairs() { return m_overlapPairs; }
    /// Set every frame in which it shows; cleared when the frame has been rendered.
    SculptVoxelGridOverlay voxelGrid;

    /// Null while the renderer is not in a scene.
    RenderDevice* device() const { return m_device; }

    /// The ray-traced views. Null while the renderer is not in a scene.
    SculptViewTrace* viewTrace() const { return m_viewTrace.get(); }

    /// Of the last view drawn, a shadow view among them, once its frame has run on the GPU.
    SculptSurfaceStatistics lastViewStatistics() const;
    /// The size of the lists of draws that the culling passes fill, clockwise and counter-clockwise for each index
    /// heap, and the list of those that the first phase holds back; 0 while the renderer is not in a scene.
    uint64_t drawListBytes() const;
    /// The size of the merged path's index buffers, one for each index heap.
    uint64_t mergedIndexBytes() const;

    /// Set every frame; cleared when a frame has been rendered once a layer has been drawn.
    SculptDebugFlags debugFlags = SculptDebugFlags::None;
    /// Each index heap's draws are gathered on the GPU into one index buffer and drawn at once, instead of one
    /// indirect draw for each block. The picture is the same; the wireframe overlay is not drawn.
    bool mergeIndicesPath = false;
    /// Set every frame in which the level-set debugger shows a layer.
    LevelSetDebugRequest levelSetDebugRequest;

    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void finishView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void onViewsRendered(RenderCommandContext& context) override;
    void onFrameEnd(RenderCommandContext& context) override;

private:
    /// After the last view of a frame: grows the culling buffers that an earlier frame's counts fill by half or more,
    /// and clears `debugFlags`. Before any layer has been drawn it does neither.
    void _resizeBuffers(RenderCommandContext& context);

    RenderDevice* m_device = nullptr;
    std::vector<SculptLayerInstance> m_instances;
    SculptOverlapPairs m_overlapPairs;
    std::unique_ptr<SculptCullingResources> m_resources;
    std::unique_ptr<SculptSurfaceRenderable> m_renderable;
    /// Conversions of meshes take their distances from the device while `useGpuMeshToSdf` is on.
    std::unique_ptr<GpuMeshToSdfStage> m_meshToSdfStage;
    std::unique_ptr<SculptViewTrace> m_viewTrace;
    /// The frames to end before the ray tracer's programs start compiling.
    static constexpr int kFramesBeforeTracePrograms = 2;
    int m_framesBeforeTracePrograms = 0;
};

} // namespace morvane
