#pragma once

#include <span>

#include "engine/draw/text/GlyphGeometry.h"
#include "engine/glyphs/GlyphFile.h"
#include "engine/math/Scalar.h"

namespace morvane {

/// Appends quads of one font to the geometry, as one draw range.
class GlyphQuads {
public:
    static constexpr Vec2 kUnclipped{-kInfinity, kInfinity};

    /// Quads are cut off at both ends of `visibleX`.
    GlyphQuads(GlyphGeometry& geometry, uint8_t fontIndex, Vec2 visibleX = kUnclipped)
        : m_geometry(geometry), m_fontIndex(fontIndex), m_visibleX(visibleX) {}

    /// One quad for each shape of a glyph whose em is `size`. The shape's opacity scales the colour's alpha.
    void add(std::span<const glyphs::Shape> shapes, Vec2 origin, Vec2 size, uint32_t color);

private:
    void addIndices();

    GlyphGeometry& m_geometry;
    uint8_t m_fontIndex;
    Vec2 m_visibleX;
    bool m_hasRange = false;
};

} // namespace morvane
