/*
 * Converts colours between sRGB and linear light and between RGB and HSV, and derives repeatable
 * debug colours from ids. Hue is a fraction of a turn here, not degrees. The debug colours pass a
 * hashed id through hsvToRgb.
 */
#include "engine/math/Color.h"

#include "engine/math/BitMix.h"

#include <algorithm>

namespace morvane {

float srgbToLinear(float channel) {
    return channel < 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

color3 srgbToLinear(color3 color) {
    return {srgbToLinear(color.r), srgbToLinear(color.g), srgbToLinear(color.b)};
}
color4 srgbToLinear(color4 color) {
    return {srgbToLinear(color.rgb()), color.a};
}

float linearToSrgb(float channel) {
    // In single precision, 1.055 - 0.055 falls short of 1 and white would not stay white.
    return channel < 0.0031308f ? channel * 12.92f : float(1.055 * std::pow(channel, 1 / 2.4f) - 0.055);
}

color3 linearToSrgb(color3 color) {
    return {linearToSrgb(color.r), linearToSrgb(color.g), linearToSrgb(color.b)};
}
color4 linearToSrgb(color4 color) {
    return {linearToSrgb(color.rgb()), color.a};
}

color3 hsvToRgb(hsvcolor color) {
    // The negated test also catches a NaN hue.
    if (!(color.hue <= 1)) return {};
    // A hue of 1 is the same red as 0; negative hues are clamped to 0, not wrapped.
    const float sixths = color.hue == 1 ? 0 : std::max(color.hue, 0.0f) * 6;
    const int sector = floorToInt(sixths);
    const float fraction = sixths - float(sector);
    const float saturation = saturate(color.saturation);

    const float high = color.value;
    const float low = (1 - saturation) * high;
    // Hue 0.25 gives 1.5 sixths: sector 1, fraction 0.5. At full saturation and value, falling is
    // 0.5 and the colour (0.5, 1, 0).
    const float falling = (1 - fraction * saturation) * high;
    const float rising = (1 - (1 - fraction) * saturation) * high;
    const color3 sectors[] = {{high, rising, low},  {falling, high, low}, {low, high, rising},
                              {low, falling, high}, {rising, low, high},  {high, low, falling}};
    return sectors[sector % 6];
}

hsvcolor rgbToHsv(color3 color) {
    const Vec3 rgb = color.toVec();
    const int strongest = maxAxis(rgb);
    const float value = rgb[strongest];
    const float chroma = value - minComponent(rgb);
    if (value <= 0 || chroma == 0) return {0, 0, value};
    // The two channels after the strongest, in cyclic order, give an offset of -1 to 1 around
    // sixth 0, 2 or 4. For (0.5, 1, 0) this is (-0.5 + 2) / 6 = 0.25.
    const float hue = ((rgb[(strongest + 1) % 3] - rgb[(strongest + 2) % 3]) / chroma + float(2 * strongest)) / 6;
    return {hue < 0 ? hue + 1 : hue, chroma / value, value};
}

color4 debugColorFromId(uint64_t id, float alpha) {
    // Six hashed bits choose among 16 hues, two saturations and two values, so different ids can
    // share one of the 64 colours.
    const uint64_t bits = fmix64(id);
    return {hsvToRgb({.hue = lerp(0.5f, 0.75f, float(bits & 15) / 15),
                      .saturation = bits >> 4 & 1 ? 0.7f : 0.3f,
                      .value = bits >> 5 & 1 ? 0.75f : 0.5f}),
            alpha};
}

} // namespace morvane
