#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "libs/ml/core/Image.h"

namespace ml_engine {

/// One IEEE binary16 value, kept as its bit pattern.
struct half_float {
    uint16_t bits = 0;
    friend bool operator==(half_float, half_float) = default;
};

/// The description of an interleaved image that the caller owns: row after row, each pixel's channels side by side.
/// Only the span of `channel_depth` (8, 16 or 32 bits) is read.
struct ImageAccessor {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channel_count = 0;
    std::size_t channel_depth = 0;
    std::span<const float> float_data;
    std::span<const std::uint8_t> uint8_data;
    std::span<const half_float> half_data;
};

/// The same for an image whose pixels are written.
struct ImageAccessorWritable {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channel_count = 0;
    std::size_t channel_depth = 0;
    std::span<float> float_data;
    std::span<std::uint8_t> uint8_data;
    std::span<half_float> half_data;
};

inline std::size_t get_width(const ImageAccessor& image) {
    return image.width;
}
inline std::size_t get_width(const ImageAccessorWritable& image) {
    return image.width;
}
inline std::size_t get_height(const ImageAccessor& image) {
    return image.height;
}
inline std::size_t get_height(const ImageAccessorWritable& image) {
    return image.height;
}
inline std::size_t get_channel_count(const ImageAccessor& image) {
    return image.channel_count;
}
inline std::size_t get_channel_count(const ImageAccessorWritable& image) {
    return image.channel_count;
}
inline std::size_t get_channel_depth(const ImageAccessor& image) {
    return image.channel_depth;
}
inline std::size_t get_channel_depth(const ImageAccessorWritable& image) {
    return image.channel_depth;
}

/// An SDK image over the 8-bit pixels of `i_image`, which must stay alive as long as the result.
std::shared_ptr<OrvelQuorra::IImage> make_input_image_adapter(const ImageAccessor& i_image);

} // namespace ml_engine
