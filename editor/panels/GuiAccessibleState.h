#pragma once

#include "engine/math/Pose.h"
#include "ui/signals/Payloads.h"

namespace morvane {
class GuiRenderingSystem;
}

namespace zq {

class CameraHoverPreview;
class Coordinator;
class DocumentCommands;
class Editor;
class InteractionArbiter;
class OrbitCamera;
struct EditorFeedback;

/// What every part of the desktop interface reads in a frame. The editor core fills it before the interface is built;
/// panels give their commands as signals, or through `core` for what a signal cannot carry.
struct GuiAccessibleState {
    /// The summary of scope, selection and document that the editor refreshed for this frame.
    const EditorFeedback* feedback = nullptr;
    /// The open document's editor; null while no document is open.
    Editor* editor = nullptr;
    /// The tools, the placement modes and the paint colour; null while a document is being replaced.
    Coordinator* coordinator = nullptr;
    /// The desktop view's camera; null without an editor core.
    OrbitCamera* camera = nullptr;
    /// What a camera node sees, for the camera lists' tooltips; null without an editor core.
    CameraHoverPreview* cameraPreview = nullptr;
    /// Saving, opening and leaving; null without an editor core.
    DocumentCommands* core = nullptr;
    /// The renderers of the interface's previews; null without a window.
    GuiRenderingSystem* rendering = nullptr;
    /// Which interactions run in this frame; null without an editor core.
    const InteractionArbiter* arbiter = nullptr;
    AppMode mode = AppMode::Model;
    /// The mean length of the editor's recent frames, in seconds.
    float averageFrameSeconds = 0;
    /// The length of this frame, in seconds.
    float frameSeconds = 0;
    /// When this frame began, in seconds of the application's clock. Unlike `frameSeconds`, the time between two of
    /// these is never cut short, however long a frame took.
    double frameStartSeconds = 0;
    /// Whether the headset shows the scene: its session is visible and the program is not pretending to have none.
    bool headsetViewLive = false;
    /// Whether the headset's session has the user's focus and is not paused: the window then keeps only its menus.
    bool headsetFocused = false;
    /// Where the views show the scene: in the headset, where the hands have carried it.
    Pose worldFromScene;
};

} // namespace zq
