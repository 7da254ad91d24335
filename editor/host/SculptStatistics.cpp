/*
 * Counts the layers and CSG trees that a scene shows, following links, and draws the totals and a
 * table of them. The walk only gathers forms and their instance counts; the surface sizes are
 * looked up afterwards, once for each form. A link target is examined once in a count: if no link
 * lies below it, its forms are replayed from a flat list, otherwise it is walked again each time.
 * The lookup tables are indexed by form handle or node slot and hold a place plus one, so they
 * must be all zero again when a count ends.
 */
#include "editor/host/SculptStatistics.h"

#include <algorithm>

#include <imgui.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "engine/devui/ImGuiText.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

bool isSculptForm(NodeType type) {
    return type == NodeType::Layer || type == NodeType::DynamicCsgTree;
}

float millions(uint64_t count) {
    return float(count) / 1000000.0f;
}

} // namespace

SculptStatistics SculptStatistics::of(const NodeGraph& graph) {
    // The result is copied out on return, since the counter that owns it ends here.
    SculptStatisticsCounter counter;
    return counter.count(graph);
}

void SculptStatisticsCounter::addForm(uint32_t handle) {
    if (handle >= m_placeOfHandle.size()) m_placeOfHandle.resize(handle + 1, 0);
    // The reference stays valid through the push below, which grows `forms` and not this table.
    uint32_t& place = m_placeOfHandle[handle];
    if (place == 0) {
        m_statistics.forms.push_back({.handle = handle});
        place = uint32_t(m_statistics.forms.size());
    }
    // Places start at one: the first form met gets place 1 and sits at index 0.
    ++m_statistics.forms[place - 1].instances;
}

bool SculptStatisticsCounter::collectForms(const NodeGraph& graph, NodeRef node) {
    for (const NodeRef child : graph.children(node)) {
        const NodeType type = graph.type(child);
        // Stops at the first link. The handles gathered so far stay in the list, but they are not
        // used, because the caller marks the target as not link-free.
        if (type == NodeType::Link) return false;
        if (isSculptForm(type)) m_targetHandles.push_back(graph.getForm(child).index());
        if (graph.contains(child) && IsContainerType(type) && !collectForms(graph, child)) return false;
    }
    return true;
}

// Gathers a target's forms on first sight and returns its entry. The target itself is not among
// them, only what lies below it. The returned reference lasts until the next target is added,
// since `m_targets` may then move.
const SculptStatisticsCounter::TargetForms& SculptStatisticsCounter::formsBelow(const NodeGraph& graph,
                                                                                NodeRef target) {
    if (target.index >= m_targetOfSlot.size()) m_targetOfSlot.resize(target.index + 1, 0);
    uint32_t& place = m_targetOfSlot[target.index];
    if (place == 0) {
        // The forms take one unbroken run of `m_targetHandles`. With 5 handles already there and 3
        // found, `first` is 5 and `count` is 3.
        TargetForms forms{.target = target, .first = uint32_t(m_targetHandles.size())};
        forms.linkFree = collectForms(graph, target);
        forms.count = uint32_t(m_targetHandles.size()) - forms.first;
        m_targets.push_back(forms);
        // Remembers the slot, so that the end of the count can zero just the entries it used.
        m_targetSlots.push_back(target.index);
        place = uint32_t(m_targets.size());
    }
    return m_targets[place - 1];
}

const SculptStatisticsCounter::TargetForms* SculptStatisticsCounter::knownTarget(NodeRef target) const {
    if (target.index >= m_targetOfSlot.size()) return nullptr;
    const uint32_t place = m_targetOfSlot[target.index];
    // The slot alone does not identify a target, so the whole reference is compared as well.
    return place && m_targets[place - 1].target == target ? &m_targets[place - 1] : nullptr;
}

void SculptStatisticsCounter::visit(const NodeGraph& graph, NodeRef node) {
    // As `NodeGraph::visitThroughLinks`, without a call through a function object for each node. A link is live when
    // it reads as one, and a target met before needs no second look.
    const NodeType type = graph.type(node);
    if (type == NodeType::Link) return visitLinkTarget(graph, graph.linkTarget(node));
    if (isSculptForm(type)) addForm(graph.getForm(node).index());
    if (!IsContainerType(type) || !graph.contains(node)) return;
    for (const NodeRef child : graph.children(node))
        visit(graph, child);
}

void SculptStatisticsCounter::visitLinkTarget(const NodeGraph& graph, NodeRef target) {
    const TargetForms* below = knownTarget(target);
    if (!below) {
        if (!IsContainerType(graph.type(target))) return;
        below = &formsBelow(graph, target);
    }
    // Bounds links that lead back to themselves: a target already open this many times on the
    // current path is not entered again. Link-free targets are never put on that path.
    if (std::count(m_openTargets.begin(), m_openTargets.end(), target) >= NodeGraph::kMaxLinkDepth) return;
    if (below->linkFree) {
        // A form placed twice below the target is in the list twice, so it gains two instances
        // here, as a walk would give it.
        for (uint32_t handle = below->first; handle < below->first + below->count; ++handle)
            addForm(m_targetHandles[handle]);
        return;
    }
    // From here on `below` must not be used, because the visits may add targets and move the
    // entries.
    m_openTargets.push_back(target);
    for (const NodeRef child : graph.children(target))
        visit(graph, child);
    m_openTargets.pop_back();
}

const SculptStatistics& SculptStatisticsCounter::count(const NodeGraph& graph) {
    // The vector is taken out and put back empty, which zeroes the totals but keeps its storage
    // for the next count.
    std::vector<SculptStatistics::Form> forms = std::move(m_statistics.forms);
    forms.clear();
    m_statistics = {.forms = std::move(forms)};
    if (graph.deref(graph.root())) visit(graph, graph.root());

    // Clearing only the slots used keeps the cost tied to the targets met, not to the size of the
    // table.
    for (const uint32_t slot : m_targetSlots)
        m_targetOfSlot[slot] = 0;
    m_targetSlots.clear();
    m_targets.clear();
    m_targetHandles.clear();

    for (SculptStatistics::Form& form : m_statistics.forms) {
        m_placeOfHandle[form.handle] = 0;
        // The form's place is zeroed before any skip, so that every form met is reset. A skipped
        // form keeps its row and instance count but adds nothing to the totals.
        if (form.handle == 0) continue;
        const FormBigDataEntry* entry = FormBigData::instance()._deref(form.handle, "getr");
        if (!entry || !entry->layer) continue;
        form.layer = entry->layer.get();
        const SurfaceStatistics& surface = entry->layer->publishedState()->statistics;
        const uint64_t triangles = surface.indexCountLevel0 / 3;
        const uint64_t vertices = surface.vertexCountLevel0;
        m_statistics.instances += form.instances;
        m_statistics.uniqueTriangles += triangles;
        m_statistics.uniqueVertices += vertices;
        // A surface of 300 indices has 100 triangles; with 3 instances it adds 100 to the unique
        // total and 300 to the instanced one.
        form.triangles = form.instances * triangles;
        form.vertices = form.instances * vertices;
        m_statistics.instancedTriangles += form.triangles;
        m_statistics.instancedVertices += form.vertices;
    }
    return m_statistics;
}

void drawSculptStats(const NodeGraph& graph) {
    // Kept between frames so that its buffers are reused; the statistics it returns hold until its
    // next count.
    static SculptStatisticsCounter counter;
    const SculptStatistics& statistics = counter.count(graph);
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
    // Only the rows that the window shows are drawn.
    ImGuiListClipper rows;
    rows.Begin(int(statistics.forms.size()));
    while (rows.Step()) {
        for (int row = rows.DisplayStart; row < rows.DisplayEnd; ++row) {
            const SculptStatistics::Form& form = statistics.forms[size_t(row)];
            imguiTextFmt("{}/{}", form.handle, static_cast<const void*>(form.layer));
            ImGui::NextColumn();
            imguiTextFmt("{}", form.instances);
            ImGui::NextColumn();
            imguiTextFmt("{}", form.triangles);
            ImGui::NextColumn();
            imguiTextFmt("{}", form.vertices);
            // Each row must advance four times, so that the next one starts in the first column
            // again.
            ImGui::NextColumn();
        }
    }
    ImGui::Columns(1);
}

} // namespace zq
