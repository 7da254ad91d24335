#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "sculpt/render/SculptLayerInstance.h"

namespace morvane {

class RenderDevice;
class Texture;

/// What the active tool is about to do where the cursor is.
enum class ToolVisualMode : int32_t {
    None,
    Form,      ///< Adds material: the shapes are drawn as solids.
    Remove,    ///< Takes material away: the shapes show through the surface.
    DoubleIso, ///< Works on a shell: two surfaces of the shapes.
};

/// One brush shape, as the shaders read it from "Buffer_Instances".
struct ToolVisualInstance {
    /// An `SdFuncType`.
    int32_t kind = 0;
    /// Of the shape in the world: the tool's pose times the shape's own.
    Pose pose;
    std::array<float, 12> params = {};
    /// The shape's bound in its own frame, drawn in by `inset`.
    Vec3 boundMin;
    Vec3 boundMax;
    /// As the tool gives it.
    color4 color;
    float inset = 0;
};
static_assert(sizeof(ToolVisualInstance) == 128);

/// A stamp whose shape is a grid of distances: the pose takes the grid texture's unit cube into the world.
struct ToolVisualVoxelInstance {
    Pose pose;
};
static_assert(sizeof(ToolVisualVoxelInstance) == 32);

/// The block "Uniform_ToolVisuals". Colours are linear.
struct ToolVisualUniforms {
    /// Where the removed material shows: in front, and behind the surface.
    color4 removeColor = {1, 0, 0, 0.3f};
    /// In DoubleIso mode, four values of the tool's description instead.
    color4 secondRemoveColor = {1, 0, 0, 0.5f};
    color4 formColor = {0.2462f, 0.0931f, 0.0630f, 1};
    /// How the shapes fade towards their silhouette, in front of the surface and then behind it.
    float xRayExponent = 0;
    float xRayLowAngleCosine = 0;
    float xRayHighAngleCosine = 0;
    float xRayBaseOpacity = 0;
    float occludedXRayExponent = 0;
    float occludedXRayLowAngleCosine = 0;
    float occludedXRayHighAngleCosine = 0;
    float occludedXRayBaseOpacity = 0;
    /// Of the shell, in DoubleIso mode.
    float secondIsoOffset = 0;
    /// In pixels, where the shapes cut the surface.
    float intersectionLineWidth = 0;
    float unused[2] = {};
    /// From the world into the cells of the edited layer.
    Mat4 gridFromWorld;
    /// Packed RGBA8; the outline is drawn when either has alpha.
    uint32_t outlineColor = 0xFF004000;
    uint32_t secondOutlineColor = 0;
    /// Whether the form shows the layer's cells on its surface.
    uint32_t showResolution = 0;
    /// Where rays meet the stamp's grid: the box that they are cast through, in the unit cube of the grid instances'
    /// poses, and the texel of the grid texture at each point of that cube, whose integer values are texel centres.
    Vec3 stampCastMin;
    Vec3 stampCastMax;
    Vec3 stampTexelOrigin;
    float stampTexelsPerUnit = 0;
};
static_assert(sizeof(ToolVisualUniforms) == 212);

/// The distances of a stamp's grid of `gridSize` cells a side, as a 3D texture that holds the cells of `box`, both
/// corners included. Each texel is 255 times the distance, in cells.
struct StampTexture {
    std::shared_ptr<const Texture> texture;
    Aabb3i box;
    int gridSize = 0;
};

/// Shows, in every view, the brush or stamp shapes of the active tool, by casting rays at their signed distances
/// inside a cube for each shape. The tools' cursor preview fills the lists and values during the update; the lists
/// last one frame. Main thread.
class ToolVisual : public ISceneGraphPlugin, public Renderable {
public:
    explicit ToolVisual(RenderDevice& device);
    ~ToolVisual() override;

    /// The device on which the stamp's texture is made.
    RenderDevice& device() const { return m_device; }

    ToolVisualMode mode = ToolVisualMode::None;
    std::vector<ToolVisualInstance> shapes;
    std::vector<ToolVisualVoxelInstance> voxelGrids;
    ToolVisualUniforms uniforms;
    SculptMaterialParams material;
    /// The distances of the selected stamp, from `uploadVoxelGridTexture`; without a texture no grid is drawn.
    StampTexture denseVoxelGrid;

    /// Empties the lists; the mode and the values stay.
    void clearFrame();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void onFrameEnd(RenderCommandContext& context) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    enum class Technique : uint32_t;

    bool outlineIsVisible() const;
    void drawInstances(RenderCommandContext& context, Technique technique, const Buffer& instances, uint32_t count,
                       uint32_t eyes, bool needsGrid);

    RenderDevice& m_device;
    std::vector<Future<const ShaderTechnique*>> m_pending;
    std::vector<const ShaderTechnique*> m_techniques;
    int m_instancesSlot;
    int m_uniformsSlot;
    int m_materialSlot;
    int m_gridSlot;
    Buffer m_shapeBuffer;
    Buffer m_voxelBuffer;
    /// Whether this frame's grid instances have a stamp texture to cast through.
    bool m_stampIsPlaced = false;
};

/// Makes the texture through which a stamp's grid is ray cast: the cells of `box` of a grid of `gridSize` cells a side,
/// at most 1024, whose distances `values` holds in the order of the cells' Morton codes (`mortonEncode3D`). Cells
/// beyond the grid read as its edge. An empty box gives no texture. Any thread.
StampTexture uploadVoxelGridTexture(RenderDevice& device, std::span<const float> values, const Aabb3i& box,
                                    int gridSize);

} // namespace morvane
