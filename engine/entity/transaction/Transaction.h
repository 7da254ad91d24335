#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/entity/transaction/TransactionFlags.h"

namespace morvane {

/// One undoable step.
class Transaction {
public:
    explicit Transaction(std::string name, TransactionFlags flags = {});
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    virtual ~Transaction() = default;

    /// Called when the step is recorded, and before a rollback undoes it. A subclass captures its final state here.
    virtual void close() { m_closed = true; }
    /// A step that stands for this one followed by `next`, or null when the two cannot merge.
    virtual std::unique_ptr<Transaction> merge(const Transaction& next) const { return nullptr; }
    /// What the step counts against the stack's budget.
    virtual uint64_t cost() const { return 0; }
    /// Draws the step's line in the undo stack's developer window.
    virtual void drawDebug() const;
    virtual TransactionFlags flags() const { return m_flags; }
    virtual bool undo() = 0;
    virtual bool redo() = 0;

    const std::string& name() const { return m_name; }
    /// Names the state that the step leaves, and is never negative. Each step takes a new one, except that a merged
    /// step takes the one of the later step that it stands for, since it leaves the same state.
    int64_t id() const { return m_id; }
    TransactionFlags storedFlags() const { return m_flags; }
    void setFlags(TransactionFlags flags) { m_flags = flags; }
    bool isClosed() const { return m_closed; }
    /// Whether the step's effect is applied.
    bool isCommitted() const { return m_committed; }
    bool isAutosaved() const { return m_autosaved; }
    void markAutosaved() { m_autosaved = true; }

protected:
    /// A subclass calls this when its undo or redo succeeds.
    void setCommitted(bool committed) { m_committed = committed; }

    /// The check that opens every merge; asserts when `next` is of another class than this.
    bool isSameClassAs(const Transaction& next) const;
    /// Gives `result` the merged flags and `b`'s id, and marks it closed and committed; asserts unless both `a` and `b`
    /// are so.
    static bool mergeFlagsInto(Transaction& result, const Transaction& a, const Transaction& b);

private:
    std::string m_name;
    int64_t m_id;
    TransactionFlags m_flags;
    bool m_closed = false;
    bool m_committed = false;
    bool m_autosaved = false;
};

/// A transaction's line in the undo stack's developer window: a group marks its cost ("$"), exclusiveness ("X"),
/// spamminess ("S") and flags of its own ("!"), a single step gives its name and flags.
std::string transactionDebugLine(const Transaction& transaction);

} // namespace morvane
