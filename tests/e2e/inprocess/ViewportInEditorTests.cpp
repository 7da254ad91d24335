#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "sculpt/volume/SculptState.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kHalfExtent = 0.0625f;

/// The application, clicked as a user would: every press and release is a window event
/// at a pixel, and widgets are found where the last frame drew them.
struct ViewportInEditor : InEditorTest {
    /// Large enough that the cube's near face lies clear of the tool panel.
    static constexpr Vec2i kWindow{1280, 800};

    ViewportInEditor() : InEditorTest(kWindow) {}

    /// In the tool strip or the tool options, at the window's left, and not in a docked panel.
    static std::optional<Rect2f> findToolIcon(SvgIcon icon) {
        constexpr float kToolPanelRight = 400;
        return find([&](const zgui::DrawItem& item) {
            return item.look.icon == icon && item.borderBox.max.x < kToolPanelRight;
        });
    }

    /// Presses at `pixel`, holds still for some frames and lets go.
    void hold(Vec2i pixel) {
        ScriptedUser& user = editor.user();
        user.moveTo(pixel);
        run();
        user.press(MouseButton::Left);
        for (int frame = 0; frame < 6; ++frame)
            editor.frame();
        user.release(MouseButton::Left);
        run();
    }
    /// Drags the right half of the cube's -y face, which the camera sees; the left half lies under the tool panel.
    void strokeAcrossFace() {
        const Vec3 face{0, -kHalfExtent, 0};
        constexpr int kSteps = 6;
        constexpr float kStep = 0.0075f;
        drag(face, face + Vec3{kStep * kSteps, 0, 0}, kSteps);
    }
    /// Makes the cube of the first stroke and brings the camera near it.
    void stampCube() {
        editor.user().tap({KeyCode::Space});
        run();
        zoomAt({}, 9);
    }
};

TEST_F(ViewportInEditor, EachButtonOfTheToolStripAndEachTabOfTheHeaderSwitchesTheTool) {
    std::vector<ToolName> reached;
    for (const ToolGroup& group : coordinator().toolGroups()) {
        const Tool* shown = coordinator().tool(group.shownTool());
        if (!shown) continue;
        click(findToolIcon(SvgIcon(shown->iconId())));
        EXPECT_EQ(coordinator().currentToolName(), shown->toolName()) << shown->nameKey().text();
        const std::string title = shown->nameKey().text();
        EXPECT_TRUE(find([&](const zgui::DrawItem& item) { return item.text.text.text() == title; }))
            << "the options are titled by the tool";
        reached.push_back(coordinator().currentToolName());
        // The tabs of the group switch between its tools.
        for (const ToolName other : group.tools) {
            const Tool* tool = coordinator().tool(other);
            if (!tool || other == shown->toolName()) continue;
            click(findToolIcon(SvgIcon(tool->iconId())));
            EXPECT_EQ(coordinator().currentToolName(), other) << tool->nameKey().text();
            reached.push_back(other);
        }
    }
    size_t built = 0;
    for (size_t tool = 0; tool < kToolNameCount; ++tool)
        built += coordinator().tool(ToolName(tool)) != nullptr;
    std::ranges::sort(reached);
    EXPECT_EQ(std::ranges::unique(reached).begin() - reached.begin(), ptrdiff_t(built));
}

TEST_F(ViewportInEditor, APressOnThePanelLeavesTheVolumeAndTheSamePressOverTheViewSculpts) {
    stampCube();
    editor.user().tap({KeyCode::B});
    run();
    // Bring the cube's face under the right edge of the tool panel, by a pan with Alt and the middle button.
    const std::optional<Rect2f> tool = findToolIcon(SvgIcon::ToolPinch);
    ASSERT_TRUE(tool);
    const std::optional<Rect2f> panel = find([&](const zgui::DrawItem& item) {
        return item.look.kind == zgui::LookKind::Panel && windowBoxOf(item).contains(tool->center());
    });
    ASSERT_TRUE(panel);
    const Vec2 target{panel->max.x - 60, tool->center().y};
    ScriptedUser& user = editor.user();
    const Vec3 face{0, -kHalfExtent, 0};
    // A pan follows the pointer only roughly, so it is repeated from where the face has got to.
    for (int pan = 0; pan < 3; ++pan) {
        const Vec2 from(pixelAt(face));
        user.moveTo(pixelOf(from));
        run();
        user.press(KeyCode::LeftAlt);
        user.press(MouseButton::Middle);
        for (int step = 1; step <= 4; ++step) {
            user.moveTo(pixelOf(lerp(from, target, float(step) / 4)));
            editor.frame();
        }
        user.release(MouseButton::Middle);
        user.release(KeyCode::LeftAlt);
        run();
    }
    const Vec2i underPanel = pixelAt(face), pastPanel = pixelAt(face + Vec3{0.04f, 0, 0});
    ASSERT_TRUE(panel->contains(Vec2(underPanel)));
    ASSERT_FALSE(panel->contains(Vec2(pastPanel)));
    // A press is the user's only inside the window.
    ASSERT_TRUE((Rect2f{Vec2(0), Vec2(kWindow)}).contains(Vec2(pastPanel))) << pastPanel.x << ", " << pastPanel.y;

    const uint64_t before = blocks();
    hold(underPanel);
    EXPECT_EQ(blocks(), before) << "the panel took the press";
    // Past the panel's edge the same face takes the same press.
    hold(pastPanel);
    EXPECT_NE(blocks(), before) << "the view took the press";
}

TEST_F(ViewportInEditor, TheStrengthSliderChangesTheNextStroke) {
    stampCube();
    click(findToolIcon(SvgIcon::ToolPinch));
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Raise);
    const float cubeFace = surfaceBounds().min.y;

    strokeAcrossFace();
    const float weakLift = cubeFace - surfaceBounds().min.y;
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    ASSERT_NEAR(surfaceBounds().min.y, cubeFace, 1e-6f);

    // The far end of the track is full strength.
    const std::optional<Rect2f> label = findText("ShapeParams.Strength");
    ASSERT_TRUE(label);
    const float* strength = coordinator().strength.entry(ToolName::Raise, InputType::Mouse);
    const float defaultStrength = *strength;
    // Its slider stands just under it.
    constexpr float kMostGapUnderLabel = 24;
    const std::optional<Rect2f> track = find([&](const zgui::DrawItem& item) {
        const float top = windowBoxOf(item).min.y;
        return item.look.kind == zgui::LookKind::Slider && top >= label->max.y - 1 &&
               top < label->max.y + kMostGapUnderLabel * interfaceScale();
    });
    ASSERT_TRUE(track);
    click(pixelOf({track->max.x - 1, track->center().y}));
    ASSERT_GT(*strength, 4 * defaultStrength);

    strokeAcrossFace();
    const float strongLift = cubeFace - surfaceBounds().min.y;
    EXPECT_GT(weakLift, 0);
    EXPECT_GT(strongLift, 2 * weakLift);
}

TEST_F(ViewportInEditor, EachActionOfTheContextualMenuActsAndUndoesInOneStep) {
    stampCube();
    const Vec2i emptyView{860, 640};
    const auto openMenu = [&] {
        click(emptyView, MouseButton::Right);
        ASSERT_TRUE(findText("ActionsMenu.TopHeader"));
    };
    // The menu shows the page chosen last, by this test's end or by any other place that shows the menu; the
    // mirror toggles are on the symmetry page. The bottom bar shows the symmetry icon too, so only what stands as far
    // in front as the menu's header is the menu's: off the symmetry page, its tab alone there bears the icon.
    const auto symmetryIconsInMenu = [&] {
        const auto& items = zgui::gui().engine().drawList().items;
        const std::string& title = wqt::lookup("ActionsMenu.TopHeader");
        const auto header =
            std::ranges::find_if(items, [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
        std::vector<Rect2f> icons;
        for (const zgui::DrawItem& item : items)
            if (header != items.end() && item.depth >= header->depth && item.look.icon == SvgIcon::SymmetryMirror)
                icons.push_back(windowBoxOf(item));
        return icons;
    };
    openMenu();
    if (const std::vector<Rect2f> icons = symmetryIconsInMenu(); icons.size() == 1) click(icons.front());
    ASSERT_EQ(symmetryIconsInMenu().size(), 2u) << "the symmetry page shows its tab and the mirror toggle";
    editor.user().tap({KeyCode::Escape});
    run();

    const NodeRef layer = activeLayer();
    struct Case {
        const char* name;
        SvgIcon icon;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {"duplicate", SvgIcon::Duplicate, [&] { return sceneChildren().size() == 2; }},
        {"delete", SvgIcon::Delete, [&] { return sceneChildren().empty(); }},
        {"group", SvgIcon::GroupAction, [&] { return graph().type(sceneChildren().front()) == NodeType::Group; }},
        {"link", SvgIcon::LinkGeneric,
         [&] {
             return std::ranges::any_of(sceneChildren(),
                                        [&](NodeRef node) { return graph().type(node) == NodeType::Link; });
         }},
        {"mirror symmetry", SvgIcon::SymmetryMirror, [&] { return graph().getSymmetries(layer).mirrorEnable; }},
        {"mirror repetition", SvgIcon::CopyModeMirror, [&] { return graph().getRepetitions(layer).mirrorEnable; }},
    };
    for (const Case& action : cases) {
        const size_t steps = undoSteps();
        openMenu();
        click(findIcon(action.icon));
        EXPECT_TRUE(action.acted()) << action.name;
        // Were there no step, the undo below would take back the cube.
        ASSERT_EQ(undoSteps(), steps + 1) << action.name;
        editor.user().tap({KeyCode::Escape});
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
        run();
        EXPECT_FALSE(action.acted()) << action.name << " undone";
        ASSERT_EQ(sceneChildren(), std::vector{layer}) << action.name;
    }

    // The visibility page hides the selection; the page stays chosen for the next opening.
    openMenu();
    click(findIcon(SvgIcon::VisibleOn));
    click(findText("ActionsMenu.Visibility.Hide"));
    EXPECT_TRUE(graph().isHidden(layer));
    editor.user().tap({KeyCode::Escape});
    openMenu();
    EXPECT_TRUE(findText("ActionsMenu.Visibility.ShowAll"));
}

TEST_F(ViewportInEditor, EscClosesTheContextualMenuAndGoesNoFurther) {
    stampCube();
    const Vec2i emptyView{860, 640};
    click(emptyView, MouseButton::Right);
    click(findIcon(SvgIcon::GroupAction));
    editor.user().tap({KeyCode::Escape});
    run();
    ASSERT_FALSE(findText("ActionsMenu.TopHeader")) << "Esc closes the menu";
    const NodeRef group = sceneChildren().front();
    ASSERT_EQ(graph().type(group), NodeType::Group);
    ASSERT_TRUE(document().scopeIn(EditorXaGroup::open(document(), "Enter"), {group}));
    const size_t depth = document().scopePath().elements.size();

    click(emptyView, MouseButton::Right);
    ASSERT_TRUE(findText("ActionsMenu.TopHeader"));
    editor.user().tap({KeyCode::Escape});
    run();
    EXPECT_FALSE(findText("ActionsMenu.TopHeader")) << "Esc closes the menu";
    EXPECT_EQ(document().scopePath().elements.size(), depth) << "and leaves the scope as it was";

    editor.user().tap({KeyCode::Escape});
    run();
    EXPECT_EQ(document().scopePath().elements.size(), depth - 1) << "with no menu open, Esc leaves the scope";
}

TEST_F(ViewportInEditor, TheContextualMenuOpenedLowInTheViewStaysClearOfTheBottomBar) {
    // The menu is all that stands as far in front as its header and below it; its lowest page is left open by the
    // tests before, so the whole menu is measured and not one of its pages.
    const auto menuBox = [&]() -> std::optional<Rect2f> {
        const auto& items = zgui::gui().engine().drawList().items;
        const std::string& title = wqt::lookup("ActionsMenu.TopHeader");
        const auto header =
            std::ranges::find_if(items, [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
        if (header == items.end()) return std::nullopt;
        const Rect2f headerBox = windowBoxOf(*header);
        Rect2f menu = headerBox;
        for (const zgui::DrawItem& item : items) {
            const Rect2f box = windowBoxOf(item);
            if (item.depth >= header->depth && box.min.y >= headerBox.min.y && box.max.x > headerBox.min.x &&
                box.min.x < headerBox.max.x)
                menu.extend(box);
        }
        return menu;
    };
    const Vec2i places[] = {{kWindow.x / 2, kWindow.y * 3 / 5}, {kWindow.x - 8, kWindow.y - 80}, {kWindow.x / 2, 120}};
    for (const Vec2i place : places) {
        click(place, MouseButton::Right);
        const std::optional<Rect2f> menu = menuBox(), scope = findText("Scope.Title");
        ASSERT_TRUE(menu && scope) << place.x << ", " << place.y;
        EXPECT_LE(menu->max.y, scope->min.y) << "the menu ends above the bottom bar, opened at " << place.y;
        EXPECT_GE(menu->min.y, 0) << place.y;
        EXPECT_LE(menu->max.x, kWindow.x) << place.x;
        editor.user().tap({KeyCode::Escape});
        run();
    }
}

TEST_F(ViewportInEditor, AShortcutPressedAsTheContextualMenuOpensStillActs) {
    stampCube();
    ASSERT_TRUE(document().hasUnsavedChanges());
    ScriptedUser& user = editor.user();
    user.moveTo({kWindow.x / 2, kWindow.y * 3 / 5});
    run();
    // The release that opens the menu and the shortcut arrive together, as they do while a frame is slow.
    user.press(MouseButton::Right);
    user.release(MouseButton::Right);
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    editor.frame();
    editor.frame();
    EXPECT_TRUE(findText("Label.StartNewProject")) << "Ctrl+N asks about the unsaved work";
    clickAt(editor, findText("Dialog.Cancel"));

    // With the menu already open, the shortcut acts as well.
    click(Vec2i{kWindow.x / 2, kWindow.y * 3 / 5}, MouseButton::Right);
    ASSERT_TRUE(findText("ActionsMenu.TopHeader"));
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    editor.frame();
    editor.frame();
    EXPECT_TRUE(findText("Label.StartNewProject")) << "Ctrl+N over the open menu";
}

TEST_F(ViewportInEditor, ShiftWithTheRightButtonTurnsTheStudioLightsWithThePointerUntilEitherIsLetGo) {
    ScriptedUser& user = editor.user();
    const Vec2i middle{kWindow.x / 2, kWindow.y / 2};
    user.moveTo(middle);
    run();
    const StudioLightingSettings before = settings::studioLighting.get();
    const auto running = [] { return g_arbiter->isRunning(Interaction::LightingNavigation); };

    user.press(KeyCode::LeftShift);
    run();
    user.press(MouseButton::Right);
    run();
    ASSERT_TRUE(running());
    // A tenth of the window's height to the right turns every light and the environment by 30 degrees.
    user.moveTo(middle + Vec2i{kWindow.y / 10, 0});
    run();
    const StudioLightingSettings turned = settings::studioLighting.get();
    const auto turnOf = [](float from, float to) { return std::remainder(to - from, 360.0f); };
    for (const auto& [was, is] : {std::pair{before.keyLightAzimElevDeg.x, turned.keyLightAzimElevDeg.x},
                                  {before.filLightAzimElevDeg.x, turned.filLightAzimElevDeg.x},
                                  {before.rimLightAzimElevDeg.x, turned.rimLightAzimElevDeg.x},
                                  {before.iblSpinDeg, turned.iblSpinDeg}})
        EXPECT_NEAR(turnOf(was, is), 30, 0.5f);
    EXPECT_EQ(turned.keyLightAzimElevDeg.y, before.keyLightAzimElevDeg.y) << "the elevations stay";

    // Shift let go ends the turn, though the button is still held.
    user.release(KeyCode::LeftShift);
    run();
    EXPECT_FALSE(running());
    user.moveTo(middle);
    run();
    EXPECT_EQ(settings::studioLighting.get().iblSpinDeg, turned.iblSpinDeg);
    user.release(MouseButton::Right);
    user.tap({KeyCode::Escape});
    run();

    // Nor does the button alone, or Shift pressed after it, start one.
    user.press(MouseButton::Right);
    run();
    user.press(KeyCode::LeftShift);
    run();
    EXPECT_FALSE(running());
    user.moveTo(middle + Vec2i{kWindow.y / 10, 0});
    run();
    EXPECT_EQ(settings::studioLighting.get().iblSpinDeg, turned.iblSpinDeg);
    user.release(KeyCode::LeftShift);
    user.release(MouseButton::Right);
    user.tap({KeyCode::Escape});
    run();
    settings::studioLighting.set(before);
}

TEST_F(ViewportInEditor, CtrlWithTheLeftButtonScrubsTheBrushInPlaceOfAStrokeAndWithTheMoveToolTweaksTheNode) {
    stampCube();
    ScriptedUser& user = editor.user();
    // On surfaces the left button strokes.
    user.tap({KeyCode::B});
    run();
    const Vec3 face{0.03f, -kHalfExtent, 0};
    const uint64_t before = blocks();
    const auto running = [](Interaction interaction) { return g_arbiter->isRunning(interaction); };
    const auto pressWithCtrl = [&] {
        user.moveTo(pixelAt(face));
        run();
        user.press(KeyCode::LeftCtrl);
        run();
        user.press(MouseButton::Left);
        run();
    };
    const auto letGo = [&] {
        user.release(MouseButton::Left);
        run();
        user.release(KeyCode::LeftCtrl);
        run();
    };

    pressWithCtrl();
    EXPECT_TRUE(running(Interaction::ScrubBrushParams));
    EXPECT_FALSE(running(Interaction::Tool)) << "the scrub took the press";
    EXPECT_FALSE(running(Interaction::QuickTweakNode)) << "only the move tool tweaks nodes";
    user.moveTo(pixelAt(face + Vec3{0.02f, 0, 0}));
    run();
    user.release(MouseButton::Left);
    run();
    EXPECT_FALSE(running(Interaction::ScrubBrushParams)) << "the button let go ends it";
    user.release(KeyCode::LeftCtrl);
    run();
    EXPECT_EQ(blocks(), before) << "nothing was sculpted";

    coordinator().switchTool(document(), ToolName::Move);
    run();
    pressWithCtrl();
    EXPECT_TRUE(running(Interaction::QuickTweakNode));
    EXPECT_FALSE(running(Interaction::ScrubBrushParams)) << "the move tool has no brush to scrub";
    letGo();
    EXPECT_FALSE(running(Interaction::QuickTweakNode));
}

} // namespace
} // namespace morvane::test
