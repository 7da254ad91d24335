#pragma once

#include "engine/math/Color.h"

namespace morvane {

/// Voxels store linear light raised to this power (1 / 2.2), as RGBA8.
inline constexpr float kVoxelGammaExponent = 0.45454544f;

/// Opaque.
inline uint32_t packVoxelColor(color3 linear) {
    const Vec3 encoded =
        mapComponents(saturate(linear).toVec(), [](float c) { return std::pow(c, kVoxelGammaExponent); });
    return packColorRGBA8(color3::fromVec(encoded));
}

/// In linear light.
inline color3 unpackVoxelColor(uint32_t word) {
    return color3::fromVec(
        mapComponents(unpackColorRGBA8(word).rgb().toVec(), [](float c) { return std::pow(c, 2.2f); }));
}

/// `srgbToLinear` of a byte, from a table.
float srgbByteToLinear(uint8_t channel);

} // namespace morvane
