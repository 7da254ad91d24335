/*
 * Reads filtered colours from an image in memory and copies blocks of single-byte texels into one,
 * keeping both within the image's bounds.
 */
#include "engine/resource/CpuTexture.h"

#include <algorithm>

#include "engine/core/Assert.h"

namespace morvane {

namespace {

/// The two texels around a coordinate, and the weight of the second.
struct Tap {
    // A coordinate of 0.5 over 4 texels gives position 1.5: texels 1 and 2, with weight 0.5. At 1
    // the position is 3, and both texels are the last.
    Tap(float coordinate, int extent) {
        // Written so that NaN lands on the first texel.
        const float position = coordinate > 0 ? std::min(coordinate, 1.f) * static_cast<float>(extent - 1) : 0;
        first = std::min(static_cast<int>(position), extent - 1);
        second = std::min(first + 1, extent - 1);
        weight = position - static_cast<float>(first);
    }

    int first;
    int second;
    float weight;
};

} // namespace

Vec4 CpuTexture::sampleBilinear(float u, float v) const {
    if (format() != PixelFormat::RGBA8 || m_image.empty()) return {0, 0, 0, 1};

    const auto* texels = reinterpret_cast<const tVec<uint8_t, 4>*>(m_image.storage().data());
    const Tap x(u, width());
    const Tap y(v, height());
    const auto sampleRow = [&](int row) {
        const auto* line = texels + static_cast<size_t>(row) * width();
        return lerp(Vec4(line[x.first]), Vec4(line[x.second]), x.weight);
    };
    return lerp(sampleRow(y.first), sampleRow(y.second), y.weight) / 255.f;
}

void CpuTexture::blitR8(std::span<const uint8_t> source, const Rect2i& rectangle, int sourcePitch, Vec2i position) {
    if (format() != PixelFormat::R8 || position.x < 0 || position.y < 0) return;
    // Clipping shortens the block at its far sides only, so its first source texel stays the same.
    const Vec2i size = min(rectangle.max - rectangle.min, Vec2i(width(), height()) - position);
    if (size.x <= 0 || size.y <= 0) return;

    // Widened before the multiplication, so that row times pitch does not overflow an int.
    const auto sourceOffset = [&](int row) { return ptrdiff_t{rectangle.min.y + row} * sourcePitch + rectangle.min.x; };
    // With a pitch that is not negative the offsets never fall from row to row, so the first and
    // last rows vouch for those between.
    const bool isInside =
        sourcePitch >= 0 && sourceOffset(0) >= 0 && sourceOffset(size.y - 1) + size.x <= std::ssize(source);
    if (!MORVANE_VERIFY(isInside, "The rectangle leaves the source")) return;

    const std::span<uint8_t> target = m_image.channels<uint8_t>();
    for (int row = 0; row < size.y; ++row) {
        std::copy_n(source.begin() + sourceOffset(row), size.x,
                    target.begin() + ptrdiff_t{position.y + row} * width() + position.x);
    }
}

} // namespace morvane
