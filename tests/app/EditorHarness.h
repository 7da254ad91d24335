#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "apps/formwell/VireoApp.h"
#include "editor/document/graph/NodeRef.h"
#include "engine/core/Clock.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/window/testing/ScriptedUser.h"

namespace zq {
class Core;
class Editor;
class XaGroupRef;
} // namespace zq

namespace morvane::test {

/// The shipping application with its editor, in a window in memory, on a clock that moves only frame by frame. A test
/// queues input through `user` and steps frames; nothing waits on real time. It starts with the first frame run, the
/// new document's layer made and, unless asked to keep it, the welcome dialog that ends the start closed, as by a
/// user who sculpts at once. The test's `main` gives it a home of its own.
class EditorHarness {
public:
    /// Small, to keep rendered frames cheap.
    static constexpr Vec2i kDefaultSize{320, 200};
    static constexpr double kFrameSeconds = 1.0 / 60;
    /// Of real time; the frames' clock does not move while a wait rests.
    static constexpr std::chrono::milliseconds kIdleRest{5};

    /// The pictures that the tests compare are of `viewSamples` samples a pixel, whatever the device.
    explicit EditorHarness(Vec2i size = kDefaultSize, bool keepWelcome = false, uint32_t viewSamples = 4);
    ~EditorHarness();
    EditorHarness(const EditorHarness&) = delete;
    EditorHarness& operator=(const EditorHarness&) = delete;

    /// Runs frames until the dialogs of the start end on the welcome dialog, and closes it.
    void closeWelcome();
    /// False once the application has finished.
    bool frame(double seconds = kFrameSeconds);
    /// A frame of a wait for work of other threads: after a frame that was not drawn it rests for `kIdleRest`, as the
    /// application rests between such frames. False once the application has finished.
    bool waitingFrame();
    /// Since the harness started.
    int framesRun() const { return m_frames; }
    /// The longest that a frame took since the last call, in real seconds.
    double takeSlowestFrame() { return std::exchange(m_slowestFrame, 0); }
    /// Runs frames until the queued input has all been read, at least one.
    void settle();
    /// Frames until the sculpt thread has nothing left to do and its results are shown.
    void settleSculpting();
    /// Frames until no autosave is being written and the last one has let go of what it wrote.
    void settleAutosave();
    /// Frames until the thread pool has made every pipeline that was queued to be made ahead of its first draw. A
    /// start on a busy machine may still be making those long after its first frames.
    void settlePipelines();
    /// Frames until the ray tracer's programs are made: a still asked for before is refused.
    void settleRaytracePrograms();
    /// Frames until `done` holds after one, at least one; `what` names the wait when it gives up.
    void frameUntil(const std::function<bool()>& done, std::string_view what);

    /// What the window shows after the last frame, in linear colours.
    PixelImage screen() const;
    /// Where a point of the scene appears, in pixels from the top-left corner.
    Vec2 pixelAt(Vec3 point);
    /// The whole pixel nearest to where the point appears, for pointer input.
    Vec2i pixelNear(Vec3 point);

    zq::VireoApp& app() { return *m_app; }
    zq::Core& core();
    /// In the window's pixels.
    Vec2i size() const { return m_size; }

    ScriptedUser& user() { return *m_user; }

private:
    ManualClock m_clock;
    Vec2i m_size;
    std::optional<zq::VireoApp> m_app;
    std::optional<ScriptedUser> m_user;
    int m_frames = 0;
    double m_slowestFrame = 0;
};

/// Reads the settings from their files, as the application does before it starts the editor.
void readSettingsFiles();
/// Quits as the user does, so that nothing is left to recover and the settings are written to their files. A test that
/// restarts then puts the settings in memory back to their defaults, as a new process has them, and reads the files.
void quitAsTheUser(EditorHarness& editor);
/// Puts a ball of clay of `radius` (in the layer's voxels, as a share of its resolution) at the middle of `layer`, as a
/// part of `group`. The frame takes away a layer that holds nothing once it is not selected, so a test that needs a
/// layer to stay gives it something to hold.
void addBall(zq::Editor& document, zq::XaGroupRef group, zq::NodeRef layer, float radius = 0.05f);

} // namespace morvane::test
