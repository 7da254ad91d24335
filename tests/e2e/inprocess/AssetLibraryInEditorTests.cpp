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
#include "editor/host/FormwellSystem.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Path.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/image/ImageFile.h"
#include "engine/ml/ShapeEncoder.h"
#include "engine/net/testing/TrustTestRoot.h"
#include "engine/platform/ChildProcess.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "exchange/volumes/VdbMetadata.h"
#include "exchange/volumes/testing/AnotherVdbReader.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/http/FaultServer.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;
using morvane::test::FaultServer;

/// The catalogue's files as the service stores them, which the build writes beside the programs.
Path serviceStorage() {
    return Path(PathRoot::ExecutableDirectory, "shape_search_service");
}

/// The result cells that show a thumbnail.
size_t thumbnailsShown() {
    size_t shown = 0;
    findDrawn([&](const zgui::DrawItem& item) {
        shown += item.look.picture.texture && item.borderBox.max.x - item.borderBox.min.x < 100;
        return false;
    });
    return shown;
}

/// The first result cell of the grid, which is drawn before the others and so found last from the front.
std::optional<Rect2f> firstResultCell() {
    std::optional<Rect2f> cell;
    findDrawn([&](const zgui::DrawItem& item) {
        if (item.look.picture.texture && item.borderBox.max.x - item.borderBox.min.x < 100) cell = windowBoxOf(item);
        return false;
    });
    return cell;
}

/// Frames until the headset's session has the focus, which it then loses while its view stays shown; the headset is
/// paused as well, so that the window is the desk's until the test lifts the pause. Shown but not focused, the headset
/// leaves the window its panels, which the mouse works.
void pauseTheHeadsetWithoutItsFocus(EditorHarness& editor) {
    while (gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED && editor.framesRun() < 100)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    App::instance()->vrPaused = true;
    editor.settle();
}

/// The panel reached through the header bar, over the generated catalogue served from its folder as the fake remote.
struct AssetLibraryInEditor : testing::Test {
    AssetLibraryInEditor() : AssetLibraryInEditor(false) {}
    /// With `besideTheHeadset`, the editor starts with the simulated headset's session. The shape search's engine
    /// lasts one editor in each process, so the editor that searches must be the first.
    explicit AssetLibraryInEditor(bool besideTheHeadset) {
        settings::useFakeRemoteRepository.set(true);
        settings::fakeRemoteRepositoryPath.set(serviceStorage().toString());
        if (besideTheHeadset) {
            settings::vr.set(true);
            headset.emplace(std::filesystem::path(std::getenv("TMPDIR")) / "asset-library-headset");
        }
        editor.emplace(Vec2i{1680, 1000});
    }
    ~AssetLibraryInEditor() override {
        if (!headset) return;
        if (App::instance()) App::instance()->vrPaused = false;
        editor.reset();
        settings::vr.set(false);
    }

    /// Frames in real time, so that the downloads and the textures arrive, until `done` or five minutes.
    bool runUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
            editor->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        editor->frame();
        return done();
    }

    /// Opens the panel and types the text into its search field.
    void search(std::u32string_view text) {
        clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
        editor->settle();
        clickAt(*editor, findDrawnText("ShapeSearch.Search"));
        editor->user().type(text);
        editor->settle();
        editor->user().tap({KeyCode::Enter});
        editor->settle();
    }

    std::optional<SimulatedHeadset> headset;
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
    // The new document's layer holds a ball, or it would go as an empty one once the chair takes the selection.
    addBall(editor->core().editor(), EditorXaGroup::open(editor->core().editor(), "Ball"),
            editor->core().editor().getActiveLayer());
    editor->settleSculpting();
    const size_t nodesBefore = sceneNodes();
    const size_t stepsBefore = editor->core().editor().undoStack().size();
    const auto cell = findDrawn([](const zgui::DrawItem& item) {
        return item.look.picture.texture != nullptr && item.borderBox.max.x - item.borderBox.min.x < 100;
    });
    ASSERT_TRUE(cell);
    // While a step of the editor is open, even one that others may join, the import could not be a step of its own:
    // the result takes no click.
    {
        analytics::IAnalyticsSys* const system = analytics::g_analyticsSystem;
        {
            analytics::test::RecordingAnalytics analytics;
            std::optional<EditorXaGroup> held = EditorXaGroup::open(editor->core().editor(), "Held");
            ASSERT_TRUE(held);
            clickAt(*editor, cell);
            editor->settle();
            EXPECT_EQ(std::ranges::count(analytics.types(), std::string("click/gui-thumbnail")), 0);
            held->commit();
        }
        analytics::g_analyticsSystem = system;
    }
    editor->settle();
    EXPECT_EQ(sceneNodes(), nodesBefore);
    EXPECT_EQ(editor->core().editor().undoStack().size(), stepsBefore);
    clickAt(*editor, cell);
    ASSERT_TRUE(runUntil([&] { return sceneNodes() > nodesBefore; })) << "the chair's volume is imported";
    editor->settleSculpting();
    EXPECT_EQ(editor->core().editor().undoStack().size(), stepsBefore + 1) << "the import is one step";
    ASSERT_TRUE(editor->core().editor().undo());
    editor->settle();
    EXPECT_EQ(sceneNodes(), nodesBefore) << "one undo takes the imported chair away";
}

TEST_F(AssetLibraryInEditor, TheGridShowsNineResultsAPageAndThePagerStopsAtEitherEnd) {
    // The catalogue's sixteen chairs: a page of nine, then one of seven.
    search(U"chair");
    ASSERT_TRUE(runUntil([] { return thumbnailsShown() == 9; })) << thumbnailsShown() << " thumbnails shown";
    const Path tenth = shape_search::cachePath("chairs/chair_10.png", shape_search::AssetKind::Thumbnail);
    EXPECT_FALSE(tenth.isFile()) << "a thumbnail is fetched when its cell is first drawn";

    clickAt(*editor, findDrawnIcon(SvgIcon::ChevronLeft));
    EXPECT_EQ(thumbnailsShown(), 9u) << "there is no page before the first";
    clickAt(*editor, findDrawnIcon(SvgIcon::ChevronRight));
    ASSERT_TRUE(runUntil([] { return thumbnailsShown() == 7; })) << thumbnailsShown() << " thumbnails shown";
    for (int i = 10; i <= 16; ++i)
        EXPECT_TRUE(
            shape_search::cachePath(fmt::format("chairs/chair_{:02}.png", i), shape_search::AssetKind::Thumbnail)
                .isFile())
            << i;
    clickAt(*editor, findDrawnIcon(SvgIcon::ChevronRight));
    editor->settle();
    EXPECT_EQ(thumbnailsShown(), 7u) << "there is no page after the last";
    clickAt(*editor, findDrawnIcon(SvgIcon::ChevronLeft));
    EXPECT_TRUE(runUntil([] { return thumbnailsShown() == 9; })) << thumbnailsShown() << " thumbnails shown";
}

/// The panel, once it has been opened.
GuiAssetLibrary* assetLibraryPanel() {
    return dynamic_cast<GuiAssetLibrary*>(FormwellSystem::instance()->gui()->supportPanel(SupportMenu::AssetLibrary));
}

TEST_F(AssetLibraryInEditor, ARequiredTagChipKeepsOnlyTheResultsWithThatTagAndASecondClickBringsThemBack) {
    // "seat" finds the benches, chairs and stools, which the suggested chips tell apart.
    search(U"seat");
    GuiAssetLibrary* panel = assetLibraryPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runUntil([&] { return panel->swatches().size() == 48; })) << panel->swatches().size() << " results";

    // The required chips stand between the two headings of the filter section.
    const std::optional<Rect2f> required = findDrawnText("ShapeSearch.Filter");
    const std::optional<Rect2f> excluded = findDrawnText("ShapeSearch.FilterExclude");
    ASSERT_TRUE(required && excluded);
    std::string tag;
    std::optional<Rect2f> chip;
    findDrawn([&](const zgui::DrawItem& item) {
        const Rect2f box = windowBoxOf(item);
        const std::string& text = item.text.text.text();
        if (text.empty() || box.min.y < required->max.y || box.max.y > excluded->min.y) return false;
        tag = text;
        chip = box;
        return true;
    });
    ASSERT_TRUE(chip) << "a required chip shows a suggested tag";

    shape_search::DatabaseImpl tables;
    tables.initializeRemote(Path(PathRoot::ExecutableDirectory, "shape_search_database"));
    const auto tagsOf = [&](const std::string& mesh) {
        const auto row = std::ranges::find(tables.remote().meshes, mesh);
        return row == tables.remote().meshes.end() ? shape_search::TagSet{}
                                                   : tables.remote().tags[size_t(row - tables.remote().meshes.begin())];
    };
    clickAt(*editor, chip);
    ASSERT_TRUE(runUntil([&] { return panel->swatches().size() < 48; })) << "the chip \"" << tag << "\" narrows";
    EXPECT_FALSE(panel->swatches().empty());
    for (const GuiAssetLibrary::Swatch& swatch : panel->swatches())
        EXPECT_TRUE(tagsOf(swatch.name).contains(tag)) << swatch.name << " lacks \"" << tag << "\"";

    clickAt(*editor, chip);
    EXPECT_TRUE(runUntil([&] { return panel->swatches().size() == 48; })) << panel->swatches().size() << " results";
}

TEST_F(AssetLibraryInEditor, WithReplaceOnAClickedShapeResultTakesTheSelectionsPlaceAsOneUndoStep) {
    // A ring sculpted into the active layer, selected: "Match shape" lists the catalogue's shapes placed over it.
    Editor& document = editor->core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    document.sculptLayers().submit(document.graph().getForm(layer)->layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticTorus(40, 12));
        levelSet.refreshSurface();
    });
    document.graph().setSelected(layer, true);
    editor->settleSculpting();
    document.updateInstanceCache();
    clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
    editor->settle();
    clickAt(*editor, findDrawnText("ShapeSearch.MatchShape"));
    GuiAssetLibrary* panel = assetLibraryPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runUntil([&] { return panel->matchShape() && thumbnailsShown() > 0; })) << "the shape's results show";

    const auto inScope = [&](NodeRef node) {
        const std::vector<NodeRef> children = document.graph().children(document.scopeNode()).toVector();
        return std::ranges::find(children, node) != children.end();
    };
    const size_t childrenBefore = document.graph().children(document.scopeNode()).toVector().size();
    const size_t stepsBefore = document.undoStack().size();
    // Replace is on from the start.
    clickAt(*editor, findDrawn([](const zgui::DrawItem& item) {
        return item.look.picture.texture != nullptr && item.borderBox.max.x - item.borderBox.min.x < 100;
    }));
    ASSERT_TRUE(runUntil([&] { return !inScope(layer); })) << "the found asset takes the layer's place";
    editor->settleSculpting();
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), childrenBefore);
    EXPECT_EQ(document.undoStack().size(), stepsBefore + 1) << "the swap is one step";
    ASSERT_TRUE(document.undo());
    editor->settle();
    EXPECT_TRUE(inScope(layer)) << "one undo brings the layer back";
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), childrenBefore);
}

/// The asset library's button in the header bar, above the panel's own title icon.
std::optional<Rect2f> assetLibraryButton() {
    std::optional<Rect2f> highest;
    findDrawn([&](const zgui::DrawItem& item) {
        const Rect2f box = windowBoxOf(item);
        if (item.look.icon == SvgIcon::ShadedCube && (!highest || box.min.y < highest->min.y)) highest = box;
        return false;
    });
    return highest;
}

TEST_F(AssetLibraryInEditor, WithMatchShapeOnAMeshImportedIntoANewSceneWhileThePanelWasClosedIsMatched) {
    Editor& document = editor->core().editor();
    const auto importBunny = [&] {
        ScriptedDialogs desktop;
        desktop.willChoose({"/usr/share/glmark2/models/bunny.obj"});
        clickAt(*editor, findDrawnText("Menu.File.Title"));
        clickAt(*editor, findDrawnText("Menu.File.ImportMesh"));
        clickAt(*editor, findDrawnIcon(SvgIcon::FolderOpen));
        clickAt(*editor, findDrawnText("Import.Confirm"));
        return runUntil([&] {
            for (const NodeRef child : document.graph().children(document.scopeNode()))
                if (document.graph().type(child) == NodeType::Model) return document.graph().isSelected(child);
            return false;
        });
    };
    clickAt(*editor, assetLibraryButton());
    editor->settle();
    clickAt(*editor, findDrawnText("ShapeSearch.MatchShape"));
    GuiAssetLibrary* panel = assetLibraryPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(importBunny()) << "the imported mesh is the selection";
    ASSERT_TRUE(runUntil([&] { return panel->matchShape() && !panel->swatches().empty(); }))
        << "the imported mesh is matched";

    // The same mesh in a new scene gives the same instances and the same shape as before.
    clickAt(*editor, assetLibraryButton());
    editor->settle();
    ASSERT_FALSE(findDrawnText("ShapeSearch.MatchShape")) << "the panel is closed";
    clickAt(*editor, findDrawnText("Menu.File.Title"));
    clickAt(*editor, findDrawnText("Menu.File.NewScene"));
    editor->settle();
    clickAt(*editor, findDrawnText("Dialog.Discard"));
    editor->settle();
    ASSERT_TRUE(importBunny());
    clickAt(*editor, assetLibraryButton());
    // The panel drops the other document's results in its first frames.
    editor->settle();
    ASSERT_TRUE(panel->matchShape());
    EXPECT_TRUE(runUntil([&] { return !panel->swatches().empty(); })) << "the new scene's mesh is matched";
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-new-scene-matched");
}

/// The requests that the asset service has answered so far, from its log.
std::vector<std::string> servedTargets(FaultServer& service) {
    std::vector<std::string> targets;
    for (const nlohmann::json& request : nlohmann::json::parse(service.log()))
        targets.push_back(request.value("target", ""));
    return targets;
}

size_t countStartingWith(const std::vector<std::string>& targets, std::string_view prefix) {
    return size_t(
        std::ranges::count_if(targets, [&](const std::string& target) { return target.starts_with(prefix); }));
}

/// The panel with the loopback asset service as the production endpoint, by plain HTTP or, with the tests' CA
/// trusted, over TLS: nothing is read from a folder, and the test's own service is the only peer.
struct AssetLibraryFromTheService : testing::TestWithParam<bool> {
    AssetLibraryFromTheService() {
        FaultServer::Options options{.root = serviceStorage().toString(), .extensions = {ASSET_SERVICE_SCRIPT}};
        if (tls()) {
            const std::string certificates = FaultServer::certificateFolder();
            EXPECT_TRUE(morvane::net::testing::trustTestRoot(certificates + "/ca.pem"));
            options.certificate = certificates + "/good.pem";
            options.key = certificates + "/good.key";
        }
        service.emplace(options);
        settings::useFakeRemoteRepository.set(false);
        settings::serviceUrl.set(service->url(""));
        editor.emplace(Vec2i{1680, 1000});
    }

    static bool tls() { return GetParam(); }

    bool runUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
            editor->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        editor->frame();
        return done();
    }

    /// Opens the panel and lists the assets that the text "chair" finds, until their first page's nine thumbnails show.
    void listChairs() {
        clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
        editor->settle();
        ASSERT_TRUE(findDrawnText("ShapeSearch.Search")) << "the panel offers the service's assets";
        clickAt(*editor, findDrawnText("ShapeSearch.Search"));
        editor->user().type(U"chair");
        editor->settle();
        editor->user().tap({KeyCode::Enter});
        editor->settle();
        const bool shown = runUntil([] { return thumbnailsShown() >= 9; });
        ASSERT_TRUE(shown) << thumbnailsShown() << " thumbnails shown";
    }

    /// What curl, trusting the same CA, fetches from the service at `target`.
    std::string fetchedByCurl(const std::string& target) {
        const Path copy(PathRoot::TempDirectory, "fetched-by-curl");
        std::vector<std::string> arguments{"curl", "--silent", "--show-error", "--fail", "--output", copy.toString()};
        if (tls()) arguments.insert(arguments.end(), {"--cacert", FaultServer::certificateFolder() + "/ca.pem"});
        arguments.push_back(service->url(target));
        const auto curl = platform::ChildProcess::start({.arguments = arguments});
        if (!curl) return "<curl did not start>";
        const std::optional<int> status = curl->wait(std::chrono::minutes(5));
        if (status != 0) return fmt::format("<curl ended {}: {}>", status.value_or(-1), curl->errorOutput());
        return copy.readAll().value_or("<nothing written>");
    }

    std::optional<FaultServer> service;
    std::optional<EditorHarness> editor;
};

TEST_P(AssetLibraryFromTheService, ListsThroughSignedLinksImportsAHoveredChairAndKeepsTheCacheOverARestart) {
    ASSERT_TRUE(serviceStorage().isDirectory()) << "the catalogue generator runs with the build";
    listChairs();
    if (HasFatalFailure()) return;

    // Each thumbnail came through a link request, which carries the escaped compact document, and the presigned
    // download that the reply named.
    std::vector<std::string> served = servedTargets(*service);
    std::vector<std::string> thumbnailLinks;
    for (int i = 1; i <= 9; ++i) {
        const std::string key = fmt::format("v2/thumbs/chairs/chair_{:02}.png", i);
        EXPECT_EQ(std::ranges::count(served, fmt::format("/download?data=%7B%22data%22%3A%5B%7B%22remote_path%22%3A%22"
                                                         "v2%2Fthumbs%2Fchairs%2Fchair_{:02}.png%22%7D%5D%7D",
                                                         i)),
                  1)
            << key;
        for (const std::string& target : served)
            if (target.starts_with("/" + key + "?expires=")) thumbnailLinks.push_back(target);
    }
    EXPECT_EQ(thumbnailLinks.size(), 9u) << "one presigned download of each thumbnail";
    EXPECT_EQ(countStartingWith(served, "/v2/thumbs/stools/"), 0u) << "the text keeps only the chairs";
    for (const nlohmann::json& request : nlohmann::json::parse(service->log()))
        EXPECT_EQ(request["headers"].value("Host", ""), fmt::format("127.0.0.1:{}", service->port()));

    // Resting on the first chair fetches its volume, which a click then imports as one undo step.
    const std::optional<Rect2f> cell = firstResultCell();
    ASSERT_TRUE(cell);
    const Path volume = shape_search::cachePath("chairs/chair_01.vdb", shape_search::AssetKind::Volume);
    EXPECT_EQ(volume.filename(), "6e09546bchair_01.vdb");
    editor->user().moveTo(pixelOf(cell->center()));
    ASSERT_TRUE(runUntil([&] { return volume.isFile(); })) << "hovering fetches the chair's volume";
    served = servedTargets(*service);
    EXPECT_EQ(countStartingWith(served,
                                "/download?data=%7B%22data%22%3A%5B%7B%22remote_path%22%3A%22v2%2Fvdbs%2F"
                                "chairs%2Fchair_01.vdb%22%7D%5D%7D"),
              1u);
    std::string volumeLink;
    for (const std::string& target : served)
        if (target.starts_with("/v2/vdbs/chairs/chair_01.vdb?expires=")) volumeLink = target;
    ASSERT_FALSE(volumeLink.empty());

    Editor& document = editor->core().editor();
    const auto sceneNodes = [&] {
        size_t count = 0;
        for ([[maybe_unused]] const NodeRef child : document.graph().children(document.scopeNode()))
            ++count;
        return count;
    };
    // The new document's layer holds a ball, or it would go as an empty one once the chair takes the selection.
    addBall(document, EditorXaGroup::open(document, "Ball"), document.getActiveLayer());
    editor->settleSculpting();
    const size_t nodesBefore = sceneNodes();
    const size_t stepsBefore = document.undoStack().size();
    clickAt(*editor, cell);
    ASSERT_TRUE(runUntil([&] { return sceneNodes() > nodesBefore; })) << "the chair's volume is imported";
    editor->settleSculpting();
    EXPECT_EQ(document.undoStack().size(), stepsBefore + 1) << "the import is one step";
    ASSERT_TRUE(document.undo());
    editor->settle();
    EXPECT_EQ(sceneNodes(), nodesBefore) << "one undo takes the imported chair away";

    // curl, given the same presigned links, gets the bytes that the program keeps.
    for (const std::string& link : thumbnailLinks) {
        const std::string key = link.substr(1, link.find('?') - 1);
        const Path cached = shape_search::cachePath(key.substr(std::string_view("v2/thumbs/").size()),
                                                    shape_search::AssetKind::Thumbnail);
        EXPECT_TRUE(fetchedByCurl(link) == cached.readAll().value_or("<not cached>")) << key;
    }
    EXPECT_TRUE(fetchedByCurl(volumeLink) == volume.readAll().value_or("<not cached>"));

    // A restart keeps the thumbnails and the volume under their names, and the next listing asks nothing more of them.
    editor.reset();
    for (int i = 1; i <= 9; ++i)
        EXPECT_TRUE(
            shape_search::cachePath(fmt::format("chairs/chair_{:02}.png", i), shape_search::AssetKind::Thumbnail)
                .isFile())
            << i;
    EXPECT_TRUE(volume.isFile());
    EXPECT_TRUE(shape_search::cacheFolder(shape_search::AssetKind::Mesh).listFiles("*").empty());
    service->reset();
    editor.emplace(Vec2i{1680, 1000});
    listChairs();
    EXPECT_EQ(countStartingWith(servedTargets(*service), "/v2/thumbs/"), 0u) << "the thumbnails come from the cache";
}

INSTANTIATE_TEST_SUITE_P(Loopback, AssetLibraryFromTheService, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "PlainHttp"; });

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
    out.write(*grids, *volumeio::makeVdbMetadata(shape_search::localAssetExportOptions(asset, encoding)));
    out.close();
    std::filesystem::copy_file((serviceStorage() / "v2/thumbs/rings/ring_01.png").toString(),
                               asset.withExtension(".png").toString());
    ASSERT_TRUE(shape_search::readAssetEncoding(asset).ok());
}

/// A new asset's still, 512 x 512 pixels of 64 samples traced a few rows a frame on a software device: about a minute
/// beside a few other tests, and up to seven minutes measured while many tests share the processors.
constexpr std::chrono::minutes kStillPatience{12};

/// The button that empties the Add page's name field: the clear button in the row of the name's label.
std::optional<Rect2f> nameClearButton() {
    const std::optional<Rect2f> label = findDrawnText("ShapeSearch.LocalAssetName");
    if (!label) return std::nullopt;
    return findDrawn([&](const zgui::DrawItem& item) {
        const Rect2f box = windowBoxOf(item);
        return item.look.icon == SvgIcon::PanelClose && box.min.y < label->max.y && box.max.y > label->min.y;
    });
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

    /// Types the name into the Add page's field. The page keeps a name typed for the whole process, as after a save,
    /// so a name left by an earlier editor of the process is cleared first.
    void typeName(std::string_view name) {
        if (!findDrawnText("ShapeSearch.LocalAssetNameEmpty")) {
            clickAt(*editor, nameClearButton());
            editor->settle();
        }
        clickAt(*editor, findDrawnText("ShapeSearch.LocalAssetNameEmpty"));
        editor->user().type(std::u32string(name.begin(), name.end()));
        editor->user().tap({KeyCode::Enter});
        editor->settle();
    }

    /// Types the name on the Add page and presses Add.
    void startSave(std::string_view name) {
        typeName(name);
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

/// The page's tab of that text.
std::optional<Rect2f> tabLabelled(const std::string& text) {
    return findDrawn([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
}

TEST_F(LocalAssetLibraryInEditor,
       WhileTheNewAssetsStillIsTracedTheWindowGoesOnAndTheSaveEndsWithTheStillInTheEditorsLight) {
    const Path library = shape_search::assetLibraryRoot();
    library.deleteDirectory();
    clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
    editor->settle();
    sculpt(analyticTorus(40, 12));
    // A red background of the user's choosing, which the still shows as the editor does.
    settings::envTheme.set(true);
    settings::envHsv.set({0, 1, 0.8f});
    settings::envGradient.set(0);
    clickAt(*editor, tabLabelled("Add"));
    editor->settle();
    const Path saved = library / "misc/ring.vdb";
    const Path still = saved.withExtension(".png");
    const size_t toasts = GuiToaster::instance().queue().size();
    startSave("ring");
    ASSERT_TRUE(blockedWhileSaving) << "no stroke or camera move starts until the save has ended";

    // The still takes thousands of frames here: it is still being traced while the panel answers these clicks.
    EXPECT_TRUE(findDrawnText("ShapeSearch.LocalAssetExportProgress")) << "the save's progress shows";
    clickAt(*editor, tabLabelled("Search"));
    editor->settle();
    EXPECT_TRUE(findDrawnText("ShapeSearch.MatchShape")) << "the panel answers: the search page shows";
    clickAt(*editor, tabLabelled("Add"));
    editor->settle();
    EXPECT_TRUE(findDrawnText("ShapeSearch.AddToLocalLibraryButton")) << "and the page for adding again";
    EXPECT_FALSE(still.exists());
    EXPECT_TRUE(g_arbiter->isBlockingAll());

    const int framesBefore = editor->framesRun();
    ASSERT_TRUE(runUntil([] { return !g_arbiter->isBlockingAll(); }, kStillPatience)) << "the save ends";
    EXPECT_GT(editor->framesRun() - framesBefore, 16) << "the window went on while the still was traced";
    ASSERT_TRUE(still.isFile()) << "the save ends once its still is written";
    EXPECT_TRUE(shape_search::readAssetEncoding(saved).ok());
    const std::optional<std::string> png = still.readAll();
    ASSERT_TRUE(png);
    const Image picture = decodeImage(std::as_bytes(std::span(*png)));
    ASSERT_EQ(picture.width(), 512u);
    const std::span<const uint8_t> corner = picture.channels<uint8_t>().first(3);
    EXPECT_GT(corner[0], 2 * corner[1]) << "red " << int(corner[0]) << ", green " << int(corner[1]);
    EXPECT_GT(corner[0], 2 * corner[2]) << "red " << int(corner[0]) << ", blue " << int(corner[2]);
    ASSERT_GT(GuiToaster::instance().queue().size(), toasts);
    EXPECT_EQ(GuiToaster::instance().queue().back().variant, ToastVariant::Informative)
        << GuiToaster::instance().queue().back().text.text();
    EXPECT_TRUE(editor->core().coordinator()->progressTasks().empty()) << "the save's progress is no longer shown";
}

TEST_F(LocalAssetLibraryInEditor, WhileTheHeadsetShowsTheSceneTheAddPageKeepsNoNameAndSavesNothing) {
    editor.reset();
    settings::vr.set(true);
    SimulatedHeadset headset(std::filesystem::path(std::getenv("TMPDIR")) / "asset-headset");
    editor.emplace(Vec2i{1680, 1000});
    ASSERT_NO_FATAL_FAILURE(pauseTheHeadsetWithoutItsFocus(*editor));
    clickAt(*editor, findDrawnIcon(SvgIcon::ShadedCube));
    editor->settle();
    clickAt(*editor, tabLabelled("Add"));
    editor->settle();
    typeName("ring");
    ASSERT_FALSE(findDrawnText("ShapeSearch.LocalAssetNameEmpty")) << "paused, the headset leaves the name typed";

    App::instance()->vrPaused = false;
    // The mouse moved keeps the window's interface before the user.
    editor->user().moveTo({editor->size().x / 2, editor->size().y / 2});
    editor->settle();
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-add-page-headset");
    EXPECT_TRUE(findDrawnText("ShapeSearch.LocalAssetName")) << "the page shows";
    EXPECT_FALSE(findDrawnText("ShapeSearch.LocalAssetNameEmpty")) << "but no field to type into";
    EXPECT_FALSE(findDrawn([](const zgui::DrawItem& item) { return item.text.text.text() == std::string("ring"); }))
        << "nor the name typed";
    // Every save ends in a message: saved, cancelled or failed.
    const size_t toasts = GuiToaster::instance().queue().size();
    clickAt(*editor, findDrawnText("ShapeSearch.AddToLocalLibraryButton"));
    editor->frame();
    EXPECT_FALSE(g_arbiter->isBlockingAll()) << "without a name nothing is saved";
    editor->settle();
    EXPECT_EQ(GuiToaster::instance().queue().size(), toasts) << "nor did a save start and end";

    App::instance()->vrPaused = true;
    editor->settle();
    EXPECT_TRUE(findDrawnText("ShapeSearch.LocalAssetNameEmpty")) << "back at the desk, the name is gone";
    App::instance()->vrPaused = false;
    editor.reset();
    settings::vr.set(false);
}

/// A result's preview: its thumbnail drawn larger than a cell of the grid.
bool previewShown() {
    return findDrawn([](const zgui::DrawItem& item) {
               return item.look.picture.texture && item.borderBox.max.x - item.borderBox.min.x > 200;
           })
        .has_value();
}

/// Nothing is being downloaded, and no volume or mesh of an asset is in the cache.
bool noAssetFetched() {
    {
        const std::lock_guard lock(shape_search::pendingDownloadsMutex());
        if (!shape_search::pendingDownloads().empty()) return false;
    }
    return shape_search::cacheFolder(shape_search::AssetKind::Volume).listFiles("*").empty() &&
           shape_search::cacheFolder(shape_search::AssetKind::Mesh).listFiles("*").empty();
}

/// The panel beside a headset whose session runs.
struct AssetLibraryBesideTheHeadset : AssetLibraryInEditor {
    AssetLibraryBesideTheHeadset() : AssetLibraryInEditor(true) {}
};

TEST_F(AssetLibraryBesideTheHeadset, WhileTheHeadsetShowsTheSceneAHoveredResultShowsNoPreviewAndFetchesNothing) {
    ASSERT_TRUE(serviceStorage().isDirectory()) << "the catalogue generator runs with the build";
    ASSERT_NO_FATAL_FAILURE(pauseTheHeadsetWithoutItsFocus(*editor));
    search(U"chair");
    ASSERT_TRUE(runUntil([] { return thumbnailsShown() == 9; })) << thumbnailsShown() << " thumbnails shown";
    const std::optional<Rect2f> cell = firstResultCell();
    ASSERT_TRUE(cell);
    ASSERT_TRUE(noAssetFetched());

    // The headset shows the scene again; the mouse rests on the first chair for twice the time a preview waits.
    App::instance()->vrPaused = false;
    editor->frame();
    editor->user().moveTo(pixelOf(cell->center()));
    editor->settle();
    ASSERT_TRUE(isVrActive());
    ASSERT_TRUE(thumbnailsShown() == 9) << "the window keeps the panel before the mouse";
    constexpr int kRestFrames = 60;
    int previews = 0;
    for (int frame = 0; frame < kRestFrames; ++frame) {
        editor->frame();
        previews += previewShown();
    }
    savePng(*editor->app().offscreenWindow()->colorTexture(), "asset-library-result-headset");
    EXPECT_EQ(previews, 0) << "no preview while the headset shows the scene";
    EXPECT_TRUE(noAssetFetched()) << "nor is the chair fetched";

    // Paused, the same rest shows the preview, which fetches the chair as a click would import it.
    App::instance()->vrPaused = true;
    ASSERT_TRUE(runUntil([] { return previewShown(); })) << "the preview shows at the desk";
    EXPECT_TRUE(findDrawn([](const zgui::DrawItem& item) { return item.text.text.text() == std::string("chair_01"); }))
        << "under the name of the chair's mesh";
    const Path volume = shape_search::cachePath("chairs/chair_01.vdb", shape_search::AssetKind::Volume);
    EXPECT_TRUE(runUntil([&] { return volume.isFile(); })) << "and the chair's volume is fetched";
}

} // namespace
} // namespace morvane::test
