#pragma once

#include "ui/signals/Payloads.h"

namespace zq {

class BrushState;
class Coordinator;

/// The current tool's own placement settings, or the shared ones when it has none.
const BrushState& placementSettings(const Coordinator& coordinator);

/// The three places that a brush can take: where the pointer or controller holds it, on the gizmo, or on the surface
/// under the pointer. `spatial` picks the brush's mode for controllers rather than for the desktop. A choice is asked
/// for with `setPlacementMode`, which the tools apply in the same frame.
void _guiPlacementMode(const BrushState& brush, ToolName tool, bool spatial);

} // namespace zq
