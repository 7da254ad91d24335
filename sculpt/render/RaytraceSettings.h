#pragma once

#include <array>
#include <cstdint>

namespace morvane {

/// The ray-trace settings: 28 four-byte values, which the programs read as `RayTraceSettings` in
/// data/shaders/sculpt/RayTrace.glfx. One process-wide instance is the current one.
struct SculptRayTraceSettings {
    uint32_t aoSamplesSqrt = 1;
    uint32_t shadowSamplesSqrt = 1;
    /// Of the key, fill and rim light: the cosine of the half-angle of the cone that a shadow ray samples.
    std::array<float, 3> shadowConeCosThetaMax{0, 0, 0};
    float aoRayMinLength = 0.001f;
    float aoRayMaxLength = 0.5f;
    float aoDirectMulAmount = 1.0f;
    float reflectionStrength = 1.0f;
    float reflectionFadeDistance = 100.0f;
    float reflectionBlur = 0;
    float focusDistance = 0.7f;
    float focusBlur = 0.025f;
    float fov = 5.0f;
    /// How far the ambient occlusion and the shadows are lifted from black.
    std::array<float, 2> factors{0.221f, 0.114f};
    std::array<uint32_t, 3> reserved0{};
    uint32_t diffuseBounces = 0;
    uint32_t dofEnable = 0;
    uint32_t reflectionEnable = 0;
    uint32_t saveAlpha = 1;
    /// The picture shows the ambient occlusion, or the key light's shadow, in grey.
    uint32_t aoDebug = 0;
    uint32_t shadowDebug = 0;
    uint32_t reserved1 = 0;
    /// Powers of two: each frame traces one pixel of every tile of this many.
    uint32_t pixelCycleX = 1;
    uint32_t pixelCycleY = 1;

    bool operator==(const SculptRayTraceSettings&) const = default;
};
static_assert(sizeof(SculptRayTraceSettings) == 112);

/// The ranges that the developer panel offers, which loaded values are clamped to.
inline constexpr uint32_t kMaxSamplesPerAxis = 11;
inline constexpr uint32_t kMaxDiffuseBounces = 5;
inline constexpr uint32_t kMaxPixelCycle = 128;

/// The current settings. Main thread.
SculptRayTraceSettings& currentRayTraceSettings();

/// Within the panel's ranges, with the pixel cycles powers of two.
SculptRayTraceSettings clampedRayTraceSettings(const SculptRayTraceSettings& settings);

} // namespace morvane
