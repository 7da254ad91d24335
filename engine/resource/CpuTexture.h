#pragma once

#include "engine/image/Image.h"
#include "engine/math/Aabb.h"

namespace morvane {

/// An image that the processor samples. As a resource it loads from PNG, JPEG, TGA, BMP and GIF files, at full size.
class CpuTexture {
public:
    explicit CpuTexture(Image image) : m_image(std::move(image)) {}

    const Image& image() const { return m_image; }
    int width() const { return static_cast<int>(m_image.layout().width); }
    int height() const { return static_cast<int>(m_image.layout().height); }
    PixelFormat format() const { return m_image.format(); }

    /// Red, green, blue and alpha in 0..1. The coordinates 0 and 1 are the centres of the outer texels, which extend
    /// beyond them. Opaque black unless the format is `RGBA8`.
    Vec4 sampleBilinear(float u, float v) const;

    /// Copies the bytes from `rectangle.min` up to, not including, `rectangle.max` to `position`, clipped to the
    /// texture. Does nothing unless the format is `R8` and the position is inside.
    void blitR8(std::span<const uint8_t> source, const Rect2i& rectangle, int sourcePitch, Vec2i position);

private:
    Image m_image;
};

} // namespace morvane
