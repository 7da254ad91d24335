#include <gtest/gtest.h>

#include <openvdb/openvdb.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Path.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/ml/ShapeEncoder.h"
#include "exchange/volumes/VdbMetadata.h"
#include "exchange/volumes/testing/AnotherVdbReader.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The catalogue's files as the service stores them, which the build writes beside the programs.
Path serviceStorage() {
    return Path(PathRoot::ExecutableDirectory, "shape_search_service");
}

/// The panel reached through the header bar, over the generated catalogue served from its folder as the fake remote.
struct AssetLibraryInEditor : testing::Test {
    AssetLibraryInEditor() {
        settings::useFakeRemoteRepository.set(true);
        settings::fakeRemoteRepositoryPath.set(serviceStorage().toString());
        editor.emplace(Vec2i{1680, 1000});
    }

    /// Frames in real time, so that the downloads and the textures arrive, until `done` or a minute.
    bool runUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            editor->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        editor->frame();
        return done();
    }

    std::optional<EditorHarness> editor;
};

TEST_F(AssetLibraryInEditor, TypedTextShowsTheCataloguesChairsAndAClickImportsOneAsOneUndoStep) {
    ASSERT_TRUE(serviceStorage().isDirectory()) << "the catalogue generator runs with the build";
    clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
    editor->settle();
    ASSERT_TRUE(findDrawnText("ShapeSearch.NoQuery")) << "the panel opens on its listing, with no text yet";

    clickAt(*editor, findDrawnText("ShapeSearch.Search"));
    editor->user().type(U"chair");
    editor->settle();
    editor->user().tap({KeyCode::Enter});
    editor->settle();
    const Path firstThumbnail = shape_search::cachePath("chairs/chair_01.png", shape_search::AssetKind::Thumbnail);
    ASSERT_TRUE(runUntil([&] { return firstThumbnail.isFile(); })) << "the first chair's thumbnail arrives";
    const auto thumbnailsShown = [] {
        size_t shown = 0;
        findDrawn([&](const zgui::DrawItem& item) {
            shown += item.look.picture.texture && item.borderBox.max.x - item.borderBox.min.x < 100;
            return false;
        });
        return shown;
    };
    const bool shown = runUntil([&] { return thumbnailsShown() >= 9; });
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-chairs");
    ASSERT_TRUE(shown) << thumbnailsShown() << " thumbnails shown";

    // Nine chairs on the first page: the listing filtered by the text keeps only the chairs family.
    size_t chairsCached = 0;
    for (int i = 1; i <= 9; ++i)
        chairsCached +=
            shape_search::cachePath(fmt::format("chairs/chair_{:02}.png", i), shape_search::AssetKind::Thumbnail)
                .isFile();
    EXPECT_EQ(chairsCached, 9u);
    EXPECT_FALSE(shape_search::cachePath("stools/stool_01.png", shape_search::AssetKind::Thumbnail).isFile());

    const auto sceneNodes = [&] {
        size_t count = 0;
        for ([[maybe_unused]] const NodeRef child :
             editor->core().editor().graph().children(editor->core().editor().scopeNode()))
            ++count;
        return count;
    };
    const size_t nodesBefore = sceneNodes();
    const size_t stepsBefore = editor->core().editor().undoStack().size();
    const auto cell = findDrawn([](const zgui::DrawItem& item) {
        return item.look.picture.texture != nullptr && item.borderBox.max.x - item.borderBox.min.x < 100;
    });
    ASSERT_TRUE(cell);
    clickAt(*editor, cell);
    ASSERT_TRUE(runUntil([&] { return sceneNodes() > nodesBefore; })) << "the chair's volume is imported";
    editor->settleSculpting();
    EXPECT_EQ(editor->core().editor().undoStack().size(), stepsBefore + 1) << "the import is one step";
    ASSERT_TRUE(editor->core().editor().undo());
    editor->settle();
    EXPECT_EQ(sceneNodes(), nodesBefore) << "one undo takes the imported chair away";
}

/// An asset that the user saved before: the catalogue's first ring, its volume with the encoding of its mesh's
/// vertices, and its thumbnail.
void writeEarlierAsset(const Path& asset) {
    openvdb::initialize();
    const Path volume = serviceStorage() / "v2/vdbs/rings/ring_01.vdb";
    ASSERT_TRUE(volume.isFile()) << "the catalogue generator runs with the build";
    openvdb::io::File in(volume.toString());
    in.open();
    const openvdb::GridPtrVecPtr grids = in.getGrids();
    in.close();
    std::vector<float> cloud;
    std::ifstream mesh((serviceStorage() / "v2/meshes/rings/ring_01.obj").toString());
    for (std::string line; std::getline(mesh, line);) {
        float x, y, z;
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) cloud.insert(cloud.end(), {x, y, z});
    }
    const Pose identity[] = {Pose::identity()};
    const shape_search::QueryEncoding encoding = shape_search::Encoder::instance()->encode(cloud, identity);
    ASSERT_TRUE(asset.parent().createDirectory());
    openvdb::io::File out(asset.toString());
    out.write(*grids, *volumeio::vdbMetaMapFromOptions(shape_search::localAssetExportOptions(asset, encoding)));
    out.close();
    std::filesystem::copy_file((serviceStorage() / "v2/thumbs/rings/ring_01.png").toString(),
                               asset.withExtension(".png").toString());
    ASSERT_TRUE(shape_search::readAssetEncoding(asset).ok());
}

/// The panel's local page with no asset service: the selection saved as an asset of the local library.
struct LocalAssetLibraryInEditor : testing::Test {
    /// The shipped configuration turns the local library on.
    LocalAssetLibraryInEditor() {
        readSettingsFiles();
        editor.emplace(Vec2i{1680, 1000});
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(300)) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < patience) {
            editor->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        editor->frame();
        return done();
    }

    Editor& document() { return editor->core().editor(); }

    /// Fills the active layer with `shape` and makes it the selection.
    void sculpt(const AnalyticShape& shape) {
        const NodeRef layer = document().getActiveLayer();
        ASSERT_TRUE(layer);
        document().sculptLayers().submit(document().graph().getForm(layer)->layer, [shape](SculptLevelSet& levelSet) {
            addShape(levelSet, shape);
            levelSet.refreshSurface();
        });
        document().graph().setSelected(layer, true);
        editor->settleSculpting();
        document().updateInstanceCache();
    }

    /// Types the name on the Add page and presses Add.
    void startSave(std::string_view name) {
        clickAt(*editor, findDrawnText("ShapeSearch.LocalAssetNameEmpty"));
        editor->user().type(std::u32string(name.begin(), name.end()));
        editor->user().tap({KeyCode::Enter});
        editor->settle();
        clickAt(*editor, findDrawnText("ShapeSearch.AddToLocalLibraryButton"));
        editor->frame();
        blockedWhileSaving = g_arbiter && g_arbiter->isBlockingAll();
    }

    std::optional<EditorHarness> editor;
    bool blockedWhileSaving = false;
};

TEST_F(LocalAssetLibraryInEditor, ASaveWritesTheEncodingBesideAnEarlierAssetOfTheNameAndACancelKeepsNothingOfIt) {
    const Path library = shape_search::assetLibraryRoot();
    library.deleteDirectory();
    ASSERT_TRUE(localAssetLibraryAvailable());
    ASSERT_FALSE(remoteAssetLibraryAvailable()) << "no asset service is configured";
    const Path earlier = library / "misc/ring.vdb";
    writeEarlierAsset(earlier);
    const std::string earlierBytes = earlier.readAll().value_or("");
    const std::string earlierThumbnail = earlier.withExtension(".png").readAll().value_or("");

    clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
    editor->settle();
    sculpt(analyticTorus(40, 12));
    const std::vector<float> cloud = shape_search::gatherPointCloud(document().instanceCache(), Pose::identity());
    const Pose identity[] = {Pose::identity()};
    const std::vector<float> expected = shape_search::Encoder::instance()->encode(cloud, identity).features;
    clickAt(*editor, findDrawn([](const zgui::DrawItem& item) { return item.text.text.text() == std::string("Add"); }));
    editor->settle();
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-add-page");

    // The same name again: the earlier asset stays, and the save takes the next free name.
    const Path saved = library / "misc/ring 2.vdb";
    startSave("ring");
    EXPECT_TRUE(blockedWhileSaving) << "no interaction starts while the save runs";
    ASSERT_TRUE(runUntil([&] { return shape_search::readAssetEncoding(saved).ok(); }))
        << "the save writes the volume with its encoding";
    const nlohmann::json read = volumeio::test::readWithAnotherLibrary(saved, {});
    ASSERT_TRUE(read.contains("metadata")) << read.dump();
    EXPECT_EQ(read["metadata"].value("contoura_features", ""),
              "floatArray:" + volumeio::base64Encode(std::as_bytes(std::span(expected))))
        << "python3-openvdb reads the encoder's floats of the selection";
    EXPECT_FALSE(read["grids"].empty());
    EXPECT_EQ(earlier.readAll().value_or(""), earlierBytes);
    EXPECT_EQ(earlier.withExtension(".png").readAll().value_or(""), earlierThumbnail);

    // Cancelled while its thumbnail is traced, the save ends at once and keeps nothing of the new asset.
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the thumbnail is still being traced";
    editor->user().tap({KeyCode::Escape});
    ASSERT_TRUE(runUntil([] { return !g_arbiter->isBlockingAll(); })) << "the cancel ends the save";
    EXPECT_TRUE(runUntil([] { return findDrawnText("ShapeSearch.LocalAssetExportCanceled").has_value(); }));
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-save-cancelled");
    EXPECT_FALSE(saved.exists());
    EXPECT_FALSE(saved.withExtension(".png").exists());
    EXPECT_EQ(earlier.readAll().value_or(""), earlierBytes);
}

} // namespace
} // namespace morvane::test
