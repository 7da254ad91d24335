/*
 * Raises editor signals as menus, keys and the headset would, runs frames, and compares the
 * document with the expected result: volumes, poses, boolean marks, undo depth, toasts, sounds and
 * analytics events. The shared fixture starts from an empty scope, so a test counts only the nodes
 * that it made itself. A command is normally raised and run to its end by one helper; tests that
 * must catch a job midway raise the signal themselves, run a single frame and then cancel or time
 * the job. The undo depth is read after the selection has been set and its frames have run, so
 * that a difference belongs to the command alone. Loops over cases delete or undo what they made
 * before the next case begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numbers>
#include <string_view>

#include "editor/document/forms/FormBigData.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/StartedSoundEvents.h"
#include "engine/core/EnumTable.h"
#include "engine/core/Timers.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/image/ImageFile.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace zq;

// With this radius and the distance below, a sphere measures about 0.0654 and the lens about
// 0.0205, which is 0.3125 of a sphere. The expected volumes in the boolean and merge tests are
// sums of these two.
constexpr float kRadius = 0.25f;
/// Two spheres of `kRadius` this far apart overlap in a lens.
constexpr float kApart = 0.25f;

// The exact volume. Measured volumes come from voxels, so the tests compare against it with a
// tolerance given as a share of one sphere.
double sphereVolume(double r) {
    return 4.0 / 3 * std::numbers::pi * r * r * r;
}
/// Of the lens where two spheres of radius `r` meet, `d` apart.
double lensVolume(double r, double d) {
    // Holds for distances from 0 to 2r. At 0 it gives the whole sphere, at 2r nothing; beyond that
    // the squared factor grows again, although the spheres no longer meet.
    return std::numbers::pi * (4 * r + d) * (2 * r - d) * (2 * r - d) / 12;
}

/// The new document's one layer, selected.
struct SelectionCommands : testing::Test, ToolsFixture {};

// Selection changes can be undone but do not count as unsaved changes. The four signals leave the
// layer unselected, selected, unselected and selected, so the one undo at the end has to go back
// to the inverted state, in which it is not selected.
TEST_F(SelectionCommands, SelectingAllNoneOrTheOthersLeavesACleanDocumentClean) {
    frames(2);
    ASSERT_FALSE(editor.hasUnsavedChanges());
    const NodeRef layer = activeLayer();
    ASSERT_TRUE(layer);
    for (const Signal signal : {Signal::DeselectAll, Signal::SelectAll, Signal::InvertSelection, Signal::SelectAll}) {
        g_signals.raise(signal);
        frames(1);
        EXPECT_FALSE(editor.hasUnsavedChanges()) << enumName(signal);
    }
    EXPECT_TRUE(graph.isSelected(layer));
    ASSERT_TRUE(editor.undo());
    EXPECT_FALSE(graph.isSelected(layer));
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

// Fixture for commands on a scene that starts without layers. Tests can therefore compare the
// number of layers directly with the number of those they added.
struct SceneCommands : testing::Test, ToolsFixture {
    SceneCommands() {
        // The commands come from menus and keys; a tool in the view would give itself a layer to work on.
        pointerInView = false;
        // Without the empty layer that a new document starts with.
        editor.selectAllInScope({});
        // The starting layer has to be selected before it can be deleted. The undo stack is then
        // emptied, so that an undo in a test cannot bring that layer back.
        editor.deleteSelected({});
        editor.undoStack().clear();
        frames(1);
    }

    // Runs a command from its signal to its end. It takes a payload, so a bare signal works as
    // well as one with a value, such as ScopeOut with a depth. A test that wants to interrupt a
    // job cannot use it, because the job would be over on return.
    void raiseAndRun(SignalPayload signal) {
        g_signals.raise(signal);
        runInput();
        // The long commands end in a later frame, once their jobs have run.
        frames(3);
    }

    /// The scoping modifier goes down and up with the pointer over nothing.
    void clickOnNothing() {
        // The callback works in passes: the first finds the interaction not running and activates
        // it, the next finds it running and ends it, and after that the flag makes it return at
        // once.
        bool clicking = true;
        interactions = [&] {
            if (!clicking) return;
            arbiter.setAwake(Interaction::Scoping);
            if (!arbiter.isRunning(Interaction::Scoping))
                arbiter.activate(Interaction::Scoping, {});
            else
                arbiter.end(Interaction::Scoping), clicking = false;
        };
        frames(3);
        // The callback refers to a local variable of this function, so it must be gone before the
        // function returns.
        interactions = {};
    }
    /// Layers of the scope, in order.
    std::vector<NodeRef> layers() const {
        // Looks at the direct children of the current scope only. Groups, links and CSG trees are
        // left out, and so are layers inside a group; a test that groups its layers has to count
        // children instead.
        std::vector<NodeRef> found;
        for (const NodeRef child : children(editor.scopeNode()))
            if (graph.type(child) == NodeType::Layer) found.push_back(child);
        return found;
    }
    // Includes the marked operands, which keep their own volume after a boolean. For a subtraction
    // that makes 0.6875 of a sphere for the target and 1 for the operand.
    double totalVolume() const {
        double sum = 0;
        for (const NodeRef layer : layers())
            sum += volumeOf(layer);
        return sum;
    }
};

// Giving a role marks the selected layer and deselects it; applying then works on whatever is
// selected at that moment. In units of one sphere the targets should measure 1.6875 for union,
// 0.6875 for subtract, and 0.3125 for both intersect and split. The last two differ in the total,
// 1.3125 against 2, and in the number of layers.
TEST_F(SceneCommands, EachBooleanRoleCombinesTheMarkedLayerIntoTheSelectedOneAsOneUndoStep) {
    const double sphere = sphereVolume(kRadius), lens = lensVolume(kRadius, kApart);
    const struct {
        Signal role;
        /// Of the target and of all layers afterwards.
        double target, total;
        size_t layerCount;
    } cases[] = {
        {Signal::BooleanUnion, 2 * sphere - lens, 3 * sphere - lens, 2},
        {Signal::BooleanSubtract, sphere - lens, 2 * sphere - lens, 2},
        {Signal::BooleanIntersect, lens, sphere + lens, 2},
        // The copy of the target holds the part outside the operand.
        {Signal::BooleanSplit, lens, 2 * sphere, 3},
    };
    for (const auto& [role, target, total, layerCount] : cases) {
        const NodeRef a = addSphere({}, kRadius);
        const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
        frames(1);

        select({b});
        // The mark survives the deselection, which is what allows the target to be selected next
        // without losing the operand.
        raiseAndRun(role);
        EXPECT_FALSE(graph.isSelected(b));
        EXPECT_NE(graph.getBoolean(b), 0);
        select({a});
        frames(1);
        // Read after the target is selected and a frame has run, so that the difference below
        // counts only the apply.
        const size_t steps = editor.undoStack().top();
        raiseAndRun(Signal::BooleanApply);

        // The tolerance of 0.03 of a sphere covers the voxel error and is far below the 0.375 that
        // separates the nearest two different targets.
        EXPECT_NEAR(volumeOf(a), target, 0.03 * sphere) << enumName(role);
        EXPECT_NEAR(totalVolume(), total, 0.04 * sphere) << enumName(role);
        EXPECT_EQ(layers().size(), layerCount) << enumName(role);
        // The operand keeps its mark.
        EXPECT_EQ(editor.undoStack().top(), steps + 1) << enumName(role);
        EXPECT_NE(graph.getBoolean(b), 0);

        ASSERT_TRUE(editor.undo());
        settle();
        // One undo has to restore the target's voxels and, after a split, also remove the copy.
        // The layer count below would be 3 if the copy had been made in a step of its own.
        EXPECT_NEAR(volumeOf(a), sphere, 0.01 * sphere) << enumName(role);
        EXPECT_EQ(layers().size(), 2u);
        // Each case counts layers from zero, so the pair is removed before the next one adds its
        // own.
        editor.selectAllInScope({});
        editor.deleteSelected({});
        frames(1);
    }
}

// Several intersecting operands are united first and then intersected with the target. The right
// and left spheres are 0.5 apart, twice the radius, and meet only at a point, so intersecting with
// one after the other would leave almost nothing. The union of both gives two lenses, 0.625 of a
// sphere.
TEST_F(SceneCommands, AnIntersectionWithSeveralMarkedLayersKeepsWhatLiesInsideAnyOfThem) {
    const NodeRef target = addSphere({}, kRadius);
    // On either side of the target, each overlapping it in a lens and touching the other only at a point.
    const NodeRef right = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    const NodeRef left = addSphere(Pose::fromPosition({-kApart, 0, 0}), kRadius);
    frames(1);
    select({right, left});
    raiseAndRun(Signal::BooleanIntersect);
    select({target});
    frames(1);
    raiseAndRun(Signal::BooleanApply);
    const double sphere = sphereVolume(kRadius);
    EXPECT_NEAR(volumeOf(target), 2 * lensVolume(kRadius, kApart), 0.03 * sphere);
}

// With no target selected, a union makes its own. The marked layers stay, so three layers are
// left: two operands and the result, which carries no mark itself and takes its pose and
// resolution from the first operand.
TEST_F(SceneCommands, AUnionWithNothingSelectedGathersTheMarkedLayersInANewOneWhereTheFirstStands) {
    const Pose first = Pose::fromPosition({0, 0, 0.1f});
    const NodeRef a = addSphere(first, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0.1f}), kRadius);
    frames(1);
    select({a, b});
    raiseAndRun(Signal::BooleanUnion);
    // Giving the role already deselected both layers, and the rest of the test depends on that:
    // with a layer still selected, the apply would have a target and make no new layer.
    ASSERT_FALSE(graph.isSelected(a) || graph.isSelected(b));
    const size_t steps = editor.undoStack().top();
    raiseAndRun(Signal::BooleanApply);

    ASSERT_EQ(layers().size(), 3u);
    // The new layer comes last in the order of the scope.
    const NodeRef made = layers().back();
    EXPECT_TRUE(graph.isSelected(made));
    EXPECT_EQ(graph.getBoolean(made), 0);
    EXPECT_EQ(graph.getLocalPose(made), first);
    EXPECT_EQ(stateOf(made).resolution, stateOf(a).resolution);
    const double sphere = sphereVolume(kRadius);
    EXPECT_NEAR(volumeOf(made), 2 * sphere - lensVolume(kRadius, kApart), 0.03 * sphere);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(layers().size(), 2u);
}

// The operand b stands between a and c, 0.25 from either, so it cuts one lens out of each and both
// should be left with 0.6875 of a sphere. Nothing is selected when the apply is raised, so the
// subtraction has to find its targets by itself.
TEST_F(SceneCommands, CancelTakesEveryRoleAwayAndAnUnselectedSubtractReachesEveryVisibleLayer) {
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef c = addSphere(Pose::fromPosition({2 * kApart, 0, 0}), kRadius);
    const NodeRef hidden = addSphere(Pose::fromPosition({-kApart, 0, 0}), kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    graph.setHidden(hidden, true);
    frames(1);
    select({b});
    raiseAndRun(Signal::BooleanSubtract);
    // Without a selection the subtraction is not confined to chosen targets.
    editor.clearSelection({});
    frames(1);
    raiseAndRun(Signal::BooleanApply);
    const double cut = sphereVolume(kRadius) - lensVolume(kRadius, kApart);
    EXPECT_NEAR(volumeOf(a), cut, 0.03 * sphereVolume(kRadius));
    EXPECT_NEAR(volumeOf(c), cut, 0.03 * sphereVolume(kRadius));
    EXPECT_NEAR(volumeOf(hidden), sphereVolume(kRadius), 0.01 * sphereVolume(kRadius));

    Timers::newFrame();
    raiseAndRun(Signal::BooleanCancel);
    EXPECT_EQ(graph.getBoolean(b), 0);
    // The clearing shows in the frame's profile under its own name.
    EXPECT_TRUE(std::ranges::any_of(
        Timers::records(), [](const TimerRecord& record) { return std::string_view(record.name) == "Clear Boolean"; }));
    // One step for all four handlers: the later ones find nothing to clear.
    ASSERT_TRUE(editor.undo());
    // 2 is the mark that the subtract role had left. A single undo has to bring it back.
    EXPECT_EQ(graph.getBoolean(b), 2);
}

// The signals that give or clear a role must do nothing at all here. An empty undo step would be
// just as wrong as a mark, since the user's next undo would then seem to have no effect.
TEST_F(SceneCommands, ARoleGivenWithNothingSelectedMarksNothingAndLeavesNoUndoStep) {
    const NodeRef a = addSphere({}, kRadius);
    frames(1);
    select({});
    frames(1);
    // Read after the selection was emptied and a frame has run, so that this change is not counted
    // against the commands.
    const size_t steps = editor.undoStack().top();
    for (const Signal role : {Signal::BooleanUnion, Signal::BooleanSubtract, Signal::BooleanIntersect,
                              Signal::BooleanSplit, Signal::BooleanCancel}) {
        raiseAndRun(role);
        EXPECT_EQ(graph.getBoolean(a), 0) << enumName(role);
        EXPECT_FALSE(graph.isSelected(a)) << enumName(role);
        EXPECT_EQ(editor.undoStack().top(), steps) << enumName(role);
    }
}

// Runs the same union twice, first with an operand that makes it fail and then with a cancel
// halfway. Either way the target must get its voxels back, the undo depth must stay, and the
// operand must keep its mark, so that the user can apply again.
TEST_F(SceneCommands, AFailedOrCancelledBooleanLeavesEveryLayerAsItWasAndSaysSo) {
    const double sphere = sphereVolume(kRadius);
    for (const bool cancel : {false, true}) {
        const NodeRef a = addSphere({}, kRadius);
        const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
        // The order matters: b comes first, so the target has already been changed when the job of
        // the coarse operand fails. That makes the test cover taking a change back, and not just
        // refusing to begin.
        std::vector<NodeRef> operands{b};
        if (!cancel) {
            // Its voxels are so coarse beside the target's that resampling it would take more blocks than a level set
            // may hold, so its job fails after the first operand's has already changed the target.
            const NodeRef coarse = addSphere({}, kRadius);
            graph.setLocalPose(coarse, Pose::fromScale(1e5f));
            operands.push_back(coarse);
        }
        frames(1);
        select(operands);
        raiseAndRun(Signal::BooleanUnion);
        select({a});
        frames(1);
        const size_t steps = editor.undoStack().top();

        // Raised by hand and followed by one frame, so that the task is still listed and can be
        // cancelled. The helper would run on until the job had ended.
        g_signals.raise(Signal::BooleanApply);
        frame();
        ASSERT_EQ(coordinator->progressTasks().size(), 1u);
        if (cancel) coordinator->progressTasks().front().tracker->getCancellable().cancel();
        frames(4);
        settle();

        EXPECT_NEAR(volumeOf(a), sphere, 0.01 * sphere) << cancel;
        EXPECT_EQ(editor.undoStack().top(), steps) << cancel;
        // The abandoned step must be discarded and not merely undone. Otherwise a redo could bring
        // back the half-finished union.
        EXPECT_FALSE(editor.undoStack().canRedo()) << cancel;
        EXPECT_TRUE(coordinator->progressTasks().empty());
        // 1 is the mark of the union role.
        EXPECT_EQ(graph.getBoolean(b), 1);
        // A cancel is what the user asked for and is told as information; a failure goes to the
        // other list of toasts.
        if (cancel)
            EXPECT_EQ(hooks.infoToasts.back(), LocId("Edit.ToastBooleanCanceled"));
        else
            EXPECT_EQ(hooks.toasts.back(), LocId("Edit.ToastBooleanFail"));
        editor.selectAllInScope({});
        editor.deleteSelected({});
        frames(1);
    }
}

// The sound stands in for progress that the user had no time to see. The limit is 0.2 seconds,
// tried from both sides: 0.15 must be heard and 0.25 must not.
TEST_F(SceneCommands, ABooleanThatEndsWithinAFifthOfASecondIsHeardAndASlowerOneShowedItsProgressInstead) {
    const AudioSession session;
    ASSERT_NE(session.device(), nullptr);
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    frames(1);
    select({b});
    raiseAndRun(Signal::BooleanSubtract);
    select({a});
    frames(1);
    // The clock stands still while the jobs run, and then moves on by the time that they seem to have taken.
    frameSeconds = 0;
    // Both cases subtract the same operand from the same target. The operand keeps its mark, so
    // the second apply runs although the first has already made the cut.
    for (const auto& [seconds, heard] : {std::pair{0.15, 1L}, std::pair{0.25, 0L}}) {
        // Made anew for each case, so that the sound of the first is not counted in the second.
        const StartedSoundEvents sounds;
        g_signals.raise(Signal::BooleanApply);
        frame();
        ASSERT_EQ(coordinator->progressTasks().size(), 1u);
        // The jobs must be done before the clock moves. The input pass after the advance then
        // finds them finished, and the time that the command seems to have taken is just the value
        // of this case, however fast the machine is.
        editor.sculptLayers().waitUntilIdle();
        clock->advance(seconds);
        runInput();
        frames(2);
        EXPECT_TRUE(coordinator->progressTasks().empty()) << seconds;
        EXPECT_EQ(sounds.count(SoundEvent::TOOL_ERASE_ONESHOT), heard) << seconds;
    }
}

// The two inputs are replaced by one layer, which takes the higher of their resolutions. Taking
// the lower one would lose detail of the finer layer.
TEST_F(SceneCommands, MergeUnitesTheSelectedLayersIntoOneAtTheFinestResolution) {
    const NodeRef coarse = addSphere({}, kRadius);
    auto undoStep = step("Add fine sphere");
    const NodeRef fine = editor.addLayer(undoStep, Pose::fromPosition({kApart, 0.1f, 0}), 2 * kResolution);
    sculptSphere(undoStep, fine, {}, kRadius);
    // The step has to be closed here, because a merge does not run while a step is open.
    undoStep.reset();
    select({coarse, fine});
    frames(1);

    raiseAndRun(Signal::Merge);
    const std::vector<NodeRef> merged = layers();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_FALSE(graph.contains(coarse));
    EXPECT_FALSE(graph.contains(fine));
    EXPECT_EQ(stateOf(merged.front()).resolution, 2 * kResolution);
    const double sphere = sphereVolume(kRadius);
    // The centres differ in x and y, so the distance is the square root of 0.25² + 0.1², about
    // 0.269. The lens is then about 0.27 of a sphere, and the union about 1.73.
    const double apart = std::hypot(double(kApart), 0.1);
    EXPECT_NEAR(volumeOf(merged.front()), 2 * sphere - lensVolume(kRadius, apart), 0.03 * sphere);
    // The flag marks a layer that still waits for its first material. The merged layer has some,
    // so it must not count as new.
    EXPECT_FALSE(graph.getForm(merged.front())->isNew);

    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(graph.contains(coarse));
    EXPECT_TRUE(graph.contains(fine));
    EXPECT_EQ(layers().size(), 2u);
}

// The areas of the layers are added up per material, and the largest sum wins. Area goes with the
// radius squared: blue has 0.2² = 0.04, two small red balls have 2 × 0.1² = 0.02 and three larger
// ones 3 × 0.15² = 0.0675. The blue ball is the largest single one in both cases, so picking the
// material of the largest layer would fail the second.
TEST_F(SceneCommands, AMergedLayerTakesTheMaterialThatCoversTheMostSurfaceAmongAllItsLayers) {
    MaterialList& materials = MaterialList::makeWritable(graph.sharedMaterials());
    const MaterialHandle red = materials.addDefaultMaterial(), blue = materials.addDefaultMaterial();
    // One large blue ball beside red ones: two small red ones cover less than it, three larger ones more.
    const struct {
        int redCount;
        float redRadius;
        MaterialHandle expected;
    } cases[] = {{2, 0.1f, blue}, {3, 0.15f, red}};
    for (const auto& [redCount, redRadius, expected] : cases) {
        std::vector<NodeRef> selection = {addSphere(Pose::fromPosition({0, 0, 0.6f}), 0.2f)};
        graph.setMaterial(selection.back(), blue);
        for (int i = 0; i < redCount; ++i) {
            // The red balls stand at x = -0.4, 0 and 0.4. That is further apart than the largest
            // diameter of 0.3, so they do not overlap and no surface is lost in the union.
            selection.push_back(addSphere(Pose::fromPosition({0.4f * float(i - 1), 0, -0.4f}), redRadius));
            graph.setMaterial(selection.back(), red);
        }
        select(selection);
        frames(1);
        raiseAndRun(Signal::Merge);
        ASSERT_EQ(layers().size(), 1u) << redCount;
        EXPECT_EQ(graph.getMaterial(layers().front()), expected) << redCount;
        editor.selectAllInScope({});
        editor.deleteSelected({});
        frames(1);
    }
}

// The preview is a pose whose scale is the size of one voxel, so a resolution R shows as 1 / R. It
// is worked out from the selection alone; no job starts and no layer is made or removed.
TEST_F(SceneCommands, AMergePreviewShowsTheVoxelsOfTheMergedLayerAndChangesNothing) {
    const NodeRef coarse = addSphere({}, kRadius);
    auto undoStep = step("Add fine sphere");
    const NodeRef fine = editor.addLayer(undoStep, Pose::fromPosition({kApart, 0.1f, 0}), 2 * kResolution);
    sculptSphere(undoStep, fine, {}, kRadius);
    undoStep.reset();
    // One request is good for the frame that follows it, so each call raises the signal again. The
    // result is empty when nothing is selected.
    const auto preview = [&] {
        // The button raises it in every frame in which the pointer is over it.
        g_signals.raise(Signal::PreviewMerge);
        frame();
        return coordinator->visuals().mergedVoxels;
    };

    // A new layer between the two, with the finer one's voxels.
    select({coarse, fine});
    frames(1);
    const std::optional<Pose> between = preview();
    ASSERT_TRUE(between);
    EXPECT_FLOAT_EQ(between->scale, 1 / (2 * kResolution));
    // Halfway between the layers at x = 0 and x = 0.25, that is 0.125.
    EXPECT_NEAR(between->position.x, kApart / 2, 1e-4f);
    // The new layer itself would stand there at the scale of its scope.
    const std::optional<Pose> placement = coordinator->visuals().mergePlacement;
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->position, between->position);
    EXPECT_FLOAT_EQ(placement->scale, 1);
    // The one layer at the placement keeps its own.
    select({coarse});
    frames(1);
    const std::optional<Pose> own = preview();
    ASSERT_TRUE(own);
    // With a single layer selected, the merge would go into that layer, so the voxels shown are of
    // its own resolution and not of the doubled one from before.
    EXPECT_FLOAT_EQ(own->scale, 1 / kResolution);
    select({});
    frames(1);
    EXPECT_FALSE(preview());

    EXPECT_EQ(layers().size(), 2u);
    EXPECT_TRUE(coordinator->progressTasks().empty());
}

// The first half merges a single layer with itself: shape and position must come through as they
// were. The second half cancels a merge of two, after which both are still there and no step was
// added.
TEST_F(SceneCommands, AMergeIntoTheLayerAtThePlacementStartsFromItsDataAndACancelledOneChangesNothing) {
    const NodeRef only = addSphere(Pose::fromPosition({0.1f, 0, 0}), kRadius);
    select({only});
    frames(1);
    raiseAndRun(Signal::Merge);
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_NEAR(volumeOf(layers().front()), sphereVolume(kRadius), 0.01 * sphereVolume(kRadius));
    // The merged layer stays at x = 0.1, where the only input stood, and does not move to the
    // origin of the scope.
    EXPECT_EQ(graph.getLocalPose(layers().front()).position, Vec3(0.1f, 0, 0));

    const NodeRef other = addSphere(Pose::fromPosition({-0.5f, 0, 0}), kRadius);
    select({layers().front(), other});
    frames(1);
    const size_t steps = editor.undoStack().top();
    // A single frame starts the merge and leaves its task in the list, where it can be cancelled.
    g_signals.raise(Signal::Merge);
    frame();
    ASSERT_EQ(coordinator->progressTasks().size(), 1u);
    coordinator->progressTasks().front().tracker->getCancellable().cancel();
    frames(4);
    EXPECT_EQ(layers().size(), 2u);
    EXPECT_TRUE(graph.contains(other));
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_TRUE(coordinator->progressTasks().empty());
}

// Unlike an applied boolean, a merge also deletes its inputs. A failure therefore has to leave
// both layers in the scope besides keeping their voxels and the undo depth.
TEST_F(SceneCommands, AMergeWhoseUnionFailsLeavesEveryLayerAsItWasAndSaysSo) {
    const double sphere = sphereVolume(kRadius);
    const NodeRef fine = addSphere({}, kRadius);
    // Its voxels are so coarse beside the other's that resampling it at the merged layer's resolution would take
    // more blocks than a level set may hold.
    const NodeRef coarse = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    {
        auto undoStep = step("Grow");
        graph.setLocalPose(coarse, Pose{{}, {kApart, 0, 0}, 1e5f});
    }
    select({fine, coarse});
    frames(1);
    const size_t steps = editor.undoStack().top();

    raiseAndRun(Signal::Merge);
    settle();
    EXPECT_EQ(layers().size(), 2u);
    // Checked with assertions that end the test, because the volume below is read from this very
    // layer.
    ASSERT_TRUE(graph.contains(fine));
    ASSERT_TRUE(graph.contains(coarse));
    EXPECT_NEAR(volumeOf(fine), sphere, 0.01 * sphere);
    EXPECT_EQ(editor.undoStack().top(), steps);
    // The failed merge must not remain as an undone step that a redo could run again.
    EXPECT_FALSE(editor.undoStack().canRedo());
    EXPECT_TRUE(coordinator->progressTasks().empty());
    ASSERT_FALSE(hooks.toasts.empty());
    EXPECT_EQ(hooks.toasts.back(), LocId("Edit.ToastBooleanFail"));
}

// The merged layer begins as the data of the kept layer and the other is united into it. If the
// undo did not give back the original voxels, the kept layer would still measure 1.6875 spheres
// instead of 1.
TEST_F(SceneCommands, UndoingAMergeIntoTheLayerAtThePlacementGivesThatLayerBackItsOwnData) {
    // The one layer with symmetry decides where the merged layer stands, so the merge starts from its data.
    const NodeRef kept = addSphere(Pose::fromPosition({0.1f, 0, 0}), kRadius);
    const NodeRef other = addSphere(Pose::fromPosition({0.1f + kApart, 0, 0}), kRadius);
    {
        auto undoStep = step("Mirror");
        graph.setSymmetries(kept, {.mirrorEnable = true});
    }
    select({kept, other});
    frames(1);
    const double sphere = sphereVolume(kRadius);

    raiseAndRun(Signal::Merge);
    ASSERT_EQ(layers().size(), 1u);
    // x = 0.1 is the position of the layer with symmetry. A placement between the two layers would
    // give 0.225.
    EXPECT_EQ(graph.getLocalPose(layers().front()).position, Vec3(0.1f, 0, 0));
    EXPECT_NEAR(volumeOf(layers().front()), 2 * sphere - lensVolume(kRadius, kApart), 0.02 * sphere);

    ASSERT_TRUE(editor.undo());
    frames(2);
    ASSERT_TRUE(graph.contains(kept));
    ASSERT_TRUE(graph.contains(other));
    EXPECT_NEAR(volumeOf(kept), sphere, 0.01 * sphere);
    EXPECT_NEAR(volumeOf(other), sphere, 0.01 * sphere);
    EXPECT_EQ(layers().size(), 2u);
}

// Grouping and ungrouping are two separate steps: the first undo brings the group back, the second
// takes it away and leaves the two layers directly in the scope.
TEST_F(SceneCommands, GroupingGathersTheSelectionAndEachStepUndoes) {
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    select({a, b});
    frames(1);
    raiseAndRun(Signal::Group);
    // The children are counted here and not the layers, because the layer list does not look
    // inside a group.
    const std::vector<NodeRef> top = children(editor.scopeNode());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(graph.type(top.front()), NodeType::Group);
    EXPECT_EQ(children(top.front()).size(), 2u);

    raiseAndRun(Signal::Ungroup);
    EXPECT_EQ(layers().size(), 2u);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(children(editor.scopeNode()).size(), 1u);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(layers().size(), 2u);
}

// A group held open, as a drag of the move tool or of the gizmo holds one, keeps the grouping commands and the scope
// changes out until it is closed: they would otherwise join its step, and move what it moves in another scope.
TEST_F(SceneCommands, WhileAStepIsHeldOpenNeitherGroupingNorAScopeChangeRuns) {
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    const NodeRef inner = group({a, b});
    const NodeRef outer = group({inner});
    ASSERT_TRUE(editor.scopeIn({}, {outer}));
    ASSERT_TRUE(editor.scopeIn({}, {inner}));
    select({a, b});
    frames(1);
    // Each case has a command and a test of whether it has taken effect. The same command is run
    // twice, first under a held step, where it must do nothing, and then without one, where it
    // must work. The second run shows that the first was kept out by the step and not by a wrong
    // setup.
    const struct {
        const char* what;
        std::function<void()> command;
        std::function<bool()> done;
    } cases[] = {
        {"group", [&] { raiseAndRun(Signal::Group); }, [&] { return children(inner).size() == 1; }},
        {"scope out to a depth", [&] { raiseAndRun({Signal::ScopeOut, 1}); },
         [&] { return editor.scopePath().elements.size() == 2; }},
        {"click on nothing", [&] { clickOnNothing(); }, [&] { return editor.scopeNode() != inner; }},
    };
    for (const auto& [what, command, done] : cases) {
        SCOPED_TRACE(what);
        {
            // The step stays open until the end of this block, when its destructor closes it.
            std::optional<EditorXaGroup> held = EditorXaGroup::open(editor, "Held");
            ASSERT_TRUE(held);
            command();
            EXPECT_FALSE(done());
            EXPECT_EQ(editor.scopeNode(), inner);
        }
        // One frame passes with the step closed before the command is raised again.
        frames(1);
        command();
        EXPECT_TRUE(done()) << "once the held step is closed";
        // Among these cases only grouping leaves one child in the inner group, so this undo takes
        // the new group away and does not run for the scope changes.
        if (children(inner).size() == 1) ASSERT_TRUE(editor.undo());
        // The whole path is written out, because two of the commands leave the inner scope by a
        // different number of levels.
        editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {outer}, {inner}});
        ASSERT_EQ(editor.scopeNode(), inner);
        select({a, b});
        frames(1);
    }
}

// Duplicate puts the copy on the very place of the original and reports it in a toast; delete can
// be undone.
TEST_F(SceneCommands, HideShowDuplicateAndDeleteActOnTheSelection) {
    const NodeRef a = addSphere({}, kRadius);
    select({a});
    frames(1);
    raiseAndRun(Signal::Duplicate);
    ASSERT_EQ(layers().size(), 2u);
    EXPECT_EQ(graph.getLocalPose(layers().back()), graph.getLocalPose(a));
    EXPECT_EQ(hooks.infoToasts.back(), LocId("Message.SelectionDuplicated"));

    select({a});
    frames(1);
    raiseAndRun(Signal::Hide);
    EXPECT_TRUE(graph.isHidden(a));
    raiseAndRun(Signal::ShowAll);
    EXPECT_FALSE(graph.isHidden(a));
    // The selection is set again, so that the delete does not depend on what hiding and showing
    // left selected.
    select({a});
    frames(1);
    raiseAndRun(Signal::Delete);
    EXPECT_FALSE(graph.contains(a));
    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(graph.contains(a));
}

// Covers three outcomes of the file dialog: a picture is chosen, nothing is chosen, and the dialog
// cannot be shown. Only the first adds an image and raises the notice; the last is reported as an
// error and leaves the list as it was.
TEST_F(SceneCommands, ImportingReferenceImagesAsksForPicturesAndTellsWhereTheAddedOnesWent) {
    ScriptedDialogs dialogs;
    const Path picture{PathRoot::TempDirectory, "RefArt/Sketch.png"};
    // A real picture is written, since the import has to be able to read the chosen path.
    ASSERT_TRUE(writePng(Image({.format = PixelFormat::RGBA8, .width = 4, .height = 2}), picture).ok());
    const struct {
        std::vector<std::string> chosen;
        size_t added;
        bool notice;
    } cases[] = {{{picture.toString()}, 1, true}, {{}, 0, false}};
    for (const auto& [chosen, added, notice] : cases) {
        const size_t before = editor.refArt.refArts.size();
        // Emptied for each case, so that the check for exactly one request covers this case alone.
        dialogs.requests.clear();
        dialogs.willChoose(chosen);
        g_signals.raise(Signal::ImportRefArt);
        frame();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const FileDialogRequest& request = dialogs.requests.front();
        EXPECT_EQ(request.mode, FileDialogRequest::Mode::OpenMany);
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters.front().label, "Image (*.png,*.jpg,*.jpeg)");
        EXPECT_EQ(editor.refArt.refArts.size(), before + added);
        // The notice is itself a signal. The test looks at what is pending after the frame and
        // compares it with the action that opens the dialog.
        EXPECT_EQ(g_signals.pending(Signal::OpenImportRefArtNotice) == int32_t(DialogAction::Open), notice);
    }

    // A dialog that cannot be shown is told of, and adds nothing.
    const size_t before = editor.refArt.refArts.size();
    dialogs.willFail("zenity: No such file or directory");
    {
        const ExpectAssertion report("ZqW: Open dialog: err zenity: No such file", 1);
        g_signals.raise(Signal::ImportRefArt);
        frame();
    }
    ASSERT_EQ(dialogs.errors().size(), 1u);
    EXPECT_NE(dialogs.errors()[0].find("zenity: No such file"), std::string::npos);
    EXPECT_EQ(editor.refArt.refArts.size(), before);
}

// "Import Stamps" is among the actions that a shortcut can be given: its key asks for the files as the menu entry does.
TEST_F(SceneCommands, ImportingStampsFromAShortcutAsksForTheFilesToMakeStampsOf) {
    // Choosing nothing ends the command after its request, so the test covers how the files are
    // asked for and not how stamps are made.
    ScriptedDialogs dialogs;
    dialogs.willChoose({});
    g_signals.raise(Signal::ImportStamps);
    frame();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& request = dialogs.requests.front();
    EXPECT_EQ(request.mode, FileDialogRequest::Mode::OpenMany);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters.front().label,
              "Mesh (*.fbx, *.glb, *.gltf, *.obj, *.stl, *.usd, *.usda, *.usdz, *.usdc, *.vdb)");
}

TEST_F(SceneCommands, InTheHeadsetAPaletteClickActsEvenWhenThePaletteIsLetGoInTheSameFrame) {
    // A touch of the support trigger puts the headset's controllers in use, so the desktop pointer is not.
    SpatialSnapshot headset{.session = true, .live = true, .focused = true};
    for (VrHandInput& hand : headset.hands)
        hand.gripValid = hand.aimValid = true;
    headset.hands[0].trigger = 1;
    binder.setSpatialSnapshot(headset);
    frames(1);
    headset.hands[0].trigger = 0;
    binder.setSpatialSnapshot(headset);
    frames(1);
    // The rest relies on this: with the desktop pointer counted as in use, the headset's rule
    // about the palette would not be what is tested.
    ASSERT_FALSE(binder.isDown(NamedInput::PointerInputInUse));

    // The moments at which the palette closes, relative to the frame in which the click raises its
    // signal.
    enum class Closing { WithTheClickBeforeTheTools, AfterTheClicksFrame, AFrameBeforeTheClick };
    const struct {
        const char* name;
        Closing closing;
        size_t copies;
    } cases[] = {
        {"let go in the click's frame, before the tools ran", Closing::WithTheClickBeforeTheTools, 1},
        {"let go in the click's frame, after everything ran", Closing::AfterTheClicksFrame, 1},
        // Outside the palette the headset's user gave no command.
        {"shut a frame before the signal", Closing::AFrameBeforeTheClick, 0},
    };
    for (const auto& [name, closing, copies] : cases) {
        SCOPED_TRACE(name);
        const NodeRef a = addSphere({}, kRadius);
        select({a});
        arbiter.setAwake(Interaction::Palette);
        // The interface is named as an interaction that may run beside the palette.
        arbiter.activate(Interaction::Palette, {Interaction::Interface});
        frames(1);
        ASSERT_TRUE(arbiter.isRunning(Interaction::Palette));
        // The callback runs within the frame, so the order of its two calls decides whether the
        // palette is still open when the signal is raised. In the first case the palette is shut
        // before the click, in the second directly after it within the same callback, and in the
        // third only after the frame.
        if (closing == Closing::AFrameBeforeTheClick) {
            interactions = [&] { arbiter.end(Interaction::Palette); };
            frames(1);
            interactions = [&] { g_signals.raise(Signal::Duplicate); };
        } else if (closing == Closing::WithTheClickBeforeTheTools) {
            interactions = [&] {
                g_signals.raise(Signal::Duplicate);
                arbiter.end(Interaction::Palette);
            };
        } else {
            interactions = [&] { g_signals.raise(Signal::Duplicate); };
        }
        frames(1);
        // Removed at once, or the later frames would raise the signal again and make more copies.
        interactions = nullptr;
        // This is where the palette closes in the case that lets go after everything ran.
        arbiter.end(Interaction::Palette);
        // Read after the click's frame and before two more. The copy's step must appear after this
        // point, so the command is carried out when the palette is already shut and must remember
        // that the click came from it.
        const size_t steps = editor.undoStack().top();
        frames(2);
        EXPECT_EQ(layers().size(), 1 + copies);
        EXPECT_EQ(editor.undoStack().top(), steps + copies);

        editor.selectAllInScope({});
        editor.deleteSelected({});
        frames(1);
    }
}

// The mirror plane is x = 0 of the scope: 0.3 becomes -0.3, while y stays at 0.1. The reflection
// is held in the sign of the scale, so a second flip has to make it positive again.
TEST_F(SceneCommands, FlipMirrorsTheSelectionAcrossTheScopesPlaneAndTwiceRestoresIt) {
    const NodeRef a = addSphere(Pose::fromPosition({0.3f, 0.1f, 0}), kRadius);
    select({a});
    frames(1);
    raiseAndRun(Signal::Flip);
    const Pose flipped = graph.getLocalPose(a);
    EXPECT_NEAR(flipped.position.x, -0.3f, 1e-6f);
    EXPECT_NEAR(flipped.position.y, 0.1f, 1e-6f);
    EXPECT_LT(flipped.scale, 0);
    select({a});
    frames(1);
    raiseAndRun(Signal::Flip);
    EXPECT_NEAR(graph.getLocalPose(a).position.x, 0.3f, 1e-6f);
    EXPECT_GT(graph.getLocalPose(a).scale, 0);
}

// The poses of a group and of the nodes in it are both in the terms of the scope: the sphere keeps
// (0.3, 0.1, 0) inside a group that stands at the same point. Flipping the group's pose alone
// would therefore leave the sphere where it was, so the command has to mirror both.
TEST_F(SceneCommands, FlippingAGroupMirrorsWhatItHolds) {
    const NodeRef inner = addSphere(Pose::fromPosition({0.3f, 0.1f, 0}), kRadius);
    const NodeRef holder = group({inner}, Pose::fromPosition({0.3f, 0.1f, 0}));
    select({holder});
    frames(1);
    raiseAndRun(Signal::Flip);
    EXPECT_NEAR(graph.getLocalPose(holder).position.x, -0.3f, 1e-6f);
    const Pose flipped = graph.getLocalPose(inner);
    EXPECT_NEAR(flipped.position.x, -0.3f, 1e-6f);
    EXPECT_NEAR(flipped.position.y, 0.1f, 1e-6f);
    EXPECT_LT(flipped.scale, 0);
}

// Three presses in a row: the first removes the turn, the second the offset, and the third finds
// nothing left to do. Turn and offset are separate steps, so the one undo at the end takes back
// the move and keeps the layer turned.
TEST_F(SceneCommands, TheMoveToolsGizmoResetTurnsThenMovesTheSelectionWithItAsOneStepEach) {
    const NodeRef a = addSphere(Pose::fromPosition({0.3f, 0.1f, 0}), kRadius);
    select({a});
    coordinator->switchTool(editor, ToolName::Move);
    frames(2);
    ASSERT_EQ(toolName(), ToolName::Move);
    setPlacementMode(*toolShared().brushState, false, PlacementMode::Gizmo);
    frames(2);
    const Quat turn = quatFromAxisAngle({0, 0, 1}, 0.4f);
    // The gizmo is put on the centre of the layer with a turn of 0.4 radians. The reset then turns
    // the layer about its own centre, and its position should not change.
    toolShared().sceneFromGizmo = {turn, {0.3f, 0.1f, 0}, 1};
    const Pose before = graph.getLocalPose(a);

    const size_t steps = editor.undoStack().top();
    raiseAndRun(Signal::GizmoReset);
    // The gizmo turns back onto the scope's axes about its own centre, and the selection turns with it.
    EXPECT_NEAR(std::abs(dot(toolShared().sceneFromGizmo.rotation, Quat())), 1, 1e-6f);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "ResetByGizmo");
    const Pose turned = graph.getLocalPose(a);
    // The layer takes on the inverse of the gizmo's turn, placed before its own rotation.
    EXPECT_NEAR(std::abs(dot(turned.rotation, turn.inverse() * before.rotation)), 1, 1e-5f);
    EXPECT_NEAR(distance(turned.position, before.position), 0, 1e-5f);

    // The next press takes the gizmo to the scope's origin, and the selection along by as much.
    raiseAndRun(Signal::GizmoReset);
    EXPECT_NEAR(length(toolShared().sceneFromGizmo.position), 0, 1e-6f);
    EXPECT_EQ(editor.undoStack().top(), steps + 2);
    EXPECT_NEAR(distance(graph.getLocalPose(a).position, Vec3(0)), 0, 1e-5f);

    // On the origin and the axes a press changes nothing and is no step.
    raiseAndRun(Signal::GizmoReset);
    // Still two steps above the start, so the third press has added none.
    EXPECT_EQ(editor.undoStack().top(), steps + 2);
    ASSERT_TRUE(editor.undo());
    EXPECT_NEAR(distance(graph.getLocalPose(a).position, turned.position), 0, 1e-5f);
}

// The group and the sphere both have (0.3, 0.1, 0) in the scope's terms. The reset has to move
// both poses to the origin, since moving the group's alone would not carry the sphere along.
TEST_F(SceneCommands, TheGizmoResetMovesWhatASelectedGroupHolds) {
    const NodeRef inner = addSphere(Pose::fromPosition({0.3f, 0.1f, 0}), kRadius);
    const NodeRef holder = group({inner}, Pose::fromPosition({0.3f, 0.1f, 0}));
    select({holder});
    coordinator->switchTool(editor, ToolName::Move);
    frames(2);
    ASSERT_EQ(toolName(), ToolName::Move);
    setPlacementMode(*toolShared().brushState, false, PlacementMode::Gizmo);
    frames(2);
    toolShared().sceneFromGizmo = Pose::fromPosition({0.3f, 0.1f, 0});
    raiseAndRun(Signal::GizmoReset);
    ASSERT_NEAR(length(toolShared().sceneFromGizmo.position), 0, 1e-6f);
    EXPECT_NEAR(length(graph.getLocalPose(holder).position), 0, 1e-5f);
    EXPECT_NEAR(length(graph.getLocalPose(inner).position), 0, 1e-5f);
}

// The scope then holds a link in place of the group, while the sphere remains a child of the group
// with its pose unchanged. The link must not add the group's offset to the sphere a second time.
TEST_F(SceneCommands, LinkingASelectedGroupKeepsWhatItHoldsInPlace) {
    const NodeRef inner = addSphere(Pose::fromPosition({0.3f, 0.1f, 0}), kRadius);
    const NodeRef holder = group({inner}, Pose::fromPosition({0.3f, 0.1f, 0}));
    select({holder});
    frames(1);
    raiseAndRun(Signal::MakeLink);
    const std::vector<NodeRef> children = editor.childrenInScope(ChildFilter::All);
    ASSERT_EQ(children.size(), 1u);
    const NodeRef made = children.front();
    ASSERT_EQ(graph.type(made), NodeType::Link);
    EXPECT_EQ(graph.parent(inner), holder);
    EXPECT_NEAR(distance(graph.getLocalPose(inner).position, Vec3(0.3f, 0.1f, 0)), 0, 1e-6f);
    EXPECT_FALSE(graph.isFocused(inner));
}

// The cuboid has half sides of 0.125, hence a volume of 8 × 0.125³ = 0.015625.
TEST_F(SceneCommands, ConvertingASelectedCsgTreeLeavesALayerWithItsSolid) {
    auto undoStep = step("Add tree");
    const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
    // The step for the tree is closed before the primitive is added and the frames run.
    undoStep.reset();
    addPrimitive(tree, PrimClass::Cuboid, Vec3(0.125f));
    frames(4);
    const double solid = volumeOf(tree);
    EXPECT_NEAR(solid, 8 * 0.125 * 0.125 * 0.125, 0.03 * 8 * 0.125 * 0.125 * 0.125);
    select({tree});
    frames(1);
    raiseAndRun(Signal::ConvertToMorvane);
    ASSERT_EQ(layers().size(), 1u);
    // Compared without a tolerance, because the layer must hold the same solid that the tree had.
    // Sampling it again could shift the volume a little.
    EXPECT_EQ(volumeOf(layers().front()), solid);
    ASSERT_TRUE(editor.undo());
    // The tree is no layer, so after the undo the list is empty although the tree is back in the
    // scope.
    EXPECT_TRUE(layers().empty());
    EXPECT_TRUE(graph.contains(tree));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// A payload of 1 asks for more resolution and 0 for less. How far a step goes depends on the
// method: Legacy multiplies by √2 and Linear by 2, while a step down is tried with Cubic and
// divides by √2. The shape must keep its volume, and a single undo must restore the old resolution
// exactly.
TEST_F(SceneCommands, ResolutionStepsByTheMethodsFactorAndUndoesInOneStep) {
    const struct {
        UpresMethod method;
        int32_t payload;
        double factor;
    } cases[] = {
        {UpresMethod::Legacy, 1, std::numbers::sqrt2},
        {UpresMethod::Linear, 1, 2},
        {UpresMethod::Cubic, 0, 1 / std::numbers::sqrt2},
    };
    // The method is a setting outside the fixture. It is put back at the end so that later tests
    // start from the same one.
    const UpresMethod before = getUpresMethod();
    for (const auto& [method, payload, factor] : cases) {
        setUpresMethod(method);
        const NodeRef layer = addSphere({}, kRadius);
        select({layer});
        frames(1);
        // Created after the layer was made and selected, so that it records the events of the
        // resolution change and nothing else.
        analytics::test::RecordingAnalytics analytics;
        raiseAndRun({Signal::ResolutionChange, payload});
        const char* subtype = factor > 1 ? "upres" : "downres";
        EXPECT_EQ(analytics.types(),
                  (std::vector<std::string>{std::string("start/") + subtype, std::string("success/") + subtype}))
            << enumName(method);
        // The check above does not end the test when it fails, so the count is looked at again
        // before the two events are indexed.
        if (analytics.events.size() == 2) {
            // Both events carry the same context id, which is what ties a success to its start.
            EXPECT_EQ(*analytics.events[0].find("event.context_guid"), *analytics.events[1].find("event.context_guid"));
            const std::string* upresMethod = analytics.events[1].find("upres_method", analytics::kDimensionsScope);
            // The method is reported for an increase only; a decrease must leave the entry out.
            if (factor > 1)
                EXPECT_EQ(upresMethod ? *upresMethod : "", enumName(method));
            else
                EXPECT_EQ(upresMethod, nullptr);
        }
        EXPECT_NEAR(stateOf(layer).resolution, kResolution * factor, 1e-3) << enumName(method);
        EXPECT_NEAR(volumeOf(layer), sphereVolume(kRadius), 0.03 * sphereVolume(kRadius)) << enumName(method);
        EXPECT_EQ(hooks.infoToasts.back(), LocId(factor > 1 ? "Edit.ToastIncResOk" : "Edit.ToastDecResOk"));
        ASSERT_TRUE(editor.undo());
        settle();
        EXPECT_EQ(stateOf(layer).resolution, kResolution) << enumName(method);
        editor.selectAllInScope({});
        editor.deleteSelected({});
        frames(1);
    }
    setUpresMethod(before);
}

// The voxels are compared by fingerprint as well as by resolution, because data that was changed
// at the old resolution would pass the first check alone.
TEST_F(SceneCommands, ACancelledResolutionChangeLeavesTheLayerAsItWasAndNoUndoStep) {
    const NodeRef layer = addSphere({}, kRadius);
    select({layer});
    frames(1);
    const uint64_t before = fingerprint(stateOf(layer).blocks);
    const size_t steps = editor.undoStack().top();
    analytics::test::RecordingAnalytics analytics;
    // After a single frame the task is still listed, so it can be cancelled before its result is
    // taken over.
    g_signals.raise({Signal::ResolutionChange, 1});
    frame();
    ASSERT_EQ(coordinator->progressTasks().size(), 1u);
    coordinator->progressTasks().front().tracker->getCancellable().cancel();
    runInput();
    frames(3);
    EXPECT_EQ(stateOf(layer).resolution, kResolution);
    EXPECT_EQ(fingerprint(stateOf(layer).blocks), before);
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_TRUE(coordinator->progressTasks().empty());
    EXPECT_TRUE(hooks.toasts.empty()) << "a cancel is no failure";
    // A start is followed by a cancel event in place of a success, so each start still has an end.
    EXPECT_EQ(analytics.types(), (std::vector<std::string>{"start/upres", "cancel/upres"}));
}

// A tree's finer voxels come from its primitives, not from the coarser voxels: they are those of the same tree made at
// the finer resolution from the start.
TEST_F(SceneCommands, AResolutionStepRebuildsACsgTreeFromItsPrimitives) {
    const UpresMethod before = getUpresMethod();
    setUpresMethod(UpresMethod::Legacy);
    // Builds the same tree at any resolution, so that the stepped tree can be compared with one
    // made directly. The frames at the end let its voxels be built before a fingerprint is taken.
    const auto addTree = [&](float resolution) {
        auto undoStep = step("Add tree");
        const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, resolution);
        undoStep.reset();
        // The turn and the small offset keep the faces out of line with the voxel grid. Voxels
        // derived from the coarser ones would then hardly match those built from the primitive.
        addPrimitive(tree, PrimClass::Cuboid, Vec3(0.125f), {quatFromAxisAngle({0, 0, 1}, 0.3f), Vec3(0.01f)});
        frames(4);
        return tree;
    };
    const NodeRef stepped = addTree(kResolution);
    const uint64_t coarse = fingerprint(stateOf(stepped).blocks);
    select({stepped});
    frames(1);
    raiseAndRun({Signal::ResolutionChange, 1});
    // Rounded to float once and used for both the check and the second tree, so that the two
    // fingerprints belong to exactly the same resolution.
    const float finer = float(kResolution * std::numbers::sqrt2);
    EXPECT_FLOAT_EQ(stateOf(stepped).resolution, finer);
    // Shows that the voxels have changed at all, without which the comparison below could not tell
    // a rebuild from a step that did nothing.
    EXPECT_NE(fingerprint(stateOf(stepped).blocks), coarse);

    const NodeRef direct = addTree(finer);
    EXPECT_EQ(fingerprint(stateOf(stepped).blocks), fingerprint(stateOf(direct).blocks));
    setUpresMethod(before);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// The path has four elements: two above the groups, then the outer and the inner one. A click on
// nothing removes one element, while the signal with depth 1 goes straight to two, past the outer
// group.
TEST_F(SceneCommands, AClickOnNothingLeavesTheScopeAndTheSignalStepsOutToADepth) {
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    const NodeRef outer = group({group({a, b})});
    const NodeRef inner = children(outer).front();
    ASSERT_TRUE(editor.scopeIn({}, {outer}));
    ASSERT_TRUE(editor.scopeIn({}, {inner}));
    // The layers must not be selected here, so that the click is about the scope and nothing else.
    editor.clearSelection({});
    frames(1);
    ASSERT_EQ(editor.scopePath().elements.size(), 4u);

    clickOnNothing();
    EXPECT_EQ(editor.scopeNode(), outer);
    // The group that was left is the selection.
    EXPECT_TRUE(graph.isSelected(inner));
    ASSERT_TRUE(editor.scopeIn({}, {inner}));
    frames(1);

    raiseAndRun({Signal::ScopeOut, 1});
    EXPECT_EQ(editor.scopePath().elements.size(), 2u);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// What a click on nothing leaves depends on the tool and the keys. With the move tool and the
// command key it leaves both groups at once; with a sculpt tool it gives up the active layer,
// returns to the move tool and does not touch the scope.
TEST_F(SceneCommands, AClickOnNothingLeavesTheActiveLayerOfASculptToolAndWithTheCommandKeyJumpsToTheTop) {
    const AudioSession session;
    ASSERT_NE(session.device(), nullptr);
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef inner = group({addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius)});
    const NodeRef outer = group({inner});
    ASSERT_TRUE(editor.scopeIn({}, {outer}));
    ASSERT_TRUE(editor.scopeIn({}, {inner}));
    editor.clearSelection({});
    frames(1);

    // With the move tool and the command key the click goes to the top, and picks the node that it came out of.
    coordinator->setTool(ToolName::Move);
    frames(1);
    {
        const StartedSoundEvents sounds;
        // The key is held for the whole click, from the activation of the interaction to its end.
        user.press(KeyCode::LeftCtrl);
        clickOnNothing();
        user.release(KeyCode::LeftCtrl);
        frames(1);
        EXPECT_EQ(editor.scopeNode(), graph.root());
        EXPECT_TRUE(graph.isSelected(outer));
        // Two levels were left, but the exit is heard once.
        EXPECT_EQ(sounds.count(SoundEvent::MISC_GROUP_EXIT), 1);
    }

    // A sculpt tool leaves its layer first, and the scope stays.
    select({a});
    coordinator->setTool(ToolName::Raise);
    frames(1);
    ASSERT_EQ(toolName(), ToolName::Raise);
    // A new recorder, so that the exit from the groups above does not count here.
    const StartedSoundEvents sounds;
    clickOnNothing();
    EXPECT_EQ(editor.scopeNode(), graph.root());
    EXPECT_FALSE(graph.isSelected(a));
    EXPECT_EQ(toolName(), ToolName::Move);
    EXPECT_EQ(sounds.count(SoundEvent::MISC_LAYER_EXIT), 1);
}

// A new layer takes over the pose of the active one, rotation included, and becomes the only one
// selected of the two. A primitive needs a CSG tree around it; outside of one the command makes
// the tree, enters it and says so in a toast.
TEST_F(SceneCommands, NewLayersTakeTheActiveLayersPlaceAndNewPrimitivesComeInATreeOfTheirOwn) {
    const Pose placed{quatFromAxisAngle({0, 0, 1}, 0.5f), {0.2f, 0, 0}, 1};
    const NodeRef first = addSphere(placed, kRadius);
    select({first});
    frames(1);
    analytics::test::RecordingAnalytics analytics;
    raiseAndRun(Signal::NewLayer);
    ASSERT_EQ(layers().size(), 2u);
    const NodeRef added = layers().back();
    EXPECT_EQ(graph.getLocalPose(added), placed);
    EXPECT_TRUE(graph.isSelected(added));
    EXPECT_FALSE(graph.isSelected(first));
    // This flag is what holds back the second request below, as the layer has no material yet.
    EXPECT_TRUE(graph.getForm(added)->isNew);
    EXPECT_EQ(stateOf(added).resolution, kResolution);
    // While it waits for material, no second one is made.
    raiseAndRun(Signal::NewLayer);
    EXPECT_EQ(layers().size(), 2u);
    EXPECT_EQ(analytics.types(), std::vector<std::string>{"success/morvane"});
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(layers().size(), 1u);

    raiseAndRun({Signal::NewPrimitive, PrimClass::Ovoid});
    // The command has moved the scope into the tree, so the scope node is the tree.
    const NodeRef tree = editor.scopeNode();
    ASSERT_EQ(graph.type(tree), NodeType::DynamicCsgTree);
    const std::vector<NodeRef> members = children(tree);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(graph.getPrimitive(members.front()).type, PrimClass::Ovoid);
    EXPECT_EQ(graph.getPrimitive(members.front()).params.taper, 0.5f);
    EXPECT_TRUE(graph.isSelected(members.front()));
    EXPECT_EQ(hooks.infoToasts.back(), LocId("Message.AutoPrimitiveContainer"));
    // Inside the tree the next one joins it.
    raiseAndRun({Signal::NewPrimitive, PrimClass::Cuboid});
    EXPECT_EQ(children(tree).size(), 2u);
    // The first primitive reports its tree and itself, the second just itself, as it joined a tree
    // that was there.
    EXPECT_EQ(analytics.types(), (std::vector<std::string>{"success/morvane", "success/csg-tree", "success/primitive",
                                                           "success/primitive"}));
    for (const auto& event : analytics.events)
        EXPECT_EQ(*event.find("event.subcategory"), "Create");
    ASSERT_TRUE(editor.undo());
    // The first undo removes the second primitive. The other removes the first one together with
    // its tree, which shows that both were made in one step.
    ASSERT_TRUE(editor.undo());
    EXPECT_FALSE(graph.contains(tree));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// If the selected layers agree on a material, the new layer takes it: red for a, blue for b. For a
// and b together there is no common one, and the first of the document is used.
TEST_F(SceneCommands, ANewLayerTakesTheMaterialThatTheSelectionSharesOrElseTheFirstOfTheDocument) {
    MaterialList& materials = MaterialList::makeWritable(graph.sharedMaterials());
    // The fallback must exist before the test begins, so a material is added if the document uses
    // none yet.
    const MaterialHandle first =
        materials.firstUsedHandle() ? materials.firstUsedHandle() : materials.addDefaultMaterial();
    const MaterialHandle red = materials.addDefaultMaterial(), blue = materials.addDefaultMaterial();
    const NodeRef a = addSphere({}, kRadius), b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    graph.setMaterial(a, red);
    graph.setMaterial(b, blue);
    const struct {
        std::vector<NodeRef> selection;
        MaterialHandle expected;
    } cases[] = {{{a}, red}, {{b}, blue}, {{a, b}, first}};
    for (const auto& [selection, expected] : cases) {
        select(selection);
        frames(1);
        raiseAndRun(Signal::NewLayer);
        ASSERT_EQ(layers().size(), 3u);
        EXPECT_EQ(graph.getMaterial(layers().back()), expected) << selection.size();
        // Takes the new layer away, so that the next case again ends with three.
        ASSERT_TRUE(editor.undo());
        frames(1);
    }
}

// The commands themselves have to close the palette. It is opened beside all other interactions,
// so none of those can be what shuts it.
TEST_F(SceneCommands, ANewLayerOrPrimitiveChosenOnThePaletteClosesIt) {
    addSphere({}, kRadius);
    frames(1);
    for (const SignalPayload choice :
         {SignalPayload{Signal::NewLayer}, SignalPayload{Signal::NewPrimitive, PrimClass::Cuboid}}) {
        // The palette stays open while the hand holds it up, as the headset's palette does.
        arbiter.setAwake(Interaction::Palette);
        arbiter.activate(Interaction::Palette, InteractionSet::all());
        frames(1);
        ASSERT_TRUE(arbiter.isRunning(Interaction::Palette));
        g_signals.raise(choice);
        frames(1);
        EXPECT_FALSE(arbiter.isRunning(Interaction::Palette)) << enumName(choice.signal);
    }
    // The scope is now the tree of the new primitive: the choice was carried out and did not
    // merely close the palette.
    EXPECT_EQ(graph.type(editor.scopeNode()), NodeType::DynamicCsgTree);
}

// The sampled value is the resolution as seen in the scene, so the scale of each layer has to be
// taken out. At scale 1 the layer gets 100; at scale 2 its voxels show twice as large, and it
// needs 200 to look the same.
TEST_F(SceneCommands, ASampledResolutionWaitsForASelectionAndThenShowsInEveryInstance) {
    const NodeRef unit = addSphere({}, kRadius);
    const NodeRef doubled = addSphere({Quat(), {0.6f, 0, 0}, 2}, kRadius / 2);
    editor.clearSelection({});
    frames(1);
    toolShared().sampledResolution = 100;
    frames(2);
    EXPECT_EQ(stateOf(unit).resolution, kResolution);
    // With nothing selected the sample is neither used nor dropped, however many frames pass.
    ASSERT_TRUE(toolShared().sampledResolution);

    select({unit, doubled});
    frames(4);
    EXPECT_NEAR(stateOf(unit).resolution, 100, 1e-3);
    EXPECT_NEAR(stateOf(doubled).resolution, 200, 1e-3);
    // Once applied, the sample is cleared, or it would be applied again to the next selection.
    EXPECT_FALSE(toolShared().sampledResolution);
    EXPECT_EQ(hooks.infoToasts.back(), LocId("Edit.SetResolution.Success"));
    ASSERT_TRUE(editor.undo());
    settle();
    EXPECT_EQ(stateOf(doubled).resolution, kResolution);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// Previews live in the coordinator's visuals and never touch the scene. The box around the two
// spheres runs in x from -0.25 to 0.5, first in the scope of the document and then inside a group
// that stands elsewhere.
TEST_F(SceneCommands, ButtonsThatThePointerRestsOnPreviewTheGroupAndTheSymmetryPlanes) {
    const NodeRef a = addSphere({}, kRadius);
    const NodeRef b = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    select({a, b});
    frames(1);
    // The interface asks for it in every frame in which the pointer rests on the button.
    g_signals.raise(Signal::PreviewGroup);
    frames(1);
    ASSERT_EQ(coordinator->visuals().wireBoxes.size(), 1u);
    const Aabb3f box = coordinator->visuals().wireBoxes.front().box;
    EXPECT_NEAR(box.min.x, -kRadius, 0.02f);
    EXPECT_NEAR(box.max.x, kApart + kRadius, 0.02f);
    EXPECT_EQ(children(editor.scopeNode()).size(), 2u) << "a preview groups nothing";

    // Inside a group that stands away from the origin the frame still goes round the two spheres where they are.
    const Vec3 aside{0.5f, 0.3f, -0.2f};
    const NodeRef around = group({a, b}, Pose::fromPosition(aside));
    ASSERT_TRUE(editor.scopeIn({}, {around}));
    select({a, b});
    frames(1);
    g_signals.raise(Signal::PreviewGroup);
    frames(1);
    ASSERT_EQ(coordinator->visuals().wireBoxes.size(), 1u);
    const WireBox& inGroup = coordinator->visuals().wireBoxes.front();
    // The box is given in a frame of its own, so its bounds are taken into the scene before they
    // are compared. An offset of the group that was counted wrongly would show in y as a shift of
    // 0.3.
    const Aabb3f shownInScene = transformBounds(inGroup.frame, inGroup.box);
    EXPECT_NEAR(shownInScene.min.x, -kRadius, 0.02f);
    EXPECT_NEAR(shownInScene.max.x, kApart + kRadius, 0.02f);
    EXPECT_NEAR(shownInScene.center().y, 0, 0.02f);
    EXPECT_NEAR(shownInScene.center().z, 0, 0.02f);
    ASSERT_TRUE(editor.scopeOut({}));

    // The brush's mirror shows for a few frames after the last request, and leaves the tools' own visuals alone.
    g_signals.raise(Signal::ShowBrushMirror);
    frames(2);
    // Kept by reference, because the check after three more frames has to see what the coordinator
    // holds then.
    const Coordinator::SymmetryPreview& preview = coordinator->symmetryPreview();
    EXPECT_TRUE(preview.mirrorShown);
    EXPECT_FALSE(preview.radialShown);
    EXPECT_EQ(preview.source, Coordinator::SymmetryPreview::Source::Brush);
    EXPECT_TRUE(coordinator->visuals().discs.empty());
    frames(3);
    EXPECT_FALSE(preview.mirrorShown);
}

// Levels run here from -2, shown in blue, to 2, shown in red. Both layers have the same UV level,
// so equal colours in the second part mean that the UV levels were used and not the differing
// topology levels.
TEST_F(SceneCommands, AnExportDetailPreviewOutlinesTheActiveLayersInTheColourOfTheirLevel) {
    const NodeRef coarse = addSphere({}, kRadius);
    const NodeRef fine = addSphere(Pose::fromPosition({1, 0, 0}), kRadius);
    graph.setExportDetail(coarse, {.topoDetail = -2, .uvDetail = 1});
    graph.setExportDetail(fine, {.topoDetail = 2, .uvDetail = 1});
    select({});
    frames(1);
    const auto outlines = [&] {
        std::vector<WireBox> boxes = coordinator->visuals().wireBoxes;
        // Sorted by x, so that the first box is the coarse layer at 0 and the second the fine one
        // at 1, whatever order the coordinator lists them in.
        std::ranges::sort(boxes, {}, [](const WireBox& box) { return box.frame.translation().x; });
        return boxes;
    };
    // With nothing selected the tools act on the whole scope.
    g_signals.raise(Signal::PreviewExportTopoDetail);
    frames(1);
    std::vector<WireBox> shown = outlines();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].box.max.x - shown[0].box.min.x, 2 * kRadius, 0.05f);
    EXPECT_GT(shown[0].color.b, shown[0].color.r) << "the coarsest level is blue";
    EXPECT_GT(shown[1].color.r, shown[1].color.b) << "the finest is red";
    // The UV row shows the UV levels, here alike; when both rows ask, the UV detail is shown.
    g_signals.raise(Signal::PreviewExportTopoDetail);
    g_signals.raise(Signal::PreviewExportUVDetail);
    frames(1);
    shown = outlines();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].color, shown[1].color);
    // A selection narrows it, and without further requests it goes within a tenth of a second.
    select({fine});
    g_signals.raise(Signal::PreviewExportTopoDetail);
    frames(1);
    EXPECT_EQ(outlines().size(), 1u);
    // The division is cut off to a whole number of frames, so two more are added to be past the
    // tenth of a second.
    frames(int(0.1 / frameSeconds) + 2);
    EXPECT_TRUE(outlines().empty());
}

// A sample is kept while a step is open and applied when it closes. The layer is already selected
// during the stroke, so it is the open step and not a lack of selection that holds the change
// back.
TEST_F(SceneCommands, ASampledResolutionWaitsWhileASelectionIsBeingPaintedAndTakesItOnceTheStrokeEnds) {
    const NodeRef layer = addSphere({}, kRadius);
    editor.clearSelection({});
    frames(1);
    toolShared().sampledResolution = 100;
    frames(1);
    // A stroke of the move tool selects the layer in its step, which stays open until the button is let go: the
    // change, which needs the scene to itself, waits for it without a word.
    std::optional<EditorXaGroup> stroke = step("Selection", TransactionFlag::SelectionOnly);
    editor.selectNode(stroke, {layer});
    frames(3);
    EXPECT_EQ(stateOf(layer).resolution, kResolution);
    EXPECT_TRUE(toolShared().sampledResolution);
    // Letting go of the button closes the step, and the waiting sample takes effect in the frames
    // after it.
    stroke.reset();
    frames(4);
    EXPECT_NEAR(stateOf(layer).resolution, 100, 1e-3);
    EXPECT_FALSE(toolShared().sampledResolution);
}

// Unlike a sampled resolution, these commands are not kept for later: asked for during a stroke,
// they are dropped. No task may start, and nothing may be added to the scene or the undo stack.
TEST_F(SceneCommands, AResolutionStepAMergeOrAPasteAskedForDuringASelectionStrokeIsLeftWithoutAnInternalError) {
    const NodeRef layer = addSphere({}, kRadius);
    const NodeRef other = addSphere(Pose::fromPosition({kApart, 0, 0}), kRadius);
    select({layer, other});
    frames(1);
    // Gives the paste below something to insert. With nothing copied it would add no layer in any
    // case, and the layer count would show nothing.
    raiseAndRun(Signal::Copy);
    const size_t steps = editor.undoStack().top();
    // Each needs the scene to itself, and the stroke's step holds it until the button is let go.
    std::optional<EditorXaGroup> stroke = step("Selection", TransactionFlag::SelectionOnly);
    raiseAndRun({Signal::ResolutionChange, 1});
    raiseAndRun(Signal::Merge);
    raiseAndRun(Signal::Paste);
    EXPECT_TRUE(coordinator->progressTasks().empty());
    EXPECT_EQ(stateOf(layer).resolution, kResolution);
    EXPECT_EQ(layers().size(), 2u);
    stroke.reset();
    // The stroke itself changed nothing and the three commands left nothing in it, so closing it
    // adds no step.
    EXPECT_EQ(editor.undoStack().top(), steps);
    const UpresMethod before = getUpresMethod();
    setUpresMethod(UpresMethod::Legacy);
    raiseAndRun({Signal::ResolutionChange, 1});
    setUpresMethod(before);
    // One step of √2 and not two. Had the press during the stroke been remembered, the resolution
    // would now be doubled.
    EXPECT_NEAR(stateOf(layer).resolution, kResolution * std::numbers::sqrt2, 1e-3) << "a later press acts";
}

} // namespace
} // namespace morvane::test
