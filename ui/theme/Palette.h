#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"

// The palettes are computed: a shade such as "blue-800" is its family's hue at the lightness of its step. Equal steps
// therefore have equal contrast, whatever the hue. All colours are sRGB.
namespace zq {

enum class ThemeVariant { Darkest, Dark, Light, Lightest };

/// A shade or a named colour ("white", "axis-x-primary") that is the same in every variant. Shades darken with the
/// step.
std::optional<color3> staticPaletteColor(std::string_view name);

/// A shade whose contrast with the variant's background grows with the step.
std::optional<color3> themedPaletteColor(std::string_view name, ThemeVariant variant);

/// Every name that the palette answers, the shades ramp by ramp; with `isStatic` the fixed colours come first.
std::vector<std::string> paletteNames(bool isStatic);

} // namespace zq
