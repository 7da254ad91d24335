/*
 * Each update makes a goal from the midpoint of the two eyes, tilted by the tuned pitch. The
 * anchor jumps to that goal only when a threshold is passed, and the current pose eases towards
 * the anchor, so small head movements never reach the picture. The result becomes a view camera
 * that is handed to the scene view together with the render target.
 */
#include "editor/camera/SteadiCamera.h"

#include <cmath>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/math/PoseLog.h"
#include "engine/math/Scalar.h"
#include "engine/render/view/MainSceneView.h"

namespace zq {
namespace {

/// The easing halves the remaining way every 1 / (50 speed) seconds.
constexpr float kEasingRate = 50;

float degrees(float radians) {
    return radians * 180 / kPi;
}

} // namespace

SteadiCameraTuning& steadiCameraDebugValues() {
    static SteadiCameraTuning tuning;
    return tuning;
}

bool& steadiedDesktopView() {
    static bool steadied = false;
    return steadied;
}

void SteadiCamera::update(float seconds, RenderTarget& renderTarget, std::span<const SteadiEye> eyes) {
    if (eyes.size() < 2) return;
    const SteadiCameraTuning& tuning = steadiCameraDebugValues();
    const Pose head = interpolatePose(eyes[0].pose, eyes[1].pose, 0.5f);
    const float halfPitch = 0.5f * tuning.pitchDegrees * kPi / 180;
    const Pose target = head * Pose::fromRotation(Quat(std::cos(halfPitch), std::sin(halfPitch), 0, 0));

    if (m_current == Pose::identity() && m_anchor == Pose::identity()) {
        m_anchor = m_current = target;
    } else {
        const Pose delta = target * m_anchor.inverse();
        const float distance = length(delta.position);
        // A quaternion and its negative are the same rotation; the absolute value of w picks the
        // shorter turn, so the angle never exceeds 180 degrees.
        const float angle = degrees(2 * std::atan2(length(delta.rotation.xyz()), std::abs(delta.rotation.w)));
        if (distance > tuning.translationThreshold || angle > tuning.rotationThreshold) m_anchor = target;
        // The exponential makes the easing independent of the frame rate: two steps of 1/120 s
        // cover as much as one of 1/60 s, about 0.6% at speed 0.01.
        const float t = 1 - std::exp2(-kEasingRate * tuning.interpolationSpeed * seconds);
        m_current = interpolatePose(m_current, m_anchor, t);
    }
    if (tuning.freeze)
        m_current = m_frozen;
    else
        m_frozen = m_current;

    const float aspect = renderTarget.height() > 0 ? float(renderTarget.width()) / float(renderTarget.height()) : 1;
    const float vertical = tuning.horizontalFovDegrees * kPi / 180 / aspect;
    const float yScale = 1 / std::tan(vertical / 2), xScale = yScale / aspect;
    const SteadiEye& eye = eyes[0];
    const float n = eye.nearPlane, f = eye.farPlane;
    // Reversed depth has no far plane: it is n / distance, 1 at the near plane and falling towards
    // 0. Otherwise it runs from 0 at n to 1 at f.
    const float depthScale = eye.reversedDepth ? 0 : f / (n - f);
    const float depthOffset = eye.reversedDepth ? n : n * f / (n - f);
    const Mat4 projection{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, depthScale, -1}, {0, 0, depthOffset, 0}};
    m_camera = makeViewCamera(eye.reversedDepth, n, f, m_current, projection, projection);
    if (!m_sceneView) m_sceneView = std::make_shared<MainSceneView>();
    m_sceneView->setCamera(&renderTarget, m_camera);
}

std::shared_ptr<SceneView> SteadiCamera::sceneView() const {
    return isEnabled() ? m_sceneView : nullptr;
}

void SteadiCamera::drawFrustum(PrimitiveDraw& draw) const {
    if (steadiCameraDebugValues().visualizeFrustum)
        draw.addFrustum(m_camera.worldFrustum, Mat4::identity(), {1, 1, 0, 1});
}

} // namespace zq
