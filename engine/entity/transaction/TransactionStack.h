#pragma once

#include <deque>

#include "engine/entity/transaction/TransactionGroup.h"

namespace morvane {

/// The undo history of one document: the applied steps and, above them, those that can be redone. Main thread only.
class TransactionStack {
public:
    static constexpr int64_t kInitialStateHash = -1;
    static constexpr int64_t kOpenGroupStateHash = -2;

    /// `budget` limits the summed cost of all entries but the newest.
    explicit TransactionStack(uint64_t budget) : m_budget(budget) {}

    bool canUndo() const;
    bool canRedo() const;
    /// Reverts the newest entry and the intangible ones directly below it.
    bool undo();
    /// Applies the intangible entries above the top and the first tangible one.
    bool redo();

    /// Names the document's state: equal values mean that it is unchanged. Must not be called while a group is open.
    int64_t getStateHash() const;
    /// `getStateHash` of the newest applied step that does more than select, so that steps that only select leave
    /// it as it was. Must not be called while a group is open.
    int64_t getDocumentStateHash() const;

    /// Applies `transaction` and records it, in the open group if there is one. It is dropped if it fails to apply.
    void perform(std::unique_ptr<Transaction> transaction);
    /// Records a transaction that has been applied already.
    void push(std::unique_ptr<Transaction> transaction);
    /// Drops the entries that could be redone.
    void discardUnreachable();
    /// Merges two adjacent entries; negative indices count from the end. Nothing may be left to redo.
    bool mergeAt(ptrdiff_t first, ptrdiff_t second);
    /// Forgets the history. The document stays as it is, and so does its state hash.
    void clear();

    /// A nested open joins the outermost group, whose name holds.
    void openGroup(std::string name);
    /// The outermost close records the group, unless it is empty or intangible.
    void closeGroup();
    /// Undoes and drops the group. Only the outermost level can roll back.
    void closeGroupAndRollback();
    bool isGroupOpen() const { return m_openGroup != nullptr; }
    /// The open group, or null.
    TransactionGroup* currentGroup() const { return m_openGroup.get(); }

    uint64_t budget() const { return m_budget; }
    size_t size() const { return m_entries.size(); }
    /// The number of applied entries.
    size_t top() const { return m_top; }
    const Transaction& entry(size_t index) const { return *m_entries[index]; }
    Transaction* newestApplied() const { return m_top == 0 ? nullptr : m_entries[m_top - 1].get(); }
    /// True while the stack is inside a transaction's undo or redo.
    bool inTransaction() const { return m_inTransaction; }

private:
    bool run(Transaction& transaction, bool (Transaction::*step)());
    void evictOverBudget();
    void collapseSpammyRun();

    uint64_t m_budget;
    std::unique_ptr<TransactionGroup> m_openGroup;
    std::deque<std::unique_ptr<Transaction>> m_entries;
    size_t m_top = 0;
    /// The state below the oldest entry, which is no longer the initial one once entries have been dropped.
    int64_t m_bottomStateHash = kInitialStateHash;
    bool m_inTransaction = false;
};

} // namespace morvane
