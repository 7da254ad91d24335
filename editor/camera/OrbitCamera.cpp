#include "editor/camera/OrbitCamera.h"

#include <algorithm>
#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/feedback/DebugSpaces.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/Log.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Scalar.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using enum NamedInput;

/// Radians of turn for a drag across the window's height.
constexpr float kOrbitPerHeight = 4;
/// The zoom of a drag across the window's height is e to this.
constexpr float kZoomPerHeight = 3;
/// A notch of the wheel, or a key's step, zooms by the cube root of 2.
constexpr float kKeyZoomPerStep = 0.23104906f;
static_assert(kKeyZoomPerStep * 3 > 0.6931f && kKeyZoomPerStep * 3 < 0.6932f);
/// Of the distance, per second.
constexpr float kFlySpeed = 0.5f;
/// The pivot's dot, as a share of a gizmo handle's size on the screen.
constexpr float kPivotMarkerSize = 0.0025f;
/// Zooming only multiplies, so at zero the orthographic view could never grow again.
constexpr float kLeastOrthoScale = 1e-5f;

CameraConfig startingConfig() {
    CameraConfig config = CameraConfig::perspective();
    config.camType = settings::defaultToPerspective.get() ? CameraType::Perspective : CameraType::Orthographic;
    config.fov = settings::defaultFovDegY.get();
    return config;
}

float difference(const InputBinder& input, NamedInput plus, NamedInput minus) {
    return input.value(plus) - input.value(minus);
}

} // namespace

OrbitCamera::OrbitCamera() : m_config(startingConfig()) {
    m_viewCamera = makeViewCamera(m_config);
}

OrbitCamera::~OrbitCamera() = default;

float OrbitCamera::halfFovRadians() const {
    return toRadians(m_config.fov) * 0.5f;
}

void OrbitCamera::requestFocus() {
    raise(Signal::CameraFocusScope);
}

void OrbitCamera::update(InputBinder& input, const InteractionArbiter& arbiter, const OrbitCameraFrame& frame) {
    const Pose start = getPose();
    const float seconds = input.frameDeltaSeconds();
    const Vec2 delta = input.vector(PointerDelta);
    const Vec2 turn{-kOrbitPerHeight * delta.x, kOrbitPerHeight * delta.y};

    if (const auto view = g_signals.payload<CameraView>(Signal::CameraSetView)) snapToSideView(*view);
    if (g_signals.isSet(Signal::CameraToggleOrthoPerspective)) {
        // Either view shows what the other showed at the pivot's depth; zooming keeps the two in step.
        if (m_config.camType == CameraType::Perspective) {
            m_config.camType = CameraType::Orthographic;
            m_orthoScale = std::max(2 * distance() * std::tan(halfFovRadians()), kLeastOrthoScale);
        } else if (m_config.camType == CameraType::Orthographic) {
            m_config.camType = CameraType::Perspective;
            m_rig.zoom(m_orthoScale / (2 * distance() * std::tan(halfFovRadians())));
            m_orthoScale = 1;
        }
    }

    const bool cameraRunning = arbiter.isRunning(Interaction::Camera);
    if (cameraRunning && settings::enableWASDQECameraControls.get()) {
        const Vec3 direction{difference(input, CameraRight, CameraLeft), difference(input, CameraForward, CameraBack),
                             difference(input, CameraUp, CameraDown)};
        m_rig.fly(direction * (distance() * kFlySpeed * seconds));
    }
    // The keypad's keys zoom whenever the camera may move, the wheel only over the view. Where the pointer rests is
    // known from the frame before, so a pointer that has moved since counts as over the view.
    const bool wheelOnInterface =
        (frame.wheelTaken || (frame.pointerOnInterface && delta == Vec2{})) && input.value(ScrollDeltaDesktop) != 0;
    const float keyZoom = wheelOnInterface ? 0 : difference(input, CameraZoomOut, CameraZoomIn) * kKeyZoomPerStep;
    std::optional<Vec3> hover = frame.hover;

    if (!cameraRunning) {
        m_possessionGroup.reset();
    } else {
        navigate(input, turn, keyZoom, hover, arbiter.wasStarted(Interaction::Camera));
        if (input.isDown(CameraOrbit) && !input.isDown(CameraPan)) hover = pivot();
    }
    if (arbiter.isActive(Interaction::Camera) && keyZoom != 0) {
        m_rig.offerPivot(hover);
        zoomBy(std::exp(keyZoom));
    }

    m_rig.advance(seconds);
    if (g_signals.isSet(Signal::CameraFocusScope)) focus(frame, cameraRunning, hover);

    std::optional<Pose> moved;
    if (getPose() != start) {
        // A camera that has come to roll is levelled about the world's up axis.
        if (m_rig.rolled()) m_rig.setUpAxis(Vec3::unitZ());
        moved = getPose();
    }
    syncPossession(frame.editor, moved);

    m_config.aspect = frame.aspect;
    m_viewCamera = makeViewCamera(m_config);
    drawDebugSpace(DebugSpace::ZindleCamera, getPose());
}

void OrbitCamera::updateInHeadset(Editor* editor, float aspect) {
    syncPossession(editor, std::nullopt);
    m_config.aspect = aspect;
    m_viewCamera = makeViewCamera(m_config);
}

void OrbitCamera::navigate(InputBinder& input, Vec2 turn, float keyZoom, std::optional<Vec3> hover, bool started) {
    if (input.isDown(CameraPan)) {
        const Vec2 pointer = input.vector(PointerPosition);
        if (input.wasPressed(CameraPan) || started) {
            m_rig.unlockPivot();
            m_rig.offerPivot(hover);
            m_lastPointer = pointer;
        }
        // A point at the pivot's depth stays under the pointer.
        m_rig.pan((m_lastPointer - pointer) * (distance() * std::tan(halfFovRadians())));
        m_lastPointer = pointer;
    } else if (input.isDown(CameraOrbitSnapped)) {
        m_rig.snapOrbit(turn);
    } else if (input.isDown(CameraOrbit)) {
        if (input.wasPressed(CameraOrbit)) m_rig.offerPivot(hover);
        m_rig.orbit(turn);
        zoomBy(std::exp(keyZoom));
    } else if (input.isDown(CameraZoom)) {
        if (input.wasPressed(CameraZoom)) m_rig.offerPivot(hover);
        const Vec2 delta = input.vector(PointerDelta);
        const float away = -delta.x, up = delta.y;
        zoomBy(std::exp(kZoomPerHeight * (std::max({away, up, 0.f}) + std::min({away, up, 0.f}))));
    }
}

void OrbitCamera::zoomBy(float factor) {
    m_orthoScale = m_config.camType == CameraType::Orthographic ? std::max(m_orthoScale * factor, kLeastOrthoScale) : 1;
    m_rig.zoom(factor);
}

namespace {

/// Of the view's half height, the share from its middle to the nearest edge that no bar covers, or of its half width
/// when that is narrower: where a framed sphere must stay. 1 for a view that nothing covers and that is no taller than
/// it is wide.
float openShare(const OrbitCameraFrame& frame) {
    constexpr float kLeastShare = 0.05f;
    const Rect2f& open = frame.openView;
    const float vertical = 2 * std::min(0.5f - open.min.y, open.max.y - 0.5f);
    const float horizontal = 2 * std::min(0.5f - open.min.x, open.max.x - 0.5f) * frame.aspect;
    const float share = std::min({1.0f, vertical, horizontal});
    return std::isfinite(share) ? std::max(share, kLeastShare) : 1.0f;
}

} // namespace

void OrbitCamera::focus(const OrbitCameraFrame& frame, bool cameraRunning, std::optional<Vec3> hover) {
    const bool framesContent = frame.framing || !cameraRunning;
    if (framesContent && frame.editor) {
        const Editor& editor = *frame.editor;
        // What a selected cut takes away is not content to frame.
        const InferredBounds bounds =
            frame.framing ? computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), false)
                          : InferredCenter::compute(editor.graph(), editor.instanceCache(), editor.scopePath());
        if (!bounds.box.isEmpty()) {
            const float scale = std::abs(bounds.pose.scale);
            const float extent = length(bounds.box.halfExtents() * scale);
            const Vec3 centre = bounds.pose.position + bounds.pose.rotation.rotate(bounds.box.center() * scale);
            if (m_config.camType == CameraType::Orthographic) m_orthoScale = std::max(extent, kLeastOrthoScale);
            const float slope = std::tan(halfFovRadians()) * openShare(frame);
            m_rig.focusOn(centre, extent / std::sin(std::atan(slope)));
            m_lastFraming = bounds;
            return;
        }
        logWarning("Focusing on empty content");
    }
    // Without content to frame, the point under the pointer becomes the pivot, and the pivot comes to the middle.
    if (hover) m_rig.setPivot(*hover);
    m_rig.focusOn(pivot(), distance());
}

void OrbitCamera::drawPivotMarker(GuideVisuals& guides, const InteractionArbiter& arbiter,
                                  const std::function<float(Vec3)>& gizmoScale, const Pose& worldFromScene) const {
    if (!arbiter.isRunning(Interaction::Camera)) return;
    static const uint64_t kKey = markerKey("CameraPivotPos");
    // Markers stand in the world; the pivot, and the size that keeps the dot constant on the screen, are the scene's.
    const float radius = kPivotMarkerSize * (gizmoScale ? gizmoScale(pivot()) : 1) * std::abs(worldFromScene.scale);
    guides.registerMarker(kKey, {Quat(), worldFromScene.transformPoint(pivot()), radius},
                          Theme::application().color(ThemeColorToken::OrbitPivot, ElementState::Default));
}

void OrbitCamera::drawFocusingMetrics(PrimitiveDraw& primitives) const {
    if (!devTweaks().showFocusingMetrics || !m_lastFraming || m_lastFraming->box.isEmpty()) return;
    const auto& [boxPose, box] = *m_lastFraming;
    const float scale = std::abs(boxPose.scale);
    const float extent = length(box.halfExtents() * scale);
    const Vec3 centre = boxPose.position + boxPose.rotation.rotate(box.center() * scale);
    const Pose framed{boxPose.rotation, boxPose.position, scale};
    primitives.addWireAabb(box.center(), box.halfExtents(), framed.toMatrix(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
    primitives.addSphere(centre, extent, Mat4::identity(), {0.5f, 1, 0.5f, 0.15f}, DebugDrawPass::Alpha);
}

void OrbitCamera::possess(NodeRef node, const NodeGraph& graph) {
    m_possessedNode = graph.contains(node) ? node : NodeRef{};
    if (!m_possessedNode) return;
    m_config = graph.getCameraConfig(node);
    m_rig.setPose(graph.getLocalPose(node));
}

void OrbitCamera::viewThroughCamera(NodeRef node, const NodeGraph& graph) {
    if (!graph.contains(node)) return;
    m_config = graph.getCameraConfig(node);
    m_rig.setPose(graph.getLocalPose(node));
}

bool OrbitCamera::holdsGroupWhileRunning(const InteractionArbiter& arbiter) const {
    return m_possessionGroup && arbiter.isRunning(Interaction::Camera);
}

void OrbitCamera::syncPossession(Editor* editor, std::optional<Pose> moved) {
    if (!m_possessedNode || !editor) return;
    if (!editor->graph().contains(m_possessedNode)) {
        m_possessedNode = {};
        m_possessionGroup.reset();
        return;
    }
    if (!moved) {
        m_rig.setPose(editor->graph().getLocalPose(m_possessedNode));
        return;
    }
    if (!m_possessionGroup) m_possessionGroup = EditorXaGroup::open(*editor, "Camera Possession");
    if (m_possessionGroup) m_possessionGroup->checkpoint();
    editor->setSceneFromNode(m_possessedNode, *moved);
}

ViewCamera OrbitCamera::makeViewCamera(const CameraConfig& config) const {
    const Mat4 projection = config.projectionMatrix() * Mat4::fromScale(Vec3(1 / m_orthoScale));
    const bool perspective = config.camType != CameraType::Orthographic;
    ViewCamera camera =
        morvane::makeViewCamera(perspective, config.near(), config.far(), getPose(), projection, projection);
    // A focus distance of +0 focuses at the pivot.
    camera.focusDistance = config.viewFocusDistance(getPose(), distance());
    camera.focusBlur = config.focusBlur;
    return camera;
}

ViewCamera OrbitCamera::makeViewCameraInOrigin(const CameraConfig& config) const {
    return placeViewCamera(makeViewCamera(config), viewOrigin);
}

Ray OrbitCamera::pointerRay(Vec2 pointer) const {
    const Pose camera = getPose();
    if (m_config.camType == CameraType::Orthographic) {
        const float halfHeight = m_orthoScale * 0.5f;
        return {.origin = camera.transformPoint({pointer.x * halfHeight, m_config.near(), pointer.y * halfHeight}),
                .direction = normalize(camera.rotation.yAxis())};
    }
    const float slope = std::tan(halfFovRadians());
    const Vec3 direction = normalize(Vec3{pointer.x * slope, 1, pointer.y * slope}) * camera.scaleSign();
    return {.origin = camera.position, .direction = camera.rotation.rotate(direction)};
}

} // namespace zq
