#include "engine/math/ColorSpaces.h"

#include "engine/math/Cam02.h"
#include "engine/math/Color.h"

#include <numbers>

namespace morvane {
namespace {

/// A space whose components are weighted sums of another's, plus offsets.
struct AffineSpace {
    Mat3d weights;
    Vec3d offset;

    constexpr AffineSpace(Vec3d first, Vec3d second, Vec3d third, Vec3d offset = {})
        : weights(transpose(Mat3d{first, second, third})), offset(offset) {}

    Vec3 encode(Vec3 color) const { return Vec3(weights * Vec3d(color) + offset); }
    Vec3 decode(Vec3 color) const { return Vec3(inverse(weights) * (Vec3d(color) - offset)); }
};

constexpr Vec3d kLuma{0.299, 0.587, 0.114};
constexpr Vec3d kBlueDifference{-0.1687367, -0.331264, 0.5};
constexpr Vec3d kRedDifference{0.5, -0.418688, -0.081312};

constexpr AffineSpace kYuv{kLuma, {-0.147, -0.289, 0.436}, {0.615, -0.515, -0.100}};
constexpr AffineSpace kYcbcr{
    {65.481, 128.553, 24.966}, {-37.797, -74.203, 112}, {112, -93.786, -18.214}, {16, 128, 128}};
constexpr AffineSpace kJpegYcbcr{kLuma, kBlueDifference, kRedDifference, {0, 0.5, 0.5}};
constexpr AffineSpace kYpbpr{kLuma, kBlueDifference, kRedDifference};
constexpr AffineSpace kYdbdr{kLuma, {-0.450, -0.883, 1.333}, {-1.333, 1.116, 0.217}};
constexpr AffineSpace kYiq{kLuma, {0.595716, -0.274453, -0.321263}, {0.211456, -0.522591, 0.311135}};
constexpr AffineSpace kLinearRgbOfXyz{{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};

constexpr Vec3d kD65White{0.950456, 1, 1.088754};
/// Where the cube root of the L* curve meets its straight toe.
constexpr double kLightnessKnee = 6.0 / 29;
constexpr double kToeOffset = 4.0 / 29;
constexpr double kToeSlope = 1 / (3 * square(kLightnessKnee));

double compressLightness(double t) {
    return t >= kLightnessKnee * square(kLightnessKnee) ? std::cbrt(t) : kToeSlope * t + kToeOffset;
}
double expandLightness(double t) {
    return t >= kLightnessKnee ? t * t * t : (t - kToeOffset) / kToeSlope;
}

/// The CIE 1976 chromaticity (u', v').
constexpr Vec2d chromaticity(Vec3d xyz) {
    const double sum = dot(xyz, Vec3d(1, 15, 3));
    return sum > 0 ? Vec2d(4 * xyz.x, 9 * xyz.y) / sum : Vec2d();
}

float wrapHue(float degrees) {
    return degrees - 360 * std::floor(degrees / 360);
}

Vec3 rgbFromHueAndChroma(float hueDegrees, float chroma, float lowest) {
    if (!std::isfinite(hueDegrees)) return {};
    return hsvToRgb({wrapHue(hueDegrees) / 360, 1, chroma}).toVec() + lowest;
}

float widestChroma(float lightness) {
    return lightness <= 0.5f ? 2 * lightness : 2 - 2 * lightness;
}

} // namespace

Vec3 rgbToYuv(Vec3 rgb) {
    return kYuv.encode(rgb);
}
Vec3 yuvToRgb(Vec3 yuv) {
    return kYuv.decode(yuv);
}
Vec3 rgbToYcbcr(Vec3 rgb) {
    return kYcbcr.encode(rgb);
}
Vec3 ycbcrToRgb(Vec3 ycbcr) {
    return kYcbcr.decode(ycbcr);
}
Vec3 rgbToJpegYcbcr(Vec3 rgb) {
    return kJpegYcbcr.encode(rgb);
}
Vec3 jpegYcbcrToRgb(Vec3 ycbcr) {
    return kJpegYcbcr.decode(ycbcr);
}
Vec3 rgbToYpbpr(Vec3 rgb) {
    return kYpbpr.encode(rgb);
}
Vec3 ypbprToRgb(Vec3 ypbpr) {
    return kYpbpr.decode(ypbpr);
}
Vec3 rgbToYdbdr(Vec3 rgb) {
    return kYdbdr.encode(rgb);
}
Vec3 ydbdrToRgb(Vec3 ydbdr) {
    return kYdbdr.decode(ydbdr);
}
Vec3 rgbToYiq(Vec3 rgb) {
    return kYiq.encode(rgb);
}
Vec3 yiqToRgb(Vec3 yiq) {
    return kYiq.decode(yiq);
}

Vec3 rgbToHsvDeg(Vec3 rgb) {
    const hsvcolor hsv = rgbToHsv(color3::fromVec(rgb));
    return {hsv.hue * 360, hsv.saturation, hsv.value};
}

Vec3 hsvDegToRgb(Vec3 hsv) {
    const auto [hue, saturation, value] = hsv;
    return rgbFromHueAndChroma(hue, saturation * value, value - saturation * value);
}

Vec3 rgbToHsl(Vec3 rgb) {
    const float lightness = (maxComponent(rgb) + minComponent(rgb)) / 2;
    const float chroma = maxComponent(rgb) - minComponent(rgb);
    return {rgbToHsvDeg(rgb).x, chroma > 0 ? chroma / widestChroma(lightness) : 0, lightness};
}

Vec3 hslToRgb(Vec3 hsl) {
    const auto [hue, saturation, lightness] = hsl;
    const float chroma = widestChroma(lightness) * saturation;
    return rgbFromHueAndChroma(hue, chroma, lightness - chroma / 2);
}

Vec3 rgbToHsi(Vec3 rgb) {
    const float intensity = componentSum(rgb) / 3;
    if (intensity <= 0) return {0, 0, intensity};
    const float hue = toDegrees(std::atan2((rgb.y - rgb.z) * std::numbers::sqrt3_v<float>, 2 * rgb.x - rgb.y - rgb.z));
    return {wrapHue(hue), 1 - minComponent(rgb) / intensity, intensity};
}

Vec3 hsiToRgb(Vec3 hsi) {
    constexpr float kThirdTurn = 120;
    const auto [hue, saturation, intensity] = hsi;
    const float wrapped = wrapHue(hue);
    const int leading = wrapped < kThirdTurn ? 0 : wrapped < 2 * kThirdTurn ? 1 : 2;
    const float angle = toRadians(wrapped - kThirdTurn * float(leading));
    const float highest = intensity * (1 + saturation * std::cos(angle) / std::cos(kPi / 3 - angle));
    const float lowest = intensity * (1 - saturation);

    Vec3 rgb;
    rgb[leading] = highest;
    rgb[(leading + 1) % 3] = 3 * intensity - highest - lowest;
    rgb[(leading + 2) % 3] = lowest;
    return rgb;
}

Vec3 srgbToXyz(Vec3 srgb) {
    return kLinearRgbOfXyz.decode(srgbToLinear(color3::fromVec(srgb)).toVec());
}

Vec3 xyzToSrgbClipped(Vec3 xyz) {
    Vec3 rgb = kLinearRgbOfXyz.encode(xyz);
    if (const float lowest = minComponent(rgb); lowest < 0) rgb = clamp(rgb + lowest, 0, 1);
    return linearToSrgb(color3::fromVec(rgb)).toVec();
}

Vec3 xyzToLab(Vec3 xyz) {
    // Each compressed component is rounded to single precision before the three are combined.
    const Vec3d f(Vec3(mapComponents(Vec3d(xyz) / kD65White, compressLightness)));
    return Vec3(Vec3d(116 * f.y - 16, 500 * (f.x - f.y), 200 * (f.y - f.z)));
}

Vec3 labToXyz(Vec3 lab) {
    const Vec3d f = Vec3d(lab.y / 500.0, 0, lab.z / -200.0) + (lab.x + 16.0) / 116;
    return Vec3(mapComponents(f, expandLightness) * kD65White);
}

Vec3 xyzToLuv(Vec3 xyz) {
    const double lightness = 116 * compressLightness(xyz.y) - 16;
    const Vec2d uv = (chromaticity(Vec3d(xyz)) - chromaticity(kD65White)) * (13 * lightness);
    return Vec3(Vec3d(lightness, uv.x, uv.y));
}

Vec3 luvToXyz(Vec3 luv) {
    const double lightness = luv.x;
    const auto [u, v] = Vec2d(luv.y, luv.z) / (13 * (lightness != 0 ? lightness : 1)) + chromaticity(kD65White);
    return Vec3(Vec3d(9 * u / (4 * v), 1, (3 - 0.75 * u) / v - 5) * expandLightness((lightness + 16) / 116));
}

Vec3 xyzToLch(Vec3 xyz) {
    const auto [lightness, a, b] = xyzToLab(xyz);
    return {lightness, std::hypot(a, b), wrapHue(toDegrees(std::atan2(b, a)))};
}

Vec3 lchToXyz(Vec3 lch) {
    const auto [lightness, chroma, hue] = lch;
    return labToXyz({lightness, chroma * std::cos(toRadians(hue)), chroma * std::sin(toRadians(hue))});
}

Vec3 xyzToCat02Lms(Vec3 xyz) {
    return Vec3(kCat02LmsFromXyz * Vec3d(xyz));
}
Vec3 cat02LmsToXyz(Vec3 lms) {
    return Vec3(inverse(kCat02LmsFromXyz) * Vec3d(lms));
}

} // namespace morvane
