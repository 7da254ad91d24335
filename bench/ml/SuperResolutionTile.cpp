/*
 * Makes a synthetic five-map material and times the model's enlargement of it to twice the side.
 * The source maps are built once on first use and shared with the peer benchmark, which also loads
 * its model from the package path given here. The workload runs the model once untimed, compares
 * one height pixel with the source, and only then enters the timed loop.
 */
#include "bench/ml/SuperResolutionTile.h"

#include <cmath>

#include "bench/ml/Workloads.h"
#include "libs/ml/models/wrappers/MaterialSuperResolutionModel.h"
#include "libs/ml/support/fs.h"

namespace OrvelQuorra::bench {

const std::vector<SourceMap>& superResolutionSource() {
    static const std::vector<SourceMap> maps = [] {
        std::vector<SourceMap> made{
            {"basecolor", 3, {}}, {"roughness", 1, {}}, {"metallic", 1, {}}, {"normal", 3, {}}, {"height", 1, {}}};
        constexpr std::size_t side = kSuperResolutionSide;
        for (std::size_t m = 0; m < made.size(); ++m) {
            made[m].pixels.resize(side * side * made[m].channels);
            for (std::size_t i = 0; i < side * side; ++i)
                for (std::size_t c = 0; c < made[m].channels; ++c) {
                    // k differs for each of the nine planes (basecolor 1 to 3, roughness 4,
                    // metallic 7, normal 10 to 12, height 13), so swapped planes hold different
                    // waves. Values stay between about 0.2 and 0.95.
                    const float x = float(i % side), y = float(i / side), k = float(m * 3 + c + 1);
                    made[m].pixels[i * made[m].channels + c] =
                        0.5f + 0.3f * std::sin(0.05f * x * k) * std::cos(0.031f * y + k) +
                        ((int(x) / 37 + int(y) / 53 + int(m)) % 5 == 0 ? 0.15f : 0.0f);
                }
        }
        return made;
    }();
    return maps;
}

std::filesystem::path materialSuperResolutionPackage() {
    return nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / "material_superres";
}

namespace {

// The wrapper's one-tile call, as a host calls it for a material of exactly the model's size.
void superres_tile(benchmark::State& state) {
    // Declared before the model, so that the context outlives it: locals are destroyed in reverse
    // order.
    const QuietEngine engine;
    const ml_engine::MaterialSuperResolutionModel model(
        ml_engine::QuorraModelSpec::from_package(materialSuperResolutionPackage(), {DeviceType::GPU, DeviceType::CPU}));
    constexpr std::size_t side = kSuperResolutionSide;
    ml_engine::MaterialAccessor source;
    ml_engine::MaterialAccessorWritable target;
    std::vector<std::vector<float>> enlarged;
    for (const SourceMap& map : superResolutionSource()) {
        source._maps[map.name] = {.width = side,
                                  .height = side,
                                  .channel_count = map.channels,
                                  .channel_depth = 32,
                                  .float_data = map.pixels};
        // Twice the side both ways is four times the pixels.
        enlarged.emplace_back(4 * side * side * map.channels);
    }
    for (std::size_t m = 0; m < enlarged.size(); ++m) {
        const SourceMap& map = superResolutionSource()[m];
        // The check below reads results from enlarged, so its buffers must keep their size while
        // target is in use.
        target._maps[map.name] = {.width = 2 * side,
                                  .height = 2 * side,
                                  .channel_count = map.channels,
                                  .channel_depth = 32,
                                  .float_data = enlarged[m]};
    }
    model.run_single_512x512_batch(target, source);
    // An enlargement stays near its source: the centre's height within a tenth.
    const float centre = enlarged[4][(side * 2 * side + side)];
    const float was = superResolutionSource()[4].pixels[side / 2 * side + side / 2];
    // Written as a negated comparison so that a NaN fails too.
    if (!(std::abs(centre - was) < 0.1f)) return state.SkipWithError("the enlargement does not follow its source");
    for (auto _ : state) {
        model.run_single_512x512_batch(target, source);
        benchmark::DoNotOptimize(enlarged[0].data());
    }
}
BENCHMARK(superres_tile)->Name("superres_tile/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
