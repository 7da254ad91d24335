/*
 * Samples an object's distance function into a sparse level set, meshes that, and picks evenly
 * strided points from a list of vertices. Only voxels near the surface are evaluated one by one; a
 * flood fill then settles the sign of the rest. Meshing repeats with rising adaptivity until the
 * triangle budget is met, and its first pass, without adaptivity, also supplies evenVertices.
 */
#include "generators/shape_catalogue/CatalogueAsset.h"

#include <cmath>

#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>

namespace morvane::catalogue {

namespace {

/// In voxels, on either side of the surface.
constexpr float kBand = 3;
/// Cells of this many voxels are skipped whole when their centre lies far from the surface.
constexpr int kCell = 4;

} // namespace

AssetSurface sampleAsset(const GeneratedShape& shape, float voxel, float offset, size_t maxTriangles) {
    AssetSurface surface;
    surface.grid = openvdb::FloatGrid::create(kBand);
    surface.grid->setGridClass(openvdb::GRID_LEVEL_SET);
    surface.grid->setTransform(openvdb::math::Transform::createLinearTransform(voxel));
    auto accessor = surface.grid->getAccessor();

    Aabb3f box = Aabb3f::empty();
    const Aabb3f objectBox = shape.bounds();
    for (int corner = 0; corner < 8; ++corner)
        box.extend(fileFromObject(Vec3(corner & 1 ? objectBox.max.x : objectBox.min.x,
                                       corner & 2 ? objectBox.max.y : objectBox.min.y,
                                       corner & 4 ? objectBox.max.z : objectBox.min.z)));
    // Leaves room for the whole band, two spare voxels and the growth: 5.5 cm for voxels of 1 cm
    // and an offset of 0.5.
    const float margin = (kBand + 2) * voxel + std::abs(offset);
    openvdb::Coord low, high;
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = int(std::floor((box.min[axis] - margin) / voxel));
        high[axis] = int(std::ceil((box.max[axis] + margin) / voxel));
    }
    // The signed distance in voxels, not centimetres. Subtracting the offset moves the surface
    // outwards: a point 0.5 cm outside the object reads 0 when the offset is 0.5.
    const auto distanceAt = [&](int x, int y, int z) {
        return (shape.distance(objectFromFile(Vec3(float(x), float(y), float(z)) * voxel)) - offset) / voxel;
    };
    // A cell's farthest voxel lies half a diagonal from its centre, 4 * 0.866 = 3.46 voxels, so
    // beyond 3 + 3.48 + 1 = 7.48 none can be in the band. This relies on the distance changing by
    // at most one voxel per voxel travelled.
    const float cellReach = kBand + float(kCell) * 0.87f + 1;
    for (int cz = low.z(); cz <= high.z(); cz += kCell)
        for (int cy = low.y(); cy <= high.y(); cy += kCell)
            for (int cx = low.x(); cx <= high.x(); cx += kCell) {
                const float centre = distanceAt(cx + kCell / 2, cy + kCell / 2, cz + kCell / 2);
                if (std::abs(centre) > cellReach) continue;
                for (int z = cz; z < std::min(cz + kCell, high.z() + 1); ++z)
                    for (int y = cy; y < std::min(cy + kCell, high.y() + 1); ++y)
                        for (int x = cx; x < std::min(cx + kCell, high.x() + 1); ++x) {
                            const float d = distanceAt(x, y, z);
                            // The band is tested in voxels, but the grid stores centimetres.
                            if (std::abs(d) < kBand) accessor.setValue(openvdb::Coord(x, y, z), d * voxel);
                        }
            }
    // Voxels not set above hold the positive background, even deep inside the object. The fill
    // makes those negative, working from the signs in the band.
    openvdb::tools::signedFloodFill(surface.grid->tree());

    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec4I> quads;
    // A mesh still over budget once adaptivity reaches 1 is kept as it is.
    for (double adaptivity = 0;; adaptivity += 0.1) {
        points.clear();
        triangles.clear();
        quads.clear();
        openvdb::tools::volumeToMesh(*surface.grid, points, triangles, quads, 0.0, adaptivity);
        if (adaptivity == 0)
            for (const openvdb::Vec3s& point : points)
                surface.evenVertices.push_back(Vec3(point.x(), point.y(), point.z()));
        // A quad is split in two below, so 100 triangles and 200 quads count as 500.
        if (triangles.size() + 2 * quads.size() <= maxTriangles || adaptivity >= 1) break;
    }
    for (const openvdb::Vec3s& point : points)
        surface.vertices.push_back(Vec3(point.x(), point.y(), point.z()));
    for (const openvdb::Vec3I& t : triangles)
        surface.triangles.push_back({t[0], t[1], t[2]});
    for (const openvdb::Vec4I& q : quads) {
        surface.triangles.push_back({q[0], q[1], q[2]});
        surface.triangles.push_back({q[0], q[2], q[3]});
    }
    // Faces run counter-clockwise seen from outside, which makes the enclosed volume positive.
    double volume = 0;
    // Each term is six times the signed volume of a tetrahedron with its tip at the origin. Only
    // the sum's sign matters, so it is not divided, and one flip of all the faces is enough.
    for (const auto& [a, b, c] : surface.triangles)
        volume += dot(surface.vertices[a], cross(surface.vertices[b], surface.vertices[c]));
    if (volume < 0)
        for (auto& triangle : surface.triangles)
            std::swap(triangle[1], triangle[2]);
    surface.grid->setName("surface");
    return surface;
}

std::vector<float> surfaceCloud(const std::vector<Vec3>& vertices, size_t count) {
    std::vector<float> cloud;
    if (vertices.empty()) return cloud;
    // Ten vertices and a count of 4 give a step of 2.5 and the indices 0, 2, 5 and 7. With fewer
    // vertices than the count, vertices repeat, so the cloud keeps its size.
    const double step = double(vertices.size()) / double(count);
    for (size_t j = 0; j < count; ++j) {
        const Vec3& vertex = vertices[std::min(size_t(double(j) * step), vertices.size() - 1)];
        cloud.insert(cloud.end(), {vertex.x, vertex.y, vertex.z});
    }
    return cloud;
}

} // namespace morvane::catalogue
