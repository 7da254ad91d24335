/*
 * Checks the text outline of a transaction stack while steps are performed, undone and grouped.
 * The newest step comes first: what could be redone stands above the cursor line and what could be
 * undone below it.
 */
#include <gmock/gmock.h>

#include "editor/host/UndoStackWindow.h"
#include "engine/entity/transaction/Transaction.h"
#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

using testing::ElementsAre;

// Does nothing but report success, so only names, flags and the position in the stack shape the
// outline.
struct Step final : Transaction {
    using Transaction::Transaction;
    bool undo() override { return true; }
    bool redo() override { return true; }
};

TEST(UndoStackWindow, TheCursorSitsBetweenWhatWouldBeRedoneAndWhatWouldBeUndone) {
    TransactionStack stack(1 << 20);
    EXPECT_THAT(undoStackOutline(stack), ElementsAre("--cursor--"));

    stack.perform(std::make_unique<Step>("Paint"));
    stack.perform(std::make_unique<Step>("Move", TransactionFlag::SelectionOnly));
    EXPECT_THAT(undoStackOutline(stack), ElementsAre("v-cursor--", "Move {SelectionOnly}", "Paint {}"));
    stack.undo();
    // The cursor line itself carries a "v" when there is something to undo and a "^" when there is
    // something to redo.
    EXPECT_THAT(undoStackOutline(stack), ElementsAre("Move {SelectionOnly}", "v-cursor-^", "Paint {}"));
    stack.undo();
    EXPECT_THAT(undoStackOutline(stack), ElementsAre("Move {SelectionOnly}", "Paint {}", "--cursor-^"));

    stack.openGroup("Stroke");
    stack.perform(std::make_unique<Step>("Dab", TransactionFlag::Spammy));
    // The open group isn't listed below the cursor until it is closed.
    EXPECT_THAT(undoStackOutline(stack).back(), "--cursor--");
    EXPECT_EQ(transactionDebugLine(*stack.currentGroup()),
              "  S Stroke  "
              " ");
    stack.closeGroup();
    EXPECT_THAT(undoStackOutline(stack), ElementsAre("v-cursor--", "  S Stroke   "));

    stack.perform(std::make_unique<Step>("Look", TransactionFlag::Intangible | TransactionFlag::SelectionOnly));
    // Nothing can be redone here, so entry 0 is the cursor and entry 1 the newest step.
    EXPECT_THAT(undoStackOutline(stack).at(1), "Look {Intangible,SelectionOnly}");
}

} // namespace
} // namespace zq
