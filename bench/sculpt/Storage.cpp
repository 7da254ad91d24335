/*
 * Times four operations on a sculpted layer: a stroke of dabs, a snapshot, a save to memory and a
 * load from it. The stroke, the snapshot and the save first compare a volume with the peer's,
 * outside the timing, and give up if the shapes differ. Saving and loading share their helpers, so
 * the save is checked by loading its bytes back.
 */
#include "bench/sculpt/Stroke.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/file/LayerFileReader.h"
#include "sculpt/volume/file/LayerFileWriter.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "sculpt/volume/testing/MemoryFile.h"

namespace morvane::bench {
namespace {

constexpr int kDocumentSchema = 1020;

// Starts from the plain body on each call, so every timed pass applies the same 200 dabs.
cow<SculptState> strokedBody() {
    SculptLevelSet levelSet(body());
    for (int dab = 0; dab < kStrokeDabs; ++dab) {
        // As in a job of the sculpt thread.
        SculptLevelSet::Rollback rollback(levelSet);
        addSphereDab(levelSet, kDabRadius, dabCentre(dab));
        rollback.commit();
    }
    return levelSet.state();
}

// Gives an empty vector if the save fails. The save runs on an executor and uses the local `bytes`
// and `context`, so get() has to wait for it before they go out of scope.
std::vector<std::byte> savedBody() {
    std::vector<std::byte> bytes;
    SaveContext context;
    if (!saveSculptLevelSet(asyncExecutor(), std::make_unique<test::MemoryFile>(bytes), *body(), context).get())
        return {};
    return bytes;
}

/// The manager has no mesher: the peer does not mesh either.
cow<SculptState> loadLayer(SculptLayerManager& manager, std::span<const std::byte> bytes) {
    const auto layer = manager.makeSculptLayer(1);
    const auto context = LoadContext::create(manager, kDocumentSchema);
    // Captures locals by reference, which is sound only because get() below waits for the job. A
    // failed load gives an empty state instead of an error, so callers have to check the result.
    const auto read = [&](SculptLevelSet& levelSet) {
        return loadSculptLevelSet(*layer, bytes, *context) ? levelSet.state() : levelSet.state()->makeEmpty(1);
    };
    return manager.submit(layer, read).get();
}

void stroke(benchmark::State& state) {
    if (!checkSameShape(state, test::voxelVolume(strokedBody()->blocks), peerStrokeVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(strokedBody());
}
BENCHMARK(stroke)->Name("stroke/formwell")->Apply(inRealTime);

void snapshot(benchmark::State& state) {
    useAllCores();
    // A new allocator holds nothing but this sphere, so the byte counter below covers it alone.
    SculptLevelSet levelSet(cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f));
    addSphereDab(levelSet, kBodyRadius);
    if (!checkSameShape(state, test::voxelVolume(levelSet.blocks()), peerBodyVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(cow<SculptState>(levelSet.state()));
    state.counters["bytes"] = static_cast<double>(levelSet.pools().usedBytes() + levelSet.blocks().indexBytes());
}
BENCHMARK(snapshot)->Name("snapshot/formwell")->Apply(inRealTime);

void save(benchmark::State& state) {
    const std::vector<std::byte> bytes = savedBody();
    SculptLayerManager manager;
    if (!checkSameShape(state, test::voxelVolume(loadLayer(manager, bytes)->blocks), peerBodyVolume())) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(savedBody());
}
BENCHMARK(save)->Name("save/formwell")->Apply(inRealTime);

void load(benchmark::State& state) {
    const std::vector<std::byte> bytes = savedBody();
    for (auto _ : state) {
        // Each load starts in fresh pools, as when a document is opened after start-up.
        state.PauseTiming();
        auto manager = std::make_unique<SculptLayerManager>();
        state.ResumeTiming();
        cow<SculptState> loaded = loadLayer(*manager, bytes);
        state.PauseTiming();
        // A cheap test that the load worked, made before the state is released and while the clock
        // is stopped.
        const bool isBody = loaded->blocks.blockCount() == body()->blocks.blockCount();
        // The state goes before the manager that loaded it, and neither release is timed.
        loaded.reset();
        manager.reset();
        state.ResumeTiming();
        if (!isBody) return state.SkipWithError("the body did not load");
    }
}
BENCHMARK(load)->Name("load/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
