#pragma once

#include "editor/document/forms/CheckpointRecorder.h"
#include "engine/core/Namespaces.h"
#include "engine/entity/transaction/TransactionFlags.h"

#include <optional>
#include <string>

namespace zq {

class Editor;

/// One user action, which undoes as one step. Open it, call `checkpoint` before each change of the document (the
/// editor's operations do so themselves), and let it go out of scope. A group that is opened inside another joins it;
/// one without a checkpoint records nothing. It must be closed before its editor starts another document or ends.
class EditorXaGroup final : public CheckpointRecorder {
public:
    /// Empty, with a report, unless `Editor::canOpenXaGroup` allows it.
    [[nodiscard]] static std::optional<EditorXaGroup> open(Editor& editor, std::string name,
                                                           TransactionFlags flags = {});
    /// `open` with the one flag.
    [[nodiscard]] static std::optional<EditorXaGroup> openWithFlag(Editor& editor, std::string name,
                                                                   TransactionFlag flag);

    EditorXaGroup(EditorXaGroup&& other) noexcept;
    /// Commits this group first.
    EditorXaGroup& operator=(EditorXaGroup&& other) noexcept;
    ~EditorXaGroup() { commit(); }

    bool isOpen() const { return m_editor != nullptr; }
    /// Opened while no other group was: only such a group can roll back.
    bool isExclusive() const { return m_flags.has(TransactionFlag::Exclusive); }
    bool hasCheckpoint() const;
    void checkpoint() override;

    /// Marks what the open group holds as a change of the selection alone, when the document is as it was before the
    /// group's first step in all that its file keeps: for an interaction that may have only selected.
    void markSelectionOnlyIfUnchanged();
    /// Marks what the open group holds, and what it records from now on, as a change of the selection alone: for an
    /// action that knows that it changed nothing that the file keeps.
    void markSelectionOnly();

    void commit() { close(true); }
    /// Throws the changes away. Only the outermost group can.
    void rollback() { close(false); }
    void close(bool commit);

private:
    EditorXaGroup(Editor& editor, TransactionFlags flags) : m_editor(&editor), m_flags(flags) {}

    Editor* m_editor;
    TransactionFlags m_flags;
};

/// The group argument of an operation: a borrowed open group, or none (`{}`) for a change that is not recorded.
class XaGroupRef {
public:
    XaGroupRef() = default;
    XaGroupRef(EditorXaGroup* group) : m_group(group) {}
    XaGroupRef(EditorXaGroup& group) : m_group(&group) {}
    XaGroupRef(std::optional<EditorXaGroup>& group) : m_group(group ? &*group : nullptr) {}
    /// `editor.deleteSelected(EditorXaGroup::open(editor, "Delete"))` is a whole undo step.
    XaGroupRef(std::optional<EditorXaGroup>&& group) : XaGroupRef(group) {}

    explicit operator bool() const { return m_group != nullptr; }
    EditorXaGroup* get() const { return m_group; }
    void checkpoint() const {
        if (m_group) m_group->checkpoint();
    }

private:
    EditorXaGroup* m_group = nullptr;
};

} // namespace zq
