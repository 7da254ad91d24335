/*
 * Draws the bar with the scope breadcrumb and, beside it, the palettes of commands that suit the
 * current mode. GuiBottomBar lays out the two halves; _guiBottomBarPalettes works out the
 * availability once and picks the palettes for model, export or other modes. The buttons carry
 * signals and keep no state here, and hovering some of them raises a preview. The small palette
 * functions dereference the editor or coordinator unchecked, so the null checks in
 * _guiBottomBarPalettes must come first.
 */
#include "editor/panels/GuiBottomBar.h"

#include <vector>

#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiPlacementMode.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "editor/panels/GuiToolOptions.h"
#include "editor/panels/export/ExportDetailRows.h"
#include "editor/tools/Coordinator.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {
namespace {

using namespace zgui;

/// The breadcrumb shows all levels up to this many; beyond, the first two and the last two.
constexpr size_t kScopeLevelsShownWhole = 4;
// Twice this number must not exceed the limit above. With a limit of 3, four levels would make the
// ellipsis point at index 4 - 2 - 1 = 1, a level already shown.
constexpr size_t kScopeLevelsAtEachEnd = 2;

// One step of the breadcrumb. `position` is the number the editor reports for the level, and it
// goes back with ScopeOut to say which level to step out to.
struct ScopeLevel {
    int32_t position;
    SvgIcon icon;
    LocString name;
    bool throughLink;
};

// A level entered through a link shows the link icon in place of its own. The position is added to
// the id because levels are drawn from this same line and would otherwise share one.
void guiScopeLevel(const ScopeLevel& level) {
    gui().add(ActionButton{.icon = level.throughLink ? SvgIcon::CopyModeLinked : level.icon,
                           .label = level.name,
                           .signal = SignalPayload{Signal::ScopeOut, level.position},
                           .quiet = true,
                           .zone = {.id = ZoneGui::idOf() + uint64_t(level.position)}});
}

/// A palette's button: a command with its shortcut in the tooltip, which stands above the bar.
bool guiPaletteButton(SvgIcon icon, SignalPayload command, bool enabled, LocString tooltip,
                      std::source_location site = std::source_location::current()) {
    // `site` is the caller's line, so each palette button gets an id of its own although all are
    // built here.
    return gui().add(
        ActionButton{.icon = icon,
                     .signal = command,
                     .quiet = true,
                     .zone = {.id = ZoneGui::idOf(site), .enabled = enabled, .size = Size::Small}}
            .setTooltip(Tooltip{.title = std::move(tooltip), .shortcut = command, .placement = Placement::Above}),
        site);
}

// Concerns the child added last, so it must directly follow the button it asks about.
bool lastWidgetHovered() {
    return gui().flagsOf(gui().frame().lastChild).hovered;
}

void guiPaletteDivider() {
    gui().add(Divider{.zone = {.size = Size::Small}});
}

void guiPaletteHeader(LocString title) {
    gui().add(Spacer{});
    gui().add(Detail{.label = std::move(title), .spaced = true});
}

/// The input of this frame: the coordinator learns of a change only after the interface has been drawn.
bool isSpatial() {
    return inputBinder().isDown(NamedInput::SpatialInputInUse);
}

// Requires a coordinator, which the caller checks.
void guiGizmoSpacePalette(const GuiAccessibleState& state) {
    Coordinator& coordinator = *state.coordinator;
    // Only the placement of the input in use counts: the hand's in the headset, the mouse's at the desk.
    if (placementSettings(coordinator).placementMode(isSpatial()) != PlacementMode::Gizmo) return;
    guiPaletteHeader("Palette.GizmoSpace.Header");
    GuiToolOptions::guiGizmoSpace(state);
    gui().add(Divider{});
}

void guiPlacementPalette(const GuiAccessibleState& state) {
    Coordinator& coordinator = *state.coordinator;
    guiPaletteHeader("Palette.Placement.Header");
    _guiPlacementMode(placementSettings(coordinator), coordinator.currentToolName(), isSpatial());
    guiPaletteDivider();
}

void guiSceneActions(const GuiAccessibleState& state, const ActionAvailability& available) {
    guiPaletteHeader("ActionsMenu.ActionsHeader");
    guiPaletteButton(SvgIcon::Duplicate, Signal::Duplicate, available.canDuplicate, "Tt.CopyUnique");
    _guiClipboardButton(state, true);
    guiPaletteButton(SvgIcon::Merge, Signal::Merge, available.canMerge, "Tt.ActionMerge");
    // Raised on each pass while Merge is hovered; no click is needed.
    if (lastWidgetHovered()) raise(Signal::PreviewMerge);
}

// The one palette drawn in every mode, as its caller sets no condition on it.
void guiGrouping(const GuiAccessibleState& state, const ActionAvailability& available) {
    const auto row = gui().add(Row{.hugH = true});
    guiPaletteDivider();
    guiPaletteButton(SvgIcon::GroupAction, Signal::Group, available.canGroup, "Tt.ActionGroup");
    if (lastWidgetHovered()) raise(Signal::PreviewGroup);
    guiPaletteButton(SvgIcon::UngroupAction, Signal::Ungroup, available.canUngroup, "Tt.ActionUngroup");
    _guiLinksButton(state, true);
}

void guiResolutionPalette(const GuiAccessibleState& state, const ActionAvailability& available) {
    const auto row = gui().add(Row{.hugH = true});
    guiPaletteDivider();
    gui().add(Spacer{});
    // Shown disabled, not left out, when the resolution does not apply.
    guiResolution(state,
                  {.compactTooltip = true, .enabled = available.showResolution, .stretchy = false, .quiet = true});
}

void guiSymmetry(const GuiAccessibleState& state, const ActionAvailability& available) {
    guiPaletteDivider();
    guiPaletteHeader("ActionsMenu.Symmetry.Header");
    guiPaletteButton(SvgIcon::Flip, Signal::Flip, available.canFlip, "Tt.ActionFlip");
    _guiSymmetryButton(state, true);
    _guiRepetitionButton(state, true);
}

void guiAdd(const GuiAccessibleState& state) {
    // Forms and cameras cannot be added inside a CSG tree, so their buttons are disabled there;
    // the primitive button between them does not depend on this.
    const bool outsideCsg = !state.editor->isScopeInCsg();
    const auto row = gui().add(Row{.hugH = true});
    guiPaletteDivider();
    guiPaletteHeader("ActionsMenu.AddHeader");
    guiPaletteButton(SvgIcon::Morvane, Signal::NewLayer, outsideCsg, "Tt.AddForm");
    if (feature::primLayer.get()) _guiAddPrimPopoverButton(state, true);
    guiPaletteButton(SvgIcon::CameraMovie, Signal::AddCameraNode, outsideCsg, "Action.AddCamera.Tooltip");
}

} // namespace

void GuiBottomBar(const GuiAccessibleState& state) {
    const auto bar = gui().add(Panel{.stretchH = true, .rounding = 0, .spacing = 0});
    gui().add(Divider{.zone = {.size = Size::Medium}});
    const auto row = gui().add(Row{.zone = {.padding = Insets::symmetric(8, 4)}});
    GuiScopePath(state);
    _guiBottomBarPalettes(state);
}

void GuiScopePath(const GuiAccessibleState& state) {
    // Collected before anything is drawn, because the number of levels decides between the full
    // and the shortened form. Without an editor the list stays empty and only the title appears.
    std::vector<ScopeLevel> levels;
    if (state.editor)
        state.editor->forEachScopeElement([&](int32_t position, SvgIcon icon, const LocId& name, bool throughLink) {
            levels.push_back({position, icon, name, throughLink});
        });

    gui().add(Detail{.label = "Scope.Title", .spaced = true});
    const auto row = gui().add(Row{.spacing = 0, .hugH = true});
    if (levels.size() <= kScopeLevelsShownWhole) {
        for (const ScopeLevel& level : levels)
            guiScopeLevel(level);
        return;
    }
    // At least five levels get here, so the two ends never overlap and something is always hidden.
    for (size_t i = 0; i < kScopeLevelsAtEachEnd; ++i)
        guiScopeLevel(levels[i]);
    // Steps out to the last level that the ellipsis hides.
    const ScopeLevel& hidden = levels[levels.size() - kScopeLevelsAtEachEnd - 1];
    gui().add(ActionButton{
        .icon = SvgIcon::MoreHorizontal, .signal = SignalPayload{Signal::ScopeOut, hidden.position}, .quiet = true});
    for (size_t i = levels.size() - kScopeLevelsAtEachEnd; i < levels.size(); ++i)
        guiScopeLevel(levels[i]);
}

void _guiBottomBarPalettes(const GuiAccessibleState& state) {
    if (!state.editor) return;
    // The second argument says whether stamps are being made. It can be false here, as no button
    // of these palettes reads `canMakeStamp`.
    const ActionAvailability available = getActionAvailability(*state.editor, false);
    const bool model = state.mode == AppMode::Model;

    const bool exporting = state.mode == AppMode::Export;

    // The outer row aligns to the end, and the inner one hugs its content, so the palettes sit
    // together at the far side of the bar.
    const auto outer = gui().add(Row{.alignH = Align::End});
    const auto inner = gui().add(Row{.hugH = true});
    // The coordinator may be absent; the two palettes that need it are then skipped and the others
    // still drawn.
    if ((model || exporting) && state.coordinator) guiGizmoSpacePalette(state);
    if (model && state.coordinator) guiPlacementPalette(state);
    // The export's actions are the grouping row's, under a header of their own.
    if (exporting) guiPaletteHeader("Palette.Actions.Header");
    if (model) guiSceneActions(state, available);
    guiGrouping(state, available);
    if (model || exporting) guiResolutionPalette(state, available);
    // Present only when the conversion applies, unlike the resolution controls before it.
    if (model && available.showConvertToMorvane) guiConvertToMorvane(*state.editor, {}, true, true);
    if (model) {
        guiSymmetry(state, available);
        guiAdd(state);
    }
    if (exporting) {
        // Export mode ends with one row for topology and one for UVs, each set off by its own
        // divider.
        for (const ExportDetailKind kind : {ExportDetailKind::Topology, ExportDetailKind::Uv}) {
            gui().add(Divider{.zone = {.size = Size::Small}});
            gui().add(Spacer{});
            guiExportDetailRow(state, kind, true);
        }
    }
}

} // namespace zq
