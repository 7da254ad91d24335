#pragma once

namespace zq {

class AlphaTexturesManager;
struct GuiAccessibleState;

/// The settings that belong to the current tool alone, in the open column of the tool options: the mode and brush
/// alpha of the surface tools, the mode of the crease, the mode and plane of the flatten tool, and what the smooth tool
/// smooths and how it is paced. Nothing for the other tools. Each control writes the tool's live setting at once. Main
/// thread only.
void guiSculptToolSettings(const GuiAccessibleState& state);

/// The brush alphas, a page of five by three at a time: a click selects one, and a user's own alpha can be deleted
/// from its popover. Images are imported from a file dialog.
void guiTexturesPopover(AlphaTexturesManager& alphas);

} // namespace zq
