#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/Vec.h"

namespace morvane {

/// A corner of the quad around one shape of a glyph. Layout coordinates have y down.
struct GlyphVertex {
    Vec2 position;
    /// Which way the shader moves the corner to take in partly covered pixels; 0 on a side that has been clipped.
    Vec2 outward;
    /// Where the glyph's origin lies, and how layout lengths from there turn into ems.
    Vec2 origin;
    Vec2 emPerUnit;
    /// The lower edge of the shape in ems, its bands per em, its first band texel and its number of bands.
    Vec4 banding;
    /// Packed sRGB.
    uint32_t color = 0;
};

/// The triangles that one layout call took from one font.
struct GlyphDrawRange {
    uint8_t fontIndex = 0;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

/// What layout calls append to. Indices count from the first of all vertices.
struct GlyphGeometry {
    std::vector<GlyphVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<GlyphDrawRange> ranges;

    void clear() {
        vertices.clear();
        indices.clear();
        ranges.clear();
    }
};

} // namespace morvane
