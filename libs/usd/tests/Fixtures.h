#pragma once

#include <string>
#include <string_view>

#include "libs/usd/Layer.h"

namespace usd::testing {

/// The absolute path of a file below tests/fixtures.
inline std::string fixturePath(std::string_view relative) {
    return std::string(USD_FIXTURES_DIR "/") += relative;
}

/// Every committed `.usda` fixture, relative to tests/fixtures.
inline constexpr std::string_view usdaFixtures[] = {
    "animated.usda",
    "composition/classes.usda",
    "composition/classes_asset.usda",
    "composition/clip.usda",
    "composition/timing.usda",
    "default-prim-arcs.usda",
    "dictionaries.usda",
    "inherits.usda",
    "instancing/grove.usda",
    "instancing/scene.usda",
    "materials/lib/looks.usda",
    "materials/scene.usda",
    "references/assets/furniture.usda",
    "references/assets/heavy.usda",
    "references/assets/table.usda",
    "references/scene.usda",
    "sublayers/layers/deepest.usda",
    "sublayers/layers/strong.usda",
    "sublayers/layers/weak.usda",
    "sublayers/root.usda",
    "values.usda",
    "variants.usda",
};

/// Empty when the two layers hold the same specs with the same fields and values (floats bit for bit; the order of a
/// prim's properties aside); otherwise a description of the first differences.
std::string layerDifferences(const Layer& expected, const Layer& actual);

} // namespace usd::testing
