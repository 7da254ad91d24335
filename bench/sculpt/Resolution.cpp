#include "bench/sculpt/Resolution.h"

#include "bench/sculpt/Body.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::bench {
namespace {

cow<SculptState> doubled(const cow<SculptState>& source) {
    SculptLevelSet levelSet(source);
    const UpresMethod method = getUpresMethod();
    const Result result = method == UpresMethod::Legacy
                              ? changeResolutionLevelSet(levelSet, source, source->resolution * 2)
                              : upscale2x(levelSet, source, method);
    return result ? levelSet.state() : source->makeEmpty(1);
}

void upres(benchmark::State& state) {
    // The default method goes through the surface, which a layer always has.
    const cow<SculptState> source = meshedBody();
    if (!checkSameShape(state, test::voxelVolume(doubled(source)->blocks), peerDoubledBodyVolume())) return;
    cow<SculptState> result;
    for (auto _ : state) {
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
        result = doubled(source);
    }
}
BENCHMARK(upres)->Name("upres/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
