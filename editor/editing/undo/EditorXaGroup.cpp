/*
 * Opens, fills and closes the groups that turn one user action into one undo step. Opening raises
 * one of two counters in the editor and closing lowers the same one; the counters decide whether
 * another group may open. In between, `checkpoint` makes sure that the open group ends in an
 * editor step carrying this group's flags. A null editor pointer marks a handle that was closed or
 * moved from.
 */
#include "editor/editing/undo/EditorXaGroup.h"

#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorCheckpointXa.h"
#include "engine/core/Log.h"
#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

// Exclusive wins when both flags are set.
const char* describeKind(TransactionFlags flags) {
    if (flags.has(TransactionFlag::Exclusive)) return "an exclusive";
    return flags.has(TransactionFlag::Intangible) ? "an intangible" : "a non-exclusive";
}

// Needs an open group. Null if the group's last child is a step of another kind.
EditorCheckpointXa* openCheckpoint(const TransactionStack& stack) {
    return dynamic_cast<EditorCheckpointXa*>(stack.currentGroup()->lastChild());
}

void warnIfIntangible(const TransactionGroup& group) {
    if (!group.children().empty() && group.flags().has(TransactionFlag::Intangible))
        logWarning("Committing intangible '{}' right after undo/redo", group.children().front()->name());
}

} // namespace

std::optional<EditorXaGroup> EditorXaGroup::open(Editor& editor, std::string name, TransactionFlags flags) {
    TransactionStack& stack = editor.undoStack();
    const bool exclusive = flags.has(TransactionFlag::Exclusive);
    if (!editor.canOpenXaGroup(exclusive)) {
        MORVANE_FAIL("ZqW: Failed to make {} EXG. Existing excl: {}, non-excl: {}, name: {}", describeKind(flags),
                     editor.m_exclusiveGroupCount, editor.m_groupCount,
                     stack.isGroupOpen() ? stack.currentGroup()->name() : "<null>");
        return {};
    }
    // `close` picks the counter by the same flag, so Exclusive must not change in `m_flags` while
    // the group is open.
    ++(exclusive ? editor.m_exclusiveGroupCount : editor.m_groupCount);
    stack.openGroup(std::move(name));
    return EditorXaGroup(editor, flags);
}

std::optional<EditorXaGroup> EditorXaGroup::openWithFlag(Editor& editor, std::string name, TransactionFlag flag) {
    return open(editor, std::move(name), flag);
}

EditorXaGroup::EditorXaGroup(EditorXaGroup&& other) noexcept
    : m_editor(std::exchange(other.m_editor, nullptr)), m_flags(other.m_flags) {}

EditorXaGroup& EditorXaGroup::operator=(EditorXaGroup&& other) noexcept {
    // Without this test a self-assignment would commit the group and leave the handle empty.
    if (this != &other) {
        commit();
        m_editor = std::exchange(other.m_editor, nullptr);
        m_flags = other.m_flags;
    }
    return *this;
}

bool EditorXaGroup::hasCheckpoint() const {
    // Answers true for an empty handle so that `checkpoint` returns at once and does not follow
    // the null pointer.
    if (!MORVANE_VERIFY(isOpen(), "Using moved-from EditorXaGroup")) return true;
    const EditorCheckpointXa* step = openCheckpoint(m_editor->undoStack());
    // A step counts only if adding this group's flags would change nothing in it.
    return step && step->flags().mergedWith(m_flags) == step->flags();
}

void EditorXaGroup::checkpoint() {
    if (hasCheckpoint()) return;
    TransactionStack& stack = m_editor->undoStack();
    if (EditorCheckpointXa* step = openCheckpoint(stack))
        step->setFlags(step->flags().mergedWith(m_flags));
    else
        stack.perform(std::make_unique<EditorCheckpointXa>(*m_editor, "EditorCp", m_flags));
}

void EditorXaGroup::markSelectionOnlyIfUnchanged() {
    if (!MORVANE_VERIFY(isOpen(), "Using moved-from EditorXaGroup")) return;
    const TransactionGroup& open = *m_editor->undoStack().currentGroup();
    if (open.children().empty()) return;
    const auto* first = dynamic_cast<const EditorCheckpointXa*>(open.children().front().get());
    if (!first || !first->before()) return;
    // Compares with the first step's before, not the last one's, so a change that was made and
    // reversed within the group counts as none.
    if (!holdSameDocument(*first->before()->ngcp, *NodeGraphCheckpoint::capture(m_editor->graph()))) return;
    markSelectionOnly();
}

void EditorXaGroup::markSelectionOnly() {
    if (!MORVANE_VERIFY(isOpen(), "Using moved-from EditorXaGroup")) return;
    if (const TransactionGroup* open = m_editor->undoStack().currentGroup())
        for (const std::unique_ptr<Transaction>& step : open->children())
            step->setFlags(step->flags() | TransactionFlag::SelectionOnly);
    m_flags = m_flags | TransactionFlag::SelectionOnly;
}

void EditorXaGroup::close(bool commit) {
    // Emptying the handle first makes a second close do nothing, so the destructor may follow an
    // explicit commit or rollback.
    Editor* editor = std::exchange(m_editor, nullptr);
    if (!editor) return;
    // Comes before the check below, so the count is lowered even when the stack has no open group
    // left.
    --(m_flags.has(TransactionFlag::Exclusive) ? editor->m_exclusiveGroupCount : editor->m_groupCount);

    TransactionStack& stack = editor->undoStack();
    if (!MORVANE_VERIFY(stack.isGroupOpen(), "The group has outlived its document")) return;
    if (!commit) return stack.closeGroupAndRollback();

    // Has to run while the group is still open, since it reads the current group's steps.
    if (editor->undoRedoThisFrame) warnIfIntangible(*stack.currentGroup());
    stack.closeGroup();
    // Even with no history a step is made and then dropped, so that it can roll back and marks the document modified.
    // What it leaves is still autosaved.
    if (stack.budget() == 0 && !stack.isGroupOpen()) {
        // Read before the stack is cleared, which drops the step; the shared pointer keeps its
        // state alive. A step without an after state gives its before state.
        if (const auto* step = dynamic_cast<const EditorCheckpointXa*>(lastLeafTransaction(stack.newestApplied())))
            editor->m_unrecordedState = step->after() ? step->after() : step->before();
        stack.clear();
    }
}

} // namespace zq
