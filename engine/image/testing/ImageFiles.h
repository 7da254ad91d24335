#pragma once

#include <array>

#include "engine/image/Image.h"

namespace morvane::test {

/// The header fields of a hand-made DDS file. The defaults describe 8-bit RGBA.
struct DdsFields {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 0;
    uint32_t levels = 1;
    bool cube = false;
    /// How many of a cube's faces the file lists, from +X on.
    uint32_t cubeFaces = 6;
    std::string_view fourCC = {};
    /// The bit count, then red, green, blue and alpha. Used without a `fourCC`.
    std::array<uint32_t, 5> masks = {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    /// These two are used with the `fourCC` "DX10".
    uint32_t dxgiFormat = 0;
    uint32_t arraySize = 1;
};

std::vector<std::byte> ddsFile(const DdsFields& fields, const std::vector<uint8_t>& pixels);

/// An OpenEXR file of one colour.
std::vector<std::byte> exrFile(int width, int height, const std::array<float, 4>& rgba);

} // namespace morvane::test
