#pragma once

namespace zq {

class Core;
class InputBinder;
class WarpTool;

// The developer windows whose whole content is a few switches of other parts. Each draws into the window that the
// developer window host has begun, on the main thread.

/// The spdlog levels of the default logger and of the geometry library's, for this run.
void drawLoggingWindow();
/// Asks the application for its keyboard panel in each frame in which the window is open.
void requestKeyboardPanel();
void drawPastruneWindow();
/// Asks the headset's input sync for its developer window "VR Util Input" in each frame in which the window is open;
/// without VR nothing shows.
void requestVrDebugWindow();
/// The parametric stamps' discretisation switches.
void drawSomnarDebugger(Core& core);
/// The resolution-doubling method and the blend method's thresholds.
void drawUpresWindow();
/// The switches of the coordinate frames that the editor draws.
void drawSpacesWindow();
/// The warp deformation's switches, then those of the current tool while it is a warp.
void drawWarpToolDebug(Core& core);
/// A warp tool's field views and the lock of its deformers. A release of `ToolApply` toggles the lock too.
void guiWarpDebug(WarpTool& tool, const InputBinder& input);

} // namespace zq
