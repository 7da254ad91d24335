#pragma once

#include <cstdint>

#include "engine/core/Namespaces.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace morvane {
struct RenderFrameInfo;
}

namespace zq {

/// The switches of the developer window "Gfx" that the application applies to each frame's copy of the live record,
/// rather than to the record itself, and the bounds between which a frame's level-of-detail factor places its target
/// screen area. Process-wide, main thread, not saved.
struct DeveloperRenderToggles {
    /// The sun's colours, and so the environment's diffuse and specular light, become black.
    bool noSun = false;
    bool noDiffuse = false;
    bool noSpecular = false;
    /// The environment alone loses its diffuse, or its specular, light.
    bool noAmbientIbl = false;
    bool noSpecularIbl = false;
    /// The sculpt debug drawing.
    bool wireframe = false;
    bool batchBounds = false;
    bool octree = false;
    bool blockRefCounts = false;
    bool layerBounds = false;
    /// Every sculpt block is drawn at `overrideLodLevel`, from 0 for the finest to 3.
    bool overrideLod = false;
    int32_t overrideLodLevel = 0;
    /// Square pixels of a cell, at a level-of-detail factor of 0 and of 1. "LOD Target Screen Area" edits the first.
    float lodLowBound = 50;
    float lodHighBound = 70;
    /// The window mirrors both of the headset's eyes instead of the first.
    bool sideBySide = false;
    /// Of the main view's depth pyramid, as the application last found it; 0 before it has one.
    int32_t depthPyramidLevels = 0;
};

DeveloperRenderToggles& developerRenderToggles();

/// The frame's level-of-detail target, its override, and the lights as the switches leave them.
void applyDeveloperRenderToggles(const DeveloperRenderToggles& toggles, RenderFrameInfo& frame);

/// The sculpt renderer's debug word for this frame: the debug drawing's switches, and "No Sculpt".
SculptDebugFlags sculptDebugFlags(const DeveloperRenderToggles& toggles, bool noSculpt);

} // namespace zq
