#pragma once

#include <array>
#include <cstddef>

#include "engine/render/view/SettingsUniforms.h"

namespace morvane {

/// The buffer "Buffer_StudioShadows": the maps of the studio lights that cast shadows, by their shadow number.
/// data/shaders/render/StudioShadows.inl is its twin. A map of size 0 is not there, and shadows nothing. It is a
/// storage buffer: the software driver crashes in the sculpted surfaces' draws when they read one more block of
/// uniforms.
struct StudioShadowUniforms {
    /// From the world to the map's texture coordinates and depth.
    std::array<Mat4, kStudioLightCount> matrices = {kZeroMatrix, kZeroMatrix, kZeroMatrix};
    /// In texels, and the reciprocals.
    std::array<Vec4, kStudioLightCount> mapSizes = {};
    /// How far a surface steps along its normal before it looks itself up, and how far towards the light in the map's
    /// depth.
    std::array<Vec4, kStudioLightCount> offsets = {};
};
static_assert(sizeof(StudioShadowUniforms) == 288 && offsetof(StudioShadowUniforms, mapSizes) == 192);

} // namespace morvane
