/*
 * Computes the linear value of all 256 sRGB bytes once, so that each later conversion is a single
 * lookup.
 */
#include "sculpt/kernels/VoxelColor.h"

#include <array>

namespace morvane {
namespace {

const std::array<float, 256> kLinearFromSrgb = [] {
    std::array<float, 256> table;
    for (size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = srgbToLinear(float(byte) / 255);
    return table;
}();

} // namespace

float srgbByteToLinear(uint8_t channel) {
    return kLinearFromSrgb[channel];
}

} // namespace morvane
