#pragma once

#include <string>
#include <vector>

#include "engine/core/Namespaces.h"

namespace morvane {
class Transaction;
class TransactionStack;
} // namespace morvane

namespace zq {

/// The window's top-level lines, top to bottom: what would be redone, the newest last to come first; the cursor line
/// ("v-cursor-^" when both undo and redo can run); then what would be undone, the first of it first.
std::vector<std::string> undoStackOutline(const TransactionStack& stack);

/// The developer window "Undo Redo Stacks". `stack` may be null.
void drawUndoRedoStacks(const TransactionStack* stack);

} // namespace zq
