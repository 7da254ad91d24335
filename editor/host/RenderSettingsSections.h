#pragma once

#include "engine/core/Namespaces.h"

namespace zq {

/// The sections of the developer window "Gfx" that tune the rasterised picture: ambient occlusion, the studio lights,
/// image-based lighting, the background, the ground grid, scoped-out shading, post effects and the icon that
/// papers linked objects. Each control edits the live value that the renderer reads: the scene graph's frame record,
/// the user's settings or the occlusion's tuning. Main thread.
void drawAmbientOcclusionSection();
void drawStudioDirectionalsSection();
void drawImageBasedLightingSection();
void drawBackgroundSection();
void drawGroundPlaneSection();
void drawScopedOutShadingSection();
void drawPostSection();
void drawSculptSection();

} // namespace zq
