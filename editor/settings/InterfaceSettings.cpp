/*
 * Defines the properties for the look and sound of the interface, each with the key it is stored
 * under, a default and, for the theme, the scales and the volumes, a predicate that tells an
 * acceptable value. The predicates stand first because the constructors below take them. Other
 * files, such as the legacy import, reach the properties through the extern declarations in the
 * header.
 */
#include "editor/settings/InterfaceSettings.h"

namespace morvane::settings {
namespace {

bool isTheme(const int& theme) {
    return theme == zq::kLightTheme || theme == zq::kDarkTheme;
}

// Both ends count: 0.25 and 4 pass, 0.2 does not. A NaN fails the comparisons and so is refused.
bool isInterfaceScale(const float& scale) {
    return scale >= zq::kSmallestInterfaceScale && scale <= zq::kLargestInterfaceScale;
}

// Takes 0 for silence and 1 for full volume, but not 1.01 and not NaN.
bool isVolume(const float& volume) {
    return volume >= 0 && volume <= 1;
}

} // namespace

UserProperty<int> theme{"settings.theme", zq::kDarkTheme, isTheme};
UserProperty<float> uiScale2d{"settings.uiScale2d", 1.0f, isInterfaceScale};
UserProperty<float> uiScale3d{"settings.uiScale3d", 1.0f, isInterfaceScale};
UserProperty<bool> forceUSPunctuation{"settings.forceUSPunctuation", false};
UserProperty<bool> enableMultitouch{"settings.enableMultitouch", true};
ConfigProperty<bool> enableWASDQECameraControls{"dev.enableWASDQECameraControls", false};

UserProperty<float> volume2d{"settings.volume2d", 1.0f, isVolume};
UserProperty<float> volume3d{"settings.volume3d", 1.0f, isVolume};

UserProperty<bool> autoRevealScope{"settings.autoRevealScope", true};
UserProperty<bool> limitToScope{"settings.limitToScope", false};
UserProperty<bool> altPalette{"settings.altPalette", false};

ConfigProperty<bool> partnerEdition{"app.partnerEdition", false};
UserProperty<bool> showVantorWelcomeOnStartup{"settings.showVantorWelcomeOnStartup", true};
UserProperty<int> selectedWelcomeTab{"app.selectedWelcomeTabe", 0};
ConfigProperty<bool> useInAppFileDialog{"debug.openfilezgui", false};
UserProperty<std::vector<std::string>> favoriteFolders{"folders.favorites", {}};
UserProperty<std::vector<std::string>> recentFolders{"folders.recent", {}};

} // namespace morvane::settings
