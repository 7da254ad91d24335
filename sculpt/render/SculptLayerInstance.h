#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/math/MathFwd.h"
#include "engine/math/Pose.h"
#include "sculpt/ops/brush/VertexColorRole.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane {

class SculptLayer;
class SculptState;

/// What the surface of a layer looks like. Colours are linear.
struct SculptMaterial {
    float ior = 1.5f;
    float metallic = 0;
    color3 diffuseColor{1, 1, 1};
    VertexColorRole vertexColorRole = VertexColorRole::Diffuse;
    color3 emissiveColor{0, 0, 0};
    float roughness = 0.5f;
};

/// A colour that covers the whole layer, for the states of tools that act on it.
enum class SculptInstanceTint : uint8_t { None, Green, Red, Magenta, Orange };

/// One appearance of a layer in the scene. The application lists them every frame.
struct SculptLayerInstance {
    std::shared_ptr<SculptLayer> layer;
    /// From the layer's space to the world.
    Pose scenePose;
    /// Without one the layer is drawn in the colour of unfired clay.
    std::optional<SculptMaterial> material;
    /// `HighlightFlags`. A selected instance without a tint is tinted blue.
    uint32_t flags = 0;
    SculptInstanceTint tint = SculptInstanceTint::None;
    /// Written to the object-id attachment, for picking.
    uint32_t objectIndex = 0;
    /// A warp that the instance shows before it is applied, with its deformers in the world. Null for none.
    std::shared_ptr<const MoveToolState> deformation;
    /// Shows the renderer's voxel grid overlay, when one is asked for.
    bool showsVoxelGrid = false;

    /// From the layer's voxels, at the resolution of `state`, to the world.
    Pose getVoxelPose(const SculptState& state) const;
    /// The box of the layer's voxels that `state` holds, in voxels.
    Aabb3f getVoxelBounds(const SculptState& state) const;
};

/// The 13 material constants of an instance, in the order in which its parameter record holds them.
struct SculptMaterialParams {
    Vec3 specularF0;
    float metallic = 0;
    Vec3 diffuse;
    /// 1 with a material, 0 without: then only the tint shows.
    float diffuseWeight = 0;
    Vec3 emissive;
    /// 0 when painted colours are the emission.
    float emissiveFactor = 0;
    float roughness = 0;
};

SculptMaterialParams makeSculptMaterialParams(const std::optional<SculptMaterial>& material);

/// The record that the culling and drawing programs read for each instance. Shaders mirror it in
/// data/shaders/sculpt/SculptRecords.inl.
struct LayerInstanceParams {
    /// For the live boolean preview, runs of the renderable's neighbour lists: the marked layers that act on this
    /// instance (and, for a marked one, the other marked layers that it overlaps), then the layers that a marked
    /// instance acts on.
    uint32_t booleanOperandCount = 0;
    int32_t booleanOperandFirst = -1;
    uint32_t booleanTargetCount = 0;
    int32_t booleanTargetFirst = -1;
    Mat4 voxelFromScene;
    Mat4 sceneFromVoxel;
    /// Filled on the GPU: the instance's level-of-detail frame.
    std::array<uint32_t, 16> gpuScratch{};
    Vec3 specularF0;
    float metallic = 0;
    Vec3 baseColor;
    /// How much `baseColor` covers the painted colours: 1 with a material, the tint's weight without.
    float opacity = 0;
    Vec3 emissive;
    float emissiveFactor = 0;
    float roughness = 0;
    std::array<uint32_t, 14> gpuScratch2{};
    Vec3 voxelBoundsMin;
    Vec3 voxelBoundsMax;
    /// 1 while the instance is under the pointer (`HighlightFlags::Hovered`), else 0.
    float selected = 0;
    uint32_t flags = 0;
    /// The `VertexColorRole` of the painted colours.
    uint32_t mode = 0;
    float voxelScale = 0;
    uint32_t padding0 = 0;
    uint64_t rootIndexAddress = 0;
    uint32_t rootCount = 0;
    uint32_t padding1 = 0;
    uint64_t rootNodeTableAddress = 0;
    uint32_t rootNodeTableCapacity = 0;
    uint32_t padding2 = 0;
    /// The position of the traced state's first box in the manager's AABB and neighbour heaps; -1 without.
    int32_t firstAabb = -1;
    uint32_t padding3 = 0;
    uint32_t firstDeformer = 0;
    float kelvinletStiffness = 0;
    float kelvinletCompressibility = 0;
    float innerRadius = 0;
    float outerRadius = 0;
    uint32_t deformerCount = 0;
    float toolStrength = 0;
    float toolFalloff = 0;
    uint32_t toolApplying = 0;
    uint32_t toolActiveLayerOnly = 0;
    uint32_t toolMoveTool = 0;
    uint32_t zero = 0;
    /// Filled on the GPU: how far, in voxels, the deformers can carry the surface.
    float deformReach = 0;
    uint32_t toolUseKelvinlets = 0;
    uint32_t toolShape = 0;
    float toolIntegratorMaxError = 0;
    uint32_t objectIndex = 0;
    uint32_t highlightFlags = 0;
};
static_assert(sizeof(LayerInstanceParams) == 472);
static_assert(offsetof(LayerInstanceParams, specularF0) == 208 && offsetof(LayerInstanceParams, roughness) == 256);
static_assert(offsetof(LayerInstanceParams, voxelBoundsMin) == 316 && offsetof(LayerInstanceParams, voxelScale) == 352);
static_assert(offsetof(LayerInstanceParams, rootIndexAddress) == 360 &&
              offsetof(LayerInstanceParams, firstAabb) == 392);
static_assert(offsetof(LayerInstanceParams, firstDeformer) == 400 && offsetof(LayerInstanceParams, objectIndex) == 464);

/// The record of an instance whose layer shows `state`. The records of its deformers, if any, start at `firstDeformer`
/// in the draw's deformer buffer.
LayerInstanceParams buildInstanceParams(const SculptLayerInstance& instance, const SculptState& state,
                                        uint32_t firstDeformer = 0);

/// What the draw programs read of each deformer of the instance's warp, in the world.
std::vector<warp::DeformerRecord> deformerRecords(const SculptLayerInstance& instance);

} // namespace morvane
