#pragma once

#include <memory>
#include <string>

#include "editor/document/graph/NodeRef.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

namespace zq {

class Editor;
class OrbitCamera;
class ToolShared;
} // namespace zq
namespace morvane {
struct RaytraceStillProgress;
}
namespace zq {

/// "pos x y z rot angle [ axis ] scale s", the angle in radians and the axis (0, 0, 1) for no turn.
std::string describeCameraPose(const Pose& pose);

/// The "Camera" window: adds camera nodes, picks one of the scene's, edits its lens, and puts the desktop view on it,
/// at once while "Match Viewport" is on. The choice lasts for the process. Main thread.
class CameraToolsWindow {
public:
    /// The shared tool state, where there is one, says whether the series all round frames all that is shown.
    void draw(Editor& editor, OrbitCamera& camera, const ToolShared* tools = nullptr);

    /// Makes `node` the chosen camera, as its number button and an edit of its lens do.
    void pick(Editor& editor, OrbitCamera& camera, NodeRef node);
    NodeRef selected() const { return m_selected; }
    void setMatchViewport(bool match) { m_matchViewport = match; }
    /// While the sculpt thread has work queued or results undelivered, or a series is being rendered, the capture
    /// buttons give way to "Work in Progress".
    bool capturesWait(Editor& editor) const;

private:
    /// Draws the lens controls; true when one of them changed the configuration.
    bool editLens(Editor& editor);
    /// Starts a rotating series of stills or one of the scene's cameras, or says that one or the sculpt thread is busy.
    void drawCaptureButtons(Editor& editor, bool frameAllVisible);

    NodeRef m_selected;
    bool m_matchViewport = true;
    /// The series being rendered, until its last still is written.
    struct Capture;
    std::shared_ptr<Capture> m_capture;
};

/// The window of the process, which keeps its choice between frames.
CameraToolsWindow& cameraToolsWindow();

} // namespace zq
