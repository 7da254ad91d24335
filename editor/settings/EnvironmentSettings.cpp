#include "editor/settings/EnvironmentSettings.h"

#include "engine/reflect/PropertyDefinition.h"

template class morvane::DeclaredProperty<morvane::StudioLightingSettings>;

namespace morvane::settings {

UserProperty<StudioLightingSettings> studioLighting{"settings.studiolighting", {}};

UserProperty<bool> envTheme{"settings.envTheme", false};
UserProperty<hsvcolor> envHsv{"settings.envHsv", {0.581f, 0.216f, 0.65f}};
UserProperty<float> envGradient{"settings.envGradient", 0.1f};
UserProperty<bool> envUseIblForBackground{"settings.envUseIblForBackground", false};
UserProperty<float> envBlurriness{"settings.envBlurriness", 0.4f};
UserProperty<float> envBrightness{"settings.envBrightness", 1.0f};
ConfigProperty<bool> enableIblControls{"dev.enableIblControls", true};

} // namespace morvane::settings
