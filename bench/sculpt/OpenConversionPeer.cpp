/*
 * Times OpenVDB's conversion of the open body mesh to a narrow-band level set. The mesh is copied
 * once into the point and triangle vectors that meshToLevelSet() takes, and each pass converts
 * that same copy into a new grid.
 */
#include <openvdb/tools/MeshToVolume.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/OpenConversion.h"

namespace morvane::bench {
namespace {

struct PeerMesh {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
};

const PeerMesh& peerOpenBodyMesh() {
    static const PeerMesh mesh = [] {
        PeerMesh copy;
        for (const ColoredVertex& vertex : openBodyMesh().vertices)
            copy.points.emplace_back(vertex.position.x, vertex.position.y, vertex.position.z);
        // Three indices make a triangle, so their count has to be a multiple of three.
        const std::vector<uint32_t>& indices = openBodyMesh().indices;
        for (size_t first = 0; first < indices.size(); first += 3)
            copy.triangles.emplace_back(indices[first], indices[first + 1], indices[first + 2]);
        return copy;
    }();
    return mesh;
}

openvdb::FloatGrid::Ptr peerVoxelizeOpen() {
    const PeerMesh& mesh = peerOpenBodyMesh();
    // Voxels of size 1 make one mesh unit one voxel, the unit in which the band's half-width is
    // given.
    const auto transform = openvdb::math::Transform::createLinearTransform(1.0);
    return openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, mesh.points, mesh.triangles, kNarrowBand);
}

void voxelizeOpen(benchmark::State& state) {
    openvdb::FloatGrid::Ptr grid;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the assignment below would free the previous grid inside the timing.
        grid.reset();
        state.ResumeTiming();
        grid = peerVoxelizeOpen();
    }
}
BENCHMARK(voxelizeOpen)->Name("voxelize-open/peer")->Apply(inRealTime);
BENCHMARK(voxelizeOpen)->Name("voxelize-solid/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
