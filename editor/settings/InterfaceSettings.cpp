#include "editor/settings/InterfaceSettings.h"

namespace morvane::settings {

UserProperty<int> theme{"settings.theme", zq::kDarkTheme};
UserProperty<float> uiScale2d{"settings.uiScale2d", 1.0f};
UserProperty<float> uiScale3d{"settings.uiScale3d", 1.0f};
UserProperty<bool> forceUSPunctuation{"settings.forceUSPunctuation", false};
UserProperty<bool> enableMultitouch{"settings.enableMultitouch", true};
ConfigProperty<bool> enableWASDQECameraControls{"dev.enableWASDQECameraControls", false};

UserProperty<float> volume2d{"settings.volume2d", 1.0f};
UserProperty<float> volume3d{"settings.volume3d", 1.0f};

UserProperty<bool> autoRevealScope{"settings.autoRevealScope", true};
UserProperty<bool> limitToScope{"settings.limitToScope", false};
UserProperty<bool> altPalette{"settings.altPalette", false};

UserProperty<bool> showVantorWelcomeOnStartup{"settings.showVantorWelcomeOnStartup", true};
UserProperty<int> selectedWelcomeTab{"app.selectedWelcomeTabe", 0};
ConfigProperty<bool> useInAppFileDialog{"debug.openfilezgui", false};
UserProperty<std::vector<std::string>> favoriteFolders{"folders.favorites", {}};
UserProperty<std::vector<std::string>> recentFolders{"folders.recent", {}};

} // namespace morvane::settings
