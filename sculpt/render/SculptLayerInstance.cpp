/*
 * Turns a layer instance and the state it shows into the flat record that the GPU programs read,
 * together with the records of its deformers. `buildInstanceParams` resolves the material, lays
 * the tint over it, then adds poses, bounds, buffer addresses and warp settings. Parts that an
 * instance or state lacks keep the record's defaults. `deformerRecords` is a separate call, and
 * its list has to match the count written in the record.
 */
#include "sculpt/render/SculptLayerInstance.h"

#include <algorithm>

#include "engine/gpu/Buffer.h"
#include "engine/render/HighlightFlags.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {
namespace {

/// Without a material: the reflectance of a dielectric of index 1.28, and the colour of unfired clay.
constexpr float kClaySpecularF0 = 0.015f;
constexpr Vec3 kClayColor{0.232f, 0.081f, 0.052f};
constexpr float kClayRoughness = 0.87f;
constexpr float kSmoothestRoughness = 0.01f;

/// The blue of a selected instance covers this share of its colour.
constexpr float kSelectedTintWeight = 0.35f;
constexpr int kMaxDeformers = MoveToolState::kMaxDeformers;
/// One of the renderer's own bits of the record's flags, as kShowsVoxelGrid in
/// data/shaders/sculpt/SculptDrawSurface.glfx.
constexpr uint32_t kShowsVoxelGridFlag = 0x10000;

// A weight of 0 means no tint, and the colour is then ignored.
struct Tint {
    color3 color;
    float weight = 0;
};

/// In sRGB.
Tint tintOf(const SculptLayerInstance& instance) {
    // A tint that is set wins over the selection's blue; only `None` goes on to the test of the
    // flags.
    switch (instance.tint) {
        case SculptInstanceTint::Green: return {{0.15f, 0.9f, 0.15f}, 1};
        case SculptInstanceTint::Red: return {{0.9f, 0.1f, 0.1f}, 1};
        case SculptInstanceTint::Magenta: return {{0.9f, 0.15f, 0.9f}, 1};
        case SculptInstanceTint::Orange: return {{1.0f, 0.75f, 0.43f}, 1};
        case SculptInstanceTint::None: break;
    }
    if (instance.flags & HighlightFlags::Selected) return {{0.15f, 0.5f, 0.92f}, kSelectedTintWeight};
    return {};
}

Vec3 toVec(const color3& color) {
    return {color.r, color.g, color.b};
}

} // namespace

SculptMaterialParams makeSculptMaterialParams(const std::optional<SculptMaterial>& material) {
    // `diffuseWeight` stays 0 here, which makes `buildInstanceParams` take the base colour from
    // the tint alone.
    if (!material) {
        return {.specularF0 = Vec3(kClaySpecularF0), .diffuse = kClayColor, .roughness = kClayRoughness};
    }
    // The reflectance at normal incidence against air: an index of 1.5 gives (0.5 / 2.5)² = 0.04.
    const float reflectance = square((material->ior - 1) / (material->ior + 1));
    // When the painted colours are the diffuse ones, white stands in for the material's own
    // `diffuseColor`. A roughness of 0 is raised to 0.01.
    return {
        .specularF0 = Vec3(reflectance),
        .metallic = material->metallic,
        .diffuse = material->vertexColorRole == VertexColorRole::Diffuse ? Vec3(1) : toVec(material->diffuseColor),
        .diffuseWeight = 1,
        .emissive = toVec(material->emissiveColor),
        .emissiveFactor = material->vertexColorRole == VertexColorRole::Emissive ? 0.0f : 1.0f,
        .roughness = std::max(material->roughness, kSmoothestRoughness),
    };
}

Pose SculptLayerInstance::getVoxelPose(const SculptState& state) const {
    // Voxels are first scaled to the layer's units, then placed in the world: at a resolution of
    // 50, voxel 100 lies 2 units from the layer's origin. The resolution must not be 0.
    return scenePose * Pose::fromScale(1 / state.resolution);
}

Aabb3f SculptLayerInstance::getVoxelBounds(const SculptState& state) const {
    return state.bounds;
}

// The boolean preview's fields, the two scratch arrays and `deformReach` are not set here and keep
// their defaults.
LayerInstanceParams buildInstanceParams(const SculptLayerInstance& instance, const SculptState& state,
                                        uint32_t firstDeformer) {
    const SculptMaterialParams material = makeSculptMaterialParams(instance.material);
    const Pose pose = instance.getVoxelPose(state);

    LayerInstanceParams params;
    params.voxelFromScene = pose.inverse().toMatrix();
    params.sceneFromVoxel = pose.toMatrix();
    params.specularF0 = material.specularF0;
    params.metallic = material.metallic;
    params.emissive = material.emissive;
    params.emissiveFactor = material.emissiveFactor;
    params.roughness = material.roughness;

    const Tint tint = tintOf(instance);
    // Tints are given in sRGB and material colours are linear, so the tint is converted before the
    // two are mixed.
    const Vec3 tintColor = tint.weight > 0 ? toVec(srgbToLinear(tint.color)) : Vec3();
    // The weight is either 0 or 1, so 0.5 merely tells the two cases apart. With a material the
    // tint is blended in: a selected instance keeps 65% of its own colour, while a tool's tint of
    // weight 1 replaces it.
    if (material.diffuseWeight > 0.5f) {
        params.baseColor = material.diffuse + (tintColor - material.diffuse) * tint.weight;
        params.opacity = 1;
    } else {
        // Without a material the tint's weight becomes the opacity: 0 when there is no tint, 0.35
        // for a selection.
        params.baseColor = tintColor;
        params.opacity = tint.weight;
    }

    const Aabb3f voxelBounds = instance.getVoxelBounds(state);
    params.voxelBoundsMin = voxelBounds.min;
    params.voxelBoundsMax = voxelBounds.max;
    // This field follows the pointer, not the selection, which shows through the tint instead.
    params.selected = instance.flags & HighlightFlags::Hovered ? 1.0f : 0.0f;
    // The grid bit is added only here; `highlightFlags` below gets the instance's flags unchanged.
    params.flags = instance.flags | (instance.showsVoxelGrid ? kShowsVoxelGridFlag : 0);
    params.mode =
        static_cast<uint32_t>(instance.material ? instance.material->vertexColorRole : VertexColorRole::Diffuse);
    // A mirroring pose has a negative scale, but the size of a voxel stays positive.
    params.voxelScale = std::abs(pose.scale);
    // The index buffer and the node table are tested separately, since a state may have one
    // without the other; address and count then stay 0. A raw address keeps no buffer alive, so
    // the state's buffers must outlast the draws that use this record.
    if (state.gpu && state.gpu->rootIndexBuffer) {
        params.rootIndexAddress = state.gpu->rootIndexBuffer->deviceAddress();
        params.rootCount = static_cast<uint32_t>(state.gpu->rootIndices.size());
    }
    if (state.gpu && state.gpu->rootNodeTable) {
        params.rootNodeTableAddress = state.gpu->rootNodeTable->deviceAddress();
        params.rootNodeTableCapacity = state.gpu->rootNodeTableCapacity;
    }
    if (state.raytrace) params.firstAabb = state.raytrace->firstBox;
    params.objectIndex = instance.objectIndex;
    params.highlightFlags = instance.flags;
    if (const MoveToolState* warp = instance.deformation.get()) {
        params.firstDeformer = firstDeformer;
        // The same limit as in `deformerRecords`, so that the count never exceeds the records
        // supplied.
        params.deformerCount = static_cast<uint32_t>(std::min(warp->Deformers.size(), size_t{kMaxDeformers}));
        params.kelvinletStiffness = warp->ToolKelvinletStiffness;
        params.kelvinletCompressibility = warp->ToolKelvinletCompressibility;
        params.innerRadius = warp->ToolInnerOuterRadius.x;
        params.outerRadius = warp->ToolInnerOuterRadius.y;
        params.toolStrength = warp->ToolStrength;
        params.toolFalloff = warp->ToolFalloff;
        params.toolApplying = warp->ToolApplying ? 1 : 0;
        params.toolActiveLayerOnly = warp->ToolActiveLayerOnly ? 1 : 0;
        params.toolMoveTool = warp->ToolMoveTool ? 1 : 0;
        params.toolUseKelvinlets = warp->ToolUseKelvinlets ? 1 : 0;
        params.toolShape = static_cast<uint32_t>(warp->ToolShape);
        params.toolIntegratorMaxError = warp->ToolIntegratorMaxError;
    }
    return params;
}

std::vector<warp::DeformerRecord> deformerRecords(const SculptLayerInstance& instance) {
    std::vector<warp::DeformerRecord> records;
    if (!instance.deformation) return records;
    const int count = std::min(static_cast<int>(instance.deformation->Deformers.size()), kMaxDeformers);
    // The default pose is passed because the deformers are already in the world. List order is
    // kept, so deformer i sits at `firstDeformer` + i.
    for (int i = 0; i < count; ++i)
        records.push_back(instance.deformation->deformerRecord(Pose(), i));
    return records;
}

} // namespace morvane
