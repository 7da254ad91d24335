#pragma once

#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {

/// An empty level set whose `updateSurface` meshes it, to be edited on the calling thread.
SculptLevelSet makeMeshedLevelSet();
/// A level set that holds the shape and its meshes.
std::unique_ptr<SculptLevelSet> makeMeshedLevelSet(const AnalyticShape& shape);

/// A layer manager whose layers are meshed.
class MeshingRuntime : public SculptRuntime {
public:
    MeshingRuntime() : SculptRuntime(SculptSurfaceGenerator::make) {}
};

/// The enclosed volume; negative for a mesh that is inside out.
double meshVolume(const MeshPosColor& mesh);
/// Of the finest mesh, in cubic voxels.
double meshVolume(const SculptState& state);

/// What a mesh is like once vertices with equal positions are one, and the triangles that this flattens are gone.
struct MeshTopology {
    /// Edges that are not walked as often in one direction as in the other: at holes and at flipped triangles.
    size_t unmatchedEdges = 0;
    /// Edges of more than two triangles.
    size_t nonManifoldEdges = 0;
    int64_t eulerCharacteristic = 0;

    /// Closed and consistently oriented.
    bool isClosed() const { return unmatchedEdges == 0; }
};

MeshTopology meshTopology(const MeshPosColor& mesh);
/// Of the finest mesh.
MeshTopology meshTopology(const SculptState& state);

} // namespace morvane::test
