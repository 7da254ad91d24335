#include <gtest/gtest.h>

#include "editor/input/InteractionArbiter.h"

namespace zq {
namespace {

using enum Interaction;

TEST(InteractionArbiter, OfTwoWakersThatBlockEachOtherTheEarlierWins) {
    InteractionArbiter arbiter;
    arbiter.wake(Camera, {Gizmo});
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
    arbiter.activate(Tool, {Gizmo});
    EXPECT_TRUE(arbiter.wasStarted(Tool, 2));

    arbiter.beginFrame();
    EXPECT_FALSE(arbiter.wasStarted(Tool, 2));
    arbiter.wake(Gizmo, InteractionSet::all());
    arbiter.setAwake(Tool, 2);
    arbiter.setAwake(Camera);
    arbiter.activate(Camera, {});
    EXPECT_TRUE(arbiter.isActive(Gizmo));
    EXPECT_TRUE(arbiter.isActive(Tool, 2));
    EXPECT_FALSE(arbiter.isToolActiveFor(0));
    EXPECT_FALSE(arbiter.isRunning(Camera));

    arbiter.end(Tool);
    arbiter.deactivate(Tool);
    EXPECT_TRUE(arbiter.wasFinished(Tool, 2));
    EXPECT_FALSE(arbiter.wasCanceled(Tool, 2));
}

TEST(InteractionArbiter, NothingStartsUntilALongOperationAndItsSuccessorAreDone) {
    InteractionArbiter arbiter;
    int polls = 0;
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

} // namespace
} // namespace zq
