#pragma once

#include "editor/editing/undo/EditorCheckpoint.h"
#include "engine/entity/transaction/Transaction.h"

#include <optional>

namespace zq {

class Editor;

/// The editor's undo step: its state before an edit and after it. Neighbouring steps share the state between them.
class EditorCheckpointXa final : public Transaction {
public:
    EditorCheckpointXa(Editor& editor, std::string name, TransactionFlags flags)
        : Transaction(std::move(name), flags), m_editor(editor) {}

    const EditorCheckpointStateRef& before() const { return m_before; }
    /// Null until the step is closed.
    const EditorCheckpointStateRef& after() const { return m_after; }

    void close() override;
    std::unique_ptr<Transaction> merge(const Transaction& next) const override;
    /// 1 if the two states hold different forms or models, which is what makes history expensive, and otherwise 0.
    uint64_t cost() const override;
    bool undo() override;
    /// The first call comes before the edit, and only notes the state.
    bool redo() override;

private:
    enum class State { New, Done, Undone };

    EditorCheckpointStateRef stateBeforeEdit() const;
    void enter(State state);

    Editor& m_editor;
    State m_state = State::New;
    EditorCheckpointStateRef m_before;
    EditorCheckpointStateRef m_after;
    mutable std::optional<uint64_t> m_cachedCost;
};

} // namespace zq
