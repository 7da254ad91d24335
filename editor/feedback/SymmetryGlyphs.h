#pragma once

#include <cstdint>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"

namespace morvane {

class PrimitiveDraw;

/// What a symmetry glyph stands on: a box in a frame of the scene, and the axes of that frame along which its mirror
/// reflects and its radial copies turn.
struct GlyphRecord {
    /// The scene from the box's frame.
    Pose pose;
    Aabb3f box;
    /// 0 x, 1 y, 2 z.
    int32_t mirrorAxis = 0;
    int32_t radialAxis = 2;
    bool valid = false;
};

/// How a glyph is drawn, all in the scene.
struct GlyphLook {
    /// 0 and 2 white, 1 grey with rounded corners, 3 blue; any other black.
    int32_t style = 0;
    /// From 0 to 1: it thins the lines.
    float fade = 1;
    /// What keeps a handle the same size on the screen, at the glyph.
    float gizmoScale = 1;
    /// The viewer, which the radial glyph's icon faces.
    Pose eye;
};

color4 glyphColour(int32_t style);
/// The grey look, whose mirror frame has rounded corners.
inline constexpr int32_t kRoundedGlyphStyle = 1;

/// A bracket frame in the mirror's plane, around the box, with the mirror's icon at its middle.
void drawMirrorGlyph(PrimitiveDraw& draw, const Pose& worldFromScene, const GlyphRecord& record, const GlyphLook& look);
/// A double arrow along the axis that radial copies turn about, with the radial icon beside it; `extended` lengthens
/// it past a mirror frame drawn with it.
void drawRadialGlyph(PrimitiveDraw& draw, const Pose& worldFromScene, const GlyphRecord& record, const GlyphLook& look,
                     bool extended);

} // namespace morvane
