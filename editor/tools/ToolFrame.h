#pragma once

#include <optional>

#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/math/Pose.h"
#include "engine/math/Ray.h"
#include "ui/signals/Payloads.h"

namespace zq {

class CameraHoverPreview;
struct MovePreview;

/// The desktop camera, as the tools see it.
struct ToolCamera {
    /// In the scene. The camera looks along its +Y axis, with +Z up.
    Pose pose;
    /// Vertical, in degrees.
    float fovDegrees = 45;
    /// Half of `fovDegrees`, in radians.
    float halfFieldOfView() const { return toRadians(fovDegrees) / 2; }
    bool orthographic = false;
    /// Half the height of the view in scene units, for an orthographic camera.
    float orthographicSize = 1;
    /// Of the near plane.
    float nearDistance = 0.01f;
};

/// What the editor's frame hands the coordinator: the frame's input, its camera and its view. Everything is borrowed
/// for the call. Time comes from `Clock`, which tests hold still with a `ManualClock`.
struct ToolFrame {
    InputBinder& input;
    InteractionArbiter& arbiter;
    const zgui::SignalTable& signals;
    ToolCamera camera;
    /// Who looks at the scene, in the scene, when it is not the camera: the headset while it shows the scene. Its
    /// scale is the scene's relative to the viewer.
    std::optional<Pose> viewer;
    /// The desktop camera's pose, when `camera` stands where the headset is.
    std::optional<Pose> desktopCamera;
    /// The main view's width over its height.
    float aspect = 1;
    /// Where a moved camera node shows what it sees; null without an editor core.
    CameraHoverPreview* cameraPreview = nullptr;
    /// The scene's place among the tracked devices; the identity on the desktop.
    Pose roomFromScene;
    AppMode mode = AppMode::Model;
    /// What the tools want shown of a deformation that they have not applied yet; emptied before the frame.
    MovePreview* movePreview = nullptr;

    Pose viewerPose() const { return viewer.value_or(camera.pose); }
    Pose desktopCameraPose() const { return desktopCamera.value_or(camera.pose); }
    /// The pointer's ray in the scene, from the camera through `PointerPosition`.
    Ray pointerRay() const;
    /// The pointer's direction in the camera's frame.
    Vec3 pointerDirection() const;
};

} // namespace zq
