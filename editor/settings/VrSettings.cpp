/*
 * Defines the settings for the headset, its controllers and the models drawn for them. The keys
 * begin with "settings.", "app." or "xr.", so a key cannot be inferred from the variable's name:
 * `spatialKeepSceneUpright` is stored under "app.". The legacy import writes several of these,
 * among them the haptics and the trigger limits.
 */
#include "editor/settings/VrSettings.h"

namespace morvane::settings {

UserProperty<bool> isLeftHanded3d{"settings.isLeftHanded3d", false};
UserProperty<bool> vrLegacyPalette{"settings.vrLegacyPalette", false};
UserProperty<bool> vrToolsGrid{"settings.vrToolsGrid", false};
UserProperty<bool> showTooltips3D{"settings.showTooltips3D", false};
UserProperty<bool> usePalmErgo{"settings.usePalmErgo", true};
ConfigProperty<bool> disablePalm{"xr.disablePalm", false};

UserProperty<bool> letterboxVr{"settings.letterboxVr", false};
UserProperty<bool> passthrough{"settings.passthrough", false};
UserProperty<bool> spatialKeepSceneUpright{"app.spatialKeepSceneUpright", false};
UserProperty<float> grabWeight{"settings.grabWeight", 0.5f};

UserProperty<bool> hapticsEnabled{"settings.hapticsEnabled", false};
UserProperty<float> hapticStrength{"settings.hapticStrength", 0.4f};
UserProperty<bool> advancedControls{"settings.advancedControls", false};
// Two separate values, neither of which is compared with the other here; the defaults leave 0.86 -
// 0.1 = 0.76 of the trigger's travel between them.
UserProperty<float> triggerDeadZoneMin{"settings.triggerDeadZoneMin", 0.1f};
UserProperty<float> triggerDeadZoneMax{"settings.triggerDeadZoneMax", 0.86f};

ConfigProperty<bool> handModelShow{"app.handModelShow", true};
ConfigProperty<bool> usePassControls{"app.usePassControls", true};
ConfigProperty<std::string> handLeft{"app.handLeft", ""};
ConfigProperty<std::string> handRight{"app.handRight", ""};

} // namespace morvane::settings
