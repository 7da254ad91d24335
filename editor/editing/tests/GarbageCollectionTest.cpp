/*
 * Checks when the collector removes hidden originals that have lost their last link, and layers
 * that are empty. The tests delete or add nodes, call the collector directly, and compare the
 * graph and the undo stack before and after. Collecting adds no undo step, so an undo of the step
 * before also restores what was collected.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/tests/EditorTest.h"
#include "sculpt/volume/runtime/SculptLayer.h"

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
    // While a link still shows the original, collecting must leave it alone.
    editor.collectGarbage(false);
    ASSERT_TRUE(graph.contains(original));

    select({shown});
    editor.deleteSelected(step("Delete"));
    // Counted after the deletion and before the collection, so that a step added by the collector
    // would show.
    const size_t steps = stepCount();
    EXPECT_TRUE(graph.contains(original));
    editor.collectGarbage(false);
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
    // Undoing the extra sphere leaves something to redo, which alone must hold the collector back.
    ASSERT_TRUE(editor.undo());
    editor.collectGarbage(false);
    EXPECT_TRUE(graph.contains(original));
    ASSERT_TRUE(editor.redo());

    {
        // The group closes at the end of this block, and the same call then succeeds.
        std::optional<EditorXaGroup> exclusive = step("Stroke", TransactionFlag::Exclusive);
        ASSERT_TRUE(editor.isExclusiveGroupOpen());
        editor.collectGarbage(false);
        EXPECT_TRUE(graph.contains(original));
    }
    editor.collectGarbage(false);
    EXPECT_FALSE(graph.contains(original));
}

TEST_F(GarbageCollection, EmptyLayersGoTheSelectedOnlyWhenAskedAndNeverOneThatCouldNotBeRead) {
    const NodeRef full = addSphere(), empty = addEmptyLayer(), chosen = addEmptyLayer(), unread = addEmptyLayer();
    // This layer holds nothing either, but its emptiness means a failed read, so both calls below
    // must spare it.
    graph.getForm(unread).tryGet()->layer->markUnreadable();
    select({chosen});
    settle();
    const size_t steps = stepCount();

    editor.collectGarbage(false);
    EXPECT_FALSE(graph.contains(empty));
    EXPECT_EQ(children(graph.root()), (Nodes{full, chosen, unread}));
    // With the flag set, the selected empty layer goes as well; the first call passed it over.
    editor.collectGarbage(true);
    EXPECT_EQ(children(graph.root()), (Nodes{full, unread}));
    EXPECT_EQ(stepCount(), steps);
    // Undoing the step before brings back what went with it.
    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(graph.contains(chosen));
}

} // namespace
} // namespace zq
