#include <gtest/gtest.h>

#include <algorithm>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/tools/GuiSculptToolSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/move/MoveTool.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/core/Translations.h"
#include "engine/gpu/Texture.h"
#include "engine/image/ImageFile.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;
using zgui::test::GuiDriver;

/// The settings panel of the current tool `kTool`, over a real coordinator.
template <ToolName kTool>
struct CurrentToolSettings : testing::Test, EditorFixture {
    CurrentToolSettings() {
        coordinator.switchTool(editor, kTool);
        InputBinder binder;
        InteractionArbiter arbiter;
        // One update with untouched input lets the coordinator take up the switched tool before a
        // test asks for it.
        coordinator.update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = {}});
    }

    Coordinator coordinator{editor, false, uniqueSessionState()};
    GuiAccessibleState state{.feedback = &editor.feedback(), .editor = &editor, .coordinator = &coordinator};
    GuiDriver driver{[this] { guiSculptToolSettings(state); }};
};

// The downcasts in this and the following fixtures are unchecked. They hold because the base has
// already switched to the tool named in its template argument, and a test that switched tools
// would break them.
struct FlattenSettings : CurrentToolSettings<ToolName::Flatten> {
    FlattenTool& flatten() { return static_cast<FlattenTool&>(coordinator.currentTool()); }
};

struct SmoothSettings : CurrentToolSettings<ToolName::Smooth> {
    SmoothTool& smooth() { return static_cast<SmoothTool&>(coordinator.currentTool()); }
    // A reference to the entry for the mouse, the input that the driver's clicks stand for, so
    // tests see what the panel wrote. 0 paces by distance and 1 by time.
    int32_t& pacing() { return *coordinator.strokeMode.entry(ToolName::Smooth, InputType::Mouse); }
};

struct BuildupSettings : CurrentToolSettings<ToolName::Buildup> {
    SurfaceTool& buildup() { return static_cast<SurfaceTool&>(coordinator.currentTool()); }
};

struct MoveSettings : CurrentToolSettings<ToolName::Move> {
    MoveTool& move() { return static_cast<MoveTool&>(coordinator.currentTool()); }
    // Sets the placement on the brush state directly, without the panel, so a frame must follow
    // before the panel reflects it.
    void place(PlacementMode mode) { (*move().brushState())->setPlacement(false, mode); }
};

TEST_F(MoveSettings, SymmetryCanBeLetGoOnlyForAFreeGrab) {
    const std::string label = wqt::lookup("Palette.Tool.PreserveSymmetry");
    for (const PlacementMode mode : {PlacementMode::Gizmo, PlacementMode::Surface, PlacementMode::Guide}) {
        place(mode);
        driver.frame();
        EXPECT_FALSE(driver.shows(label)) << int(mode);
    }

    place(PlacementMode::Free);
    driver.frame();
    // The click toggles, so the starting value is pinned first; otherwise the expectations after
    // it could hold for the wrong reason.
    ASSERT_TRUE(move().preserveSymmetry);
    driver.click(label);
    EXPECT_FALSE(move().preserveSymmetry);
    EXPECT_FALSE(move().preservesSymmetry());
    driver.click(label);
    EXPECT_TRUE(move().preserveSymmetry);

    // The tooltip repeats the label as its heading.
    driver.wait(2);
    EXPECT_TRUE(driver.shows(wqt::lookup("Palette.Tool.PreserveSymmetry.Tooltip")));
}

/// The icons that each control of a panel shows, in the order drawn.
std::vector<SvgIcon> iconsOf(const zgui::DrawList& list) {
    std::vector<SvgIcon> icons;
    // Items without an icon are skipped, but SvgIcon::Blank counts as one, which lets a test count
    // blank buttons.
    for (const zgui::DrawItem& item : list.items)
        if (item.look.icon != SvgIcon::None) icons.push_back(item.look.icon);
    return icons;
}

TEST_F(BuildupSettings, TheModeRowRaisesOrLowersAndTheAlphaIsChosenBehindItsOwnButton) {
    driver.frame();
    // The whole list is compared, so this also shows that no button for the alphas is drawn yet.
    // The left icon stands for polarity 0 and the right one for 1.
    EXPECT_EQ(iconsOf(driver.drawList()), (std::vector{SvgIcon::SmoothFlatten, SvgIcon::SmoothFill}));
    driver.click(driver.iconAt(SvgIcon::SmoothFill));
    EXPECT_EQ(buildup().polarityInverted, 1);
    driver.click(driver.iconAt(SvgIcon::SmoothFlatten));
    EXPECT_EQ(buildup().polarityInverted, 0);

    // Set on the tool and not by a click, so the panel needs another frame before the extra button
    // appears.
    buildup().settings.useAlpha = true;
    driver.frame();
    const std::vector<SvgIcon> icons = iconsOf(driver.drawList());
    EXPECT_NE(std::ranges::find(icons, SvgIcon::MoreHorizontal), icons.end()) << "the button that opens the alphas";
}

TEST_F(FlattenSettings, LockAndShowThePlaneAndSetItsReachWithoutTheSurfaceToolsAlpha) {
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Flatten);
    driver.frame();
    for (const char* label : {"Tool.Smooth.Mode", "Tool.Flatten.VisualizeFlatteningPlane", "Tool.Flatten.AreaRadius",
                              "Tool.Flatten.NormalRadius"})
        EXPECT_TRUE(driver.shows(wqt::lookup(label))) << label;
    EXPECT_FALSE(driver.shows(wqt::lookup("Tool.Buildup.UseTexture"))) << "flattening projects no alpha";
    // The same two icons as in the buildup panel but in the opposite order, which is why the
    // buttons are found by icon and not by position.
    EXPECT_EQ(iconsOf(driver.drawList()), (std::vector{SvgIcon::SmoothFill, SvgIcon::SmoothFlatten}));
    driver.click(driver.iconAt(SvgIcon::SmoothFlatten));
    EXPECT_EQ(flatten().mode, SurfaceDeformation::DeformationMode::FlattenBelow);

    // Both switches are toggles with different starting values: the lock begins off and the
    // plane's display on. Each is asserted before its click so that the click has one possible
    // outcome.
    ASSERT_FALSE(flatten().lockPlane);
    driver.click(wqt::lookup("Tool.Flatten.LockFlatteningPlane"));
    driver.frame();
    EXPECT_TRUE(flatten().lockPlane);
    ASSERT_TRUE(flatten().visualizePlane);
    driver.click(wqt::lookup("Tool.Flatten.VisualizeFlatteningPlane"));
    driver.frame();
    EXPECT_FALSE(flatten().visualizePlane);
}

TEST_F(SmoothSettings, ChooseWhatIsSmoothedAndPaceByDistanceOrTimeWithoutTheSurfaceToolsAlpha) {
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    driver.frame();
    EXPECT_TRUE(driver.shows(wqt::lookup("Tool.Smooth.EffectHeading")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Tool.Buildup.UseTexture"))) << "smoothing projects no alpha";

    driver.click(wqt::lookup("Tool.Smooth.EffectSurfaceAndColor"));
    driver.click(wqt::lookup("Tool.Smooth.EffectColorOnly"));
    EXPECT_EQ(smooth().effect, SurfaceDeformation::SmoothEffect::Color);

    // Paced by distance the spacing shows; by time, the rate.
    ASSERT_EQ(pacing(), 0);
    EXPECT_TRUE(driver.shows(wqt::lookup("Setting.Spacing")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Setting.Rate")));
    driver.click(wqt::lookup("Tool.Smooth.ModeMovementBased"));
    driver.click(wqt::lookup("Tool.Smooth.RateMovementBased"));
    EXPECT_EQ(pacing(), 1);
    EXPECT_TRUE(driver.shows(wqt::lookup("Setting.Rate")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Setting.Spacing")));
}

/// Seventeen grey images, and alphas that have pictures but no device behind them.
struct TexturesPopover : testing::Test {
    // Replaces the making of brush alphas for as long as the fixture lives, so no graphics device
    // is needed. The textures are empty but not null, and that is what pictures_ looks for.
    BrushAlphaMaker::Override pictures{[](const AlphaImage&) {
        return BrushAlpha{.texture = std::make_shared<Texture>(), .thumbnail = std::make_shared<Texture>()};
    }};
    AlphaTexturesManager::Folders folders{.shipped = Path(PathRoot::TempDirectory, "popover/shipped"),
                                          .user = Path(PathRoot::TempDirectory, "popover/user")};

    TexturesPopover() {
        folders.shipped.createDirectory();
        Image image({.format = PixelFormat::R8, .width = 2, .height = 2});
        // Seventeen is two more than a page of fifteen, which gives a full page and a partly
        // filled one. The zero padding keeps the names in number order, with a02 before a10.
        for (int i = 0; i < 17; ++i)
            EXPECT_TRUE(writePng(image, folders.shipped / fmt::format("a{:02}.png", i)));
    }
    // Deletes the common parent, which takes the shipped and the user folder together.
    ~TexturesPopover() override { folders.shipped.parent().deleteDirectory(); }

    // Returns copies, so the items stay usable after the driver has drawn another frame.
    static std::vector<zgui::DrawItem> pictures_(const zgui::test::GuiDriver& driver) {
        std::vector<zgui::DrawItem> found;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.picture.texture) found.push_back(item);
        return found;
    }
};

TEST_F(TexturesPopover, PagesThroughTheAlphasFifteenAtATimeAndAClickSelects) {
    AlphaTexturesManager alphas(folders);
    // Polls until every alpha is there, because the driver draws as soon as it is made and a full
    // page of pictures is expected from that frame.
    for (size_t i = 0; i < alphas.count(); ++i)
        while (!alphas.alpha(i))
            alphas.poll();
    zgui::test::GuiDriver driver([&] { SurfaceTool::_showTexturesPopover(alphas, true); });
    EXPECT_TRUE(driver.shows("1 / 2"));
    EXPECT_EQ(pictures_(driver).size(), 15u);

    driver.click(driver.iconAt(SvgIcon::ChevronRight));
    EXPECT_TRUE(driver.shows("2 / 2"));
    const std::vector<zgui::DrawItem> second = pictures_(driver);
    ASSERT_EQ(second.size(), 2u);
    // The second page starts at index 15, so its second picture is index 16, the last of the
    // seventeen.
    driver.click(second[1].borderBox.center());
    EXPECT_EQ(alphas.selectedIndex(), 16u);
    EXPECT_TRUE(alphas.takeChanged());

    driver.click(driver.iconAt(SvgIcon::ChevronLeft));
    EXPECT_TRUE(driver.shows("1 / 2"));
}

TEST_F(TexturesPopover, OffersTheImportOnlyWhereItsFileDialogCanBeUsed) {
    AlphaTexturesManager alphas(folders);
    for (const bool offered : {true, false}) {
        zgui::test::GuiDriver driver([&] { SurfaceTool::_showTexturesPopover(alphas, offered); });
        std::vector<SvgIcon> expected{SvgIcon::ChevronLeft, SvgIcon::ChevronRight, SvgIcon::Plus, SvgIcon::PanelClose};
        // Index 2 is the plus, the import button; the arrows and the close button stay in both
        // cases.
        if (!offered) expected.erase(expected.begin() + 2);
        // The last page's empty cells hold blank buttons.
        alphas.nextPage();
        driver.frame();
        // The last page holds 17 - 15 = 2 alphas, which leaves 13 of its 15 cells blank. The two
        // filled cells show pictures and add no icon.
        expected.insert(expected.end(), AlphaTexturesManager::kPerPage - 2, SvgIcon::Blank);
        EXPECT_EQ(iconsOf(driver.drawList()), expected) << "import offered " << offered;
        // The manager outlives the round and remembers its page, so the next round would otherwise
        // start on the last one.
        alphas.previousPage();
        driver.frame();
        EXPECT_TRUE(driver.shows("1 / 2")) << "the pages are there either way";
    }
}

} // namespace
} // namespace morvane::test
