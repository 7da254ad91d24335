/*
 * Shows a debugging view of the mesh extracted from the one selected sculpt layer. The public draw
 * finds the layer and its placement and hands them to the private one, which draws the controls.
 * Pressing "Decimate" extracts and repairs the mesh, gives it to a new debugger that is added to
 * the scene graph, and counts the vertex valences. The mesh, the debugger and the histogram stay
 * as members, so later frames show the last result until the button is pressed again.
 */
#include "editor/host/SculptMeshDebuggerWindow.h"

#include <imgui.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "engine/core/Log.h"
#include "engine/devui/ImGuiText.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/convert/SculptMeshExtraction.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

constexpr const char* kDecimationMethods[] = {"QEM (old)", "QEM Multiple Choice (new)"};
constexpr const char* kColorConsiderations[] = {"Position Only", "Vertex Color"};
// The index is cast to SculptMeshVisualization, so the labels must follow the order of that
// enumeration.
constexpr const char* kVisualizations[] = {"Off", "Wireframe", "Vertex Color", "Normals", "Lit"};

// Points into the editor's instance cache and is looked up anew in each frame, so it shouldn't be
// kept beyond one.
struct SelectedLayer {
    const FormBigDataEntry* form = nullptr;
    Pose pose;
};

/// The one selected, shown instance in scope that is a plain layer; none when the selection holds anything else.
std::optional<SelectedLayer> singleSelectedLayer(const Editor& editor) {
    const InstanceCache& cache = editor.instanceCache();
    std::optional<SelectedLayer> found;
    // Counts models and plain forms without a layer as well, so that they rule out a result: a
    // layer selected together with a model gives 2, hence none.
    int qualifying = 0;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        if (!cache.selected[instance] || !cache.inScope[instance] || cache.hidden[instance]) continue;
        const FormBigDataEntry* form = cache.formEntry[instance];
        const bool plainLayer = form && cache.subtreeSize[instance] == 1;
        // Skips whatever is neither a plain form nor a model, such as a group with children,
        // without counting it. A layer selected along with its group is therefore still found.
        if (!plainLayer && !cache.modelEntry[instance]) continue;
        ++qualifying;
        if (plainLayer && form->layer) found = SelectedLayer{form, cache.pose[instance]};
    }
    return qualifying == 1 ? found : std::nullopt;
}

} // namespace

void SculptMeshDebuggerWindow::draw(const Editor& editor, const Pose& worldFromScene) {
    // Comes before the early return, so the mesh on display keeps following the view after the
    // selection is gone.
    if (m_debugger) m_debugger->viewPose = worldFromScene;
    RenderDeviceSystem* devices = RenderDeviceSystem::instance();
    SceneGraph* graph = SceneGraph::instance();
    const std::optional<SelectedLayer> selected = singleSelectedLayer(editor);
    if (!selected || !devices || !devices->device() || !graph) return;
    const cow<SculptState> state = selected->form->layer->publishedState();
    // A scale from voxel units to the layer's own: at a resolution of 50, voxel coordinate 100
    // lies at 2.
    const Pose toVoxels{Quat(), Vec3(0), 1 / state->resolution};
    draw(*devices->device(), *graph, state, selected->pose * toVoxels);
}

MeshPosNormalColor SculptMeshDebuggerWindow::repairedMesh(const SculptState& state) {
    // Extraction takes a list of states and returns a list of meshes; here the list holds this one
    // state.
    std::vector<MeshPosNormalColor> meshes = SculptMesh::extract({&state}, 0, false, {false});
    // Guarantees that front() below exists: an empty result becomes one empty mesh, and any
    // further meshes are dropped.
    meshes.resize(1);
    SculptMesh::repairTransformInPlace(&meshes, {Pose()}, {});
    return std::move(meshes.front());
}

void SculptMeshDebuggerWindow::decimate(RenderDevice& device, SceneGraph& graph, const SculptState& state,
                                        const Pose& sceneFromVoxels) {
    logInfo("Decimating");
    // The old debugger goes before the mesh it was built from is replaced.
    m_debugger.reset();
    m_mesh = repairedMesh(state);
    m_debugger = std::make_unique<SculptMesh::Debugger>(device, m_mesh, sceneFromVoxels);
    // A new debugger knows nothing of the combo, so the choice made earlier is passed on before it
    // joins the graph.
    m_debugger->visualization = SculptMeshVisualization(m_visualization);
    graph.addPlugin(*m_debugger);
    m_histogram = computeVertexValenceHistogram(m_mesh);
    m_hasHistogram = true;
}

void SculptMeshDebuggerWindow::draw(RenderDevice& device, SceneGraph& graph, const cow<SculptState>& state,
                                    const Pose& sceneFromVoxels) {
    ImGui::SliderFloat("Decimation Percentage", &m_decimationPercentage, 0, 100, "%.3f");
    ImGui::Combo("Decimation Method", &m_decimationMethod, kDecimationMethods, int(std::size(kDecimationMethods)));
    ImGui::Combo("Color Consideration", &m_colorConsideration, kColorConsiderations,
                 int(std::size(kColorConsiderations)));
    ImGui::Checkbox("Use New Vertex Valence Balance", &m_useNewVertexValenceBalance);
    if (ImGui::Button("Decimate")) decimate(device, graph, *state, sceneFromVoxels);

    ImGui::Separator();
    // The combo comes first in the condition so that it is drawn even without a debugger. A choice
    // made then waits in m_visualization until the next "Decimate".
    if (ImGui::Combo("Visualization", &m_visualization, kVisualizations, int(std::size(kVisualizations))) &&
        m_debugger) {
        m_debugger->visualization = SculptMeshVisualization(m_visualization);
    }
    // Hides the counts before the first run and after one that gave no triangles. Three indices
    // make a triangle, so 36 of them are reported as 12.
    if (!m_mesh.indices.empty()) {
        ImGui::Separator();
        imguiTextFmt("Decimated mesh # of triangles: {}", m_mesh.indices.size() / 3);
        imguiTextFmt("Decimated mesh # of vertices: {}", m_mesh.vertices.size());
    }
    if (!m_hasHistogram) return;
    ImGui::Separator();
    // ImGui plots floats, so the counts are copied. The array starts at zero and has kValenceBins
    // entries, which the histogram must not exceed.
    std::array<float, kValenceBins> values{};
    std::ranges::copy(m_histogram, values.begin());
    ImGui::PlotHistogram("Vertex Valence", values.data(), int(values.size()));
    // The cells fill from left to right, so each must be followed by NextColumn or the rows would
    // shift.
    ImGui::Columns(2, "Vertex Valence", false);
    ImGui::TextUnformatted("Valence");
    ImGui::NextColumn();
    ImGui::TextUnformatted("# of Vertices");
    ImGui::NextColumn();
    // A row's number is its bin's index, and empty bins are listed too.
    for (size_t bin = 0; bin < m_histogram.size(); ++bin) {
        imguiTextFmt("{}", bin);
        ImGui::NextColumn();
        imguiTextFmt("{}", m_histogram[bin]);
        ImGui::NextColumn();
    }
    // Ends the two columns; without it whatever is drawn next in the window would land in them.
    ImGui::Columns(1);
}

} // namespace zq
