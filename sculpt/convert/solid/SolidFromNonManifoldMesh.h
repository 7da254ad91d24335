#pragma once

#include <functional>

#include "engine/math/Pose.h"
#include "sculpt/convert/textured/TexturedSculptMesh.h"

namespace morvane {

class Mesh;
class ModelToLayerProgress;
class SculptLevelSet;

/// A model to convert into a layer, and what the conversion needs from above the sculpt code.
struct ModelToConvert {
    const Mesh& mesh;
    MaterialTextures textures;
    /// Rebuilds the layer's distances from its surface at its own resolution, once its surface is up to date: the
    /// non-manifold way's winding-number band is not yet a distance field. Null leaves the band as it is.
    std::function<void(SculptLevelSet&)> regenerateDistances;
};

/// Writes a solid into the layer from a model that need not be closed: near its triangles each voxel gets the distance
/// to the nearest one, signed by the generalised winding number of the whole model, and the colour there; the band is
/// grown block by block until it saturates, and the blocks inside that it never reached are filled by one winding
/// number each. A one-sided sheet gives only its band. `modelPose` takes the model into the layer's voxels. Then the
/// surface is rebuilt and published. False for a model without triangles, or when cancelled through `progress`,
/// which then leaves what it had written.
bool solidFromNonManifoldMesh(SculptLevelSet& layer, const ModelToConvert& model, const Pose& modelPose,
                              ModelToLayerProgress& progress);

} // namespace morvane
