#include <benchmark/benchmark.h>

#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/PathRoots.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/ml/ShapeEncoder.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

namespace zq::shape_search::bench {
namespace {

using morvane::Pose;

constexpr float kLayerRadius = 128;

const morvane::SculptState& sphereLayer() {
    static const auto layer = morvane::test::makeMeshedLevelSet(morvane::test::analyticSphere(kLayerRadius));
    return *layer->state();
}

/// The catalogue beside the program, and a local library with no assets.
DatabaseImpl* catalogue() {
    static DatabaseImpl* database = [] {
        if (!morvane::initPathRoots(morvane::FolderLayout::standard(), "bench-shapesearch"))
            return (DatabaseImpl*)nullptr;
        auto* loaded = new DatabaseImpl();
        loaded->initializeRemote();
        loaded->initializeLocal(morvane::Path(morvane::PathRoot::TempDirectory, "bench-shapesearch-library"));
        return loaded;
    }();
    return database;
}

std::vector<float> gatheredCloud() {
    std::vector<float> points;
    sampleLayerSurface(sphereLayer(), Pose::identity(), kPointBudget, points);
    return points;
}

struct Orientations {
    std::vector<Pose> turns = queryOrientations();
    std::vector<float> weights = ShapeSearchEngine::instance().uprightWeights();
};

/// One whole query of a sphere layer: its cloud gathered, encoded under the 24 orientations, both tables searched,
/// the rankings merged and every match placed.
void shape_query(benchmark::State& state) {
    const morvane::RealtimePoolScope pool;
    DatabaseImpl* database = catalogue();
    if (!database || database->remote().rows() == 0) return state.SkipWithError("no catalogue beside the program");
    const Orientations orientations;
    const auto encoder = Encoder::instance();
    const SearchSettings settings{DatabaseChoice::Both, 0.08f};
    // The network's first evaluation sets up its layers; neither half of the comparison should time that.
    encoder->encode(gatheredCloud(), orientations.turns);
    size_t matches = 0;
    for (auto _ : state) {
        const QueryEncoding encoding = encoder->encode(gatheredCloud(), orientations.turns);
        std::vector<FoundAsset> results;
        database->evaluate(encoding.features, encoding.normalisation, orientations.weights, settings, results);
        matches = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(shape_query)->Name("shape_query/formwell")->UseRealTime()->Unit(benchmark::kMillisecond);

/// The same cloud gathered and encoded, with no search.
void shape_query_encode(benchmark::State& state) {
    const Orientations orientations;
    const auto encoder = Encoder::instance();
    encoder->encode(gatheredCloud(), orientations.turns);
    for (auto _ : state) {
        const QueryEncoding encoding = encoder->encode(gatheredCloud(), orientations.turns);
        benchmark::DoNotOptimize(encoding.features.data());
    }
}
BENCHMARK(shape_query_encode)->Name("shape_query/direct")->UseRealTime()->Unit(benchmark::kMillisecond);

/// The search, merge and placement of one encoded query alone: what a whole query adds to the encoding, measured on
/// its own, since on a busy machine it is smaller than the spread of the encoding's times.
void shape_query_search(benchmark::State& state) {
    const morvane::RealtimePoolScope pool;
    DatabaseImpl* database = catalogue();
    if (!database || database->remote().rows() == 0) return state.SkipWithError("no catalogue beside the program");
    const Orientations orientations;
    const QueryEncoding encoding = Encoder::instance()->encode(gatheredCloud(), orientations.turns);
    const SearchSettings settings{DatabaseChoice::Both, 0.08f};
    for (auto _ : state) {
        std::vector<FoundAsset> results;
        database->evaluate(encoding.features, encoding.normalisation, orientations.weights, settings, results);
        benchmark::DoNotOptimize(results.data());
    }
}
BENCHMARK(shape_query_search)->Name("shape_query/search")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::shape_search::bench
