/*
 * Saves documents while their sculpt layers are still busy, and compares the distances or bytes
 * that come back with the state that should have been saved. One test autosaves an earlier
 * snapshot on a second thread while dabs go on, one saves with more updates published than the
 * queue holds, and one saves a document whose layers are still loading. The tests let the
 * runtime's manager go idle before they compare.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <thread>

namespace zq::test {
namespace {

using namespace morvane::test;

struct ConcurrentSave : testing::Test, DocumentScene {
    const BlockMap& voxelsOf(const NodeGraphCheckpoint& scene, uint32_t slot) {
        return scene.form[slot]->layer->publishedState()->blocks;
    }
};

TEST_F(ConcurrentSave, AnAutosaveDuringSculptingHoldsExactlyItsStep) {
    const auto step = snapshot();
    // The state is held by its own handle, so it can still be compared after forty dabs have
    // published newer ones.
    const cow<SculptState> before = step->form[ball.index]->layer->publishedState();
    const Path autosave(PathRoot::TempDirectory, "asave-1 During.zelt");
    std::optional<Result> written;
    std::thread writer([&] {
        written = step->autosave(autosave, {.saveTime = 1, .type = AutosaveMetadata::OriginalDocumentType::Untitled},
                                 {.layers = runtime.manager(), .jobs = asyncExecutor()});
    });
    // The artist goes on sculpting the same layer while the snapshot of the step before is written.
    const FormAPI form = graph.getFormAPI(ball, nullptr);
    for (int dab = 0; dab < 40; ++dab) {
        form.addMorvane(ballDab(4, {float(18 + dab % 8), 0, 0}));
        form.updateSurface();
        runtime.manager().processUpdateQueue();
    }
    while (!written)
        runtime.manager().processUpdateQueue();
    writer.join();
    ASSERT_TRUE(written->ok());
    runtime.manager().waitUntilIdle();
    // Without this check the last comparison could pass merely because the dabs had changed
    // nothing.
    ASSERT_FALSE(sameDistances(graph.getForm(ball)->layer->publishedState()->blocks, before->blocks));

    const auto reopened = open(autosave);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(sameDistances(voxelsOf(*reopened, ball.index), before->blocks));
}

TEST_F(ConcurrentSave, ASaveCompletesWhileTheSculptThreadWaitsForAFullUpdateQueue) {
    // More published states than the queue to the main thread holds, none of them delivered yet.
    const FormAPI form = graph.getFormAPI(ball, nullptr);
    // No pass calls processUpdateQueue, so the updates pile up beyond kCapacity before the save
    // begins.
    for (size_t dab = 0; dab < SculptUpdateQueue::kCapacity + 100; ++dab) {
        form.addMorvane(ballDab(1, {20 + 0.5f * float(dab), 0, 0}));
        form.updateSurface();
    }
    const Path target(PathRoot::TempDirectory, "Busy.zelt");
    ASSERT_TRUE(save(target).ok());
    runtime.manager().waitUntilIdle();
    const auto reopened = open(target);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(sameDistances(voxelsOf(*reopened, ball.index), graph.getForm(ball)->layer->publishedState()->blocks));
}

TEST_F(ConcurrentSave, ADocumentSavedStraightAfterItOpensHoldsAllItsLayers) {
    const Path first(PathRoot::TempDirectory, "First.zelt");
    ASSERT_TRUE(save(first).ok());
    auto opened = loadDocumentFile(first, services);
    ASSERT_TRUE(opened.ok());
    // The layers are still being read on the sculpt thread, and the capture of the save queues behind them.
    const Path second(PathRoot::TempDirectory, "Second.zelt");
    ASSERT_TRUE(opened->snapshot->save(second, services).ok());
    // The first document's layers have to be in before the comparison. Bytes are compared as
    // stored, so a layer captured too early, while still empty, would show up as a difference.
    ASSERT_TRUE(waitAndGet(std::move(opened->layers)).ok());
    runtime.manager().waitUntilIdle();
    for (const char* layer : {"0.morvane", "1.morvane"})
        EXPECT_EQ(subfileText(second, layer), subfileText(first, layer)) << layer;
}

} // namespace
} // namespace zq::test
