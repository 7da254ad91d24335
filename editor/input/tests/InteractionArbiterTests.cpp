/*
 * Checks the rules by which interactions such as the camera, a tool or a dialog get to run. An
 * interaction is woken in a frame, may then be activated, and runs on across frames until it ends,
 * while beginFrame drops the wakes and the start reports of the frame before. The two sets have
 * opposite senses: the one given to wake names what the waker blocks, the one given to activate
 * names what may still run beside it. Long operations block everything, and beginFrame asks them
 * whether they are done.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor/input/InteractionArbiter.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using enum Interaction;

TEST(InteractionArbiter, OfTwoWakersThatBlockEachOtherTheEarlierWins) {
    InteractionArbiter arbiter;
    arbiter.wake(Camera, {Gizmo});
    // The gizmo would block everything, the camera and scoping included, but the camera woke first
    // and blocks it, so its own set has no effect.
    arbiter.wake(Gizmo, InteractionSet::all());
    arbiter.setAwake(Scoping);
    EXPECT_TRUE(arbiter.isActive(Camera));
    EXPECT_FALSE(arbiter.isActive(Gizmo));
    EXPECT_TRUE(arbiter.isActive(Scoping)) << "A blocked waker blocks nobody";
    EXPECT_FALSE(arbiter.isActive(Handles)) << "It never woke";
}

TEST(InteractionArbiter, ARunningInteractionBlocksOthersAcrossFramesUntilItEnds) {
    InteractionArbiter arbiter;
    arbiter.setAwake(Tool, 2);
    // The set is what the tool tolerates, so the gizmo may be active beside it and the camera may
    // not.
    arbiter.activate(Tool, {Gizmo});
    EXPECT_TRUE(arbiter.wasStarted(Tool, 2));

    arbiter.beginFrame();
    EXPECT_FALSE(arbiter.wasStarted(Tool, 2));
    // Even a waker that blocks everything does not stop the tool, which is already running.
    arbiter.wake(Gizmo, InteractionSet::all());
    arbiter.setAwake(Tool, 2);
    arbiter.setAwake(Camera);
    // Refused, because the camera is not in the set that the tool was activated with.
    arbiter.activate(Camera, {});
    EXPECT_TRUE(arbiter.isActive(Gizmo));
    EXPECT_TRUE(arbiter.isActive(Tool, 2));
    // The tool runs for owner 2, so it is not active for owner 0.
    EXPECT_FALSE(arbiter.isToolActiveFor(0));
    EXPECT_FALSE(arbiter.isRunning(Camera));

    arbiter.end(Tool);
    // Deactivating after end must leave the result as finished; it must not turn it into a cancel.
    arbiter.deactivate(Tool);
    EXPECT_TRUE(arbiter.wasFinished(Tool, 2));
    EXPECT_FALSE(arbiter.wasCanceled(Tool, 2));
}

TEST(InteractionArbiter, StartingWhatRunsIsReportedAndRestartsIt) {
    InteractionArbiter arbiter;
    arbiter.setAwake(Tool, 3);
    arbiter.activate(Tool, {});
    arbiter.beginFrame();
    // Woken again because a wake lasts for one frame, while the run from the frame before goes on.
    arbiter.setAwake(Tool, 3);
    {
        const morvane::test::ExpectAssertion reported(
            "ZqW: Interaction Tool (2) is already active! (Ready: 3 Blocked: false)", 1);
        arbiter.activate(Tool, {Gizmo});
    }
    // Both reports hold in the same frame: the old run was cancelled and the new one started for
    // the same owner.
    EXPECT_TRUE(arbiter.wasCanceled(Tool, 3));
    EXPECT_TRUE(arbiter.wasStarted(Tool, 3));
    EXPECT_TRUE(arbiter.isRunning(Tool, 3));
    // It runs once, as the new start has it: the gizmo, which the old one blocked, may run beside it.
    arbiter.setAwake(Gizmo);
    EXPECT_TRUE(arbiter.isActive(Gizmo));
    arbiter.end(Tool);
    // One end is enough, so the restart replaced the old run and did not stack a second one on it.
    EXPECT_FALSE(arbiter.isRunning(Tool));
}

TEST(InteractionArbiter, NothingStartsUntilALongOperationAndItsSuccessorAreDone) {
    InteractionArbiter arbiter;
    int polls = 0;
    // The first condition registers the second while it is itself being asked, then says it is
    // done. Frame 1 asks the first, frame 2 the second with polls at 1, and frame 3 the second
    // with polls at 2, so the camera starts in the third frame.
    arbiter.blockAllUntil([&] {
        arbiter.blockAllUntil([&] { return ++polls == 2; });
        return true;
    });
    for (const bool starts : {false, false, true}) {
        arbiter.beginFrame();
        arbiter.setAwake(Camera);
        arbiter.activate(Camera, {});
        EXPECT_EQ(arbiter.isRunning(Camera), starts);
    }
}

TEST(InteractionArbiter, ALongOperationStartedWhileAnotherRunsIsAskedOnlyOnceThatOneHasEnded) {
    InteractionArbiter arbiter;
    std::vector<std::string> asked;
    bool firstDone = false;
    arbiter.blockAllUntil([&] {
        asked.push_back("first");
        return firstDone;
    });
    arbiter.blockAllUntil([&] {
        asked.push_back("second");
        return true;
    });
    arbiter.beginFrame();
    arbiter.beginFrame();
    // Registering asks nothing; each of the two beginFrame calls has asked the first operation
    // once.
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "first"})) << "the first is not dropped for the second";
    EXPECT_TRUE(arbiter.isBlockingAll());
    firstDone = true;
    // One operation is asked per frame, so the frame in which the first ends stays blocked
    // although the second would be done at once.
    arbiter.beginFrame();
    EXPECT_TRUE(arbiter.isBlockingAll()) << "the second has not been asked yet";
    arbiter.beginFrame();
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "first", "first", "second"}));
    EXPECT_FALSE(arbiter.isBlockingAll());
}

TEST(InteractionArbiter, DebugRowsShowWhatRunsWakesAndBlocksAndSortByStateWithNamesWithin) {
    const auto rowOf = [](const InteractionArbiter& arbiter, Interaction interaction) {
        const std::vector<InteractionArbiter::DebugRow> rows = arbiter.debugRows();
        // The row is returned as a copy, since the list it was found in ends with this call.
        return *std::ranges::find(rows, interaction, &InteractionArbiter::DebugRow::interaction);
    };

    // A tool that runs from an earlier frame blocks all but the camera, a waker among them.
    std::optional<InteractionArbiter> runningArbiter;
    // The optional allows this arbiter to be destroyed before the second one is made. The lists of
    // rows taken from it live on, and just their interaction and stateKey are read afterwards.
    runningArbiter.emplace();
    InteractionArbiter& running = *runningArbiter;
    running.setAwake(Tool, 3);
    running.activate(Tool, {Camera});
    running.beginFrame();
    running.wake(Dialog, InteractionSet::all());
    running.setAwake(Camera);
    // The first bracket marks a running interaction and the second a woken one. The third marks a
    // blocked one, B if it is awake and b if not, followed by what blocks it.
    EXPECT_EQ(rowOf(running, Tool).state, "[A] [  ] [ ]  ");
    // A higher key sorts first: the running tool has 5 and the camera, awake and free, has 3.
    EXPECT_EQ(rowOf(running, Tool).stateKey, 5);
    EXPECT_EQ(rowOf(running, Dialog).state, "[ ] [i ] [B] Tool");
    EXPECT_EQ(rowOf(running, Camera).state, "[ ] [i ] [ ]  ");
    EXPECT_EQ(rowOf(running, Camera).stateKey, 3);

    // Among wakers the earlier one blocks the later.
    const std::vector<InteractionArbiter::DebugRow> byName = running.debugRows();
    running.debugSortByState = true;
    const std::vector<InteractionArbiter::DebugRow> byState = running.debugRows();
    runningArbiter.reset();
    InteractionArbiter waking;
    // The set also contains the dialog itself, yet its row below shows no blocker: a waker does
    // not block itself.
    waking.wake(Dialog, ~InteractionSet{Interface});
    waking.setAwake(Camera);
    EXPECT_EQ(rowOf(waking, Dialog).state, "[ ] [ia] [ ]  ");
    EXPECT_EQ(rowOf(waking, Camera).state, "[ ] [i ] [B] Dialog");
    EXPECT_EQ(rowOf(waking, Interface).state, "[ ] [  ] [ ]  ");

    EXPECT_TRUE(std::ranges::is_sorted(byName, {}, [](const auto& row) { return enumName(row.interaction); }));
    ASSERT_EQ(byState.size(), kInteractionCount);
    EXPECT_EQ(byState[0].interaction, Tool);
    EXPECT_EQ(byState[1].interaction, Camera);
    EXPECT_EQ(byState[2].interaction, Dialog);
    for (size_t i = 1; i < byState.size(); ++i) {
        EXPECT_GE(byState[i - 1].stateKey, byState[i].stateKey);
        // Rows with equal keys must be in strictly rising order of name.
        if (byState[i - 1].stateKey == byState[i].stateKey)
            EXPECT_LT(enumName(byState[i - 1].interaction), enumName(byState[i].interaction));
    }

    waking.blockAllUntil([] { return false; });
    // The block holds from the moment it is registered, with no beginFrame in between, and reaches
    // the interface, which the dialog spares.
    EXPECT_EQ(rowOf(waking, Interface).state, "[ ] [  ] [b] blockAll");
}

TEST(InteractionArbiter, ADebugRowOfWhatRunsForOwnerZeroIsNotBlockedInAFrameThatDidNotWakeIt) {
    InteractionArbiter arbiter;
    arbiter.setAwake(Camera);
    arbiter.activate(Camera, {Scoping});
    // Started beside the camera, it blocks everything, the camera too.
    arbiter.setAwake(Scoping);
    arbiter.activate(Scoping, {});
    // Neither interaction is awake after this, so the camera's row must follow from its run alone
    // and not from scoping, which tolerates nothing beside it.
    arbiter.beginFrame();
    const std::vector<InteractionArbiter::DebugRow> rows = arbiter.debugRows();
    const auto camera = std::ranges::find(rows, Camera, &InteractionArbiter::DebugRow::interaction);
    ASSERT_NE(camera, rows.end());
    EXPECT_EQ(camera->state, "[A] [  ] [ ]  ");
    EXPECT_EQ(camera->stateKey, 5);
    EXPECT_FALSE(camera->inspection.blocker);
}

} // namespace
} // namespace zq
