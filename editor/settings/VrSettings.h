#pragma once

// The headset and its controllers.

#include "engine/reflect/Property.h"

#include <string>

namespace morvane::settings {

/// The left controller holds the tool, and the interface on the hands is mirrored.
extern UserProperty<bool> isLeftHanded3d;
extern UserProperty<bool> vrLegacyPalette;
extern UserProperty<bool> vrToolsGrid;
extern UserProperty<bool> showTooltips3D;
extern UserProperty<bool> usePalmErgo;
extern ConfigProperty<bool> disablePalm;

/// For the desktop's mirror of the headset.
extern UserProperty<bool> letterboxVr;
extern UserProperty<bool> passthrough;
extern UserProperty<bool> spatialKeepSceneUpright;
extern UserProperty<float> grabWeight;

extern UserProperty<bool> hapticsEnabled;
extern UserProperty<float> hapticStrength;
/// Takes a trigger's strength from the controller's extra analogue value.
extern UserProperty<bool> advancedControls;
/// A trigger above it counts as pressed.
extern UserProperty<float> triggerDeadZoneMin;
extern UserProperty<float> triggerDeadZoneMax;

extern ConfigProperty<bool> handModelShow;
/// Draws the passthrough models of the controllers during passthrough.
extern ConfigProperty<bool> usePassControls;
/// When not empty, the model that is drawn for that controller.
extern ConfigProperty<std::string> handLeft;
extern ConfigProperty<std::string> handRight;

} // namespace morvane::settings
