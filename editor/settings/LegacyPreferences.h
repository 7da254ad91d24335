#pragma once

// Earlier versions kept the preferences in one record in "preferences.yaml"; the current one keeps each as a user
// setting. The record is read once, copied into the settings and deleted.

#include <string_view>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/reflect/RTTIObject.h"

namespace zq {

/// The record as earlier versions stored it, with their defaults. The attributes marked as not saved were read but no
/// longer written.
struct Preferences : morvane::RTTIStruct {
    MORVANE_RTTI_STRUCT(Preferences, morvane::RTTIStruct);

    bool isLeftHanded3D = false;
    bool showTooltips3D = true;
    float uiScale2D = 1.0f;
    float uiScale3D = 1.0f;
    float hapticStrength = 0.4f;
    float volume2D = 1.0f;
    float volume3D = 1.0f;
    bool deEmphasizeOutOfScope = true;
    bool showSceneFloor = true;
    bool letterboxVR = false;
    bool passthrough = false;
    bool spatialKeepSceneUpright = false;
    bool hapticsEnabled = false;
    bool advancedControls = false;
    bool disableVR = false;
    bool headlessVR = false;
    bool usePalmErgo = true;
    float backgroundHue = 0.581f;
    float backgroundSat = 0.216f;
    float backgroundVal = 0.65f;
    float backgroundGradient = 0.9f;
    int32_t theme = 1;
    bool experimentalLiveErasePreview = false;
    bool experimentalLiveBoolPreview = false;
    bool enableRaytrace = true;
    bool enableAmbientOcclusion = false;
    float ambientOcclusionRadius = 0.45f;
    bool enableMultitouch = true;
    float triggerDeadZoneMin = 0.1f;
    float triggerDeadZoneMax = 0.86f;
};

/// "preferences.yaml" in the preferences folder.
Path legacyPreferencesPath();

/// The record that a legacy file holds: either wrapped in a map from its class name, or as a bare map of its
/// attributes, where unknown keys and bad values are skipped with a warning. What cannot be read keeps the record's
/// defaults: all of them for a text that does not parse or that names another class.
Preferences readLegacyPreferences(std::string_view text);

/// Copies the record into the user settings, each where it differs, and so marks them for saving.
void applyLegacyPreferences(const Preferences& record);

/// Imports the legacy file at `path` and deletes it. A file that cannot be opened is kept and changes nothing; one that
/// holds no readable record imports the record's defaults. True when the file was imported.
bool importLegacyPreferencesFrom(const Path& path);

/// The editor calls this every frame; only the first call of the run imports. Main thread.
void importLegacyPreferences();

} // namespace zq
