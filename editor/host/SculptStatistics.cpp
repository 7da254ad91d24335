#include "editor/host/SculptStatistics.h"

#include <unordered_map>

#include <imgui.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "engine/devui/ImGuiText.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

float millions(uint64_t count) {
    return float(count) / 1000000.0f;
}

} // namespace

SculptStatistics SculptStatistics::of(const NodeGraph& graph) {
    SculptStatistics statistics;
    std::unordered_map<uint32_t, size_t> places;
    graph.visitThroughLinks(graph.root(), [&](NodeRef node) {
        const NodeType type = graph.type(node);
        if (type != NodeType::Layer && type != NodeType::DynamicCsgTree) return;
        const uint32_t handle = graph.getForm(node).index();
        const auto [place, added] = places.emplace(handle, statistics.forms.size());
        if (added) statistics.forms.push_back({.handle = handle});
        ++statistics.forms[place->second].instances;
    });

    for (Form& form : statistics.forms) {
        if (form.handle == 0) continue;
        const FormBigDataEntry* entry = FormBigData::instance()._deref(form.handle, "getr");
        if (!entry || !entry->layer) continue;
        form.layer = entry->layer.get();
        const SurfaceStatistics& surface = entry->layer->publishedState()->statistics;
        const uint64_t triangles = surface.indexCountLevel0 / 3;
        const uint64_t vertices = surface.vertexCountLevel0;
        statistics.instances += form.instances;
        statistics.uniqueTriangles += triangles;
        statistics.uniqueVertices += vertices;
        form.triangles = form.instances * triangles;
        form.vertices = form.instances * vertices;
        statistics.instancedTriangles += form.triangles;
        statistics.instancedVertices += form.vertices;
    }
    return statistics;
}

void drawSculptStats(const NodeGraph& graph) {
    const SculptStatistics statistics = SculptStatistics::of(graph);
    imguiTextFmt("# of unique layers: {}", statistics.forms.size());
    imguiTextFmt("# of unique triangles (LOD0): {} ({:.1f} million)", statistics.uniqueTriangles,
                 millions(statistics.uniqueTriangles));
    imguiTextFmt("# of unique vertices (LOD0): {} ({:.1f} million)", statistics.uniqueVertices,
                 millions(statistics.uniqueVertices));
    ImGui::NewLine();
    imguiTextFmt("# of instances: {}", statistics.instances);
    imguiTextFmt("# of instanced triangles (LOD0): {} ({:.1f} million)", statistics.instancedTriangles,
                 millions(statistics.instancedTriangles));
    imguiTextFmt("# of instanced vertices (LOD0): {} ({:.1f} million)", statistics.instancedVertices,
                 millions(statistics.instancedVertices));

    ImGui::Separator();
    ImGui::Columns(4, "Layer Stats", true);
    for (const char* heading : {"Form id/SL*", "Instances", "# of triangles", "# of vertices"}) {
        ImGui::TextUnformatted(heading);
        ImGui::NextColumn();
    }
    ImGui::Separator();
    for (const SculptStatistics::Form& form : statistics.forms) {
        imguiTextFmt("{}/{}", form.handle, static_cast<const void*>(form.layer));
        ImGui::NextColumn();
        imguiTextFmt("{}", form.instances);
        ImGui::NextColumn();
        imguiTextFmt("{}", form.triangles);
        ImGui::NextColumn();
        imguiTextFmt("{}", form.vertices);
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

} // namespace zq
