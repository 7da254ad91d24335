#pragma once

#include <string>
#include <vector>

#include "engine/core/Namespaces.h"

namespace morvane {
class Transaction;
class TransactionStack;
} // namespace morvane

namespace zq {

/// A transaction's line in the undo stack's developer window: a group marks its cost ("$"), exclusiveness ("X"),
/// spamminess ("S") and flags of its own ("!"), a single step gives its name and flags.
std::string transactionDebugLine(const Transaction& transaction);

/// The window's top-level lines, top to bottom: what would be redone, the newest last to come first; the cursor line
/// ("v-cursor-^" when both undo and redo can run); then what would be undone, the first of it first.
std::vector<std::string> undoStackOutline(const TransactionStack& stack);

/// The developer window "Undo Redo Stacks". `stack` may be null.
void drawUndoRedoStacks(const TransactionStack* stack);

} // namespace zq
