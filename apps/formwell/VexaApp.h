#pragma once

#include <memory>
#include <optional>

#include "apps/formwell/WindowSurface.h"
#include "editor/camera/SteadiCamera.h"
#include "engine/app/App.h"
#include "engine/core/Namespaces.h"
#include "engine/devui/ImGuiBackend.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/SceneViews.h"
#include "engine/resource/ResRef.h"

namespace zq {

/// Turns a composition of systems into the running modeller. Which systems those are is a subclass's choice.
class VexaApp : public App {
public:
    using App::App;
    ~VexaApp() override;

    /// The camera from which a frame without a headset is rendered. The desktop camera replaces it every frame.
    void setDesktopCamera(const ViewCamera& camera) { m_desktopCamera = camera; }
    /// Renders a view of the caller's before the desktop in the next frame; nothing before start-up has made the views.
    void addFrameView(std::shared_ptr<SceneView> view) {
        if (m_views) m_views->addFrameView(std::move(view));
    }
    /// While a headset is in use, the window shows the scene from `camera`, rendered into the texture returned, which
    /// the window's size makes; it is rendered from the next frame on. Without a camera the window shows the headset's
    /// view again and the answer is empty. Called by the editor in each frame.
    RefCountedResRef<Texture> desktopViewTexture(const std::optional<ViewCamera>& camera);
    /// What a window in memory shows: sRGB, of the window's size. Null with a desktop window or without a device.
    const RenderTarget* offscreenWindow() const { return m_offscreenWindow.get(); }
    /// The calm camera that the window may show while the headset shows the scene.
    const zq::SteadiCamera& steadiCamera() const { return m_steadiCamera; }
    /// The views that the frames render; null before start-up has made them.
    const SceneViews* views() const { return m_views.get(); }
    /// Ray tracing, lighting, background, post, sculpt debug drawing and the debug views, over the editor's camera.
    void drawRenderSettingsPanel() override;
    /// The frame's parameters: the scene graph's live record, with this frame's camera, clock and view settings. The
    /// clock is the time since the start, however long the frames took.
    void fillRenderFrameInfo(RenderFrameInfo& frame, double seconds) const;

protected:
    virtual void _addSystems(SystemComposition& composition) = 0;
    /// What the render device presents to; null for a window that only exists in memory.
    SurfaceSource* windowSurface() const { return m_surface.get(); }

    void _onStart(SystemComposition& composition) override;
    void _onStop() override;
    void onResize(Vec2i size) override;
    void logHeadsetSubmissionState(std::string_view reason) override;
    void preUpdate(double seconds) override { updateHeadset(); }
    /// Begins the developer windows' frame, which `render` draws over the window.
    void debugUi(double seconds) override;
    bool pictureMayHaveChanged() override;
    bool render(double seconds, bool updated) override;
    void skipRender() override;
    /// Also after a frame that a minimised window left undrawn: what the frame collected is dropped either way.
    void afterRender(double seconds) override;
    /// Renders the frame in the middle of an update; the developer windows, which are still being built, are left
    /// out.
    void renderBehindDialog();

    /// With `app.vr` on, finds the headset before the device exists, so that the device is made for it.
    void startHeadset();
    /// The device exists: the session of a headset found at the start starts, or the program ends, as it cannot render
    /// what it was started for. A headset found later that cannot start leaves the desktop going on.
    void startHeadsetSession();
    /// Drains the headset's events, starts its session again when they ask, and waits for its frame.
    void updateHeadset();
    bool pacedByHeadset() const override;
    bool hasRenderDevice() const override;
    void flushRenderDevice() override;

private:
    /// Tells analytics which vector instructions the machine runs.
    static void _sendSystemInfoEvent();
    /// The headset's image of this frame, or null when the frame goes to the desktop only.
    RenderTarget* headsetTarget() const;
    /// Empties what the systems collected for one frame.
    void clearFrameLists();
    /// The main view's share of the window's size in this frame.
    float desktopViewScale() const;
    void renderHeadset(SceneGraph& graph, RenderFrameInfo& frame, RenderTarget& target, const WindowOverlay& overlay);
    /// While the frame freezes culling and levels of detail, their camera is the one of the first frozen frame, whose
    /// frustum is drawn, and the view goes on following the desktop camera.
    void applyFrozenCamera(RenderFrameInfo& frame);
    /// Gives the sculpt renderer this frame's debug word, and draws each layer's debug geometry that it asks for.
    void drawSculptDebugGeometry(const RenderFrameInfo& frame);

    ViewCamera m_desktopCamera;
    /// The camera that the desktop view renders from while a headset is in use, when the editor asked for it in this
    /// frame, and the target that it renders into.
    std::optional<ViewCamera> m_desktopViewCamera;
    std::shared_ptr<RenderTarget> m_desktopViewTarget;
    RefCountedResRef<Texture> m_desktopViewTexture;
    /// Stored by the first frame that freezes culling, until a frame no longer does.
    std::optional<ViewCamera> m_frozenCamera;
    std::unique_ptr<WindowSurface> m_surface;
    /// From start-up to shutdown.
    std::unique_ptr<SceneViews> m_views;
    std::shared_ptr<RenderTarget> m_offscreenWindow;
    zq::SteadiCamera m_steadiCamera;
    /// What the steadied camera renders into, at the first eye's size, made when first needed.
    std::shared_ptr<RenderTarget> m_steadiTarget;
    /// From start-up to shutdown, with a device and while the developer interface is enabled.
    std::unique_ptr<ImGuiBackend> m_developerGui;
    bool m_behindDialog = false;
    /// Whether the headset was there when last looked for: one that comes since, whether the runtime or the top bar's
    /// button found it, is described once it is there.
    bool m_hadHeadset = false;
    /// Of the overlays, the interface and the camera: this frame's, and that of the last frame drawn.
    uint64_t m_frameFingerprint = 0;
    std::optional<uint64_t> m_drawnFingerprint;
    /// Of the camera alone: this frame's, and that of the last frame drawn.
    uint64_t m_cameraFingerprint = 0;
    uint64_t m_drawnCameraFingerprint = 0;
};

} // namespace zq
