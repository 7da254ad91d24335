#pragma once

#include <span>
#include <vector>

#include "engine/entity/transaction/Transaction.h"

namespace morvane {

/// A step made of other steps. It undoes and redoes all of them or, when one fails, none.
class TransactionGroup final : public Transaction {
public:
    explicit TransactionGroup(std::string name) : Transaction(std::move(name)) {}

    void add(std::unique_ptr<Transaction> child);
    /// Oldest first.
    std::span<const std::unique_ptr<Transaction>> children() const { return m_children; }
    Transaction* lastChild() const { return m_children.empty() ? nullptr : m_children.back().get(); }
    /// How many nested opens the stack still has to see closed; 0 once finished, -1 if never opened.
    int openCount() const { return m_openCount; }

    void close() override;
    /// Only finished groups of one child each merge.
    std::unique_ptr<Transaction> merge(const Transaction& next) const override;
    uint64_t cost() const override;
    /// A tree node on the group's line, which opens onto its children's.
    void drawDebug() const override;
    TransactionFlags flags() const override;
    bool undo() override;
    bool redo() override;

private:
    friend class TransactionStack;

    int m_openCount = -1;
    std::vector<std::unique_ptr<Transaction>> m_children;
};

/// The newest single step inside `transaction`, following the last child of each group. Null for null, and when the
/// path meets an empty group.
Transaction* lastLeafTransaction(Transaction* transaction);

} // namespace morvane
