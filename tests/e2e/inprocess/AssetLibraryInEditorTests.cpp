#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Path.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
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

} // namespace
} // namespace morvane::test
