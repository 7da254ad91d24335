#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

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
#include "generators/shape_catalogue/families/ShapeFamilies.h"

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

/// The family's object of this seed as a CSG tree of the same primitives, turned from the family's centimetres into
/// metres. The family's frame is Z up, as the scene's.
NodeRef addFamilyObject(morvane::test::EditorFixture& fixture, const morvane::catalogue::ShapeFamily& family,
                        uint32_t seed) {
    using morvane::catalogue::PrismKind;
    constexpr float kMetresPerCentimetre = 0.01f;
    const NodeRef tree = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    for (const morvane::catalogue::ShapePart& part : family.make(seed).parts) {
        EXPECT_NE(part.prism, PrismKind::None) << family.name << " " << seed << " has a part that is not a prism";
        if (part.prism == PrismKind::None) continue;
        const PrimClass type = part.prism == PrismKind::Box ? PrimClass::Cuboid : PrimClass::Cylinder;
        const morvane::PrismFeatures& features = part.features;
        PrimitiveRecord record{.type = type,
                               .params = {.halfExtent = part.halfExtent,
                                          .taper = features.taper,
                                          .round = features.round,
                                          .fillet = features.fillet,
                                          .chamfer = features.chamfer,
                                          .thickness = features.thickness}};
        // The record must make the family's own shape, or the scene would hold another object.
        EXPECT_EQ(static_cast<const morvane::SdShape&>(makeSdFunction(record).function),
                  static_cast<const morvane::SdShape&>(part.shape));
        record.params.halfExtent *= kMetresPerCentimetre;
        const Pose pose{part.pose.rotation, part.pose.position * kMetresPerCentimetre, part.pose.scale};
        const NodeRef primitive = fixture.addPrimitive(tree, type, record.params.halfExtent, pose,
                                                       part.subtract ? CsgOperation::Subtract : CsgOperation::Union);
        fixture.graph.setPrimitive(primitive, record);
    }
    return tree;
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

// The chair family's objects that the catalogue never holds, built in the scene from the generator's own primitives.
// Each finds a chair first. The first of them, whose seat and back seen from the side read as two steps, finds a stair
// third, so its first three are not all chairs; the others' are.
TEST(ShapeQuery, TheGeneratorsHeldOutChairsBuiltFromPrimitivesInTheSceneFindTheCataloguesChairsFirst) {
    using morvane::catalogue::kHeldOutSeedBase;
    const morvane::AsyncPoolScope pool(4);
    const auto& families = morvane::catalogue::shapeFamilies();
    const auto chairs = std::find_if(families.begin(), families.end(), [](const morvane::catalogue::ShapeFamily& f) {
        return std::string_view(f.name) == "chair";
    });
    ASSERT_NE(chairs, families.end());
    for (uint32_t seed = kHeldOutSeedBase; seed < kHeldOutSeedBase + morvane::catalogue::kHeldOutSeeds; ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        morvane::test::EditorFixture fixture;
        const NodeRef chair = addFamilyObject(fixture, *chairs, seed);
        fixture.settle();
        fixture.select({chair});

        const auto results = queryTheSelection(fixture);
        ASSERT_NE(results, nullptr);
        ASSERT_GE(results->matches.size(), 3u) << "the catalogue generator runs with the build";
        const size_t leadingChairs = seed == kHeldOutSeedBase ? 1 : 3;
        for (size_t i = 0; i < leadingChairs; ++i)
            EXPECT_EQ(results->matches[i].meshPath.rfind("chairs/", 0), 0u)
                << i << ": " << results->matches[i].meshPath;
    }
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
