#pragma once

namespace zq {

/// The "Spot Light" section of the graphics window: the developer's spot light, tuned in place.
/// Main thread, inside an open Dear ImGui window.
void drawSpotLightSection();

} // namespace zq
