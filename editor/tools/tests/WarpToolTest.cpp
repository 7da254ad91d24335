#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kBall = 0.1f;

TEST(WarpDeformers, FollowEachSymmetricCopyOfTheBrushThroughTheLayer) {
    BrushState brush({makeBrushShapeEntry(int32_t(PrimClass::Ellipsoid), true)}, 0);
    ShapeParams params;
    brush.bind(nullptr, nullptr, &params);
    const Pose layer = Pose::fromPosition({1, 0, 0});
    const Pose from = Pose::fromPosition({1.2f, 0.1f, 0}), to = Pose::fromPosition({1.3f, 0.1f, 0});

    const std::vector<CoMoveToolStateDeformer> plain = warpDeformers(brush, {}, layer, from, to);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].startPose.position, from.position);
    EXPECT_EQ(plain[0].endPose.position, to.position);

    // Mirrored across the layer's x plane, the copy moves the other way about the layer's origin.
    const std::vector<CoMoveToolStateDeformer> mirrored = warpDeformers(brush, {.mirrorEnable = true}, layer, from, to);
    ASSERT_EQ(mirrored.size(), 2u);
    const Vec3 start = mirrored[1].startPose.position, end = mirrored[1].endPose.position;
    EXPECT_NEAR(start.x, 0.8f, 1e-5f);
    EXPECT_NEAR(end.x, 0.7f, 1e-5f);
    EXPECT_NEAR(start.y, 0.1f, 1e-5f);

    // Twenty radial copies, mirrored, are forty brushes, of which the first 32 get deformers.
    const Repetition many{.mirrorEnable = true, .radialEnable = true, .radialCount = 20};
    EXPECT_EQ(warpDeformers(brush, many, layer, from, to).size(), size_t(MoveToolState::kMaxDeformers));
}

/// A ball in the new document's layer, with a warp tool whose brush reaches all of it.
struct WarpTools : testing::Test, ToolsFixture {
    void useWarp(ToolType tool, float reach) {
        auto undoStep = step("Ball");
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        form.addMorvane({.shape = SdFunction::makeSphere(kBall * stateOf(activeLayer()).resolution)});
        form.updateSurface();
        undoStep.reset();
        layer = activeLayer();
        runInput();
        coordinator->primitiveParameters.entry(tool, InputType::Mouse)->halfExtent = Vec3(reach);
        g_signals.raise({Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
    }
    Vec3 centre() const {
        const SculptState& state = stateOf(layer);
        return state.bounds.center() / state.resolution;
    }
    /// Where a ray from the camera's side along +y at `x` meets the surface, if it does.
    std::optional<float> depthAt(float x) const {
        Ray ray{.origin = {x, -1, 0}, .direction = {0, 1, 0}};
        const std::optional<SurfaceHit> hit = editor.raycastSurface(ray, false);
        return hit ? std::optional(hit->position.y) : std::nullopt;
    }

    NodeRef layer;
};

TEST_F(WarpTools, TheRigidWarpCarriesWhatItHoldsByTheDragAndUndoesInOneStep) {
    coordinator->hardness.setForTool(ToolType::InelasticWarp, 1.0f);
    useWarp(ToolType::InelasticWarp, 0.3f);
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
    EXPECT_NEAR(volumeOf(layer), volume, 0.02 * volume);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    EXPECT_FALSE(arbiter.isBlockingAll());
    EXPECT_FALSE(dynamic_cast<const WarpTool&>(tool()).isSingleApplyPending());

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(centre().x, 0, voxel);
    EXPECT_NEAR(volumeOf(layer), volume, 1e-6 * volume);
}

TEST_F(WarpTools, TheElasticWarpPullsTheGrabbedPointAllTheWayAndKeepsTheVolume) {
    useWarp(ToolType::ElasticWarp, kBall);
    const double volume = volumeOf(layer);
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.08f;
    const float voxel = 1 / stateOf(layer).resolution;
    const float before = depthAt(kDrag).value_or(0);
    ASSERT_NEAR(before, -std::sqrt(kBall * kBall - kDrag * kDrag), voxel);
    drag(grab, grab + Vec3(kDrag, 0, 0), 8);
    frames(3);

    // The grabbed point went the whole way, and the rest of the ball followed less: it leans rather than moves.
    EXPECT_NEAR(depthAt(kDrag).value_or(0), -kBall, 2 * voxel);
    EXPECT_GT(centre().x, 0.002f);
    EXPECT_LT(centre().x, kDrag);
    EXPECT_NEAR(volumeOf(layer), volume, 0.05 * volume);
    EXPECT_EQ(dynamic_cast<const WarpTool&>(tool()).state().ToolKelvinletStiffness, 1.0f);

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_NEAR(depthAt(kDrag).value_or(0), before, 1e-6f);
}

TEST_F(WarpTools, WithoutSingleTheDragIsAppliedPieceByPieceAsOneUndoStep) {
    coordinator->hardness.setForTool(ToolType::InelasticWarp, 1.0f);
    coordinator->single.setForTool(ToolType::InelasticWarp, false);
    useWarp(ToolType::InelasticWarp, 0.3f);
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

} // namespace
} // namespace morvane::test
