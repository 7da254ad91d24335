/*
 * Times turning a mesh into a volume and uniting two volumes, both starting from the shared body.
 * Each workload first runs once untimed, and its volume must agree with the peer's. The mesh and
 * the second body's pose are exposed for use outside this code.
 */
#include "bench/sculpt/Conversion.h"

#include <numbers>

#include "bench/sculpt/Body.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/ops/combine/Combining.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::bench {
namespace {

/// As the application converts a mesh at its own scale into a layer.
cow<SculptState> voxelize(MeshPosColor& mesh) {
    const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
    // The mesh is moved in place, and the opposite move below restores it so that it can be
    // converted again.
    translateMeshes({&mesh}, box.min);
    SculptLevelSet levelSet(emptyState());
    const std::unique_ptr<CompactLevelSet> compact = CompactLevelSet::make(box.size());
    // If the compact volume cannot be made or filled, the layer stays empty and its volume fails
    // the check.
    if (compact && compact->convertMeshes({&mesh})) apply(levelSet, *compact, box.min, ApplyMode::Union);
    translateMeshes({&mesh}, -box.min);
    return levelSet.state();
}

void voxelize(benchmark::State& state) {
    // A copy, because the conversion moves the mesh and bodyMesh returns a shared constant.
    MeshPosColor mesh = bodyMesh();
    if (!checkSameShape(state, test::voxelVolume(voxelize(mesh)->blocks), peerVoxelizedVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(voxelize(mesh));
    state.counters["triangles"] = double(mesh.triangleCount());
}
BENCHMARK(voxelize)->Name("voxelize/formwell")->Apply(inRealTime);

cow<SculptState> combined() {
    SculptLevelSet levelSet(body());
    const SculptLevelSet other(body());
    const Result united = combineLevelSet(levelSet, other, secondBodyPose(), BooleanOperator::Union);
    // A failed union yields an empty state, which the volume check rejects.
    return united ? levelSet.state() : body()->makeEmpty(1);
}

void combine(benchmark::State& state) {
    if (!checkSameShape(state, test::voxelVolume(combined()->blocks), peerCombinedVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(combined());
}
BENCHMARK(combine)->Name("combine/formwell")->Apply(inRealTime);

} // namespace

const MeshPosColor& bodyMesh() {
    static const MeshPosColor mesh = [] {
        SculptLevelSet levelSet(body(), &SculptSurfaceGenerator::withoutUploads());
        levelSet.markAllBlocksDirty();
        levelSet.updateSurface();
        return extractSurfaceMesh(*levelSet.state());
    }();
    return mesh;
}

// Centres 256 voxels apart make two spheres of radius 256 overlap. The 30 degree turn does not
// change a sphere's shape, but it keeps the two voxel grids from lining up.
Pose secondBodyPose() {
    constexpr float kOffset = 256, kAngle = std::numbers::pi_v<float> / 6;
    return {quatFromAxisAngle(Vec3::unitZ(), kAngle), {kOffset, 0, 0}, 1};
}

} // namespace morvane::bench
