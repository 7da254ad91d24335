#pragma once

#include "engine/core/Namespaces.h"

namespace zq {

class Editor;

/// The sections of the developer window "Gfx" that tune the rasterised picture: ambient occlusion, the sun and the
/// studio lights, image-based lighting, the background, the ground grid, scoped-out shading, post effects, the sculpt
/// debug drawing with its levels of detail and the icon that papers linked objects, and the headset's session state.
/// Each control edits the live value that the renderer reads: the scene graph's frame record, the user's settings,
/// the occlusion's tuning or the switches that the application applies to each frame. Main thread.
void drawAmbientOcclusionSection();
void drawGlobalDirectionalLightSection();
void drawStudioDirectionalsSection();
void drawImageBasedLightingSection();
void drawBackgroundSection();
void drawGroundPlaneSection(const Editor& editor);
void drawScopedOutShadingSection();
void drawPostSection();
void drawSculptSection();
void drawOpenXrTree();

} // namespace zq
