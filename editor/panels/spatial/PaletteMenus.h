#pragma once

#include <array>
#include <cstdint>

#include "editor/tools/Coordinator.h"
#include "engine/core/LocId.h"
#include "engine/math/Vec.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/Metrics.h"

// The panels of the headset palette that hold the scene's commands and the palette's own controls. Each draws once a
// frame into the open palette and keeps nothing between frames: commands go out as signals, settings are written at
// once, and document edits are one undo step a click.
namespace zq {

struct GuiAccessibleState;

/// The step counts in a full turn that the angle constraint offers, from 5 to 120 degrees a step.
inline constexpr std::array<int32_t, 14> kAngleDivisions{72, 36, 24, 18, 16, 15, 12, 10, 9, 8, 6, 5, 4, 3};

/// Shows a number of steps in a full turn as the angle of one step, in degrees: 8 shows as 45°, 16 as 22.5°.
class FormatAngle final : public zgui::FormatFloat {
public:
    LocString format(float divisions) const override;
    zgui::Dimension dimension() const override { return zgui::Dimension::Angle; }
};

/// The section title, centred between two rules when `rules` is set.
void _guiMenuHeader(LocString title, bool rules);

/// Adding, duplicating, resolution, grouping and linking, symmetry and repetition, the constraints, the clipboard,
/// booleans and visibility.
void _guiSpatialQuickActions(const GuiAccessibleState& state);
/// The field of the angle constraint's step, which moves through `kAngleDivisions` only, in their order.
void _guiSpatialAngleAmplitude(const GuiAccessibleState& state, const FormatAngle& formatter);
/// The snapping and the guides that the constraint toggles turn over: the open document's. While a document is being
/// replaced the toggles show a record that nothing reads.
Coordinator::SnapOptions& snapOptionsOf(const GuiAccessibleState& state);

/// The brush symmetry of the selected layers and the repetition of the selected nodes: three exclusive modes and a
/// popover of the radial count and the axis, or one button that offers to clear them when the selection disagrees.
void _guiSymmRow(const GuiAccessibleState& state, zgui::Size size);
void _guiRepsRow(const GuiAccessibleState& state, zgui::Size size);

/// Where the palette's side panels stand, in its units: beside the support hand, mirrored for the left-handed.
Vec3 _paletteSideOffset();
/// Welcome, quick save and the file menu: a row with its own welcome button when `horizontal`, else a column whose
/// file menu holds the welcome entry (`welcomeInMenu`).
void _guiSpatialHomeActions(bool welcomeInMenu, bool horizontal);
void _guiSpatialFileMenu(bool withWelcome);
/// The older palette's strip above its page: welcome, quick save and a file menu of Open, New and Preferences.
void _guiLegacyFileStrip();
/// The gizmo's space and the button that resets its turn.
void _guiSpatialGizmoOrientation(const GuiAccessibleState& state);
void _guiGizmoResetTooltip();
/// Puts the current tool back at its default place on the primary controller.
void _guiSpatialResetToolOffset(const GuiAccessibleState& state);
/// The grid and angle constraints, as the legacy palette shows them beside the support menu.
void _guiLegacyConstraintToggles(const GuiAccessibleState& state);

} // namespace zq
