/*
 * Times the reduction of the body's welded mesh to a tenth of its triangles and judges the result
 * by its distance from the ideal sphere. The welded mesh is built once and also serves the peer,
 * so both sides start from the same vertices and indices. After the loop the last result is
 * measured by the same function as the peer's, and the run fails if its largest distance is the
 * greater. The fingerprint shows whether two builds produced the same mesh.
 */
#include "bench/sculpt/Decimation.h"

#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/Conversion.h"
#include "engine/core/Hash.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/RemoveDuplicateVertices.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/decimation/Decimate.h"

namespace morvane::bench {
namespace {

using Mesh = veltrix::SurfaceMesh<float, uint32_t>;

// Copies the body into a new mesh, so the shared one stays whole when the decimation consumes its
// input.
Mesh toSurfaceMesh(const BodyMesh& body) {
    Mesh mesh;
    mesh.add_vertices(uint32_t(body.positions.size() / 3), body.positions);
    mesh.add_triangles(uint32_t(body.triangleCount()), body.indices);
    return mesh;
}

/// The options of the application's export: the parallel engine and triangle-quality weighting.
struct ExportDecimation {
    veltrix::decimation::DecimationOptions options;
    veltrix::decimation::QuadricCollapseOptions policy;

    explicit ExportDecimation(uint64_t targetFacets) {
        options.max_num_facets = targetFacets;
        options.algorithm = veltrix::decimation::DecimationAlgorithm::Parallel;
        options.skip_manifold_check = true;
        policy.triangle_quality_weighting = true;
    }
};

void decimate(benchmark::State& state) {
    veltrix::logger().set_level(spdlog::level::err);
    const BodyMesh& body = weldedBodyMesh();
    const ExportDecimation settings(body.triangleCount() / 10);
    Mesh result;
    for (auto _ : state) {
        state.PauseTiming();
        // Made anew for each round because the call below moves it away; the copying and the
        // release of the last result stay outside the timing.
        Mesh input = toSurfaceMesh(body);
        result = Mesh();
        state.ResumeTiming();
        result = veltrix::decimation::decimate_mesh(std::move(input), settings.options, settings.policy);
    }
    // Only the last round's mesh is left to measure.
    const auto positions = result.get_vertex_to_position().get_all();
    const auto indices = result.get_corner_to_vertex().get_all();
    const SphereDistance ours = sphereDistance({positions.begin(), positions.end()}, {indices.begin(), indices.end()});
    // The first call runs the peer's whole decimation, here after the timed loop.
    const SphereDistance peer = peerDecimationDistance();
    state.counters["triangles"] = double(result.get_num_facets());
    // A double holds each 32-bit value exactly, so the counter loses no bit of the hash.
    state.counters["fingerprint"] = double(meshFingerprint(positions, indices));
    state.counters["largest_distance"] = ours.largest;
    state.counters["mean_distance"] = ours.mean;
    state.counters["peer_largest_distance"] = peer.largest;
    state.counters["peer_mean_distance"] = peer.mean;
    // Only the largest distance decides; the means are reported but fail nothing.
    if (ours.largest > peer.largest)
        state.SkipWithError(
            fmt::format("the mesh strays {} voxels from the sphere, the peer's {}", ours.largest, peer.largest)
                .c_str());
}
BENCHMARK(decimate)->Name("decimate/formwell")->Apply(inRealTime);

} // namespace

const BodyMesh& weldedBodyMesh() {
    static const BodyMesh mesh = [] {
        const MeshPosColor& surface = bodyMesh();
        Mesh welded;
        welded.add_vertices(uint32_t(surface.vertices.size()), [&](uint32_t v, std::span<float> p) {
            p[0] = surface.vertices[v].position.x;
            p[1] = surface.vertices[v].position.y;
            p[2] = surface.vertices[v].position.z;
        });
        welded.add_triangles(uint32_t(surface.triangleCount()), surface.indices);
        veltrix::remove_duplicate_vertices(welded);
        veltrix::remove_isolated_vertices(welded);
        const auto positions = welded.get_vertex_to_position().get_all();
        const auto indices = welded.get_corner_to_vertex().get_all();
        return BodyMesh{{positions.begin(), positions.end()}, {indices.begin(), indices.end()}};
    }();
    return mesh;
}

// The hash of the positions seeds that of the indices, so one value covers both. It depends on
// order: the same shape with its vertices or triangles renumbered gives another value.
uint32_t meshFingerprint(std::span<const float> positions, std::span<const uint32_t> indices) {
    const uint32_t seed = murmurHash3_x86_32(positions.data(), positions.size_bytes());
    return murmurHash3_x86_32(indices.data(), indices.size_bytes(), seed);
}

// Each used vertex and each facet centre counts once in the mean, whatever the facet's area.
// Indices must come in threes and lie below the vertex count, as neither is checked.
SphereDistance sphereDistance(const std::vector<float>& positions, const std::vector<uint32_t>& indices) {
    SphereDistance distance;
    size_t count = 0;
    const auto measure = [&](double x, double y, double z) {
        // Points inside and outside the sphere count alike, by the size of their offset.
        const double d = std::abs(std::sqrt(x * x + y * y + z * z) - kBodyRadius);
        distance.largest = std::max(distance.largest, d);
        distance.mean += d;
        ++count;
    };
    // The peer's indices keep pointing into the whole input, so the vertices that no facet uses are left out.
    std::vector<bool> used(positions.size() / 3, false);
    for (const uint32_t v : indices)
        used[v] = true;
    for (size_t v = 0; v < used.size(); ++v) {
        if (used[v]) measure(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]);
    }
    // A facet can stray although its corners do not: on a sphere of radius 100, an equilateral
    // triangle whose corners lie 20 from its centre has that centre at about 97.98, a distance of
    // 2.02.
    for (size_t t = 0; t < indices.size(); t += 3) {
        double centre[3] = {0, 0, 0};
        for (size_t k = 0; k < 3; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                centre[axis] += positions[3 * size_t(indices[t + k]) + axis] / 3;
        measure(centre[0], centre[1], centre[2]);
    }
    // With nothing measured the divisor is 1, so an empty mesh gives zero rather than NaN.
    distance.mean /= double(std::max<size_t>(count, 1));
    return distance;
}

} // namespace morvane::bench
