#include "editor/tools/tests/CpuAlphas.h"

#include <cmath>

#include "engine/resource/TextureLoadData.h"

namespace morvane::test {

float CpuHeightProjector::texel(int64_t x, int64_t y) const {
    const auto width = int64_t(m_image.width()), height = int64_t(m_image.height());
    const int64_t wrappedX = ((x % width) + width) % width, wrappedY = ((y % height) + height) % height;
    const size_t index = size_t(wrappedY * width + wrappedX);
    if (m_image.format() == PixelFormat::R16) return float(m_image.channels<uint16_t>()[index]) / 65535;
    return float(m_image.channels<uint8_t>()[index]) / 255;
}

float CpuHeightProjector::sample(Vec2 uv) const {
    const float x = uv.x * float(m_image.width()) - 0.5f, y = uv.y * float(m_image.height()) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto ix = int64_t(x0), iy = int64_t(y0);
    const float top = std::lerp(texel(ix, iy), texel(ix + 1, iy), fx);
    const float bottom = std::lerp(texel(ix, iy + 1), texel(ix + 1, iy + 1), fx);
    return std::lerp(top, bottom, fy);
}

std::vector<std::vector<float>> CpuHeightProjector::project(
    std::span<const SurfaceDeformation::HeightProjection> projections, std::span<const ColoredVertex> vertices,
    std::span<const Vec3>) {
    std::vector<std::vector<float>> values;
    for (const SurfaceDeformation::HeightProjection& projection : projections) {
        std::vector<float>& each = values.emplace_back();
        each.reserve(vertices.size());
        for (const ColoredVertex& vertex : vertices)
            each.push_back(sample(projection.uv(vertex.position)) * projection.scale + projection.bias);
    }
    return values;
}

} // namespace morvane::test
