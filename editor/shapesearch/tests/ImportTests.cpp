/*
 * Runs whole imports of a found asset into a real editor document, as a volume or as a mesh, with
 * and without swapping out the selection. Local assets come from a ball written into the asset
 * library, remote ones from a folder that stands in for the service. importFoundAsset only starts
 * the work: the outcome arrives while the main thread is pumped, through the importDone flag, the
 * analytics events or a change in the graph. A test therefore picks the sign that its case does
 * give, waits for it, and then checks the graph, the undo stack and the camera signal.
 */
#include <algorithm>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/settings/EditorDocumentId.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/FoundAssetImport.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "exchange/formats/MeshFileReaders.h"
#include "libs/usd/FileFormat.h"
#include "ui/signals/Signal.h"

namespace zq::shape_search {
namespace {

using morvane::Path;

/// The name of the ball's grid, which names its layer: with a slash, which no path may take, and letters outside ASCII.
constexpr const char* kBallGridName = "Kopf / Büste ü 头";

/// A local asset: a level-set ball of radius 10 voxels in the library's category "Balls".
FoundAsset localBall() {
    // The grid types must be registered before a grid can be written; calling this again for each
    // ball does no harm.
    openvdb::initialize();
    const Path file = assetLibraryRoot() / "Balls/ball.vdb";
    // The VDB file does not create its folder, so the category must exist before the write.
    file.parent().createDirectory();
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(10, openvdb::Vec3f(0), 1);
    grid->setName(kBallGridName);
    openvdb::io::File vdb(file.toString());
    vdb.write({grid});
    // Closed before the asset is handed out, so that an import finds a complete file.
    vdb.close();
    FoundAsset asset;
    asset.meshPath = "Balls/ball.vdb";
    asset.imagePath = "Balls/ball.png";
    asset.source = AssetSource::Local;
    // The ball's radius is 10 units in its file; a scale of 0.01 makes that 0.1.
    asset.pose = morvane::Pose::fromScale(0.01f);
    return asset;
}

/// A remote asset whose mesh, a cube of 1 m, lies in a fake remote folder that the engine is pointed at for as long
/// as this lives.
class RemoteCube {
public:
    // Empties the cache along with the fake folder. A mesh cached by an earlier test would
    // otherwise be taken instead of the one written here, and nothing would be fetched.
    RemoteCube() : m_root(morvane::PathRoot::TempDirectory, "fake_remote_cube") {
        m_root.deleteDirectory();
        cacheRoot().deleteDirectory();
        const Path mesh = m_root / "v2/meshes/cubes/cube_01.obj";
        mesh.parent().createDirectory();
        std::ofstream obj(mesh.toString());
        // The bits of the corner number are its coordinates: corner 5 is binary 101, so x = 1, y =
        // 0, z = 1. OBJ counts vertices from 1, so the faces below call this corner 6. The first
        // face, 1 3 4 2, is made of corners 0, 2, 3 and 1, the side at z = 0.
        for (int corner = 0; corner < 8; ++corner)
            obj << "v " << (corner & 1) << " " << ((corner >> 1) & 1) << " " << ((corner >> 2) & 1) << "\n";
        obj << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
        formats::registerMeshReaders(usd::formatRegistry());
        morvane::settings::useFakeRemoteRepository.set(true);
        morvane::settings::fakeRemoteRepositoryPath.set(m_root.toString());
    }
    // Turns the fake repository off, so that tests without a RemoteCube do not look into its
    // folder. The files themselves stay until the next constructor clears them.
    ~RemoteCube() {
        morvane::settings::useFakeRemoteRepository.set(false);
        morvane::settings::fakeRemoteRepositoryPath.set("");
    }

    // The mesh path is relative to the repository's mesh folder: the constructor wrote this file
    // under v2/meshes. No thumbnail is written for the image path, as the mesh import is tested
    // without one.
    static FoundAsset match() {
        FoundAsset asset;
        asset.meshPath = "cubes/cube_01.obj";
        asset.imagePath = "cubes/cube_01.png";
        asset.source = AssetSource::Remote;
        return asset;
    }

private:
    Path m_root;
};

// Counts the direct children of the scope by walking them, so a group counts as one however many
// layers it holds.
size_t childCount(const morvane::test::EditorFixture& fixture) {
    size_t count = 0;
    for ([[maybe_unused]] const NodeRef child : fixture.graph.children(fixture.editor.scopeNode()))
        ++count;
    return count;
}

TEST(FoundAssetImport, AnImportWhileAnotherGroupIsOpenIsRefusedAndChangesNothing) {
    morvane::test::EditorFixture fixture;
    const size_t before = childCount(fixture);
    // The exclusive step stays open until the end of the test, so the import meets it as pending
    // work. The refusal is the return value of the call itself, and no pumping is needed to see
    // it.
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
    // The import writes to this flag after the call has returned, so it must outlive the pumping
    // below.
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = localBall(), .swap = true, .asVolume = true, .importDone = &done})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return done; });
    fixture.editor.updateInstanceCache();
    EXPECT_FALSE(fixture.graph.contains(sphere)) << "the selected sphere was replaced";
    EXPECT_EQ(childCount(fixture), before) << "by one group of the ball's layers";
    // Only the imported group has children here, so looking one level below each child of the
    // scope finds the ball's layers and nothing else.
    std::vector<std::string> names;
    for (const NodeRef group : fixture.graph.children(fixture.editor.scopeNode()))
        for (const NodeRef layer : fixture.graph.children(group))
            names.emplace_back(fixture.graph.getName(layer).text());
    EXPECT_EQ(names, std::vector<std::string>{kBallGridName}) << "the layer is named after its grid";
    // Taking out the sphere and adding the group must form a single step. With two, the one undo
    // below would bring back only half of the old state.
    EXPECT_EQ(fixture.editor.undoStack().size(), steps + 1);
    ASSERT_TRUE(fixture.editor.undo());
    EXPECT_TRUE(fixture.graph.contains(sphere));
    EXPECT_EQ(childCount(fixture), before);
}

/// The group that a volume import added last to the scope, with the local poses of its layers.
std::pair<NodeRef, std::vector<morvane::Pose>> lastGroupOf(const morvane::test::EditorFixture& fixture) {
    // Children are walked in order, so the last one seen is the newest. In an empty scope the
    // reference stays null and the list of poses stays empty.
    NodeRef group;
    for (const NodeRef child : fixture.graph.children(fixture.editor.scopeNode()))
        group = child;
    std::vector<morvane::Pose> poses;
    if (group)
        for (const NodeRef layer : fixture.graph.children(group))
            poses.push_back(fixture.graph.getLocalPose(layer));
    return {group, poses};
}

TEST(FoundAssetImport, AVolumeSwapPutsTheLayersWhereAnImportWouldAndCarriesTheReplacedNodesRepetitions) {
    const morvane::AsyncPoolScope pool(2);
    const morvane::Pose query = morvane::Pose::fromPosition({0.5f, -1, 2});
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this lambda,
    // not the whole test.
    const auto import = [&](morvane::test::EditorFixture& fixture, bool swap) {
        bool done = false;
        ASSERT_TRUE(importFoundAsset(
                        {.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                        {.match = localBall(), .swap = swap, .asVolume = true, .queryPose = query, .importDone = &done})
                        .ok());
        morvane::pumpMainThreadUntil([&] { return done; });
    };
    // This import without a swap gives the poses that both swaps below are compared with.
    morvane::test::EditorFixture plain;
    import(plain, false);
    const auto [plainGroup, plainPoses] = lastGroupOf(plain);
    ASSERT_EQ(plainPoses.size(), 1u);

    // Repetitions and symmetries get different values, so carrying one over into the place of the
    // other would fail the test.
    const Repetition mirrored{.mirrorEnable = true, .mirrorAxis = 2};
    const Repetition radial{.radialEnable = true, .radialCount = 5};
    morvane::test::EditorFixture one;
    // The sphere stands at x = 3, away from the query pose at (0.5, -1, 2). If the swap placed the
    // layers by the replaced node, their poses would differ from the plain import's.
    const NodeRef sphere = one.addSphere(morvane::Pose::fromPosition({3, 0, 0}));
    one.graph.setRepetitions(sphere, mirrored);
    one.graph.setSymmetries(sphere, radial);
    one.select({sphere});
    import(one, true);
    const auto [group, poses] = lastGroupOf(one);
    EXPECT_FALSE(one.graph.contains(sphere));
    ASSERT_TRUE(group);
    EXPECT_EQ(poses, plainPoses) << "the layers stand where an import without swap puts them";
    EXPECT_EQ(one.graph.getLocalPose(group), plain.graph.getLocalPose(plainGroup));
    EXPECT_EQ(one.graph.getRepetitions(group), mirrored);
    EXPECT_EQ(one.graph.getSymmetries(group), radial);

    // Of two replaced nodes neither gives the group its settings.
    morvane::test::EditorFixture two;
    // Only the first node is given repetitions, so a group that took its settings from the first
    // of the replaced nodes would be caught below.
    const NodeRef first = two.addSphere(), second = two.addSphere(morvane::Pose::fromPosition({1, 0, 0}));
    two.graph.setRepetitions(first, mirrored);
    two.select({first, second});
    const size_t before = childCount(two);
    import(two, true);
    EXPECT_FALSE(two.graph.contains(first));
    EXPECT_FALSE(two.graph.contains(second));
    // Two nodes leave and one group comes, so the scope holds one child fewer.
    EXPECT_EQ(childCount(two), before - 1);
    const auto [twoGroup, twoPoses] = lastGroupOf(two);
    EXPECT_EQ(twoPoses, plainPoses);
    EXPECT_EQ(two.graph.getRepetitions(twoGroup), Repetition{});
}

TEST(FoundAssetImport, EachImportReportsItsStartAndItsEndUnderOneContextWithTheChoicesMade) {
    namespace analytics = morvane::analytics;
    const morvane::AsyncPoolScope pool(2);
    morvane::test::EditorFixture fixture;
    analytics::test::RecordingAnalytics recorded;
    // The failure's toast reports an error of its own.
    const auto imports = [&] {
        // These pointers lead into the recorder's own list, so the selection is gathered afresh
        // after each pump rather than kept while more events arrive.
        std::vector<const analytics::Event*> events;
        for (const analytics::Event& event : recorded.events)
            if (*event.find("event.subcategory") == "SearchByShape") events.push_back(&event);
        return events;
    };
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = localBall(), .swap = false, .asVolume = true, .importDone = &done})
                    .ok());
    // Waits for both signs, since the flag alone does not say that the success event has been
    // recorded as well.
    morvane::pumpMainThreadUntil([&] { return done && imports().size() >= 2; });
    FoundAsset missing = localBall();
    missing.meshPath = "Balls/none.vdb";
    // A file that does not exist is no reason to refuse the start: the call still returns ok, and
    // the failure comes later as an error event. That event is what the test waits for, so no flag
    // is passed.
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = missing, .swap = true, .asVolume = true})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return imports().size() >= 4; });

    const std::vector<const analytics::Event*> events = imports();
    ASSERT_EQ(events.size(), 4u);
    // The last field is the index of the event that started the same import. Events 2 and 3 both
    // have 2, so event 3 must carry the context of event 2, and a start is compared with itself.
    const struct {
        const char* type;
        const char* swap;
        size_t start;
    } expected[] = {{"start", "false", 0}, {"success", "false", 0}, {"start", "true", 2}, {"error", "true", 2}};
    for (size_t index = 0; index < events.size(); ++index) {
        const analytics::Event& event = *events[index];
        const auto& [type, swap, start] = expected[index];
        EXPECT_EQ(*event.find("event.workflow"), "AUTHORING");
        EXPECT_EQ(*event.find("event.type"), type) << index;
        EXPECT_EQ(*event.find("event.subtype"), "import");
        const std::string* context = event.find("event.context_guid");
        ASSERT_TRUE(context && !context->empty()) << index;
        EXPECT_EQ(*context, *events[start]->find("event.context_guid")) << "one context for each import";
        const std::string* asVolume = event.find("as_morvane", analytics::kDimensionsScope);
        const std::string* swapped = event.find("swap_original_with_imported", analytics::kDimensionsScope);
        ASSERT_TRUE(asVolume && swapped) << index;
        EXPECT_EQ(*asVolume, "true");
        EXPECT_EQ(*swapped, swap) << index;
    }
    // The loop proves only that a start and its end agree; a constant context would pass it. This
    // comparison rules that out.
    EXPECT_NE(*events[0]->find("event.context_guid"), *events[2]->find("event.context_guid"));
}

TEST(FoundAssetImport, AMeshSwapTurnsTheSelectedLayerIntoTheModelInPlaceAsOneUndoStep) {
    const morvane::AsyncPoolScope pool(2);
    const RemoteCube remote;
    morvane::test::EditorFixture fixture;
    const NodeRef sphere = fixture.addSphere();
    // Mirrored, with its mirror image the copy that is selected.
    const Repetition mirrored{.mirrorEnable = true, .mirrorAxis = 1};
    const Repetition radial{.radialEnable = true, .radialCount = 3};
    fixture.graph.setRepetitions(sphere, mirrored);
    fixture.graph.setSymmetries(sphere, radial);
    fixture.select({sphere});
    // Index 1 is the mirror image, index 0 the sphere itself. Choosing the copy shows whether the
    // swap keeps the index or falls back to the first one.
    fixture.graph.setSelected(sphere, true, 1);
    const NodeRef parent = fixture.graph.parent(sphere);
    const size_t before = childCount(fixture);
    const size_t steps = fixture.editor.undoStack().size();
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = RemoteCube::match(), .swap = true, .asVolume = false, .importDone = &done})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return done; });
    fixture.editor.updateInstanceCache();
    // With a single selected node, a mesh swap changes that node's type instead of deleting it.
    // The handle, the parent, the repetitions and the selection are therefore checked on the same
    // reference as before.
    ASSERT_TRUE(fixture.graph.contains(sphere)) << "the node keeps its handle";
    EXPECT_EQ(fixture.graph.type(sphere), NodeType::Model);
    EXPECT_EQ(fixture.graph.parent(sphere), parent);
    EXPECT_EQ(fixture.graph.getRepetitions(sphere), mirrored);
    EXPECT_EQ(fixture.graph.getSymmetries(sphere), radial);
    EXPECT_TRUE(fixture.graph.isSelected(sphere));
    EXPECT_EQ(fixture.graph.selectIdx(sphere), 1) << "the copy that was selected stays selected";
    // The model must be a leaf: nothing of the old layer or of the import may hang below it.
    EXPECT_TRUE(fixture.graph.children(sphere).begin() == fixture.graph.children(sphere).end());
    EXPECT_EQ(childCount(fixture), before);
    EXPECT_EQ(fixture.editor.undoStack().size(), steps + 1);
    ASSERT_TRUE(fixture.editor.undo());
    // The same handle must become a layer again, which shows that the undo step covers the change
    // of type.
    EXPECT_EQ(fixture.graph.type(sphere), NodeType::Layer);
    EXPECT_EQ(childCount(fixture), before);
}

TEST(FoundAssetImport, AMeshSwapOfTwoSelectedNodesLeavesOneNewModelInTheirPlace) {
    const morvane::AsyncPoolScope pool(2);
    const RemoteCube remote;
    morvane::test::EditorFixture fixture;
    const NodeRef first = fixture.addSphere();
    const NodeRef second = fixture.addSphere(morvane::Pose::fromPosition({1, 0, 0}));
    fixture.select({first, second});
    const size_t before = childCount(fixture);
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = RemoteCube::match(), .swap = true, .asVolume = false, .importDone = &done})
                    .ok());
    morvane::pumpMainThreadUntil([&] { return done; });
    // With two nodes there is no single one to turn into the model, so both go and a new node is
    // added. The count falls by one, where the swap of a single node leaves it unchanged.
    EXPECT_FALSE(fixture.graph.contains(first));
    EXPECT_FALSE(fixture.graph.contains(second));
    EXPECT_EQ(childCount(fixture), before - 1);
    ASSERT_TRUE(fixture.editor.undo());
    EXPECT_TRUE(fixture.graph.contains(first));
    EXPECT_TRUE(fixture.graph.contains(second));
    EXPECT_EQ(childCount(fixture), before);
}

TEST(FoundAssetImport, ADownloadThatDoesNotImportLeavesTheCacheSoThatTheNextImportFetchesItAgain) {
    namespace analytics = morvane::analytics;
    const morvane::AsyncPoolScope pool(2);
    const RemoteCube remote;
    morvane::test::EditorFixture fixture;
    analytics::test::RecordingAnalytics recorded;
    // Counts only the import errors of the shape search. Other events, such as the one from the
    // failure's toast, would end the waits below too early.
    const auto failures = [&] {
        return std::ranges::count_if(recorded.events, [](const analytics::Event& event) {
            return *event.find("event.subcategory") == "SearchByShape" && *event.find("event.type") == "error" &&
                   *event.find("event.subtype") == "import";
        });
    };
    // What a proxy or a captive portal may answer with the status of success: a page, kept as the asset.
    const auto putPage = [](const Path& file) {
        file.parent().createDirectory();
        std::ofstream(file.toString()) << "<html><body>Sign in to use this network</body></html>\n";
    };
    const FoundAsset cube = RemoteCube::match();
    FoundAsset cubeVolume = cube;
    cubeVolume.meshPath = "cubes/cube_01.vdb";
    // The page must lie exactly where the engine would keep the download, so the path is built by
    // the same functions. The engine then takes it for a finished download and does not ask the
    // service.
    const Path cachedMesh = cachePath(assetFileNameForKind(cube.meshPath, AssetKind::Mesh), AssetKind::Mesh);
    const Path cachedVolume =
        cachePath(assetFileNameForKind(cubeVolume.meshPath, AssetKind::Volume), AssetKind::Volume);
    FoundAsset localBroken = localBall();
    localBroken.meshPath = "Balls/broken.vdb";
    const Path libraryFile = assetLibraryRoot() / localBroken.meshPath;
    // The last field says whether the file must still exist after the failed import: no for the
    // two in the cache, yes for the one in the library.
    const struct {
        FoundAsset match;
        bool asVolume;
        Path file;
        bool kept;
    } cases[] = {{cube, false, cachedMesh, false},
                 {cubeVolume, true, cachedVolume, false},
                 // The library is the user's own: what does not import there stays.
                 {localBroken, true, libraryFile, true}};
    const size_t before = childCount(fixture);
    for (const auto& [match, asVolume, file, kept] : cases) {
        putPage(file);
        // Taken before the import starts, so that the wait ends with this case's failure and not
        // with one from an earlier case.
        const auto failed = failures();
        ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                     {.match = match, .swap = false, .asVolume = asVolume})
                        .ok());
        morvane::pumpMainThreadUntil([&] { return failures() > failed; });
        EXPECT_EQ(childCount(fixture), before);
        // A page left in the cache would be served again for each later import of this asset,
        // which could then never succeed.
        EXPECT_EQ(file.exists(), kept) << file.toString();
    }

    // The mesh comes again from the service, and imports.
    ASSERT_FALSE(cachedMesh.exists());
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = cube, .swap = false, .asVolume = false})
                    .ok());
    // A mesh import without a swap does not set the importDone flag, so the new child is the sign
    // to wait for.
    morvane::pumpMainThreadUntil([&] { return childCount(fixture) > before; });
    EXPECT_EQ(childCount(fixture), before + 1);
    // RemoteCube clears the cache but not the library, so the broken file is removed here.
    libraryFile.deleteFile();
}

TEST(FoundAssetImport, AMeshImportWithoutSwapAddsTheModelAndFramesTheScopeLikeTheMeshImportDialog) {
    const morvane::AsyncPoolScope pool(2);
    const RemoteCube remote;
    morvane::test::EditorFixture fixture;
    const NodeRef sphere = fixture.addSphere();
    fixture.select({sphere});
    const size_t before = childCount(fixture);
    // Publishes whatever signals the set-up left pending, so that the publish after the import
    // brings out the import's own.
    g_signals.publish();
    bool done = false;
    ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                 {.match = RemoteCube::match(), .swap = false, .asVolume = false, .importDone = &done})
                    .ok());
    // The flag stays false in this case, as checked below, so waiting for it would not end.
    morvane::pumpMainThreadUntil([&] { return childCount(fixture) > before; });
    EXPECT_TRUE(fixture.graph.contains(sphere)) << "nothing is replaced without swap";
    EXPECT_EQ(childCount(fixture), before + 1);
    EXPECT_FALSE(done) << "only a swap or a volume tells the panel it is done";
    // A signal set during the import is only pending until it is published; this does what the
    // start of the next frame would do.
    g_signals.publish();
    EXPECT_TRUE(g_signals.isSetTo({Signal::CameraFocusScope, 0})) << "the camera frames the scope on the next frame";
}

TEST(FoundAssetImport, AVolumeImportWithoutSwapFramesTheScopeOnceItsLayersAreFilledAndASwapDoesNot) {
    const morvane::AsyncPoolScope pool(2);
    for (const bool swap : {false, true}) {
        morvane::test::EditorFixture fixture;
        fixture.select({fixture.addSphere()});
        g_signals.publish();
        bool done = false;
        ASSERT_TRUE(importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                                     {.match = localBall(), .swap = swap, .asVolume = true, .importDone = &done})
                        .ok());
        morvane::pumpMainThreadUntil([&] { return done; });
        // The flag is set before the layers are necessarily filled, and the camera signal waits
        // for them, so the fixture is settled first.
        fixture.settle();
        // Limits the wait for the camera signal to a minute, so that a signal that does not come
        // fails the check below instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Runs main-thread work until none is left. Without a swap it also keeps going while the
        // signal is missing and there is time, as the work that sets it may still be on its way.
        // With a swap no signal is expected, so an idle main thread ends the loop.
        while (morvane::pumpMainThread() ||
               (!swap && !g_signals.pending(Signal::CameraFocusScope) && std::chrono::steady_clock::now() < deadline))
            ;
        EXPECT_EQ(g_signals.pending(Signal::CameraFocusScope), swap ? std::nullopt : std::optional<int32_t>(0))
            << (swap ? "a swap puts the ball where the replaced node was, and the camera stays"
                     : "the camera frames the scope that now holds the ball, as after an import from the file menu");
    }
}

TEST(FoundAssetImport, AMeshIsNotImportedIntoACsgTreeAndTheTreeIsLeftAsItWas) {
    namespace analytics = morvane::analytics;
    const morvane::AsyncPoolScope pool(2);
    const RemoteCube remote;
    morvane::test::EditorFixture fixture;
    const NodeRef tree = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {});
    const NodeRef cube = fixture.addPrimitive(tree, PrimClass::Cuboid, morvane::Vec3(0.25f));
    const NodeRef ball = fixture.addPrimitive(tree, PrimClass::Ellipsoid, morvane::Vec3(0.2f));
    // Makes the tree the scope, so that an import would try to add its model among the primitives.
    fixture.editor.scopeIn(fixture.step(), {tree});
    analytics::test::RecordingAnalytics recorded;
    // Collects how each import ended, leaving out the starts. Each case adds one entry, and the
    // last entry belongs to the case that has just run.
    const auto outcomes = [&] {
        std::vector<std::string> types;
        for (const analytics::Event& event : recorded.events)
            if (*event.find("event.subcategory") == "SearchByShape" && *event.find("event.type") != "start")
                types.push_back(*event.find("event.type"));
        return types;
    };
    // A tree holds only primitives: neither the model nor a swap for it may enter one.
    const struct {
        // The cases take different ways to the tree: a swap of one node would change it in place,
        // a swap of two would replace them, a swap with nothing selected and an import without a
        // swap would add a child.
        std::vector<NodeRef> selected;
        bool swap;
    } cases[] = {{{cube}, true}, {{cube, ball}, true}, {{}, true}, {{cube}, false}};
    for (const auto& [selected, swap] : cases) {
        fixture.select(selected);
        const size_t steps = fixture.editor.undoStack().size();
        const size_t ended = outcomes().size();
        bool done = false;
        ASSERT_TRUE(
            importFoundAsset({.editor = &fixture.editor}, ShapeSearchEngine::instance(),
                             {.match = RemoteCube::match(), .swap = swap, .asVolume = false, .importDone = &done})
                .ok());
        // A refused mesh does not set the flag, so the end of the import is read from its event.
        morvane::pumpMainThreadUntil([&] { return outcomes().size() > ended; });
        const std::string label = fmt::format("{} selected, swap {}", selected.size(), swap);
        EXPECT_EQ(outcomes().back(), "error") << label;
        EXPECT_FALSE(done) << label;
        std::vector<NodeRef> children;
        for (const NodeRef child : fixture.graph.children(tree))
            children.push_back(child);
        // Compares handles and order, not just the count, so a primitive that was deleted and
        // created anew would be noticed.
        EXPECT_EQ(children, (std::vector<NodeRef>{cube, ball})) << label;
        EXPECT_EQ(fixture.graph.type(cube), NodeType::Primitive) << label;
        // A refused import must not leave a step behind, not even an empty one, or the user's next
        // undo would seem to do nothing.
        EXPECT_EQ(fixture.editor.undoStack().size(), steps) << label;
    }
}

TEST(FoundAssetImport, TheDocumentCountsAsChangedOnceForEachNewIdentity) {
    morvane::test::EditorFixture fixture;
    // Kept so that the test can return to this identity at the end.
    const EditorDocumentId first = fixture.editor.documentId();
    EXPECT_FALSE(documentChanged(fixture.editor)) << "the first look only takes the document";
    EXPECT_FALSE(documentChanged(fixture.editor));

    EditorDocumentId untitled;
    untitled.type = EditorDocumentId::Type::Untitled;
    // The time is what tells one untitled document from another; the value itself does not matter,
    // only that the second one below differs.
    untitled.untitledTime = 1700000000;
    fixture.editor.setDocumentId(untitled);
    EXPECT_TRUE(documentChanged(fixture.editor));
    EXPECT_FALSE(documentChanged(fixture.editor)) << "the same document is not new twice";

    // Another new scene differs from this one by its time alone.
    untitled.untitledTime = 1700000001;
    fixture.editor.setDocumentId(untitled);
    EXPECT_TRUE(documentChanged(fixture.editor));
    // The comparison is with the identity seen last, not with all that were seen before, so a
    // return to the first document counts again.
    fixture.editor.setDocumentId(first);
    EXPECT_TRUE(documentChanged(fixture.editor)) << "going back is a change as well";
    EXPECT_FALSE(documentChanged(fixture.editor));
}

} // namespace
} // namespace zq::shape_search
