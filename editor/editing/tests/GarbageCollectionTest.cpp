#include "editor/editing/tests/EditorTest.h"

namespace zq {
namespace {

struct GarbageCollection : EditorTest {
    /// A linked copy of a sphere, selected, and the hidden original that it shows.
    std::pair<NodeRef, NodeRef> linkedSphere() {
        const NodeRef shown = link(addSphere());
        settle();
        return {shown, graph.linkTarget(shown)};
    }
};

TEST_F(GarbageCollection, AnOriginalGoesWithItsLastLinkInAStepThatUndoPassesOver) {
    const auto [shown, original] = linkedSphere();
    editor.collectUnusedOriginals();
    ASSERT_TRUE(graph.contains(original));

    select({shown});
    editor.deleteSelected(step("Delete"));
    const size_t steps = stepCount();
    EXPECT_TRUE(graph.contains(original));
    editor.collectUnusedOriginals();
    EXPECT_FALSE(graph.contains(original));
    EXPECT_EQ(children(graph.wuji()), Nodes{graph.root()});
    // The removal is no step of its own: undoing the deletion before it brings the original back too.
    EXPECT_EQ(editor.undoStack().size(), steps);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(children(graph.root()).size(), 1u);
    EXPECT_EQ(graph.linkCount(graph.getLastChild(graph.wuji())), 1);
    EXPECT_EQ(stepCount(), steps - 1);
}

TEST_F(GarbageCollection, NothingIsCollectedWhileThereIsSomethingToRedoOrAnExclusiveGroupIsOpen) {
    const auto [shown, original] = linkedSphere();
    select({shown});
    editor.deleteSelected(step("Delete"));
    addSphere();
    ASSERT_TRUE(editor.undo());
    editor.collectUnusedOriginals();
    EXPECT_TRUE(graph.contains(original));
    ASSERT_TRUE(editor.redo());

    {
        std::optional<EditorXaGroup> exclusive = step("Stroke", TransactionFlag::Exclusive);
        ASSERT_TRUE(editor.isExclusiveGroupOpen());
        editor.collectUnusedOriginals();
        EXPECT_TRUE(graph.contains(original));
    }
    editor.collectUnusedOriginals();
    EXPECT_FALSE(graph.contains(original));
}

} // namespace
} // namespace zq
