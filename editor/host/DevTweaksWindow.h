#pragma once

namespace morvane {
class PrimitiveDraw;
struct Pose;
} // namespace morvane

namespace zq {

/// The content of the "Dev Tweaks" window: the switches of `devTweaks()`, a tree node for each part of the editor
/// they tune. Main thread.
void guiDevTweaks();

/// Draws the tool log's last entries in the primitive drawer's current transform, the scene's: the primary and the
/// smoothed stroke values over time in two charts placed by `sceneFromSupport`, and the tool's path as a trail where
/// it went. Nothing while the log is empty.
void drawToolLogPlot(morvane::PrimitiveDraw& primitives, const morvane::Pose& sceneFromSupport);

} // namespace zq
