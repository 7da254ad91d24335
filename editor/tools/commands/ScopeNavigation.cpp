// Entering and leaving scopes: a click on a node enters it, a click on nothing leaves the scope, or the active layer
// of a sculpt tool; with the command modifier a click jumps to the top; a signal steps out to a given depth, and the
// outliner enters the row under the pointer.

#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/tools/Coordinator.h"
#include "engine/audio/SoundEvent.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

using enum NamedInput;

/// The path of the scene's top level: the pseudo-root and the root.
constexpr size_t kRootPathLength = 2;

bool isLive(const NodeGraph& graph, NodeRef node, std::initializer_list<NodeType> types) {
    return graph.contains(node) && std::ranges::find(types, graph.type(node)) != types.end();
}

} // namespace

void Coordinator::_changeScope(Editor& editor, const ToolFrame& frame) {
    // Where the sculpt tools' gizmo stands is kept relative to its space, for the return from the move tool.
    if (m_currentTool != ToolName::Move)
        m_sculptGizmo.space = gizmoReferenceSpace(editor, m_sculptGizmo.sceneFromSpace);
    // A step that is held open, by a drag or a command still running, keeps the scope as it is until it closes.
    if (isStepHeldOpen(editor)) return;
    std::optional<EditorXaGroup> scopeGroup = EditorXaGroup::open(editor, "Scope");
    std::optional<EditorXaGroup> selectionGroup =
        EditorXaGroup::open(editor, "Scope (intangible)", TransactionFlag::Intangible);
    if (!scopeGroup || !selectionGroup) return;

    NodeGraph& graph = editor.graph();
    InputBinder& input = frame.input;
    InteractionArbiter& arbiter = frame.arbiter;
    const zgui::SignalTable& signals = frame.signals;
    const bool outlinerHovered = arbiter.isActive(Interaction::OutlinerHover);
    if (outlinerHovered && signals.isSet(Signal::OutlinerScopeIn) && !editor.outlinerPath.elements.empty()) {
        scopeIntoOutlinerRow(editor, *scopeGroup);
        return;
    }

    const bool command = input.isDown(CommandModifier);
    const bool spatial = input.isDown(SpatialInputInUse);
    const HoverState& hover = editor.hoverState();
    const std::vector<ScopeElement>& hoverPath = hover.hitPath.elements;
    const NodeRef hovered = hover.inScopeHit.node;

    bool popMode = isLive(graph, editor.scopeNode(), {NodeType::Layer});
    bool act = false, leave = false, payloadOut = false, explicitOut = false;
    const bool scoping = arbiter.isActive(Interaction::Scoping);
    const bool scopeClick =
        (scoping && input.wasPressed(ScopeIn, true)) || (outlinerHovered && signals.isSet(Signal::OutlinerScopeIn));

    if (arbiter.endedThisFrame(Interaction::Scoping) || scopeClick) {
        const bool inLeaf = isLive(graph, editor.scopeNode(),
                                   {NodeType::Layer, NodeType::Model, NodeType::Camera, NodeType::Primitive});
        if (command && !hoverPath.empty()) {
            popMode = act = true;
        } else if (inLeaf && !hoverPath.empty()) {
            popMode = act = true;
        } else if (command || !hovered) {
            if (!spatial) {
                leave = true;
                popMode = command;
            }
        } else {
            act = !isLive(graph, hovered, {NodeType::Model, NodeType::Primitive});
        }
    }
    const std::vector<ScopeElement>& path = editor.scopePath().elements;
    const std::optional<int32_t> depth = signals.payload(Signal::ScopeOut);
    if (depth && *depth >= 1 && size_t(*depth) + 1 < path.size()) leave = payloadOut = explicitOut = true;
    if (scoping && input.wasPressed(ScopeOut, true)) leave = explicitOut = true;
    if (outlinerHovered && signals.isSet(Signal::OutlinerScopeOut)) leave = explicitOut = true;
    const bool pointerLeave = input.isDown(PointerInputInUse) && leave && (scopeClick || explicitOut);

    // With the scoping key held, a direct click jumps into the scope of what it picks.
    if (arbiter.isRunning(Interaction::Scoping) && input.wasPressed(ScopeDirect, true)) {
        popMode = act = true;
        arbiter.deactivate(Interaction::Scoping);
    }
    if (act) _applyScopeTarget(editor, popMode, *scopeGroup, *selectionGroup, !command);

    if (leave) {
        const int32_t selectedLayers = editor.feedback().selectedLayerCount;
        if (m_currentTool != ToolName::Move && selectedLayers > 0) {
            // A sculpt tool leaves its active layer before the scope.
            if (std::optional<EditorXaGroup> group =
                    EditorXaGroup::open(editor, "LeaveActiveLayer", TransactionFlag::Intangible)) {
                const bool keepsSelection =
                    m_toolShared.isGizmoPlacement() && !_isActiveLayerEmpty(editor) && !pointerLeave;
                if (!keepsSelection) deselectUnfocused(graph, *group);
                if (toolAvailable(ToolName::Move)) m_requestedTool = ToolName::Move;
                forgetEmptyActiveLayer(editor);
                if (selectedLayers == 1) playSoundEvent(SoundEvent::MISC_LAYER_EXIT);
            }
        } else if (popMode) {
            if (path.size() > kRootPathLength) {
                const ScopeElement top = path[kRootPathLength];
                editor.assignScopePath({path.begin(), path.begin() + kRootPathLength});
                _onScopeLeft(editor);
                deselectUnfocused(graph, *selectionGroup);
                editor.selectNode(*selectionGroup, top);
                playSoundEvent(SoundEvent::MISC_GROUP_EXIT);
            }
        } else {
            const ScopeElement entered = editor.scopeGetInstanceNode();
            if (!editor.scopeOut(*scopeGroup, {.clearGroup = &*selectionGroup})) {
                // Heard from the head, as the scope's other sounds are.
                playSoundEvent(SoundEvent::MISC_ERROR, {.anchor = SoundAnchor::Headset});
            } else {
                _onScopeLeft(editor);
                if (graph.contains(entered.node) && m_toolShared.isGizmoPlacement() && !pointerLeave)
                    if (std::optional<EditorXaGroup> group =
                            EditorXaGroup::open(editor, "LeaveGroup", TransactionFlag::Intangible))
                        editor.selectNode(*group, entered);
            }
        }
    }
    if (payloadOut) editor.scopeOutToDepth(*depth);
    repairScopePath(editor);
}

void Coordinator::scopeIntoOutlinerRow(Editor& editor, EditorXaGroup& group) {
    const NodeGraph& graph = editor.graph();
    const ScopePath& row = editor.outlinerPath;
    const ScopeElement* leaf = graph.checkScopePath(row);
    const NodeRef node = leaf ? leaf->node : NodeRef();
    if (isLive(graph, node, {NodeType::Layer})) {
        // A layer is sculpted from the scope that holds it.
        if (editor.selectFullPath(group, row.elements)) switchTool(editor, ToolName::Morvane);
    } else if (isLive(graph, node, {NodeType::Model, NodeType::Camera, NodeType::Primitive})) {
        switchTool(editor, ToolName::Move);
        editor.setScopePath(group, {row.elements.data(), leaf});
    } else {
        switchTool(editor, ToolName::Move);
        editor.setScopePath(group, row.elements);
    }
}

void Coordinator::_applyScopeTarget(Editor& editor, bool popMode, EditorXaGroup& scopeGroup,
                                    EditorXaGroup& selectionGroup, bool returnToSculptTool) {
    NodeGraph& graph = editor.graph();
    const HoverState& hover = editor.hoverState();
    const bool fromLayer = isLive(graph, editor.scopeNode(), {NodeType::Layer});
    if (popMode) {
        // The picked node becomes the selection of the scope that holds it.
        std::vector<ScopeElement> target = hover.hitPath.elements;
        if (target.empty()) return;
        const ScopeElement picked = target.back();
        target.pop_back();
        playSoundEvent(target.empty() ? SoundEvent::MISC_SCOPE_OUT : SoundEvent::MISC_SCOPE_IN);
        if (!target.empty()) editor.assignScopePath(std::move(target));
        _onScopeEntered(editor, !fromLayer);
        deselectUnfocused(graph, selectionGroup);
        editor.selectNode(selectionGroup, picked);
        if (returnToSculptTool) setTool(m_lastSculptTool);
    } else if (editor.scopeIn(scopeGroup, hover.inScopeHit, {.clearGroup = &selectionGroup})) {
        _onScopeEntered(editor, !fromLayer);
    } else {
        // What cannot be entered is selected instead: everything under the pointer, through the copies it shows.
        EditorXaGroup& group = editor.undoStack().canRedo() ? selectionGroup : scopeGroup;
        deselectUnfocused(graph, group);
        if (const NodeRef scope = editor.scopeNode())
            for (const NodeRef child : graph.children(scope))
                if (graph.hovered(child) == HoverMode::Hit) editor.selectNode(group, {child, graph.hoverIdx(child)});
        if (returnToSculptTool) setTool(m_lastSculptTool);
    }
}

bool Coordinator::isStepHeldOpen(const Editor& editor) const {
    return editor.openGroupCount() > (m_selectionGroup ? 1 : 0);
}

void Coordinator::repairScopePath(Editor& editor) {
    const NodeGraph& graph = editor.graph();
    const std::vector<ScopeElement>& path = editor.scopePath().elements;
    if (path.empty() || !graph.contains(path.front().node)) {
        MORVANE_FAIL("The bottom of scope path is invalid!");
        return;
    }
    while (path.size() > 1 && !graph.contains(path.back().node)) {
        MORVANE_FAIL("ZqW: Invalid scope popped!");
        editor.doScopeOut();
    }
}

void Coordinator::forgetEmptyActiveLayer(const Editor& editor) {
    if (!_isActiveLayerEmpty(editor)) return;
    _rememberActiveLayer(editor);
    m_pendingNewLayer = {};
}

void Coordinator::_onScopeEntered(Editor& editor, bool fromNonLayer) {
    if (fromNonLayer && isLive(editor.graph(), editor.scopeNode(), {NodeType::Layer})) setTool(m_lastSculptTool);
    forgetEmptyActiveLayer(editor);
}

void Coordinator::_onScopeLeft(const Editor& editor) {
    if (m_currentTool != ToolName::Move) m_lastSculptTool = m_currentTool;
    if (toolAvailable(ToolName::Move)) m_requestedTool = ToolName::Move;
    forgetEmptyActiveLayer(editor);
}

} // namespace zq
