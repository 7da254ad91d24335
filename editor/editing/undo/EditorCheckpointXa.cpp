/*
 * Implements the undo step as a pair of shared snapshots. The first `redo` notes the state before
 * the edit, `close` captures the state after it, and from then on `undo` and `redo` restore one or
 * the other. A new step takes over the after state of the newest applied one, so a chain of n
 * steps needs about n + 1 snapshots.
 */
#include "editor/editing/undo/EditorCheckpointXa.h"

#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "engine/core/Log.h"
#include "engine/core/TypeName.h"
#include "engine/entity/transaction/TransactionStack.h"

#include <algorithm>

namespace zq {
namespace {

/// The store entries that a column of handles holds, sorted and each once.
std::vector<uint32_t> heldEntries(const auto& handles) {
    // Handles 7, 3, empty, 7 give 3, 7. Order and repeats drop out, so two nodes sharing a form
    // count once.
    std::vector<uint32_t> entries;
    for (const auto& handle : handles)
        if (handle) entries.push_back(handle.index());
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

bool holdSameBigData(const NodeGraphCheckpoint& a, const NodeGraphCheckpoint& b) {
    return heldEntries(a.form) == heldEntries(b.form) && heldEntries(a.model) == heldEntries(b.model);
}

} // namespace

void EditorCheckpointXa::close() {
    Transaction::close();
    m_after = m_editor.captureCheckpoint();
}

// Steps from A to B and from B to C become one from A to C, and B is dropped. The cached cost is
// not carried over, since it belongs to the old pair.
std::unique_ptr<Transaction> EditorCheckpointXa::merge(const Transaction& next) const {
    if (!isSameClassAs(next)) return nullptr;
    auto merged = std::make_unique<EditorCheckpointXa>(m_editor, name(), TransactionFlags{});
    if (!mergeFlagsInto(*merged, *this, next)) return nullptr;
    merged->m_state = State::Done;
    merged->m_before = m_before;
    merged->m_after = static_cast<const EditorCheckpointXa&>(next).m_after;
    return merged;
}

uint64_t EditorCheckpointXa::cost() const {
    // Returns before the cache is filled, so an open step's 0 does not stick once it is closed.
    if (!m_before || !m_after) return 0;
    if (!m_cachedCost) m_cachedCost = holdSameBigData(*m_before->ngcp, *m_after->ngcp) ? 0 : 1;
    return *m_cachedCost;
}

bool EditorCheckpointXa::undo() {
    if (!MORVANE_VERIFY(m_state == State::Done, "Bad state {}", int(m_state))) return false;
    // Must come before the restore, which overwrites the state that `redo` would need.
    if (!MORVANE_VERIFY(m_after != nullptr, "current m_after should have been filled in"))
        m_after = m_editor.captureCheckpoint();
    m_editor.restoreCheckpoint(*m_before);
    enter(State::Undone);
    return true;
}

bool EditorCheckpointXa::redo() {
    if (!MORVANE_VERIFY(m_state != State::Done, "Bad state {}", int(m_state))) return false;
    if (m_state == State::New)
        m_before = stateBeforeEdit();
    else
        m_editor.restoreCheckpoint(*m_after);
    enter(State::Done);
    return true;
}

EditorCheckpointStateRef EditorCheckpointXa::stateBeforeEdit() const {
    const Transaction* previous = lastLeafTransaction(m_editor.undoStack().newestApplied());
    if (const auto* step = dynamic_cast<const EditorCheckpointXa*>(previous)) {
        // Sharing assumes that nothing was recorded in between. An unrecorded change made since
        // then is missing from this state, so undoing the new step removes it too.
        if (MORVANE_VERIFY(step->m_after != nullptr, "prev m_after should have been filled in")) return step->m_after;
    } else if (previous) {
        logSevere("Expected zq::EditorCheckpointXa, not {}", typeName(typeid(*previous)));
    }
    return m_editor.captureCheckpoint();
}

void EditorCheckpointXa::enter(State state) {
    m_state = state;
    setCommitted(state == State::Done);
    if (flags().has(TransactionFlag::ContainsLayerResolutionChange)) m_editor.hooks().highlightResolution();
}

} // namespace zq
