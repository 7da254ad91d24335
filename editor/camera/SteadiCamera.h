#pragma once

#include <memory>
#include <span>

#include "engine/core/Namespaces.h"
#include "engine/math/ViewCamera.h"

namespace morvane {
class MainSceneView;
class PrimitiveDraw;
class RenderTarget;
class SceneView;
} // namespace morvane

namespace zq {

/// How the steadied camera follows the head; changed only from its developer window, never saved.
struct SteadiCameraTuning {
    bool enabled = false;
    /// The share of the way to the goal per frame at 60 Hz is about 1 - 2^(-50 speed / 60).
    float interpolationSpeed = 0.01f;
    /// Head travel in metres, and head turn in degrees, beyond which the camera sets off after the head.
    float translationThreshold = 0.15f;
    float rotationThreshold = 25;
    float horizontalFovDegrees = 110;
    /// Tilt about the camera's x axis.
    float pitchDegrees = -15;
    bool freeze = false;
    bool showInBottomLeft = false;
    bool visualizeFrustum = false;
};

SteadiCameraTuning& steadiCameraDebugValues();

/// The desktop window shows the steadied camera's view while a headset is in use: the viewport panel's choice of
/// desktop view. Main thread.
bool& steadiedDesktopView();

/// One eye of the headset as the steadied camera reads it.
struct SteadiEye {
    Pose pose;
    float nearPlane = 0.01f, farPlane = 10000;
    bool reversedDepth = true;
};

/// A calm camera for the desktop window while the headset is worn: it stays still while the head moves a little,
/// eases after it once the head has moved or turned far enough, and looks down by a fixed pitch. Main thread.
class SteadiCamera {
public:
    /// `eyes` holds at least two. The camera's scene view then renders it into `renderTarget`, at its shape; the
    /// view is made at the first update, on `gRenderDevice`.
    void update(float seconds, RenderTarget& renderTarget, std::span<const SteadiEye> eyes);

    const Pose& current() const { return m_current; }
    const Pose& anchor() const { return m_anchor; }
    const ViewCamera& viewCamera() const { return m_camera; }
    /// The camera's frustum as lines, while the tuning asks to see it.
    void drawFrustum(PrimitiveDraw& draw) const;
    /// Its view is the desktop's only while the viewport panel or the tuning asks for it.
    bool isEnabled() const { return steadiedDesktopView() || steadiCameraDebugValues().enabled; }
    /// The view that the window shows the scene through, while the camera is enabled and once it has been updated.
    std::shared_ptr<SceneView> sceneView() const;

private:
    Pose m_current, m_anchor, m_frozen;
    ViewCamera m_camera;
    std::shared_ptr<MainSceneView> m_sceneView;
};

} // namespace zq
