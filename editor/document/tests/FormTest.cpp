/*
 * Edits sculpted forms through FormAPI and checks the resulting volume, fingerprint, bounds or log
 * text. Edits are queued to the runtime's sculpt work, so tests that look at queued results wait
 * for idle or go through a helper first. Several tests turn on who shares a form: a write must
 * leave snapshots, duplicates and outside handles as they were. The form store and the operation
 * history are singletons, so slots and records outlive a single scene.
 */
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/testing/TestScene.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <semaphore>

namespace zq {
namespace {

using test::fingerprint;

// The exact volume that measured voxel volumes are held against, with a tolerance of two percent.
double ballVolume(double radius) {
    return 4 * kPi * radius * radius * radius / 3;
}

/// Takes one snapshot, as an undo group does.
struct OneStep final : CheckpointRecorder {
    explicit OneStep(const NodeGraph& graph) : graph(graph) {}
    void checkpoint() override {
        // Only the first call captures. Later edits through the same recorder keep the earlier
        // snapshot, so applying it undoes all of them together.
        if (!before) before = NodeGraphCheckpoint::capture(graph);
    }

    const NodeGraph& graph;
    NodeGraphCheckpointRef before;
};

struct Forms : testing::Test, TestScene {
    FormBigData& store = FormBigData::instance();
};

TEST_F(Forms, BrushesAddEraseAndIntersect) {
    const NodeRef layer = add(NodeType::Layer);
    const FormAPI form = graph.getFormAPI(layer, nullptr);
    const auto expectVolume = [&](double expected) {
        form.updateSurface();
        EXPECT_NEAR(test::voxelVolume(voxels(layer)), expected, 0.02 * expected);
    };
    BrushDab pair = ballDab(20, {30, 0, 0});
    // The mirror adds a second ball at x = -30. With radius 20 the two leave a gap from -10 to 10,
    // so their volumes simply add up.
    pair.symmetry.mirror = true;
    form.addMorvane(pair);
    EXPECT_FALSE(graph.getForm(layer)->isNew);
    expectVolume(2 * ballVolume(20));
    // This dab has no mirror, so it hollows out the ball at x = 30 alone.
    form.erase(ballDab(12, {30, 0, 0}));
    expectVolume(2 * ballVolume(20) - ballVolume(12));
    // Intersecting keeps only what lies inside the dab: the ball at x = 30 disappears and the
    // other shrinks from radius 20 to 16.
    form.intersect(ballDab(16, {-30, 0, 0}));
    expectVolume(ballVolume(16));
}

TEST_F(Forms, ErasingAndIntersectingAreKeptInTheLastOperationsButAddingIsNot) {
    OpStatsHistory& history = OpStatsHistory::instance();
    // The history is shared by the whole process, so records of earlier tests must go before
    // counting.
    history.clear();
    const NodeRef layer = add(NodeType::Layer);
    const FormAPI form = graph.getFormAPI(layer, nullptr);
    // Waits for the queued operations first; a count taken earlier could miss some.
    const auto recorded = [&] {
        runtime.manager().waitUntilIdle();
        return history.count();
    };
    form.addMorvane(ballDab(20));
    EXPECT_EQ(recorded(), 0u);
    form.erase(ballDab(8, {20, 0, 0}));
    EXPECT_EQ(recorded(), 1u);
    EXPECT_GT(history.newest(0).blocks, 0u);
    form.intersect(ballDab(18));
    EXPECT_EQ(recorded(), 2u);

    // Far from the ball an erase examines no block. The ring keeps the last operations.
    for (uint32_t dab = 2; dab < OpStatsHistory::kCapacity; ++dab)
        form.erase(ballDab(4, {500, 0, 0}));
    // Two records existed and the loop added kCapacity - 2, so the ring is exactly full. The
    // oldest entry is the first erase and the next one the intersection, the two that examined
    // blocks.
    EXPECT_EQ(recorded(), OpStatsHistory::kCapacity);
    EXPECT_GT(history.newest(OpStatsHistory::kCapacity - 1).blocks, 0u);
    EXPECT_GT(history.newest(OpStatsHistory::kCapacity - 2).blocks, 0u);
    form.erase(ballDab(4, {500, 0, 0}));
    EXPECT_EQ(recorded(), OpStatsHistory::kCapacity);
    EXPECT_GT(history.newest(OpStatsHistory::kCapacity - 1).blocks, 0u) << "the intersection is now the oldest";
    // The extra erase pushed out the first one, so the entry after the intersection is already one
    // of the distant erases.
    EXPECT_EQ(history.newest(OpStatsHistory::kCapacity - 2).blocks, 0u);
    history.clear();
}

TEST_F(Forms, ATreeReplacesWhatWasSculptedAndTheSameTreeAgainIsNotEvaluated) {
    const NodeRef layer = addBall(0.5f);
    const FormAPI form = graph.getFormAPI(layer, nullptr);
    const CsgTree inner = CsgTree::ofPrimitive({SdFunction::makeSphere(0.25f), 0xff3366cc, Pose()});
    const double innerVolume = ballVolume(0.25 * kResolution);
    // Requires that updateCsg really starts an evaluation and that it succeeds. A failed ASSERT
    // leaves only this lambda, not the test.
    const auto evaluate = [&](const CsgTree& tree) {
        CsgUpdateResult update = form.updateCsg(tree);
        ASSERT_TRUE(update);
        ASSERT_TRUE(update->get());
    };
    evaluate(inner);
    EXPECT_NEAR(test::voxelVolume(voxels(layer)), innerVolume, 0.02 * innerVolume) << "the sculpted ball is gone";
    // A false result means that there was nothing to evaluate, since the form already holds this
    // tree.
    EXPECT_FALSE(form.updateCsg(inner));

    // A hand edit ends the tree's hold on the form: the same tree is evaluated again, from nothing.
    form.addMorvane(ballDab(0.5f * kResolution));
    evaluate(inner);
    EXPECT_NEAR(test::voxelVolume(voxels(layer)), innerVolume, 0.02 * innerVolume);

    evaluate(CsgTree());
    // An empty tree is evaluated like any other and leaves no volume.
    EXPECT_EQ(test::voxelVolume(voxels(layer)), 0);
}

TEST_F(Forms, AnEditLeavesSnapshotsAndDuplicatesAsTheyWere) {
    const std::function<void(const FormAPI&)> edits[] = {
        [](const FormAPI& form) { form.addMorvane(ballDab(6, {8, 0, 0})); },
        [](const FormAPI& form) { form.paint(SdFunction::makeSphere(20), {}, {.color = {1, 0, 0}}); },
        [](const FormAPI& form) { form.paintBucket(0x00FF00); },
    };
    const NodeRef layer = addBall(0.25f), twin = graph.duplicate(layer);
    const uint64_t original = fingerprint(voxels(layer));
    for (const auto& edit : edits) {
        // Each edit gets a fresh step, whose snapshot holds the form as it was before that edit.
        OneStep step(graph);
        edit(graph.getFormAPI(layer, &step));
        // The entry that the edit wrote to. A second write in the same step must stay on it: the
        // snapshot is already taken, so no further copy is due.
        const FormBigDataEntry* copy = graph.getForm(layer).get();
        graph.getFormAPI(layer, &step).updateSurface();
        EXPECT_EQ(graph.getForm(layer).get(), copy);
        EXPECT_NE(fingerprint(voxels(layer)), original);
        EXPECT_EQ(fingerprint(voxels(twin)), original);
        // Puts the layer back to its original content, so the next edit in the list starts from
        // the same state.
        graph.applyCheckpoint(*step.before);
        EXPECT_EQ(fingerprint(voxels(layer)), original);
    }
}

TEST_F(Forms, ACopyGetsTheQueuedEditsOfASourceThatIsFreedMeanwhile) {
    // Blocks the sculpt work so that the dab below is still queued while the form is copied and
    // its source deleted.
    std::binary_semaphore gate(0);
    runtime.manager().enqueue([&] { gate.acquire(); });
    const NodeRef source = add(NodeType::Layer), target = add(NodeType::Layer);
    graph.getFormAPI(source, nullptr).addMorvane(ballDab(16));
    // The inner copy is a temporary that goes away with this statement, so the queued dab has to
    // pass through two forms that no longer exist when it runs.
    graph.setForm(target, store.deepCopy(store.deepCopy(graph.getForm(source))));
    graph.deleteNode(source);
    // Must come before the volume is measured: until then the queued dab cannot run.
    gate.release();
    EXPECT_NEAR(test::voxelVolume(voxels(target)), ballVolume(16), 0.02 * ballVolume(16));
}

TEST_F(Forms, SeveralNodesCanKeepSharingAFormThatTheyWrite) {
    const NodeRef first = addBall(0.25f);
    const NodeRef sharers[] = {first, graph.duplicate(first)};
    // A third holder beside the two nodes. The write moves both nodes to one new entry, leaving
    // counts of 2 there and 1 here; the raw pointer does not count.
    const FormHandle outsider = graph.getForm(first);
    FormBigDataEntry* written = graph.getWritableForm(sharers);
    EXPECT_EQ(written->refCount(), 2);
    EXPECT_EQ(outsider->refCount(), 1);
    EXPECT_EQ(written->getBounds(), outsider->getBounds());
    // Nobody but the listed nodes holds the entry now, so it is written in place.
    EXPECT_EQ(graph.getWritableForm(sharers), written);

    // Nodes that do not share one form cannot be written together: the call asserts and returns
    // null.
    test::ExpectAssertion refused("Not homogenous");
    EXPECT_EQ(graph.getWritableForm(std::array{first, add(NodeType::Layer)}), nullptr);
}

TEST_F(Forms, FreedSlotsComeBackInReverseAndClean) {
    const NodeRef first = addBall(0.25f), second = addBall(0.25f);
    // Read now, because the handles can no longer be looked up once the nodes are deleted.
    const uint32_t firstSlot = graph.getForm(first).index(), secondSlot = graph.getForm(second).index();
    // Leaves a pick state behind, so that the check on the reused slot shows it was cleared.
    graph.getFormAPI(second, nullptr).holdPickState();
    graph.deleteNode(first);
    graph.deleteNode(second);
    {
        test::ExpectAssertion reported("probe: unused. rc=0 hasMorvane=0 wasLast=1");
        EXPECT_EQ(store._deref(secondSlot, "probe"), nullptr);
    }
    const FormHandle reused = store.allocate();
    // The slot freed last is handed out first: the second node was deleted after the first.
    EXPECT_EQ(reused.index(), secondSlot);
    EXPECT_TRUE(reused->isNew && !reused->pickState && reused->getBounds().isEmpty());
    EXPECT_EQ(store.allocate().index(), firstSlot);
}

TEST_F(Forms, RaysHitThePosedFormOrTheStateThatAStrokeBeganWith) {
    const NodeRef layer = addBall(0.25f);
    // The pose doubles sizes and mirrors through its negative scale. The ball of radius 0.25
    // becomes one of radius 0.5 around x = 1.
    const Pose mirrored{quatFromAxisAngle(Vec3::unitZ(), 1), {1, 0, 0}, -2};
    const auto hit = [&](float reach = kInfinity) {
        runtime.manager().waitUntilIdle();
        return graph.getForm(layer)->raycast(mirrored, {{3, 0, 0}, {-1, 0, 0}, reach}, false);
    };
    OneStep step(graph);
    const FormAPI form = graph.getFormAPI(layer, &step);
    // Held before the dab, so rays go on seeing the small ball until the state is released.
    form.holdPickState();
    BrushDab dab = ballDab(kResolution / 2);
    dab.color = {0.8f, 0.5f, 0.2f};
    form.addMorvane(dab);
    form.updateSurface();
    // From x = 3 the ray meets the ball at 1 + 0.5, after 1.5 units. The normal must still point
    // outwards despite the negative scale, and a reach of 1.4 falls short.
    EXPECT_NEAR(hit().value().distance, 1.5, 0.01);
    EXPECT_GT(hit().value().normal.x, 0.99);
    EXPECT_FALSE(hit(1.4f));

    form.releasePickState();
    // The released form shows the dab: radius 0.5 doubled reaches x = 2, one unit from the ray's
    // start.
    EXPECT_NEAR(hit().value().distance, 1, 0.01);
    EXPECT_LT(distance(hit().value().color.toVec(), dab.color.toVec()), 0.01);
}

TEST_F(Forms, AFormIsMadeFromAState) {
    const auto source = runtime.makeLayer(test::analyticSphere(16), 64);
    PendingForm pending = store.createFromState(runtime.manager(), source->publishedState());
    runtime.manager().waitUntilIdle();
    EXPECT_TRUE(pending.filled.get());
    EXPECT_EQ(pending.form->getVoxelSize(), 64);
    // A radius of 16 voxels at 64 to the unit is 0.25; the tolerance is eight voxels.
    EXPECT_NEAR(pending.form->getBounds(true).max.x, 0.25, 8.0 / 64);
}

TEST_F(Forms, InvalidViewsAndBrushesOnlyLog) {
    const test::LogCapture log;
    const NodeRef layer = add(NodeType::Layer);
    const FormAPI form = graph.getFormAPI(layer, nullptr);
    form.erase({.shape = makeSdFunction({PrimClass::Stamp}).function});
    EXPECT_TRUE(log.contains("invalid erase"));

    // The view outlives its node from here on. The four calls that follow each log once, which
    // gives the count of 4.
    graph.deleteNode(layer);
    form.addMorvane(ballDab(5));
    form.holdPickState();
    // The future still completes, with a false value, so a caller that waits on it is not left
    // hanging.
    EXPECT_FALSE(form.updateSurfaceOnly().get());
    // Without its form the view is what is wrong, whatever the brush.
    form.intersect({.shape = makeSdFunction({PrimClass::Stamp}).function});
    EXPECT_EQ(log.count("Invalid FormAPI"), 4);
    EXPECT_FALSE(log.contains("invalid intersect"));
}

} // namespace
} // namespace zq
