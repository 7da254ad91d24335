#pragma once

#include <functional>
#include <limits>
#include <memory>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/CameraConfig.h"
#include "engine/math/ViewCamera.h"

namespace morvane {
class MainSceneView;
class RenderTarget;
class SceneView;
} // namespace morvane

namespace zq {

/// What a camera node sees, from `sceneFromCamera`, with the camera's lens.
ViewCamera cameraNodeView(const CameraConfig& config, const Pose& sceneFromCamera);

/// Shows what a camera node sees while the user hovers it in a list or moves it. Whoever wants the picture asks for it
/// with `render` in each frame; the frame renders the asked-for view with the scene's other views, and `draw` puts
/// the picture into the interface. The target and its view are made at the first request and again only when the
/// aspect changes. Main thread.
class CameraHoverPreview {
public:
    /// The height of the picture in pixels, whatever its aspect.
    static constexpr uint32_t kTargetHeight = 720;
    /// The height of the picture in the interface.
    static constexpr float kImageHeight = 200;

    CameraHoverPreview();
    ~CameraHoverPreview();
    CameraHoverPreview(const CameraHoverPreview&) = delete;
    CameraHoverPreview& operator=(const CameraHoverPreview&) = delete;

    /// Asks for `camera`'s picture in this frame, `aspect` being its width over its height. The picture leaves out the
    /// body of the camera node `shown`, which the view looks out of. Without a render device it only remembers the
    /// request.
    void render(const ViewCamera& camera, float aspect, NodeRef shown = {});
    /// An image of the last picture in the current container; nothing before the first picture.
    void draw(const std::function<void()>& onPress = {}) const;

    /// The view that `render` asked for since the last call, to be rendered in this frame; null when none was.
    std::shared_ptr<morvane::SceneView> takeRequestedView();

    bool requested() const { return m_requested; }
    float aspect() const { return m_aspect; }
    const ViewCamera& camera() const { return m_camera; }
    /// The camera node of the last request, whose body its picture leaves out; null for none.
    NodeRef shownCamera() const { return m_shown; }
    /// The view that renders the picture, and that leaves out `shownCamera`'s body; null before the first request on
    /// a render device.
    const morvane::SceneView* view() const;
    /// Null before the first request on a render device.
    const std::shared_ptr<morvane::RenderTarget>& target() const { return m_target; }

    /// Set by a tool in each frame in which it shows the preview of what it moves; the interface then shows it.
    bool active = false;

private:
    void rebuild();

    /// Unlike any aspect that is asked for, so that the first request builds the target.
    float m_aspect = std::numeric_limits<float>::quiet_NaN();
    bool m_requested = false;
    ViewCamera m_camera;
    NodeRef m_shown;
    std::shared_ptr<morvane::RenderTarget> m_target;
    std::shared_ptr<morvane::MainSceneView> m_view;
};

} // namespace zq
