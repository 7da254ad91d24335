#pragma once

#include "editor/feedback/LogicalScreenRenderer.h"
#include "engine/gpu/RenderDevice.h"

namespace morvane::test {

/// Renders what a zone renderer filed with the drawers into `window` over black, as the desktop renders its panels,
/// and then empties the drawers for the next frame.
void renderLogicalScreenOnBlack(RenderDevice& device, const RenderFrameInfo& frame, LogicalScreenRenderer& screen,
                                const LogicalScreenDrawers& drawers, const RenderTarget& window);

} // namespace morvane::test
