#include "editor/panels/export/ExportDetailRows.h"

#include <algorithm>
#include <array>
#include <optional>

#include "editor/editing/Editor.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/PendingPreviewSignal.h"
#include "engine/core/Assert.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

/// The nodes one change has reached, so that a node met twice below the selection changes once.
using NodeIndexSet = morvane::OpenAddressingSet<uint32_t>;

namespace {

using namespace zgui;

constexpr int32_t kLowestLevel = -2, kHighestLevel = 2;
constexpr size_t kVisitedStartSlots = 32;

struct KindRow {
    LocString label, tooltip;
    Signal preview;
};
const KindRow kRows[] = {
    {"Action.ExportTopologyDetail", "Action.ExportTopologyDetail.Tooltip", Signal::PreviewExportTopoDetail},
    {"Action.ExportUVDetail", "Action.ExportUVDetail.Tooltip", Signal::PreviewExportUVDetail},
};

/// Whether each kind's preview stays on; at most one is.
std::array<bool, 2> g_previewOn{};

bool isKnownKind(ExportDetailKind kind) {
    return kind == ExportDetailKind::Topology || kind == ExportDetailKind::Uv;
}

bool canCarryDetail(NodeType type) {
    return type == NodeType::Layer || type == NodeType::DynamicCsgTree;
}

void applyExportDetailToNode(EditorXaGroup& group, NodeGraph& graph, NodeRef node, NodeIndexSet& visited,
                             ExportDetailKind kind, const std::function<int32_t(int32_t)>& step) {
    if (!visited.insert(node.index)) return;
    if (canCarryDetail(graph.type(node))) {
        ExportDetail detail = graph.getExportDetail(node);
        // A kind that is neither steps the UV level, as the row it came from shows the UV texts.
        if (!isKnownKind(kind)) MORVANE_FAIL("Bad type {}", int32_t(kind));
        int32_t& level = kind == ExportDetailKind::Topology ? detail.topoDetail : detail.uvDetail;
        const int32_t stepped = step(level);
        // A level at its bound stays, and a press that changes nothing leaves no undo step.
        if (stepped == level) return;
        level = stepped;
        group.checkpoint();
        graph.setExportDetail(node, detail);
        return;
    }
    for (const NodeRef child : graph.children(node).toVector())
        applyExportDetailToNode(group, graph, child, visited, kind, step);
}

} // namespace

int32_t decreaseExportDetail(int32_t level) {
    return std::max(level - 1, kLowestLevel);
}

int32_t increaseExportDetail(int32_t level) {
    return std::min(level + 1, kHighestLevel);
}

void applyExportDetailChange(Editor& editor, ExportDetailKind kind, const std::function<int32_t(int32_t)>& step) {
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "detail");
    if (!group) return;
    NodeIndexSet visited(kVisitedStartSlots);
    for (const NodeRef child : editor.childrenInScope(ChildFilter::Selected))
        applyExportDetailToNode(*group, editor.graph(), child, visited, kind, step);
    group->commit();
}

void guiExportDetailRow(const GuiAccessibleState& state, ExportDetailKind kind, bool tooltipsAbove) {
    const auto index = size_t(kind == ExportDetailKind::Topology ? 0 : 1);
    const KindRow& row = kRows[index];
    bool enabled = false;
    if (Editor* editor = state.editor; editor && !editor->isExclusiveGroupOpen())
        for (const NodeRef child : editor->childrenInScope(ChildFilter::Selected)) {
            const NodeType type = editor->graph().type(child);
            enabled = enabled || canCarryDetail(type) || type == NodeType::Group;
        }
    // The two rows stand as the caller lays out its children: one under the other in a menu, side by side in the
    // bottom bar.
    {
        const auto top = gui().add(Row{.spacing = 2, .hugH = true, .hugV = true});
        gui().add(Detail{.label = row.label});
        if (gui().add(ActionButton{.icon = g_previewOn[index] ? SvgIcon::VisibleOn : SvgIcon::VisibleOff,
                                   .quiet = true,
                                   .zone = {.size = Size::Small}})) {
            g_previewOn[index] = !g_previewOn[index];
            if (g_previewOn[index] && !isKnownKind(kind)) MORVANE_FAIL("Bad Export detail type {}", int32_t(kind));
            if (g_previewOn[index]) g_previewOn[1 - index] = false;
        }
    }
    if (g_previewOn[index]) pendingPreviewSignal().first = row.preview;
    const Tooltip tooltip{.title = row.tooltip,
                          .placement = tooltipsAbove ? Placement::Above : Placement::AtDwellPoint};
    const auto steps = gui().add(Row{.spacing = 2, .hugH = true, .hugV = true});
    // The pointer rests on the buttons themselves, which the row's own hover does not count.
    bool hovered = steps.hovered;
    const auto stepButton = [&](SvgIcon icon) {
        const bool pressed = gui().add(
            ActionButton{.icon = icon, .quiet = true, .zone = {.enabled = enabled, .size = Size::Small}}.setTooltip(
                tooltip));
        hovered = hovered || gui().frame().lastChild.hovered;
        return pressed && enabled;
    };
    if (stepButton(SvgIcon::Minus)) applyExportDetailChange(*state.editor, kind, decreaseExportDetail);
    if (stepButton(SvgIcon::Plus)) applyExportDetailChange(*state.editor, kind, increaseExportDetail);
    if (hovered) pendingPreviewSignal().second = row.preview;
}

} // namespace zq
