#pragma once

#include <benchmark/benchmark.h>

#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::bench {

/// The body is a sphere of this many voxels at the origin.
inline constexpr float kBodyRadius = 256;

/// Starts a worker for every core but the caller's, for the rest of the run, and silences the log.
void useAllCores();

/// An empty volume of resolution 1. All share the same pools, as the layers of a scene do.
cow<SculptState> emptyState();

/// One add dab, as the brush makes it.
void addSphereDab(SculptLevelSet& levelSet, float radius, const Vec3& centre = {});

/// Made once. It has no surface.
const cow<SculptState>& body();

/// The body meshed anew at all four levels of detail, with their transitions and culling data: the application makes
/// no fewer.
cow<SculptState> meshedBody();

double peerBodyVolume();

/// Whether the volumes agree within 0.5%. If not, the benchmark is marked as failed.
bool checkSameShape(benchmark::State& state, double volume, double peerVolume);

/// Wall-clock time in milliseconds; for `BENCHMARK(...)->Apply`.
void inRealTime(benchmark::internal::Benchmark* entry);

} // namespace morvane::bench
