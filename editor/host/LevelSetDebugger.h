#pragma once

#include <memory>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/containers/Cow.h"
#include "engine/math/Pose.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/LevelSetDebuggerState.h"
#include "sculpt/volume/LevelSetDiagnostics.h"

namespace morvane {
class PrimitiveDraw;
class SculptLayer;
class SculptState;
} // namespace morvane

namespace zq {

class Editor;
struct FormBigDataEntry;

/// The settings' combo boxes and fields, and the notes on what to look for.
void guiLevelSetDebugger(LevelSetDebuggerSettings& settings);
/// What the renderer is asked to draw over `layer` for the settings.
LevelSetDebugRequest levelSetDebugRequest(const LevelSetDebuggerSettings& settings, std::shared_ptr<SculptLayer> layer);

/// The "LevelSet Debugger" window: one sculpt layer of the scope, its counts of values outside the truncation band,
/// and the neighbouring voxels whose distances jump by more than a tolerance, drawn as lines where they lie. Its state
/// lasts for the process. Main thread.
class LevelSetDebugger {
public:
    static constexpr float kDefaultTolerance = 1.1f;

    void draw(const Editor& editor);
    /// The bad pairs as lines from voxel centre to voxel centre, in the frame of the layer they were found in, under
    /// the draw's current transform from the scene. The editor's frame draws them whether the window is open or not,
    /// until the next search replaces them.
    void drawBadPairs(PrimitiveDraw& draw) const;

    /// Rebuilds the whole surface of the layer on the sculpt thread and publishes the state.
    static void forceUpdateSurface(const std::shared_ptr<SculptLayer>& layer);
    /// Replaces the counts by those of the layer's published state.
    void countUntruncated(const cow<SculptState>& state);
    /// Replaces the bad pairs by those of the layer's published state, placed by `sceneFromLayer`.
    void findDistanceJumps(const cow<SculptState>& state, const Pose& sceneFromLayer);

    const DistanceStatistics& statistics() const { return m_statistics; }
    const std::vector<Discontinuity>& badPairs() const { return m_badPairs; }
    LevelSetDebuggerSettings& settings() { return m_settings; }
    void setTolerance(float tolerance) { m_tolerance = tolerance; }

private:
    LevelSetDebuggerSettings m_settings;
    int m_selected = 0;
    const FormBigDataEntry* m_entry = nullptr;
    DistanceStatistics m_statistics;
    float m_tolerance = kDefaultTolerance;
    std::vector<Discontinuity> m_badPairs;
    /// Scene from voxels of the layer the pairs were found in.
    Pose m_debugPose;
};

/// The window's, which lasts for the process.
LevelSetDebugger& levelSetDebugger();

} // namespace zq
