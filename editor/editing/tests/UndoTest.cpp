/*
 * Drives a real editor over a node graph and checks what undo and redo bring back: the document,
 * the selection, the scope and the gizmo. Most cases record steps through short-lived groups, undo
 * them, then compare the graph with what stood there before. Passing `{}` as the group changes the
 * scope or the selection without recording it, which is how a case plays a user who moved on after
 * the step. The last cases build checkpoint steps by hand and call them out of turn to reach their
 * refusals.
 */
#include "editor/editing/tests/EditorTest.h"
#include "editor/editing/undo/EditorCheckpointXa.h"
#include "engine/entity/transaction/TransactionGroup.h"
#include "tests/support/LogCapture.h"

namespace zq {

// The checkpoint header only forward-declares this type, so the tests define it, with one field
// whose value can be followed through capture and restore.
struct GizmoState {
    int value = 0;
};

namespace {

using Undo = EditorTest;

// Needs an applied step whose last leaf is an editor checkpoint: another kind makes the reference
// cast throw. The reference points into the stack and lasts only as long as the step does.
const EditorCheckpointXa& newestStep(const Editor& editor) {
    return dynamic_cast<const EditorCheckpointXa&>(*lastLeafTransaction(editor.undoStack().newestApplied()));
}

TEST_F(Undo, TheDocumentIsModifiedExactlyWhileItDiffersFromTheStart) {
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // The temporary group commits at the end of the statement without a checkpoint, so there is no
    // step and the document stays unmodified.
    step("Nothing");
    EXPECT_FALSE(editor.hasUnsavedChanges());
    addEmptyLayer();
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_FALSE(editor.hasUnsavedChangesToFile());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
    editor.redo();
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

TEST_F(Undo, EditsThatLeftTheHistoryStillCountAsModified) {
    for (const int budget : {0, 5}) {
        restartWithUndoBudget(budget);
        for (int i = 0; i < 10; ++i)
            addEmptyLayer();
        while (editor.undo()) {
        }
        // With budget 0 the stack is cleared after each step, so nothing can be undone and all ten
        // layers stay. With budget 5 four layers stay, so six of the ten steps were still there to
        // undo. Either way the start is out of reach and the document must count as modified.
        EXPECT_EQ(children(graph.root()).size(), budget == 0 ? 10u : 4u);
        EXPECT_TRUE(editor.hasUnsavedChanges()) << budget;
    }
}

TEST_F(Undo, ARollbackLeavesNoTraceWithOrWithoutHistory) {
    // Budget 0 matters here because the stack is cleared only on commit; until then the open group
    // still holds the step that a rollback needs.
    for (const int budget : {0, 5}) {
        restartWithUndoBudget(budget);
        auto undoStep = step();
        editor.addLayer(undoStep, {});
        undoStep->rollback();
        EXPECT_TRUE(children(graph.root()).empty());
        EXPECT_FALSE(editor.hasUnsavedChanges());
    }
}

TEST_F(Undo, NestedGroupsMakeOneStepWithTheOuterNameAndTheStickyFlags) {
    {
        auto outer = step("A");
        editor.addLayer(outer, {});
        // B's temporary group joins A, whose step already exists, so B only adds its flag to that
        // step. It has closed again by the next line, which is why the refusal below counts one
        // non-exclusive group and names A.
        editor.addLayer(step("B", TransactionFlag::ContainsLayerResolutionChange), {});
        const ExpectAssertion refusal{"Failed to make an exclusive EXG. Existing excl: 0, non-excl: 1, name: A"};
        EXPECT_FALSE(step("C", TransactionFlag::Exclusive));
        EXPECT_FALSE(editor.undo());
    }
    ASSERT_EQ(stepCount(), 1u);
    EXPECT_EQ(editor.undoStack().entry(0).name(), "A");
    editor.undo();
    EXPECT_TRUE(children(graph.root()).empty());
    // The flag arrived after the step's first `redo`, so that call highlighted nothing and only
    // the undo counts.
    EXPECT_EQ(hooks.resolutionHighlights, 1);

    auto exclusive = step("D", TransactionFlag::Exclusive);
    EXPECT_FALSE(editor.canOpenXaGroup());
    // Emptying the optional destroys the group, which commits it and brings the exclusive count
    // back to 0. With both counts at 0 even an exclusive group may open.
    exclusive = {};
    EXPECT_TRUE(editor.canOpenXaGroup(true));
}

TEST_F(Undo, AnIntangibleChangeMakesNoStepAndGoesBackWithTheNextOne) {
    addEmptyLayer();
    editor.addLayer(step("Look", TransactionFlag::Intangible), {});
    EXPECT_EQ(stepCount(), 1u);
    EXPECT_EQ(children(graph.root()).size(), 2u);

    addEmptyLayer();
    ASSERT_EQ(stepCount(), 2u);
    // Three layers exist but only two steps. The second step's before is the state after the
    // first, with one layer, so undoing it takes the intangible layer away as well.
    editor.undo();
    EXPECT_EQ(children(graph.root()).size(), 1u);

    test::LogCapture log{LogLevel::Warning};
    editor.addLayer(step("Look", TransactionFlag::Intangible), {});
    // The undo above left `undoRedoThisFrame` set, so this commit warns. The message names the
    // group's first step, 'EditorCp', and not the group, 'Look'.
    EXPECT_EQ(log.count("Committing intangible 'EditorCp' right after undo/redo"), 1);
    // Stands in for the start of a new frame. Without it the next intangible commit would warn
    // again and the count would be 2.
    editor.undoRedoThisFrame = false;
    editor.addLayer(step("Look", TransactionFlag::Intangible), {});
    editor.addLayer(step("Tangible"), {});
    EXPECT_EQ(log.count("Committing intangible"), 1);
}

TEST_F(Undo, StepsShareSnapshotsAndCostOnlyWhenFormsChange) {
    const NodeRef layer = addEmptyLayer();
    const EditorCheckpointXa& added = newestStep(editor);
    EXPECT_EQ(added.cost(), 1u);
    addEmptyLayer();
    editor.undo();
    select({layer});
    // Compares pointers: the selection step must hold the very snapshot that the first step ended
    // on, not an equal copy. The undo before it made that first step the newest applied one again.
    EXPECT_EQ(newestStep(editor).before(), added.after());
    EXPECT_EQ(newestStep(editor).cost(), 0u);
}

TEST_F(Undo, ARunOfSelectionsFoldsIntoOneStep) {
    const Nodes layers{addEmptyLayer(), addEmptyLayer()};
    for (const NodeRef layer : layers)
        editor.selectNode(step("Selection", TransactionFlag::Spammy), {layer});
    editor.deleteSelected(step());
    editor.undo();
    // The first undo brings back the deleted layers with both selected. The second must clear both
    // selections at once, which it could not do if each had kept a step of its own.
    EXPECT_EQ(selection(), layers);
    editor.undo();
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(children(graph.root()), layers);
}

TEST_F(Undo, TheUserStaysInTheScopeAsFarAsItSurvives) {
    const NodeRef layer = addEmptyLayer();
    const NodeRef inner = group({layer});
    const NodeRef outer = group({inner});
    addEmptyLayer();
    // The path is set without a group, so the snapshots still hold the scope in which the steps
    // were taken.
    editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {outer}, {inner}});
    editor.selectNode({}, {layer});

    editor.undo();
    EXPECT_EQ(editor.scopeNode(), inner);
    EXPECT_EQ(selection(), Nodes{layer});
    editor.undo();
    // Undoing the outer group breaks the path at `outer`, so the user lands at the root although
    // `inner` still exists. That is the checkpoint's own scope, so its saved selection, `inner`,
    // applies.
    EXPECT_EQ(editor.scopeNode(), graph.root());
    EXPECT_EQ(selection(), Nodes{inner});
}

TEST_F(Undo, AStepTakenInAnotherScopeKeepsTheUsersScopeAndWhatTheySelectedThatIsStillThere) {
    const NodeRef stays = addEmptyLayer();
    const NodeRef leaves = addEmptyLayer();
    const NodeRef inner = group({stays});
    {
        auto undoStep = step("Move In");
        select({leaves});
        focusFromSelection(graph);
        ASSERT_EQ(editor.reparentFocusedTo(undoStep, inner), Nodes{leaves});
    }
    editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {inner}});
    editor.selectNode({}, {stays});
    editor.selectNode({}, {leaves});
    ASSERT_EQ(selection(), (Nodes{stays, leaves}));

    const test::LogCapture log;
    editor.undo();
    EXPECT_EQ(editor.scopeNode(), inner);
    // `leaves` is back under the root while the scope is still `inner`. Reselecting finds that its
    // parent is not the scope, logs that once and skips it.
    EXPECT_EQ(selection(), Nodes{stays});
    EXPECT_EQ(graph.parent(leaves), graph.root());
    EXPECT_FALSE(graph.isSelected(leaves));
    EXPECT_EQ(log.count("?! Saved selection is not at-scope"), 1);
}

TEST_F(Undo, AReselectedCopyThatTheRestoredRepetitionsNoLongerMakeIsDropped) {
    const NodeRef repeated = addEmptyLayer();
    const NodeRef plain = addEmptyLayer();
    const NodeRef inner = group({repeated, plain});
    {
        auto undoStep = step("Two copies");
        // The graph is changed directly below, which records nothing by itself, so the checkpoint
        // has to come first.
        undoStep->checkpoint();
        graph.setRepetitions(repeated, {.radialEnable = true, .radialCount = 2});
    }
    {
        auto undoStep = step("More copies");
        undoStep->checkpoint();
        graph.setRepetitions(repeated, {.radialEnable = true, .radialCount = 4});
    }
    editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {inner}});
    // Copy 3 is the last of four. After the undo the count is 2, and since 3 >= 2 the saved
    // element is passed over without a log line.
    editor.selectNode({}, {repeated, 3});
    editor.selectNode({}, {plain});
    ASSERT_EQ(selection(), (Nodes{repeated, plain}));

    editor.undo();
    ASSERT_EQ(editor.scopeNode(), inner);
    EXPECT_EQ(graph.getRepetitions(repeated).copyCount(), 2);
    EXPECT_EQ(selection(), Nodes{plain});
}

// In the checkpoint's own scope the gizmo returns into the selection that it was taken with; in another scope it
// returns before what the user had selected there is put back.
TEST_F(Undo, TheGizmoReturnsBeforeTheSelectionOfAScopeThatTheStepWasNotTakenIn) {
    size_t gizmoRestores = 0;
    std::vector<Nodes> selectedAtRestore;
    // The capture must not be null, because a checkpoint without a gizmo never reaches the restore
    // hook.
    hooks.captureGizmo = [&] { return std::make_shared<GizmoState>(); };
    hooks.restoreGizmo = [&](const GizmoState&) {
        ++gizmoRestores;
        selectedAtRestore.push_back(selection());
    };
    const NodeRef stays = addEmptyLayer();
    const NodeRef inner = group({stays});
    {
        auto undoStep = step("Move");
        select({inner});
        graph.setLocalPose(inner, at(1));
    }
    editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {inner}});
    editor.selectNode({}, {stays});
    ASSERT_EQ(selection(), Nodes{stays});

    editor.undo();
    ASSERT_EQ(editor.scopeNode(), inner);
    // Only the undo restores. The step's first `redo` merely noted the state, so it did not call
    // the hook.
    ASSERT_EQ(gizmoRestores, 1u);
    EXPECT_EQ(selectedAtRestore.back(), Nodes{}) << "the gizmo came back after the user's selection";
    EXPECT_EQ(selection(), Nodes{stays});

    editor.setScopePath({}, {{graph.wuji()}, {graph.root()}});
    editor.redo();
    ASSERT_EQ(gizmoRestores, 2u);
    EXPECT_EQ(selectedAtRestore.back(), Nodes{inner}) << "in its own scope the gizmo returns into its selection";
}

TEST_F(Undo, TheGizmoReturnsWithEachStep) {
    // Declared before the editor that points to it, so that it outlives that editor.
    struct GizmoHooks : EditorHooks {
        GizmoState gizmo;
        std::shared_ptr<const GizmoState> captureGizmoState() override { return std::make_shared<GizmoState>(gizmo); }
        void restoreGizmoState(const GizmoState& state) override { gizmo = state; }
    } tools;
    Editor withTools(graph, &tools);
    withTools.newDocument();
    {
        auto undoStep = EditorXaGroup::open(withTools, "Move");
        undoStep->checkpoint();
        // Only the gizmo changes. The before state was captured with 0 at the checkpoint and the
        // after state takes 7 when the group closes.
        tools.gizmo.value = 7;
    }
    withTools.undo();
    EXPECT_EQ(tools.gizmo.value, 0);
    withTools.redo();
    EXPECT_EQ(tools.gizmo.value, 7);
}

// A step that the stack drives out of turn refuses and changes nothing; one undone before it was closed first takes
// the present state, so that its redo comes back to it.
TEST_F(Undo, AStepRefusesWhatItsStateForbidsAndTakesTheStateItWasNeverClosedOn) {
    const NodeRef layer = addEmptyLayer();
    // Built by hand and never put on the stack, so nothing closes it and `after` stays null until
    // `undo` fills it in.
    EditorCheckpointXa unclosed(editor, "EditorCp", {});
    ASSERT_TRUE(unclosed.redo());
    EXPECT_EQ(unclosed.before(), newestStep(editor).after());
    graph.setHidden(layer, true);
    {
        // The number is the state's position in the enum: 1 is Done, and the 2 further down is
        // Undone.
        const ExpectAssertion refusal{"Bad state 1", 1};
        EXPECT_FALSE(unclosed.redo());
    }
    EXPECT_TRUE(graph.isHidden(layer));
    {
        const ExpectAssertion missing{"current m_after should have been filled in", 1};
        // Undo captures the hidden layer as the after state before it restores, which is what lets
        // the last `redo` hide the layer again.
        EXPECT_TRUE(unclosed.undo());
    }
    EXPECT_FALSE(graph.isHidden(layer));
    {
        const ExpectAssertion refusal{"Bad state 2", 1};
        EXPECT_FALSE(unclosed.undo());
    }
    EXPECT_FALSE(graph.isHidden(layer));
    EXPECT_TRUE(unclosed.redo());
    EXPECT_TRUE(graph.isHidden(layer));

    const ExpectAssertion otherClass{"Merging zq::EditorCheckpointXa with morvane::TransactionGroup", 1};
    EXPECT_EQ(unclosed.merge(TransactionGroup("Group")), nullptr);
}

TEST_F(Undo, AStepAfterOneOfAnotherKindTakesItsOwnBefore) {
    struct Marker final : Transaction {
        Marker() : Transaction("Marker") {}
        bool undo() override { return true; }
        bool redo() override { return true; }
    };
    addEmptyLayer();
    const EditorCheckpointStateRef earlier = newestStep(editor).after();
    editor.undoStack().perform(std::make_unique<Marker>());

    test::LogCapture log{LogLevel::Severe};
    EditorCheckpointXa next(editor, "EditorCp", {});
    ASSERT_TRUE(next.redo());
    EXPECT_EQ(log.count("Expected zq::EditorCheckpointXa, not "), 1);
    ASSERT_TRUE(next.before());
    // The marker is not an editor step and has no state to share, so the next step captures
    // afresh. The content may be equal, but the pointer must differ.
    EXPECT_NE(next.before(), earlier);
}

} // namespace
} // namespace zq
