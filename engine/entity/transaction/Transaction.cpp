/*
 * Gives steps their ids, supplies the checks and bookkeeping that subclasses call when they merge,
 * and formats the line shown in the developer window. A subclass's `merge` first compares classes,
 * then builds the combined step, and last has the flags, state and id filled in from its two
 * sources.
 */
#include "engine/entity/transaction/Transaction.h"

#include <atomic>
#include <typeinfo>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/core/Assert.h"
#include "engine/core/TypeName.h"
#include "engine/entity/transaction/TransactionGroup.h"

namespace morvane {

namespace {

// Atomic, so steps created on different threads still get distinct ids.
std::atomic<int64_t> g_nextId = 0;

/// How far a single step's line is set in, in pixels.
constexpr float kLeafIndent = 12;

/// "{Intangible,Spammy}", leaving out `hidden`.
std::string flagsText(TransactionFlags flags, TransactionFlags hidden = {}) {
    return formatEnumFlags(flags.bits() & ~hidden.bits(), enumTable<TransactionFlag>());
}

} // namespace

Transaction::Transaction(std::string name, TransactionFlags flags)
    : m_name(std::move(name)), m_id(g_nextId++), m_flags(flags) {}

void Transaction::drawDebug() const {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kLeafIndent);
    ImGui::TextUnformatted(transactionDebugLine(*this).c_str());
}

std::string transactionDebugLine(const Transaction& transaction) {
    const auto* group = dynamic_cast<const TransactionGroup*>(&transaction);
    if (!group) return fmt::format("{} {}", transaction.name(), flagsText(transaction.flags()));
    const TransactionFlags combined = group->flags();
    // These two are shown as letters in front and therefore left out of the braces. A costly group
    // "Move" with `Exclusive` and `Intangible` reads "$X  Move {Intangible}".
    const TransactionFlags marked = TransactionFlag::Exclusive | TransactionFlag::Spammy;
    const std::string rest = flagsText(combined, marked);
    return fmt::format("{}{}{} {} {} {}", group->cost() != 0 ? "$" : " ",
                       combined.has(TransactionFlag::Exclusive) ? "X" : " ",
                       combined.has(TransactionFlag::Spammy) ? "S" : " ", group->name(), rest == "{}" ? "" : rest,
                       group->storedFlags() != TransactionFlags() ? "!" : " ");
}

// Compares the exact dynamic types, so a subclass of this step's class does not match either.
bool Transaction::isSameClassAs(const Transaction& next) const {
    return MORVANE_VERIFY(typeid(*this) == typeid(next), "Merging {} with {}", typeName(typeid(*this)),
                          typeName(typeid(next)));
}

// May return false with `result` partly filled in, so the caller has to discard it.
bool Transaction::mergeFlagsInto(Transaction& result, const Transaction& a, const Transaction& b) {
    result.m_flags = a.m_flags.mergedWith(b.m_flags);
    if (!MORVANE_VERIFY(a.m_closed && b.m_closed, "Merging non-closed")) return false;
    // Set directly and not through `close()`, whose override would capture the final state again.
    result.m_closed = true;
    if (!MORVANE_VERIFY(a.m_committed && b.m_committed, "Merging non-committed")) return false;
    result.m_committed = true;
    result.m_autosaved = false;
    // The merged step ends in the state that `b` ended in, which keeps its name: a document saved there and brought
    // back to it reads as saved.
    result.m_id = b.m_id;
    return true;
}

} // namespace morvane
