#pragma once

#include <memory>

#include "sculpt/convert/solid/SolidFromNonManifoldMesh.h"

namespace morvane {

class ComposedProgressTracker;

/// How a model becomes a layer.
enum class MeshToLayerAlgorithm : int32_t {
    /// By vote of rays along three axes, whatever the mesh: a hole lets the other two axes decide.
    Vote = 0,
    /// By vote where the axes agree everywhere but at the surface; a mesh that splits the vote is not watertight and
    /// is grown as a solid instead.
    WatertightOrSolid = 1,
};

/// Voxelises a model into the layer at the layer's resolution (model units times the resolution are voxels) and
/// publishes its new surface, on the layer's thread. `parent`, which may be null, receives the conversion's progress
/// and passes on its cancellation. True when the layer has received the model; false, with the layer as it was or
/// holding what was written before a cancellation, for an algorithm that is not one of the above, a model that
/// cannot be converted, or a cancellation.
bool convertMeshToMorvane(SculptLevelSet& layer, const ModelToConvert& model, MeshToLayerAlgorithm algorithm,
                          ComposedProgressTracker* parent = nullptr);

/// Whether a model has a triangle and an extent: what a conversion needs. Its positions are finite, as in any
/// consistent model.
bool isConvertibleModel(const MeshData& model);

/// The pose that takes a model into the voxels of a layer of `resolution` voxels to the unit.
Pose modelToLayerPose(float resolution);

} // namespace morvane
