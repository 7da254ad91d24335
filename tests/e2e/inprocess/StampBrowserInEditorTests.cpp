#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/ToolVisual.h"
#include "editor/host/Core.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/File.h"
#include "engine/core/Translations.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The brush's default half extent: a stamp's grid spans four times it, and the brush's cube twice.
constexpr float kHalfExtent = 0.0625f;

PixelImage::Pixel pixelAtPoint(const PixelImage& image, Vec2 point) {
    return image.at(uint32_t(std::lround(point.x)), uint32_t(std::lround(point.y)));
}

/// The shipped stamps, picked in the tool options' browser by pointer as a user would, and stamped.
struct StampBrowserInEditor : testing::Test {
    /// The desktop's smallest window, which leaves the origin clear of the tool panel.
    EditorHarness editor{{1680, 1000}};

    Editor& document() { return editor.core().editor(); }
    Coordinator& coordinator() { return *editor.core().coordinator(); }
    ToolShared& shared() { return coordinator().toolShared(); }
    NodeRef activeLayer() { return document().getActiveLayer(); }
    const SculptState& stateOf(NodeRef layer) { return *editor.core().graph().getForm(layer)->layer->publishedState(); }
    double activeVolume() {
        const SculptState& state = stateOf(activeLayer());
        return meshVolume(state) / std::pow(state.resolution, 3);
    }

    void run() {
        editor.settle();
        editor.settleSculpting();
    }
    /// Frames, with the stamp folders listed and read in the background meanwhile, until the sources are idle.
    void waitForStamps() {
        using Busy = VolumeShapeSource::BusyState;
        const auto start = std::chrono::steady_clock::now();
        while (shared().shapeSource.getBusyState() != Busy::Idle &&
               std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
            editor.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(shared().shapeSource.getBusyState(), Busy::Idle);
        run();
    }

    /// The frontmost item that matches, in the window's pixels, in the tool panel at the window's left.
    static std::optional<Rect2f> find(const std::function<bool(const zgui::DrawItem&)>& matches) {
        constexpr float kToolPanelRight = 400;
        return findDrawn(
            [&](const zgui::DrawItem& item) { return item.borderBox.max.x < kToolPanelRight && matches(item); });
    }
    static std::optional<Rect2f> findText(std::string_view id) {
        const std::string& text = wqt::lookup(id);
        return find([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    }
    static std::optional<Rect2f> findIcon(SvgIcon icon) {
        return find([&](const zgui::DrawItem& item) { return item.look.icon == icon; });
    }
    /// The browser's cell that shows the listing's entry.
    static std::optional<Rect2f> findStampCell(size_t index) {
        return find([&](const zgui::DrawItem& item) {
            return item.look.customType == zgui::CustomButtonType::Model && item.look.customReference == index;
        });
    }

    void click(std::optional<Rect2f> box) { clickAt(editor, box); }

    /// Picks a shipped stamp by its cell, and waits until it is read.
    void pickStamp(std::string_view stem) {
        const std::optional<size_t> index = indexOf(stem);
        ASSERT_TRUE(index) << stem;
        click(findStampCell(*index));
        waitForStamps();
        ASSERT_TRUE(shared().stampCache.activeGrid());
    }

    /// Opens the stamps' tab, whose top level lists the shipped stamps among the user's.
    void openShippedStamps() {
        click(findText("Palette.Tool.BrushFormat.Stamp"));
        waitForStamps();
        ASSERT_TRUE(findText("Palette.Tool.Stamps.Home")) << "the browser shows the top of the stamp folders";
    }
    /// The place of the shipped stamp in the listing of the folder in view.
    std::optional<size_t> indexOf(std::string_view stem) {
        const std::vector<VolumeShapeItem>& items = shared().shapeTreeCache.items();
        for (size_t index = 0; index < items.size(); ++index)
            if (items[index].m_path.stem() == stem) return index;
        return std::nullopt;
    }
    /// The volume of a stamp's inside, in the scene, as the default brush stamps it: the grid spans four brush half
    /// extents. From the whole grid, or with `preview` from the file's small preview of it.
    static double stampVolume(const Path& file, bool preview = false) {
        const std::unique_ptr<File> opened = file.open(OpenMode::Read);
        EXPECT_TRUE(opened && opened->isOpen()) << file.toString();
        if (!opened || !opened->isOpen()) return 0;
        const auto volumeOf = [](size_t insideCells, int side) {
            const double cell = 4.0 * kHalfExtent / side;
            return double(insideCells) * cell * cell * cell;
        };
        const auto countInside = [](const auto& values) {
            return size_t(std::ranges::count_if(values, [](auto value) { return value < 0; }));
        };
        if (preview) {
            auto thumbnail = readStampThumbnail(*opened);
            EXPECT_TRUE(thumbnail.ok());
            return thumbnail.ok() ? volumeOf(countInside(thumbnail.value().sdf), StampThumbnail::kSide) : 0;
        }
        auto grid = decompressStamp(*opened);
        EXPECT_TRUE(grid.ok());
        return grid.ok() ? volumeOf(countInside(grid.value()->grid.values), grid.value()->grid.size) : 0;
    }
};

TEST_F(StampBrowserInEditor, AStampPickedInTheBrowserIsTheShapeThatSpaceStamps) {
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Morvane);
    openShippedStamps();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<VolumeShapeItem> items = shared().shapeTreeCache.items();
    ASSERT_GE(items.size(), 9u) << "the shipped library";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamp-browser");

    // The cylinder's volume tells it from every other shipped stamp, so a pick of the wrong cell shows.
    constexpr double kTolerance = 0.04;
    const std::optional<size_t> cylinder = indexOf("Cylinder");
    ASSERT_TRUE(cylinder);
    const double previewed = stampVolume(items[*cylinder].m_path, true);
    for (const VolumeShapeItem& other : items)
        if (!(other.m_path == items[*cylinder].m_path))
            EXPECT_GT(std::abs(stampVolume(other.m_path, true) - previewed), 2 * kTolerance * previewed)
                << other.m_path.toString();
    const double expected = stampVolume(items[*cylinder].m_path);

    {
        analytics::test::RecordingAnalytics analytics;
        click(findStampCell(*cylinder));
        waitForStamps();
        ASSERT_EQ(analytics.types(), std::vector<std::string>{"select/brush"});
        EXPECT_EQ(*analytics.events[0].find("brush_type", analytics::kDimensionsScope), "staticStamp");
    }
    EXPECT_EQ(shared().shapeSource.getSelectedItem().m_path, items[*cylinder].m_path);
    EXPECT_EQ(shared().stampCache.activePath(), items[*cylinder].m_path);
    ASSERT_TRUE(shared().stampCache.activeGrid());
    ASSERT_TRUE(shared().brushState);
    EXPECT_EQ(shared().brushState->sourceKind(), BrushSource::Stamp);

    editor.user().tap({KeyCode::Space});
    run();
    EXPECT_NEAR(activeVolume(), expected, kTolerance * expected);

    // Erase takes the same stamp, from the same tab: a smaller copy of it leaves a hollow.
    editor.user().tap({KeyCode::X});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Erase);
    ASSERT_TRUE(shared().brushState);
    EXPECT_EQ(shared().brushState->sourceKind(), BrushSource::Stamp);
    shared().brushState->scaleShape(0.5f);
    editor.user().tap({KeyCode::Space});
    run();
    EXPECT_NEAR(activeVolume(), expected * (1 - 0.125), kTolerance * expected);
}

TEST_F(StampBrowserInEditor, APickedParametricStampShowsItsModulesParametersAsSliders) {
    feature::somnarStamps.set(true);
    const Path module = kUserStampDirectory / "Torus ring.zqb";
    ASSERT_TRUE(Path(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb").copyTo(module));
    openShippedStamps();
    ASSERT_FALSE(HasFatalFailure());
    // The top of the stamp folders listed again, now with the user's module.
    ASSERT_TRUE(shared().shapeTreeCache.setFolder(kUserStampDirectory));
    waitForStamps();
    const std::optional<size_t> torus = indexOf("Torus ring");
    ASSERT_TRUE(torus);
    {
        analytics::test::RecordingAnalytics analytics;
        click(findStampCell(*torus));
        waitForStamps();
        EXPECT_EQ(analytics.types(), std::vector<std::string>{"select/brush"});
    }
    ASSERT_TRUE(shared().brushState);
    EXPECT_EQ(shared().brushState->sourceKind(), BrushSource::ParametricStamp);
    run();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-parametric-stamp");
    // The cursor is the module's torus about the brush, in units of its half extent: a ring of 0.7 and a tube of 0.3,
    // in the form's warm colour over the neutral background: the top of its tube on three sides, clear of the gizmo.
    const PixelImage screen = editor.screen();
    for (const float angle : {0.0f, 0.5f * kPi, kPi}) {
        const Vec3 onTube{0.7f * kHalfExtent * std::cos(angle), 0.7f * kHalfExtent * std::sin(angle),
                          0.3f * kHalfExtent};
        const PixelImage::Pixel shown = pixelAtPoint(screen, editor.pixelAt(onTube));
        EXPECT_GT(shown[0], shown[2] + 0.03f) << "the tube's top at " << angle;
    }
    const auto shows = [](std::string_view text) {
        return find([&](const zgui::DrawItem& item) { return item.text.text.text() == text; }).has_value();
    };
    EXPECT_TRUE(findText("ShapeParams.Parameters"));
    EXPECT_TRUE(shows("Ring"));
    EXPECT_TRUE(shows("Tube"));
    feature::somnarStamps.set(false);
    module.deleteFile();
}

TEST_F(StampBrowserInEditor, AFolderShowsItsNameAndOpensWhenPressed) {
    const Path folder = kUserStampDirectory / "Rocks";
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE((kRawAssetsStampDirectory / "Cone.zeltstamp").copyTo(folder / "Pebble.zeltstamp"));
    openShippedStamps();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shared().shapeTreeCache.setFolder(kUserStampDirectory));
    waitForStamps();
    ASSERT_TRUE(indexOf("Rocks")) << "the folder is listed";

    const auto shown = [](std::string_view text) {
        return find([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    };
    const std::optional<Rect2f> name = shown("Rocks");
    ASSERT_TRUE(name) << "the folder's cell shows its name";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamp-folder");
    click(name);
    waitForStamps();
    EXPECT_EQ(shared().shapeSource.currentFolderLabel(), "Rocks");
    EXPECT_TRUE(indexOf("Pebble")) << "the folder's stamps are listed";
    EXPECT_TRUE(shown("Rocks")) << "the heading names the folder";
    (folder / "Pebble.zeltstamp").deleteFile();
    folder.deleteDirectory();
}

TEST_F(StampBrowserInEditor, TheCursorTakesTheShapeOfThePickedStampOverTheLayer) {
    // The brush stands at the gizmo, in the middle of the empty layer. Seen from the camera, the default cube covers
    // the point most of the way out to its farthest corner on the screen; a ball inscribed in that cube does not.
    const Vec2 centre = editor.pixelAt({});
    Vec2 corner = centre;
    for (int signs = 0; signs < 8; ++signs) {
        const Vec3 point{signs & 1 ? kHalfExtent : -kHalfExtent, signs & 2 ? kHalfExtent : -kHalfExtent,
                         signs & 4 ? kHalfExtent : -kHalfExtent};
        const Vec2 shown = editor.pixelAt(point);
        if (length(shown - centre) > length(corner - centre)) corner = shown;
    }
    const Vec2 nearCorner = lerp(centre, corner, 0.85f), beyond = lerp(centre, corner, 1.5f);
    run();
    const PixelImage cube = editor.screen();
    ASSERT_FALSE(pixelNear(pixelAtPoint(cube, nearCorner), pixelAtPoint(cube, beyond), 0.02f))
        << "the cube's preview covers its corner";

    openShippedStamps();
    pickStamp("Sphere");
    run();
    const PixelImage ball = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamp-cursor");
    EXPECT_TRUE(pixelNear(pixelAtPoint(ball, nearCorner), pixelAtPoint(ball, beyond), 0.02f))
        << "the ball leaves the corner free";
    EXPECT_FALSE(pixelNear(pixelAtPoint(ball, centre), pixelAtPoint(ball, beyond), 0.02f))
        << "the ball's preview stands at the brush";

    // The cursor casts through the cells around the ball's inside, as the stamp's grid holds them.
    const ToolVisual& visual = *GuiRenderingSystem::instance()->toolVisual;
    ASSERT_TRUE(visual.denseVoxelGrid.texture);
    EXPECT_EQ(visual.denseVoxelGrid.box, shared().stampCache.activeGrid()->insideBounds().expanded(1));
    EXPECT_EQ(visual.denseVoxelGrid.gridSize, shared().stampCache.activeGrid()->grid.size);

    // Stamped into the layer, and then grown, the cursor stands out of the ball that it left, and covers the corner.
    editor.user().tap({KeyCode::Space});
    run();
    shared().brushState->scaleShape(1.6f);
    run();
    const PixelImage grown = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamp-cursor-over-layer");
    EXPECT_FALSE(pixelNear(pixelAtPoint(grown, nearCorner), pixelAtPoint(ball, beyond), 0.02f))
        << "the grown ball covers the corner";
}

} // namespace
} // namespace morvane::test
