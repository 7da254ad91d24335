#include <random>

#include "bench/sculpt/Body.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"

namespace morvane::bench {
namespace {

constexpr float kPrimitiveRadius = 16;
/// The primitives lie within this distance of the origin on each axis.
constexpr float kScatter = 400;
/// How far the edited primitive moves.
constexpr float kStep = 8;

CsgPrimitive sphereAt(Vec3 centre) {
    return {SdFunction::makeSphere(kPrimitiveRadius), 0xff8090a0, Pose::fromPosition(-centre)};
}

/// A union of scattered spheres, evaluated once; then one of them moves back and forth.
void csgedit(benchmark::State& state, int primitiveCount) {
    useAllCores();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-kScatter, kScatter);
    CsgTree tree;
    for (int i = 0; i < primitiveCount; ++i) {
        const CsgTree sphere = CsgTree::ofPrimitive(sphereAt({place(random), place(random), place(random)}));
        if (tree.empty())
            tree = sphere;
        else
            tree.combine(sphere, CsgBinaryOp::SmoothUnion, 2, false);
    }
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    if (!applyCsgTree(levelSet, diff, tree)) state.SkipWithError("the tree did not evaluate");
    const Pose home = tree.primitives[0].originFromSpace;
    bool moved = false;
    for (auto _ : state) {
        moved = !moved;
        tree.primitives[0].originFromSpace = moved ? Pose::fromPosition(home.position - Vec3(kStep, 0, 0)) : home;
        if (!applyCsgTree(levelSet, diff, tree)) state.SkipWithError("the tree did not evaluate");
        benchmark::DoNotOptimize(cow<SculptState>(levelSet.state()));
    }
}
BENCHMARK_CAPTURE(csgedit, small, 20)->Name("csgedit/small")->Apply(inRealTime);
BENCHMARK_CAPTURE(csgedit, large, 200)->Name("csgedit/large")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
