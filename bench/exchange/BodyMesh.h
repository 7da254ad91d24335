#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/usd/Layer.h"
#include "libs/usd/Types.h"

namespace morvane::bench {

/// The body's surface as the exchange formats carry it: a sphere of radius 256 with as many triangles as the meshed
/// body (2.5 million), vertex normals and a vertex colour. Made once.
struct BodyMesh {
    std::vector<usd::Vec3f> points;
    std::vector<usd::Vec3f> normals;
    std::vector<usd::Vec3f> colors;
    std::vector<std::int32_t> faceVertexCounts;
    std::vector<std::int32_t> faceVertexIndices;

    std::size_t triangleCount() const { return faceVertexCounts.size(); }
};

const BodyMesh& bodyMesh();

/// The body as one mesh prim "/Body" of a layer, as an export writes it. Made once.
const usd::Layer& bodyLayer();

/// A file of this name in the benchmarks' own temporary folder, which the program removes when it ends.
std::string benchFile(const std::string& name);

/// Whether both sides read the same numbers of face corners and triangles. If not, the benchmark is marked as failed.
bool checkSameCounts(benchmark::State& state, std::size_t corners, std::size_t triangles, std::size_t peerCorners,
                     std::size_t peerTriangles);

/// Wall-clock time in milliseconds; for `BENCHMARK(...)->Apply`.
void inRealTime(benchmark::internal::Benchmark* entry);

} // namespace morvane::bench
