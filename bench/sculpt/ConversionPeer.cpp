/*
 * Times OpenVDB as it turns the body's mesh into a level set and unites two bodies, and gives the
 * volumes of both results. The mesh is copied once into OpenVDB's vector types, and each
 * voxelization reads that copy to build a new grid. The union starts from a deep copy of the
 * shared body grid and resamples the turned second body onto it. The volume functions run the same
 * helpers as the timed loops, so they measure the very work that is timed.
 */
#include <openvdb/tools/Composite.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/SignedFloodFill.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/BodyPeer.h"
#include "bench/sculpt/Conversion.h"

namespace morvane::bench {
namespace {

struct PeerMesh {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
};

const PeerMesh& peerBodyMesh() {
    static const PeerMesh mesh = [] {
        PeerMesh copy;
        for (const ColoredVertex& vertex : bodyMesh().vertices)
            copy.points.emplace_back(vertex.position.x, vertex.position.y, vertex.position.z);
        const std::vector<uint32_t>& indices = bodyMesh().indices;
        for (size_t first = 0; first < indices.size(); first += 3)
            copy.triangles.emplace_back(indices[first], indices[first + 1], indices[first + 2]);
        return copy;
    }();
    return mesh;
}

openvdb::FloatGrid::Ptr peerVoxelize() {
    const PeerMesh& mesh = peerBodyMesh();
    const auto transform = openvdb::math::Transform::createLinearTransform(1.0);
    return openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, mesh.points, mesh.triangles, kNarrowBand);
}

void voxelize(benchmark::State& state) {
    openvdb::FloatGrid::Ptr grid;
    for (auto _ : state) {
        state.PauseTiming();
        // Freed while the clock is stopped; otherwise the assignment below would free the old grid
        // within the timing.
        grid.reset();
        state.ResumeTiming();
        grid = peerVoxelize();
    }
}
BENCHMARK(voxelize)->Name("voxelize/peer")->Apply(inRealTime);

/// The second body, placed by its transform.
const openvdb::FloatGrid& peerSecondBody() {
    static const openvdb::FloatGrid::Ptr grid = [] {
        openvdb::FloatGrid::Ptr placed = peerBody().deepCopy();
        const Pose pose = secondBodyPose();
        auto transform = openvdb::math::Transform::createLinearTransform(1.0);
        // A quaternion's w is the cosine of half the angle: for 30° it is cos 15°, about 0.966, so
        // acos gives 15° and doubling restores 30°.
        transform->postRotate(2 * std::acos(pose.rotation.w), openvdb::math::Z_AXIS);
        // Must follow the rotation: turned afterwards, an offset of 256 along x would land near
        // (222, 128).
        transform->postTranslate(openvdb::Vec3d(pose.position.x, pose.position.y, pose.position.z));

        placed->setTransform(transform);
        return placed;
    }();
    return *grid;
}

// The union works voxel by voxel in one index space, so the second body is first resampled into
// the target's. The target is overwritten, hence a new copy for each call.
void peerCombine(openvdb::FloatGrid& target) {
    openvdb::FloatGrid resampled(target.background());
    resampled.setTransform(target.transform().copy());
    openvdb::util::NullInterrupter interrupter;
    openvdb::tools::doResampleToMatch<openvdb::tools::BoxSampler>(peerSecondBody(), resampled, interrupter);
    // Spreads the band's signs to the inactive values, by which the union tells inside from
    // outside.
    openvdb::tools::signedFloodFill(resampled.tree());
    openvdb::tools::csgUnion(target, resampled);
}

void combine(benchmark::State& state) {
    openvdb::FloatGrid::Ptr grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid = peerBody().deepCopy();
        state.ResumeTiming();
        peerCombine(*grid);
    }
}
BENCHMARK(combine)->Name("combine/peer")->Apply(inRealTime);

} // namespace

double peerVoxelizedVolume() {
    return peerVolume(*peerVoxelize());
}

double peerCombinedVolume() {
    const openvdb::FloatGrid::Ptr grid = peerBody().deepCopy();
    peerCombine(*grid);
    return peerVolume(*grid);
}

} // namespace morvane::bench
