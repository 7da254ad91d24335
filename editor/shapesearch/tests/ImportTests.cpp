#include <gtest/gtest.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/FoundAssetImport.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq::shape_search {
namespace {

using morvane::Path;

/// A local asset: a level-set ball of radius 10 voxels in the library's category "Balls".
FoundAsset localBall() {
    openvdb::initialize();
    const Path file = assetLibraryRoot() / "Balls/ball.vdb";
    file.parent().createDirectory();
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(10, openvdb::Vec3f(0), 1);
    openvdb::io::File vdb(file.toString());
    vdb.write({grid});
    vdb.close();
    FoundAsset asset;
    asset.meshPath = "Balls/ball.vdb";
    asset.imagePath = "Balls/ball.png";
    asset.source = AssetSource::Local;
    asset.pose = morvane::Pose::fromScale(0.01f);
    return asset;
}

size_t childCount(const morvane::test::EditorFixture& fixture) {
    size_t count = 0;
    for ([[maybe_unused]] const NodeRef child : fixture.graph.children(fixture.editor.scopeNode()))
        ++count;
    return count;
}

TEST(FoundAssetImport, AnImportWhileAnotherGroupIsOpenIsRefusedAndChangesNothing) {
    morvane::test::EditorFixture fixture;
    const size_t before = childCount(fixture);
    auto pending = fixture.step("Other", TransactionFlag::Exclusive);
    ASSERT_TRUE(pending);
    const morvane::Result refused =
        importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(), {.match = localBall()});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(std::string(refused.error().text())
                  .find("[ShapeSearch] How did this operation start while there was other pending work?"),
              std::string::npos);
    EXPECT_EQ(childCount(fixture), before);
}

TEST(FoundAssetImport, ASwapReplacesTheSelectionWithTheVolumeAsOneUndoStep) {
    const morvane::AsyncPoolScope pool(2);
    morvane::test::EditorFixture fixture;
    const NodeRef sphere = fixture.addSphere();
    fixture.select({sphere});
    const size_t before = childCount(fixture);
    const size_t steps = fixture.editor.undoStack().size();
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = localBall(), .swap = true, .asVolume = true, .importDone = &done})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return done; });
    fixture.editor.updateInstanceCache();
    EXPECT_FALSE(fixture.graph.contains(sphere)) << "the selected sphere was replaced";
    EXPECT_EQ(childCount(fixture), before) << "by one group of the ball's layers";
    EXPECT_EQ(fixture.editor.undoStack().size(), steps + 1);
    ASSERT_TRUE(fixture.editor.undo());
    EXPECT_TRUE(fixture.graph.contains(sphere));
    EXPECT_EQ(childCount(fixture), before);
}

} // namespace
} // namespace zq::shape_search
