/*
 * Times the same four operations in OpenVDB: a stroke of CSG unions, a deep copy, and writing and
 * reading a grid stream. It also gives the stroked volume for the other side's shape check. The
 * shared body grid is never changed, since strokes work on deep copies of it.
 */
#include <sstream>

#include <openvdb/io/Stream.h>
#include <openvdb/tools/Composite.h>

#include "bench/sculpt/BodyPeer.h"
#include "bench/sculpt/Stroke.h"

namespace morvane::bench {
namespace {

void applyStroke(openvdb::FloatGrid& grid) {
    for (int dab = 0; dab < kStrokeDabs; ++dab) {
        const Vec3 centre = dabCentre(dab);
        // The union consumes its second grid, so each dab needs a new sphere, whose making is part
        // of the stroke.
        openvdb::tools::csgUnion(grid, *peerSphere(kDabRadius, {centre.x, centre.y, centre.z}));
    }
}

void writeBody(std::ostream& stream) {
    // copy() makes a grid that shares the body's tree, so no voxels are duplicated before the
    // write.
    openvdb::io::Stream(stream).write(openvdb::GridCPtrVec{peerBody().copy()});
}

void stroke(benchmark::State& state) {
    openvdb::FloatGrid::Ptr grid;
    for (auto _ : state) {
        state.PauseTiming();
        // Both the copy and the release of the last stroked grid fall in the pause.
        grid = peerBody().deepCopy();
        state.ResumeTiming();
        applyStroke(*grid);
    }
}
BENCHMARK(stroke)->Name("stroke/peer")->Apply(inRealTime);

void snapshot(benchmark::State& state) {
    const openvdb::FloatGrid& grid = peerBody();
    for (auto _ : state) {
        openvdb::FloatGrid::Ptr copy = grid.deepCopy();
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(grid.memUsage());
}
BENCHMARK(snapshot)->Name("snapshot/peer")->Apply(inRealTime);

void save(benchmark::State& state) {
    // Called first so that making the body cannot fall into the timing.
    peerBody();
    for (auto _ : state) {
        std::ostringstream stream(std::ios::binary);
        writeBody(stream);
    }
}
BENCHMARK(save)->Name("save/peer")->Apply(inRealTime);

void load(benchmark::State& state) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    writeBody(stream);
    for (auto _ : state) {
        stream.seekg(0);
        // Without delayed loading the voxels are read here, inside the timing.
        openvdb::GridPtrVecPtr grids = openvdb::io::Stream(stream, /*delayLoad=*/false).getGrids();
        state.PauseTiming();
        grids.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(load)->Name("load/peer")->Apply(inRealTime);

} // namespace

double peerStrokeVolume() {
    static const double volume = [] {
        const openvdb::FloatGrid::Ptr grid = peerBody().deepCopy();
        applyStroke(*grid);
        return peerVolume(*grid);
    }();
    return volume;
}

} // namespace morvane::bench
