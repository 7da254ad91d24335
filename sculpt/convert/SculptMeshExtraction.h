#pragma once

#include <functional>
#include <vector>

#include "sculpt/convert/SculptMeshRepair.h"

namespace morvane {

class SculptState;

/// The surfaces that sculpt states already hold, as meshes to repair and write.
class SculptMesh {
public:
    /// Draws one repaired sculpt mesh in the scene, for developers; defined with the renderer.
    class Debugger;

    /// 0 is the finest; level l spaces vertices 2^l voxels apart.
    using LOD = int;

    /// One mesh in voxels for each state, at the level of detail. With `computeNormals`, each vertex takes the
    /// gradient of the distances, turned inwards where `flipNormals` says so (a mirroring pose); a vertex far from any
    /// distance takes its faces' area-weighted normal. Otherwise every normal is (0, 1, 0). Nothing is merged or
    /// cleaned.
    static std::vector<MeshPosNormalColor> extract(const std::vector<const SculptState*>& states, LOD lod,
                                                   bool computeNormals, const std::vector<bool>& flipNormals);
    /// The normals that `extract` gives, for a mesh in the state's voxels.
    static void setFieldNormals(const SculptState& state, bool flip, MeshPosNormalColor& mesh);
    /// Repairs each mesh with the four steps of the repair in their order, in parallel, then moves it by its pose:
    /// positions by the whole pose, normals by its rotation, renormalised, with (0, 1, 0) for a normal of no length.
    /// `poses` holds one for each mesh. `progress` is not called.
    static void repairTransformInPlace(std::vector<MeshPosNormalColor>* meshes, std::vector<Pose> poses,
                                       std::function<void(float)> progress);
};

} // namespace morvane
