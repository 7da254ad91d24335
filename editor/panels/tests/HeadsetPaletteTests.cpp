/*
 * Runs the headset's interface without a headset: the main fixture hands GuiCore the poses of a
 * support hand and of an aiming controller in each frame, and the tests read the outcome from the
 * draw list, the spatial surfaces, the signals and the editor. A typical test finds an icon in the
 * last frame, turns its place into a point of the room, aims at it, runs a frame so that the ray
 * rests there, and pulls the trigger. Places belong to the frame last drawn, so a change needs a
 * frame, often two, before it can be seen. Settings outlast a test, so tests set them again at
 * their end. The later tests drive single widgets, the search for the surface under the ray, the
 * dialog's anchor and the reference images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "editor/document/records/AssetRecord.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/nodes/RefArtManager.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/spatial/PaletteMenus.h"
#include "editor/panels/spatial/SpatialPlacement.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/shared/ToolShared.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/core/Clock.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Quat.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/resource/ResMan.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;
using morvane::test::EditorFixture;

/// The palette on the left hand, held out before the user, and the right controller aiming at it from 0.3 m: the whole
/// interface as the headset's frame drives it, with no window.
struct HeadsetPalette : ::testing::Test, EditorFixture {
    static constexpr Vec2 kWindow{1680, 1000};
    /// Where the support hand holds the palette, tilted up towards the user.
    const Pose kSupportHand{normalize(quatFromAxisAngle({1, 0, 0}, 0.6f)), {-0.1f, 0.35f, 1.1f}, 1};

    HeadsetPalette() {
        // Hand and layout come from settings, so each test starts right-handed and in the current
        // layout whatever ran before it.
        settings::isLeftHanded3d.set(false);
        settings::vrLegacyPalette.set(false);
        inputBinder().state(NamedInput::SpatialInputInUse).down = true;
        // The palette is shown only while its interaction runs in the arbiter, so it is woken and
        // activated before the first frame. Tests put the palette away by ending the same
        // interaction.
        arbiter.beginFrame();
        arbiter.setAwake(Interaction::Palette);
        arbiter.activate(Interaction::Palette, {});
        // The start's dialogs would stand before the palette.
        for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
            frame();
        // The close is a signal: one frame passes it on and the next lets the dialog go, so two
        // frames run before a test begins.
        raise(Signal::WelcomeMenu, DialogAction::Close);
        frame();
        frame();
    }
    ~HeadsetPalette() override {
        // Released here so that no button stays held beyond the test.
        for (const NamedInput input :
             {NamedInput::SpatialInputInUse, NamedInput::PrimaryActionSpatial, NamedInput::SecondaryActionSpatial})
            inputBinder().state(input) = {};
    }

    /// One frame of the interface; `more` adds its own widgets after the interface's.
    void frame(const std::function<void()>& more = {}) {
        // The clock and the frame time given to the interface advance by the same sixtieth of a
        // second, which the tests that count frames for a tooltip's delay rely on.
        constexpr float kFrameSeconds = 1.0f / 60;
        clock.advance(kFrameSeconds);
        // The same pose serves as pointer and as device, so the ray starts at the controller. The
        // anchor is the support hand's pose with the right-handed offset applied in the hand's own
        // axes.
        core.update({.windowSize = kWindow,
                     .developerWindowHasInput = developerWindowHasInput,
                     .poses = {.sceneFromRug = rugFromScene,
                               .pointer = aim,
                               .primaryDevice = aim,
                               .paletteAnchor = kSupportHand * paletteAnchorOffset(false)}},
                    {.editor = &editor,
                     .coordinator = coordinator,
                     .arbiter = &arbiter,
                     .mode = mode,
                     .frameSeconds = kFrameSeconds,
                     .headsetViewLive = true});
        // Extra widgets have to come between update and endFrame, because endFrame lays the frame
        // out and returns its draw list.
        if (more) more();
        list = &core.endFrame();
        NamedInputState& trigger = inputBinder().state(NamedInput::PrimaryActionSpatial);
        // A press lasts one frame, while down stays as the caller left it. Without this a trigger
        // held over several frames would press again in each of them.
        trigger.pressed = false;
    }

    /// The palette's surface of the last frame.
    const SpatialSurface& palette() const {
        // Throws when no surface lies on the support hand, which tests use to show that the
        // palette is closed.
        for (const SpatialSurface& surface : core.spatialSurfaces())
            if (surface.placement.kind == SpaceKind::SupportHand) return surface;
        throw std::runtime_error("the palette is not shown");
    }
    /// The room's point at the middle of the palette's item drawn with the icon.
    Vec3 pointOf(SvgIcon icon) const {
        // Searched from the end, so of several items with the same icon the one drawn last is
        // found.
        for (size_t index = list->items.size(); index-- > 0;) {
            const DrawItem& item = list->items[index];
            // Not a toast or a dialog that stands elsewhere in the room.
            if (item.look.icon != icon || !item.space ||
                list->spaces[size_t(*item.space)].kind != SpaceKind::SupportHand)
                continue;
            const SpatialSurface& surface = palette();
            // The item's box is in layout coordinates. Less the origin of the placement it is in
            // the surface's own, which rugFromSurface then scales and turns into the room.
            const Vec2 local = item.contentBox.center() - surface.placement.origin;
            return surface.rugFromSurface.transformPoint({local, 0});
        }
        throw std::runtime_error("no such icon on the palette");
    }
    /// Holds the controller `metres` before the point, on the side that the palette faces, pointing at it.
    void aimAt(Vec3 point, float metres = 0.3f) {
        // The surface's z axis points out of its face, so the controller stands along it and looks
        // the opposite way.
        const Vec3 out = palette().rugFromSurface.zAxis();
        const Vec3 forward = -out;
        // A pose points along its y axis, hence the forward vector in second place. The side axis
        // is level, being at right angles to the vertical; it would vanish for a surface that
        // faces straight up or down, which the tilt of the support hand avoids.
        const Vec3 side = normalize(cross(forward, Vec3::unitZ()));
        aim = {normalize(quatFromBasis(side, forward, cross(side, forward))), point + out * metres, 1};
    }
    // Presses in one frame and lets go in the next, so what the press opened or closed has been
    // drawn by the time this returns.
    void pullTrigger() {
        NamedInputState& trigger = inputBinder().state(NamedInput::PrimaryActionSpatial);
        trigger = {.pressed = true, .down = true, .value = 1};
        frame();
        trigger = {};
        frame();
    }

    InteractionArbiter arbiter;
    ManualClock clock;
    zgui::test::MonospaceMeasurer measurer;
    GuiCore core{measurer};
    Pose aim;
    /// Where the scene stands in the room.
    Pose rugFromScene;
    AppMode mode = AppMode::Model;
    // While true, the interface leaves the controllers alone, as it does when a developer window
    // has the mouse or the keys.
    bool developerWindowHasInput = false;
    /// Without one the palette offers no tools.
    Coordinator* coordinator = nullptr;
    // Set by each frame, the first of which the constructor runs. Items looked up in it belong to
    // that frame and are looked up again after the next.
    const DrawList* list = nullptr;
};

TEST_F(HeadsetPalette, TheTriggerPressesTheButtonThatTheRayFromTheControllerMeets) {
    const NodeRef layer = addSphere();
    select({layer});
    // The editor's frame, hidden behind the fixture's own of the same name and so called with its
    // qualifier. It goes first, so that the interface then draws the new selection.
    EditorFixture::frame();
    frame();
    ASSERT_GT(palette().bounds.width(), 0);
    // The palette lies beside the support hand, a few centimetres from it.
    EXPECT_LT(length(pointOf(SvgIcon::Duplicate) - kSupportHand.position), 0.4f);

    aimAt(pointOf(SvgIcon::Duplicate));
    frame();
    EXPECT_FALSE(core.isOutOfReach()) << "the ray rests on the palette";
    NamedInputState& trigger = inputBinder().state(NamedInput::PrimaryActionSpatial);
    // Driven by hand and not with pullTrigger, because the signal lasts only for the frame of the
    // press and pullTrigger runs one more.
    trigger = {.pressed = true, .down = true, .value = 1};
    frame();
    EXPECT_TRUE(g_signals.isSet(Signal::Duplicate)) << "the press duplicates";
    trigger = {};
    frame();
    EXPECT_FALSE(g_signals.isSet(Signal::Duplicate)) << "one press, one duplicate";

    // Turned away from the palette, the ray meets nothing, and the trigger presses nothing.
    aim.rotation = normalize(aim.rotation * quatFromAxisAngle({1, 0, 0}, kPi));
    pullTrigger();
    EXPECT_FALSE(g_signals.isSet(Signal::Duplicate));
    EXPECT_FALSE(core.isOutOfReach()) << "the palette held open keeps the pointer beside its widgets too";

    // With the palette closed the controllers work in the scene: nothing of the interface is in their reach.
    arbiter.end(Interaction::Palette);
    // Ending the interaction shows its effect only once a frame has run without it.
    frame();
    EXPECT_TRUE(core.isOutOfReach());
    EXPECT_THROW(palette(), std::runtime_error);
}

TEST_F(HeadsetPalette, ASecondaryPressThatThePaletteSeesIsTakenFromTheBinderAndWithThePaletteClosedLeftToTheTools) {
    aimAt(pointOf(SvgIcon::Duplicate));
    frame();
    NamedInputState& secondary = inputBinder().state(NamedInput::SecondaryActionSpatial);
    // The name refers to the binder's own state, so what the interface writes there during the
    // frame can be read below: the press is cleared and marked as taken.
    secondary = {.pressed = true, .down = true, .value = 1};
    frame();
    EXPECT_FALSE(secondary.pressed) << "nothing after the interface in the frame sees the press";
    EXPECT_TRUE(secondary.taken);

    secondary = {};
    arbiter.end(Interaction::Palette);
    // A frame without the palette comes before the new press, so the press arrives when the
    // palette has already gone.
    frame();
    secondary = {.pressed = true, .down = true, .value = 1};
    frame();
    EXPECT_TRUE(secondary.pressed) << "with the palette closed the press is the tools'";
}

TEST_F(HeadsetPalette, TheTriggerOpensASupportPanelFromTheSwitcherAndItsHeadersCloseButtonClosesIt) {
    // Closes the panel of this mode first, so that the close button found later can only be the
    // header's of the panel opened here.
    core.setSupportMenu(AppMode::Model, SupportMenu::None);
    frame();
    EXPECT_THROW(pointOf(SvgIcon::PanelClose), std::runtime_error) << "no panel stands beside the switcher";

    aimAt(pointOf(SvgIcon::ListHierarchical));
    // No resting frame is needed: the frame of the press carries the new aim too.
    pullTrigger();
    EXPECT_EQ(core.supportMenu(AppMode::Model), SupportMenu::Outliner);
    // Only a title on the support hand's surface counts, so the same words in the window would not
    // pass.
    const auto outlinerTitled = [&] {
        const std::string& title = wqt::lookup("Label.SupportOutliner");
        return std::ranges::any_of(list->items, [&](const DrawItem& item) {
            return item.space && list->spaces[size_t(*item.space)].kind == SpaceKind::SupportHand &&
                   item.text.text.text() == title;
        });
    };
    EXPECT_TRUE(outlinerTitled()) << "the panel stands on the palette under its header";

    aimAt(pointOf(SvgIcon::PanelClose));
    pullTrigger();
    EXPECT_EQ(core.supportMenu(AppMode::Model), SupportMenu::None);
    EXPECT_FALSE(outlinerTitled());
}

TEST_F(HeadsetPalette, WhileADeveloperWindowHasTheMouseOrTheKeysTheControllersPressNothingOnThePalette) {
    const NodeRef layer = addSphere();
    select({layer});
    EditorFixture::frame();
    frame();
    aimAt(pointOf(SvgIcon::Duplicate));
    frame();
    ASSERT_FALSE(core.isOutOfReach());

    // Set while the ray already rests on the button, so the check also covers a hover that has to
    // be given up.
    developerWindowHasInput = true;
    frame();
    EXPECT_FALSE(core.toolkit().isPointerOnWidget()) << "the ray rests on nothing of the interface";
    NamedInputState& trigger = inputBinder().state(NamedInput::PrimaryActionSpatial);
    trigger = {.pressed = true, .down = true, .value = 1};
    frame();
    EXPECT_FALSE(g_signals.isSet(Signal::Duplicate)) << "the developer window has the input";
    trigger = {};
    frame();

    // Once the developer window lets go, the same aim and press duplicate again.
    developerWindowHasInput = false;
    // One frame lets the ray meet the button again before the trigger is pulled.
    frame();
    trigger = {.pressed = true, .down = true, .value = 1};
    frame();
    EXPECT_TRUE(g_signals.isSet(Signal::Duplicate));
    trigger = {};
    frame();
}

TEST_F(HeadsetPalette, ASelectionThatDisagreesOnItsSymmetryShowsOnlyTheButtonThatClearsIt) {
    const NodeRef mirrored = addSphere(Pose::fromPosition({-1, 0, 0}));
    const NodeRef radial = addSphere(Pose::fromPosition({1, 0, 0}));
    select({mirrored});
    // Each change runs within a step that lives until the end of its if, so the two layers are
    // changed in separate steps.
    if (auto group = step()) editor.setLayerMirrorOnSelection(*group, true);
    select({radial});
    if (auto group = step()) editor.setLayerRadialOnSelection(*group, true);
    EditorFixture::frame();
    frame();
    EXPECT_NE(zgui::test::findIcon(*list, SvgIcon::SymmetryRadial), nullptr) << "one radial layer is no mix";

    // Both mirrored, across different planes: they agree on the mode, which the row offers as it stands.
    select({mirrored, radial});
    // Both layers are made alike, mirrored and not radial, before the next lines move the mirror
    // of one of them to axis 1. Only the axis then differs.
    if (auto group = step()) editor.setLayerMirrorOnSelection(*group, true);
    if (auto group = step()) editor.setLayerRadialOnSelection(*group, false);
    select({radial});
    if (auto group = step()) editor.setLayerSymmetryOnSelection(*group, {.mirrorEnable = true, .mirrorAxis = 1});
    select({mirrored, radial});
    EditorFixture::frame();
    frame();
    // Makes sure that the case is the intended one: the values are mixed in the axis, and yet the
    // row must not be replaced by the notice.
    ASSERT_TRUE(editor.feedback().selectedLayerSymmetryTri.mirrorAxis.isMixed());
    EXPECT_EQ(zgui::test::findText(*list, wqt::lookup("Label.MixedSettings")), nullptr);
    EXPECT_NE(zgui::test::findIcon(*list, SvgIcon::SymmetryKaleidoscope), nullptr);

    select({radial});
    // Now one layer is mirrored and the other radial, so they disagree on the mode itself and the
    // notice takes the place of the mode buttons.
    if (auto group = step()) editor.setLayerSymmetryOnSelection(*group, {.radialEnable = true});
    select({mirrored, radial});
    EditorFixture::frame();
    frame();
    EXPECT_NE(zgui::test::findText(*list, wqt::lookup("Label.MixedSettings")), nullptr);
    EXPECT_EQ(zgui::test::findIcon(*list, SvgIcon::SymmetryRadial), nullptr);
    EXPECT_EQ(zgui::test::findIcon(*list, SvgIcon::SymmetryKaleidoscope), nullptr);

    // Its popover clears both layers in one undo step.
    aimAt(pointOf(SvgIcon::SymmetryMirror));
    frame();
    pullTrigger();
    // The icon's place is looked up anew, as the layout may differ now that the popover is open.
    aimAt(pointOf(SvgIcon::SymmetryMirror));
    frame();
    const DrawItem* clear = zgui::test::findText(*list, wqt::lookup("ActionsMenu.SymmetryClear.Action"));
    ASSERT_NE(clear, nullptr) << "the popover opened";
    // Taken just before the press, so that the difference below counts the clearing alone.
    const size_t undoSteps = editor.undoStack().top();
    const SpatialSurface& surface = palette();
    // The same way from layout to room as in pointOf, here for an item found by its text.
    aimAt(surface.rugFromSurface.transformPoint({clear->contentBox.center() - surface.placement.origin, 0}));
    frame();
    pullTrigger();
    EditorFixture::frame();
    frame();
    // Two layers are cleared, but the user must be able to take it back with one undo.
    EXPECT_EQ(editor.undoStack().top(), undoSteps + 1);
    EXPECT_FALSE(editor.feedback().selectedLayerSymmetry.mirrorEnable);
    EXPECT_FALSE(editor.feedback().selectedLayerSymmetry.radialEnable);
    EXPECT_EQ(zgui::test::findText(*list, wqt::lookup("Label.MixedSettings")), nullptr);
}

TEST_F(HeadsetPalette, ACommandThatCannotActNowStillTellsWhatItDoesWhileTheRayRestsOnIt) {
    // With nothing selected, these stand disabled; their tooltips are the ones they show when they can act.
    const struct {
        SvgIcon icon;
        const char* tooltip;
    } cases[] = {{SvgIcon::Flip, "Tt.ActionFlip"},
                 {SvgIcon::Merge, "Tt.ActionMerge"},
                 {SvgIcon::GroupAction, "Tt.ActionGroup"},
                 {SvgIcon::UngroupAction, "Tt.ActionUngroup"}};
    // The default delay turned into frames at 60 a second and rounded up, with ten to spare. A
    // delay of half a second would give 40.
    const int dwellFrames = int(std::ceil(Tooltip{}.delaySeconds * 60)) + 10;
    for (const auto& [icon, tooltip] : cases) {
        aimAt(pointOf(icon));
        const std::string shown = wqt::lookup(tooltip);
        // Not shown yet, so the tooltip found after the wait comes from resting on this button and
        // not from the one before.
        ASSERT_EQ(zgui::test::findText(*list, shown), nullptr) << shown;
        for (int wait = 0; wait < dwellFrames && !zgui::test::findText(*list, shown); ++wait)
            frame();
        EXPECT_NE(zgui::test::findText(*list, shown), nullptr) << shown;
        // Half a turn about the controller's own x axis points the ray backwards. Two frames then
        // let the tooltip go before the next case.
        aim.rotation = normalize(aim.rotation * quatFromAxisAngle({1, 0, 0}, kPi));
        frame();
        frame();
    }
}

TEST_F(HeadsetPalette, MergeAndGroupArePreviewedInEveryFrameThatTheRayRestsOnThemAndNoLonger) {
    const struct {
        SvgIcon icon;
        Signal preview, other;
    } cases[] = {{SvgIcon::Merge, Signal::PreviewMerge, Signal::PreviewGroup},
                 {SvgIcon::GroupAction, Signal::PreviewGroup, Signal::PreviewMerge}};
    for (const auto& [icon, preview, other] : cases) {
        aimAt(pointOf(icon));
        frame();
        // Signals last one frame, so a preview must be raised again in every frame of the rest. A
        // single check would also pass if it were raised only on arrival.
        for (int rest = 0; rest < 3; ++rest) {
            frame();
            EXPECT_TRUE(g_signals.isSet(preview)) << int(icon) << " in frame " << rest;
            EXPECT_FALSE(g_signals.isSet(other)) << int(icon);
        }
        // The ray goes to another button of the palette, so the preview has to end although the
        // pointer is still on the interface.
        aimAt(pointOf(SvgIcon::Delete));
        frame();
        frame();
        EXPECT_FALSE(g_signals.isSet(preview)) << "the ray has left " << int(icon);
    }
}

TEST_F(HeadsetPalette, TheResolutionSectionNamesItsRowOnceAndItsButtonsStandQuietOnThePanel) {
    const int theme = settings::theme.get();
    // The backgrounds compared below come from the theme, so it is fixed for the test and put back
    // at the end.
    settings::theme.set(kDarkTheme);
    select({addSphere()});
    EditorFixture::frame();
    frame();
    const std::string header = wqt::lookup("ActionsMenu.Resolution.Header");
    int headers = 0;
    for (const DrawItem& item : list->items)
        if (item.space && item.text.text.text() == header) ++headers;
    EXPECT_EQ(headers, 1) << "the section's header is the resolution row's";

    // The smallest box of the palette around its first icon of the kind: the button that holds it.
    const auto buttonOf = [this](SvgIcon icon) -> const DrawItem& {
        const auto& items = list->items;
        const auto found =
            std::ranges::find_if(items, [&](const DrawItem& item) { return item.space && item.look.icon == icon; });
        if (found == items.end()) throw std::runtime_error("no such icon on the palette");
        const Vec2 middle = found->borderBox.center();
        const DrawItem* holder = nullptr;
        for (const DrawItem& item : items) {
            // Either end of a box may be the higher one, so the test on y and the areas below take
            // no order for granted.
            const Rect2f box = item.borderBox;
            if (&item == &*found || item.space != found->space || middle.x < box.min.x || middle.x > box.max.x ||
                middle.y < std::min(box.min.y, box.max.y) || middle.y > std::max(box.min.y, box.max.y))
                continue;
            if (!holder || std::abs(box.size().x * box.size().y) <
                               std::abs(holder->borderBox.size().x * holder->borderBox.size().y))
                holder = &item;
        }
        if (!holder) throw std::runtime_error("the icon stands alone");
        return *holder;
    };
    // At rest a quiet button shows the panel behind it, where a command of the palette is filled; the sampler keeps
    // the filled look that it has in every resolution row.
    const DrawItem& lower = buttonOf(SvgIcon::Minus);
    // The two resolution buttons share one look, which differs from a filled command's and from
    // the sampler's.
    EXPECT_EQ(lower.background, buttonOf(SvgIcon::Plus).background);
    EXPECT_NE(lower.background, buttonOf(SvgIcon::Duplicate).background);
    EXPECT_NE(lower.background, buttonOf(SvgIcon::ColorPicker).background);
    settings::theme.set(theme);
}

struct HeadsetToolPalette : HeadsetPalette {
    // The base constructor has already run its frames without a coordinator, so the tools first
    // appear in the test's own first frame.
    HeadsetToolPalette() { coordinator = &tools; }
    // Cleared before tools is destroyed, which happens ahead of the base class's destructor, so
    // the pointer never outlives what it points to.
    ~HeadsetToolPalette() override { coordinator = nullptr; }

    Coordinator tools{editor, false, morvane::test::uniqueSessionState()};
};

TEST_F(HeadsetToolPalette, TheConstraintTogglesFlipTheirFlagsAndTheLineAndPlaneGuidesExcludeEachOther) {
    // Each row holds all four flags as they stand after its click, and the flags carry over from
    // row to row. The planar guide comes on, the linear one replaces it, the planar one takes over
    // again, and a second click on it leaves neither. Grid and angle are untouched by this, and
    // switching the grid off at the end leaves the angle on.
    const struct {
        SvgIcon icon;
        bool grid, angle, line, plane;
    } clicks[] = {
        {SvgIcon::ConstraintGrid, true, false, false, false}, {SvgIcon::ConstraintAngle, true, true, false, false},
        {SvgIcon::GuidePlanar, true, true, false, true},      {SvgIcon::GuideLinear, true, true, true, false},
        {SvgIcon::GuidePlanar, true, true, false, true},      {SvgIcon::GuidePlanar, true, true, false, false},
        {SvgIcon::ConstraintGrid, false, true, false, false}};
    for (const auto& click : clicks) {
        aimAt(pointOf(click.icon));
        // One frame lets the ray come to rest before the press. The icon was looked up in the
        // frame before, so every click uses the place where its button was last drawn.
        frame();
        pullTrigger();
        const Coordinator::SnapOptions& flags = tools.snapOptions();
        EXPECT_EQ(flags.gridSnapOn, click.grid) << int(click.icon);
        EXPECT_EQ(flags.rotationSnapOn, click.angle) << int(click.icon);
        EXPECT_EQ(flags.lineLockOn, click.line) << int(click.icon);
        EXPECT_EQ(flags.planeLockOn, click.plane) << int(click.icon);
    }
}

TEST_F(HeadsetToolPalette, APlacementThatTheToolCannotTakeStillTellsWhatItIsWhileTheRayRestsOnIt) {
    // The move tool carries what it holds; it has no brush to lay on surfaces.
    tools.switchTool(editor, ToolName::Move);
    InputBinder binder;
    // One update with an empty binder, so the coordinator has run with the move tool before the
    // palette asks what that tool can take.
    tools.update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = {}});
    frame();
    frame();
    aimAt(pointOf(SvgIcon::ConstraintSurface));
    const std::string shown = wqt::lookup("Tt.PlacementSurface");
    const int dwellFrames = int(std::ceil(Tooltip{}.delaySeconds * 60)) + 10;
    // The first round of the loop also brings the ray to the button, and the loop ends as soon as
    // the tooltip shows.
    for (int wait = 0; wait < dwellFrames && !zgui::test::findText(*list, shown); ++wait)
        frame();
    EXPECT_NE(zgui::test::findText(*list, shown), nullptr) << shown;
}

TEST_F(HeadsetToolPalette, TheToolButtonsStandInsetInTheirPanelWithThePlacementChoiceApartBelowThem) {
    const auto onPalette = [this](const auto& wanted) {
        std::vector<const DrawItem*> found;
        for (const DrawItem& item : list->items)
            if (item.space && wanted(item)) found.push_back(&item);
        return found;
    };
    // Boxes that share an edge count as inside, since y grows upwards here and each side is
    // compared inclusively. A box is therefore inside itself.
    const auto inside = [](const Rect2f& outer, const Rect2f& inner) {
        return inner.min.x >= outer.min.x && inner.max.x <= outer.max.x && inner.min.y >= outer.min.y &&
               inner.max.y <= outer.max.y;
    };
    // A button draws its icon inside itself.
    const auto buttonAround = [&](const DrawItem* icon) {
        // Keeps the innermost rounded box around the icon, by replacing the one found with any
        // that lies within it. An icon without such a box stands for itself.
        const DrawItem* button = nullptr;
        for (const DrawItem* item :
             onPalette([](const DrawItem& item) { return item.look.kind == LookKind::RoundedBox; }))
            if (inside(item->borderBox, icon->borderBox) && (!button || inside(button->borderBox, item->borderBox)))
                button = item;
        return button ? button : icon;
    };
    std::vector<SvgIcon> toolIcons;
    // A group shows one tool at a time, so one icon is expected for each group and not for each
    // tool.
    for (const ToolGroup& group : tools.toolGroups())
        toolIcons.push_back(SvgIcon(tools.tool(group.shownTool())->iconId()));
    for (const bool grid : {false, true}) {
        settings::vrToolsGrid.set(grid);
        frame();
        frame();
        // The placement's free choice, of a brush held in the hand, is shown nowhere else.
        std::vector<const DrawItem*> free =
            onPalette([](const DrawItem& item) { return item.look.icon == SvgIcon::Hand; });
        // The test takes the panel with the tools to be the one around this icon, so there must be
        // exactly one.
        ASSERT_EQ(free.size(), 1u) << grid;
        free.front() = buttonAround(free.front());
        // The innermost panel around the free choice, found in the same way as the button above.
        const DrawItem* panel = nullptr;
        for (const DrawItem* item : onPalette([](const DrawItem& item) { return item.look.kind == LookKind::Panel; }))
            if (inside(item->borderBox, free.front()->borderBox) &&
                (!panel || inside(panel->borderBox, item->borderBox)))
                panel = item;
        ASSERT_TRUE(panel) << grid;
        const Rect2f area = panel->borderBox;
        // Limited to the panel's area, as an icon of a tool elsewhere on the palette must not be
        // counted.
        std::vector<const DrawItem*> buttons = onPalette([&](const DrawItem& item) {
            return std::ranges::find(toolIcons, item.look.icon) != toolIcons.end() && inside(area, item.borderBox);
        });
        for (const DrawItem*& button : buttons)
            button = buttonAround(button);
        ASSERT_EQ(buttons.size(), toolIcons.size()) << grid;
        const std::vector<const DrawItem*> lines = onPalette(
            [&](const DrawItem& item) { return item.look.kind == LookKind::Divider && inside(area, item.borderBox); });
        ASSERT_EQ(lines.size(), 1u) << grid;
        const Rect2f line = lines.front()->borderBox;

        // Each edge starts at the far end of the range, so that the first button replaces it.
        float left = FLT_MAX, top = -FLT_MAX, lowest = FLT_MAX;
        std::vector<float> columns;
        for (const DrawItem* button : buttons) {
            left = std::min(left, button->borderBox.min.x);
            top = std::max(top, button->borderBox.max.y);
            lowest = std::min(lowest, button->borderBox.min.y);
            // The distinct left edges are the columns. Buttons of one column must agree exactly,
            // as the comparison has no tolerance.
            if (std::ranges::find(columns, button->borderBox.min.x) == columns.end())
                columns.push_back(button->borderBox.min.x);
        }
        EXPECT_FLOAT_EQ(left - area.min.x, 8) << grid;
        EXPECT_FLOAT_EQ(area.max.y - top, 8) << grid;
        EXPECT_EQ(columns.size(), grid ? 3u : 1u) << grid;
        // With 12 units above the line, the line's own 1 and 12 below it, the placement choice
        // starts 25 units under the lowest tool.
        EXPECT_FLOAT_EQ(lowest - line.max.y, 12) << "between the buttons and the line, grid " << grid;
        EXPECT_FLOAT_EQ(line.min.y - free.front()->borderBox.max.y, 12) << "below the line, grid " << grid;
        EXPECT_FLOAT_EQ(line.size().y, 1) << grid;
        // Only the single column is checked for its gaps: in the grid, buttons of one row stand at
        // the same height and successive ones are not below each other.
        if (!grid)
            for (size_t index = 1; index < buttons.size(); ++index)
                EXPECT_FLOAT_EQ(buttons[index - 1]->borderBox.min.y - buttons[index]->borderBox.max.y, 8) << index;
    }
    settings::vrToolsGrid.set(false);
}

TEST_F(HeadsetPalette, TheLeftHandedGetThePaletteMirroredBesideTheOtherHand) {
    for (const bool leftHanded : {false, true}) {
        settings::isLeftHanded3d.set(leftHanded);
        frame();
        frame();
        // The palette's panels lie away from the anchor on the side of the support hand's thumb.
        const SpatialSurface& surface = palette();
        // The sign turns both cases into one check: right-handed the panels lie at negative x from
        // the origin, left-handed at positive x, and the product is above zero either way.
        const float side = leftHanded ? 1.0f : -1.0f;
        for (const SvgIcon icon : {SvgIcon::Duplicate, SvgIcon::Disk}) {
            const DrawItem* item = zgui::test::findIcon(*list, icon);
            ASSERT_NE(item, nullptr);
            EXPECT_GT((item->contentBox.center().x - surface.placement.origin.x) * side, 0)
                << int(icon) << (leftHanded ? " left-handed" : " right-handed");
        }
        // The two offsets mirror in opposite directions. Right-handed the side offset has x -48
        // and the anchor x 0.05; left-handed they are 48 and -0.05.
        EXPECT_EQ(_paletteSideOffset(), Vec3(48 * side, 12, 40));
        EXPECT_EQ(paletteAnchorOffset(leftHanded).position.x, -0.05f * side);
    }
    settings::isLeftHanded3d.set(false);
}

TEST_F(HeadsetPalette, ARowInErgonomicOrderStartsOnTheSideOfTheHandThatWorksTheControllers) {
    // Two icons in a row of the window, after the interface's own.
    const auto firstStandsLeft = [this](bool spatial, bool leftHanded) {
        settings::isLeftHanded3d.set(leftHanded);
        // Tells the interface whether the controllers or the mouse are in use, which decides
        // whether the hand setting counts for the row.
        inputBinder().state(NamedInput::SpatialInputInUse).down = spatial;
        frame([] {
            const auto window = gui().add(RootSpace{.zone = {.width = 400, .height = 100}});
            const auto row = gui().add(Row{.hugH = true, .zone = {.ergonomicOrder = true}});
            gui().add(Icon{.icon = SvgIcon::Bug});
            gui().add(Icon{.icon = SvgIcon::Dashboard});
        });
        // The row's, which come after the rest of the window's; the palette shows icons of its own.
        const auto xOf = [this](SvgIcon icon) {
            // From the end and without the items that stand in a space, so that the icons found
            // are the ones added last to the window.
            for (size_t index = list->items.size(); index-- > 0;)
                if (const DrawItem& item = list->items[index]; item.look.icon == icon && !item.space)
                    return item.contentBox.center().x;
            throw std::runtime_error("the icon is not drawn");
        };
        // The bug is added first, so true means that the row runs from the left.
        return xOf(SvgIcon::Bug) < xOf(SvgIcon::Dashboard);
    };
    EXPECT_TRUE(firstStandsLeft(true, false));
    EXPECT_FALSE(firstStandsLeft(true, true)) << "the left hand's row runs from the right";
    // With the mouse the row keeps its order, whichever hand the headset is set for.
    EXPECT_TRUE(firstStandsLeft(false, true));
    settings::isLeftHanded3d.set(false);
    // The last case has switched this off, and the fixture's frames expect it on.
    inputBinder().state(NamedInput::SpatialInputInUse).down = true;
}

TEST_F(HeadsetPalette, WithTheToolsGridTheHomeStripCarriesItsOwnWelcomeButtonAndOtherwiseTheFileMenuDoes) {
    const auto shownOnPalette = [this](SvgIcon icon) {
        const DrawItem* item = zgui::test::findIcon(*list, icon);
        return item && item->space;
    };
    for (const bool grid : {false, true}) {
        settings::vrToolsGrid.set(grid);
        // Two frames let the palette settle in the new layout before its icons are looked up.
        frame();
        frame();
        EXPECT_EQ(shownOnPalette(SvgIcon::Home), grid) << grid;
        ASSERT_TRUE(shownOnPalette(SvgIcon::Hamburger));
        aimAt(pointOf(SvgIcon::Hamburger));
        frame();
        pullTrigger();
        frame();
        // The welcome command is in exactly one place: a button on the strip with the grid, an
        // entry of the menu without it.
        EXPECT_EQ(zgui::test::findText(*list, wqt::lookup("Action.WelcomeScreen")) != nullptr, !grid) << grid;
        EXPECT_NE(zgui::test::findText(*list, wqt::lookup("VRFile.Open")), nullptr) << grid;
        EXPECT_NE(zgui::test::findText(*list, wqt::lookup("Preferences.Spatial.Passthrough")), nullptr) << grid;
        // A rule of two units parts the commands from the switches.
        const DrawItem* last = zgui::test::findText(*list, wqt::lookup("Menu.File.Preferences"));
        const DrawItem* first = zgui::test::findText(*list, wqt::lookup("Preferences.Spatial.KeepSceneUpright"));
        ASSERT_TRUE(last && first);
        // Looks between the last command and the first switch for items wider than 100 units and
        // keeps the height of the thinnest. Since y grows upwards, below the command means that
        // the item's top is at most the command's bottom. With nothing in between the value stays
        // empty, and the check fails.
        std::optional<float> rule;
        for (const DrawItem& item : list->items)
            if (item.space && item.borderBox.max.y <= last->borderBox.min.y &&
                item.borderBox.min.y >= first->borderBox.max.y && item.borderBox.size().x > 100)
                rule = std::min(rule.value_or(FLT_MAX), std::abs(item.borderBox.size().y));
        EXPECT_EQ(rule, 2) << grid;
        // Closed again by a press beside it.
        aim.rotation = normalize(aim.rotation * quatFromAxisAngle({1, 0, 0}, kPi));
        pullTrigger();
    }
    settings::vrToolsGrid.set(false);
}

TEST_F(HeadsetPalette, ThePrimaryHandSaysWhatIsBeingSampledTheColourBeforeTheResolution) {
    // The words must stand on the surface of the primary hand; elsewhere they do not count.
    const auto shownOnHand = [this](const char* id) {
        const DrawItem* item = zgui::test::findText(*list, wqt::lookup(id));
        return item && item->space && list->spaces[size_t(*item->space)].kind == SpaceKind::PrimaryHand;
    };
    frame();
    EXPECT_FALSE(shownOnHand("Message.ColorPickerActive"));
    EXPECT_FALSE(shownOnHand("Message.ResolutionPickerActive"));
    // Sampling starts with the palette put away.
    arbiter.end(Interaction::Palette);
    arbiter.setAwake(Interaction::ResolutionSample);
    // Only the resolution is sampled at this point, which shows that its message does appear when
    // nothing else takes its place.
    arbiter.activate(Interaction::ResolutionSample, {Interaction::ColorSample});
    frame();
    EXPECT_TRUE(shownOnHand("Message.ResolutionPickerActive"));
    arbiter.setAwake(Interaction::ColorSample);
    arbiter.activate(Interaction::ColorSample, {Interaction::ResolutionSample});
    // Both must run at once, or the check on which message wins would prove nothing.
    ASSERT_TRUE(arbiter.isRunning(Interaction::ColorSample));
    ASSERT_TRUE(arbiter.isRunning(Interaction::ResolutionSample));
    frame();
    EXPECT_TRUE(shownOnHand("Message.ColorPickerActive"));
    EXPECT_FALSE(shownOnHand("Message.ResolutionPickerActive"));
}

TEST_F(HeadsetPalette, TheLegacyPalettePagesWithItsKeysAndCollapsesOntoTheActions) {
    settings::vrLegacyPalette.set(true);
    // The header of the actions is the sign of their tab, and it has to be on a surface of the
    // room.
    const auto showsActions = [this] {
        const DrawItem* item = zgui::test::findText(*list, wqt::lookup("ActionsMenu.ActionsHeader"));
        return item && item->space;
    };
    // The first frame sees the key pressed and the second sees it released, so the page turns once
    // and is drawn when this returns.
    const auto pressKey = [this](NamedInput key) {
        inputBinder().state(key) = {.pressed = true, .down = true, .value = 1};
        frame();
        inputBinder().state(key) = {};
        frame();
    };
    // The button that expands or collapses the actions stands in the row of the tabs, after the last of them.
    const auto standsAfterTab = [this](SvgIcon icon, std::string_view label) {
        const DrawItem* tab = zgui::test::findText(*list, wqt::lookup(label));
        const DrawItem* button = zgui::test::findIcon(*list, icon);
        if (!tab || !button) return ::testing::AssertionFailure() << "not shown";
        const Rect2f& text = tab->contentBox;
        // The middle of the button must lie to the right of the tab's words and within their
        // height, which rules out a button in another row.
        const Vec2 middle = button->borderBox.center();
        if (middle.x <= text.max.x || middle.y < text.min.y || middle.y > text.max.y)
            return ::testing::AssertionFailure() << "the button stands at " << middle.x << ", " << middle.y;
        return ::testing::AssertionSuccess();
    };
    frame();
    EXPECT_FALSE(showsActions()) << "it starts on the tools";
    EXPECT_TRUE(standsAfterTab(SvgIcon::ChevronDoubleRight, "ActionsMenu.TopHeader"));
    // There are two pages and the keys go round: left from the tools leads to the actions, and so
    // does right, as the third press shows.
    pressKey(NamedInput::MenuPageLeft);
    EXPECT_TRUE(showsActions()) << "left of the tools lie the actions";
    pressKey(NamedInput::MenuPageRight);
    EXPECT_FALSE(showsActions()) << "right of the actions lie the tools";
    pressKey(NamedInput::MenuPageRight);
    EXPECT_TRUE(showsActions());

    // Expanded, the actions open beside the tools' tab, which stays, and the keys leave them; collapsing returns to
    // the actions' tab.
    const auto toolsTabBesideActions = [this] {
        const DrawItem* tools = zgui::test::findText(*list, wqt::lookup("Tool.Panel.Name"));
        const DrawItem* actions = zgui::test::findText(*list, wqt::lookup("ActionsMenu.TopHeader"));
        if (!tools || !actions) return ::testing::AssertionFailure() << "not shown";
        if (tools->contentBox.max.x >= actions->contentBox.min.x)
            return ::testing::AssertionFailure() << "the tools' tab ends at " << tools->contentBox.max.x
                                                 << ", the actions' starts at " << actions->contentBox.min.x;
        return ::testing::AssertionSuccess();
    };
    aimAt(pointOf(SvgIcon::ChevronDoubleRight));
    frame();
    pullTrigger();
    frame();
    EXPECT_TRUE(showsActions());
    EXPECT_TRUE(toolsTabBesideActions());
    // The button changes its icon with the state, so the one that expands must be gone while the
    // actions are open.
    EXPECT_EQ(zgui::test::findIcon(*list, SvgIcon::ChevronDoubleRight), nullptr);
    EXPECT_TRUE(standsAfterTab(SvgIcon::ChevronDoubleLeft, "ActionsMenu.TopHeader"));
    // Its panel, as every panel of the palette's page, is rounder than the toolkit's.
    const DrawItem* collapse = zgui::test::findIcon(*list, SvgIcon::ChevronDoubleLeft);
    ASSERT_NE(collapse, nullptr);
    // The innermost panel around the button on the same surface, as a larger one may enclose it.
    const DrawItem* around = nullptr;
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Panel && item.space == collapse->space &&
            item.borderBox.contains(collapse->borderBox) && (!around || around->borderBox.contains(item.borderBox)))
            around = &item;
    ASSERT_NE(around, nullptr);
    EXPECT_EQ(around->look.cornerRadius, 20);
    // While expanded, the actions are not a page of their own, so the page key must leave them and
    // the tools' tab in place.
    pressKey(NamedInput::MenuPageRight);
    EXPECT_TRUE(showsActions());
    EXPECT_TRUE(toolsTabBesideActions());
    aimAt(pointOf(SvgIcon::ChevronDoubleLeft));
    frame();
    pullTrigger();
    frame();
    EXPECT_TRUE(showsActions());
    EXPECT_NE(zgui::test::findText(*list, wqt::lookup("Tool.Panel.Name")), nullptr);

    // Back in the current layout, which has no tabs, the legacy one starts again on the tools.
    settings::vrLegacyPalette.set(false);
    // This frame is needed: the interface reads the setting when it updates, so switching off and
    // on without a frame in between would go unnoticed, and the legacy layout would keep its page.
    frame();
    settings::vrLegacyPalette.set(true);
    frame();
    EXPECT_FALSE(showsActions());
    settings::vrLegacyPalette.set(false);
}

TEST_F(HeadsetPalette, AnAssetChosenWithTheCommandModifierHeldJoinsTheOthersAndWithoutItStandsAlone) {
    // Kept so that the flag can be put back to what it was.
    const bool multiAsset = feature::multiAssetChoice.get();
    feature::multiAssetChoice.set(true);
    mode = AppMode::Export;
    std::vector<NodeRef> assetNodes;
    // Two spheres, half a metre to either side and each in a group of its own, become the assets.
    // Their names serve to find the swatches later.
    for (const auto& [x, name] : {std::pair{-0.5f, "Chair"}, std::pair{0.5f, "Table"}}) {
        const NodeRef asset = group({addSphere(Pose::fromPosition({x, 0, 0}), 0.2f)});
        auto make = step("Asset");
        make->checkpoint();
        graph.setName(asset, LocId::format("Zq.Name_s", name));
        assets::makeAsset(graph, asset);
        make->commit();
        assetNodes.push_back(asset);
    }
    select({});
    EditorFixture::frame();
    frame();
    frame();
    // Each asset's swatch stands over its name: the square item of the palette nearest to it.
    const auto swatchOver = [&](std::string_view name) {
        const DrawItem* label = nullptr;
        for (const DrawItem& item : list->items)
            if (item.space && item.text.text.text() == name) label = &item;
        if (!label) throw std::runtime_error("the asset's name is not on the palette");
        const DrawItem* swatch = nullptr;
        const auto distanceTo = [&](const DrawItem& item) {
            return distance(item.borderBox.center(), label->borderBox.center());
        };
        // A swatch is known by its size, 74 units square to within one unit. Of all such items the
        // one whose centre is nearest to the name belongs to it.
        for (const DrawItem& item : list->items) {
            const Vec2 size = item.borderBox.size();
            if (item.space && std::abs(std::abs(size.x) - 74) < 1 && std::abs(std::abs(size.y) - 74) < 1 &&
                (!swatch || distanceTo(item) < distanceTo(*swatch)))
                swatch = &item;
        }
        if (!swatch) throw std::runtime_error("the asset has no swatch");
        const SpatialSurface& surface = palette();
        return surface.rugFromSurface.transformPoint({swatch->contentBox.center() - surface.placement.origin, 0});
    };
    // Both points are taken before the first press and used throughout, so the test relies on the
    // swatches staying in place while assets are chosen.
    const std::vector<Vec3> swatches{swatchOver("Chair"), swatchOver("Table")};
    const auto chosen = [&] {
        // The records are looked up again at each call, so the flags are those after the latest
        // press.
        return std::vector<bool>{graph.getAssetRecord(assetNodes[0])->isChosen,
                                 graph.getAssetRecord(assetNodes[1])->isChosen};
    };
    const auto press = [&](size_t swatch, bool command) {
        // The modifier is set before the ray arrives and cleared after the release, so it is held
        // for the whole press.
        inputBinder().state(NamedInput::CommandModifier).down = command;
        aimAt(swatches[swatch]);
        frame();
        pullTrigger();
        inputBinder().state(NamedInput::CommandModifier) = {};
        EditorFixture::frame();
    };
    // From no choice the presses lead to the chair alone, to both, to the chair alone again, and
    // at last to the table alone, since a plain press drops the others.
    press(0, false);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, false}));
    press(1, true);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, true})) << "held, the modifier adds to the chosen";
    press(1, true);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, false})) << "held, it takes a chosen one out";
    press(1, false);
    EXPECT_EQ(chosen(), (std::vector<bool>{false, true})) << "without it, the pressed asset is the only one";
    feature::multiAssetChoice.set(multiAsset);
}

TEST_F(HeadsetPalette, TheRayToADialogOfTheRoomLeadsFromTheControllerToWhereItMeetsTheDialog) {
    raise(Signal::WelcomeMenu, DialogAction::Open);
    frame();
    frame();
    // Returns the index along with the surface, because the draw list's spaces are read below at
    // the same index.
    const auto dialog = [&]() -> std::pair<size_t, const SpatialSurface*> {
        const std::vector<SpatialSurface>& surfaces = core.spatialSurfaces();
        for (size_t index = 0; index < surfaces.size(); ++index)
            if (surfaces[index].placement.kind == SpaceKind::World && !surfaces[index].bounds.isEmpty())
                return {index, &surfaces[index]};
        throw std::runtime_error("no dialog stands in the room");
    };
    const auto [index, surface] = dialog();
    // Copied, as the frames that follow build the surfaces anew.
    const SpatialSurface shown = *surface;
    // From 0.5 m before the middle of the dialog, pointing at it.
    const Vec2 middle = shown.bounds.center() - shown.placement.origin;
    const Vec3 target = shown.rugFromSurface.transformPoint({middle, 0});
    const Vec3 out = shown.rugFromSurface.zAxis();
    const Vec3 side = normalize(cross(-out, Vec3::unitZ()));
    // Built as in aimAt, with y pointing at the dialog, but from 0.5 m.
    aim = {normalize(quatFromBasis(side, -out, cross(side, -out))), target + out * 0.5f, 1};
    frame();
    ASSERT_LT(index, list->spaces.size());
    const std::optional<SpatialPlacement::Leader>& leader = list->spaces[index].leader;
    ASSERT_TRUE(leader) << "the ray that meets the dialog leads to it";
    // The ends of the leader are in the surface's own coordinates. Carried into the room they can
    // be compared in metres, to a tenth of a millimetre, with the controller and with the point it
    // aims at.
    const Pose& frameOfDialog = core.spatialSurfaces()[index].rugFromSurface;
    EXPECT_LT(distance(frameOfDialog.transformPoint(leader->start), aim.position), 1e-4f);
    EXPECT_LT(distance(frameOfDialog.transformPoint(leader->end), target), 1e-4f);
    for (size_t other = 0; other < list->spaces.size(); ++other)
        if (other != index) EXPECT_FALSE(list->spaces[other].leader) << "only the surface that the ray meets";

    // Turned away, the ray meets nothing, and nothing leads anywhere.
    aim.rotation = normalize(aim.rotation * quatFromAxisAngle({1, 0, 0}, kPi));
    // A leader is worked out afresh for each frame, so one frame with the ray turned away must be
    // enough to remove it.
    frame();
    EXPECT_TRUE(std::ranges::none_of(list->spaces, [](const SpatialPlacement& space) { return bool(space.leader); }));
    // The welcome dialog is a single instance beyond the fixture, so it is closed again for the
    // tests that follow.
    raise(Signal::WelcomeMenu, DialogAction::Close);
    frame();
}

struct ToolOffsetReset : ::testing::Test, EditorFixture {
    ~ToolOffsetReset() override { inputBinder().state(NamedInput::SpatialInputInUse) = {}; }

    Coordinator coordinator{editor, false, morvane::test::uniqueSessionState()};
    // Draws nothing but this one widget, so the only effect a click can have on the offsets is the
    // widget's own.
    zgui::test::GuiDriver driver{
        [this] { _guiSpatialResetToolOffset({.editor = &editor, .coordinator = &coordinator}); }};
};

TEST_F(ToolOffsetReset, TheButtonPutsBackOnlyTheCurrentToolsTipOfTheControllerInHandAndOnlyInTheHeadset) {
    ToolShared::Applicator3D& applicator = coordinator.toolShared().applicator3D;
    // The offsets are a table by kind of controller and by tool group, and the button may touch
    // only the cell of this group.
    const int32_t group = getToolGroup(coordinator.currentToolName());
    const Pose moved = Pose::fromPosition({0.3f, 0.2f, 0.1f});
    // A value that no reset gives, so a cell that was reset can be told from one that was left
    // alone.
    for (auto& row : applicator.toolOffsets)
        row.fill(moved);
    // Outside the headset the click must change nothing, so the first row's vector is never
    // compared. The other two rows hold the rest positions for the controller and for the stylus.
    const struct {
        bool spatial, stylus;
        Vec3 reset;
    } cases[] = {{false, false, {}}, {true, false, {-0.085f, 0.0458f, 0}}, {true, true, {0, 0.032f, 0}}};
    for (const auto& [spatial, stylus, reset] : cases) {
        // Filled again for each case, because the one before may have reset a cell.
        for (auto& row : applicator.toolOffsets)
            row.fill(moved);
        applicator.stylus = stylus;
        inputBinder().state(NamedInput::SpatialInputInUse).down = spatial;
        driver.click(driver.iconAt(SvgIcon::Revert));
        for (int32_t kind = 0; kind < ToolShared::Applicator3D::kKinds; ++kind)
            for (int32_t other = 0; other < kToolOffsetGroups; ++other) {
                // True for one cell at most. With the stylus in the headset that is row 1 at the
                // current group, which becomes (0, 0.032, 0) while all others keep (0.3, 0.2,
                // 0.1).
                const bool isReset = spatial && kind == int32_t(stylus) && other == group;
                const Pose& offset = applicator.toolOffsets[size_t(kind)][size_t(other)];
                EXPECT_EQ(offset, isReset ? Pose::fromPosition(reset) : moved)
                    << "spatial " << spatial << ", stylus " << stylus << ", kind " << kind << ", group " << other;
            }
    }
}

struct GizmoPanel : ::testing::Test, EditorFixture {};

TEST_F(GizmoPanel, TheResetTellsWhatItDoesAlsoWhileNothingIsSelectedToReset) {
    const NodeRef layer = addSphere();
    for (const bool selected : {true, false}) {
        select(selected ? std::vector<NodeRef>{layer} : std::vector<NodeRef>{});
        EditorFixture::frame();
        // A new driver for each case, so the tooltip of the first cannot still be standing in the
        // second.
        zgui::test::GuiDriver driver([this] { _guiSpatialGizmoOrientation({.editor = &editor}); });
        driver.moveTo(driver.iconAt(SvgIcon::ResetRotate));
        // Long enough for the tooltip's delay to pass.
        driver.wait(1);
        EXPECT_TRUE(driver.shows(wqt::lookup("Action.GizmoReset.Label"))) << "selected " << selected;
        EXPECT_TRUE(driver.shows(wqt::lookup("Action.GizmoResetVR.Tooltip"))) << "selected " << selected;
    }
}

struct HeadsetPaletteAngleStep : ::testing::Test, EditorFixture {
    Coordinator coordinator{editor, false, morvane::test::uniqueSessionState()};
};

TEST_F(HeadsetPaletteAngleStep, ThePlusButtonStepsTheAngleThroughItsChoicesAndStopsAtBothEnds) {
    // A reference into the coordinator's options, so it shows each press at once, and writing to
    // it changes what the panel draws next.
    int32_t& divisions = coordinator.snapOptions().rotationSnapSteps;
    divisions = 72;
    const FormatAngle formatter;
    zgui::test::GuiDriver driver(
        [&] { _guiSpatialAngleAmplitude({.editor = &editor, .coordinator = &coordinator}, formatter); });
    std::vector<int32_t> seen{divisions};
    // Two presses more than there are choices, to run well past the end.
    for (size_t press = 0; press < kAngleDivisions.size() + 2; ++press) {
        driver.click(driver.iconAt(SvgIcon::Plus));
        seen.push_back(divisions);
    }
    std::vector<int32_t> expected(kAngleDivisions.begin(), kAngleDivisions.end());
    // The start and the presses make three entries more than there are choices. The last choice,
    // 3, is reached one press before the choices are used up, so it appears once as a choice and
    // three times more as the stop.
    expected.insert(expected.end(), 3, 3);
    EXPECT_EQ(seen, expected);
    // The label is the full turn divided by the steps: 360 / 3 is 120 degrees, and 360 / 72 at the
    // other end is 5.
    EXPECT_NE(driver.find("120°"), nullptr);
    for (size_t press = 0; press < kAngleDivisions.size() + 2; ++press)
        driver.click(driver.iconAt(SvgIcon::Minus));
    EXPECT_EQ(divisions, 72);
    EXPECT_NE(driver.find("5°"), nullptr);
    coordinator.snapOptions() = {};
    driver.frame();
    EXPECT_NE(driver.find("45°"), nullptr) << "the default of 8 steps";
    divisions = 16;
    driver.frame();
    // 360 / 16 is no whole number, so the label has to keep its decimal.
    EXPECT_NE(driver.find("22.5°"), nullptr);
}

TEST(SpatialPointer, ATipNearASurfaceTouchesItAndOtherwiseTheRayFindsTheNearestSurfaceItMeets) {
    // Two surfaces at 0.0005 m a unit, facing the origin: one of 200 × 100 units 1 m ahead, one of 200 × 200 units 2 m
    // ahead; their origins lie at far points of the surface coordinates. A surface's y runs down the room.
    const Quat facing = quatFromAxisAngle({1, 0, 0}, -kPi / 2);
    // At 0.0005 m a unit the nearer surface is 0.1 m wide and 0.05 m high, the farther one 0.1 m
    // square.
    const auto surfaceAt = [&](float ahead, Vec2 origin, float halfHeight) {
        return SpatialSurface{.placement = {.kind = SpaceKind::World, .origin = origin},
                              .rugFromSurface = {facing, {0, ahead, 0}, 0.0005f},
                              .bounds = {origin - Vec2(100, halfHeight), origin + Vec2(100, halfHeight)}};
    };
    // The farther surface comes first, so taking the first hit in the list would fail. The x of
    // the origins, 200000 and 100000, tells in the result which one was met.
    const std::vector<SpatialSurface> surfaces{surfaceAt(2, {200000, 0}, 100), surfaceAt(1, {100000, 0}, 50)};
    // Looking along +y from the origin, turned away along -y, or aiming past both.
    const Pose ahead{quatFromAxisAngle({0, 0, 1}, 0), {}, 1}, away{quatFromAxisAngle({0, 0, 1}, kPi), {}, 1};
    // The points follow from the scale. A ray 0.01 m to the side meets the nearer surface 20 units
    // from its origin, at 100020. One 0.03 m up is 60 units high, over the nearer one's half
    // height of 50 but within the farther one's 100. At 0.06 m it is 120 units up and misses both.
    // A tip 0.2 m to the side is 400 units out, beyond the 100 shown.
    const struct {
        const char* what;
        Pose aim;
        Vec3 tip;
        std::optional<Vec2> point;
    } cases[] = {
        {"the ray meets the nearer of the two", {ahead.rotation, {0.01f, 0, 0}, 1}, {0.01f, 0, 0}, Vec2(100020, 0)},
        {"turned away it meets nothing", away, {}, std::nullopt},
        {"a tip 0.14 m before the nearer one touches it",
         {away.rotation, {0.02f, 0.86f, 0}, 1},
         {0.02f, 0.86f, 0},
         Vec2(100040, 0)},
        {"a tip 0.16 m before it does not", {away.rotation, {0.02f, 0.84f, 0}, 1}, {0.02f, 0.84f, 0}, std::nullopt},
        {"a touch outside what it showed is none", {away.rotation, {0.2f, 0.9f, 0}, 1}, {0.2f, 0.9f, 0}, std::nullopt},
        {"the ray above the nearer one meets the farther one",
         {ahead.rotation, {0, 0, 0.03f}, 1},
         {0, 0, 0.03f},
         Vec2(200000, -60)},
        {"the ray above both meets neither", {ahead.rotation, {0, 0, 0.06f}, 1}, {0, 0, 0.06f}, std::nullopt},
    };
    for (const auto& [what, aim, tip, point] : cases) {
        // The last argument is the reach of a touch, 0.15 m. A tip at 0.86 m stands 0.14 m before
        // the surface at 1 m and touches it; one at 0.84 m stands 0.16 m before it and does not.
        // These aims point away, so only the tip can find anything.
        const std::optional<SurfacePointer> found = spatialPointer(surfaces, aim, tip, 0.15f);
        // Whether a point was found is settled first, so that both can be read in the next line.
        ASSERT_EQ(found.has_value(), point.has_value()) << what;
        if (point) EXPECT_NEAR(length(found->point - *point), 0, 1e-2f) << what;
    }
}

TEST(DialogAnchor, ThePanelStaysBeforeTheHeadUntilItWalksOffOrTurnsAwayAndIsNeverPlacedAtNaN) {
    DialogAnchor anchor;
    // Looking straight up at the start: the gaze has no level direction, and the last one is kept.
    anchor.follow({quatFromAxisAngle({1, 0, 0}, kPi / 2), {0, 0, 1.6f}, 1});
    ASSERT_TRUE(anchor.pose().isFinite());
    // The anchor works in the interface's units, so the height of the eyes in metres is divided by
    // the size of a unit.
    const Vec3 eyes = Vec3{0, 0, 1.6f} / spatialGuiScale();
    const Vec3 placed = anchor.pose().position - eyes;
    // The panel stands 1500 units away along the direction (0, 1, -0.2), whose length is the root
    // of 1.04. That makes about 1471 units ahead and 294 below the eyes.
    EXPECT_NEAR(placed.y, 1500 / std::sqrt(1.04f), 0.5f);
    EXPECT_NEAR(placed.z, -1500 * 0.2f / std::sqrt(1.04f), 0.5f);
    EXPECT_NEAR(placed.x, 0, 1e-3f);
    EXPECT_FLOAT_EQ(anchor.pose().scale, 1.5f);
    // The panel stands upright and faces the head: its face's normal points back at the eyes.
    EXPECT_NEAR(dot(anchor.pose().zAxis(), normalize(Vec3(0, -1, 0))), 1, 1e-5f);

    // The limits for moving lie between these cases: 0.3 radians, about 17 degrees, and 0.2 m back
    // are borne, while 70 degrees and 0.5 m forward are not.
    const struct {
        const char* what;
        Pose head;
        bool moves;
    } heads[] = {{"a small turn", {quatFromAxisAngle({0, 0, 1}, 0.3f), {0, 0, 1.6f}, 1}, false},
                 {"a step back", {Quat(), {0, -0.2f, 1.6f}, 1}, false},
                 {"turned 70 degrees", {quatFromAxisAngle({0, 0, 1}, 1.22f), {0, 0, 1.6f}, 1}, true},
                 {"walked up to it", {Quat(), {0, 0.5f, 1.6f}, 1}, true}};
    for (const auto& [what, head, moves] : heads) {
        // Each case starts from a copy, so a panel that moved in one does not affect the next.
        DialogAnchor moved = anchor;
        moved.follow(head);
        EXPECT_EQ(moved.pose().position != anchor.pose().position, moves) << what;
        EXPECT_TRUE(moved.pose().isFinite()) << what;
    }
}

TEST(DialogAnchor, ThePanelStandsAheadOfTheHeadAndALittleBelowTheGazeAtEveryInterfaceScale) {
    // The panel's units are the interface's in the room: the head anywhere, standing, and the scale set as the user
    // may set it.
    const float previous = settings::uiScale3d.get();
    for (const float scale : {0.75f, 1.0f, 1.25f}) {
        settings::uiScale3d.set(scale);
        DialogAnchor anchor;
        const Pose head{Quat(), {0.8f, -0.5f, 1.6f}, 1};
        anchor.follow(head);
        // The anchor's pose is in the interface's units; the scale pose turns it into metres of
        // the room, where the head is given.
        const Vec3 shown = (spatialGuiScalePose(spatialGuiScale()) * anchor.pose()).position - head.position;
        EXPECT_NEAR(shown.x, 0, 1e-3f) << "straight ahead at scale " << scale;
        // A fall of 0.2 for each unit ahead is an angle of about 11.3 degrees, and it must not
        // depend on the scale.
        EXPECT_NEAR(std::atan2(-shown.z, shown.y), std::atan(0.2f), 1e-3f) << "below the gaze at scale " << scale;
        // The distance is a fixed 1500 units, so in metres it grows and shrinks with the
        // interface.
        EXPECT_NEAR(length(shown), 1500 * spatialGuiScale(), 1e-3f) << "as far ahead at scale " << scale;
        // Standing still, it stays.
        DialogAnchor kept = anchor;
        // Following the same head again must change nothing, or the panel would drift from frame
        // to frame.
        kept.follow(head);
        EXPECT_EQ(kept.pose().position, anchor.pose().position) << scale;
    }

    // The scale changed while the panel stands, as in the preferences that it shows: it grows where it stood.
    settings::uiScale3d.set(1);
    DialogAnchor anchor;
    const Pose head{Quat(), {0.8f, -0.5f, 1.6f}, 1};
    anchor.follow(head);
    const Vec3 stood = (spatialGuiScalePose(spatialGuiScale()) * anchor.pose()).position;
    settings::uiScale3d.set(1.25f);
    // The head has not moved, but a unit is longer now. To stay at the same point of the room the
    // anchor has to change its position in units.
    anchor.follow(head);
    const Pose shown = spatialGuiScalePose(spatialGuiScale()) * anchor.pose();
    EXPECT_NEAR(length(shown.position - stood), 0, 1e-4f) << "it stands where it stood";
    EXPECT_NEAR(shown.scale, 1.5f * spatialGuiScale(), 1e-6f) << "and grows with the interface";
    // Put back to the value read at the start, as the setting outlives the test.
    settings::uiScale3d.set(previous);
}

/// Reference images hung in the room before the user, facing back at them, with the palette open so that the
/// controller reaches them.
struct HeadsetRefArt : HeadsetPalette {
    /// The controller aims at an image from this far before its face.
    static constexpr float kAimMetres = 0.3f;

    // The types must be known to the resources before the first image hands them a texture.
    HeadsetRefArt() { registerResourceTypes(resources); }
    // The images hold references to textures kept in resources, which is a member here and goes
    // before the editor in the base class. They are therefore dropped first.
    ~HeadsetRefArt() override { editor.refArt.refArts.clear(); }

    /// An image whose centre stands at `centre` in the room, in metres; without a picture when `loaded` is false.
    void hang(Vec3 centre, bool loaded = true) {
        RefArtList& images = editor.refArt;
        RefArt image{.id = images.nextId++, .parentFromLocal = firstRefArtPlacement()};
        // Placements are in the interface's units, so the centre in metres is divided by the size
        // of a unit.
        image.parentFromLocal.position = centre / spatialGuiScale();
        // An empty texture is enough, since the tests never look at the picture. Being new for
        // each image, it also serves to tell them apart in the draw list.
        if (loaded) image.texture = RefCountedResRef<Texture>(resources.adopt(std::make_shared<Texture>()));
        images.refArts.push_back(std::move(image));
    }
    // Refers into the list, so it must not be kept while another image is hung.
    RefArt& image(size_t index) { return editor.refArt.refArts[index]; }
    /// Where the picture of the image stood in the room in the last frame, at its centre and turned as it faced; none
    /// when it was not drawn.
    std::optional<Pose> shownPose(size_t index) {
        const Texture* texture = image(index).texture.get();
        for (const DrawItem& item : list->items) {
            // The check for no texture comes first: without it an image that has no picture would
            // match every item that draws none.
            if (!texture || item.look.picture.texture != texture || !item.space) continue;
            const SpatialPlacement& space = list->spaces[size_t(*item.space)];
            // The surface is matched to the item's space by its origin in the layout.
            for (const SpatialSurface& surface : core.spatialSurfaces())
                if (surface.placement.origin == space.origin)
                    return Pose(surface.rugFromSurface.rotation,
                                surface.rugFromSurface.transformPoint({item.contentBox.center() - space.origin, 0}), 1);
        }
        return std::nullopt;
    }
    // Empty when the image was not drawn, so callers check before they read the point.
    std::optional<Vec3> centreOf(size_t index) {
        const std::optional<Pose> shown = shownPose(index);
        return shown ? std::optional(shown->position) : std::nullopt;
    }
    /// The controller before `point`, pointing at it along the room's +y, which the images face against.
    void aimAtPoint(Vec3 point) { aim = {Quat(), point - Vec3(0, kAimMetres, 0), 1}; }
    /// Holds the trigger on what the controller aims at and carries the hand by `by`, turned by `turn` where it is;
    /// `held` looks on while it is held.
    void carry(Vec3 by, const std::function<void()>& held, Quat turn = {}) {
        NamedInputState& trigger = inputBinder().state(NamedInput::PrimaryActionSpatial);
        // The grab begins with the hand still in its first place, and only then does the hand
        // move. Moved in the same frame, the ray could miss the image.
        trigger = {.pressed = true, .down = true, .value = 1};
        frame();
        aim.position += by;
        // Multiplied from the left, the turn is about the room's axes, and the position stays as
        // it is.
        aim.rotation = turn * aim.rotation;
        // The hand's smoothing follows a move at 0.591 Hz: 6 % of the way in a frame at 60 Hz.
        for (int step = 0; step < 150; ++step)
            frame();
        // After 150 frames less than a thousandth of the way is left, 0.94 to the power of 150.
        // For a move of 0.1 m that is far below the millimetre allowed in the checks.
        held();
        // Let go, the images stay in the next frame and are folded in the one after; the frame after that commits.
        trigger = {};
        for (int step = 0; step < 3; ++step)
            frame();
    }

    ResMan resources;
};

TEST_F(HeadsetRefArt, AGrabCarriesTheSelectionOrTheImagesGroupButNoLockedOrUnreadImageAndPinnedOnesRideTheScene) {
    const std::array<Vec3, 5> centres{Vec3{-0.6f, 1, 1.3f}, Vec3{-0.2f, 1, 1.3f}, Vec3{0.2f, 1, 1.3f},
                                      Vec3{0.6f, 1, 1.3f}, Vec3{0, 1, 1.6f}};
    // The fifth image, index 4, is hung without a picture.
    for (size_t index = 0; index < centres.size(); ++index)
        hang(centres[index], index != 4);
    // The first two are selected and the second locked; the third, pinned to the scene, and the fourth form a group.
    image(0).selected = image(1).selected = true;
    image(1).lock = true;
    image(2).group = image(3).group = 4;
    // The pose of the scene in the interface's units. Its inverse turns the placement of the third
    // image into one relative to the scene, so that pinning it does not move it, which the loop
    // below confirms.
    const Pose sceneInUnits = spatialGuiScalePose(spatialGuiScale()).inverse() * rugFromScene;
    image(2).parentFromLocal = sceneInUnits.inverse() * image(2).parentFromLocal;
    image(2).pinToScene = true;
    frame();
    frame();
    for (size_t index = 0; index < 4; ++index) {
        ASSERT_TRUE(centreOf(index)) << index;
        EXPECT_LT(length(*centreOf(index) - centres[index]), 1e-4f) << index;
    }
    EXPECT_FALSE(centreOf(4)) << "an image without a picture is not drawn";

    const size_t steps = editor.undoStack().top();
    // Only for images that are drawn, as an empty centre is read without a check.
    const auto movedBy = [&](size_t index) { return *centreOf(index) - centres[index]; };
    const auto moving = [&] {
        std::vector<bool> flags;
        for (const RefArt& each : editor.refArt.refArts)
            flags.push_back(each.moving);
        return flags;
    };

    // Nor can it be grabbed where it would stand.
    aimAtPoint(centres[4]);
    frame();
    // The press meets nothing, so no image is marked as moving, no group is dragged, and no undo
    // step appears.
    carry({0, 0, 0.1f}, [&] { EXPECT_EQ(moving(), std::vector<bool>(5, false)); });
    EXPECT_FALSE(editor.refArtDragGroup);
    EXPECT_EQ(editor.undoStack().top(), steps);

    // A selected image carries the selection, in which the locked one keeps its place, and nothing else.
    const Vec3 up{0, 0, 0.1f};
    aimAtPoint(centres[0]);
    frame();
    // The locked image is marked as moving along with its selection, and the check below on its
    // place shows that it stays where it is all the same.
    carry(up, [&] { EXPECT_EQ(moving(), (std::vector<bool>{true, true, false, false, false})); });
    EXPECT_LT(length(movedBy(0) - up), 1e-3f);
    for (size_t index = 1; index < 4; ++index)
        EXPECT_LT(length(movedBy(index)), 1e-4f) << index;
    EXPECT_EQ(editor.undoStack().top(), steps + 1) << "the move is one step";
    EXPECT_FALSE(editor.refArtDragGroup);
    // Brings the first image back, so the next grab again starts from the places in centres.
    ASSERT_TRUE(editor.undo());
    frame();
    EXPECT_LT(length(movedBy(0)), 1e-4f);

    // An image outside the selection carries its group, the pinned one among them, and leaves the selection.
    aimAtPoint(centres[3]);
    frame();
    // The images at 2 and 3 share a group, and the two selected ones are no longer part of the
    // move.
    carry(up, [&] { EXPECT_EQ(moving(), (std::vector<bool>{false, false, true, true, false})); });
    for (size_t index = 0; index < 4; ++index)
        EXPECT_LT(length(movedBy(index) - (index >= 2 ? up : Vec3())), 1e-3f) << index;

    // When the scene moves, the pinned image goes with it and the others stay in the room.
    const Vec3 aside{0.05f, 0, 0};
    // The scene shifts by 0.05 m. The pinned image has then moved by (0.05, 0, 0.1) in all, while
    // its partner in the group has only the 0.1 m of the carry.
    rugFromScene = Pose::fromPosition(aside);
    frame();
    EXPECT_LT(length(movedBy(2) - (up + aside)), 1e-3f);
    EXPECT_LT(length(movedBy(3) - up), 1e-3f);
    EXPECT_LT(length(movedBy(0)), 1e-4f);

    // Hiding the images while one is carried ends the move where it had come to, as one step, and draws none.
    const size_t before = editor.undoStack().top();
    aimAtPoint(centres[0]);
    frame();
    carry(up, [&] {
        // Done while the trigger is still held, so the move has to end by itself and not through
        // the release.
        editor.showRefArt = false;
        frame();
        EXPECT_EQ(moving(), std::vector<bool>(5, false));
    });
    EXPECT_FALSE(editor.refArtDragGroup);
    EXPECT_EQ(editor.undoStack().top(), before + 1);
    // The image is no longer drawn, so its place is read from the stored placement and turned into
    // metres.
    EXPECT_LT(length(image(0).parentFromLocal.position * spatialGuiScale() - (centres[0] + up)), 1e-3f);
    for (size_t index = 0; index < 4; ++index)
        EXPECT_FALSE(centreOf(index)) << index;

    // An image on the angle grid turns by whole steps while held, and stays as it was last shown when let go.
    editor.showRefArt = true;
    // With no selection the grab takes this image alone.
    image(0).selected = image(1).selected = false;
    image(0).angleSnap = true;
    // Kept as the reference, so that the turn measured below is the one made during this grab.
    const Quat upright = image(0).parentFromLocal.rotation;
    aimAtPoint(image(0).parentFromLocal.position * spatialGuiScale());
    frame();
    // The hand turns 29 degrees about the ray, which runs through the picture's centre: nearer 45 degrees than none.
    std::optional<Pose> shown;
    // The pose is taken while the image is held, to be compared with the one that remains after
    // the release.
    carry({}, [&] { shown = shownPose(0); }, quatFromAxisAngle({0, 1, 0}, 0.5f));
    ASSERT_TRUE(shown);
    const Quat kept = image(0).parentFromLocal.rotation;
    // A rotation and its negated quaternion are the same turn, so the sign is brought to one side
    // before the angle is measured; otherwise the long way round could be reported.
    EXPECT_NEAR(rotationAngle(alignHemisphere(kept * upright.inverse(), Quat())), kPi / 4, 1e-3f)
        << "not the hand's own turn";
    // The difference between what was kept and what was last shown must be no turn at all: letting
    // go may not make the image jump.
    EXPECT_NEAR(rotationAngle(alignHemisphere(kept * shown->rotation.inverse(), Quat())), 0, 1e-3f);
}

} // namespace
} // namespace zq
