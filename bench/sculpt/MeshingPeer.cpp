/*
 * Times OpenVDB's meshing of the body into quads, and computes the volume that such a mesh
 * encloses for the check on our side.
 */
#include <openvdb/tools/VolumeToMesh.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/BodyPeer.h"
#include "bench/sculpt/Meshing.h"

namespace morvane::bench {
namespace {

struct QuadMesh {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec4I> quads;
};

QuadMesh meshBody() {
    QuadMesh mesh;
    openvdb::tools::volumeToMesh(peerBody(), mesh.points, mesh.quads);
    return mesh;
}

void mesh(benchmark::State& state) {
    QuadMesh meshed = meshBody();
    for (auto _ : state) {
        state.PauseTiming();
        meshed = {};
        state.ResumeTiming();
        meshed = meshBody();
    }
}
BENCHMARK(mesh)->Name("mesh/peer")->Apply(inRealTime);

} // namespace

double peerMeshVolume() {
    const QuadMesh mesh = meshBody();
    double sum = 0;
    for (const openvdb::Vec4I& quad : mesh.quads) {
        const auto corner = [&](int index) { return openvdb::Vec3d(mesh.points[quad[index]]); };
        // Six times the signed volume between the origin and the quad's triangles 0-1-2 and 0-2-3.
        // For a unit cube with a corner at the origin, the three far faces give 2 each and the
        // others 0: 6 / 6 = 1.
        sum += corner(0).dot(corner(2).cross(corner(3) - corner(1)));
    }
    // The absolute value makes the result independent of the quads' winding direction.
    return std::abs(sum) / 6;
}

} // namespace morvane::bench
