// Copy, cut and paste. Copies keep their place relative to the viewer, so that a paste shows them where they were in
// front of the viewer, whatever scope takes them. A paste whose materials clash with the document's waits, holding
// the scene, until the user has said what to do with each.

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/editing/clipboard/MaterialStrategy.h"
#include "editor/editing/clipboard/Paste.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Log.h"

namespace zq {

Coordinator::ClipboardCsgRootInfo Coordinator::_clipboardCsgRootInfo(const ClipboardEntry& entry) {
    const ClipboardCsgRootInfo plainTree{.resolution = Editor::kDefaultResolution};
    const std::vector<ScopeElement>& path = entry.scopePath.elements;
    if (entry.nodes.empty() || path.empty()) return plainTree;
    const NodeGraphCheckpoint& snapshot = *entry.snapshot;
    for (auto element = path.rbegin(); element != path.rend(); ++element) {
        const uint32_t index = element->node.index;
        if (index >= snapshot.count() || snapshot.items[index].type != NodeType::DynamicCsgTree) continue;
        const FormBigDataEntry* form = snapshot.form[index].tryGet();
        return {.valid = true,
                .resolution = form ? form->getVoxelSize() : Editor::kDefaultResolution,
                .pose = snapshot.sceneFromNode[index],
                .material = snapshot.material[index]};
    }
    MORVANE_FAIL(
        "The original selection should always have a csg tree root if we are trying to extract the csg tree "
        "information");
    return plainTree;
}

/// A paste that waits for the answers to its material questions. Its group stays open all the while, so that the
/// paste with the container that it may have made for it is one undo step; dropping the record commits it.
struct PendingPaste {
    std::optional<EditorXaGroup> group;
    Pose anchor;
    /// What the user asked to paste, and what the questions are about, whatever is copied meanwhile.
    std::shared_ptr<const ClipboardEntry> entry;
    std::unique_ptr<MaterialStrategy_AskUser> strategy;

    PendingPaste() = default;
    PendingPaste(const PendingPaste&) = delete;
    PendingPaste& operator=(const PendingPaste&) = delete;
    /// The blocking slot drops the paste after its last poll, when another blocking poll takes the slot, or as the
    /// command unwinds.
    ~PendingPaste() { Coordinator::_releasePendingPaste(*this); }
};

void Coordinator::_releasePendingPaste(PendingPaste& pending) {
    pending.strategy.reset();
    pending.entry.reset();
    pending.group.reset();
}

Pose Coordinator::_clipboardAnchor(const Editor& editor, const ToolFrame& frame) const {
    // The head while the headset shows the scene, whichever input has the user.
    return editor.sceneFromScope().inverse() * frame.viewerPose();
}

void Coordinator::handleClipboardCommands(Editor& editor, const ToolFrame& frame) {
    const zgui::SignalTable& signals = frame.signals;
    const ClipboardActionState clipboard = clipboardActionState(editor, m_currentTool, frame.mode);
    // One of the three a frame, copy first.
    if (signals.isSet(Signal::Copy)) {
        if (!clipboard.canCopy) {
            playSoundEvent(SoundEvent::MISC_BLOCKED);
        } else if (editor.copySelection(_clipboardAnchor(editor, frame))) {
            playSoundEvent(SoundEvent::MISC_UNHIDE);
        } else {
            editor.hooks().showNegativeToast(Result::internalError("Copy failed"));
        }
    } else if (signals.isSet(Signal::Cut)) {
        if (!clipboard.canCut) {
            playSoundEvent(SoundEvent::MISC_BLOCKED);
        } else if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "ClipboardCut")) {
            if (editor.copySelection(_clipboardAnchor(editor, frame))) {
                editor.deleteSelected(*group);
                playSoundEvent(SoundEvent::MISC_UNHIDE);
                playSoundEvent(SoundEvent::MISC_DELETE);
            } else {
                editor.hooks().showNegativeToast(Result::internalError("Cut failed"));
            }
        }
    } else if (signals.isSet(Signal::Paste)) {
        paste(editor, frame, clipboard);
    }
}

void Coordinator::paste(Editor& editor, const ToolFrame& frame, const ClipboardActionState& clipboard) {
    if (clipboard.pasteMode == PasteMode::Unavailable || !editor.clipboard()) {
        playSoundEvent(SoundEvent::MISC_BLOCKED);
        return;
    }
    // A paste needs the scene to itself: while another step is open, such as a stroke, it does not start.
    if (!editor.canOpenXaGroup(true)) return;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "ClipboardPaste", TransactionFlag::Exclusive);
    if (!group) return;
    const std::shared_ptr<const ClipboardEntry> entry = editor.clipboard();
    if (clipboard.pasteMode == PasteMode::NeedsCsgTree) {
        // Members of a CSG tree need one: a new tree like the one that they came from, or a plain one when the
        // clipboard cannot say which that was, since outside a tree they would break the document.
        const ClipboardCsgRootInfo root = _clipboardCsgRootInfo(*entry);
        if (!root.valid) MORVANE_FAIL("Failed to get csg root info from clipboard");
        NodeGraph& graph = editor.graph();
        const NodeRef tree = editor.addCsgTree(*group, editor.scopeNode(), root.pose, root.resolution);
        graph.setMaterial(tree,
                          graph.materials().find(root.material) ? root.material : graph.materials().firstUsedHandle());
        editor.hooks().showInfoToast("Message.AutoPrimitiveContainer");
        analytics::sendAnalyticsEvent(analytics::Event("AUTHORING", "Create", "success", "csg-tree"));
        editor.scopeIn(*group, {tree});
        MORVANE_ASSERT(clipboardActionState(editor, m_currentTool, frame.mode).pasteMode == PasteMode::IntoScope,
                       "Why are you not satisfied with our efforts");
    }
    auto pending = std::make_shared<PendingPaste>();
    pending->group = std::move(group);
    pending->anchor = _clipboardAnchor(editor, frame);
    pending->entry = entry;
    pending->strategy = std::make_unique<MaterialStrategy_AskUser>(editor.graph().sharedMaterials(), *entry);
    // No interaction starts until the paste is done.
    frame.arbiter.blockAllUntil([this, &editor, pending] { return _pollPendingPaste(editor, *pending); });
}

bool Coordinator::_pollPendingPaste(Editor& editor, PendingPaste& pending) {
    if (!pending.strategy->isDecided()) {
        pending.strategy->gui();
        return false;
    }
    if (!pending.entry || !pending.group) return true;
    const PasteResult result =
        pasteClipboardEntry(*pending.group, editor, *pending.entry,
                            {.strategy = pending.strategy.get(), .refresh = true, .viewPose = pending.anchor});
    // The next paste shares the materials and link targets that this one made, unless something else has been copied
    // since.
    if (result.refreshedEntry && editor.clipboard() == pending.entry) editor.setClipboard(result.refreshedEntry);
    if (!result.nodes.empty()) {
        if (toolAvailable(ToolName::Move)) m_requestedTool = ToolName::Move;
        editor.clearSelection(*pending.group);
        for (const ClipboardNode& node : result.nodes)
            editor.selectNode(*pending.group, node);
        playSoundEvent(SoundEvent::MISC_COPY);
    }
    pending.group->commit();
    return true;
}

} // namespace zq
