#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/MainSceneView.h"

namespace morvane {

class Fence;
class RenderCommandContext;
class RenderTarget;
class SceneGraph;

/// Draws what lies over the scene in the window: the interface, then the developer windows.
using WindowOverlay = std::function<void(RenderCommandContext& context, const RenderTarget& window)>;

/// How the window mirrors a headset's image: the first eye, or both side by side; whole, with black bars where the
/// window's shape differs, or cropped to fill the window. A window that shows a camera of its own instead may show the
/// first eye as well, in its bottom-left corner, a quarter of the window high, and occludes as `cameraOcclusion` says.
struct HeadsetMirror {
    bool bothEyes = false;
    bool letterbox = false;
    bool eyeInCorner = false;
    bool cameraOcclusion = false;
};

/// What a desktop frame shows of the scene: what it renders, or the picture that the last rendered frame kept.
enum class DesktopPicture { Rendered, Last };

/// The scene views that the application keeps from start-up to shutdown, and the frame that shows them in the desktop
/// window. Main thread.
class SceneViews {
public:
    /// The main view and the desktop view, which renders the window's own camera while a headset is in use.
    SceneViews();
    ~SceneViews();

    const std::shared_ptr<MainSceneView>& mainView() const { return m_mainView; }
    const std::shared_ptr<MainSceneView>& desktopView() const { return m_desktopView; }

    /// Renders the scene from the frame's camera into the window's next image and presents it. A window without an
    /// image renders nothing and answers false. Each rendered picture of the scene is kept, under the overlay, for a
    /// frame that asks for the last one: one drawn while a dialog of another process uncovers the window in the middle
    /// of an update, when what the frame has collected is only part of it. A picture drawn at less than full size is
    /// not kept. The overlay goes over the kept picture; a window of another size, or whose images cannot be copied,
    /// shows what was rendered.
    bool renderDesktopFrame(SceneGraph& graph, RenderFrameInfo frame, const WindowOverlay& overlay = {},
                            DesktopPicture picture = DesktopPicture::Rendered);
    /// The same frame into a target of the caller's, for a window in memory, which has no image to present. It waits
    /// for the frames before the last to finish on the GPU, as presenting would.
    void renderOffscreenFrame(SceneGraph& graph, RenderFrameInfo frame, RenderTarget& target);
    /// Renders the scene from both eyes at once through the main view into the headset's image, side by side as the
    /// eyes' viewports say, with its depth when the image has one, and leaves both as attachments, as the runtime takes
    /// them back. Then the window, when it has an image, mirrors the first eye with the overlay over it and is
    /// presented; a window in memory is given instead, and gets the same.
    /// The headset's frame is the caller's to begin and end, and the frame's camera the caller's to give.
    /// With `mirrorCamera` the window shows the scene from that camera instead, rendered through the desktop view
    /// before the eyes into `mirrorTarget`, where the eyes may show it. Without one, `mirrorView`, a view of the
    /// caller's pointed at its own camera and target, may stand in for it in the same way.
    void renderHeadsetFrame(SceneGraph& graph, RenderFrameInfo frame, RenderTarget& headset,
                            const std::array<ViewEye, 2>& eyes, const WindowOverlay& overlay = {},
                            RenderTarget* memoryWindow = nullptr, const ViewCamera* mirrorCamera = nullptr,
                            RenderTarget* mirrorTarget = nullptr, std::shared_ptr<SceneView> mirrorView = {},
                            HeadsetMirror mirror = {});
    /// Renders a view of the caller's, pointed at its own target, before the main view of the next frame only.
    void addFrameView(std::shared_ptr<SceneView> view);
    /// Whether a view waits for the next frame: its target may not outlive a frame that is not drawn.
    bool hasFrameViews() const { return !m_frameViews.empty(); }
    /// The main view's size in the desktop frames from now on, as a share of the window's or of the desktop render
    /// size: below 1 it renders smaller and is scaled up to the window.
    void setDesktopViewScale(float scale) { m_desktopViewScale = scale; }

    /// While a frame freezes culling and levels of detail on its camera, the main view's eye follows this camera
    /// instead, so that what the frozen camera leaves out can be seen. Empty: the frame's camera.
    void setEyeCamera(std::optional<ViewCamera> camera) { m_eyeCamera = std::move(camera); }

    /// The size that the main view renders the desktop frames at, in a target of its own that is then shown in the
    /// window letterboxed, under the overlay. 0 × 0: the window's own size, into the window.
    void setDesktopRenderSize(uint32_t width, uint32_t height);

private:
    /// The scene from the frame's camera through the main view, into the target.
    void renderMainView(SceneGraph& graph, RenderFrameInfo& frame, RenderTarget& target);
    /// The main view's occlusion and ray-traced mode follow the frame's settings and render mode.
    void followFrameModes(const RenderFrameInfo& frame);
    /// The main view's target for a desktop frame in `window`: the window, or the one of the desktop render size.
    RenderTarget& desktopTarget(RenderTarget& window);
    /// Shows the main view's own target in the window, letterboxed on black; nothing when it rendered into the window.
    void showDesktopTarget(const RenderTarget& rendered, RenderTarget& window);
    /// Keeps the window's picture of the scene, or puts the one kept back in its place.
    void keepOrShowLastPicture(RenderTarget& window, DesktopPicture picture);
    /// Ends a frame that no presenting paces: waits for the frames before the last to finish on the GPU.
    void keepFewFramesInFlight();

    std::shared_ptr<MainSceneView> m_mainView;
    std::shared_ptr<MainSceneView> m_desktopView;
    /// The scene as the last desktop frame rendered it, at the window's size.
    std::shared_ptr<RenderTarget> m_lastPicture;
    /// Signalled as each frame that no presenting paces finishes, oldest first.
    std::deque<std::shared_ptr<Fence>> m_offscreenFrames;
    std::vector<std::shared_ptr<SceneView>> m_frameViews;
    uint32_t m_desktopWidth = 0;
    uint32_t m_desktopHeight = 0;
    std::shared_ptr<RenderTarget> m_desktopTarget;
    float m_desktopViewScale = 1;
    std::optional<ViewCamera> m_eyeCamera;
};

} // namespace morvane
