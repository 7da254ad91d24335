#include "engine/draw/text/GlyphQuads.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/math/Color.h"

namespace morvane {
namespace {

constexpr uint32_t kQuadIndices[] = {0, 1, 2, 2, 1, 3};

uint32_t withOpacity(uint32_t packed, float opacity) {
    if (opacity == 1) return packed;
    const color4 color = unpackColorRGBA8(packed);
    return packColorRGBA8(color.withAlpha(color.a * opacity));
}

/// A side of a quad.
struct Edge {
    float position;
    float outward;
};

Edge clippedEdge(Edge edge, Vec2 visible) {
    const float position = std::max(visible.x, std::min(edge.position, visible.y));
    return {position, position == edge.position ? edge.outward : 0};
}

} // namespace

void GlyphQuads::add(std::span<const glyphs::Shape> shapes, Vec2 origin, Vec2 size, uint32_t color) {
    // Outlines have y up.
    const Vec2 unitsPerEm{size.x, -size.y};
    const Vec2 sign{std::copysign(1.0f, unitsPerEm.x), std::copysign(1.0f, unitsPerEm.y)};
    for (const glyphs::Shape& shape : shapes) {
        const Vec2 low = origin + Vec2(shape.minX, shape.minY) * unitsPerEm;
        const Vec2 high = origin + Vec2(shape.maxX, shape.maxY) * unitsPerEm;
        const Edge left = clippedEdge({low.x, -sign.x}, m_visibleX), right = clippedEdge({high.x, sign.x}, m_visibleX);
        if (left.position == right.position || low.y == high.y) continue;

        addIndices();
        const auto bandCount = float(shape.bandCount);
        const Vec4 banding{shape.minY, bandCount / (shape.maxY - shape.minY), float(shape.firstBand), bandCount};
        const uint32_t shapeColor = withOpacity(color, shape.opacity);
        for (Edge y : {Edge{low.y, -sign.y}, Edge{high.y, sign.y}}) {
            for (Edge x : {left, right}) {
                m_geometry.vertices.push_back({{x.position, y.position},
                                               {x.outward, y.outward},
                                               origin,
                                               Vec2(1) / unitsPerEm,
                                               banding,
                                               shapeColor});
            }
        }
    }
}

void GlyphQuads::addIndices() {
    if (!std::exchange(m_hasRange, true))
        m_geometry.ranges.push_back({m_fontIndex, uint32_t(m_geometry.indices.size())});
    for (uint32_t index : kQuadIndices)
        m_geometry.indices.push_back(uint32_t(m_geometry.vertices.size()) + index);
    m_geometry.ranges.back().indexCount += std::size(kQuadIndices);
}

} // namespace morvane
