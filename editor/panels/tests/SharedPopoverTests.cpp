#include <gtest/gtest.h>

#include <algorithm>

#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiIsolateScope.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;
using zgui::test::GuiDriver;

/// The popover buttons in a bar along the bottom of a window, as the bottom bar draws them.
struct PopoverButtons : ::testing::Test, morvane::test::EditorFixture {
    static constexpr Vec2 kWindow{800, 600};

    void content() {
        const GuiAccessibleState state{.editor = &editor};
        if (popover) return popover(state);
        const auto page = gui().add(Col{.alignV = Align::End, .zone = {.height = kWindow.y}});
        const auto bar = gui().add(Row{.hugV = true});
        _guiAddPrimPopoverButton(state, true);
        _guiRepetitionButton(state, true);
        _guiSymmetryButton(state, true);
        _guiLinksButton(state, true);
        if (showIsolateSwitch) toggled += guiIsolateScopeSwitch(state);
    }

    /// The frontmost icon of that kind: the one in an open popover before the one on its button.
    std::vector<const DrawItem*> icons(SvgIcon icon) const {
        std::vector<const DrawItem*> found;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::Icon && item.look.icon == icon) found.insert(found.begin(), &item);
        return found;
    }
    Vec2 iconAt(SvgIcon icon) const {
        const auto found = icons(icon);
        if (found.empty()) throw std::runtime_error(std::string(enumName(icon)) + " is not shown");
        return found.front()->contentBox.center();
    }
    void clickIcon(SvgIcon icon) { driver.click(iconAt(icon)); }
    /// After an edit: the editor's frame, and one of the interface to show it.
    void refresh() {
        EditorFixture::frame();
        driver.frame();
    }
    size_t steps() const { return editor.undoStack().size(); }

    bool showIsolateSwitch = false;
    int toggled = 0;
    /// Drawn alone in place of the bar.
    void (*popover)(const GuiAccessibleState&) = nullptr;
    /// Last: it draws its first frame as it is made, which reads the fields above.
    GuiDriver driver{[this] { content(); }, kWindow, kWindow* Vec2(0.5f, -0.5f)};
};

TEST_F(PopoverButtons, RepetitionModesAreOneStepEachAndMixedSelectionsOnlyOfferToClear) {
    const NodeRef first = addSphere(), second = addSphere(Pose::fromPosition({1, 0, 0}));
    refresh();
    // With nothing selected there is nothing to repeat.
    clickIcon(SvgIcon::CopyModeMirror);
    EXPECT_FALSE(driver.shows(wqt::lookup("ActionsMenu.Repetition.Tooltip")));

    select({first});
    refresh();
    const size_t before = steps();
    clickIcon(SvgIcon::CopyModeMirror);
    ASSERT_TRUE(driver.shows(wqt::lookup("ActionsMenu.Repetition.Tooltip")));
    clickIcon(SvgIcon::CopyModeRadial);
    refresh();
    EXPECT_TRUE(graph.getRepetitions(first).radialEnable);
    EXPECT_FALSE(graph.getRepetitions(second).radialEnable);
    EXPECT_EQ(steps(), before + 1);

    // The axis follows the mode: the radial axis now.
    driver.click("Y");
    refresh();
    EXPECT_EQ(graph.getRepetitions(first).radialAxis, 1);
    EXPECT_EQ(steps(), before + 2);

    // Pressing the mode that is on turns it off.
    clickIcon(SvgIcon::CopyModeRadial);
    refresh();
    EXPECT_FALSE(graph.getRepetitions(first).radialEnable);
    editor.undo();
    refresh();
    EXPECT_TRUE(graph.getRepetitions(first).radialEnable);

    // One repeated and one not: the button offers only to clear both, in one step.
    driver.click({400, 100});
    select({first, second});
    refresh();
    clickIcon(SvgIcon::CopyModeMirror);
    EXPECT_FALSE(driver.shows(wqt::lookup("Label.RadialCount")));
    const size_t beforeClear = steps();
    driver.click(wqt::lookup("ActionsMenu.RepetitionClear.Action"));
    refresh();
    EXPECT_FALSE(graph.getRepetitions(first).radialEnable || graph.getRepetitions(second).radialEnable);
    EXPECT_EQ(steps(), beforeClear + 1);
    EXPECT_FALSE(driver.shows(wqt::lookup("ActionsMenu.RepetitionClear.Action")));
}

TEST_F(PopoverButtons, TheSymmetryButtonSwitchesMirrorSymmetryOfTheSelectedLayers) {
    const NodeRef layer = addSphere();
    refresh();
    // No layer is selected, and there is nothing to switch.
    clickIcon(SvgIcon::SymmetryMirror);
    EXPECT_FALSE(graph.getSymmetries(layer).mirrorEnable);

    select({layer});
    refresh();
    const size_t before = steps();
    clickIcon(SvgIcon::SymmetryMirror);
    refresh();
    EXPECT_TRUE(graph.getSymmetries(layer).mirrorEnable);
    EXPECT_EQ(steps(), before + 1);

    // From mirror, the popover's radial button turns mirror off and radial on with the summary's count.
    clickIcon(SvgIcon::SymmetryRadial);
    refresh();
    const Repetition symmetry = graph.getSymmetries(layer);
    EXPECT_TRUE(symmetry.radialEnable);
    EXPECT_FALSE(symmetry.mirrorEnable);
    EXPECT_EQ(steps(), before + 2);
    EXPECT_FALSE(graph.getRepetitions(layer).radialEnable);
}

TEST_F(PopoverButtons, TheNinePrimitivesStandThreeToARowAndEachRaisesItsClass) {
    clickIcon(SvgIcon::PrimitiveGroup);
    std::vector<Vec2> centres;
    for (const PrimClass primClass : kAddPrimClasses)
        centres.push_back(iconAt(primClassIcon(primClass)));
    for (size_t i = 1; i < centres.size(); ++i) {
        if (i % 3 == 0) {
            EXPECT_LT(centres[i].y, centres[i - 3].y) << i;
            EXPECT_NEAR(centres[i].x, centres[i - 3].x, 0.5f) << i;
        } else {
            EXPECT_GT(centres[i].x, centres[i - 1].x) << i;
            EXPECT_NEAR(centres[i].y, centres[i - 1].y, 0.5f) << i;
        }
    }
    clickIcon(SvgIcon::ShapeTorus);
    EXPECT_EQ(g_signals.pending(Signal::NewPrimitive), int32_t(PrimClass::Torus));
    EXPECT_TRUE(icons(SvgIcon::ShapeTorus).empty());
    g_signals.publish();
}

TEST_F(PopoverButtons, ASelectedLinkCanOnlyBeUnlinked) {
    const NodeRef layer = addSphere();
    refresh();
    clickIcon(SvgIcon::LinkGeneric);
    EXPECT_FALSE(driver.shows(wqt::lookup("Action.MakeLink")));

    select({layer});
    refresh();
    clickIcon(SvgIcon::LinkGeneric);
    ASSERT_TRUE(driver.shows(wqt::lookup("Action.Unlink")));
    driver.click(wqt::lookup("Action.Unlink"));
    EXPECT_FALSE(g_signals.pending(Signal::Unlink));
    driver.click(wqt::lookup("Action.MakeLink"));
    EXPECT_TRUE(g_signals.pending(Signal::MakeLink));
    EXPECT_TRUE(g_signals.pending(Signal::PingLinks));
    g_signals.publish();

    driver.click({400, 100});
    const NodeRef linked = link(layer);
    select({linked});
    refresh();
    clickIcon(SvgIcon::LinkGeneric);
    driver.click(wqt::lookup("Action.MakeLink"));
    EXPECT_FALSE(g_signals.pending(Signal::MakeLink));
    driver.click(wqt::lookup("Action.Unlink"));
    EXPECT_TRUE(g_signals.pending(Signal::Unlink));
    g_signals.publish();
}

TEST_F(PopoverButtons, WithALinkSelectedMakeLinkSaysWhyNotWithItsShortcutAndThePointerOnItShowsTheLinks) {
    gui().shortcutText = [](SignalPayload pair) {
        return pair.signal == Signal::MakeLink ? LocString("@Ctrl+L") : LocString();
    };
    select({link(addSphere())});
    refresh();
    clickIcon(SvgIcon::LinkGeneric);
    g_signals.publish();
    // The frontmost of the icon is the popover's make link button, which cannot act on a link.
    driver.moveTo(iconAt(SvgIcon::LinkGeneric));
    driver.wait(1);
    EXPECT_TRUE(driver.shows(wqt::lookup("Action.MakeLink.DisabledTooltip")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Action.MakeLink.Tooltip")));
    EXPECT_TRUE(driver.shows("(Ctrl+L)")) << "the tooltip names the command's shortcut while it cannot act too";
    EXPECT_TRUE(g_signals.pending(Signal::ShowLinks));
    g_signals.publish();
}

TEST_F(PopoverButtons, ACommandOfAPopoverThatCannotActNowStillTellsWhatItDoes) {
    // Nothing is selected and nothing was copied: no button of either popover can act.
    const struct {
        void (*content)(const GuiAccessibleState&);
        SvgIcon icon;
        const char* tooltip;
    } cases[] = {
        {[](const GuiAccessibleState& shown) { _guiLinksPopover(shown, false, false); }, SvgIcon::LinkGeneric,
         "Action.MakeLink.Tooltip"},
        {[](const GuiAccessibleState& shown) { _guiLinksPopover(shown, false, false); }, SvgIcon::LinkBreakAction,
         "Action.Unlink.Tooltip"},
        {_guiClipboardPopover, SvgIcon::ClipboardCut, "Menu.Edit.Cut"},
        {_guiClipboardPopover, SvgIcon::ClipboardCopy, "Menu.Edit.Copy"},
        {_guiClipboardPopover, SvgIcon::ClipboardPaste, "Menu.Edit.Paste"},
    };
    for (const auto& [content, icon, tooltip] : cases) {
        popover = content;
        refresh();
        EXPECT_TRUE(driver.restingShows(iconAt(icon), wqt::lookup(tooltip))) << tooltip;
    }
}

TEST_F(PopoverButtons, IsolatingTheScopeIsNoStepOfTheHistory) {
    showIsolateSwitch = true;
    addSphere();
    refresh();
    const size_t before = steps();
    driver.click(wqt::lookup("ActionsMenu.Visibility.IsolateScope"));
    EXPECT_TRUE(editor.scopeIsolated);
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(steps(), before);
    editor.undo();
    EXPECT_TRUE(editor.scopeIsolated);
    driver.click(wqt::lookup("ActionsMenu.Visibility.IsolateScope"));
    EXPECT_FALSE(editor.scopeIsolated);
    EXPECT_EQ(toggled, 2);
}

} // namespace
} // namespace zq
