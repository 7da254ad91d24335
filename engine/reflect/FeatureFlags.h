#pragma once

#include "engine/reflect/Property.h"

#include <span>
#include <string_view>

namespace morvane {

/// Who a feature is ready for. Each level takes in the audiences below it.
enum class ReleaseLevel { Nobody = 1, Devs = 2, Internal = 3, Retail = 6 };

/// Features of at least this level are on unless a configuration file says otherwise.
constexpr ReleaseLevel kBuildReleaseLevel = ReleaseLevel::Retail;

std::string_view releaseLevelName(ReleaseLevel level);

struct FeatureFlag {
    std::string_view name; ///< the setting's, less "feature."
    std::string_view description;
    ReleaseLevel level;
    bool compiled; ///< false when the build lacks the feature's code
    ConfigProperty<bool>* property;
};

/// Every flag, in the order of declaration.
std::span<const FeatureFlag> featureFlags();

namespace feature {

extern ConfigProperty<bool>& altView;
extern ConfigProperty<bool>& cameraControls;
extern ConfigProperty<bool>& cameraHoverPreview;
extern ConfigProperty<bool>& connector;
extern ConfigProperty<bool>& contouring;
extern ConfigProperty<bool>& desktopFrameRateThrottle;
extern ConfigProperty<bool>& exportLOD;
extern ConfigProperty<bool>& fixZQ2443;
extern ConfigProperty<bool>& pastrune;
extern ConfigProperty<bool>& handTracking;
extern ConfigProperty<bool>& importAsMorvane;
extern ConfigProperty<bool>& localAssetLibrary;
extern ConfigProperty<bool>& somnarStamps;
extern ConfigProperty<bool>& multiAsset;
extern ConfigProperty<bool>& multiAssetChoice;
extern ConfigProperty<bool>& multiAssetEstimate;
extern ConfigProperty<bool>& primLayer;
extern ConfigProperty<bool>& roughnessWedge;
extern ConfigProperty<bool>& shortcutsUI;
extern ConfigProperty<bool>& smartUpres;
extern ConfigProperty<bool>& startInPrimitives;
extern ConfigProperty<bool>& userFacingImgui;

} // namespace feature
} // namespace morvane
