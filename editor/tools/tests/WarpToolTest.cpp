/*
 * Drives the warp tools with simulated mouse strokes over a small ball and compares the layer's
 * shape, the undo stack and the preview with what the stroke should leave. Two plain tests come
 * first, for the deformers made from a brush and for a pointer set. The others share a fixture:
 * tool settings are made, useWarp adds the ball and switches the tool, drag or dragAndHold plays
 * the stroke, and runInput or frames lets the work finish before results are read. A test that
 * holds the sculpt thread steps with frame() instead, which does not wait for that thread. Undo
 * counts are taken after the ball is added, so they cover just the strokes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editor/document/forms/FormAPI.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "editor/tools/warp/PointerSet.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/core/PendingFile.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace zq;

// Radius of the ball in scene units, while makeSphere is given it times voxelsPerUnit(). The ball
// sits at the origin and the rays come along +y, so its nearest point is (0, -kBall, 0), the usual
// grab point below.
constexpr float kBall = 0.1f;

TEST(WarpDeformers, FollowEachSymmetricCopyOfTheBrushThroughTheLayer) {
    BrushState brush({makeShapeOption(int32_t(PrimClass::Ellipsoid), true)}, 0);
    ShapeParams params;
    brush.bind(nullptr, nullptr, &params);
    // The layer stands off the scene's origin, so a mirror taken about the scene's origin instead
    // of the layer's would give other numbers.
    const Pose layer = Pose::fromPosition({1, 0, 0});
    const Pose from = Pose::fromPosition({1.2f, 0.1f, 0}), to = Pose::fromPosition({1.3f, 0.1f, 0});

    const std::vector<CoMoveToolStateDeformer> plain = warpDeformers(brush, {}, layer, from, to);
    ASSERT_EQ(plain.size(), 1u);
    // Compared exactly: the first deformer is the brush itself, with its poses passed through
    // unchanged.
    EXPECT_EQ(plain[0].startPose.position, from.position);
    EXPECT_EQ(plain[0].endPose.position, to.position);

    // Mirrored across the layer's x plane, the copy moves the other way about the layer's origin.
    const std::vector<CoMoveToolStateDeformer> mirrored = warpDeformers(brush, {.mirrorEnable = true}, layer, from, to);
    ASSERT_EQ(mirrored.size(), 2u);
    // Relative to the layer's origin at x = 1 the drag runs from 0.2 to 0.3, so its mirror image
    // runs from -0.2 to -0.3, which is 0.8 to 0.7 in the scene. The y of 0.1 lies along the plane
    // and stays.
    const Vec3 start = mirrored[1].startPose.position, end = mirrored[1].endPose.position;
    EXPECT_NEAR(start.x, 0.8f, 1e-5f);
    EXPECT_NEAR(end.x, 0.7f, 1e-5f);
    EXPECT_NEAR(start.y, 0.1f, 1e-5f);

    // Twenty radial copies, mirrored, are forty brushes, of which the first 32 get deformers.
    const Repetition many{.mirrorEnable = true, .radialEnable = true, .radialCount = 20};
    EXPECT_EQ(warpDeformers(brush, many, layer, from, to).size(), size_t(MoveToolState::kMaxDeformers));
}

TEST(PointerSet, HashesByFnvAndDoublesBeforeItPassesHalfFull) {
    // FNV-1a over the key's bytes, lowest first, as a reference implementation computes it.
    EXPECT_EQ(PointerKeys::hash(1), 0x89cd31291d2aefa4u);
    // This key has eight different nonzero bytes, so skipping a byte or taking them in another
    // order would show.
    EXPECT_EQ(PointerKeys::hash(0x1234567890abcdef), 0xe1d8dc3e0d0463d2u);

    // Eight keys in sixteen buckets are exactly half, which must not grow the set yet. The ninth
    // would make 9 of 16 and doubles it to 32.
    PointerSet set(16);
    for (uint64_t key = 1; key <= 8; ++key)
        EXPECT_TRUE(set.insert(key * 0x1000));
    EXPECT_EQ(set.bucketCount(), 16u);
    // A key that is already held is reported as not inserted, and the size of 9 below shows that
    // it was not counted either.
    EXPECT_FALSE(set.insert(0x1000));
    EXPECT_TRUE(set.insert(9 * 0x1000));
    EXPECT_EQ(set.bucketCount(), 32u);
    EXPECT_EQ(set.size(), 9u);
    // Doubling changes where keys belong, so the earlier eight are looked up again along with the
    // ninth.
    for (uint64_t key = 1; key <= 9; ++key)
        EXPECT_TRUE(set.contains(key * 0x1000)) << key;
    EXPECT_FALSE(set.contains(10 * 0x1000));

    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(0x1000));
    // Clearing drops the keys but keeps the grown bucket array.
    EXPECT_EQ(set.bucketCount(), 32u);
}

/// A ball in the new document's layer, with a warp tool whose brush reaches all of it.
struct WarpTools : testing::Test, ToolsFixture {
    // Makes the ball, sizes the tool's brush for mouse input and then switches to the tool, so the
    // size is in place when the tool becomes active. The signal is acted on during runInput, hence
    // the check after it. A failed ASSERT here leaves just this helper, and the calling test goes
    // on.
    void useWarp(ToolName tool, float reach) {
        addToActiveLayer("Ball", SdFunction::makeSphere(kBall * voxelsPerUnit()));
        layer = activeLayer();
        coordinator->primitiveParameters.entry(tool, InputType::Mouse)->halfExtent = Vec3(reach);
        g_signals.raise({Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
    }
    // The middle of the layer's bounds, not its centre of mass. Bounds are in voxels, so dividing
    // by the resolution gives units, in the layer's own space without its pose.
    Vec3 centre() const {
        const SculptState& state = stateOf(layer);
        return state.bounds.center() / state.resolution;
    }
    /// Where a ray from the camera's side along +y at `x` meets the surface, if it does.
    std::optional<float> depthAt(float x) const {
        // The ray starts in front of the ball at z = 0, so the y it returns is that of the near
        // surface: -0.1 at x = 0 for the untouched ball.
        Ray ray{.origin = {x, -1, 0}, .direction = {0, 1, 0}};
        const std::optional<SurfaceHit> hit = editor.raycastSurface(ray, false);
        return hit ? std::optional(hit->position.y) : std::nullopt;
    }

    /// What the preview showed of one instance, as one state.
    MoveToolState previewOf(int32_t instance) const {
        // The preview keeps one common state and separate deformers for each instance. This joins
        // the two, and the pose count has to be set to the new number of deformers for the result
        // to be usable as a stroke of its own.
        MoveToolState shown = movePreview.state;
        const std::span<const CoMoveToolStateDeformer> deformers = movePreview.deformersOf(instance);
        shown.Deformers.assign(deformers.begin(), deformers.end());
        shown.ToolNumPoses = int32_t(shown.Deformers.size());
        return shown;
    }
    int32_t instanceOf(NodeRef node, size_t occurrence = 0) const {
        // Occurrences are counted from 0. A layer with a mirrored repetition is listed twice, the
        // mirrored showing at index 1.
        return editor.instanceCache().instancesOf(node)[occurrence];
    }

    // Set by useWarp, or by the test itself where it does not call useWarp.
    NodeRef layer;
};

TEST_F(WarpTools, TheRigidWarpCarriesWhatItHoldsByTheDragAndUndoesInOneStep) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    // The point of the ball farthest from the grab is 0.2 away, on the other side, and the reach
    // is 0.3. At hardness 1 the hard core fills the whole reach, so the entire ball is held and
    // should move as one body.
    useWarp(ToolName::InelasticWarp, 0.3f);
    const double volume = volumeOf(layer);
    const uint64_t steps = editor.undoStack().top();
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.1f;
    drag(grab, grab + Vec3(kDrag, 0, 0), 8);
    frames(3);

    const float voxel = 1 / stateOf(layer).resolution;
    EXPECT_NEAR(centre().x, kDrag, 2 * voxel);
    EXPECT_NEAR(centre().y, 0, 2 * voxel);
    EXPECT_NEAR(centre().z, 0, 2 * voxel);
    // A rigid move keeps the volume within 2 percent, while the undo below must give it back to
    // one part in a million: it has to restore the ball, not warp it back.
    EXPECT_NEAR(volumeOf(layer), volume, 0.02 * volume);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    // Once the stroke is applied, neither the block on other input nor the pending application may
    // linger, or the undo that follows could be held off.
    EXPECT_FALSE(arbiter.isBlockingAll());
    EXPECT_FALSE(dynamic_cast<const WarpTool&>(tool()).isSingleApplyPending());

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(centre().x, 0, voxel);
    EXPECT_NEAR(volumeOf(layer), volume, 1e-6 * volume);
}

TEST_F(WarpTools, TheElasticWarpPullsTheGrabbedPointAllTheWayAndKeepsTheVolume) {
    useWarp(ToolName::ElasticWarp, kBall);
    const double volume = volumeOf(layer);
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.08f;
    const float voxel = 1 / stateOf(layer).resolution;
    const float before = depthAt(kDrag).value_or(0);
    // At x = 0.08 the ball's near surface is at y = -sqrt(0.01 - 0.0064) = -0.06. After the warp
    // the pole that was grabbed should stand there, at y = -0.1.
    ASSERT_NEAR(before, -std::sqrt(kBall * kBall - kDrag * kDrag), voxel);
    drag(grab, grab + Vec3(kDrag, 0, 0), 8);
    frames(3);

    // The grabbed point went the whole way, and the rest of the ball followed less: it leans rather than moves.
    EXPECT_NEAR(depthAt(kDrag).value_or(0), -kBall, 2 * voxel);
    // The centre has to lie strictly between staying put and the full 0.08 of the drag, which
    // tells an elastic pull from a rigid move.
    EXPECT_GT(centre().x, 0.002f);
    EXPECT_LT(centre().x, kDrag);
    EXPECT_NEAR(volumeOf(layer), volume, 0.05 * volume);
    EXPECT_EQ(dynamic_cast<const WarpTool&>(tool()).state().ToolKelvinletStiffness, 1.0f);

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(depthAt(kDrag).value_or(0), before, 1e-6f);
}

TEST_F(WarpTools, WithoutSingleTheDragIsAppliedPieceByPieceAsOneUndoStep) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    // With single off the drag is applied while it runs, not at the release. The pieces must still
    // share one undo group, so the stack grows by one however many there were.
    coordinator->single.setForTool(ToolName::InelasticWarp, false);
    useWarp(ToolName::InelasticWarp, 0.3f);
    const uint64_t steps = editor.undoStack().top();
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.1f;
    drag(grab, grab + Vec3(kDrag, 0, 0), 8);
    frames(3);
    EXPECT_NEAR(centre().x, kDrag, 3.0f / stateOf(layer).resolution);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(centre().x, 0, 1.0f / stateOf(layer).resolution);
}

TEST_F(WarpTools, WithoutSingleTheMotionThatWaitedForABusySculptThreadIsAppliedAtRelease) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    coordinator->single.setForTool(ToolName::InelasticWarp, false);
    useWarp(ToolName::InelasticWarp, 0.3f);
    const uint64_t steps = editor.undoStack().top();
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.1f;
    const Vec3 halfway = grab + Vec3(kDrag / 2, 0, 0), end = grab + Vec3(kDrag, 0, 0);
    // The first half is applied while the sculpt thread is free, so that what remains afterwards
    // is just the motion that had to wait.
    dragAndHold(grab, halfway, 4);
    frames(2);

    // The second half of the drag, and the release, come while the sculpt thread is busy with other work.
    std::atomic<bool> finish = false;
    runtime.manager().enqueue([&finish] {
        // The job occupies the sculpt thread until finish is set. It holds finish by reference, so
        // it has to end before this test returns.
        while (!finish)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int step = 1; step <= 4; ++step) {
        // Until finish is set, stepping must be done with frame(). A call that waits for the
        // sculpt thread to become idle would never return.
        user.moveTo(pixelAt(lerp(halfway, end, float(step) / 4)));
        frame();
    }
    user.release(MouseButton::Left);
    for (int step = 0; step < 3; ++step)
        frame();
    // Must come before runInput, which lets the queued work run out.
    finish = true;
    runInput();

    const float voxel = 1 / stateOf(layer).resolution;
    // The whole 0.1 is expected. If the motion that came during the busy time were dropped, the
    // ball would stop near 0.05.
    EXPECT_NEAR(centre().x, kDrag, 3 * voxel);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(centre().x, 0, voxel);
}

TEST_F(WarpTools, TheReleaseAppliesWhatThePreviewShowedAsOneUndoStep) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 0.5f);
    useWarp(ToolName::InelasticWarp, 0.04f);
    // Two copies of the brush, one on each side of the layer's mirror plane.
    graph.setSymmetries(layer, {.mirrorEnable = true});
    runInput();
    const uint64_t steps = editor.undoStack().top();
    // A point on the ball's near surface: at x = 0.04, y = -sqrt(0.01 - 0.0016), about -0.092. It
    // lies off the mirror plane, so the two copies of the brush start at different places.
    const Vec3 grab{0.04f, -std::sqrt(kBall * kBall - 0.04f * 0.04f), 0};
    dragAndHold(grab, grab + Vec3(0.03f, 0, 0.01f), 8);

    // While the drag runs nothing is applied, and the preview follows it.
    const int32_t instance = instanceOf(layer);
    EXPECT_EQ(editor.undoStack().top(), steps);
    const MoveToolState during = previewOf(instance);
    ASSERT_EQ(during.Deformers.size(), 2u);
    EXPECT_FALSE(during.ToolUseKelvinlets);
    // The second copy is mirrored in x, so the same drag takes it 0.03 the other way.
    EXPECT_NEAR(during.Deformers[0].endPose.position.x - during.Deformers[0].startPose.position.x, 0.03f, 0.005f);
    EXPECT_NEAR(during.Deformers[1].endPose.position.x - during.Deformers[1].startPose.position.x, -0.03f, 0.005f);

    // The frame that lets go shows the very stroke that it hands to the sculpt thread.
    user.release(MouseButton::Left);
    frames(1);
    // Has to be copied now: once runInput has finished the application, the preview of this
    // instance is empty.
    const MoveToolState shown = previewOf(instance);
    ASSERT_EQ(shown.Deformers.size(), 2u);
    runInput();
    EXPECT_TRUE(movePreview.deformersOf(instance).empty());
    EXPECT_TRUE(dynamic_cast<const WarpTool&>(tool()).previewLayers().empty());
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    // The result of the real stroke is kept here, then undone and made again by hand from the
    // copied preview state.
    const double warpedVolume = volumeOf(layer);
    const Aabb3f warpedBounds = stateOf(layer).bounds;
    const std::optional<float> warpedDepth = depthAt(0.06f);
    ASSERT_TRUE(warpedDepth);

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NE(volumeOf(layer), warpedVolume);
    {
        // The group lives in its own block so that it is closed before the results are read.
        auto undoStep = step("Warp as shown");
        Future<bool> done =
            editor.getFormAPI(undoStep, layer)
                .applyWarpMove(shown, editor.instanceCache().pose[instance], std::make_shared<SimpleProgressTracker>());
        // The warp runs on the sculpt thread, so the future can be expected to be ready just after
        // the wait.
        runtime.manager().waitUntilIdle();
        EXPECT_TRUE(done.isReady() && done.get());
    }
    runInput();
    // No tolerance: the same state applied to the same ball at the same pose must give the very
    // same result. A preview that differed even slightly from the stroke would fail here.
    EXPECT_EQ(volumeOf(layer), warpedVolume);
    EXPECT_EQ(stateOf(layer).bounds.min, warpedBounds.min);
    EXPECT_EQ(stateOf(layer).bounds.max, warpedBounds.max);
    EXPECT_EQ(depthAt(0.06f), warpedDepth);
}

TEST_F(WarpTools, TheDragIsHandedTheReachShapeAndSoftnessOfItsToolAndBrush) {
    addToActiveLayer("Ball", SdFunction::makeSphere(kBall * voxelsPerUnit()));
    layer = activeLayer();
    using enum SurfaceDeformation::Shape;
    const struct {
        const char* what;
        ToolName tool;
        // Index given to selectPrimitive. As the expected shapes show, 0 is the ball, 1 the cube
        // and 2 the capsule.
        int32_t paletteEntry;
        // The setting is not passed on as it is: 0 becomes 0.5, and 0.02 becomes 1.5 - 2^0.4,
        // about 0.18.
        float elasticCompressibility;
        // Set for the rigid warp alone. The elastic cases expect an inner radius equal to the
        // outer one.
        float hardness;
        float compressibility;
        SurfaceDeformation::Shape shape;
    } cases[] = {
        {"an elastic ball at the default softness", ToolName::ElasticWarp, 0, 0, 1, 0.5f, Sphere},
        {"an elastic ball made firmer", ToolName::ElasticWarp, 0, 0.02f, 1, 1.5f - std::exp2(0.4f), Sphere},
        // The rigid warp has no softness of its own: the elastic's does not reach it.
        {"a rigid cube", ToolName::InelasticWarp, 1, 0.02f, 0.25f, 0.5f, Cube},
        {"a rigid capsule", ToolName::InelasticWarp, 2, 0, 0.5f, 0.5f, Capsule},
    };
    constexpr float kReach = 0.2f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings outlast a case, so each round sets them all again. The elastic softness is set
        // in the rigid cases too, to show that it does not leak across.
        coordinator->compressibility.setForTool(ToolName::ElasticWarp, c.elasticCompressibility);
        coordinator->hardness.setForTool(ToolName::InelasticWarp, c.hardness);
        coordinator->primitiveParameters.entry(c.tool, InputType::Mouse)->halfExtent = Vec3(kReach);
        g_signals.raise({Signal::ChangeTool, c.tool});
        runInput();
        ASSERT_EQ(toolName(), c.tool);
        ASSERT_TRUE(tool().brushState() && *tool().brushState());
        (*tool().brushState())->selectPrimitive(c.paletteEntry);
        const Vec3 grab{0, -kBall, 0};
        dragAndHold(grab, grab + Vec3(0.02f, 0, 0), 4);
        const MoveToolState& state = dynamic_cast<const WarpTool&>(tool()).state();
        EXPECT_EQ(state.ToolUseKelvinlets, c.tool == ToolName::ElasticWarp);
        EXPECT_NEAR(state.ToolKelvinletCompressibility, c.compressibility, 1e-6f);
        EXPECT_EQ(state.ToolShape, c.shape);
        // Half the brush's smallest extent, and the hard core within it.
        const Aabb3f bound = (*tool().brushState())->makeSdFunction({}, {}).function.bound();
        const Vec3 size = bound.max - bound.min;
        // For the ball of half extent 0.2 the smallest side is 0.4 and the outer radius 0.2. With
        // the cube's hardness of 0.25 the inner radius is a quarter of its outer one.
        const float outer = 0.5f * std::min({size.x, size.y, size.z});
        EXPECT_NEAR(state.ToolInnerOuterRadius.y, outer, 1e-6f);
        EXPECT_NEAR(state.ToolInnerOuterRadius.x, (c.tool == ToolName::ElasticWarp ? 1 : c.hardness) * outer, 1e-6f);
        if (c.paletteEntry == 0) EXPECT_NEAR(outer, kReach, 1e-5f);
        // The stroke has to end before the next round changes the tool and the brush.
        user.release(MouseButton::Left);
        runInput();
    }
}

TEST_F(WarpTools, DuringADragTheSizeKeysScaleTheGrabAndOnlyBetweenDragsTheBrush) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    useWarp(ToolName::InelasticWarp, 0.04f);
    // A reference on purpose, so that it follows the brush as the keys change it, while before is
    // a copy of the value at the start.
    const Vec3& size = coordinator->primitiveParameters.entry(ToolName::InelasticWarp, InputType::Mouse)->halfExtent;
    const Vec3 before = size;
    const Vec3 grab{0, -kBall, 0};
    dragAndHold(grab, grab + Vec3(0.02f, 0, 0), 4);
    // A quarter of a second of the size key, which grows what it scales by e per quarter second.
    user.press(KeyCode::RightBracket);
    frames(15);
    user.release(KeyCode::RightBracket);
    frames(2);
    // What the brush holds is measured by it: it keeps its size while the grab grows.
    EXPECT_EQ(size, before);
    const MoveToolState shown = previewOf(instanceOf(layer));
    ASSERT_FALSE(shown.Deformers.empty());
    const CoMoveToolStateDeformer& deformer = shown.Deformers.front();
    // The end pose alone carries the growth, so the ratio to the start pose is the factor of the
    // key press: about e, or 2.72, after 15 frames.
    EXPECT_NEAR(deformer.endPose.scale / deformer.startPose.scale, std::exp(1.f), 0.1f);
    user.release(MouseButton::Left);
    runInput();

    // Between drags the same key sizes the brush.
    user.press(KeyCode::RightBracket);
    frames(15);
    user.release(KeyCode::RightBracket);
    runInput();
    EXPECT_NEAR(size.x / before.x, std::exp(1.f), 0.1f);
    // The key scales the brush evenly, so it keeps its proportions.
    EXPECT_EQ(size.x, size.z);
}

TEST_F(WarpTools, ADragSoundsByHowFarItWentInTheRoomAtTheScaleTheSceneStandsThere) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    coordinator->strength.setForTool(ToolName::InelasticWarp, 0.5f);
    useWarp(ToolName::InelasticWarp, 0.3f);
    float sceneScale = 1;
    // The lambda reads sceneScale by reference, so assigning the variable later changes the
    // scene's pose from the next frame on, in the middle of the drag.
    interactions = [&] { binder.state(NamedInput::RugFromScene).pose = Pose::fromScale(sceneScale); };
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.05f;
    dragAndHold(grab, grab + Vec3(kDrag, 0, 0), 8);
    frames(2);
    const float atUnitScale = tool().feedbackIntensity();
    // Strength 0.5 times a drag of 0.05 gives 0.025, within a tenth. At scale 3 that becomes 0.075
    // and at 0.25 about 0.006, with no further movement of the mouse.
    EXPECT_NEAR(atUnitScale, 0.5f * kDrag, 0.1f * 0.5f * kDrag);
    for (const float scale : {3.0f, 0.25f}) {
        sceneScale = scale;
        frames(1);
        EXPECT_NEAR(tool().feedbackIntensity(), scale * atUnitScale, 1e-3f * scale * atUnitScale) << scale;
    }
    user.release(MouseButton::Left);
    runInput();
}

TEST_F(WarpTools, ACancelledWarpGoesWholeUnlessAStepThatWasOpenBeforeItHoldsIt) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    useWarp(ToolName::InelasticWarp, 0.3f);
    const Vec3 grab{0, -kBall, 0};
    for (const bool withinOpenStep : {false, true}) {
        SCOPED_TRACE(withinOpenStep);
        // Taken anew in each round. Both rounds must leave the ball as they found it, so the
        // second starts from the same shape as the first.
        const uint64_t ball = fingerprint(stateOf(layer).blocks);
        const uint64_t steps = editor.undoStack().top();
        // An operation that is still open, such as a merge: its group was there before the warp's.
        std::optional<EditorXaGroup> open;
        NodeRef added;
        if (withinOpenStep) {
            open = step("Open");
            added = editor.addLayer(open, Pose::fromPosition({0.5f, 0, 0}), kResolution);
            // Keeps the warp on the ball's layer now that the scene has a second one.
            select({layer});
        }
        dragAndHold(grab, grab + Vec3(0.1f, 0, 0), 8);

        // The sculpt thread is held until the progress entry shows and its cancel is pressed.
        std::atomic<bool> held = true;
        runtime.manager().enqueue([&] {
            while (held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        user.release(MouseButton::Left);
        // The loop variable hides the method of the same name, hence the explicit this.
        for (int frame = 0; frame < 40; ++frame)
            this->frame();
        ASSERT_FALSE(coordinator->progressTasks().empty());
        user.tap({KeyCode::Escape});
        // The cancel is given these frames while the sculpt thread is still held, so it is taken
        // up before the warp can complete.
        for (int frame = 0; frame < 5; ++frame)
            this->frame();
        // Has to be cleared before runInput, since the held job would otherwise keep the thread
        // from becoming idle.
        held = false;
        runInput();
        EXPECT_FALSE(arbiter.isBlockingAll());
        EXPECT_TRUE(coordinator->progressTasks().empty());

        if (!withinOpenStep) {
            // Rolled back: the ball as it was, and no step to undo.
            EXPECT_EQ(fingerprint(stateOf(layer).blocks), ball);
            EXPECT_EQ(editor.undoStack().top(), steps);
            continue;
        }
        // A group that another opened cannot roll back: what it held before the warp stays, and it closes as one step.
        EXPECT_TRUE(graph.contains(added));
        // Closes the outer group. The added layer and whatever the warp left in the group count as
        // one step, which a single undo takes back.
        open.reset();
        EXPECT_EQ(editor.undoStack().top(), steps + 1);
        ASSERT_TRUE(editor.undo());
        runInput();
        EXPECT_FALSE(graph.contains(added));
        EXPECT_EQ(fingerprint(stateOf(layer).blocks), ball);
    }
}

TEST_F(WarpTools, WhileALayerThatShowsTwiceIsSelectedTheWarpReachesItOnlyThroughItsSelectedCopy) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    useWarp(ToolName::InelasticWarp, 0.15f);
    // The layer shows as itself and mirrored across the scene's YZ plane; the one that is not mirrored is selected.
    constexpr float kApart = 0.3f;
    {
        auto group = step("Place");
        // Moved to x = 0.3, the ball shows a second time at x = -0.3.
        editor.setSceneFromNode(layer, Pose::fromPosition({kApart, 0, 0}));
    }
    graph.setRepetitions(layer, {.mirrorEnable = true});
    select({layer});
    // Index 0 is the showing that is not mirrored, the one at positive x.
    graph.setSelectIdx(layer, 0);
    runInput();
    const uint64_t ball = fingerprint(stateOf(layer).blocks);

    // With a reach of 0.15 the brush never gets past x = -0.1 on this drag, while the selected
    // ball starts at 0.2. It touches the mirrored showing alone, so a changed fingerprint would
    // mean that showing was warped.
    const Vec3 mirrored{-kApart, -kBall, 0};
    drag(mirrored, mirrored + Vec3(0.05f, 0, 0), 8);
    frames(3);
    // A stroke that reaches nothing must also let go of the input block.
    EXPECT_FALSE(arbiter.isBlockingAll());
    EXPECT_EQ(fingerprint(stateOf(layer).blocks), ball);

    const Vec3 selected{kApart, -kBall, 0};
    drag(selected, selected + Vec3(0.05f, 0, 0), 8);
    frames(3);
    EXPECT_FALSE(arbiter.isBlockingAll());
    EXPECT_NE(fingerprint(stateOf(layer).blocks), ball);
}

TEST_F(WarpTools, LockedDeformersApplyNothingAndAreSavedAndLoadedAsTheyWereLocked) {
    coordinator->hardness.setForTool(ToolName::InelasticWarp, 1.0f);
    useWarp(ToolName::InelasticWarp, 0.3f);
    auto& warp = dynamic_cast<WarpTool&>(tool());
    const Vec3 grab{0, -kBall, 0};
    drag(grab, grab + Vec3(0.05f, 0, 0), 4);
    frames(3);
    ASSERT_EQ(warp.state().Deformers.size(), 1u);

    warp.setDeformersLocked(true);
    // A copy, kept to compare with after the tool's own state has moved on.
    const MoveToolState locked = warp.lockedState();
    EXPECT_EQ(locked.Deformers, warp.state().Deformers);
    const uint64_t voxels = fingerprint(stateOf(layer).blocks);
    const uint64_t steps = editor.undoStack().top();
    // A stroke while they are locked moves nothing; the state stays the locked one, and its preview stays on.
    const Vec3 moved = grab + Vec3(0.05f, 0, 0);
    drag(moved, moved + Vec3(0, 0, 0.05f), 4);
    frames(3);
    EXPECT_EQ(fingerprint(stateOf(layer).blocks), voxels);
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_EQ(warp.state().Deformers, locked.Deformers);
    EXPECT_EQ(warp.state().ToolInnerOuterRadius, locked.ToolInnerOuterRadius);
    // While locked, the application counts as pending for as long as the lock lasts, yet it does
    // not block other input. After an ordinary stroke both are false.
    EXPECT_TRUE(warp.isSingleApplyPending());
    EXPECT_FALSE(arbiter.isBlockingAll());

    const Path file = warp.lockedDeformersFile();
    EXPECT_EQ(file.root(), PathRoot::UserAssetsDirectory);
    EXPECT_EQ(file.relative(), "LockedWarpDeformers/state_inelastic.bin");
    ASSERT_TRUE(warp.saveLockedDeformers());
    // Unlocked, the state ends its application, and the next stroke is applied and deforms otherwise.
    warp.setDeformersLocked(false);
    EXPECT_FALSE(warp.state().ToolApplying);
    drag(moved, moved + Vec3(0, 0, 0.05f), 4);
    frames(3);
    EXPECT_NE(fingerprint(stateOf(layer).blocks), voxels);
    // Needed for the load to prove anything: the tool's state must differ from the locked one
    // before the file brings it back.
    ASSERT_NE(warp.state().Deformers, locked.Deformers);

    ASSERT_TRUE(warp.loadLockedDeformers());
    EXPECT_TRUE(warp.deformersLocked());
    EXPECT_EQ(warp.lockedState().Deformers, locked.Deformers);
    // The lock and the locked state are there as soon as the load returns. The tool's current
    // state is compared after the input has run.
    runInput();
    EXPECT_EQ(warp.state().Deformers, locked.Deformers);
    EXPECT_EQ(warp.state().ToolStrength, locked.ToolStrength);

    // A damaged file still locks what came before the damage; a missing one changes nothing.
    const std::optional<std::string> saved = file.readAll();
    ASSERT_TRUE(saved && saved->size() > 8);
    // Cuts the last eight bytes off the saved file, so that reading fails near its end.
    ASSERT_TRUE(replaceFile(file, std::string_view(*saved).substr(0, saved->size() - 8)));
    // Unlocked first, so that a lock found afterwards can come from the load alone.
    warp.setDeformersLocked(false);
    // False does not mean that nothing happened: with the damaged file the load reports failure
    // and still locks, so a caller has to ask deformersLocked.
    EXPECT_FALSE(warp.loadLockedDeformers());
    EXPECT_TRUE(warp.deformersLocked());
    warp.setDeformersLocked(false);
    ASSERT_TRUE(file.remove());
    EXPECT_FALSE(warp.loadLockedDeformers());
    EXPECT_FALSE(warp.deformersLocked());
}

TEST_F(WarpTools, AMovedLayerShowsTheDeformersThatItsWarpIsGiven) {
    useWarp(ToolName::InelasticWarp, 0.04f);
    const Pose place{quatFromAxisAngle({0, 0, 1}, 0.5f), {0.02f, 0, 0.01f}, 1};
    graph.setLocalPose(layer, place);
    graph.setSymmetries(layer, {.mirrorEnable = true});
    runInput();
    // The point is chosen on the ball in the layer's space and then carried into the scene by the
    // layer's pose, because strokes are given in scene space.
    const Vec3 grab = place.transformPoint({0.04f, -std::sqrt(kBall * kBall - 0.04f * 0.04f), 0});
    dragAndHold(grab, grab + Vec3(0.02f, 0, 0.02f), 6);
    user.release(MouseButton::Left);
    frames(1);

    WarpTool& warp = dynamic_cast<WarpTool&>(tool());
    const int32_t instance = instanceOf(layer);
    // The expected deformers are worked out anew from the first and last pose of the stroke, with
    // the layer's symmetries and the pose of its instance.
    const std::vector<CoMoveToolStateDeformer> given =
        warpDeformers(**warp.brushState(), graph.getSymmetries(layer), editor.instanceCache().pose[instance],
                      warp.strokePoses().front(), warp.strokePoses().back());
    const std::span<const CoMoveToolStateDeformer> shown = movePreview.deformersOf(instance);
    ASSERT_EQ(shown.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        for (const auto& [preview, applied] :
             {std::pair(shown[i].startPose, given[i].startPose), std::pair(shown[i].endPose, given[i].endPose)}) {
            EXPECT_LT(length(preview.position - applied.position), 1e-6f) << i;
            // A quaternion and its negative are the same rotation, so the sign of the dot product
            // is ignored.
            EXPECT_GT(std::abs(dot(preview.rotation, applied.rotation)), 1 - 1e-6f) << i;
        }
    }
    runInput();
}

TEST_F(WarpTools, EachOccurrenceShowsTheBrushAsEveryOccurrenceSeesItUntilTheLayerChanges) {
    useWarp(ToolName::ElasticWarp, 0.04f);
    // The layer shows twice, mirrored across the scene's YZ plane, and its brush has two copies: four motions of its
    // one form, each shown at both occurrences.
    graph.setRepetitions(layer, {.mirrorEnable = true});
    graph.setSymmetries(layer, {.mirrorEnable = true});
    // With nothing selected the warp reaches every occurrence.
    select({});
    runInput();
    const Vec3 grab{0.04f, -std::sqrt(kBall * kBall - 0.04f * 0.04f), 0};
    dragAndHold(grab, grab + Vec3(0, 0, 0.02f), 6);

    const MoveToolState plain = previewOf(instanceOf(layer, 0)), mirrored = previewOf(instanceOf(layer, 1));
    // Two occurrences times two copies of the brush make four.
    ASSERT_EQ(plain.Deformers.size(), 4u);
    ASSERT_EQ(mirrored.Deformers.size(), 4u);
    EXPECT_TRUE(plain.ToolUseKelvinlets);
    for (size_t i = 0; i < 4; ++i) {
        const Vec3 seen = plain.Deformers[i].startPose.position, shown = mirrored.Deformers[i].startPose.position;
        // The deformers come in the same order at both occurrences, so they are compared index by
        // index: each is the other's mirror image in x.
        EXPECT_NEAR(shown.x, -seen.x, 1e-5f) << i;
        EXPECT_NEAR(shown.y, seen.y, 1e-5f) << i;
        EXPECT_NEAR(shown.z, seen.z, 1e-5f) << i;
    }

    // A job of the sculpt thread replaces the layer's state during the stroke: the preview would show it warped twice.
    runtime.run(graph.getForm(layer)->layer, [](SculptLevelSet& levelSet) {
        // What the sphere looks like is of no concern. The point is that the layer's state changes
        // under a stroke that is still held.
        applySdFunction(levelSet, SdFunction::makeSphere(4), Pose::fromPosition({0, 0, 90}), {}, {},
                        BooleanOperator::Union);
        levelSet.refreshSurface();
    });
    frames(3);
    // Both previews go off although the button is still down.
    EXPECT_TRUE(movePreview.deformersOf(instanceOf(layer, 0)).empty());
    EXPECT_TRUE(movePreview.deformersOf(instanceOf(layer, 1)).empty());
    user.release(MouseButton::Left);
    runInput();
}

TEST_F(WarpTools, ALayerShownDuringTheStrokeIsPreviewedFromThenOn) {
    useWarp(ToolName::InelasticWarp, 0.04f);
    NodeRef hidden;
    {
        auto undoStep = step("Hidden ball");
        hidden = editor.addLayer(undoStep, Pose::fromPosition({0.3f, 0, 0}), Editor::kDefaultResolution);
        const FormAPI form = editor.getFormAPI(undoStep, hidden);
        form.addMorvane({.shape = SdFunction::makeSphere(kBall * voxelsPerUnit())});
        form.updateSurface();
    }
    graph.setHidden(hidden, true);
    // With nothing selected the stroke is not confined to one layer, so the second ball counts as
    // reached once it shows.
    select({});
    runInput();
    const Vec3 grab{0.04f, -std::sqrt(kBall * kBall - 0.04f * 0.04f), 0};
    dragAndHold(grab, grab + Vec3(0, 0, 0.02f), 3);
    ASSERT_EQ(movePreview.deformersOf(instanceOf(layer)).size(), 1u);
    EXPECT_TRUE(movePreview.deformersOf(instanceOf(hidden)).empty());

    // The hidden layer was one of those that the stroke reaches from its first frame on.
    graph.setHidden(hidden, false);
    frames(2);
    // The second ball spans x from 0.2 to 0.4 and the brush ends near 0.08, so the deformer is
    // there because the stroke covers the layer, not because the brush touches it.
    EXPECT_EQ(movePreview.deformersOf(instanceOf(hidden)).size(), 1u);
    user.release(MouseButton::Left);
    runInput();
}

/// The ball as a warp leaves it: enough of its shape to tell two results apart.
struct BallShape {
    double volume;
    Vec3 boundsMin, boundsMax;
    // Near surface at several x, with no value where the ray goes past the ball.
    std::vector<std::optional<float>> depths;
    // Compares exactly, floats included: undo and redo have to restore the shape, not come close
    // to it.
    bool operator==(const BallShape&) const = default;
};

TEST_F(WarpTools, AnUndoAndRedoAtAnyFrameOfAWarpsTailGiveBackTheBallAndThenTheWarpedBall) {
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "single" : "piece by piece");
        coordinator->single.setForTool(ToolName::ElasticWarp, single);
        useWarp(ToolName::ElasticWarp, kBall);
        const auto shape = [&] {
            BallShape shown{.volume = volumeOf(layer),
                            .boundsMin = stateOf(layer).bounds.min,
                            .boundsMax = stateOf(layer).bounds.max};
            for (const float x : {-0.06f, -0.02f, 0.0f, 0.02f, 0.05f, 0.08f})
                shown.depths.push_back(depthAt(x));
            return shown;
        };
        // As the program runs: each frame goes on without waiting for the sculpt thread.
        const Vec3 grab{0, -kBall, 0};
        // Returns straight after the release without a frame, so the caller decides how many
        // frames pass before the undo.
        const auto warp = [&] {
            constexpr int kSteps = 12;
            user.moveTo(pixelAt(grab));
            frame();
            user.press(MouseButton::Left);
            frame();
            for (int step = 1; step <= kSteps; ++step) {
                user.moveTo(pixelAt(grab + Vec3(0.08f * float(step) / kSteps, 0, 0)));
                frame();
            }
            user.release(MouseButton::Left);
        };
        const BallShape before = shape();
        const uint64_t steps = editor.undoStack().top();
        warp();
        runInput();
        const BallShape warped = shape();
        // If the warp changed nothing, the comparisons below could not tell an undone ball from a
        // warped one.
        ASSERT_NE(warped, before);
        ASSERT_TRUE(editor.undo());
        runInput();
        ASSERT_EQ(shape(), before);

        for (int tail = 0; tail < 12; ++tail) {
            SCOPED_TRACE(tail);
            warp();
            // With a tail of 0 the undo is raised before any frame has seen the release. Larger
            // tails let it fall at later points of the application.
            for (int i = 0; i < tail; ++i)
                frame();
            // Sent as a signal, as a user's undo would be, so that the running warp can hold it
            // off.
            g_signals.raise({Signal::Undo});
            runInput();
            // An undo that the warp held off leaves the warp done; one that ran takes all of it.
            const bool undone = editor.undoStack().top() == steps;
            EXPECT_EQ(shape(), undone ? before : warped);
            // After an undo that ran, this brings the warp back. After one that was held off there
            // is nothing to redo, so both ways end with the ball warped and the stack at steps +
            // 1.
            g_signals.raise({Signal::Redo});
            runInput();
            EXPECT_EQ(editor.undoStack().top(), steps + 1);
            EXPECT_EQ(shape(), warped);
            ASSERT_TRUE(editor.undo());
            runInput();
            ASSERT_EQ(shape(), before);
            // The redo stack is dropped by the next warp.
        }
        // The loop ends with the stack back at steps, so this undo takes back one step more, from
        // before the warps. The next round's useWarp then adds its ball again.
        ASSERT_TRUE(editor.undo());
        runInput();
    }
}

} // namespace
} // namespace morvane::test
