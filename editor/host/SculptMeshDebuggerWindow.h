#pragma once

#include <array>
#include <memory>

#include "engine/core/Namespaces.h"
#include "engine/core/containers/Cow.h"
#include "engine/math/Pose.h"
#include "sculpt/convert/HalfEdgeAnalysis.h"
#include "sculpt/render/SculptMeshDebugger.h"

namespace morvane {
class SceneGraph;
class SculptState;
} // namespace morvane

namespace zq {

class Editor;

/// The "Decimation Viewer" window: the one selected sculpt layer's surface extracted and repaired as one mesh, drawn
/// in the scene by a debugger, with its counts and its valence histogram. The decimation settings are kept and shown;
/// "Decimate" does not decimate. Its owner keeps it while the device lives. Main thread.
class SculptMeshDebuggerWindow {
public:
    /// Draws the window for the single selected plain layer of the scope, and nothing for any other selection. The
    /// mesh shown stands in the world where `worldFromScene` puts the scene, whatever is selected.
    void draw(const Editor& editor, const Pose& worldFromScene);
    /// The controls for one layer's state; `sceneFromVoxels` places the state's voxels in the scene.
    void draw(RenderDevice& device, SceneGraph& graph, const cow<SculptState>& state, const Pose& sceneFromVoxels);
    /// The state's surface extracted and repaired as one mesh, as "Decimate" shows it.
    static MeshPosNormalColor repairedMesh(const SculptState& state);
    /// Replaces the debugger by one of the state's freshly extracted and repaired surface.
    void decimate(RenderDevice& device, SceneGraph& graph, const SculptState& state, const Pose& sceneFromVoxels);

    const MeshPosNormalColor& mesh() const { return m_mesh; }
    const std::array<uint32_t, kValenceBins>& histogram() const { return m_histogram; }
    const SculptMesh::Debugger* debugger() const { return m_debugger.get(); }

private:
    float m_decimationPercentage = 50;
    int m_decimationMethod = 0;
    int m_colorConsideration = 0;
    bool m_useNewVertexValenceBalance = true;
    int m_visualization = int(SculptMeshVisualization::Wireframe);
    MeshPosNormalColor m_mesh;
    bool m_hasHistogram = false;
    std::array<uint32_t, kValenceBins> m_histogram{};
    std::unique_ptr<SculptMesh::Debugger> m_debugger;
};

} // namespace zq
