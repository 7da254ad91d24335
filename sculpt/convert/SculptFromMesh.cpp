/*
 * Converts a triangle model into a sculpt layer: checks the model, builds a placed level set from
 * it, joins that to the layer and refreshes the surface. If the strict algorithm yields no level
 * set, a separate process for non-manifold meshes takes over.
 */
#include "sculpt/convert/SculptFromMesh.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/mesh/Mesh.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/convert/solid/ModelToLayerProgress.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {

using Stage = ModelToLayerProgress::Stage;

Pose modelToLayerPose(float resolution) {
    // Taken from the voxel size in single precision, which may differ from the resolution in the last bit.
    const float voxelSize = 1 / resolution;
    return Pose::fromScale(1 / voxelSize);
}

// Only vertices that an index names count towards the bounds. One extent above zero is enough, so
// a flat model passes. The sum is taken in 64 bits because the base vertex is added to an unsigned
// index.
bool isConvertibleModel(const MeshData& model) {
    Aabb3f bounds;
    for (const MeshData::SubMesh& submesh : model.submeshes)
        for (uint32_t i = 0; i < submesh.indexCount; ++i)
            bounds.extend(
                model.vertices[size_t(int64_t(model.indices[submesh.firstIndex + i]) + submesh.baseVertex)].position);
    return !bounds.isEmpty() && isFinite(bounds.min) && isFinite(bounds.max) && maxComponent(bounds.size()) > 0;
}

bool convertMeshToMorvane(SculptLevelSet& layer, const ModelToConvert& model, MeshToLayerAlgorithm algorithm,
                          ComposedProgressTracker* parent) {
    const cow<SculptState> state = layer.state();
    const auto progress = std::make_shared<ModelToLayerProgress>();
    if (parent) parent->add(progress, 1);
    const Pose pose = modelToLayerPose(state->resolution);

    if (algorithm != MeshToLayerAlgorithm::Vote && algorithm != MeshToLayerAlgorithm::WatertightOrSolid) {
        MORVANE_VERIFY(false, "bad algo");
        return false;
    }
    if (!isConvertibleModel(model.mesh.data())) {
        logWarning("Convert to morvane: refused a model without triangles or extent");
        return false;
    }
    progress->setStage(Stage::ConvertMesh, 1);
    // Under `Ignore` a missing level set ends the conversion, while under `Fail` it leads to the
    // non-manifold process below.
    const ConversionErrorPolicy policy =
        algorithm == MeshToLayerAlgorithm::Vote ? ConversionErrorPolicy::Ignore : ConversionErrorPolicy::Fail;
    PlacedCompactLevelSet placed = convertStaticMeshToPlacedSculpt(model.mesh.data(), model.textures, pose, policy);
    // Asked before the level set is tested, so that a cancelled conversion is not taken for a
    // non-manifold mesh.
    if (progress->isCancelled()) return false;
    if (!placed.levelSet) {
        if (algorithm == MeshToLayerAlgorithm::Vote) return false;
        logInfo("Convert to morvane: Mesh is not manifold, switching to non-manifold process");
        return solidFromNonManifoldMesh(layer, model, pose, *progress);
    }

    progress->setStage(Stage::ApplyToLayer, 1);
    if (!apply(layer, *placed.levelSet, placed.offset, ApplyMode::Union, progress->collection().get())) return false;
    // The layer has taken in the result, so the level set is released before the surface is
    // rebuilt.
    placed.levelSet.reset();
    if (progress->isCancelled()) return false;

    progress->setStage(Stage::UpdateSurface, 1);
    layer.refreshSurface(progress->surface().get());
    progress->setStage(Stage::Done, 1);
    return true;
}

} // namespace morvane
