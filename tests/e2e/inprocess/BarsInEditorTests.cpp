#include <gtest/gtest.h>

#include <algorithm>

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "editor/panels/GuiActions.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/version/BuildInfo.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The bottom bar and the actions menu of the running editor, clicked through window events at the pixels where the
/// last frame drew their widgets.
struct BarsInEditor : InEditorTest {
    /// At the smallest interface scale the window holds the whole desktop screen, which needs 1680 by 1000 units.
    static constexpr Vec2i kWindow{1280, 800};
    static constexpr float kScale = 0.75f;
    /// The bottom bar's widgets lie within this many units of the window's bottom edge.
    static constexpr float kBottomBarHeight = 48;

    BarsInEditor() : InEditorTest(kWindow) {
        settings::uiScale2d.set(kScale);
        run();
    }

    /// The highest item drawn with the icon.
    static std::optional<Rect2f> highestIcon(SvgIcon icon) {
        const zgui::DrawItem* found = nullptr;
        for (const zgui::DrawItem& item : zgui::gui().engine().drawList().items)
            if (item.look.icon == icon && (!found || item.borderBox.max.y > found->borderBox.max.y)) found = &item;
        return found ? std::optional(windowBoxOf(*found)) : std::nullopt;
    }
    static std::optional<Rect2f> findInBottomBar(SvgIcon icon) {
        const float windowBottom = float(kWindow.y) / interfaceScale();
        return find([&](const zgui::DrawItem& item) {
            return item.look.icon == icon && -item.borderBox.min.y > windowBottom - kBottomBarHeight;
        });
    }

    void openActionsMenu() {
        // Beside the tool panel, above the centre's buttons and clear of the docked panel.
        click(Vec2i{kWindow.x / 2, kWindow.y / 3}, MouseButton::Right);
        ASSERT_TRUE(findText("ActionsMenu.TopHeader"));
    }
    void closeMenus() {
        editor.user().tap({KeyCode::Escape});
        run();
    }
    /// The brush's cube, stamped where it waits; the new layer holds it and is selected.
    NodeRef stampCube() {
        editor.user().tap({KeyCode::Space});
        run();
        return activeLayer();
    }
};

TEST_F(BarsInEditor, TheBottomBarsGizmoSpacesSwitchTheSpaceWithoutAnUndoStep) {
    ASSERT_EQ(coordinator().toolShared().placementMode(), PlacementMode::Gizmo);
    const size_t steps = undoSteps();
    for (const auto& [icon, space] : {std::pair{SvgIcon::GizmoSpaceParent, GizmoSpace::Parent},
                                      std::pair{SvgIcon::GizmoSpaceGlobal, GizmoSpace::Global},
                                      std::pair{SvgIcon::GizmoSpaceLocal, GizmoSpace::Local}}) {
        click(findInBottomBar(icon));
        EXPECT_EQ(coordinator().gizmoSpace(), space) << enumName(icon);
    }
    EXPECT_EQ(undoSteps(), steps);

    // Away from the gizmo the bar offers no gizmo space.
    click(findInBottomBar(SvgIcon::ConstraintSurface));
    ASSERT_EQ(coordinator().toolShared().placementMode(), PlacementMode::Surface);
    EXPECT_FALSE(findInBottomBar(SvgIcon::GizmoSpaceParent));
}

TEST_F(BarsInEditor, TheBottomBarsResolutionButtonsChangeTheLayerInOneUndoStepEach) {
    const NodeRef layer = stampCube();
    const float original = stateOf(layer).resolution;
    const size_t steps = undoSteps();
    // Coarser first, which keeps the finer step as cheap as the layer was.
    click(findInBottomBar(SvgIcon::Minus));
    const float coarser = stateOf(layer).resolution;
    EXPECT_LT(coarser, original);
    EXPECT_EQ(undoSteps(), steps + 1);
    click(findInBottomBar(SvgIcon::Plus));
    EXPECT_GT(stateOf(layer).resolution, coarser);
    EXPECT_EQ(undoSteps(), steps + 2);

    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(stateOf(layer).resolution, coarser);
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(stateOf(layer).resolution, original);
}

TEST_F(BarsInEditor, SmartChosenInTheRaiseButtonsMenuDoublesTheLayerAsItsResamplingDoes) {
    const NodeRef layer = stampCube();
    const UpresMethod before = settings::upresMethod.get();
    const cow<SculptState> original = graph().getForm(layer)->layer->publishedState();
    // The raise button's menu, which a secondary click opens, offers the learned method in its list of methods.
    settings::upresMethod.set(UpresMethod::Legacy);
    click(findInBottomBar(SvgIcon::Plus), MouseButton::Right);
    run();
    ASSERT_TRUE(findText("Setting.UpresMethod"));
    // The list of methods opens on the press, and is read as soon as the button is up.
    editor.user().moveTo(pixelOf(findText("Setting.UpresMethodLegacy")->center()));
    editor.settle();
    editor.user().press(MouseButton::Left);
    editor.frame();
    editor.user().release(MouseButton::Left);
    editor.settle();
    ASSERT_TRUE(findText("Setting.UpresMethodSmart")) << "Smart is not offered";
    click(findText("Setting.UpresMethodSmart"));
    run();
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::BiggerBetterMLP);
    // The choice closes the menu, so an Esc now would reach the scene and clear the selection.
    EXPECT_FALSE(findText("Setting.UpresMethod")) << "the menu stays after a choice";
    click(findInBottomBar(SvgIcon::Plus));
    run();

    SculptLevelSet direct(original);
    ASSERT_TRUE(upscale2x(direct, direct.state(), UpresMethod::BiggerBetterMLP));
    EXPECT_EQ(stateOf(layer).resolution, 2 * original->resolution);
    EXPECT_TRUE(sameDistances(stateOf(layer).blocks, direct.blocks()));
    settings::upresMethod.set(before);
}

TEST_F(BarsInEditor, APrimitiveAddedFromTheActionsMenuTurnsIntoALayerFromTheBottomBar) {
    const NodeRef root = document().scopeNode();
    const auto countOf = [&](NodeType type) {
        return std::ranges::count_if(graph().children(root).toVector(),
                                     [&](NodeRef node) { return graph().type(node) == type; });
    };
    // The new document's layer holds a ball, or it would go as an empty one once the tree takes the selection.
    addBall(document(), EditorXaGroup::open(document(), "Ball"), activeLayer());
    run();
    const auto layers = countOf(NodeType::Layer);
    EXPECT_FALSE(findInBottomBar(SvgIcon::Voxels)) << "nothing to convert yet";
    openActionsMenu();
    click(findIcon(SvgIcon::PrimitiveGroup));
    ASSERT_TRUE(findText("Action.AddPrimitivePopover.Title"));
    size_t steps = undoSteps();
    click(findIcon(SvgIcon::ShapeSphere));
    // The sphere stands in a new CSG tree, which is now the scope.
    EXPECT_EQ(countOf(NodeType::DynamicCsgTree), 1);
    EXPECT_EQ(graph().type(document().scopeNode()), NodeType::DynamicCsgTree);
    ASSERT_EQ(sceneChildren().size(), 1u);
    EXPECT_EQ(graph().getPrimitive(sceneChildren().front()).type, PrimClass::Ellipsoid);
    EXPECT_EQ(undoSteps(), steps + 1);

    // Choosing closes the menus. Inside the tree, the bar offers to make a sculpt layer of it.
    EXPECT_FALSE(findText("ActionsMenu.TopHeader"));
    steps = undoSteps();
    click(findInBottomBar(SvgIcon::Voxels));
    EXPECT_EQ(countOf(NodeType::DynamicCsgTree), 0);
    EXPECT_EQ(countOf(NodeType::Layer), layers + 1);
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(BarsInEditor, TheIsolateSwitchOfTheVisibilityPageIsNoStepOfTheHistory) {
    openActionsMenu();
    click(findIcon(SvgIcon::VisibleOn));
    const size_t steps = undoSteps();
    click(findText("ActionsMenu.Visibility.IsolateScope"));
    EXPECT_TRUE(document().scopeIsolated);
    click(findText("ActionsMenu.Visibility.IsolateScope"));
    EXPECT_FALSE(document().scopeIsolated);
    EXPECT_EQ(undoSteps(), steps);
    closeMenus();
}

TEST_F(BarsInEditor, TheAxisChoosersOfTheSymmetryPageSetTheAxisOfTheModeInOneUndoStep) {
    const NodeRef layer = stampCube();
    openActionsMenu();
    // The menu opens on the page that it was last left on; the page's tab stands at the top of the menu.
    click(highestIcon(SvgIcon::SymmetryMirror));
    ASSERT_EQ(actionsPage(), ActionsPage::Symmetry);
    click(findIcon(SvgIcon::SymmetryMirror));
    ASSERT_TRUE(findText("ActionsMenu.TopHeader")) << "the menu stays open";
    click(findIcon(SvgIcon::CopyModeRadial));
    ASSERT_TRUE(findText("ActionsMenu.TopHeader")) << "the menu stays open";
    ASSERT_TRUE(graph().getSymmetries(layer).mirrorEnable);
    ASSERT_TRUE(graph().getRepetitions(layer).radialEnable);

    // The brush symmetry's chooser stands in the left column, the repetition's in the right.
    std::vector<Rect2f> ys;
    const std::string y = "Y";
    for (const zgui::DrawItem& item : zgui::gui().engine().drawList().items)
        if (item.text.text.text() == y) ys.push_back(windowBoxOf(item));
    ASSERT_EQ(ys.size(), 2u);
    std::ranges::sort(ys, {}, [](const Rect2f& box) { return box.min.x; });
    const Repetition symmetry = graph().getSymmetries(layer), repetition = graph().getRepetitions(layer);

    size_t steps = undoSteps();
    click(ys.front());
    EXPECT_EQ(graph().getSymmetries(layer).mirrorAxis, 1) << "the mirror's plane";
    EXPECT_EQ(graph().getRepetitions(layer).radialAxis, repetition.radialAxis);
    EXPECT_EQ(undoSteps(), steps + 1);

    ASSERT_TRUE(findText("ActionsMenu.TopHeader")) << "the menu stays open";
    steps = undoSteps();
    click(ys.back());
    EXPECT_EQ(graph().getRepetitions(layer).radialAxis, 1) << "the radial axis";
    EXPECT_EQ(graph().getSymmetries(layer).mirrorAxis, 1);
    EXPECT_EQ(undoSteps(), steps + 1);

    closeMenus();
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(graph().getSymmetries(layer).mirrorAxis, symmetry.mirrorAxis);
    EXPECT_EQ(graph().getRepetitions(layer).radialAxis, repetition.radialAxis);
}

TEST_F(BarsInEditor, TheAboutDialogsCopyButtonPutsTheVersionLineOnTheClipboardAsShown) {
    const BuildInfo& build = BuildInfo::current();
    const std::string version = LocString::format("About.BuildVersion_ss", build.semanticVersion, build.buildId).text();
    ASSERT_NE(version.find(build.buildId), std::string::npos);
    editor.app().windows().window().setClipboardText("before");
    // The entry stands in the Help menu.
    click(findText("Menu.Help.Title"));
    click(findText("Menu.File.About"));
    run();
    const std::optional<Rect2f> line =
        find([&](const zgui::DrawItem& item) { return item.text.text.text() == version; });
    ASSERT_TRUE(line) << "the version line shows " << version;
    // The copy button stands at the end of the version line.
    const std::optional<Rect2f> copy = find([&](const zgui::DrawItem& item) {
        const Rect2f box = windowBoxOf(item);
        return item.look.icon == SvgIcon::ClipboardPaste && box.min.x >= line->max.x && box.min.y <= line->center().y &&
               box.max.y >= line->center().y;
    });
    ASSERT_TRUE(copy);
    EXPECT_EQ(editor.app().windows().window().clipboardText(), "before");
    click(copy);
    EXPECT_EQ(editor.app().windows().window().clipboardText(), version);
    click(findText("Dialog.Close"));
    EXPECT_FALSE(findText("Dialog.Close"));
}

} // namespace
} // namespace morvane::test
