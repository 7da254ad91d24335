#pragma once

// The lights and the background of the scene.

#include "engine/lighting/StudioLightingSettings.h"
#include "engine/reflect/Property.h"

namespace morvane::settings {

extern UserProperty<StudioLightingSettings> studioLighting;

/// The background takes `envHsv` instead of following the interface's theme.
extern UserProperty<bool> envTheme;
extern UserProperty<hsvcolor> envHsv;
extern UserProperty<float> envGradient;
/// Shows the lighting's environment image instead of the gradient.
extern UserProperty<bool> envUseIblForBackground;
extern UserProperty<float> envBlurriness;
extern UserProperty<float> envBrightness;
extern ConfigProperty<bool> enableIblControls;

} // namespace morvane::settings
