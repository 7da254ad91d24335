#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/input/ToolLog.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/mesher/MeshingScratch.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush is a cube of half extent 1/16, on a layer of 512 voxels per unit.
constexpr float kHalfExtent = 0.0625f;
constexpr double kCubeVolume = 8.0 * kHalfExtent * kHalfExtent * kHalfExtent;

struct FirstStroke : testing::Test, ToolsFixture {
    /// Of the active layer's surface, in its own units.
    Aabb3f surfaceBounds() const {
        const SculptState& state = stateOf(activeLayer());
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }
    uint64_t blocksFingerprint() const { return fingerprint(stateOf(activeLayer()).blocks); }

    void stampWithSpace() {
        user.tap({KeyCode::Space});
        runInput();
    }
    void placeOnSurface() {
        g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
        runInput();
    }
};

TEST_F(FirstStroke, ANewDocumentHasOneSelectedLayerAndAddsMaterialWithNothingToUndo) {
    const std::vector<NodeRef> layers = children(editor.scopeNode());
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_TRUE(graph.isSelected(layers.front()));
    EXPECT_EQ(graph.getForm(layers.front())->getVoxelSize(), Editor::kDefaultResolution);
    EXPECT_EQ(activeLayer(), layers.front());
    EXPECT_EQ(toolName(), ToolName::Morvane);
    EXPECT_FALSE(editor.undoStack().canUndo());
}

TEST_F(FirstStroke, SpaceStampsTheDefaultCubeAtTheGizmoAsOneUndoStep) {
    stampWithSpace();
    EXPECT_NEAR(activeVolume(), kCubeVolume, 0.02 * kCubeVolume);
    const Aabb3f bounds = surfaceBounds();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(bounds.min[axis], -kHalfExtent, 1.0 / 512) << axis;
        EXPECT_NEAR(bounds.max[axis], kHalfExtent, 1.0 / 512) << axis;
    }
    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(editor.undoStack().canUndo());
}

TEST_F(FirstStroke, SpaceWhileTheSculptThreadIsBusyStampsOnceItIsIdle) {
    std::atomic<bool> released = false;
    runtime.manager().enqueue([&] {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    user.tap({KeyCode::Space});
    for (int frame = 0; frame < 5; ++frame)
        this->frame();
    EXPECT_EQ(activeVolume(), 0);
    released = true;
    runInput();
    EXPECT_NEAR(activeVolume(), kCubeVolume, 0.02 * kCubeVolume);
    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(editor.undoStack().canUndo());
}

TEST_F(FirstStroke, HoldingStillOnTheSurfaceProtrudesOneHalfExtentAndNoMore) {
    stampWithSpace();
    placeOnSurface();
    user.moveTo(pixelAt({0, -kHalfExtent, 0}));
    user.press(MouseButton::Left);
    frames(100);
    user.release(MouseButton::Left);
    runInput();
    // Rays hit the layer as it was when the stroke began, so the dabs do not climb towards the camera.
    EXPECT_NEAR(surfaceBounds().min.y, -2 * kHalfExtent, 2.0 / 512);
    EXPECT_NEAR(activeVolume(), 1.5 * kCubeVolume, 0.03 * kCubeVolume);
}

TEST_F(FirstStroke, WhileTheToolsAreLoggedEachFrameThatAddsOrErasesIsMarked) {
    ToolLog& log = ToolLog::instance();
    log.setLogging(true);
    // Before the tools run, each frame looks at the entry that the frame before left.
    int marked = 0;
    interactions = [&] {
        ToolLogEntry& entry = *log.frameEntry();
        marked += entry.stateColor == ToolLog::kVolumeAppliedColor;
        entry.stateColor = 0;
    };
    frames(5);
    EXPECT_EQ(marked, 0) << "hovering marks nothing";
    stampWithSpace();
    frames(2);
    EXPECT_EQ(marked, 1) << "the stamp's frame";

    marked = 0;
    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    ASSERT_EQ(toolName(), ToolName::Erase);
    placeOnSurface();
    drag({-0.05f, -kHalfExtent, 0}, {0.05f, -kHalfExtent, 0}, 10);
    frames(2);
    EXPECT_GT(marked, 2) << "the eraser's frames";
    interactions = nullptr;
    log.setLogging(false);
}

TEST_F(FirstStroke, WhileTheToolsAreLoggedEachFrameSaysWhetherTheStrokeAppliedAndWhereTheCursorStood) {
    stampWithSpace();
    // A tool that marks no frames of its own.
    g_signals.raise({Signal::ChangeTool, ToolName::Smooth});
    runInput();
    ASSERT_EQ(toolName(), ToolName::Smooth);
    ToolLog& log = ToolLog::instance();
    log.setLogging(true);
    constexpr uint32_t kApplying = 0xff00ff00, kHeld = 0xff0000ff, kStopped = 0xff00ffff, kIdle = 0xffa0a0a0;
    const Vec3 onFace{0, -kHalfExtent, 0}, beside{0.3f, -kHalfExtent, 0};
    const struct {
        const char* what;
        Vec3 pointer;
        bool pressed;
        uint32_t color;
    } steps[] = {
        {"hovering over the cube", onFace, false, kIdle},
        {"hovering beside it, with no surface to smooth", beside, false, kStopped},
        {"pressed on the face", onFace, true, kApplying},
        {"dragged off the face", beside, true, kHeld},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        user.moveTo(pixelAt(step.pointer));
        if (step.pressed && !binder.isDown(NamedInput::PrimaryAction)) user.press(MouseButton::Left);
        frames(3);
        const ToolLogEntry& entry = *log.frameEntry();
        EXPECT_EQ(entry.stateColor, step.color);
        // Beside the cube the cursor stays where the surface last held it, away from the unprojected stroke.
        EXPECT_EQ(entry.toolPose, toolShared().sceneFromCursor);
    }
    user.release(MouseButton::Left);
    runInput();
    log.setLogging(false);
}

TEST_F(FirstStroke, APressBesideTheSurfaceStartsAStrokeThatWaitsForItButNoShapeOfASingleDrag) {
    stampWithSpace();
    placeOnSurface();
    const uint64_t cube = blocksFingerprint();
    const Vec3 onFace{0, -kHalfExtent, 0}, beside{0.3f, -kHalfExtent, 0};
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "a single shape" : "a continuous stroke");
        *coordinator->single.entry(ToolName::Morvane, InputType::Mouse) = single;
        user.moveTo(pixelAt(beside));
        frames(2);
        user.press(MouseButton::Left);
        frames(2);
        // A continuous stroke is held, stopped until the pointer reaches the surface; a single shape, which would be
        // sized from where the press found no surface, is not begun.
        EXPECT_EQ(arbiter.isRunning(Interaction::Tool, int(ToolName::Morvane)), !single);
        EXPECT_TRUE(toolShared().strokeStopped);
        EXPECT_EQ(blocksFingerprint(), cube);
        user.moveTo(pixelAt(onFace));
        frames(3);
        EXPECT_EQ(arbiter.isRunning(Interaction::Tool, int(ToolName::Morvane)), !single);
        user.release(MouseButton::Left);
        runInput();
        EXPECT_EQ(blocksFingerprint() != cube, !single) << "only the held stroke adds where it reached the face";
        if (blocksFingerprint() != cube) ASSERT_TRUE(editor.undo());
        runInput();
    }
}

TEST_F(FirstStroke, ASurfaceDragAddsAlongThePathErasingRemovesItAndUndoRestoresEachStepExactly) {
    stampWithSpace();
    const uint64_t cube = blocksFingerprint();
    placeOnSurface();

    constexpr float kReach = 0.05f;
    drag({-kReach, -kHalfExtent, 0}, {kReach, -kHalfExtent, 0}, 10);
    const uint64_t added = blocksFingerprint();
    const Aabb3f bounds = surfaceBounds();
    EXPECT_NEAR(bounds.min.y, -2 * kHalfExtent, 2.0 / 512);
    EXPECT_NEAR(bounds.min.x, -kReach - kHalfExtent, 2.0 / 512);
    EXPECT_NEAR(bounds.max.x, kReach + kHalfExtent, 2.0 / 512);
    // Each dab is a cube centred on the face, so the path sweeps a box from the face's plane to a half extent on
    // either side of it, as long as the path and a brush together; the cube takes in half of it where they meet.
    const double swept = (2 * kReach + 2 * kHalfExtent) * (2 * kHalfExtent) * (2 * kHalfExtent);
    const double overlap = (2 * kHalfExtent) * kHalfExtent * (2 * kHalfExtent);
    EXPECT_NEAR(activeVolume(), swept + kCubeVolume - overlap, 0.02 * kCubeVolume);
    EXPECT_EQ(editor.undoStack().top(), 2);

    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    ASSERT_EQ(toolName(), ToolName::Erase);
    drag({-kReach, -2 * kHalfExtent, 0}, {kReach, -2 * kHalfExtent, 0}, 10);
    const uint64_t erased = blocksFingerprint();
    // The eraser rides the slab's outer face and takes the slab, but not the two ends of the swept box that stand
    // beside the cube, out of its reach.
    const double ends = 2 * kReach * kHalfExtent * (2 * kHalfExtent);
    EXPECT_NEAR(activeVolume(), kCubeVolume + ends, 0.02 * kCubeVolume);
    EXPECT_NEAR(surfaceBounds().min.y, -kHalfExtent, 2.0 / 512);

    const auto undoRedo = [&](std::initializer_list<KeyCode> keys, uint64_t expected) {
        user.tap(keys);
        runInput();
        EXPECT_EQ(blocksFingerprint(), expected);
    };
    undoRedo({KeyCode::LeftCtrl, KeyCode::Z}, added);
    undoRedo({KeyCode::LeftCtrl, KeyCode::Z}, cube);
    undoRedo({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, added);
    undoRedo({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, erased);
}

TEST_F(FirstStroke, ADragThatOutrunsTheFramesLeavesNoGapBetweenTheirBrushes) {
    stampWithSpace();
    placeOnSurface();
    // A brush a quarter the cube's size, moved three of its widths in each frame.
    constexpr float kBrushHalfExtent = kHalfExtent / 4;
    toolShared().sharedBrushState.shapeParams()->halfExtent = Vec3(kBrushHalfExtent);
    constexpr float kReach = 0.05f;
    drag({-kReach, -kHalfExtent, 0}, {kReach, -kHalfExtent, 0}, 2);

    // Before the face, inside the brush's reach: the whole way is filled, not only where the frames found the brush.
    const SculptLevelSet& levelSet = graph.getForm(activeLayer())->layer->levelSet();
    const float resolution = stateOf(activeLayer()).resolution;
    for (const float x : {-0.04f, -0.025f, -0.01f, 0.01f, 0.025f, 0.04f}) {
        const Vec3 point{x, -kHalfExtent - kBrushHalfExtent / 2, 0};
        EXPECT_TRUE(isInsideDistance(levelSet.getDistance(Vec3i(point * resolution)))) << x;
    }
    // And no further than the way and a brush on either side.
    const Aabb3f bounds = surfaceBounds();
    EXPECT_NEAR(bounds.min.y, -kHalfExtent - kBrushHalfExtent, 2.0 / 512);
    EXPECT_NEAR(bounds.min.x, -kReach - kBrushHalfExtent, 2.0 / 512);
    EXPECT_NEAR(bounds.max.x, kReach + kBrushHalfExtent, 2.0 / 512);
    EXPECT_EQ(editor.undoStack().top(), 2);
}

TEST_F(FirstStroke, ASphereStampedAfterResizingHasTheNewRadius) {
    BrushState& brush = toolShared().sharedBrushState;
    brush.selectPrimitive(1);
    ASSERT_EQ(brush.primClass(), PrimClass::Ellipsoid);
    // A quarter of a second of the size key, which grows the brush by e per quarter second.
    user.press(KeyCode::RightBracket);
    frames(15);
    user.release(KeyCode::RightBracket);
    runInput();
    const float radius = brush.shapeParams()->halfExtent.x;
    EXPECT_NEAR(radius / kHalfExtent, std::exp(1.f), 0.1f);

    stampWithSpace();
    const Aabb3f bounds = surfaceBounds();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(bounds.max[axis], radius, 1.0 / 512) << axis;
        EXPECT_NEAR(bounds.min[axis], -radius, 1.0 / 512) << axis;
    }
}

TEST_F(FirstStroke, HoldingZAtTheStartOfAStrokeKeepsItToTheSurfacesNormal) {
    stampWithSpace();
    placeOnSurface();
    // From above and in front, to see the top face.
    const Vec3 eye{0, -1, 0.6f};
    camera.pose = {quatFromAxisAngle({1, 0, 0}, std::atan2(-eye.z, -eye.y)), eye, 1};

    constexpr float kTop = 0.3f;
    user.press(KeyCode::Z);
    drag({0, 0, kHalfExtent}, {0.1f, 0, kTop}, 10);
    user.release(KeyCode::Z);
    runInput();
    // The pointer wandered sideways too, but the dabs climbed the line through the first hit, along its normal.
    const Aabb3f bounds = surfaceBounds();
    EXPECT_NEAR(bounds.max.z, kTop + kHalfExtent, 2.0 / 512);
    EXPECT_NEAR(bounds.max.x, kHalfExtent, 1.0 / 512);
    EXPECT_NEAR(bounds.min.x, -kHalfExtent, 1.0 / 512);
}

} // namespace
} // namespace morvane::test
