/*
 * Shows a transaction stack as lines of text or as a window, in both from the highest index down
 * with a cursor line between. top() divides the entries: those from it up to size() can be redone,
 * those below it undone.
 */
#include "editor/host/UndoStackWindow.h"

#include <imgui.h>

#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

// With something to undo and nothing to redo this gives "v-cursor--".
std::string cursorLine(const TransactionStack& stack) {
    return fmt::format("{}-cursor-{}", stack.canUndo() ? "v" : "-", stack.canRedo() ? "^" : "-");
}

} // namespace

std::vector<std::string> undoStackOutline(const TransactionStack& stack) {
    std::vector<std::string> lines;
    // The test compares before it decrements: with size 5 and top 3 the body sees 4, then 3. The
    // loop below can so reach index 0 with an unsigned counter.
    for (size_t index = stack.size(); index-- > stack.top();)
        lines.push_back(transactionDebugLine(stack.entry(index)));
    lines.push_back(cursorLine(stack));
    for (size_t index = stack.top(); index-- > 0;)
        lines.push_back(transactionDebugLine(stack.entry(index)));
    return lines;
}

void drawUndoRedoStacks(const TransactionStack* stack) {
    if (!stack) {
        ImGui::TextUnformatted("Null stack");
        return;
    }
    ImGui::Separator();
    ImGui::Columns(2, "undoredocol", true);
    ImGui::TextUnformatted("Open Transaction:");
    ImGui::NextColumn();
    if (const TransactionGroup* group = stack->currentGroup())
        group->drawDebug();
    else
        ImGui::TextUnformatted("n/a");
    ImGui::Separator();
    // Back to one column, or the cursor line and the entries would be laid out in the two cells
    // above.
    ImGui::Columns(1);
    for (size_t index = stack->size(); index-- > stack->top();)
        stack->entry(index).drawDebug();
    ImGui::TextUnformatted(cursorLine(*stack).c_str());
    for (size_t index = stack->top(); index-- > 0;)
        stack->entry(index).drawDebug();
}

} // namespace zq
