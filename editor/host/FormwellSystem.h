#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "editor/settings/EditorDocumentId.h"
#include "engine/audio/AudioDevice.h"
#include "engine/entity/System.h"
#include "engine/math/ViewCamera.h"
#include "engine/resource/ResRef.h"

namespace morvane {
class ConcurrencyLimitedExecutor;
class PolledExecutor;
class SceneView;
class Texture;
class ThreadPoolExecutor;
} // namespace morvane

namespace zgui {
struct DrawList;
class TextMeasurer;
} // namespace zgui

namespace zq {

class Core;
class ZqDebugAssertHandler;
class GuiCore;
class ZoneInspector;
class InteractionArbiter;

/// Hosts the editor among the engine's systems: it owns the editor core, the interaction arbiter and the executors
/// on which the editor's work continues, and its update is the editor's frame. Main thread.
class FormwellSystem final : public System<FormwellSystem> {
public:
    /// What the application does with the editor's results.
    struct Host {
        /// The camera from which the desktop is rendered, once a frame.
        std::function<void(const ViewCamera&)> publishDesktopCamera;
        /// Renders a view before the desktop in the next frame.
        std::function<void(std::shared_ptr<SceneView>)> renderFrameView;
        /// While a headset is in use, the window shows the scene from the camera given, in the texture returned.
        std::function<RefCountedResRef<Texture>(const std::optional<ViewCamera>&)> desktopViewTexture;
        /// Where the editor's sounds go.
        AudioDevice::Output audio = AudioDevice::Output::Speakers;
    };

    /// Publishes the arbiter as `g_arbiter`, and the executor that `g_mainThreadPump` drains.
    FormwellSystem() : FormwellSystem(Host{}) {}
    explicit FormwellSystem(Host host);
    ~FormwellSystem() override;

    /// Null while the system is not in a scene.
    Core* core() const { return m_core.get(); }
    GuiCore* gui() const { return m_gui.get(); }
    PolledExecutor& mainThreadExecutor() const { return *m_mainThread; }

    bool _onAddedToScene() override;
    void _onUpdate(float seconds) override;
    /// Ready once no save, autosave, export, long command or other change that holds the editor is running or waiting.
    bool _onStop() override;
    void _onRemovedFromScene() override;

    /// Puts the last frame's interface among what the window draws again, behind a dialog of another process.
    void redrawInterface();

private:
    /// Puts the interface of this frame among what the window draws over the scene.
    void drawInterface(const zgui::DrawList& list);
    /// The shading of the brush's shapes where they pass behind surfaces, from the theme.
    void applyXRayMetrics();

    Host m_host;
    std::unique_ptr<PolledExecutor> m_mainThread;
    std::unique_ptr<ThreadPoolExecutor> m_background;
    std::unique_ptr<ConcurrencyLimitedExecutor> m_serial;
    std::unique_ptr<InteractionArbiter> m_arbiter;
    /// Measures the interface's texts with the fonts of the window.
    std::unique_ptr<zgui::TextMeasurer> m_measurer;
    std::unique_ptr<GuiCore> m_gui;
    /// Made when the "ZoneGui Debug" window first opens; its choices last until the system is removed.
    std::unique_ptr<ZoneInspector> m_zoneInspector;
    std::unique_ptr<Core> m_core;
    /// In beta builds and under a debugger, from start to stop.
    std::unique_ptr<ZqDebugAssertHandler> m_assertHandler;
    /// The first frame starts an empty document.
    bool m_isFirstUpdate = true;
    std::chrono::steady_clock::time_point m_heapReleased = std::chrono::steady_clock::now();
};

} // namespace zq
