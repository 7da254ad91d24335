#pragma once

#include <optional>

#include "engine/core/async/Future.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;

/// The block "Uniform_InfiniteGrid".
struct GridUniforms {
    /// From the view to the grid's own space, and back. The viewer's distance from the plane follows from the first.
    Mat4 gridFromView;
    Mat4 viewFromGrid;
    /// Linear colours.
    color4 lineColor = {1, 1, 1, 1};
    color4 baseColor = {0, 0, 0, 0};
    /// Of the lines of the fine decade, then of the coarse one, as a share of a cell.
    Vec4 lineWidths = Vec4(0.015f);
    /// Lines per unit of the fine and the coarse decade, and how much of each shows.
    Vec4 levels;
    /// z: the radius within which the grid is whole; w: where it has faded out. Zero for no limit.
    Vec4 extent = {0, 0, 1, 1.5f};
    /// A point of the plane, in the grid's space, with w = 1.
    Vec4 origin = {0, 0, 0, 1};
    /// Two axes in the plane, and its normal with the plane's offset along it.
    Vec4 basis[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};
static_assert(sizeof(GridUniforms) == 272);

/// The ground grid of the scene views. Its lines follow the viewer's height above the plane in decades, and cross-fade
/// from one to the next. Whoever moves the camera feeds it every frame. Main thread.
class GridRenderer : public ISceneGraphPlugin, public Renderable {
public:
    explicit GridRenderer(RenderDevice& device);

    /// Up to 0 the grid is not drawn; below 1 it is faded.
    float opacity = 1;
    /// Leaves out the extent.
    bool infinite = false;
    GridUniforms uniforms;
    /// While set, every line is this wide, as a share of a cell, instead of following the viewer's height.
    std::optional<float> lineWidth;
    /// While set, the grid's space lies here in the world, instead of where `setView` is told.
    std::optional<Mat4> placement;

    /// Places the grid's space at `worldFromGrid`, or at `placement`, for a view whose view matrix is `viewFromWorld`.
    void setView(const Mat4& viewFromWorld, const Mat4& worldFromGrid = {});
    /// The `worldFromGrid` of the last `setView`: the scene's root.
    const Mat4& rootTransform() const { return m_rootTransform; }
    /// Picks the decades for a viewer this far from the plane. A viewer on the plane sees the finest that a float
    /// can hold.
    void setLevelDistance(float distance);
    float levelDistance() const { return m_levelDistance; }
    /// Fits the extent around the box, in half decades. An empty box gives the smallest.
    void fitExtent(const Aabb3f& box);

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    Future<const ShaderTechnique*> m_pendingTechnique;
    const ShaderTechnique* m_technique = nullptr;
    int m_uniformSlot;
    float m_levelDistance = 0;
    Mat4 m_rootTransform;
};

} // namespace morvane
