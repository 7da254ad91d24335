/*
 * Defines the settings for the scene's lights and background, together with the checks on their
 * floating-point values. Each check is passed to its property as the last argument and holds when
 * no component is infinite or NaN. Ranges are not part of it: a negative brightness passes.
 */
#include "editor/settings/EnvironmentSettings.h"

#include "engine/reflect/PropertyDefinition.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// An explicit instantiation covers only members whose definitions are visible at this point, so
// the definition header has to be included above it.
template class morvane::DeclaredProperty<morvane::StudioLightingSettings>;

namespace morvane::settings {
namespace {

bool allFinite(std::initializer_list<float> numbers) {
    return std::ranges::all_of(numbers, [](float number) { return std::isfinite(number); });
}

bool isFiniteLight(Vec2 direction, hsvcolor color, float brightness, float wrap, float softness) {
    return allFinite({direction.x, direction.y, color.hue, color.saturation, color.value, brightness, wrap, softness});
}

/// A number that is not finite lights the scene with nothing, or with everything.
bool isFiniteLighting(const StudioLightingSettings& l) {
    // The fields are listed by hand, so a number added to `StudioLightingSettings` goes unchecked
    // until it is added here too.
    return isFiniteLight(l.keyLightAzimElevDeg, l.keyLightHsv, l.keyLightBrightness, l.keyLightWrap,
                         l.keyLightShadowSoftness) &&
           isFiniteLight(l.filLightAzimElevDeg, l.filLightHsv, l.filLightBrightness, l.filLightWrap,
                         l.filLightShadowSoftness) &&
           isFiniteLight(l.rimLightAzimElevDeg, l.rimLightHsv, l.rimLightBrightness, l.rimLightWrap,
                         l.rimLightShadowSoftness) &&
           allFinite({l.iblAmbientTint.r, l.iblAmbientTint.g, l.iblAmbientTint.b, l.iblSpecularTint.r,
                      l.iblSpecularTint.g, l.iblSpecularTint.b, l.iblBrightness, l.iblSpinDeg, l.emissionIntensity});
}

bool isFiniteColor(const hsvcolor& color) {
    return allFinite({color.hue, color.saturation, color.value});
}

// Gives the overloaded `std::isfinite` one fixed signature, which a `float` property can take as
// its check.
bool isFiniteNumber(const float& number) {
    return std::isfinite(number);
}

} // namespace

UserProperty<StudioLightingSettings> studioLighting{"settings.studiolighting", {}, isFiniteLighting};

UserProperty<bool> envTheme{"settings.envTheme", false};
UserProperty<hsvcolor> envHsv{"settings.envHsv", {0.581f, 0.216f, 0.65f}, isFiniteColor};
UserProperty<float> envGradient{"settings.envGradient", 0.1f, isFiniteNumber};
UserProperty<bool> envUseIblForBackground{"settings.envUseIblForBackground", false};
UserProperty<float> envBlurriness{"settings.envBlurriness", 0.4f, isFiniteNumber};
UserProperty<float> envBrightness{"settings.envBrightness", 1.0f, isFiniteNumber};
ConfigProperty<bool> enableIblControls{"dev.enableIblControls", true};

} // namespace morvane::settings
