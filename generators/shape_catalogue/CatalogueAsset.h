#pragma once

#include <vector>

#include <openvdb/openvdb.h>

#include "generators/shape_catalogue/families/ShapeFamilies.h"

namespace morvane::catalogue {

/// A generated object as a volume file stores it: a level set of 1 cm voxels in the Y-up file frame, and its surface.
struct AssetSurface {
    openvdb::FloatGrid::Ptr grid;
    /// Vertices of the surface in the file frame, x, y, z.
    std::vector<Vec3> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    /// The vertices of the surface meshed without adaptivity, spread over flat faces as evenly as over edges, as the
    /// program's own mesher spreads a layer's: what encodings are sampled from.
    std::vector<Vec3> evenVertices;
};

/// Samples the object's distance into a level set of `voxel` centimetres (a narrow band of 3 voxels, flood-filled), its
/// surface grown by `offset` centimetres, and meshes it with at most `maxTriangles` triangles.
AssetSurface sampleAsset(const GeneratedShape& shape, float voxel, float offset, size_t maxTriangles);

/// `count` of the vertices, evenly strided as the program samples a layer's surface; x, y, z in the file frame.
std::vector<float> surfaceCloud(const std::vector<Vec3>& vertices, size_t count);

} // namespace morvane::catalogue
