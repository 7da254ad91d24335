/*
 * Runs jobs on the sculpt thread and checks what reaches the test's own thread. A job changes a
 * level set, and its result waits in the update queue until a frame update, an idle wait or a
 * shutdown delivers it, so a finished future does not yet mean a published state. Cases that need
 * jobs to stay queued block the thread with a gate first and open it before they wait for the
 * thread.
 */
#include <latch>
#include <numeric>

#include <gtest/gtest.h>

#include "sculpt/volume/runtime/SculptSystem.h"
#include "sculpt/volume/runtime/SculptThread.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

/// Keeps the sculpt thread busy until it is opened.
class Gate {
public:
    explicit Gate(SculptLayerManager& manager) {
        // The job shares ownership of the latches, so they stay alive even if the gate is
        // destroyed before the job has left its wait.
        manager.enqueue([latches = m_latches] {
            latches->reached.count_down();
            latches->opened.wait();
        });
        // Once this returns the thread is occupied, and whatever is queued next stays queued until
        // the gate opens.
        m_latches->reached.wait();
    }

    // May be called once, as a latch must not be counted below zero; without the call the thread
    // stays blocked.
    void open() { m_latches->opened.count_down(); }

private:
    struct Latches {
        std::latch reached{1}, opened{1};
    };
    std::shared_ptr<Latches> m_latches = std::make_shared<Latches>();
};

class CallCommand final : public SculptUpdateQueue::Command {
public:
    explicit CallCommand(std::function<void()> call) : m_call(std::move(call)) {}
    void execute(SculptLayerManager&) override { m_call(); }

private:
    std::function<void()> m_call;
};

TEST(SculptLayerManager, RunsJobsInOrderOnItsThreadAndSurvivesOneThatThrows) {
    const LogCapture log;
    SculptRuntime runtime;
    std::vector<int> order;
    for (int job = 0; job < 5; ++job) {
        // The list needs no lock because jobs run one after another and the test reads it after
        // the idle wait; the number is copied because the loop may move on before the job runs.
        runtime.manager().enqueue([&, job] {
            if (job == 2) throw std::runtime_error("broken brush");
            if (isSculptThread()) order.push_back(job);
        });
    }
    runtime.manager().waitUntilIdle();
    EXPECT_EQ(order, (std::vector{0, 1, 3, 4}));
    EXPECT_TRUE(log.contains("broken brush"));
    EXPECT_FALSE(isSculptThread());
}

TEST(SculptLayerManager, TheMainThreadSeesAStateOnlyOnceItIsDelivered) {
    SculptRuntime runtime;
    const auto layer = runtime.manager().makeSculptLayer(512);
    auto added = runtime.manager().submit(layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(10));
        return levelSet.refreshSurface();
    });
    EXPECT_TRUE(added.get());
    {
        // The job has finished but its state is still in the queue, so the layer shows its empty
        // state.
        const ExpectAssertion unsettled("queue is not empty", 1);
        EXPECT_TRUE(getSettledLayerState(*layer)->blocks.empty());
    }
    runtime.manager().waitUntilIdle();
    EXPECT_EQ(stateDistance(*getSettledLayerState(*layer), {9, 0, 0}), -1);
    EXPECT_EQ(layer->publishedState()->resolution, 512);
}

TEST(SculptLayerManager, AJobThatThrowsFailsItsFutureAndKeepsThePublishedState) {
    SculptRuntime runtime;
    const auto layer = runtime.makeLayer(analyticSphere(10));
    const cow<SculptState> before = layer->publishedState();
    // The sphere is already in the level set when the exception leaves the job, so the change has
    // to be undone and not merely left unpublished; the refresh below then finds nothing new and
    // returns false.
    const auto failMidway = [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(20));
        throw SculptPoolExhausted("full");
    };
    EXPECT_THROW(runtime.run(layer, failMidway), SculptPoolExhausted);
    EXPECT_FALSE(runtime.run(layer, [](SculptLevelSet& levelSet) { return levelSet.refreshSurface(); }));
    EXPECT_EQ(layer->levelSet().state(), before);
}

TEST(SculptLayerManager, SkipsJobsOnAReleasedLayerButKeepsTheSourceOfAPair) {
    SculptRuntime runtime;
    SculptLayerManager& manager = runtime.manager();
    auto doomed = manager.makeSculptLayer(1);
    auto source = manager.makeSculptLayer(1);
    const auto copy = manager.makeSculptLayer(1);

    Gate gate(manager);
    auto skipped = manager.submit(doomed, [](SculptLevelSet&) { return true; });
    manager.submit(source, [](SculptLevelSet& levelSet) { addShape(levelSet, analyticSphere(10)); });
    manager.submitPair(copy, source, [](SculptLevelSet& target, SculptLevelSet& original) {
        target.copyFrom(original);
        target.refreshSurface();
    });
    // Both layers are released while their jobs wait behind the gate. The job on the first is
    // skipped and its future yields false, but the queued pair keeps the source alive, so the
    // sphere is still added to it and then copied.
    doomed.reset();
    source.reset();
    gate.open();
    manager.waitUntilIdle();

    EXPECT_FALSE(skipped.get());
    EXPECT_LT(largestDistanceError(copy->publishedState()->blocks, analyticSphere(10)), 1e-6);
    EXPECT_FALSE(copy->publishedState()->bounds.isEmpty());
}

TEST(SculptLayerManager, DropsTheStateOfALayerThatWasReleasedBeforeItsDelivery) {
    SculptRuntime runtime;
    SculptLayerManager& manager = runtime.manager();
    auto layer = manager.makeSculptLayer(1);
    cow<SculptState> published;
    manager
        .submit(layer,
                [&](SculptLevelSet& levelSet) {
                    addShape(levelSet, analyticSphere(10));
                    levelSet.refreshSurface();
                    published = levelSet.state();
                })
        .get();
    // Held by the level set, the queued delivery and this test.
    ASSERT_EQ(manager.updateQueue().size(), 1u);
    ASSERT_EQ(published.useCount(), 3);

    layer.reset();
    manager.waitUntilIdle();
    EXPECT_EQ(published.useCount(), 1);
}

TEST(SculptLayerManager, FreesReleasedStatesOnItsThreadOnceItIsIdle) {
    SculptLayerManager manager({.poolLimits = kTestPoolLimits, .idleDelay = 5ms});
    cow<SculptState> state = manager.makeEmptyState(1);
    {
        // The level set has to be gone before the release below, or it would hold the blocks as a
        // second owner.
        SculptLevelSet levelSet(state);
        addShape(levelSet, analyticSphere(10));
        state = levelSet.state();
    }
    Gate gate(manager);
    state.reset();
    // This is four times the idle delay, but the gate keeps the thread from becoming idle, so the
    // blocks must still count as used, even after a sweep from this thread.
    std::this_thread::sleep_for(20ms);
    manager.pools()->sweepUnreferencedBlocks();
    EXPECT_GT(manager.pools()->usedBytes(), 0u);

    gate.open();
    while (manager.pools()->usedBytes() != 0)
        std::this_thread::sleep_for(1ms);
}

TEST(SculptLayerManager, DeliversAtLeastOneResultAFrameAndStopsAfterItsBudget) {
    SculptRuntime runtime;
    int delivered = 0;
    const auto slowly = [&] {
        std::this_thread::sleep_for(3ms);
        ++delivered;
    };
    for (int result = 0; result < 2; ++result)
        runtime.manager().updateQueue().push(std::make_unique<CallCommand>(slowly));
    // Each entry takes at least 3 ms, which uses up the budget of a call, so the first two calls
    // deliver one each and the third finds the queue empty.
    for (const int expected : {1, 2, 2}) {
        runtime.manager().processUpdateQueue();
        EXPECT_EQ(delivered, expected);
    }
}

TEST(SculptLayerManager, ShuttingDownDeliversEveryResultEvenFromAFullQueue) {
    // Declared outside the scope below because entries still write here while the runtime is being
    // destroyed.
    std::vector<int> delivered, expected(10'000);
    std::iota(expected.begin(), expected.end(), 0);
    std::shared_ptr<SculptLayer> survivor;
    {
        SculptRuntime runtime;
        SculptLayerManager& manager = runtime.manager();
        survivor = runtime.makeLayer(analyticSphere(10));
        manager.enqueue([&] {
            // The shutdown has to keep emptying the queue while this job may still be pushing, or
            // the job could not finish and numbers would be missing.
            for (const int number : expected) {
                manager.updateQueue().push(std::make_unique<CallCommand>([&, number] { delivered.push_back(number); }));
            }
        });
        // Waits behind the pushing job, so the stop has to discard it.
        manager.enqueue([] { ADD_FAILURE() << "A job ran after the stop"; });
        while (manager.updateQueue().size() < SculptUpdateQueue::kCapacity)
            std::this_thread::yield();
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(stateDistance(*survivor->publishedState(), {9, 0, 0}), -1);
}

TEST(SculptSystem, IsReadyToQuitOnceTheRunningJobHasFinished) {
    SculptSystem system({.poolLimits = kTestPoolLimits, .stopPatience = 5ms});
    ASSERT_TRUE(system._onAddedToScene());
    SculptLayerManager& manager = *system.manager();
    const auto layer = manager.makeSculptLayer(1);
    manager.submit(layer, [](SculptLevelSet& levelSet) { levelSet.reset(2), levelSet.refreshSurface(); }).get();
    // The job is done by now, but its new resolution is published by this update.
    system._onUpdate(0);
    EXPECT_EQ(layer->publishedState()->resolution, 2);

    Gate gate(manager);
    // The gate job outlasts the patience of 5 ms, so the stop reports false; it still takes
    // effect, as the next submit ends in a broken promise.
    EXPECT_FALSE(system._onStop());
    EXPECT_THROW(manager.submit(layer, [](SculptLevelSet&) {}).get(), BrokenPromise);
    gate.open();
    while (!system._onStop()) {
    }
    EXPECT_EQ(manager.pendingJobCount(), 0);
    // The system gives up its manager here, so the reference taken above must not be used after
    // this line.
    system._onRemovedFromScene();
    EXPECT_EQ(system.manager(), nullptr);
}

} // namespace
} // namespace morvane::test
