#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/formats/PixelFormat.h"

namespace morvane {

struct ImageLayout {
    PixelFormat format = PixelFormat::None;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t faces = 1;
    uint32_t levels = 1;

    uint64_t levelBytes(uint32_t level) const;
    /// The size of the first `count` levels of one face.
    uint64_t chainBytes(uint32_t count) const;
    uint64_t totalBytes() const { return faces * chainBytes(levels); }
};

/// Pixels in main memory: face after face, each with its mip levels from the largest down, rows tightly packed from
/// the top.
class Image {
public:
    Image() = default;
    /// Filled with zeros.
    explicit Image(const ImageLayout& layout) : m_layout(layout), m_bytes(layout.totalBytes()) {}
    /// Copies `layout.totalBytes()` bytes from `pixels`.
    Image(const ImageLayout& layout, const void* pixels);

    bool empty() const { return m_bytes.empty(); }
    const ImageLayout& layout() const { return m_layout; }
    PixelFormat format() const { return m_layout.format; }
    uint32_t width(uint32_t level = 0) const { return mipExtent(m_layout.width, level); }
    uint32_t height(uint32_t level = 0) const { return mipExtent(m_layout.height, level); }
    uint32_t depth(uint32_t level = 0) const { return mipExtent(m_layout.depth, level); }
    uint32_t faces() const { return m_layout.faces; }
    uint32_t levels() const { return m_layout.levels; }

    std::span<const std::byte> bytes(uint32_t face = 0, uint32_t level = 0) const;
    std::span<std::byte> bytes(uint32_t face = 0, uint32_t level = 0);
    /// Every face and level.
    std::span<const std::byte> storage() const { return m_bytes; }
    std::span<std::byte> storage() { return m_bytes; }

    /// The first level as channel values of type `T`.
    template <class T>
    std::span<const T> channels() const {
        return {reinterpret_cast<const T*>(m_bytes.data()), bytes().size() / sizeof(T)};
    }
    template <class T>
    std::span<T> channels() {
        return {reinterpret_cast<T*>(m_bytes.data()), bytes().size() / sizeof(T)};
    }

private:
    uint64_t offsetOf(uint32_t face, uint32_t level) const;

    ImageLayout m_layout;
    std::vector<std::byte> m_bytes;
};

/// The first level as `RGBA8`. One channel is grey, two are grey and alpha, and 16-bit channels keep their high byte.
/// Empty unless the image has plain unsigned 8- or 16-bit channels.
Image convertToRgba8(const Image& image);

/// Resamples the first level of an `R8` or `RGBA8` image.
Image resizeImage(const Image& image, uint32_t width, uint32_t height);

} // namespace morvane
