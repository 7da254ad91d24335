#pragma once

#include <functional>
#include <optional>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/MovePreview.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/core/Clock.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane::test {

/// A coordinator on a real editor, fed by a headless window's input on a clock that stands still between frames.
/// Each frame runs what the editor's frame would around the coordinator: the input, the arbiter's decisions on the
/// tool and undo, the editor's own frame, and then the coordinator.
struct ToolsFixture : FreshUserState, EditorFixture {
    static constexpr Vec2i kWindowSize{800, 600};

    /// Each frame moves the clock on by this much.
    double frameSeconds = 1.0 / 60;
    /// Empty for a test that holds the clock elsewhere.
    std::optional<ManualClock> clock{std::in_place};
    PlatformWindowManager windows;
    ScriptedUser user{windows.input()};
    zq::InputBinder binder;
    zq::InteractionArbiter arbiter;
    std::optional<zq::Coordinator> coordinator;
    /// Looks along +Y at the origin from a unit away.
    zq::ToolCamera camera{.pose = Pose::fromPosition({0, -1, 0})};
    /// The desktop camera, when `camera` stands for the head.
    std::optional<Pose> desktopCamera;
    /// Who looks at the scene when it is not `camera`: the head while the headset shows the scene.
    std::optional<Pose> viewer;
    /// Where the hands have carried the scene among the tracked controllers.
    Pose roomFromScene;
    /// Of this fixture alone, so that no test sees the settings of another.
    Path sessionState = uniqueSessionState();
    /// What the tools showed of the last frame's deformation.
    zq::MovePreview movePreview;
    /// What the tools ask to be shown of a camera that they move.
    zq::CameraHoverPreview cameraPreview;
    /// Whether the pointer rests on the view, where the current tool may act; off, as over a panel, the tool sleeps.
    bool pointerInView = true;
    /// Runs in each frame after the arbiter has decided on the tool, as the editor's other interactions would.
    std::function<void()> interactions;

    ToolsFixture();

    void frame();
    /// Frames until the input is used up and the sculpt thread has shown all that it was given.
    void runInput();
    void frames(int count);

    /// The editor core's decisions on the gizmo's handles, for an `interactions` that lets the handles be dragged.
    void arbitrateGizmoHandles();

    zq::Tool& tool() { return coordinator->currentTool(); }
    zq::ToolShared& toolShared() { return coordinator->toolShared(); }
    zq::ToolName toolName() const { return coordinator->currentToolName(); }
    /// The window pixel whose ray from the camera passes through `point`.
    Vec2i pixelAt(Vec3 point) const;
    /// Presses the left button at `from`, moves in `steps` frames to `to`, and lets go.
    void drag(Vec3 from, Vec3 to, int steps);
    /// The same, but still holding the button.
    void dragAndHold(Vec3 from, Vec3 to, int steps);

    zq::NodeRef activeLayer() const { return editor.getActiveLayer(); }
    double activeVolume() const { return volumeOf(activeLayer()); }
    /// The active layer's voxels to a unit of length.
    float voxelsPerUnit() const { return stateOf(activeLayer()).resolution; }
    /// Adds `shape`, in voxels, to the active layer as one undo step, and runs the input until it shows.
    void addToActiveLayer(std::string name, const SdFunction& shape);
};

} // namespace morvane::test
