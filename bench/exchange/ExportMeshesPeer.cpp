#include <meshoptimizer.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <cmath>

#include "bench/exchange/ExportMeshes.h"

namespace morvane::bench {
namespace {

/// The body as a level set of voxel size 1 and half-width 2. Made once.
const openvdb::FloatGrid& peerBody() {
    static const openvdb::FloatGrid::Ptr grid = [] {
        openvdb::initialize();
        return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kBodyRadius, openvdb::Vec3f(0), 1.0f, 2.0f);
    }();
    return *grid;
}

struct PeerMesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

const PeerMesh& weldedBody() {
    static const PeerMesh mesh = [] {
        const meshio::ExportMesh& body = exportBodyMesh();
        const auto positions = body.get_vertex_to_position().get_all();
        const auto indices = body.get_corner_to_vertex().get_all();
        return PeerMesh{{positions.begin(), positions.end()}, {indices.begin(), indices.end()}};
    }();
    return mesh;
}

PeerMesh simplify(const PeerMesh& input) {
    PeerMesh result{input.positions, std::vector<uint32_t>(input.indices.size())};
    const size_t target = input.indices.size() / 10;
    float error = 0;
    result.indices.resize(meshopt_simplify(result.indices.data(), input.indices.data(), input.indices.size(),
                                           input.positions.data(), input.positions.size() / 3, 3 * sizeof(float),
                                           target, 0.05f, 0, &error));
    return result;
}

void exportMesh(benchmark::State& state) {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec4I> quads;
    for (auto _ : state) {
        state.PauseTiming();
        points = {};
        quads = {};
        state.ResumeTiming();
        openvdb::tools::volumeToMesh(peerBody(), points, quads);
    }
}
BENCHMARK(exportMesh)->Name("exportmesh/peer")->Apply(inRealTime);

void exportDecimate(benchmark::State& state) {
    useAllCores();
    const PeerMesh& input = weldedBody();
    PeerMesh result;
    for (auto _ : state)
        result = simplify(input);
    state.counters["triangles"] = double(result.indices.size() / 3);
}
BENCHMARK(exportDecimate)->Name("exportdecimate/peer")->Apply(inRealTime);

} // namespace

SphereDistance peerDecimationDistance() {
    const PeerMesh result = simplify(weldedBody());
    return sphereDistance(result.positions, result.indices);
}

} // namespace morvane::bench
