#include "bench/exchange/VolumeFiles.h"

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/ExportMeshes.h"
#include "bench/exchange/HeapPeak.h"
#include "exchange/volumes/VdbExport.h"
#include "exchange/volumes/VdbImport.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/SculptRuntime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

// The volume files of the body: written by the VDB export, with its colours, and read back into a sculpt volume.

namespace morvane::bench {
namespace {

bool writeBody(const std::string& file) {
    auto payload = std::make_unique<meshio::Payload>();
    auto& leaf = payload->addLeaf(std::make_unique<zq::volumeio::LayerMorvanePayload>("Body", meshio::LeafDetail()));
    leaf.state = meshedBody();
    payload->root().entries.push_back({.name = "Body", .pose = Pose::identity(), .leaf = &leaf});
    meshio::ExportOptions options;
    options.path = Path::external(file);
    options.fileFormat = meshio::FileFormat::vdb;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    return bool(zq::volumeio::writeVdb(std::move(payload), options, nullptr));
}

void vdbExport(benchmark::State& state) {
    useAllCores();
    meshedBody();
    const std::string file = benchFile("body-export.vdb");
    for (auto _ : state)
        if (!writeBody(file)) state.SkipWithError("the export failed");
}
BENCHMARK(vdbExport)->Name("vdb-export/formwell")->Apply(inRealTime);

/// What importing OpenVDB's own body takes at its peak, against what the layer it makes takes: the heap that the
/// import grows by with the layer's pools, sampled while it runs, and the layer's pools with its block index. Its
/// inside comes in tiles.
void countImportMemory(benchmark::State& state) {
    SculptLayerManager manager(
        {.makeSurfaceUpdater = test::BlockBoundsUpdater::make, .poolLimits = test::kTestPoolLimits});
    const meshio::ImportMorvaneOptions options{.path = Path::external(peerBodyVdbFile()),
                                               .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward,
                                               .unit = meshio::Unit::Meters};
    std::optional<HeapPeak> heap(std::in_place);
    std::atomic<bool> importing = true;
    int64_t peak = 0;
    std::thread sampler([&] {
        while (importing) {
            peak = std::max(peak, heap->growth() + int64_t(manager.pools()->usedBytes()));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const auto imported = zq::volumeio::importVdb(options, nullptr, manager);
    importing = false;
    sampler.join();
    peak = std::max({peak, heap->peakGrowth(), heap->growth() + int64_t(manager.pools()->usedBytes())});
    heap.reset();
    if (!imported || imported->size() != 1) return state.SkipWithError("OpenVDB's body did not import");
    manager.waitUntilIdle();
    state.counters["import_bytes"] = double(peak);
    state.counters["layer_bytes"] =
        double(manager.pools()->usedBytes()) + double(imported->front().state->blocks.indexBytes());
}

void vdbImport(benchmark::State& state) {
    useAllCores();
    static test::SculptRuntime runtime;
    const meshio::ImportMorvaneOptions options{.path = Path::external(bodyVdbFile()),
                                               .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward,
                                               .unit = meshio::Unit::Meters};
    for (auto _ : state) {
        {
            const auto imported = zq::volumeio::importVdb(options, nullptr, runtime.manager());
            if (!imported || imported->size() != 1) state.SkipWithError("the import failed");
            state.PauseTiming();
        }
        // The volume goes on the sculpt thread, outside the timing.
        runtime.manager().waitUntilIdle();
        state.ResumeTiming();
    }
    countImportMemory(state);
}
BENCHMARK(vdbImport)->Name("vdb-import/formwell")->Apply(inRealTime);

} // namespace

const std::string& bodyVdbFile() {
    static const std::string file = [] {
        const std::string path = benchFile("body.vdb");
        writeBody(path);
        return path;
    }();
    return file;
}

} // namespace morvane::bench
