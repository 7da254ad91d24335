#pragma once

#include "engine/math/Aabb.h"

#include <functional>
#include <optional>

#include "editor/camera/OrbitRig.h"
#include "editor/document/instances/InferredBounds.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "engine/math/Ray.h"
#include "engine/math/ViewCamera.h"

namespace morvane {
class GuideVisuals;
class PrimitiveDraw;
} // namespace morvane

namespace zq {

class Editor;
class InputBinder;
class InteractionArbiter;

/// What the desktop camera needs of the frame besides the input.
struct OrbitCameraFrame {
    /// Null while there is no document. Focusing measures its content, and possession edits it.
    Editor* editor = nullptr;
    /// The surface under the pointer.
    std::optional<Vec3> hover;
    /// Focusing then always frames the content.
    bool framing = false;
    /// Width over height of the view that shows the camera.
    float aspect = 1;
    /// The part of the view that no bar of the interface covers, in shares of its width and height: focusing fits
    /// the content into it.
    Rect2f openView{{0, 0}, {1, 1}};
    /// The pointer rested on a panel in the frame before; the panel takes the wheel while the pointer stays.
    bool pointerOnInterface = false;
    /// Something in front of the view, such as a developer window, takes the wheel in this frame.
    bool wheelTaken = false;
};

/// The desktop camera: turns drags, the wheel, keys and view commands into orbiting, panning, zooming and animated
/// moves about a pivot, and can look through a camera node of the document. The editor updates it each frame in which
/// the pointer is in use, and renders the desktop from the view that it publishes. Main thread.
class OrbitCamera {
public:
    OrbitCamera();
    OrbitCamera(const OrbitCamera&) = delete;
    OrbitCamera& operator=(const OrbitCamera&) = delete;
    /// Commits an open possession step.
    ~OrbitCamera();

    /// Reads the named inputs and the camera commands, moves, and publishes the view.
    void update(InputBinder& input, const InteractionArbiter& arbiter, const OrbitCameraFrame& frame);
    /// In a frame of the headset's controllers, which move the scene and not this camera: a camera node that it looks
    /// through carries it where the node has gone, and the view is published for a picture of width over height
    /// `aspect`.
    void updateInHeadset(Editor* editor, float aspect);

    /// Where the camera is shown, which during a transition is on its way.
    Pose getPose() const { return m_rig.pose(); }
    Vec3 pivot() const { return m_rig.pivot(); }
    float distance() const { return m_rig.distance(); }
    /// The aspect is that of the last update.
    const CameraConfig& getCameraConfig() const { return m_config; }
    float orthoScale() const { return m_orthoScale; }
    float halfFovRadians() const;
    /// As of the last update.
    const ViewCamera& viewCamera() const { return m_viewCamera; }
    ViewCamera makeViewCamera(const CameraConfig& config) const;
    /// The same, seen from `viewOrigin`: the eye is `viewOrigin` times the camera's pose.
    ViewCamera makeViewCameraInOrigin(const CameraConfig& config) const;

    /// Where the space that the camera moves in lies; the editor sets it every frame.
    Pose viewOrigin;

    /// From the camera through a point of `PointerPosition`.
    Ray pointerRay(Vec2 pointer) const;

    void setPivot(Vec3 point) { m_rig.setPivot(point); }
    /// Asks the next update to centre the content.
    static void requestFocus();

    /// The projection and lens of the view; the aspect follows the window at the next update.
    void setCameraConfig(const CameraConfig& config) { m_config = config; }
    /// Turns about the pivot to look from the preset direction, in a short transition.
    void snapToSideView(CameraView view) { m_rig.turnTo(view); }
    /// Goes to where the camera node is and takes its lens, without following it afterwards.
    void viewThroughCamera(NodeRef node, const NodeGraph& graph);

    /// Looks through the camera node, and moves it with the view. An empty node ends that.
    void possess(NodeRef node, const NodeGraph& graph);
    NodeRef possessedNode() const { return m_possessedNode; }
    /// Whether the camera holds an open group of the editor in its interaction that runs: a camera node that it moves.
    bool holdsGroupWhileRunning(const InteractionArbiter& arbiter) const;

    /// While the camera is being moved, a dot marks the pivot about which it turns, in the scene that
    /// `worldFromScene` places in the world. `gizmoScale` is what keeps a gizmo handle at a point of the scene the same
    /// size on the screen; the dot keeps its size as they do.
    void drawPivotMarker(GuideVisuals& guides, const InteractionArbiter& arbiter,
                         const std::function<float(Vec3)>& gizmoScale, const Pose& worldFromScene) const;

    /// The last box that focusing framed and the sphere around it that the view was fitted to, in the scene's
    /// transform, while the developer switch "show focusing metrics" is on.
    void drawFocusingMetrics(PrimitiveDraw& primitives) const;

    /// The last box that focusing framed, in the scene.
    const std::optional<InferredBounds>& lastFraming() const { return m_lastFraming; }

private:
    void navigate(InputBinder& input, Vec2 turn, float keyZoom, std::optional<Vec3> hover, bool started);
    void zoomBy(float factor);
    void focus(const OrbitCameraFrame& frame, bool cameraRunning, std::optional<Vec3> hover);
    void syncPossession(Editor* editor, std::optional<Pose> moved);

    OrbitRig m_rig;
    CameraConfig m_config;
    float m_orthoScale = 1;
    Vec2 m_lastPointer;
    ViewCamera m_viewCamera;
    NodeRef m_possessedNode;
    std::optional<EditorXaGroup> m_possessionGroup;
    std::optional<InferredBounds> m_lastFraming;
};

} // namespace zq
