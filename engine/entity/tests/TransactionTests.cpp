/*
 * Checks the transaction stack: grouping, merging, eviction, failure and the hash that names the
 * document's state. The document is a list of integers and each step appends to it, so a step
 * undone or redone out of turn either fails or leaves a list that no longer matches. The fixture
 * performs steps alone or inside a named group, then compares the document, the number of entries
 * and the hash. A final randomised test runs the stack beside a simple list of snapshots and
 * requires both to agree after every action.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "engine/entity/transaction/TransactionStack.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

using enum TransactionFlag;
using test::ExpectAssertion;
using Document = std::vector<int>;

/// Appends values. Its undo fails unless they are the document's last, which exposes any step run out of order.
class Append : public Transaction {
public:
    Append(Document& document, Document values, TransactionFlags flags = {})
        : Transaction("Append", flags), m_document(document), m_values(std::move(values)) {}

    // The stack also calls this when a step is first performed; constructing the step leaves the
    // document alone.
    bool redo() override {
        if (failRedo) return false;
        m_document.insert(m_document.end(), m_values.begin(), m_values.end());
        setCommitted(true);
        return true;
    }
    bool undo() override {
        // The size has to be checked first, since the comparison below reads as many values from
        // the document as the step holds.
        if (failUndo || m_document.size() < m_values.size()) return false;
        if (!std::equal(m_values.rbegin(), m_values.rend(), m_document.rbegin())) return false;
        m_document.resize(m_document.size() - m_values.size());
        setCommitted(false);
        return true;
    }
    // With a cost of 1 for each step, a stack's budget can be read as a number of steps.
    uint64_t cost() const override { return 1; }
    std::unique_ptr<Transaction> merge(const Transaction& next) const override {
        // Has to come before the cast below, which relies on `next` being an `Append`.
        if (!isSameClassAs(next)) return nullptr;
        auto merged = std::make_unique<Append>(m_document, m_values);
        const Document& more = static_cast<const Append&>(next).m_values;
        merged->m_values.insert(merged->m_values.end(), more.begin(), more.end());
        // `merged` was built without flags and uncommitted; this fills in both, and the id. On
        // failure the half-finished step is dropped.
        return mergeFlagsInto(*merged, *this, next) ? std::move(merged) : nullptr;
    }

    bool failRedo = false;
    bool failUndo = false;

private:
    Document& m_document;
    Document m_values;
};

class Transactions : public testing::Test {
protected:
    // The stack owns the step, so the reference is good only while the stack keeps it; merging or
    // evicting the entry ends that.
    Append& append(int value, TransactionFlags flags = {}) {
        auto step = std::make_unique<Append>(document, Document{value}, flags);
        Append& result = *step;
        stack.perform(std::move(step));
        return result;
    }
    // A bare step is always called "Append", so the group is what gives the entry its name. The
    // flags go to the child and count for the entry through its group.
    void edit(const std::string& name, int value, TransactionFlags flags = {}) {
        stack.openGroup(name);
        append(value, flags);
        stack.closeGroup();
    }

    // Steps hold a reference to the document, so it is declared before the stack and outlives it.
    Document document;
    TransactionStack stack{50};
};

TEST(TransactionFlags, OnlyResolutionChangeAndExclusiveSurviveFromOneSide) {
    // `Exclusive` is on one side only and survives; `Intangible` stays because both sides have it.
    // In the second case the three flags of the left side are all lost.
    EXPECT_EQ((Intangible | Exclusive).mergedWith(Intangible), Intangible | Exclusive);
    EXPECT_EQ((Spammy | SquashToPrevious | Intangible).mergedWith(ContainsLayerResolutionChange),
              TransactionFlags(ContainsLayerResolutionChange));
}

TEST_F(Transactions, EvictedHistoryStillCountsAsAChange) {
    const int64_t fresh = stack.getStateHash();
    // Ids are never negative, so -1 cannot be mistaken for the state that a step leaves.
    EXPECT_EQ(fresh, -1);
    int64_t afterNine = 0;
    for (int step = 1; step <= 60; ++step) {
        edit("Stroke", step);
        if (step == 9) afterNine = stack.getStateHash();
    }
    // The stack trims down to the budget before it adds a step, so 50 old steps and the new one
    // remain. Steps 1 to 9 are gone and can no longer be undone.
    ASSERT_EQ(stack.size(), 51u);
    while (stack.canUndo()) {
        ASSERT_TRUE(stack.undo());
    }
    EXPECT_EQ(document, (Document{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Undoing all that is left does not return to the fresh state: the hash still names step 9,
    // the last one evicted.
    EXPECT_EQ(stack.getStateHash(), afterNine);

    stack.redo();
    const int64_t afterTen = stack.getStateHash();
    // Clearing drops the history but not the document, so the hash must stay that of step 10.
    stack.clear();
    EXPECT_FALSE(stack.canUndo() || stack.canRedo());
    EXPECT_EQ(stack.getStateHash(), afterTen);
}

TEST_F(Transactions, ASpammyRunFoldsOnceAnotherNameFollows) {
    for (int value : {1, 2, 3}) {
        edit("Selection", value, Spammy);
    }
    // The run is not folded while it may still go on; the entry with another name is what triggers
    // it.
    EXPECT_EQ(stack.size(), 3u);
    edit("Move", 4);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.entry(0).name(), "Selection");
    stack.undo();
    EXPECT_EQ(document, (Document{1, 2, 3}));
    stack.undo();
    EXPECT_EQ(document, Document{});
}

TEST_F(Transactions, AMergedEntryKeepsTheNameOfTheStateThatItLeaves) {
    // The run of selections folds once the move follows; its newest step's state is the one that the fold leaves.
    edit("Selection", 1, Spammy);
    edit("Selection", 2, Spammy);
    const int64_t selected = stack.getStateHash();
    edit("Move", 3);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_NE(stack.getStateHash(), selected);
    stack.undo();
    EXPECT_EQ(document, (Document{1, 2}));
    EXPECT_EQ(stack.getStateHash(), selected);

    // A squashed step leaves the state of the step squashed into the one before, not that one's.
    stack.redo();
    const int64_t moved = stack.getStateHash();
    edit("Nudge", 4, SquashToPrevious);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_NE(stack.getStateHash(), moved);
    EXPECT_NE(stack.getStateHash(), selected);
    // Takes back both 4 and 3, since the squashed step now belongs to the entry for the move.
    stack.undo();
    EXPECT_EQ(stack.getStateHash(), selected);
}

TEST_F(Transactions, SquashJoinsThePreviousEntryButNotOverARedoTail) {
    edit("A", 1);
    edit("B", 2, SquashToPrevious);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack.entry(0).name(), "A");
    stack.undo();
    EXPECT_EQ(document, Document{});

    // After the undo there is no applied entry to join. The call asserts, the cursor stays at 0
    // and the undone entry can still be redone.
    ExpectAssertion expected{"Illegal SquashToPrevious xa C: 1"};
    edit("C", 3, SquashToPrevious);
    EXPECT_EQ(stack.top(), 0u);
    EXPECT_TRUE(stack.canRedo());
}

TEST_F(Transactions, IntangibleEntriesGoWithTheStepAboveThem) {
    append(1);
    append(2, Intangible);
    append(3, Intangible);
    append(4);
    // Undoes 4 together with the intangible 3 and 2 beneath it. The redo brings all three back.
    stack.undo();
    EXPECT_EQ(document, Document{1});
    stack.redo();
    EXPECT_EQ(document, (Document{1, 2, 3, 4}));

    // No tangible step follows 5, so once it is undone there is nothing for redo to reach.
    append(5, Intangible);
    stack.undo();
    EXPECT_FALSE(stack.canRedo());

    const int64_t hash = stack.getStateHash();
    edit("Hover", 6, Intangible);
    // The hash passes over intangible entries, so such a step does not make the document read as
    // changed.
    EXPECT_EQ(stack.getStateHash(), hash);
}

TEST_F(Transactions, AGroupWhoseChildFailsLeavesTheDocumentAsItWas) {
    stack.openGroup("Four");
    append(1);
    Append& second = append(2);
    Append& third = append(3);
    append(4);
    stack.closeGroup();

    // Undo runs backwards: 4 and 3 are already taken back when 2 refuses, so both have to be
    // applied again, 3 before 4.
    second.failUndo = true;
    {
        // The inner scope ends this expectation before the next one is set up.
        ExpectAssertion expected{"Failed to undo Four"};
        EXPECT_FALSE(stack.undo());
    }
    EXPECT_EQ(document, (Document{1, 2, 3, 4}));
    EXPECT_EQ(stack.top(), 1u);

    second.failUndo = false;
    stack.undo();
    // Redo applies 1 and 2, then fails at 3, so those two must be undone again and the group stays
    // uncommitted.
    third.failRedo = true;
    ExpectAssertion expected{"Failed to redo Four"};
    EXPECT_FALSE(stack.redo());
    EXPECT_EQ(document, Document{});
    EXPECT_FALSE(stack.entry(0).isCommitted());
}

TEST_F(Transactions, MisuseAssertsAndChangesNothing) {
    stack.openGroup("Pair");
    append(1);
    append(2);
    stack.closeGroup();
    edit("Single", 3);
    append(4);

    // The entries are a group of two, a group of one and a bare step. Negative indices count from
    // the end, so (-2, -1) pairs the group of one with the bare step, whose classes differ. Index
    // 3 is past the end, and (-1, 0) names the last entry and the first, which are not in
    // sequence.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Cannot redo", [&] { stack.redo(); }},
        {"closeGroup underflow", [&] { stack.closeGroup(); }},
        {"there must be an open group", [&] { stack.closeGroupAndRollback(); }},
        {"Pushing null transaction", [&] { stack.perform(nullptr); }},
        {"Merging size 2 1", [&] { stack.mergeAt(0, 1); }},
        {"TransactionGroup with ", [&] { stack.mergeAt(-2, -1); }},
        {"arg", [&] { stack.mergeAt(2, 3); }},
        {"arg", [&] { stack.mergeAt(-1, 0); }},
    };
    for (const auto& [message, misuse] : cases) {
        ExpectAssertion expected{message};
        misuse();
        EXPECT_EQ(stack.top(), 3u) << message;
        EXPECT_EQ(document, (Document{1, 2, 3, 4})) << message;
    }
}

TEST_F(Transactions, ANestedRollbackOnlyEndsItsLevel) {
    stack.openGroup("Outer");
    stack.openGroup("Inner");
    append(1);
    ExpectAssertion expected{"must be openCount==0"};
    stack.closeGroupAndRollback();
    // While a group is open the hash is -2, which no id can equal either.
    EXPECT_EQ(stack.getStateHash(), -2);
    // Closes the outer group. Step 1 survived the inner rollback, so it ends up in the entry.
    stack.closeGroup();
    EXPECT_EQ(stack.entry(0).name(), "Outer");
    EXPECT_EQ(document, Document{1});
}

TEST_F(Transactions, TheLastLeafFollowsOnlyLastChildren) {
    TransactionGroup outer{"Outer"};
    EXPECT_EQ(lastLeafTransaction(nullptr), nullptr);
    EXPECT_EQ(lastLeafTransaction(&outer), nullptr);
    outer.add(std::make_unique<Append>(document, Document{1}));
    outer.add(std::make_unique<TransactionGroup>("Inner"));
    // The last child is an empty group. The search does not fall back on the step before it.
    EXPECT_EQ(lastLeafTransaction(&outer), nullptr);

    auto& inner = static_cast<TransactionGroup&>(*outer.lastChild());
    inner.add(std::make_unique<Append>(document, Document{2}));
    inner.add(std::make_unique<Append>(document, Document{3}));
    EXPECT_EQ(lastLeafTransaction(&outer), inner.lastChild());
}

/// The history as a plain list of the documents that undo and redo can reach.
struct SnapshotList {
    void record(const Document& document, size_t edits, size_t budget) {
        // A new edit discards the states that redo could have reached.
        states.resize(cursor + 1);
        const auto cost = [&] {
            size_t sum = 0;
            // The oldest state is only a starting point: no step leading to it is left to undo, so
            // its edits do not count.
            for (size_t i = 1; i < states.size(); ++i) {
                sum += states[i].edits;
            }
            return sum;
        };
        // Trimming comes before the new state is added, so even a budget of 0 leaves one step to
        // undo. It cannot empty the list, because a single state costs nothing.
        while (cost() > budget) {
            states.erase(states.begin());
        }
        states.push_back({document, edits});
        cursor = states.size() - 1;
    }

    struct State {
        Document document;
        size_t edits = 0;
    };
    // One default state, the empty document, and not a list holding the value 1.
    std::vector<State> states{1};
    size_t cursor = 0;
};

TEST(TransactionStack, RandomEditsAgreeWithAListOfSnapshots) {
    // The largest budget exceeds the number of actions, so that run never evicts. The budget is
    // also the seed, which makes each run repeatable.
    for (const size_t budget : {0, 3, 20, 10'000}) {
        std::mt19937 random(budget);
        Document document;
        TransactionStack stack{budget};
        SnapshotList model;
        Document expected;
        // The two maps together require one hash for each document and one document for each hash.
        // Each edit appends its own step number, so equal documents can only come from the same
        // edits.
        std::map<int64_t, Document> documentOfHash;
        std::map<Document, int64_t> hashOfDocument;
        int depth = 0;
        size_t pendingEdits = 0;
        const auto recordPending = [&] {
            // Edits count once the outermost group closes. A group that gathered none leaves no
            // entry, so the model must not record one either.
            if (depth == 0 && pendingEdits > 0) model.record(expected, std::exchange(pendingEdits, 0), budget);
        };

        for (int step = 0; step < 4000; ++step) {
            // The doubled names make closing and undoing twice as likely as opening and redoing,
            // which keeps nesting shallow.
            enum Action { Edit, Open, Close, CloseToo, Rollback, Undo, UndoToo, Redo, Count };
            const auto action = static_cast<Action>(random() % Count);
            if (action == Edit) {
                stack.perform(std::make_unique<Append>(document, Document{step}));
                expected.push_back(step);
                ++pendingEdits;
                recordPending();
            } else if (action == Open) {
                stack.openGroup("Group");
                ++depth;
            } else if ((action == Close || action == CloseToo) && depth > 0) {
                stack.closeGroup();
                --depth;
                recordPending();
            } else if (action == Rollback && depth == 1) {
                stack.closeGroupAndRollback();
                depth = 0;
                pendingEdits = 0;
                expected = model.states[model.cursor].document;
            } else if ((action == Undo || action == UndoToo) && stack.canUndo()) {
                ASSERT_TRUE(stack.undo());
                expected = model.states[--model.cursor].document;
            } else if (action == Redo && stack.canRedo()) {
                ASSERT_TRUE(stack.redo());
                expected = model.states[++model.cursor].document;
            }

            ASSERT_EQ(document, expected) << "budget " << budget << ", step " << step;
            ASSERT_EQ(stack.canUndo(), depth == 0 && model.cursor > 0);
            ASSERT_EQ(stack.canRedo(), depth == 0 && model.cursor + 1 < model.states.size());
            // Inside an open group the hash is the same for every document, so comparing it would
            // fail.
            if (depth > 0) continue;
            const int64_t hash = stack.getStateHash();
            // `emplace` leaves an existing entry alone and returns it, so a repeated hash is
            // compared with the document first seen under it.
            ASSERT_EQ(documentOfHash.emplace(hash, document).first->second, document);
            ASSERT_EQ(hashOfDocument.emplace(document, hash).first->second, hash);
        }
        // Makes sure that the run visited many states, as the checks above would also hold for a
        // handful.
        EXPECT_GT(documentOfHash.size(), 100u);
    }
}

} // namespace
} // namespace morvane
