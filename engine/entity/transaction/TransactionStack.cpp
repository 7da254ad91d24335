/*
 * Keeps applied and redoable steps in one deque split by m_top: entries below that index are
 * applied, those from it on can be redone. perform applies a step and hands it to the open group
 * or to push, which drops the redoable entries, evicts old ones over budget, appends the new one
 * and folds entries where their flags ask for it. While a group is open there is no undo or redo,
 * and its outermost close pushes it as one entry. State hashes are entry ids, with
 * m_bottomStateHash for the state under the oldest entry.
 */
#include "engine/entity/transaction/TransactionStack.h"

#include <algorithm>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"

namespace morvane {

namespace {

bool isIntangible(const Transaction& transaction) {
    return transaction.flags().has(TransactionFlag::Intangible);
}

} // namespace

bool TransactionStack::canUndo() const {
    if (!MORVANE_VERIFY(m_top <= size(), "Broken invariant: {} in [0, {}]", m_top, size())) return false;
    return !m_openGroup && m_top != 0;
}

bool TransactionStack::canRedo() const {
    if (!MORVANE_VERIFY(m_top <= size(), "Broken invariant: {} in [0, {}]", m_top, size())) return false;
    // Intangible entries alone do not count, since a redo over them would end without reaching a
    // step of its own.
    return !m_openGroup && std::any_of(m_entries.begin() + static_cast<ptrdiff_t>(m_top), m_entries.end(),
                                       [](const auto& entry) { return !isIntangible(*entry); });
}

bool TransactionStack::undo() {
    if (!MORVANE_VERIFY(canUndo(), "Cannot undo")) return false;
    // With A, an intangible i and B applied, one undo reverts B and i and leaves m_top at 1; the
    // next redo applies i and B and brings it back to 3. If a step fails, m_top still counts it as
    // applied, while those reverted before it stay reverted.
    do {
        Transaction& entry = *newestApplied();
        if (!MORVANE_VERIFY(run(entry, &Transaction::undo), "Failed to undo {}", entry.name())) return false;
        --m_top;
    } while (canUndo() && isIntangible(*newestApplied()));
    return true;
}

bool TransactionStack::redo() {
    if (!MORVANE_VERIFY(canRedo(), "Cannot redo")) return false;
    bool wasIntangible = false;
    do {
        Transaction& entry = *m_entries[m_top];
        wasIntangible = isIntangible(entry);
        if (!MORVANE_VERIFY(run(entry, &Transaction::redo), "Failed to redo {}", entry.name())) return false;
        ++m_top;
    } while (wasIntangible && canRedo());
    return true;
}

int64_t TransactionStack::getStateHash() const {
    if (m_openGroup) {
        logSevere("getStateHash() may not be called while group '{}' is open", m_openGroup->name());
        return kOpenGroupStateHash;
    }
    return m_top == 0 ? m_bottomStateHash : newestApplied()->id();
}

int64_t TransactionStack::getDocumentStateHash() const {
    if (m_openGroup) return getStateHash();
    // With an edit of id 5 below a selection of id 6, this gives 5 where getStateHash gives 6.
    for (size_t applied = m_top; applied > 0; --applied)
        if (!m_entries[applied - 1]->flags().has(TransactionFlag::SelectionOnly)) return m_entries[applied - 1]->id();
    return m_bottomStateHash;
}

void TransactionStack::perform(std::unique_ptr<Transaction> transaction) {
    if (!MORVANE_VERIFY(transaction != nullptr, "Pushing null transaction")) return;
    if (!run(*transaction, &Transaction::redo)) return;
    if (m_openGroup) {
        m_openGroup->add(std::move(transaction));
    } else {
        push(std::move(transaction));
    }
}

void TransactionStack::push(std::unique_ptr<Transaction> transaction) {
    transaction->close();
    const bool squash = transaction->flags().has(TransactionFlag::SquashToPrevious);
    // A squashing step must directly follow the entry it merges into, so it is refused while
    // redoable entries lie above the top.
    if (squash && m_top != size()) {
        MORVANE_FAIL("Illegal SquashToPrevious xa {}: {}", transaction->name(), size() - m_top);
        return;
    }

    discardUnreachable();
    // Runs after the discard, when m_top equals size(), so that each eviction lowers both alike,
    // and before the append, so that the new entry is never evicted, whatever it costs.
    evictOverBudget();
    m_entries.push_back(std::move(transaction));
    m_top = size();
    collapseSpammyRun();
    if (squash && size() >= 2) mergeAt(-2, -1);
}

void TransactionStack::discardUnreachable() {
    const size_t count = size() - m_top;
    if (count == 0) return;
    while (size() > m_top) {
        m_entries.pop_back();
    }
    logInfo("Discarding {} unreachable. New top {}", count, canUndo() ? newestApplied()->name() : "<empty>");
}

bool TransactionStack::mergeAt(ptrdiff_t first, ptrdiff_t second) {
    if (!MORVANE_VERIFY(m_top == size(), "precondition")) return false;
    // The indices -1 and 0 are also one apart, but they name the last and the first entry, which
    // are not neighbours.
    if (!MORVANE_VERIFY(first + 1 == second && second != 0, "arg")) return false;
    // With 5 entries, -2 becomes 3, and entries 3 and 4 are merged.
    const ptrdiff_t index = first < 0 ? first + std::ssize(m_entries) : first;
    if (!MORVANE_VERIFY(index >= 0 && index + 1 < std::ssize(m_entries), "arg")) return false;

    const auto entry = m_entries.begin() + index;
    auto merged = entry[0]->merge(*entry[1]);
    if (!merged) return false;
    entry[0] = std::move(merged);
    m_entries.erase(entry + 1);
    m_top = size();
    return true;
}

void TransactionStack::clear() {
    if (const Transaction* newest = newestApplied()) m_bottomStateHash = newest->id();
    m_entries.clear();
    m_top = 0;
}

void TransactionStack::openGroup(std::string name) {
    if (m_openGroup) {
        ++m_openGroup->m_openCount;
        return;
    }
    m_openGroup = std::make_unique<TransactionGroup>(std::move(name));
    m_openGroup->m_openCount = 1;
    // The group has no children yet, so this only marks it as committed; perform applies each
    // child before adding it.
    m_openGroup->redo();
}

void TransactionStack::closeGroup() {
    if (!MORVANE_VERIFY(isGroupOpen(), "closeGroup underflow")) return;
    if (--m_openGroup->m_openCount != 0) return;
    // Moved out first, so that m_openGroup is null during push and canUndo, which
    // discardUnreachable asks for its log line, does not refuse because of this group.
    auto group = std::move(m_openGroup);
    if (!group->children().empty() && !isIntangible(*group)) push(std::move(group));
}

void TransactionStack::closeGroupAndRollback() {
    if (!MORVANE_VERIFY(!m_inTransaction, "closeGroupAndRollback: inTransaction?!")) return;
    if (!MORVANE_VERIFY(isGroupOpen(), "closeGroupAndRollback: there must be an open group")) return;
    --m_openGroup->m_openCount;
    if (!MORVANE_VERIFY(m_openGroup->m_openCount == 0,
                        "closeGroupAndRollback: group must be openCount==0 after closing")) {
        return;
    }
    m_openGroup->close();
    run(*m_openGroup, &Transaction::undo);
    m_openGroup.reset();
}

bool TransactionStack::run(Transaction& transaction, bool (Transaction::*step)()) {
    // The old value is put back afterwards, so a step run from within another does not clear the
    // flag while the outer one is still going.
    const bool wasInTransaction = std::exchange(m_inTransaction, true);
    const bool succeeded = (transaction.*step)();
    m_inTransaction = wasInTransaction;
    return succeeded;
}

void TransactionStack::evictOverBudget() {
    uint64_t cost = 0;
    for (const auto& entry : m_entries) {
        cost += entry->cost();
    }
    // With a budget of 10 and costs 4, 5 and 6, the sum falls from 15 to 11 to 6, and the newest
    // of the three stays.
    while (cost > m_budget) {
        cost -= m_entries.front()->cost();
        m_bottomStateHash = m_entries.front()->id();
        m_entries.pop_front();
        --m_top;
    }
}

// A run stays apart while it grows, so that each of its steps can be undone, and folds once another name ends it.
void TransactionStack::collapseSpammyRun() {
    // After A, A, A, B the two newer As merge first, then the result merges with the oldest,
    // leaving A, B. While the newest entry still bears the run's name, nothing folds.
    while (size() >= 3) {
        const Transaction& earlier = entry(size() - 3);
        const Transaction& later = entry(size() - 2);
        const bool runHasEnded = earlier.name() == later.name() && later.name() != m_entries.back()->name();
        if (!runHasEnded || !earlier.flags().has(TransactionFlag::Spammy) || !mergeAt(-3, -2)) return;
    }
}

} // namespace morvane
