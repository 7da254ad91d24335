#pragma once

#include <optional>

#include "ui/widgets/Metrics.h"

namespace zq {

class Editor;
struct GuiAccessibleState;

struct ResolutionControls {
    std::optional<zgui::Size> size;
    /// The tooltips stand above the buttons rather than at the pointer.
    bool compactTooltip = true;
    bool enabled = true;
    bool stretchy = true;
    bool quiet = false;
    bool noHeader = false;
};

/// Lower and raise the resolution of the selected layers, the second with a popover of the raising method, and sample
/// one from the scene. Each raises its signal for the coordinator, and hovering one shows the current resolution.
void guiResolution(const GuiAccessibleState& state, const ResolutionControls& controls);

/// The picker of the method that raises resolutions. `width` 0 leaves the width to the layout.
void guiUpres(float width = 0);

/// Turns the selected meshes, primitive groups or CSG content into sculpt layers. With meshes selected, its popover
/// sets how they are converted.
void guiConvertToMorvane(const Editor& editor, std::optional<zgui::Size> size, bool iconOnly, bool quiet);

} // namespace zq
