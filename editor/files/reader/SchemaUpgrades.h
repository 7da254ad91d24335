#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Result.h"

#include <nlohmann/json_fwd.hpp>

namespace zq {

/// Brings the "scene.json" of an older schema to the current layout, in memory. Each step runs below its own schema
/// and logs how many nodes it changed. A layout that is not what the schema had fails the upgrade with "Json exc: {}"
/// and the JSON library's text.
Result upgradeScene(nlohmann::json& scene, int schema);

// The steps, in the order that they run. Each gives the number of nodes it changed, or its error.

/// Before 6: the repeater groups become plain groups, whose children carry the repetition. An array's copies become
/// links to one shared node, posed along the array's step.
ResultOf<int> upgradeRepeaters(nlohmann::json& scene);
/// Up to 6: every shared node becomes a group that holds what it was.
ResultOf<int> upgradeNonGroupPlatonics(nlohmann::json& scene);
/// Before 15: a shared primitive tree moves into a group, which takes its name.
ResultOf<int> upgradeCsgTreeTargets(nlohmann::json& scene);
/// Before 18: a CSG operation number with a radius becomes the full blend settings.
ResultOf<int> upgradeCsgParameters(nlohmann::json& scene);
/// Before 20: insets and grooves had their inner and outer blending radii the other way round.
ResultOf<int> upgradeBlendLabels(nlohmann::json& scene);

} // namespace zq
