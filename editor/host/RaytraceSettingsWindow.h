#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Namespaces.h"
#include "sculpt/render/RaytraceSceneView.h"

namespace zq {

class Editor;
class OrbitCamera;

/// Fills a frame's record as the application fills those of the frames it renders: the live record with the developer
/// switches and the settings applied, for a frame of `seconds`. Empty leaves the live record as it stands.
using FrameRecordFill = std::function<void(RenderFrameInfo& frame, double seconds)>;

/// Whether the developer asked for the traced view with "Trace", whatever the mode. Main thread.
bool developerRayTracing();
/// Forgets that ask, as "Forward" does. Main thread.
void stopDeveloperRayTracing();

/// Whether `text`, relative to a root, stays inside it: no ".." climbs above where it starts.
bool staysInsideRoot(std::string_view text);

/// A pixel cycle moved with a slider from `old` to `moved`, taken to the next power of two in the direction it moved;
/// from 1 to 128.
uint32_t snappedPixelCycle(uint32_t old, uint32_t moved);

/// The content of the developer window "Gfx": for the renderer's ray tracing, the render mode, the trace settings and
/// their preset, and stills of the desktop camera ("Save Screengrab"); the lighting, background and post sections in
/// between; and under "Debug Viz", which of the view's targets shows over it ("View RT"). The settings are the
/// process's current ones and the scene graph's live frame record. Main thread.
class RaytraceSettingsWindow {
public:
    RaytraceSettingsWindow();

    /// `fillFrame` gives "Save Screengrab" the frame's record of the still.
    void draw(Editor& editor, const OrbitCamera& camera, const FrameRecordFill& fillFrame);

    /// The still that "Save Screengrab" takes: its size, samples and images, with the output text's path.
    const RaytraceSnapshotSettings& still() const { return m_still; }
    RaytraceSnapshotSettings& still() { return m_still; }
    /// Starts the still of the drawn layers, traced with the frame's record that `fillFrame` gives and seen by its
    /// camera, which looks from `camera`'s view origin, and written under the user's assets. False, with the reason
    /// in the log, when it cannot start, and without `fillFrame`.
    bool saveScreengrab(Editor& editor, const OrbitCamera& camera, const FrameRecordFill& fillFrame);
    /// Sets the output text; a path that leaves its root is kept as text but refused by `saveScreengrab`.
    void setOutputText(std::string_view text);
    const std::shared_ptr<RaytraceStillProgress>& progress() const { return m_progress; }

private:
    void drawRayTracing(Editor& editor, const OrbitCamera& camera, const FrameRecordFill& fillFrame);
    void drawTraceSettings();
    void drawStillControls(Editor& editor, const OrbitCamera& camera, const FrameRecordFill& fillFrame);
    void drawDebugViz();

    RaytraceSnapshotSettings m_still;
    std::array<char, 256> m_outputText{};
    bool m_outputRefused = false;
    std::shared_ptr<RaytraceStillProgress> m_progress;
    std::string m_presetMessage;
};

/// The window of the process, which keeps its still between frames.
RaytraceSettingsWindow& raytraceSettingsWindow();

} // namespace zq
