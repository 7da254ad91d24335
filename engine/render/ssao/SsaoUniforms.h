#pragma once

#include <array>
#include <cstdint>

#include "engine/math/Vec.h"

namespace morvane {

inline constexpr uint32_t kJitterSide = 4;
/// A rotation and an offset for each pixel of four by four, or for each slice.
using Jitters = std::array<Vec4, kJitterSide * kJitterSide>;

/// The block "SsaoSettings"; data/shaders/render/Ssao.glfx is its twin.
struct SsaoSettingsUniforms {
    Vec2i renderSize;
    Vec2i quarterSize;
    Vec2 uvToViewA;
    Vec2 uvToViewB;
    float negInvR2 = 0;
    float nDotVBias = 0;
    float radiusToScreen = 0;
    float smallScaleAmount = 0;
    float largeScaleAmount = 0;
    float radiusInMeters = 0;
    float powExponent = 0;
    std::array<float, 4> unused0 = {-1, -1, -1, -1};
    float blurSharpness = 0;
    float eyeUvScale = 1;
    float eyeUvOffset = 0;
    float maxScreenSpacePixelRadius = 0;
    float brightnessBias = 0;
    int32_t enabled = 0;
    int32_t blur = 0;
    int32_t viewSpace = 0;
    /// Pixels of the view along each side of a texel of the occlusion.
    int32_t scale = 1;
};
static_assert(sizeof(SsaoSettingsUniforms) == 112);

/// The block "SsaoPerSlice".
struct SsaoPerSliceUniforms {
    Jitters jitters;
    Vec2 inverseSliceSize;
    Vec2 quarterInverseSliceSize;
    Vec2 sliceSize;
    int32_t sliceWidth = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(SsaoPerSliceUniforms) == 288);

} // namespace morvane
