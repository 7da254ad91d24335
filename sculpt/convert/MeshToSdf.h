#pragma once

#include "engine/math/Color.h"
#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

class SculptLevelSet;

/// Where a conversion of a region cut out of a layer learns what lies beyond the region's box: in the layer around it.
struct SignSource {
    const SculptLevelSet* levelSet = nullptr;
    /// The layer's voxel at the level set's voxel (0, 0, 0).
    Vec3i offset;
};

struct DebugPoint {
    Vec3 position;
    color4 color;
};

struct DebugLine {
    Vec3 from, to;
    color4 color;
};

/// What a conversion shows of its work, in the level set's voxels, for the pass whose rays it kept. With a sign
/// source, a point where each ray asked the layer: blue outside, green inside, red on the surface (dark red for a
/// negative zero). Then a point at each crossing: green where a ray enters a mesh, dark green where it leaves. And a
/// magenta line along each run of inside voxels, or a black one along a ray that could not be told.
struct MeshToSdfDebug {
    std::vector<DebugPoint>* points = nullptr;
    std::vector<DebugLine>* lines = nullptr;

    bool wanted() const { return points || lines; }
};

/// Fills a freshly made level set from meshes in its frame: distances near the triangles, and the inside from rays
/// along x, or along z or y where the layer around a region leaves an x ray undecided. The meshes' vertices are
/// snapped in place to 1/2048 of a voxel. Overlapping meshes give their union. See `CompactLevelSet::convertMeshes`.
bool meshToSdf(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes,
               const SignSource* signSource = nullptr, ComposedProgressTracker* progress = nullptr,
               const MeshToSdfDebug* debug = nullptr);

/// The multiple of 1/2048 nearest to a coordinate within the domain, exact halves away from zero.
float snapToConversionGrid(float coordinate);

} // namespace morvane
