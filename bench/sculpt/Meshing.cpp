/*
 * Times the meshing of the whole body, and of one small dab added to a sphere that is already
 * meshed. The body's mesh must first enclose about the same volume as the peer's, or nothing is
 * timed.
 */
#include "bench/sculpt/Meshing.h"

#include "bench/sculpt/Stroke.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

namespace morvane::bench {
namespace {

void mesh(benchmark::State& state) {
    cow<SculptState> meshed = meshedBody();
    if (!checkSameShape(state, test::meshVolume(*meshed), peerMeshVolume())) return;
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the last mesh off the clock, so that its release is not timed.
        meshed.reset();
        state.ResumeTiming();
        meshed = meshedBody();
    }
    state.counters["triangles"] = meshed->statistics.indexCountLevel0 / 3;
}
BENCHMARK(mesh)->Name("mesh/formwell")->Apply(inRealTime);

void dab(benchmark::State& state, float sphereRadius) {
    SculptLevelSet levelSet(emptyState(), &SculptSurfaceGenerator::withoutUploads());
    addSphereDab(levelSet, sphereRadius);
    levelSet.updateSurface();
    const cow<SculptState> sphere = levelSet.state();

    for (auto _ : state) {
        // Back to the saved, meshed sphere, so that each round adds the dab to the same surface
        // and updates only from there.
        levelSet.setState(sphere);
        addSphereDab(levelSet, kDabRadius, Vec3::unitX() * sphereRadius);
        levelSet.updateSurface();
        benchmark::DoNotOptimize(cow<SculptState>(levelSet.state()));
    }
}
BENCHMARK_CAPTURE(dab, small, 128)->Name("dab/small")->Apply(inRealTime);
BENCHMARK_CAPTURE(dab, large, 1024)->Name("dab/large")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
