/*
 * Computes palette colours from their names. A shade's name is split into family and step, the
 * step and the variant select a lightness from the tables, and the family's vivid colour is
 * darkened or lightened to meet it; grays are made from the lightness alone. Static names are
 * first sought among the fixed colours and otherwise answered as shades of the Light variant. A
 * name that fits nothing gives an empty optional.
 */
#include "ui/theme/Palette.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "engine/math/Scalar.h"

namespace zq {
namespace {

// Takes 0xRRGGBB: 0x1B7FF5 gives the bytes 27, 127 and 245. The top byte must be 0, as the red
// part is not masked.
constexpr color3 hex(uint32_t rgb) {
    return color3::fromBytes(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct NamedColor {
    std::string_view name;
    color3 color;
};

/// Each hue at its most vivid.
constexpr NamedColor kFamilies[] = {
    {"blue", hex(0x1B7FF5)},   {"celery", hex(0x4FC23F)},  {"chartreuse", hex(0xA6D41E)}, {"fuchsia", hex(0xD340E0)},
    {"green", hex(0x1FB36B)},  {"indigo", hex(0x6268F2)},  {"magenta", hex(0xEE3D8F)},    {"orange", hex(0xF58A1F)},
    {"purple", hex(0x9A58F0)}, {"seafoam", hex(0x17B5A8)}, {"red", hex(0xF0443A)},        {"yellow", hex(0xF5CE1B)}};

// Names with more than one hyphen, such as "axis-x-primary", can be found only here: as a shade,
// the text after the first hyphen would have to be a number.
constexpr NamedColor kFixedColors[] = {
    {"black", hex(0x000000)},
    {"white", hex(0xFFFFFF)},
    {"blue", hex(0x1B7FF5)},
    {"axis-x-primary", hex(0xF04A55)},
    {"axis-x-secondary", hex(0xFF949B)},
    {"axis-x-desaturated", hex(0xA8666B)},
    {"axis-y-primary", hex(0x5CC24A)},
    {"axis-y-secondary", hex(0xA5E699)},
    {"axis-y-desaturated", hex(0x6C9664)},
    {"axis-z-primary", hex(0x3D8BF5)},
    {"axis-z-secondary", hex(0x93C0FF)},
    {"axis-z-desaturated", hex(0x6080AD)},
    {"selection-primary", hex(0x3D9BFF)},
    {"selection-hover", hex(0xA8D2FF)},
    {"guide-pink", hex(0xFF5FB0)},
    {"guide-cyan", hex(0x35D6E8)},
};

// Lightness is CIE L*, from 0 to 100.
constexpr std::array kGraySteps = {25, 50, 75, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
// Rows follow the order of ThemeVariant and columns that of kGraySteps, so gray-800 has lightness
// 18 in Light and 88 in Dark.
constexpr std::array<float, kGraySteps.size()> kGrayLightness[] = {
    {2, 7, 10, 14, 19, 25, 37, 46, 62, 70, 86, 94, 100},   // Darkest
    {7, 12, 15, 20, 25, 31, 43, 52, 66, 76, 88, 95, 100},  // Dark
    {100, 97, 95, 91, 87, 82, 66, 55, 42, 33, 18, 9, 0},   // Light
    {100, 99, 97, 94, 90, 85, 70, 58, 45, 36, 20, 10, 0}}; // Lightest

/// For the steps 100, 200... 1600.
using HueRamp = std::array<float, 16>;
constexpr int kHueStep = 100;
// The two ramps run in opposite directions, so that a higher step moves away from the background
// in dark and light variants alike.
constexpr HueRamp kHueLightnessOnDark = {16, 20, 25, 30, 36, 43, 51, 59, 65, 71, 77, 83, 88, 92, 95, 98};
constexpr HueRamp kHueLightnessOnLight = {95, 91, 86, 79, 72, 65, 58, 51, 43, 37, 31, 25, 19, 14, 10, 6};
/// The darkest and lightest variants' backgrounds stand further out than the dark and light ones', and their shades
/// follow them by as much, so that each shade keeps its contrast with the background.
constexpr float kHueLightnessShift[] = {-2, 0, 0, 2};

// Inverts the CIE L* formula and gives relative luminance from 0 to 1: lightness 50 gives about
// 0.184, and 100 gives 1. The cube and the straight line near black meet at 8.
float luminanceOfLightness(float lightness) {
    constexpr float kLinearBelow = 8, kLinearSlope = 903.3f;
    const float root = (lightness + 16) / 116;
    return lightness > kLinearBelow ? root * root * root : lightness / kLinearSlope;
}

/// Darkens towards black or lightens towards white, in linear light, until the lightness is met.
color3 atLightness(color3 vivid, float lightness) {
    const color3 linearColor = srgbToLinear(vivid);
    const Vec3 linear = linearColor.toVec();
    const float own = luminance(linearColor);
    const float wanted = luminanceOfLightness(lightness);
    // Luminance is a weighted sum of linear channels, so both branches hit the target exactly.
    // With own = 0.2, a wanted 0.1 halves the colour, and a wanted 0.6 goes (0.6 - 0.2) / (1 -
    // 0.2), or half, of the way to white. The vivid colour must not be black, which would divide
    // by 0.
    const Vec3 shade = wanted <= own ? linear * (wanted / own) : lerp(linear, Vec3(1.f), inverseLerp(own, 1.f, wanted));
    return linearToSrgb(color3::fromVec(shade));
}

template <size_t N>
std::optional<color3> findColor(const NamedColor (&colors)[N], std::string_view name) {
    const auto found = std::ranges::find(colors, name, &NamedColor::name);
    return found == std::end(colors) ? std::nullopt : std::optional(found->color);
}

std::optional<color3> grayShade(int step, ThemeVariant variant) {
    // Gray steps are uneven, so they are looked up, not calculated; 150 is no step and gives
    // nothing.
    const auto found = std::ranges::find(kGraySteps, step);
    if (found == kGraySteps.end()) return std::nullopt;
    const float lightness = kGrayLightness[static_cast<int>(variant)][found - kGraySteps.begin()];
    // Equal linear channels have that same value as their luminance, so no vivid colour needs
    // adjusting.
    return linearToSrgb(color3::grey(luminanceOfLightness(lightness)));
}

std::optional<color3> hueShade(std::string_view family, int step, ThemeVariant variant) {
    // Relies on both dark variants standing before the light ones in ThemeVariant.
    const HueRamp& ramp = variant <= ThemeVariant::Dark ? kHueLightnessOnDark : kHueLightnessOnLight;
    const std::optional<color3> vivid = findColor(kFamilies, family);
    // 800 gives index 7. Step 0 gives -1 and 1700 gives 16, both out of range; 850 would also
    // round to 7, so the remainder is tested as well.
    const int index = step / kHueStep - 1;
    if (!vivid || step % kHueStep != 0 || index < 0 || index >= std::ssize(ramp)) return std::nullopt;
    // In Lightest, blue-100 gets 95 + 2 = 97. The clamp keeps edited tables within 0 to 100,
    // beyond which atLightness would overshoot white.
    return atLightness(*vivid, std::clamp(ramp[index] + kHueLightnessShift[static_cast<int>(variant)], 0.f, 100.f));
}

} // namespace

std::optional<color3> themedPaletteColor(std::string_view name, ThemeVariant variant) {
    const size_t hyphen = name.find('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    const std::string_view family = name.substr(0, hyphen), digits = name.substr(hyphen + 1);

    int step = 0;
    // The whole rest must be a number, so "blue-800x" fails. With no digits, or too many for an
    // int, step keeps its 0, which neither gray nor hue accepts.
    if (std::from_chars(digits.begin(), digits.end(), step).ptr != digits.end()) return std::nullopt;
    return family == "gray" ? grayShade(step, variant) : hueShade(family, step, variant);
}

std::vector<std::string> paletteNames(bool isStatic) {
    std::vector<std::string> names;
    if (isStatic) {
        for (const auto& fixed : kFixedColors)
            names.emplace_back(fixed.name);
    }
    for (const int step : kGraySteps)
        names.push_back("gray-" + std::to_string(step));
    for (const auto& family : kFamilies) {
        // Both hue ramps have the same length, so either gives the steps, 100 to 1600; this is the
        // reverse of the index in hueShade.
        for (size_t index = 0; index < std::size(kHueLightnessOnDark); ++index) {
            names.push_back(std::string(family.name) + "-" + std::to_string((index + 1) * kHueStep));
        }
    }
    return names;
}

std::optional<color3> staticPaletteColor(std::string_view name) {
    const std::optional<color3> fixed = findColor(kFixedColors, name);
    return fixed ? fixed : themedPaletteColor(name, ThemeVariant::Light);
}

} // namespace zq
