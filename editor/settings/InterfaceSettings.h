#pragma once

// The look and sound of the interface.

#include "engine/reflect/Property.h"

#include <string>
#include <vector>

namespace zq {

constexpr int kLightTheme = 0;
constexpr int kDarkTheme = 1;
/// The interface scales that the program can show, as factors of its own size.
constexpr float kSmallestInterfaceScale = 0.25f, kLargestInterfaceScale = 4;

} // namespace zq

namespace morvane::settings {

/// `zq::kLightTheme` or `zq::kDarkTheme`.
extern UserProperty<int> theme;
/// From `zq::kSmallestInterfaceScale` to `zq::kLargestInterfaceScale`.
extern UserProperty<float> uiScale2d;
extern UserProperty<float> uiScale3d;
/// In numbers, whatever the language.
extern UserProperty<bool> forceUSPunctuation;
extern UserProperty<bool> enableMultitouch;
extern ConfigProperty<bool> enableWASDQECameraControls;

/// From 0 to 1, on the desktop.
extern UserProperty<float> volume2d;
/// From 0 to 1, in the headset.
extern UserProperty<float> volume3d;

/// The outliner unfolds and scrolls to the current scope, unless it is limited to it.
extern UserProperty<bool> autoRevealScope;
/// The outliner lists only what the current scope holds.
extern UserProperty<bool> limitToScope;
extern UserProperty<bool> altPalette;

/// The program runs as the partner edition, which greets its users with the partner's own dialog first.
extern ConfigProperty<bool> partnerEdition;
/// In the partner edition, the welcome dialog hands over to the partner's greeting at start-up.
extern UserProperty<bool> showVantorWelcomeOnStartup;
/// 0 for the links, 1 for the recent projects.
extern UserProperty<int> selectedWelcomeTab;
extern ConfigProperty<bool> useInAppFileDialog;
/// Absolute paths, as are the recent ones.
extern UserProperty<std::vector<std::string>> favoriteFolders;
extern UserProperty<std::vector<std::string>> recentFolders;

} // namespace morvane::settings
