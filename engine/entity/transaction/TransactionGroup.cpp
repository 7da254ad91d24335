/*
 * Treats a list of child steps as one step that is applied, reverted, merged and costed as a
 * whole. Children are kept oldest first: redo walks them in that order and undo in reverse, and a
 * failure midway puts back what had already changed. TransactionStack counts the nested opens in
 * m_openCount, and merge accepts only groups where that count has come back to 0.
 */
#include "engine/entity/transaction/TransactionGroup.h"

#include <imgui.h>

#include "engine/core/Assert.h"

namespace morvane {

void TransactionGroup::add(std::unique_ptr<Transaction> child) {
    if (!MORVANE_VERIFY(!isClosed(), "Cannot add transactions to a closed group")) return;
    m_children.push_back(std::move(child));
}

void TransactionGroup::close() {
    if (isClosed()) return;
    for (const auto& child : m_children) {
        child->close();
    }
    Transaction::close();
}

std::unique_ptr<Transaction> TransactionGroup::merge(const Transaction& next) const {
    if (!isSameClassAs(next)) return nullptr;
    const auto& nextGroup = static_cast<const TransactionGroup&>(next);

    auto merged = std::make_unique<TransactionGroup>(name());
    if (!mergeFlagsInto(*merged, *this, next)) return nullptr;
    if (!MORVANE_VERIFY(m_openCount == 0 && nextGroup.m_openCount == 0, "Merging open group")) return nullptr;
    // Marks the result as finished, so that it can be merged again with the next group of a run.
    merged->m_openCount = 0;
    if (!MORVANE_VERIFY(m_children.size() == 1 && nextGroup.m_children.size() == 1, "Merging size {} {}",
                        m_children.size(), nextGroup.m_children.size())) {
        return nullptr;
    }

    auto child = m_children.front()->merge(*nextGroup.m_children.front());
    if (!child) return nullptr;
    merged->m_children.push_back(std::move(child));
    return merged;
}

void TransactionGroup::drawDebug() const {
    // The address serves as the ImGui ID, which keeps groups with equal lines apart. TreePop may
    // only follow a TreeNode that returned true.
    const bool open = ImGui::TreeNode(this, "%s", "");
    ImGui::SameLine();
    ImGui::TextUnformatted(transactionDebugLine(*this).c_str());
    if (!open) return;
    for (const std::unique_ptr<Transaction>& child : m_children)
        child->drawDebug();
    ImGui::TreePop();
}

uint64_t TransactionGroup::cost() const {
    uint64_t sum = 0;
    for (const auto& child : m_children) {
        sum += child->cost();
    }
    return sum;
}

TransactionFlags TransactionGroup::flags() const {
    // Both front() and subspan(1) below need at least one child.
    if (m_children.empty()) return {};
    TransactionFlags combined = m_children.front()->storedFlags();
    for (const auto& child : children().subspan(1)) {
        combined = combined.mergedWith(child->flags());
    }
    return combined;
}

bool TransactionGroup::undo() {
    for (size_t applied = m_children.size(); applied > 0; --applied) {
        if (m_children[applied - 1]->undo()) continue;
        // `applied` counts the child that failed, so the span holds just the newer ones. With A,
        // B, C and a failure in B it is 2, and only C is redone.
        for (const auto& undone : children().subspan(applied)) {
            undone->redo();
        }
        return false;
    }
    setCommitted(false);
    return true;
}

bool TransactionGroup::redo() {
    for (size_t applied = 0; applied < m_children.size(); ++applied) {
        if (m_children[applied]->redo()) continue;
        // If C fails after A and B, `applied` is 2, and B is undone before A.
        while (applied > 0) {
            m_children[--applied]->undo();
        }
        return false;
    }
    setCommitted(true);
    return true;
}

Transaction* lastLeafTransaction(Transaction* transaction) {
    while (const auto* group = dynamic_cast<const TransactionGroup*>(transaction)) {
        transaction = group->lastChild();
    }
    return transaction;
}

} // namespace morvane
