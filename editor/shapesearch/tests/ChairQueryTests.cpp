#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/FoundAssetImport.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "engine/ml/MLEngine.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "generators/shape_catalogue/families/ShapeFamilies.h"
#include "libs/usd/FileFormat.h"

namespace zq::shape_search {
namespace {

using morvane::Path;
using morvane::Pose;
using morvane::Vec3;

constexpr float kResolution = 200;

/// A chair of 45 cm, Z up, in metres: four legs, a seat and a back, as a CSG tree of boxes, the boxes placed by
/// `frame`.
NodeRef addChair(morvane::test::EditorFixture& fixture, Vec3 at = {}, const Pose& frame = {}) {
    const NodeRef chair = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    const auto box = [&](Vec3 centre, Vec3 half) {
        fixture.addPrimitive(chair, PrimClass::Cuboid, half, frame * Pose::fromPosition(at + centre));
    };
    for (const float x : {-0.2f, 0.2f})
        for (const float y : {-0.2f, 0.2f})
            box({x, y, 0.22f}, {0.02f, 0.02f, 0.22f});
    box({0, 0, 0.46f}, {0.225f, 0.225f, 0.025f});
    box({0, 0.205f, 0.72f}, {0.225f, 0.02f, 0.24f});
    return chair;
}

/// An armchair of 80 cm across, Z up, in metres: a deep seat between solid arms that reach the floor, and a thick
/// back; the boxes placed by `frame`.
NodeRef addArmchair(morvane::test::EditorFixture& fixture, const Pose& frame = {}) {
    const NodeRef chair = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    const auto box = [&](Vec3 centre, Vec3 half) {
        fixture.addPrimitive(chair, PrimClass::Cuboid, half, frame * Pose::fromPosition(centre));
    };
    box({0, -0.05f, 0.22f}, {0.28f, 0.35f, 0.2f});
    for (const float x : {-0.34f, 0.34f})
        box({x, 0, 0.3f}, {0.07f, 0.4f, 0.3f});
    box({0, 0.33f, 0.45f}, {0.41f, 0.07f, 0.45f});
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
        PrimitiveParams record{.type = type,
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

/// The catalogue's files as the service stores them, which the build writes beside the programs, stand in for the
/// service for as long as this lives.
class CatalogueAsRemote {
public:
    CatalogueAsRemote() {
        cacheRoot().deleteDirectory();
        formats::registerMeshReaders(usd::formatRegistry());
        morvane::settings::useFakeRemoteRepository.set(true);
        morvane::settings::fakeRemoteRepositoryPath.set(
            Path(morvane::PathRoot::ExecutableDirectory, "shape_search_service").toString());
    }
    ~CatalogueAsRemote() {
        morvane::settings::useFakeRemoteRepository.set(false);
        morvane::settings::fakeRemoteRepositoryPath.set("");
    }
};

std::vector<Vec3> pointsOf(const std::vector<float>& cloud) {
    std::vector<Vec3> points;
    for (size_t i = 0; i + 2 < cloud.size(); i += 3)
        points.push_back({cloud[i], cloud[i + 1], cloud[i + 2]});
    return points;
}

/// How the points within `share` of the height of `points`' box from its top (or its bottom) spread across the
/// floor: their horizontal extent along the narrower of x and y over that along the wider.
float spreadNear(const std::vector<Vec3>& points, bool top, float share) {
    float low = morvane::kInfinity, high = -morvane::kInfinity;
    for (const Vec3& p : points) {
        low = std::min(low, p.z);
        high = std::max(high, p.z);
    }
    const float limit = top ? high - share * (high - low) : low + share * (high - low);
    morvane::Aabb3f box = morvane::Aabb3f::empty();
    for (const Vec3& p : points)
        if (top ? p.z >= limit : p.z <= limit) box.extend(p);
    const Vec3 size = box.max - box.min;
    return std::min(size.x, size.y) / std::max(size.x, size.y);
}

// A catalogue chair stands on its four feet, its back's top edge highest: a thin rail along the top, where the feet
// below are spread over the whole footprint. Found for a chair in the scene, standing, lying or upside down, and
// imported as a volume or as a mesh, in the query's place or beside it, it lands so, over the query's middle.
TEST(ShapeQuery, AFoundChairLandsStandingOnItsFeetOverTheQueryHoweverTheQueryLies) {
    const morvane::AsyncPoolScope pool(4);
    const CatalogueAsRemote remote;
    morvane::settings::databaseChoice.set(int32_t(DatabaseChoice::RemoteOnly));
    constexpr float kHalfTurn = std::numbers::pi_v<float>, kQuarterTurn = kHalfTurn / 2;
    struct Case {
        const char* query;
        bool armchair;
        Pose pose;
        bool asVolume, swap;
    };
    const Case cases[] = {
        {"a standing chair", false, {}, true, true},
        {"a chair upside down",
         false,
         {morvane::quatFromAxisAngle(Vec3::unitX(), kHalfTurn), {0, 0, 1}, 1},
         false,
         false},
        {"a chair on its back", false, {morvane::quatFromAxisAngle(Vec3::unitX(), kQuarterTurn), {}, 1}, true, false},
        {"a standing armchair", true, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}, imported as a {} {}", c.query, c.asVolume ? "volume" : "mesh",
                                 c.swap ? "in its place" : "beside it"));
        morvane::test::EditorFixture fixture;
        const NodeRef query = c.armchair ? addArmchair(fixture, c.pose) : addChair(fixture, {}, c.pose);
        fixture.settle();
        fixture.select({query});
        fixture.editor.updateInstanceCache();
        const std::vector<Vec3> queried = pointsOf(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity()));
        const auto results = queryTheSelection(fixture);
        ASSERT_NE(results, nullptr);
        // Which chair comes first is not what this looks at, but how it lands.
        const auto chair = std::find_if(results->matches.begin(), results->matches.end(), [](const FoundAsset& match) {
            return match.meshPath.rfind("chairs/", 0) == 0;
        });
        ASSERT_NE(chair, results->matches.end());

        std::vector<NodeRef> before;
        for (const NodeRef child : fixture.graph.children(fixture.editor.scopeNode()))
            before.push_back(child);
        bool done = false;
        ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                     {.match = *chair, .swap = c.swap, .asVolume = c.asVolume, .importDone = &done})
                        .ok());
        // A mesh put in the query's place takes over the query's node.
        NodeRef imported;
        morvane::pumpMainThreadUntil([&] {
            for (const NodeRef child : fixture.graph.children(fixture.editor.scopeNode()))
                if (std::find(before.begin(), before.end(), child) == before.end() ||
                    (child == query && fixture.graph.type(child) == NodeType::Model))
                    imported = child;
            return bool(imported);
        });
        ASSERT_TRUE(imported);
        fixture.settle();
        fixture.select({imported});
        fixture.editor.updateInstanceCache();
        const std::vector<Vec3> points = pointsOf(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity()));
        ASSERT_GT(points.size(), 1000u);
        EXPECT_LT(spreadNear(points, true, 0.03f), 0.3f) << "the back's top edge is highest";
        EXPECT_GT(spreadNear(points, false, 0.03f), 0.6f) << "the feet are lowest";
        morvane::Aabb3f queryBox = morvane::Aabb3f::empty(), foundBox = morvane::Aabb3f::empty();
        for (const Vec3& p : queried)
            queryBox.extend(p);
        for (const Vec3& p : points)
            foundBox.extend(p);
        EXPECT_LT(morvane::length(foundBox.center() - queryBox.center()), 0.05f);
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

// Two saves of one name sent one after the other, as two quick sends from the swatch, each keep their asset: the second
// does not take the name of the first, whose files are not yet written, and so neither replaces the other.
TEST(ShapeQuery, TwoSavesOfOneNameUnderWayAtOnceKeepBothAssets) {
    const morvane::AsyncPoolScope pool(1);
    morvane::test::EditorFixture fixture;
    assetLibraryRoot().deleteDirectory();
    const NodeRef torus = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    fixture.addPrimitive(torus, PrimClass::Torus, {0.3f, 0.3f, 0.1f}, Pose::fromPosition({1.5f, 0, 0.1f}));
    fixture.settle();
    fixture.select({torus});
    fixture.editor.updateInstanceCache();
    // As the traced still, the picture is written in a later frame.
    const ThumbnailRenderer thumbnail = [](const Path& png) {
        return morvane::makeFuture().via(morvane::mainThreadExecutor()).thenValue([png](morvane::Unit) {
            return morvane::writePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}),
                                     png);
        });
    };
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    const auto startSave = [&] {
        auto tracker = std::make_shared<meshio::ExportProgressTracker>(
            localAssetExportOptions(localAssetPath(assetLibraryRoot(), "torus", ""), {}));
        return engine.exportLocalAsset("torus", "", fixture.editor, thumbnail, tracker);
    };
    // The first volume is not on disk yet when the second save chooses its name: the pool's one thread waits until
    // both have started.
    std::promise<void> bothStarted;
    morvane::asyncExecutor().add([held = bothStarted.get_future().share()] { held.wait(); });
    auto first = startSave();
    auto second = startSave();
    bothStarted.set_value();
    morvane::pumpMainThreadUntil([&] { return first.isReady() && second.isReady(); });
    const morvane::ResultOf<std::string> firstName = first.get();
    const morvane::ResultOf<std::string> secondName = second.get();
    ASSERT_TRUE(firstName.ok()) << firstName.error().text();
    ASSERT_TRUE(secondName.ok()) << secondName.error().text();
    EXPECT_EQ(*firstName, "torus");
    EXPECT_EQ(*secondName, "torus 2");
    for (const std::string& name : {*firstName, *secondName}) {
        const Path asset = localAssetPath(assetLibraryRoot(), name, "");
        EXPECT_TRUE(readAssetEncoding(asset).ok()) << name;
        EXPECT_TRUE(asset.withExtension(".png").isFile()) << name;
    }
    // Once both are written the next save looks past them on disk.
    EXPECT_EQ(firstFreeAssetName(assetLibraryRoot(), "torus", ""), "torus 3");
    morvane::_mlEngineShutDown();
}

// A save that runs out of room, in the volume or in its thumbnail, or whose work throws, leaves nothing in the library:
// the user is told that it failed, and no asset without its thumbnail, nor a thumbnail without its asset, turns up in
// later searches.
TEST(ShapeQuery, ASaveThatCannotBeWrittenWholeLeavesNeitherFileInTheLibrary) {
    const morvane::AsyncPoolScope pool(4);
    morvane::test::EditorFixture fixture;
    const NodeRef torus = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    fixture.addPrimitive(torus, PrimClass::Torus, {0.3f, 0.3f, 0.1f}, Pose::fromPosition({1.5f, 0, 0.1f}));
    fixture.settle();
    fixture.select({torus});
    fixture.editor.updateInstanceCache();
    const auto writtenThumbnail = [](const Path& png) {
        return morvane::makeFuture(
            morvane::writePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}), png));
    };
    const ThumbnailRenderer noRoomForTheThumbnail = [](const Path& png) {
        return morvane::makeFuture(morvane::Result(morvane::LocId::format("Error.CannotWrite_s", png.toString())));
    };
    // Work that throws, as a thumbnail that runs out of memory would, in its work or as it starts, fails the save with
    // its exception.
    const ThumbnailRenderer throwingThumbnail = [](const Path&) {
        return morvane::makeFailedFuture<morvane::Result>(std::make_exception_ptr(std::runtime_error("out of memory")));
    };
    const ThumbnailRenderer thumbnailThrowingAsItStarts = [](const Path&) -> morvane::Future<morvane::Result> {
        throw std::runtime_error("out of memory");
    };
    // Files may grow no further than the thumbnail, as on a disk that is nearly full: the volume is larger.
    constexpr rlim_t kRoom = 4096;
    const struct {
        const char* what;
        ThumbnailRenderer thumbnail;
        bool volumeFits;
        const char* error;
    } cases[] = {{"the thumbnail fails", noRoomForTheThumbnail, true, "Failed to screenshot asset"},
                 {"the volume is cut short", writtenThumbnail, false, "Failed to export asset"},
                 {"the thumbnail's work throws", throwingThumbnail, true, nullptr},
                 {"the thumbnail throws as it starts", thumbnailThrowingAsItStarts, true, nullptr}};
    for (const auto& c : cases) {
        assetLibraryRoot().deleteDirectory();
        const Path asset = localAssetPath(assetLibraryRoot(), "torus", "");
        auto tracker = std::make_shared<meshio::ExportProgressTracker>(localAssetExportOptions(asset, {}));
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        if (!c.volumeFits) {
            rlimit full = limit;
            full.rlim_cur = kRoom;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        auto saved = ShapeSearchEngine::instance().exportLocalAsset("torus", "", fixture.editor, c.thumbnail, tracker);
        // The export lets go of its tracker once it has ended, whenever the save told its outcome.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        morvane::pumpMainThreadUntil([&] {
            return (saved.isReady() && tracker.use_count() == 1) || std::chrono::steady_clock::now() > deadline;
        });
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, ignored);
        if (c.error) {
            const morvane::ResultOf<std::string> savedName = saved.get();
            ASSERT_FALSE(savedName.ok()) << c.what;
            EXPECT_NE(std::string(savedName.error().text()).find(c.error), std::string::npos) << c.what;
        } else {
            EXPECT_THROW(static_cast<void>(saved.get()), std::runtime_error) << c.what;
        }
        EXPECT_FALSE(asset.exists()) << c.what;
        EXPECT_FALSE(asset.withExtension(".png").exists()) << c.what;
        EXPECT_EQ(firstFreeAssetName(assetLibraryRoot(), "torus", ""), "torus") << c.what;
    }
    morvane::_mlEngineShutDown();
}

// A local asset is saved where its shape stood in the scene. Found again for the same shape elsewhere, by a search made
// as the panel makes it, and imported without replacing, it lands over the query, not where it was saved.
TEST(ShapeQuery, ASavedLocalAssetFoundForTheSameShapeElsewhereLandsOverTheQueryAndNotWhereItWasSaved) {
    const morvane::AsyncPoolScope pool(4);
    morvane::test::EditorFixture fixture;
    assetLibraryRoot().deleteDirectory();
    morvane::settings::databaseChoice.set(int32_t(DatabaseChoice::LocalOnly));
    const NodeRef torus = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    fixture.addPrimitive(torus, PrimClass::Torus, {0.3f, 0.3f, 0.1f}, Pose::fromPosition({1.5f, 0, 0.1f}));
    fixture.settle();
    fixture.select({torus});
    fixture.editor.updateInstanceCache();
    const auto boxOf = [](const std::vector<float>& cloud) {
        morvane::Aabb3f box = morvane::Aabb3f::empty();
        for (const Vec3& point : pointsOf(cloud))
            box.extend(point);
        return box;
    };
    const Vec3 savedAt = boxOf(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity())).center();
    const ThumbnailRenderer thumbnail = [](const Path& png) {
        return morvane::makeFuture(
            morvane::writePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}), png));
    };
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(
        localAssetExportOptions(localAssetPath(assetLibraryRoot(), "torus", ""), {}));
    auto saved = ShapeSearchEngine::instance().exportLocalAsset("torus", "", fixture.editor, thumbnail, tracker);
    morvane::pumpMainThreadUntil([&] { return saved.isReady(); });
    ASSERT_TRUE(saved.get().ok());

    // The same shape elsewhere is the query; the saved one stays where it was.
    const NodeRef query = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    fixture.addPrimitive(query, PrimClass::Torus, {0.3f, 0.3f, 0.1f}, Pose::fromPosition({-1, 2, 0.1f}));
    fixture.settle();
    fixture.select({query});
    fixture.editor.updateInstanceCache();
    const Vec3 queryAt = boxOf(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity())).center();
    ASSERT_GT(morvane::length(queryAt - savedAt), 2.f);
    // The panel samples the selection in the frame of the node that it searches for, and places by that node's pose.
    const Pose queryPose = fixture.graph.getLocalPose(query);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    ASSERT_TRUE(engine.setQuery(gatherPointCloud(fixture.editor.instanceCache(), queryPose), {}).ok());
    morvane::pumpMainThreadUntil([&] { return engine.state != EngineState::Busy; });
    const auto results = engine.takeResults();
    ASSERT_TRUE(results && !results->matches.empty());
    ASSERT_EQ(results->matches.front().meshPath, "misc/torus.vdb");

    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, engine,
                                 {.match = results->matches.front(),
                                  .swap = false,
                                  .asVolume = true,
                                  .queryPose = queryPose,
                                  .importDone = &done})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return done; });
    fixture.settle();
    const std::vector<NodeRef> children = fixture.graph.children(fixture.graph.root()).toVector();
    ASSERT_EQ(children.size(), 3u) << "the query stays beside the found asset";
    fixture.select({children.back()});
    fixture.editor.updateInstanceCache();
    const Vec3 foundAt = boxOf(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity())).center();
    EXPECT_LT(morvane::length(foundAt - queryAt), 0.05f) << fmt::format(
        "saved at {} {} {}, found at {} {} {}", savedAt.x, savedAt.y, savedAt.z, foundAt.x, foundAt.y, foundAt.z);
    morvane::_mlEngineShutDown();
}

} // namespace
} // namespace zq::shape_search
