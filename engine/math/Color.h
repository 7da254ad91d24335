#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// Channels are nominally 0 to 1. Whether they are linear or sRGB is for the holder to say.
struct color3 {
    float r = 0, g = 0, b = 0;

    static constexpr color3 grey(float level) { return {level, level, level}; }
    static constexpr color3 fromVec(Vec3 v) { return {v.x, v.y, v.z}; }
    static constexpr color3 fromBytes(uint8_t red, uint8_t green, uint8_t blue) {
        return {red / 255.0f, green / 255.0f, blue / 255.0f};
    }

    constexpr Vec3 toVec() const { return {r, g, b}; }
    float* data() { return &r; }
    const float* data() const { return &r; }
    constexpr bool operator==(const color3&) const = default;
};

/// Alpha is not premultiplied. The default is opaque black.
struct color4 {
    float r = 0, g = 0, b = 0, a = 1;

    constexpr color4() = default;
    constexpr color4(float r, float g, float b, float a = 1) : r(r), g(g), b(b), a(a) {}
    constexpr color4(color3 rgb, float a = 1) : r(rgb.r), g(rgb.g), b(rgb.b), a(a) {}

    static constexpr color4 fromVec(Vec4 v) { return {v.x, v.y, v.z, v.w}; }
    static constexpr color4 fromBytes(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
        return {color3::fromBytes(red, green, blue), alpha / 255.0f};
    }

    constexpr color3 rgb() const { return {r, g, b}; }
    constexpr color4 withAlpha(float alpha) const { return {r, g, b, alpha}; }
    constexpr Vec4 toVec() const { return {r, g, b, a}; }
    float* data() { return &r; }
    const float* data() const { return &r; }
    constexpr bool operator==(const color4&) const = default;
};

/// All three are nominally 0 to 1, the hue too.
struct hsvcolor {
    float hue = 0, saturation = 0, value = 0;

    constexpr bool operator==(const hsvcolor&) const = default;
};

template <class C>
concept RgbColor = std::same_as<C, color3> || std::same_as<C, color4>;

// Arithmetic covers every channel, alpha included.
template <RgbColor C>
constexpr C operator+(C a, C b) {
    return C::fromVec(a.toVec() + b.toVec());
}
template <RgbColor C>
constexpr C operator-(C a, C b) {
    return C::fromVec(a.toVec() - b.toVec());
}
template <RgbColor C>
constexpr C operator*(C a, C b) {
    return C::fromVec(a.toVec() * b.toVec());
}
template <RgbColor C>
constexpr C operator*(C color, float factor) {
    return C::fromVec(color.toVec() * factor);
}
template <RgbColor C>
constexpr C operator*(float factor, C color) {
    return color * factor;
}
template <RgbColor C>
constexpr C lerp(C from, C to, float t) {
    return from + (to - from) * t;
}
template <RgbColor C>
constexpr C saturate(C color) {
    return C::fromVec(clamp(color.toVec(), 0, 1));
}

/// Rounds to a byte without clamping: only the low eight bits count.
constexpr uint32_t packColorChannel(float channel) {
    return uint32_t(int32_t(channel * 255 + 0.5f)) & 0xFF;
}

/// Red in the low byte and alpha in the high one. Channels must be within 0 to 1; see `saturate`.
constexpr uint32_t packColorRGBA8(color4 color) {
    return packColorChannel(color.r) | packColorChannel(color.g) << 8 | packColorChannel(color.b) << 16 |
           packColorChannel(color.a) << 24;
}

constexpr color4 unpackColorRGBA8(uint32_t word) {
    return color4::fromBytes(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

/// The transfer curve of IEC 61966-2-1. Alpha passes unchanged.
[[nodiscard]] float srgbToLinear(float channel);
[[nodiscard]] color3 srgbToLinear(color3 color);
[[nodiscard]] color4 srgbToLinear(color4 color);
[[nodiscard]] float linearToSrgb(float channel);
[[nodiscard]] color3 linearToSrgb(color3 color);
[[nodiscard]] color4 linearToSrgb(color4 color);

/// The channels weighted by the Rec. 709 primaries' share of white: of a linear colour, its relative luminance.
constexpr float luminance(color3 color) {
    return 0.2126f * color.r + 0.7152f * color.g + 0.0722f * color.b;
}

/// A hue above 1 gives black.
color3 hsvToRgb(hsvcolor color);
hsvcolor rgbToHsv(color3 color);

/// A colour between cyan and violet that is the same for an id in every run.
color4 debugColorFromId(uint64_t id, float alpha);

} // namespace morvane
