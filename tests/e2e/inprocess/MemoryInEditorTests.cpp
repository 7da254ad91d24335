#include <gtest/gtest.h>

#include <cmath>

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/HeapUse.h"

namespace morvane::test {
namespace {

/// Far more than the work of frames that have something to do.
constexpr uint64_t kIdleHeapAllowance = 8 << 20;
/// What the allocators may keep about, much less than one more step of the history holds.
constexpr uint64_t kEditingHeapAllowance = 4 << 20;
constexpr uint64_t kVoxelAllowance = 1 << 20;

const SculptState& activeLayerState(EditorHarness& editor) {
    const zq::NodeRef layer = editor.core().editor().getActiveLayer();
    return *editor.core().graph().getForm(layer)->layer->publishedState();
}

TEST(MemoryInEditor, IdleFramesGiveBackWhatTheyAllocate) {
    // What one frame leaves behind, every frame does. The software driver, for one, keeps a new copy of a small shader
    // whenever its uniforms are bound anew while a branch on them decides half of its code.
    EditorHarness editor{{640, 400}};
    // A stamp, so that a sculpted surface is drawn too.
    editor.user().tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    ASSERT_FALSE(activeLayerState(editor).blocks.empty());
    // Some frames to take up the change, then a second of frames that keep no more than the allowance. The pipelines
    // that earlier runs made are made again on the thread pool from the start, which on a busy machine lasts well
    // into these frames and grows the heap by the driver's working memory and each pipeline's code: the figures are
    // taken once they are all made.
    const auto expectIdleFramesToLevelOff = [&](const char* name) {
        for (int frame = 0; frame < 10; ++frame)
            editor.frame();
        editor.settlePipelines();
        const uint64_t before = heapBytesInUse();
        for (int frame = 0; frame < 60; ++frame)
            editor.frame();
        const uint64_t after = heapBytesInUse();
        EXPECT_LT(after, before + kIdleHeapAllowance)
            << "with " << name << ": " << ((after - before) >> 20) << " MiB more";
    };
    const struct {
        const char* name;
        Path specular;
    } environments[] = {{"cube maps", defaultSpecularMap()},
                        {"latitude-longitude maps", Path(PathRoot::RawAssetsDirectory, "textures/test/white.dds")}};
    for (const auto& [name, specular] : environments) {
        StudioLightingSettings lighting = settings::studioLighting.get();
        lighting.specularCubemap = specular;
        settings::studioLighting.set(lighting);
        expectIdleFramesToLevelOff(name);
    }
    const struct {
        const char* name;
        zq::GridDisplay display;
    } grids[] = {{"the origin's grid", zq::GridDisplay::OriginOnly},
                 {"the infinite grid", zq::GridDisplay::InfiniteGrid}};
    for (const auto& [name, display] : grids) {
        settings::gridDisplayType.set(display);
        expectIdleFramesToLevelOff(name);
    }
    settings::gridDisplayType.set(zq::GridDisplay::None);
}

TEST(MemoryInEditor, FramesThatRedrawTheBrushesGiveBackWhatTheyAllocate) {
    // Idle frames draw nothing; a pointer moving over the sculpted surface has the brush drawn anew at every frame,
    // with the uniforms of each of its passes bound anew, which the software driver, for one, may answer with a new
    // copy of a shader each time.
    constexpr int kMeasuredFrames = 60;
    /// The pointer circles the stamp this far from its centre, in pixels, and stays over it.
    constexpr double kCircleRadius = 12;
    constexpr double kRadiansAFrame = 0.3;
    EditorHarness editor{{640, 400}};
    editor.user().tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    const Vec2i centre = editor.pixelNear({0, 0, 0});
    int step = 0;
    const auto moveAround = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame, ++step) {
            const double angle = step * kRadiansAFrame;
            editor.user().moveTo(centre + Vec2i{int(std::lround(kCircleRadius * std::cos(angle))),
                                                int(std::lround(kCircleRadius * std::sin(angle)))});
            editor.frame();
        }
    };
    const struct {
        const char* name;
        KeyCode tool;
    } brushes[] = {{"the adding brush", KeyCode::Digit1}, {"the removing brush", KeyCode::Digit2}};
    for (const auto& [name, tool] : brushes) {
        editor.user().tap({tool});
        editor.settle();
        moveAround(10);
        editor.settleAutosave();
        editor.settlePipelines();
        const uint64_t before = heapBytesInUse();
        const uint32_t framesBefore = gRenderDevice->frameCounter();
        moveAround(kMeasuredFrames);
        const uint64_t after = heapBytesInUse();
        EXPECT_GE(gRenderDevice->frameCounter() - framesBefore, uint32_t{kMeasuredFrames})
            << name << " was not drawn at every frame";
        EXPECT_LT(after, before + kIdleHeapAllowance)
            << "with " << name << ": " << ((after - before) >> 20) << " MiB more";
    }
}

TEST(MemoryInEditor, EditingLevelsOffOnceTheUndoHistoryIsFull) {
    // Each step holds its own copy of the cube's blocks: without the budget, a round of two steps adds some 2 MiB of
    // voxels and 1.6 MiB of heap.
    constexpr int kBudget = 4;
    const int budgetBefore = settings::undoStackSize.get();
    settings::undoStackSize.set(kBudget);
    EditorHarness editor;
    // The brush's cube at the gizmo, added and then erased: two steps that change voxels.
    const auto addAndErase = [&] {
        for (const KeyCode tool : {KeyCode::Digit1, KeyCode::Digit2}) {
            editor.user().tap({tool});
            editor.settle();
            editor.user().tap({KeyCode::Space});
            editor.settle();
            editor.settleSculpting();
        }
    };
    for (int round = 0; round < kBudget; ++round)
        addAndErase();
    const TransactionStack& history = editor.core().editor().undoStack();
    EXPECT_EQ(history.size(), size_t{kBudget + 1});
    // Each edit is autosaved in the background, through a buffer of some 4 MiB while the file is packed: the heap is
    // measured between writes, and once the pipelines made ahead of their first draw are all made.
    editor.settleAutosave();
    editor.settlePipelines();
    const uint64_t heapWhenFull = heapBytesInUse();
    const uint64_t voxelsWhenFull = activeLayerState(editor).blocks.pools().usedBytes();

    for (int round = 0; round < 6; ++round)
        addAndErase();
    EXPECT_EQ(history.size(), size_t{kBudget + 1});
    editor.settleAutosave();
    editor.settlePipelines();
    EXPECT_LT(activeLayerState(editor).blocks.pools().usedBytes(), voxelsWhenFull + kVoxelAllowance);
    EXPECT_LT(heapBytesInUse(), heapWhenFull + kEditingHeapAllowance);
    settings::undoStackSize.set(budgetBefore);
}

} // namespace
} // namespace morvane::test
