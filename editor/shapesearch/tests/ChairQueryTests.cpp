#include <gtest/gtest.h>

#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "engine/ml/MLEngine.h"
#include "exchange/payload/ExportProgressTracker.h"

namespace zq::shape_search {
namespace {

using morvane::Path;
using morvane::Pose;
using morvane::Vec3;

constexpr float kResolution = 200;

/// A chair of 45 cm, Z up, in metres: four legs, a seat and a back, as a CSG tree of boxes.
NodeRef addChair(morvane::test::EditorFixture& fixture, Vec3 at = {}) {
    const NodeRef chair = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    const auto box = [&](Vec3 centre, Vec3 half) {
        fixture.addPrimitive(chair, PrimClass::Cuboid, half, Pose::fromPosition(at + centre));
    };
    for (const float x : {-0.2f, 0.2f})
        for (const float y : {-0.2f, 0.2f})
            box({x, y, 0.22f}, {0.02f, 0.02f, 0.22f});
    box({0, 0, 0.46f}, {0.225f, 0.225f, 0.025f});
    box({0, 0.205f, 0.72f}, {0.225f, 0.02f, 0.24f});
    return chair;
}

/// What the engine finds for the selection's shape.
std::unique_ptr<RetrievalState> queryTheSelection(morvane::test::EditorFixture& fixture) {
    fixture.editor.updateInstanceCache();
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    if (!engine.setQuery(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity()), {}).ok()) return nullptr;
    morvane::pumpMainThreadUntil([&] { return engine.state != EngineState::Busy; });
    return engine.takeResults();
}

TEST(ShapeQuery, AChairBuiltFromPrimitivesInTheSceneFindsTheCataloguesChairsFirst) {
    const morvane::AsyncPoolScope pool(4);
    morvane::test::EditorFixture fixture;
    const NodeRef chair = addChair(fixture);
    fixture.settle();
    fixture.select({chair});

    const auto results = queryTheSelection(fixture);
    ASSERT_NE(results, nullptr);
    ASSERT_GE(results->matches.size(), 3u) << "the catalogue generator runs with the build";
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(results->matches[i].meshPath.rfind("chairs/", 0), 0u) << i << ": " << results->matches[i].meshPath;
    morvane::_mlEngineShutDown();
}

TEST(ShapeQuery, EachSavedLocalAssetIsFoundFirstByItsOwnShapeOnceTheLibraryIsReadAgain) {
    const morvane::AsyncPoolScope pool(4);
    morvane::test::EditorFixture fixture;
    assetLibraryRoot().deleteDirectory();
    const NodeRef chair = addChair(fixture);
    const NodeRef torus = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    fixture.addPrimitive(torus, PrimClass::Torus, {0.3f, 0.3f, 0.1f}, Pose::fromPosition({1.5f, 0, 0.1f}));
    fixture.settle();

    // The thumbnail is not what this looks at: a small picture stands in for the traced still.
    const ThumbnailRenderer thumbnail = [](const Path& png) {
        return morvane::makeFuture(
            morvane::writePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}), png));
    };
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    // Only the local library, as with no asset service.
    morvane::settings::databaseChoice.set(int32_t(DatabaseChoice::LocalOnly));
    const auto firstFound = [&](NodeRef node) -> std::string {
        fixture.select({node});
        const auto results = queryTheSelection(fixture);
        if (!results || results->matches.empty()) return "<nothing>";
        return fmt::format("{} of {}", results->matches[0].meshPath, results->matches.size());
    };
    // Each save is read again before the next search, which finds the saved shape first.
    for (const auto& [node, name] : {std::pair(chair, "chair"), std::pair(torus, "torus")}) {
        fixture.select({node});
        fixture.editor.updateInstanceCache();
        const Path asset = localAssetPath(assetLibraryRoot(), name, "");
        auto tracker = std::make_shared<meshio::ExportProgressTracker>(localAssetExportOptions(asset, {}));
        auto saved = engine.exportLocalAsset(name, "", fixture.editor, thumbnail, tracker);
        morvane::pumpMainThreadUntil([&] { return saved.isReady(); });
        const morvane::ResultOf<std::string> savedName = saved.get();
        ASSERT_TRUE(savedName.ok()) << savedName.error().text();
        EXPECT_EQ(*savedName, name);
        ASSERT_TRUE(readAssetEncoding(asset).ok()) << name;
        if (node == chair) EXPECT_EQ(firstFound(chair), "misc/chair.vdb of 1");
    }
    EXPECT_EQ(firstFound(torus), "misc/torus.vdb of 2");
    EXPECT_EQ(firstFound(chair), "misc/chair.vdb of 2");
    morvane::_mlEngineShutDown();
}

} // namespace
} // namespace zq::shape_search
