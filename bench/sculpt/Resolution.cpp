#include "bench/sculpt/Resolution.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "bench/sculpt/Body.h"
#include "engine/core/PathRoots.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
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

/// The learned methods read their networks from the installed assets.
bool usePathRoots() {
    static const bool ready = bool(initPathRoots(FolderLayout::standard(), "bench-sculpt"));
    return ready;
}

/// Doubles `source` by `method`, timed, with the result's release left out.
void timeDoubling(benchmark::State& state, const cow<SculptState>& source, UpresMethod method) {
    if (!usePathRoots()) return state.SkipWithError("no asset folder");
    cow<SculptState> result;
    for (auto _ : state) {
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
        SculptLevelSet levelSet(source);
        if (!upscale2x(levelSet, source, method)) {
            state.SkipWithError("the doubling failed");
            return;
        }
        result = levelSet.state();
    }
}

// The body by the learned method that the Resolution panel calls Smart; its peer is upres/peer.
void upresSmart(benchmark::State& state) {
    if (!usePathRoots()) return state.SkipWithError("no asset folder");
    const cow<SculptState> source = body();
    SculptLevelSet check(source);
    if (!upscale2x(check, source, UpresMethod::BiggerBetterMLP)) return state.SkipWithError("the doubling failed");
    if (!checkSameShape(state, test::voxelVolume(check.blocks()), peerDoubledBodyVolume())) return;
    timeDoubling(state, source, UpresMethod::BiggerBetterMLP);
}
BENCHMARK(upresSmart)->Name("upres_smart/formwell")->Apply(inRealTime);

/// A cube of half-size 128 turned 30 degrees about two axes: its edges and corners are where Smart runs its network.
const cow<SculptState>& turnedCube() {
    static const cow<SculptState> state = [] {
        SculptLevelSet levelSet(emptyState());
        const float half = std::numbers::pi_v<float> / 12;
        const Quat turn = Quat(std::cos(half), std::sin(half), 0, 0) * Quat(std::cos(half), 0, std::sin(half), 0);
        const Pose pose{turn, Vec3(), 1};
        CsgTreeDiff diff;
        if (!applyCsgTree(levelSet, diff,
                          CsgTree::ofPrimitive({SdFunction::makeCuboid(Vec3(128)), 0xff808080, pose.inverse()})))
            std::abort();
        return levelSet.state();
    }();
    return state;
}

void upresEdges(benchmark::State& state) {
    timeDoubling(state, turnedCube(), UpresMethod(state.range(0)));
}
BENCHMARK(upresEdges)
    ->Name("upres_edges")
    ->ArgName("method")
    ->Arg(int(UpresMethod::Cubic))
    ->Arg(int(UpresMethod::BiggerBetterMLP))
    ->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
