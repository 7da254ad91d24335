/*
 * Stands in for projecting a height image on the GPU. The constructor turns the pixels into values
 * from 0 to 1 and builds ever smaller levels down to a single texel, and project then blends
 * samples from the two levels nearest to the detail each projection asks for. There is at least
 * one level from construction on, and sampling relies on it.
 */
#include "editor/tools/tests/CpuAlphas.h"

#include <cmath>

#include "engine/resource/TextureLoadData.h"

namespace morvane::test {

CpuHeightProjector::CpuHeightProjector(const Image& image) {
    // This reference holds only until another level is added, so the image's values are all stored
    // before the loop below.
    Level& first = m_levels.emplace_back(Level{.width = int64_t(image.width()), .height = int64_t(image.height())});
    if (image.format() == PixelFormat::R16)
        for (const uint16_t value : image.channels<uint16_t>())
            first.values.push_back(float(value) / 65535);
    else
        for (const uint8_t value : image.channels<uint8_t>())
            first.values.push_back(float(value) / 255);
    // Each level halves the one before, as the texture's generated levels do.
    while (m_levels.back().width > 1 || m_levels.back().height > 1) {
        const Level& finer = m_levels.back();
        // A side of 1 stays 1: a 4 by 1 image becomes 2 by 1, then 1 by 1. The second row it reads
        // wraps back to the first, so the average stays right.
        Level coarser{.width = std::max<int64_t>(1, finer.width / 2), .height = std::max<int64_t>(1, finer.height / 2)};
        for (int64_t y = 0; y < coarser.height; ++y)
            for (int64_t x = 0; x < coarser.width; ++x)
                coarser.values.push_back((finer.texel(2 * x, 2 * y) + finer.texel(2 * x + 1, 2 * y) +
                                          finer.texel(2 * x, 2 * y + 1) + finer.texel(2 * x + 1, 2 * y + 1)) /
                                         4);
        m_levels.push_back(std::move(coarser));
    }
}

float CpuHeightProjector::Level::texel(int64_t x, int64_t y) const {
    // The remainder of a negative number is negative in C++, so the width is added and the
    // remainder taken again: for -1 of 4, -1 + 4 = 3.
    const int64_t wrappedX = ((x % width) + width) % width, wrappedY = ((y % height) + height) % height;
    return values[size_t(wrappedY * width + wrappedX)];
}

float CpuHeightProjector::sample(Vec2 uv, size_t level) const {
    // Levels past the last one read the last, which lets project ask for finer + 1 without a
    // check.
    const Level& source = m_levels[std::min(level, m_levels.size() - 1)];
    // Texel centres lie at half steps: in a width of 4, u = 0.125 gives 0, exactly the first
    // texel.
    const float x = uv.x * float(source.width) - 0.5f, y = uv.y * float(source.height) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto ix = int64_t(x0), iy = int64_t(y0);
    const float top = std::lerp(source.texel(ix, iy), source.texel(ix + 1, iy), fx);
    const float bottom = std::lerp(source.texel(ix, iy + 1), source.texel(ix + 1, iy + 1), fx);
    return std::lerp(top, bottom, fy);
}

std::vector<std::vector<float>> CpuHeightProjector::project(
    std::span<const SurfaceDeformation::HeightProjection> projections, std::span<const ColoredVertex> vertices,
    std::span<const Vec3>) {
    std::vector<std::vector<float>> values;
    for (const SurfaceDeformation::HeightProjection& projection : projections) {
        const float level = projection.levelOfDetail(float(m_levels.front().width));
        // The level must not be negative, as it becomes an index. A level of 1.25 mixes a quarter
        // of level 2 into level 1.
        const auto finer = size_t(std::floor(level));
        const float blend = level - std::floor(level);
        std::vector<float>& each = values.emplace_back();
        each.reserve(vertices.size());
        for (const ColoredVertex& vertex : vertices) {
            const Vec2 uv = projection.uv(vertex.position);
            const float height = std::lerp(sample(uv, finer), sample(uv, finer + 1), blend);
            each.push_back(height * projection.scale + projection.bias);
        }
    }
    return values;
}

} // namespace morvane::test
