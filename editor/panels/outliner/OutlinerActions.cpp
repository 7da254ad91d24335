// What the outliner does with the requests that its rows recorded: each change of the document is one undo step.

#include <unordered_set>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/panels/outliner/OutlinerFrame.h"
#include "editor/panels/outliner/OutlinerPaths.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/PoseValidation.h"
#include "ui/widgets/ZoneGui.h"

namespace zq {
namespace {

/// The empty layer that the add-material tool made for its first stroke, while it is the sole selection.
NodeRef pendingNewLayer(const Editor& editor) {
    const NodeRef layer = editor.getActiveLayer();
    if (!layer) return {};
    const FormBigDataEntry* form = editor.graph().getForm(layer).tryGet();
    return form && form->isNew ? layer : NodeRef{};
}

/// The child of the pseudo-root above the node: the scene's root or a platonic node. Null for a detached node.
NodeRef topLevelAncestor(const NodeGraph& graph, NodeRef node) {
    while (node) {
        const NodeRef parent = graph.parent(node);
        if (!MORVANE_VERIFY(parent, "Hit null")) return {};
        if (parent.index == kWujiIdx) return node;
        node = parent;
    }
    return {};
}

/// The platonic nodes that links in the subtree show, and those that links in them show, by slot.
std::unordered_set<uint32_t> reachedPlatonics(const NodeGraph& graph, NodeRef start) {
    std::unordered_set<uint32_t> reached;
    std::vector<NodeRef> open{start};
    while (!open.empty()) {
        NodeRef node = open.back();
        open.pop_back();
        // A platonic node met before was searched then: a damaged file whose component links to itself still ends.
        bool metBefore = false;
        while (graph.contains(node)) {
            metBefore = graph.isPlatonic(node) && !reached.insert(node.index).second;
            if (metBefore || graph.type(node) != NodeType::Link) break;
            node = graph.linkTarget(node);
        }
        if (metBefore || !graph.contains(node) || !IsContainerType(graph.type(node))) continue;
        for (const NodeRef child : graph.children(node))
            open.push_back(child);
    }
    return reached;
}

bool sameNodes(std::span<const ScopeElement> a, std::span<const ScopeElement> b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.node.isSameHandle(y.node); });
}

} // namespace

void GuiOutliner::renameNode(Editor& editor, NodeRef node, std::string_view text) {
    auto group = EditorXaGroup::open(editor, "Set name");
    if (!group || !editor.graph().contains(node)) return;
    const LocId name = text.empty() ? LocId() : LocId::format("Zq.Name_s", text);
    const LocId& current = editor.graph().getName(node);
    if (std::string_view(name.text()) == std::string_view(current.text())) return;
    group->checkpoint();
    editor.graph().setName(node, name);
}

void GuiOutliner::toggleVisibility(Editor& editor, NodeRef node) {
    NodeGraph& graph = editor.graph();
    if (!graph.contains(node)) return;
    graph.checkNotPlatonic(node);
    graph.setHidden(node, !graph.isHidden(node));
    graph.markDirty(node, NodeDirty::Hidden);
    // Not an undo step, but a change that the file must get.
    editor.markChangedWithoutUndo();
}

void GuiOutliner::applyExpandRequest(Editor& editor, const Requests& requests) {
    if (!requests.expand) return;
    const NodeRef node = editor.graph().resolve(requests.expand->node);
    if (!node) return;
    m_expansion.setExpanded(node, requests.expand->expanded);
    if (requests.expand->expanded || !settings::autoRevealScope.get() || settings::limitToScope.get()) return;

    // Otherwise revealing the scope would open it again in the next frame: leave it for its parent.
    const std::vector<ScopeElement>& scope = editor.scopePath().elements;
    const auto onPath =
        std::ranges::find_if(scope, [&](const auto& element) { return element.node.isSameHandle(node); });
    // The pseudo-root and the scene's root are never left.
    constexpr ptrdiff_t kRootPathLength = 2;
    if (onPath == scope.end() || onPath - scope.begin() < kRootPathLength) return;
    auto group = EditorXaGroup::open(editor, "Scope on close");
    if (group) editor.setScopePath(group, {scope.begin(), onPath});
}

void GuiOutliner::applyClickRequest(const GuiAccessibleState& state, const Requests& requests) {
    if (!requests.click || requests.click->path.empty()) return;
    Editor& editor = *state.editor;
    NodeGraph& graph = editor.graph();
    const Requests::Click& click = *requests.click;
    const NodeRef node = graph.resolve(click.path.back().node);
    if (!node) return;
    const NodeRef pendingLayer = pendingNewLayer(editor);
    // The scopes that the click may leave: one left empty goes.
    const std::vector<ScopeElement> scopeBefore = editor.scopePath().elements;
    std::optional<EditorXaGroup> local = EditorXaGroup::open(editor, "Outliner selection");
    if (!local) return;

    const OutlinerRowPath scopeRows = rowPathOf(graph, editor.scopePath().elements);
    const std::span<const ScopeElement> parentRows{click.path.data(), click.path.size() - 1};
    if (sameNodes(parentRows, scopeRows)) {
        bool selected = true;
        if (click.shift) {
            selected = !graph.isSelected(node);
        } else {
            for (const NodeRef sibling : graph.children(editor.scopeNode()))
                if (!sibling.isSameHandle(node)) editor.selectNode(*local, {sibling}, false);
        }
        editor.selectNode(*local, {node}, selected);
        if (click.shift) {
            setPaintSelection(std::move(*local), selected);
            local.reset();
        }
    } else {
        std::vector<ScopeElement> full = fullPathOf(graph, click.path);
        takeCopiesFromScope(full, editor.scopePath().elements);
        if (editor.selectFullPath(*local, std::move(full))) {
            setPaintSelection(std::move(*local), true);
            local.reset();
        }
    }

    EditorXaGroup* work = local ? &*local : paintSelection ? &paintSelection->group : nullptr;
    if (!MORVANE_VERIFY(work, "where did it go?!")) return;
    if (!work->hasCheckpoint()) return;
    // The layer that waited for its first stroke goes once the selection has moved away from it; what was clicked
    // stays.
    if (pendingLayer && graph.contains(pendingLayer) && !graph.isSelected(pendingLayer))
        deleteNodesIf(graph, *work, [&](NodeRef candidate) { return candidate.isSameHandle(pendingLayer); });
    // A click that only selected leaves the document as it was; one that took the waiting layer or a scope away did
    // not.
    const bool tookAway =
        (pendingLayer && !graph.contains(pendingLayer)) ||
        std::ranges::any_of(scopeBefore, [&](const auto& element) { return !graph.contains(element.node); });
    if (!tookAway) work->markSelectionOnly();
    if (Coordinator* coordinator = state.coordinator; coordinator && coordinator->toolAvailable(ToolName::Move)) {
        analytics::sendAnalyticsEvent(makeToolSelectedEvent(ToolName::Move));
        coordinator->setTool(ToolName::Move);
    }
}

void GuiOutliner::applyDropRequest(Editor& editor, const Requests& requests) {
    if (!requests.drop) return;
    NodeGraph& graph = editor.graph();
    const Requests::Drop& drop = *requests.drop;
    const NodeRef dragged = graph.resolve(drop.dragged);
    if (!dragged) return;

    std::span<const ScopeElement> parentRows = drop.target;
    if (drop.kind == OutlinerDrop::After && !parentRows.empty()) parentRows = parentRows.first(parentRows.size() - 1);
    const std::vector<ScopeElement> parentPath = fullPathOf(graph, parentRows);
    const NodeRef newParent = graph.resolve(graph.checkNormalNode(parentPath.back().node));
    if (!newParent) return;

    NodeRef before;
    if (drop.kind == OutlinerDrop::FirstChild) before = graph.firstChild(newParent);
    if (drop.kind == OutlinerDrop::After && !drop.target.empty())
        before = graph.getNextSibling(graph.resolve(drop.target.back().node));

    if (!IsContainerType(graph.type(newParent))) {
        logSevere("Cannot drop into {}", graph.type(newParent));
        return;
    }
    if (const Result allowed = graph.checkReparent(dragged, newParent); !allowed.ok()) {
        logInfo("Ignoring drop: {}", allowed.error());
        editor.hooks().showNegativeToast(allowed.error());
        return;
    }
    if (const NodeRef top = topLevelAncestor(graph, newParent);
        top && reachedPlatonics(graph, dragged).contains(top.index)) {
        logSevere("Ignoring drop that would create a cycle");
        return;
    }
    if (std::ranges::any_of(drop.target, [&](const auto& element) { return element.node.isSameHandle(dragged); })) {
        logSevere("Cannot put a group inside itself");
        return;
    }

    auto group = EditorXaGroup::open(editor, "Outliner dragdrop");
    if (!group) return;
    group->checkpoint();
    // The node keeps its pose relative to its parent, so it moves with the new one.
    graph.setLocalPose(dragged, sanitizePose(graph.getLocalPose(dragged)));
    graph.markDirty(dragged, NodeDirty::Pose);
    if (!before.isSameHandle(dragged)) {
        graph.detach(dragged);
        graph.insertChild(dragged, newParent, before);
    }
}

void GuiOutliner::updatePaintSelection(Editor& editor, const Requests& requests, bool dragSourceEnabled) {
    // The stroke lasts while the button and Shift are both held.
    if (!zgui::gui().input().primary.held || dragSourceEnabled) paintSelection.reset();
    if (!paintSelection || requests.hover.empty()) return;
    NodeGraph& graph = editor.graph();
    const NodeRef hovered = graph.resolve(requests.hover.back().node);
    if (hovered && graph.parent(hovered) == editor.scopeNode() && graph.isSelected(hovered) != paintSelection->state)
        editor.selectNode(paintSelection->group, {hovered}, paintSelection->state);
}

void GuiOutliner::setPaintSelection(EditorXaGroup group, bool selected) {
    paintSelection.reset();
    paintSelection.emplace(PaintSelection{.group = std::move(group), .state = selected});
}

} // namespace zq
