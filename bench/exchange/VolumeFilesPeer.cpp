#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/VolumeFiles.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <benchmark/benchmark.h>

namespace morvane::bench {
namespace {

// The peer's volume files: the body as OpenVDB's own level set of voxel size 1 and half-width 2, written whole, and the
// body that the export wrote read back as a grid.

void vdbExport(benchmark::State& state) {
    openvdb::initialize();
    const openvdb::FloatGrid::Ptr body = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(256, {}, 1, 2);
    body->setName("Body");
    const std::string file = benchFile("body-peer.vdb");
    for (auto _ : state) {
        openvdb::io::File out(file);
        out.write({body});
        out.close();
    }
}
BENCHMARK(vdbExport)->Name("vdb-export/peer")->Apply(inRealTime);

void vdbImport(benchmark::State& state) {
    openvdb::initialize();
    const std::string& file = bodyVdbFile();
    for (auto _ : state) {
        openvdb::io::File in(file);
        in.open(false);
        benchmark::DoNotOptimize(in.readGrid("Body"));
        in.close();
    }
}
BENCHMARK(vdbImport)->Name("vdb-import/peer")->Apply(inRealTime);

} // namespace

const std::string& peerBodyVdbFile() {
    static const std::string file = [] {
        openvdb::initialize();
        const openvdb::FloatGrid::Ptr body = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(256, {}, 1, 2);
        body->setName("Body");
        const std::string path = benchFile("body-openvdb.vdb");
        openvdb::io::File out(path);
        out.write({body});
        out.close();
        return path;
    }();
    return file;
}

} // namespace morvane::bench
