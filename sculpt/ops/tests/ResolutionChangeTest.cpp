/*
 * Checks the two ways to change a layer's resolution, by resampling its stored distances and by
 * converting its meshed surface again, and the setting that picks the resampling method. The
 * resolution tests build a level set from an analytic shape, run the operation with the layer's
 * own state as its source, and compare the result with the same shape at twice the size, whose
 * volume and distances are known exactly. Refusals and cancellation are checked against a
 * fingerprint of the blocks taken beforehand. The setting test works on shared values and writes
 * them back at its end.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

double sphereVolume(double radius) {
    return 4.0 / 3.0 * std::numbers::pi * radius * radius * radius;
}

/// A plain level set of a sphere, with one colour inside.
std::unique_ptr<SculptLevelSet> sphereLayer(float radius) {
    // The argument of makeEmpty is the resolution: the refusal test reads 1 back from a layer
    // built here, and makeEmpty(3) further down doubles to 6.
    auto levelSet = std::make_unique<SculptLevelSet>(makeMeshedLevelSet().state()->makeEmpty(1));
    addShape(*levelSet, analyticSphere(radius));
    return levelSet;
}

TEST(Upscaling, DoublingASphereGivesTheSphereOfTwiceTheRadius) {
    const RealtimePoolScope workers(3);
    for (const UpresMethod method : {UpresMethod::Linear, UpresMethod::Cubic}) {
        const auto levelSet = sphereLayer(20);
        // The old state is held by its own handle, so its resolution can still be read once the
        // upscale has given the layer a new state.
        const cow<SculptState> source = levelSet->state();
        const uint32_t middle = levelSet->getVoxel({0, 0, 0}).color;
        ASSERT_TRUE(upscale2x(*levelSet, source, method));
        EXPECT_EQ(levelSet->resolution(), 2 * source->resolution);
        // Twice the radius is eight times the volume: about 33,510 cubic voxels at radius 20
        // become 268,083 at 40, so half a percent allows an error of about 1,340.
        EXPECT_NEAR(voxelVolume(levelSet->blocks()), sphereVolume(40), 0.005 * sphereVolume(40));
        EXPECT_LT(largestDistanceError(levelSet->blocks(), analyticSphere(40)), 0.1f) << int(method);
        // The centre lies 40 voxels from the surface, far beyond the narrow band, so it has to
        // read the exact inside constant and not a resampled number close to it.
        EXPECT_EQ(levelSet->getDistance({0, 0, 0}), kInsideDistance);
        EXPECT_FALSE(levelSet->isClean());
        // Resampled colours carry no alpha; the solid middle keeps its colour.
        EXPECT_EQ(levelSet->getVoxel({39, 0, 0}).color, kClayColor & 0xffffff);
        EXPECT_EQ(levelSet->getVoxel({0, 0, 0}).color, middle);
    }
}

TEST(Upscaling, LogsItsTimeWithTheNodesBlocksAndLargestBatchOfTheSource) {
    const RealtimePoolScope workers(3);
    // Each sphere lies inside one top-level node of 256 voxels; the larger one gives the largest batch.
    auto levelSet = std::make_unique<SculptLevelSet>(makeMeshedLevelSet().state()->makeEmpty(1));
    addShape(*levelSet, analyticSphere(20, {128, 128, 128}));
    addShape(*levelSet, analyticSphere(10, {640, 128, 128}));
    // A block whose origin has x below 256 belongs to the first sphere, which spans 108 to 148
    // there, while the second spans 630 to 650. This count is the largest batch that the log
    // should name.
    size_t nearBlocks = 0;
    levelSet->blocks().forEachBlock(
        [&](BlockKey key, const SDFBlockReadPtr&) { nearBlocks += blockOrigin(key).x < 256; });
    // Counted before the upscale, because the log speaks of the source and the layer holds the
    // finer blocks afterwards.
    const size_t blocks = levelSet->blockCount();
    const LogCapture log;
    ASSERT_TRUE(upscale2x(*levelSet, levelSet->state(), UpresMethod::Linear));
    EXPECT_TRUE(log.contains(fmt::format(" ms topBlocks: 2 keys: {}  keyBatch: {}", blocks, nearBlocks)));
}

TEST(Upscaling, EvenVoxelsTakeTwiceTheSourceOrItsCubicSmoothing) {
    const RealtimePoolScope workers(3);
    // A third layer that is never upscaled, so that the source distances can still be read after
    // the other two have been replaced.
    const auto source = sphereLayer(12);
    const BlockMap& before = source->blocks();
    const auto at = [&](Vec3i voxel) { return before.distance(voxel); };
    // These lie about 12, 10.7, 11.4 and 12 voxels from the centre of a sphere of radius 12, so
    // their distances fall inside the band and say something about the arithmetic.
    const Vec3i probes[] = {{12, 0, 0}, {5, 9, 3}, {-8, -7, 4}, {0, 0, -12}};
    const auto linear = sphereLayer(12), cubic = sphereLayer(12);
    ASSERT_TRUE(upscale2x(*linear, linear->state(), UpresMethod::Linear));
    ASSERT_TRUE(upscale2x(*cubic, cubic->state(), UpresMethod::Cubic));
    for (const Vec3i& probe : probes) {
        // Distances count voxels, so halving the voxel doubles the number, and the band then cuts
        // it at 2. The second probe, about 1.28 inside, doubles to 2.55 inside and is stored as
        // -2.
        EXPECT_EQ(linear->getDistance(probe * 2), std::clamp(2 * at(probe), -2.0f, 2.0f));
        float smoothed = 0;
        // The values of the uniform cubic B-spline at its knots. They add up to 1, and so do the
        // 27 products below, so smoothing leaves a constant field as it is; the middle voxel
        // weighs 8/27 and each corner 1/216.
        const float weights[] = {1.0f / 6, 2.0f / 3, 1.0f / 6};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    smoothed += weights[i] * weights[j] * weights[k] * at(probe + Vec3i(i - 1, j - 1, k - 1));
        EXPECT_NEAR(cubic->getDistance(probe * 2), std::clamp(2 * smoothed, -2.0f, 2.0f), 1e-5f);
        // Half-way between two voxels, the linear value is the mean of the pair.
        EXPECT_NEAR(linear->getDistance(probe * 2 + Vec3i(1, 0, 0)),
                    std::clamp(at(probe) + at(probe + Vec3i(1, 0, 0)), -2.0f, 2.0f), 1e-6f);
    }
}

TEST(Upscaling, RefusesWhatItCannotDoAndLeavesTheLayer) {
    const RealtimePoolScope workers(3);
    const auto levelSet = sphereLayer(10);
    const uint64_t before = fingerprint(levelSet->blocks());
    // Legacy is a value the setting accepts but not one that upscale2x resamples with, and 9 is no
    // method at all. Both must fail before anything is written.
    for (const UpresMethod method : {UpresMethod::Legacy, UpresMethod(9)})
        EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), method));
    EXPECT_EQ(levelSet->resolution(), 1);
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);

    // Cancelled: as it was.
    ComposedProgressTracker progress;
    const Cancellable cancel;
    progress.setCancellable(cancel);
    // Cancelled before the call starts, so the outcome does not depend on how far the workers get.
    cancel.cancel();
    const Result cancelled = upscale2x(*levelSet, levelSet->state(), UpresMethod::Cubic, &progress);
    EXPECT_TRUE(cancelled.isAborted());
    EXPECT_EQ(levelSet->resolution(), 1);
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);

    // Empty: an empty state of the new resolution, and the work is done.
    SculptLevelSet empty(levelSet->state()->makeEmpty(3));
    ComposedProgressTracker emptyProgress;
    ASSERT_TRUE(upscale2x(empty, empty.state(), UpresMethod::Linear, &emptyProgress));
    EXPECT_EQ(empty.resolution(), 6);
    EXPECT_EQ(empty.blockCount(), 0u);
    EXPECT_EQ(emptyProgress.progress(), 1);
}

TEST(ResolutionChange, ReconvertingTheSurfaceAtTwiceTheResolutionDoublesTheSphere) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(20));
    // This route converts the surface and not the stored distances, so the mesh has to be up to
    // date before the call.
    levelSet->updateSurface();
    ASSERT_TRUE(changeResolutionLevelSet(*levelSet, levelSet->state(), 2));
    EXPECT_EQ(levelSet->resolution(), 2);
    levelSet->updateSurface();
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
    // The bounds are wider than for resampling, 1% against 0.5% of the volume, because flat
    // triangles stand in for the curved surface on the way.
    EXPECT_NEAR(meshVolume(*levelSet->state()), sphereVolume(40), 0.01 * sphereVolume(40));
    EXPECT_LT(largestDistanceError(levelSet->blocks(), analyticSphere(40)), 0.15f);

    // Beyond the volume's domain: refused, and the layer keeps its state.
    const uint64_t before = fingerprint(levelSet->blocks());
    // The sphere has a radius of 20 voxels at resolution 1, so this request would need one of
    // 800,000.
    EXPECT_FALSE(changeResolutionLevelSet(*levelSet, levelSet->state(), 2 * 20000));
    // A NaN compares false with every bound, so a range check can let it through unless it is
    // written with that in mind. That makes it a case of its own.
    EXPECT_FALSE(changeResolutionLevelSet(*levelSet, levelSet->state(), std::nanf("")));
    ComposedProgressTracker progress;
    const Cancellable cancel;
    progress.setCancellable(cancel);
    cancel.cancel();
    EXPECT_TRUE(changeResolutionLevelSet(*levelSet, levelSet->state(), 4, &progress).isAborted());
    // Two refusals and a cancellation later, the layer still holds the result of the one
    // conversion that succeeded.
    EXPECT_EQ(levelSet->resolution(), 2);
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);
}

TEST(UpresSetting, LearnedMethodsReadAsLegacyWhileSwitchedOffAndBadValuesAreRefused) {
    // Both values outlive the test. The checks in between are EXPECT, which carries on after a
    // failure, so the lines that put the values back are still reached.
    const bool smart = feature::smartUpres.get();
    const UpresMethod stored = settings::upresMethod.get();
    feature::smartUpres.set(false);
    setUpresMethod(UpresMethod::BetterMLP);
    // The switch hides a learned method when the setting is read, not when it is stored: the
    // choice stays in place while getUpresMethod reports Legacy.
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::BetterMLP);
    EXPECT_EQ(getUpresMethod(), UpresMethod::Legacy);
    setUpresMethod(UpresMethod::Cubic);
    // Cubic is not a learned method, so it reads back as itself although the switch is still off.
    EXPECT_EQ(getUpresMethod(), UpresMethod::Cubic);
    feature::smartUpres.set(true);
    setUpresMethod(UpresMethod::HalfBetterMLP);
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::HalfBetterMLP);
    EXPECT_EQ(getUpresMethod(), UpresMethod::HalfBetterMLP);
    {
        // The braces limit the expected assertion to this one call; an assertion from a later line
        // would not be covered by it.
        const ExpectAssertion bad("Bad value 9", 1);
        setUpresMethod(UpresMethod(9));
    }
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::HalfBetterMLP);
    EXPECT_TRUE(isUpresMethodAvailable(UpresMethod::Cubic));
    EXPECT_TRUE(isUpresMethodAvailable(UpresMethod::TinyMLP));
    // Written straight to the setting and not through setUpresMethod, so the stored value returns
    // as it was, without passing the check again.
    settings::upresMethod.set(stored);
    feature::smartUpres.set(smart);
}

} // namespace
} // namespace morvane::test
