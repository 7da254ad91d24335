#include <gtest/gtest.h>

#include <algorithm>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "engine/ml/MLEngine.h"
#include "engine/reflect/FeatureFlags.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using shape_search::EngineState;
using shape_search::ShapeSearchEngine;

/// The settings of a user without an asset service: the local library on, no service named, nothing in the library
/// yet. Made before the panel, which reads them once.
struct NoAssetService {
    NoAssetService() {
        feature::localAssetLibrary.set(true);
        morvane::settings::serviceUrl.set("");
        morvane::settings::useFakeRemoteRepository.set(false);
        shape_search::assetLibraryRoot().deleteDirectory();
    }
};

struct AssetLibraryPanel : ::testing::Test, NoAssetService, morvane::test::EditorFixture {
    ~AssetLibraryPanel() override {
        sessionState.deleteFile();
        morvane::_mlEngineShutDown();
    }

    /// Frames until the engine has answered and the panel has taken the answer.
    void frameUntilAnswered() {
        ShapeSearchEngine& engine = ShapeSearchEngine::instance();
        for (int i = 0; i < 3 || engine.state == EngineState::Busy; ++i) {
            driver.frame();
            morvane::pumpMainThreadUntil([&] { return engine.state != EngineState::Busy; });
        }
        driver.frame();
        driver.frame();
    }

    /// Saves the selection into the library as `name`. The thumbnail is not what these tests look at: a small picture
    /// stands in for the traced still.
    void saveAsset(const char* name) {
        const shape_search::ThumbnailRenderer thumbnail = [](const Path& png) {
            return morvane::makeFuture(morvane::writePng(
                morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}), png));
        };
        const Path asset = shape_search::localAssetPath(shape_search::assetLibraryRoot(), name, "");
        auto tracker =
            std::make_shared<meshio::ExportProgressTracker>(shape_search::localAssetExportOptions(asset, {}));
        auto saved = ShapeSearchEngine::instance().exportLocalAsset(name, "", editor, thumbnail, tracker);
        morvane::pumpMainThreadUntil([&] { return saved.isReady(); });
        ASSERT_TRUE(saved.get().ok()) << saved.get().error().text();
    }

    /// The first result's cell, found where resting on it brings up the asset's preview, near the pager.
    std::optional<Vec2> firstCell() {
        constexpr float kReach = 320, kStep = 30;
        const Vec2 pager = driver.iconAt(SvgIcon::ChevronLeft);
        for (float y = pager.y - kReach; y < pager.y + kReach; y += kStep)
            for (float x = pager.x - kReach; x < pager.x + kReach; x += kStep)
                if (driver.restingShows({x, y}, wqt::lookup("ShapeSearch.LocalAssetName"))) return Vec2(x, y);
        return std::nullopt;
    }

    size_t shownInScope() const {
        const auto children = editor.graph().children(editor.scopeNode());
        return size_t(std::distance(children.begin(), children.end()));
    }

    /// Clicks the cell and frames until its asset stands in the scene.
    void importFrom(Vec2 cell) {
        const size_t before = shownInScope();
        driver.click(cell);
        for (int frame = 0; frame < 200 && shownInScope() == before; ++frame) {
            morvane::pumpMainThread();
            settle();
            driver.frame();
        }
        ASSERT_EQ(shownInScope(), before + 1) << "the click imported the asset";
    }

    size_t iconsShown(SvgIcon icon) const {
        const auto& items = driver.drawList().items;
        return size_t(std::count_if(items.begin(), items.end(),
                                    [&](const zgui::DrawItem& item) { return item.look.icon == icon; }));
    }

    const morvane::AsyncPoolScope pool{4};
    Path sessionState = Path::createTempFile("session", ".json").value();
    Coordinator coordinator{editor, false, sessionState};
    GuiAccessibleState state{.editor = &editor, .coordinator = &coordinator};
    GuiAssetLibrary panel;
    zgui::test::GuiDriver driver{[this] { panel.gui(state); }};
};

// The shipped catalogue's thumbnails, volumes and meshes come only from a service; with none, its records could be
// neither shown nor imported. The panel lists and searches the local library alone and says why.
TEST_F(AssetLibraryPanel, WithoutAServiceItShowsOnlyWhatTheLocalLibraryHoldsAndSaysTheCatalogueCannotBeReached) {
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    panel.setQueryText("chair");
    frameUntilAnswered();
    EXPECT_TRUE(panel.swatches().empty()) << "the listing holds no catalogue record";
    EXPECT_TRUE(driver.shows(wqt::lookup("ShapeSearch.CatalogueUnreachable")));
    EXPECT_TRUE(driver.shows(wqt::lookup("ShapeSearch.NoResults")));

    panel.setQueryText("");
    panel.setMatchShape(true);
    frameUntilAnswered();
    EXPECT_TRUE(panel.swatches().empty()) << "the empty library matches nothing";
    EXPECT_TRUE(driver.shows(wqt::lookup("ShapeSearch.NoResults")));
    EXPECT_TRUE(driver.shows(wqt::lookup("ShapeSearch.CatalogueUnreachable")));
    EXPECT_EQ(iconsShown(SvgIcon::ChevronRight), 0u) << "no pages of cells that show nothing";
    EXPECT_EQ(morvane::settings::databaseChoice.get(), int32_t(shape_search::DatabaseChoice::LocalOnly));
}

TEST_F(AssetLibraryPanel, ReplacingTellsWhatItDoesAlsoBeforeASearchHasFoundAnythingToReplaceWith) {
    frameUntilAnswered();
    EXPECT_TRUE(driver.restingShows(driver.boxOf(wqt::lookup("ShapeSearch.Replace")).center(),
                                    wqt::lookup("Setting.ReplaceShape.Tooltip")));
}

// A save into the library changes what the same selection finds: the results on show are searched again, in shape
// mode and in text mode alike, without the user doing anything.
TEST_F(AssetLibraryPanel, ASavedAssetJoinsTheResultsOnShowAtOnce) {
    const NodeRef ball = addSphere();
    select({ball});
    settle();
    editor.updateInstanceCache();
    panel.setMatchShape(true);
    frameUntilAnswered();
    ASSERT_TRUE(panel.swatches().empty());

    saveAsset("ball");
    frameUntilAnswered();
    ASSERT_EQ(panel.swatches().size(), 1u) << "the shape results take the saved asset";
    EXPECT_EQ(panel.swatches()[0].name, "misc/ball.vdb");

    panel.setMatchShape(false);
    panel.setQueryText("misc");
    frameUntilAnswered();
    ASSERT_EQ(panel.swatches().size(), 1u);
    saveAsset("pebble");
    frameUntilAnswered();
    EXPECT_EQ(panel.swatches().size(), 2u) << "the listing takes the saved asset";
}

// A selection without surfaces has nothing to match, but the surfaces that it gets afterwards, as the layers of a found
// asset that replaced the query do, are matched as soon as they are there, even while the Move tool keeps the panel
// from searching again on its own.
TEST_F(AssetLibraryPanel, ASelectionIsMatchedOnceItsSurfacesArrive) {
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    panel.setMatchShape(true);
    frameUntilAnswered();
    ASSERT_FALSE(driver.shows(wqt::lookup("ShapeSearch.NoQuery"))) << "the ball is matched";

    NodeRef layer;
    {
        auto undoStep = step("Add layer");
        layer = editor.addLayer(undoStep, Pose::fromPosition({2, 0, 0}), kResolution);
    }
    select({layer});
    settle();
    editor.updateInstanceCache();
    frameUntilAnswered();
    EXPECT_TRUE(driver.shows(wqt::lookup("ShapeSearch.NoQuery"))) << "an empty layer has nothing to match";
    sculptSphere(step(), layer, {}, 0.25f);
    editor.updateInstanceCache();
    frameUntilAnswered();
    EXPECT_FALSE(driver.shows(wqt::lookup("ShapeSearch.NoQuery"))) << "the panel keeps its prompt";
}

// A thumbnail that cannot be shown, damaged or gone, leaves its cell without a picture; the asset is still imported by
// a click on it.
TEST_F(AssetLibraryPanel, AnAssetWhoseThumbnailCannotBeShownIsStillImportedByAClickOnItsCell) {
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    saveAsset("ball");
    const Path asset = shape_search::localAssetPath(shape_search::assetLibraryRoot(), "ball", "");
    const Path picture = asset.withExtension(".png");
    ASSERT_TRUE(picture.isFile());
    ASSERT_TRUE(morvane::replaceFile(picture, std::string_view("\x89PNG\r\n\x1a\n cut short")));

    panel.setQueryText("misc");
    frameUntilAnswered();
    ASSERT_EQ(panel.swatches().size(), 1u);
    EXPECT_EQ(iconsShown(SvgIcon::ShadedCube), 0u) << "no placeholder stands for a thumbnail that cannot be shown";
    // The cell shows no picture: it is found where resting on it brings up the asset's preview.
    const std::optional<Vec2> cell = firstCell();
    ASSERT_TRUE(cell) << "the cell brings up its preview";
    importFrom(*cell);
}

// An import found by text selects what it placed while no shape is matched: matching the shape afterwards matches that
// selection at once, as it would any other.
TEST_F(AssetLibraryPanel, MatchingTheShapeAfterAnImportFoundByTextSearchesAtOnce) {
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    saveAsset("ball");
    panel.setQueryText("misc");
    frameUntilAnswered();
    ASSERT_EQ(panel.swatches().size(), 1u);
    const std::optional<Vec2> cell = firstCell();
    ASSERT_TRUE(cell) << "the cell brings up its preview";
    importFrom(*cell);
    frameUntilAnswered();
    settle();
    editor.updateInstanceCache();

    panel.setQueryText("");
    panel.setMatchShape(true);
    frameUntilAnswered();
    EXPECT_FALSE(driver.shows(wqt::lookup("ShapeSearch.NoQuery"))) << "the imported ball is matched";
    EXPECT_EQ(panel.swatches().size(), 1u);
}

// Each search is reported as it starts and, when it finds something, as it succeeds, under one id, with whether it
// matched the shape.
TEST_F(AssetLibraryPanel, EachSearchIsReportedAsItStartsAndAsItFindsUnderOneId) {
    namespace analytics = morvane::analytics;
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    saveAsset("ball");

    const struct {
        bool matchShape;
        const char* query;
    } searches[] = {{true, ""}, {false, "misc"}};
    for (const auto& [matchShape, query] : searches) {
        analytics::test::RecordingAnalytics recorded;
        panel.setMatchShape(matchShape);
        panel.setQueryText(query);
        frameUntilAnswered();
        ASSERT_FALSE(panel.swatches().empty()) << query;
        std::vector<const analytics::Event*> events;
        for (const analytics::Event& event : recorded.events)
            if (*event.find("event.subtype") == "search") events.push_back(&event);
        ASSERT_GE(events.size(), 2u) << query;
        const analytics::Event& started = *events[events.size() - 2];
        const analytics::Event& found = *events.back();
        EXPECT_EQ(*started.find("event.type"), "start");
        EXPECT_EQ(*found.find("event.type"), "success");
        for (const analytics::Event* event : {&started, &found}) {
            EXPECT_EQ(*event->find("event.workflow"), "AUTHORING");
            EXPECT_EQ(*event->find("event.subcategory"), "SearchByShape");
            const std::string* matched = event->find("match_shape", analytics::kDimensionsScope);
            ASSERT_TRUE(matched);
            EXPECT_EQ(*matched, matchShape ? "true" : "false");
        }
        const std::string* id = started.find("event.context_guid");
        ASSERT_TRUE(id && !id->empty());
        EXPECT_EQ(*found.find("event.context_guid"), *id) << "the success names the search that found it";
    }
}

} // namespace
} // namespace zq
