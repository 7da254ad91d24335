#include "editor/host/UndoStackWindow.h"

#include <imgui.h>

#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

/// How far a single step's line is set in, in pixels.
constexpr float kLeafIndent = 12;

/// "{Intangible,Spammy}", leaving out `hidden`.
std::string flagsText(TransactionFlags flags, TransactionFlags hidden = {}) {
    return formatEnumFlags(flags.bits() & ~hidden.bits(), enumTable<TransactionFlag>());
}

std::string cursorLine(const TransactionStack& stack) {
    return fmt::format("{}-cursor-{}", stack.canUndo() ? "v" : "-", stack.canRedo() ? "^" : "-");
}

void drawTransaction(const Transaction& transaction) {
    const auto* group = dynamic_cast<const TransactionGroup*>(&transaction);
    if (!group) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kLeafIndent);
        ImGui::TextUnformatted(transactionDebugLine(transaction).c_str());
        return;
    }
    const bool open = ImGui::TreeNode(group, "%s", "");
    ImGui::SameLine();
    ImGui::TextUnformatted(transactionDebugLine(transaction).c_str());
    if (!open) return;
    for (const std::unique_ptr<Transaction>& child : group->children())
        drawTransaction(*child);
    ImGui::TreePop();
}

} // namespace

std::string transactionDebugLine(const Transaction& transaction) {
    const auto* group = dynamic_cast<const TransactionGroup*>(&transaction);
    if (!group) return fmt::format("{} {}", transaction.name(), flagsText(transaction.flags()));
    const TransactionFlags combined = group->flags();
    const TransactionFlags marked = TransactionFlag::Exclusive | TransactionFlag::Spammy;
    const std::string rest = flagsText(combined, marked);
    return fmt::format("{}{}{} {} {} {}", group->cost() != 0 ? "$" : " ",
                       combined.has(TransactionFlag::Exclusive) ? "X" : " ",
                       combined.has(TransactionFlag::Spammy) ? "S" : " ", group->name(), rest == "{}" ? "" : rest,
                       group->Transaction::flags() != TransactionFlags() ? "!" : " ");
}

std::vector<std::string> undoStackOutline(const TransactionStack& stack) {
    std::vector<std::string> lines;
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
        drawTransaction(*group);
    else
        ImGui::TextUnformatted("n/a");
    ImGui::Columns(1);
    ImGui::Separator();
    for (size_t index = stack->size(); index-- > stack->top();)
        drawTransaction(stack->entry(index));
    ImGui::TextUnformatted(cursorLine(*stack).c_str());
    for (size_t index = stack->top(); index-- > 0;)
        drawTransaction(stack->entry(index));
}

} // namespace zq
