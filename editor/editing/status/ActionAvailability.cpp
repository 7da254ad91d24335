/*
 * Derives from the editor's current state which scene and clipboard actions can be offered. The
 * scene actions combine the type of the scope with counts from the editor's feedback and its
 * instance cache, so both must be up to date before the call. The clipboard actions depend on the
 * active tool and the mode first, and only then on the selection and on what the clipboard holds.
 */
#include "editor/editing/status/ActionAvailability.h"

#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/ClipboardEntry.h"

namespace zq {
namespace {

// Contents that match the scope go straight in: CSG members into a CSG tree, other nodes outside
// one. CSG members outside a tree need one first, and other nodes cannot go into a tree.
PasteMode pasteModeOf(const Editor& editor) {
    if (!editor.clipboard()) return PasteMode::Unavailable;
    const bool holdsCsgMembers = editor.clipboard()->holdsCsgMembers();
    if (holdsCsgMembers == editor.isScopeInCsg()) return PasteMode::IntoScope;
    return holdsCsgMembers ? PasteMode::NeedsCsgTree : PasteMode::Unavailable;
}

/// A stamp is made of the one selected node of the scope when it is a layer or a model, not a group that holds one.
bool selectionMakesAStamp(const Editor& editor) {
    const std::vector<NodeRef> selected = editor.childrenInScope(ChildFilter::Selected);
    if (selected.size() != 1) return false;
    const NodeGraph& graph = editor.graph();
    // A link is judged by what it shows, so a selected link to a layer passes this test.
    const NodeRef node = graph.checkNormalNode(selected.front());
    return graph.contains(node) && (graph.type(node) == NodeType::Layer || graph.type(node) == NodeType::Model);
}

} // namespace

ActionAvailability getActionAvailability(const Editor& editor, bool isAddingLayerStamp) {
    const EditorFeedback& feedback = editor.feedback();
    const int32_t layers = editor.instanceCache().selectedLayerCount;
    const int32_t models = editor.instanceCache().selectedModelCount;
    const NodeType scopeType = editor.scopeGetType();
    const bool inCsg = editor.isScopeInCsg();
    const bool csgAtHand = inCsg || editor.instanceCache().selectedCsgTreeCount > 0;
    const bool anySelected = feedback.selectedChildCount > 0;
    const bool anyLinkable =
        feedback.selectedLayerCount + feedback.selectedModelInstances + feedback.selectedMultiItemCount > 0;

    // One selected link is enough to rule out making links: two layers and a link offer
    // `canUnlink` but not `canMakeLink`.
    return {
        .canGroup = anySelected,
        .canUngroup = feedback.selectedGroupCount > 0,
        .showResolution = !editor.isExclusiveGroupOpen() && (layers > 0 || scopeType == NodeType::Layer || csgAtHand),
        .canMerge = layers > 1,
        .canDuplicate = anySelected || scopeType == NodeType::Layer || scopeType == NodeType::Primitive,
        .canFlip = anySelected,
        .showConvertToMorvane = csgAtHand || models > 0,
        .canAdd = !inCsg,
        .canMakeStamp = !isAddingLayerStamp && feedback.selectedChildCount == 1 && !csgAtHand &&
                        (layers == 1 || models == 1) && selectionMakesAStamp(editor),
        .canMakeLink = (anyLinkable || csgAtHand) && feedback.selectedLinkCount == 0,
        .canUnlink = feedback.selectedLinkCount > 0,
    };
}

bool scopeTakesSceneNodes(const Editor& editor) {
    return IsContainerType(editor.scopeGetType()) && !editor.isScopeInCsg();
}

ClipboardActionState clipboardActionState(const Editor& editor, std::optional<ToolName> activeTool, AppMode mode) {
    // An empty `activeTool` never equals `Move`, so without tools everything is unavailable, as it
    // is during export.
    if (activeTool != ToolName::Move || mode == AppMode::Export) return {};
    const bool anySelected = editor.feedback().selectedChildCount > 0;
    return {.pasteMode = pasteModeOf(editor), .canCopy = anySelected, .canCut = anySelected};
}

} // namespace zq
