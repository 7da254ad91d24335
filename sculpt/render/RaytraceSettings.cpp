/*
 * Keeps one process-wide set of ray-trace settings and brings a given set within the limits. The
 * limiting works on a copy, so the shared set keeps whatever was written to it until a caller
 * stores the result back.
 */
#include "sculpt/render/RaytraceSettings.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace morvane {
namespace {

// Needed before the range limits, since `std::max` and `std::clamp` with NaN as first argument
// return NaN.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

uint32_t powerOfTwoCycle(uint32_t cycle) {
    // The lower limit of 1 comes first because `bit_floor(0)` is 0; a cycle of 6 becomes 4 if the
    // maximum allows it.
    return std::bit_floor(std::clamp<uint32_t>(cycle, 1, kMaxPixelCycle));
}

} // namespace

SculptRayTraceSettings& currentRayTraceSettings() {
    // Made at the first call; later reads and writes through the reference are not synchronised.
    static SculptRayTraceSettings settings;
    return settings;
}

SculptRayTraceSettings clampedRayTraceSettings(const SculptRayTraceSettings& settings) {
    const SculptRayTraceSettings defaults;
    SculptRayTraceSettings clamped = settings;
    // Only the upper end is limited, so a count of 0 stays 0.
    clamped.aoSamplesSqrt = std::min(settings.aoSamplesSqrt, kMaxSamplesPerAxis);
    clamped.shadowSamplesSqrt = std::min(settings.shadowSamplesSqrt, kMaxSamplesPerAxis);
    clamped.diffuseBounces = std::min(settings.diffuseBounces, kMaxDiffuseBounces);
    clamped.pixelCycleX = powerOfTwoCycle(settings.pixelCycleX);
    clamped.pixelCycleY = powerOfTwoCycle(settings.pixelCycleY);
    for (size_t light = 0; light < clamped.shadowConeCosThetaMax.size(); ++light)
        clamped.shadowConeCosThetaMax[light] =
            std::clamp(finiteOr(settings.shadowConeCosThetaMax[light], 0), -1.0f, 1.0f);
    clamped.aoRayMinLength = std::max(finiteOr(settings.aoRayMinLength, defaults.aoRayMinLength), 0.0f);
    // Uses the minimum already limited above: lengths of 5 and 2 give 5 and 5, never a reversed
    // range.
    clamped.aoRayMaxLength =
        std::max(finiteOr(settings.aoRayMaxLength, defaults.aoRayMaxLength), clamped.aoRayMinLength);
    clamped.aoDirectMulAmount = finiteOr(settings.aoDirectMulAmount, defaults.aoDirectMulAmount);
    clamped.reflectionStrength = finiteOr(settings.reflectionStrength, defaults.reflectionStrength);
    clamped.reflectionFadeDistance = std::max(finiteOr(settings.reflectionFadeDistance, 0), 0.0f);
    clamped.reflectionBlur = std::clamp(finiteOr(settings.reflectionBlur, 0), 0.0f, 1.0f);
    clamped.focusDistance = finiteOr(settings.focusDistance, defaults.focusDistance);
    clamped.focusBlur = std::max(finiteOr(settings.focusBlur, 0), 0.0f);
    clamped.fov = finiteOr(settings.fov, defaults.fov);
    // Any non-zero flag becomes 1.
    clamped.dofEnable = settings.dofEnable != 0;
    clamped.reflectionEnable = settings.reflectionEnable != 0;
    clamped.saveAlpha = settings.saveAlpha != 0;
    clamped.aoDebug = settings.aoDebug != 0;
    clamped.shadowDebug = settings.shadowDebug != 0;
    return clamped;
}

} // namespace morvane
