/*
 * Fills the palette's smaller panels: the home strip with its file menu, the older palette's
 * counterparts, the gizmo's orientation and the reset of a tool's offset. The functions add to
 * whatever container is open, and GuiCore's palette code decides which of them run and where they
 * stand. File commands and the gizmo reset leave as signals, whereas the switches write user
 * settings, the toggles write the shared snap options and the offset reset changes the applicator
 * directly. The file menu and the gizmo tooltip are built through closures given to the buttons
 * that show them.
 */
#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiToolOptions.h"
#include "editor/panels/spatial/PaletteMenus.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/shared/ToolShared.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

/// The side offset's distance from the support hand, its height and its depth, in palette units.
constexpr Vec3 kSideOffset{-48, 12, 40};
// The tooltip's two paragraphs wrap, so their column needs a set width to break the lines at.
constexpr float kGizmoResetTooltipWidth = 160;
/// The older palette's file menu stands out from the palette's panels.
constexpr ColorToken kLegacyFileMenuColor = ColorToken::gray_25;

/// A user setting behind a switch, written as it is flipped.
void addSettingSwitch(LocString label, UserProperty<bool>& setting, LocString tooltip,
                      std::source_location site = std::source_location::current()) {
    // The switch flips this local copy, and the setting is written only when the switch reports a
    // change, not each time the menu is built.
    bool value = setting.get();
    if (gui().add(Switch{.label = std::move(label),
                         .value = &value,
                         .stretchy = true,
                         .zone = {.id = ZoneGui::idOf(site), .tooltip = Tooltip{.title = std::move(tooltip)}}}))
        setting.set(value);
}

bool addToggle(SvgIcon icon, LocString tooltip, bool& flag,
               std::source_location site = std::source_location::current()) {
    const bool clicked =
        gui().add(ActionButton{.icon = icon,
                               .selected = flag,
                               .zone = {.id = ZoneGui::idOf(site), .tooltip = Tooltip{.title = std::move(tooltip)}}});
    // The flip comes after the button was built from the old value, so the selected mark follows
    // when the button is next built.
    if (clicked) flag = !flag;
    return clicked;
}

/// A button of the palette's file strips, with the key of its command in its tooltip.
void addHomeButton(SvgIcon icon, LocString tooltip, std::optional<SignalPayload> command,
                   std::optional<Popover> popover, std::source_location site) {
    // Callers give either a command or a popover. Without a command the tooltip shows no shortcut.
    // The site has no default here, so each caller passes its own location and the strip's buttons
    // get separate ids.
    gui().add(ActionButton{.icon = icon,
                           .signal = command,
                           .zone = {.id = ZoneGui::idOf(site),
                                    .size = Size::Large,
                                    .popover = std::move(popover),
                                    .tooltip = Tooltip{.title = std::move(tooltip), .shortcut = command}}});
}

/// An entry of a file menu, with the key of its command as detail.
void addFileCommand(LocString label, SvgIcon icon, SignalPayload command, std::source_location site) {
    // The one command supplies both the signal and the key shown beside the label, and choosing
    // the entry closes the menu.
    gui().add(Option{.icon = icon,
                     .label = std::move(label),
                     .detail = shortcutDisplayTextFor(command),
                     .signal = command,
                     .closePopup = true,
                     .zone = {.id = ZoneGui::idOf(site)}});
}

/// Open, New and Preferences: what both file menus offer.
void addFileCommands() {
    // The locations are taken here, so these entries have the same sites in both file menus. The
    // two menus belong to palettes that zqInterface3dSupport never builds together. Open and New
    // share one signal and differ only in its payload.
    addFileCommand("VRFile.Open", SvgIcon::FolderOpen, {Signal::Scene, SceneEvent::Open},
                   std::source_location::current());
    addFileCommand("Menu.File.NewScene", SvgIcon::NewDocument, {Signal::Scene, SceneEvent::New},
                   std::source_location::current());
    addFileCommand("Menu.File.Preferences", SvgIcon::Settings, {Signal::PreferencesMenu, DialogAction::Open},
                   std::source_location::current());
}

} // namespace

// Mirrors the x distance for the left-handed: {-48, 12, 40} becomes {48, 12, 40}. The page anchors
// use x and y, while interface3d takes z for the depth of the whole palette, so a change here
// moves both.
Vec3 _paletteSideOffset() {
    return {settings::isLeftHanded3d.get() ? -kSideOffset.x : kSideOffset.x, kSideOffset.y, kSideOffset.z};
}

// The caller passes opposite values for the two flags: with the tools' grid the strip is a row
// with its own Home button, without it a column whose Home entry sits in the file menu.
void _guiSpatialHomeActions(bool welcomeInMenu, bool horizontal) {
    const auto panel = gui().add(Panel{.zone = {.padding = Insets::all(8)}});
    // Only the chosen container is created, and holding it in strip keeps it open for the buttons
    // below.
    const auto strip = horizontal ? gui().add(Row{.spacing = 8, .hugH = true, .hugV = true})
                                  : gui().add(Col{.spacing = 8, .hugH = true, .hugV = true});
    if (!welcomeInMenu)
        addHomeButton(SvgIcon::Home, "Action.WelcomeScreen", SignalPayload{Signal::WelcomeMenu, DialogAction::Open}, {},
                      std::source_location::current());
    addHomeButton(SvgIcon::Disk, "Tt.ActionQuicksave", SignalPayload{Signal::Scene, SceneEvent::PaletteSave}, {},
                  std::source_location::current());
    // The closure hands welcomeInMenu on to the menu, so the welcome screen is offered exactly
    // once: on the strip or in the menu. This button has no command, and a primary press opens its
    // popover.
    addHomeButton(SvgIcon::Hamburger, "Menu.File.Title", {},
                  Popover{.content = [welcomeInMenu] { _guiSpatialFileMenu(welcomeInMenu); },
                          .placement = Placement::Below,
                          .open = opensOn(TriggerEvent::OnPrimaryPress),
                          .spacing = 0,
                          .padding = Insets::all(8)},
                  std::source_location::current());
}

// Commands come first, then the settings after a divider. The inner braces end the commands'
// column, so that the divider and the switches go into the outer one.
void _guiSpatialFileMenu(bool withWelcome) {
    const auto outer = gui().add(Col{});
    {
        const auto commands = gui().add(Col{});
        if (withWelcome)
            addFileCommand("Action.WelcomeScreen", SvgIcon::Home, {Signal::WelcomeMenu, DialogAction::Open},
                           std::source_location::current());
        addFileCommands();
    }
    gui().add(Divider{.zone = {.size = Size::Medium}});
    const auto switches = gui().add(Col{.spacing = 0});
    // These switches change the settings themselves and send no signal, unlike the entries above
    // the divider.
    addSettingSwitch("Preferences.Spatial.KeepSceneUpright", settings::spatialKeepSceneUpright,
                     "Tt.Preferences/KeepSceneUpright");
    addSettingSwitch("Preferences.Spatial.Passthrough", settings::passthrough, "Tt.Preferences/Passthrough");
}

// The older palette's strip has its Home button in all cases, so its menu needs no welcome entry.
// The menu also leaves out the settings switches of _guiSpatialFileMenu.
void _guiLegacyFileStrip() {
    const auto strip = gui().add(Row{.spacing = 8, .hugH = true, .hugV = true});
    addHomeButton(SvgIcon::Home, "Action.WelcomeScreen", SignalPayload{Signal::WelcomeMenu, DialogAction::Open}, {},
                  std::source_location::current());
    addHomeButton(SvgIcon::Disk, "Tt.ActionQuicksave", SignalPayload{Signal::Scene, SceneEvent::PaletteSave}, {},
                  std::source_location::current());
    addHomeButton(SvgIcon::Hamburger, "Menu.File.Title", {},
                  Popover{.content =
                              [] {
                                  // The column is opened inside the closure because it belongs to
                                  // the popover's content, not to the strip.
                                  const auto commands = gui().add(Col{});
                                  addFileCommands();
                              },
                          .placement = Placement::Below,
                          .open = opensOn(TriggerEvent::OnPrimaryPress),
                          .color = kLegacyFileMenuColor},
                  std::source_location::current());
}

// Used by the newer palette while the brush's placement mode is Gizmo; the older one shows only
// the gizmo space control, without the reset button.
void _guiSpatialGizmoOrientation(const GuiAccessibleState& state) {
    const auto column = gui().add(Col{.zone = {.margin = Insets::all(8)}});
    GuiToolOptions::guiGizmoSpace(state);
    gui().add(Divider{});
    // No editor counts as nothing selected, which leaves the button in place but disabled.
    const bool anySelected = state.editor && state.editor->feedback().selectedChildCount > 0;
    ActionButton reset{.icon = SvgIcon::ResetRotate,
                       .signal = SignalPayload{Signal::GizmoReset},
                       .zone = {.enabled = anySelected, .size = Size::Large}};
    // With nothing selected the tooltip still tells what the button would do.
    reset.zone.setTooltip(Tooltip{.body = [] { _guiGizmoResetTooltip(); }});
    gui().add(reset);
}

// Runs as the body of the reset button's tooltip, which needs a heading and two paragraphs where a
// plain title would hold one line. The second paragraph is set in a paler gray.
void _guiGizmoResetTooltip() {
    const auto column =
        gui().add(Col{.spacing = 12, .zone = {.width = kGizmoResetTooltipWidth, .padding = Insets::all(12)}});
    gui().add(Heading{.label = "Action.GizmoReset.Label", .zone = {.size = Size::XXSmall}});
    gui().add(Body{.label = "Action.GizmoReset.Tooltip",
                   .stretchy = true,
                   .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
    gui().add(Body{.label = "Action.GizmoResetVR.Tooltip",
                   .color = StateTokens::all(ColorToken::gray_400),
                   .stretchy = true,
                   .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
}

// The palette shows this only in free placement and while the current tool's offset differs from
// its default, so a successful reset also takes the button away when the palette is next built.
void _guiSpatialResetToolOffset(const GuiAccessibleState& state) {
    const auto column = gui().add(Col{.zone = {.margin = Insets::all(8)}});
    // The button is added before the conditions are tested, so it is drawn in either case and only
    // the effect of a click depends on them.
    const bool clicked = gui().add(ActionButton{.icon = SvgIcon::Revert, .zone = {.size = Size::Large}});
    if (!clicked || !inputBinder().isDown(NamedInput::SpatialInputInUse) || !state.coordinator) return;
    // The reset is no step of the document: it only moves the tool back on the hand.
    ToolShared::Applicator3D& applicator = state.coordinator->toolShared().applicator3D;
    // Offsets are kept per tool group, not per tool, so the reset also applies to the other tools
    // of the current one's group.
    const int32_t group = getToolGroup(state.coordinator->currentToolName());
    // There are two sets of offsets, one with the stylus and one without. Only the set in use now
    // is reset, and the other keeps its value. The whole pose is replaced, not just its position.
    applicator.toolOffsets[applicator.stylus ? 1 : 0][size_t(group)] = Pose::fromPosition(applicator.resetPosition());
}

// The older palette's counterpart of the constraints section, with the grid and the angle alone.
// It flips the same options that the quick actions do, so both palettes agree after a switch
// between them.
void _guiLegacyConstraintToggles(const GuiAccessibleState& state) {
    const auto panel = gui().add(Panel{});
    const auto column = gui().add(Col{.zone = {.margin = Insets::all(12)}});
    Coordinator::SnapOptions& options = snapOptionsOf(state);
    // The returned click is ignored here, because neither of these two flags excludes another as
    // the line and plane locks do.
    addToggle(SvgIcon::ConstraintGrid, "Tt.ConstraintGrid", options.gridSnapOn);
    addToggle(SvgIcon::ConstraintAngle, "Tt.ConstraintAngle", options.rotationSnapOn);
}

} // namespace zq
