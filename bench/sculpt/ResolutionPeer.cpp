/*
 * Doubles the body's resolution with OpenVDB, both as a timed benchmark and, untimed, as the
 * reference volume for other benchmarks' shape checks.
 */
#include <openvdb/tools/LevelSetRebuild.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/BodyPeer.h"
#include "bench/sculpt/Resolution.h"

namespace morvane::bench {
namespace {

openvdb::FloatGrid::Ptr peerDoubled() {
    const auto halfVoxels = openvdb::math::Transform::createLinearTransform(0.5);
    // Rebuilds the zero surface on voxels of half the size, with a band of 2 new voxels to each
    // side.
    return openvdb::tools::levelSetRebuild(peerBody(), 0, 2, halfVoxels.get());
}

void upres(benchmark::State& state) {
    openvdb::FloatGrid::Ptr grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
        grid = peerDoubled();
    }
}
BENCHMARK(upres)->Name("upres/peer")->Apply(inRealTime);

} // namespace

double peerDoubledBodyVolume() {
    // Its distances are in units of the body's voxels, twice the size of its own.
    const openvdb::FloatGrid::Ptr grid = peerDoubled();
    double volume = 0;
    // Tiles count with all their voxels. A distance of 0.1 adds 0.5 - 0.2 = 0.3 per voxel.
    for (auto value = grid->cbeginValueAll(); value; ++value)
        volume += std::clamp(0.5f - *value * 2, 0.0f, 1.0f) * double(value.getVoxelCount());
    return volume;
}

} // namespace morvane::bench
