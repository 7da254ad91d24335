/*
 * Runs the split, crop and erase tools on a ball through simulated key presses, then checks the
 * volumes that remain, the number of layers and undo. The fixture puts the ball into the active
 * layer before a test body starts. A test picks a tool by signal, cuts with Space at the gizmo and
 * lets the input run before it measures.
 */
#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <numbers>

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kBall = 0.1f;
/// The default brush, a cube of this half extent at the gizmo.
constexpr float kHalfExtent = 0.0625f;

struct CutTools : testing::Test, ToolsFixture {
    CutTools() { addToActiveLayer("Ball", SdFunction::makeSphere(kBall * voxelsPerUnit())); }

    // The tool change gets a runInput of its own, so that the tool is checked before Space cuts
    // with it. A failed check leaves this helper but not the calling test.
    void useAtTheGizmo(ToolName tool) {
        g_signals.raise({Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
        user.tap({KeyCode::Space});
        runInput();
    }
    std::vector<NodeRef> layers() const { return children(editor.scopeNode()); }
};

TEST_F(CutTools, SplittingMovesTheInsideIntoACopyAndKeepsTheWholeInOneUndoStep) {
    const NodeRef source = activeLayer();
    const double ball = volumeOf(source);
    const uint64_t before = fingerprint(stateOf(source).blocks);
    const size_t steps = editor.undoStack().top();
    useAtTheGizmo(ToolName::Split);

    const std::vector<NodeRef> after = layers();
    ASSERT_EQ(after.size(), 2u);
    const NodeRef inside = after.back();
    // The cube's corners reach just past the ball, so the inside is a little less than the cube.
    const double cube = 8.0 * kHalfExtent * kHalfExtent * kHalfExtent;
    EXPECT_LT(volumeOf(inside), cube);
    EXPECT_GT(volumeOf(inside), 0.95 * cube);
    EXPECT_NEAR(volumeOf(source) + volumeOf(inside), ball, 0.02 * ball);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_EQ(layers().size(), 1u);
    EXPECT_EQ(fingerprint(stateOf(source).blocks), before);
}

TEST_F(CutTools, CroppingAndErasingWithOneShapeLeaveVolumesThatAddUpToTheWhole) {
    const double ball = volumeOf(activeLayer());
    useAtTheGizmo(ToolName::Crop);
    const double kept = volumeOf(activeLayer());
    EXPECT_EQ(layers().size(), 1u);
    // The eraser has to start from the same whole ball as the crop did. On the cropped cube it
    // would leave next to nothing, and the sum below would fall short of the ball.
    ASSERT_TRUE(editor.undo());
    runInput();
    useAtTheGizmo(ToolName::Erase);
    const double left = volumeOf(activeLayer());
    const double cube = 8.0 * kHalfExtent * kHalfExtent * kHalfExtent;
    EXPECT_LT(kept, cube);
    EXPECT_GT(kept, 0.95 * cube);
    EXPECT_NEAR(kept + left, ball, 0.02 * ball);
}

TEST_F(CutTools, EachPressCropsWithTheSweptBallWhereItIsAndNotSweptFromThePressBefore) {
    BrushState& brush = toolShared().sharedBrushState;
    brush.selectPrimitive(0);
    ASSERT_EQ(brush.primClass(), PrimClass::Spline);
    constexpr float kApart = 0.1f;
    toolShared().sceneFromGizmo = Pose::fromPosition({-kApart / 2, 0, 0});
    useAtTheGizmo(ToolName::Crop);
    toolShared().sceneFromGizmo = Pose::fromPosition({kApart / 2, 0, 0});
    user.tap({KeyCode::Space});
    runInput();

    // Only the lens where the two balls meet is inside both.
    const double r = kHalfExtent, d = kApart;
    // With r = 0.0625 and d = 0.1 this is about 5.7e-5, against 1.0e-3 for one whole ball. A
    // second crop swept from the first position would keep all of the first ball, some eighteen
    // times too much.
    const double lens = std::numbers::pi * (4 * r + d) * (2 * r - d) * (2 * r - d) / 12;
    EXPECT_NEAR(volumeOf(activeLayer()), lens, 0.25 * lens);
}

TEST_F(CutTools, HoldingThePressCutsOnce) {
    g_signals.raise({Signal::ChangeTool, ToolName::Split});
    runInput();
    user.press(KeyCode::Space);
    frames(10);
    user.release(KeyCode::Space);
    runInput();
    EXPECT_EQ(layers().size(), 2u);
}

} // namespace
} // namespace morvane::test
