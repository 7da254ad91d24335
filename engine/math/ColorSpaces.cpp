/*
 * Converts between RGB and video, cylindrical and CIE colour spaces. Inputs and outputs are single
 * precision while the arithmetic runs mostly in double; a few steps round to float in between, and
 * moving those roundings can change the last digits of a result. The video spaces and linear RGB
 * share one type of weights plus offset, HSV and HSL share the hue helpers, and LCh goes through
 * Lab. The white of XYZ is at Y = 1 for Lab and Luv, and hues are in degrees.
 */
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
    // Inverting the same weights that encode uses means decoding undoes them up to rounding,
    // without a second table to keep in step.
    Vec3 decode(Vec3 color) const { return Vec3(inverse(weights) * (Vec3d(color) - offset)); }
};

constexpr Vec3d kLuma{0.299, 0.587, 0.114};
constexpr Vec3d kBlueDifference{-0.1687367, -0.331264, 0.5};
constexpr Vec3d kRedDifference{0.5, -0.418688, -0.081312};

constexpr AffineSpace kYuv{kLuma, {-0.147, -0.289, 0.436}, {0.615, -0.515, -0.100}};
// For RGB from 0 to 1 the first row sums to 219, which places white at 16 + 219 = 235.
constexpr AffineSpace kYcbcr{
    {65.481, 128.553, 24.966}, {-37.797, -74.203, 112}, {112, -93.786, -18.214}, {16, 128, 128}};
// Serves decoding only; rgbToJpegYcbcr encodes with kYpbpr and adds the offsets itself.
constexpr AffineSpace kJpegYcbcr{kLuma, kBlueDifference, kRedDifference, {0, 0.5, 0.5}};
constexpr AffineSpace kYpbpr{kLuma, kBlueDifference, kRedDifference};
constexpr AffineSpace kYdbdr{kLuma, {-0.450, -0.883, 1.333}, {-1.333, 1.116, 0.217}};
constexpr AffineSpace kYiq{kLuma, {0.595716, -0.274453, -0.321263}, {0.211456, -0.522591, 0.311135}};
constexpr AffineSpace kLinearRgbOfXyz{{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};

constexpr Vec3d kD65White{0.950456, 1, 1.088754};
/// The chromaticity (u', v') of that white.
constexpr Vec2d kWhiteChromaticity{0.19783940212891712, 0.46834220078579497};
/// Where the cube root of the L* curve meets its straight toe, before and after compression.
constexpr double kCompressedKnee = 0.20689655172413793;
// Below this value a straight line replaces the cube root, whose slope grows without bound towards
// zero. The two pieces meet: 7.787 * 0.008856 + 0.13793 = 0.2069, the compressed knee.
constexpr double kLinearKnee = 0.008856451679035631;
constexpr double kToeOffset = 0.13793103448275862;
constexpr double kToeSlope = 7.787037037037037;
constexpr double kInverseToeSlope = 0.12841854934601665;
constexpr double kCubeRoot = 0.333333333333333;

double compressLightness(double t) {
    return t >= kLinearKnee ? std::pow(t, kCubeRoot) : kToeSlope * t + kToeOffset;
}
double expandLightness(double t) {
    return t >= kCompressedKnee ? t * t * t : (t - kToeOffset) * kInverseToeSlope;
}

/// The CIE 1976 chromaticity (u', v').
Vec2d chromaticity(Vec3d xyz) {
    // Among non-negative XYZ only black has a zero sum, and it gets (0, 0) instead of a division
    // by zero.
    const double sum = xyz.x + 15 * xyz.y + 3 * xyz.z;
    return sum > 0 ? Vec2d(4 * xyz.x / sum, 9 * xyz.y / sum) : Vec2d();
}

double srgbChannelToLinear(double channel) {
    // This knee is the image of the one in linearChannelToSrgb, 0.0031306684 * 12.92 = 0.0404482,
    // so both directions change branch at the same colour.
    return channel <= 0.0404482362771076 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
double linearChannelToSrgb(double channel) {
    return channel <= 0.0031306684425005883 ? 12.92 * channel : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

/// The hue in degrees of a colour whose largest component is `highest` and whose range is `chroma`, which is positive.
double hueDegrees(Vec3d rgb, double highest, double chroma) {
    const auto [r, g, b] = rgb;
    double sixths = 0;
    // The largest component was copied unchanged, so exact comparison finds it; ties go to red,
    // then green. Adding 6 where g < b keeps purplish reds positive: -0.5 becomes 5.5, or 330
    // degrees.
    if (highest == r)
        sixths = (g - b) / chroma + (g < b ? 6 : 0);
    else if (highest == g)
        sixths = (b - r) / chroma + 2;
    else
        sixths = (r - g) / chroma + 4;
    return sixths * 60;
}

/// The colour of a hue in degrees with the given chroma, lifted by `lowest`. A hue that is not a number gives black.
Vec3 rgbFromHueAndChroma(double hue, double chroma, double lowest) {
    // The floor wraps hues from outside one turn, so -30 becomes 330 and sector 5.5.
    const double sector = (hue - 360 * std::floor(hue / 360)) / 60;
    const double second = chroma * (1 - std::abs(sector - 2 * std::floor(sector / 2) - 1));
    const double top = lowest + chroma;
    const double middle = lowest + second;
    // Converting NaN to int would be undefined, so -1 replaces it and reaches the default.
    switch (static_cast<int>(std::isfinite(sector) ? std::floor(sector) : -1)) {
        case 0: return Vec3(Vec3d(top, middle, lowest));
        case 1: return Vec3(Vec3d(middle, top, lowest));
        case 2: return Vec3(Vec3d(lowest, top, middle));
        case 3: return Vec3(Vec3d(lowest, middle, top));
        case 4: return Vec3(Vec3d(middle, lowest, top));
        case 5: return Vec3(Vec3d(top, lowest, middle));
        default: return {};
    }
}

// The widest range that components from 0 to 1 can have at this lightness: at 0.75 the top is 1
// and the bottom 0.5, hence 0.5.
double widestChroma(double lightness) {
    return lightness <= 0.5 ? 2 * lightness : 2 - 2 * lightness;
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
    // The offsets are added in single precision.
    return kYpbpr.encode(rgb) + Vec3(0, 0.5f, 0.5f);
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
    const Vec3d color(rgb);
    const double highest = maxComponent(color);
    const double chroma = highest - minComponent(color);
    // Greys have no hue, and the negated test sends a NaN chroma the same way.
    if (!(chroma > 0)) return Vec3(Vec3d(0, 0, highest));
    return Vec3(Vec3d(hueDegrees(color, highest, chroma), chroma / highest, highest));
}

Vec3 hsvDegToRgb(Vec3 hsv) {
    const auto [hue, saturation, value] = Vec3d(hsv);
    const double chroma = saturation * value;
    return rgbFromHueAndChroma(hue, chroma, value - chroma);
}

Vec3 rgbToHsl(Vec3 rgb) {
    const Vec3d color(rgb);
    const double highest = maxComponent(color);
    const double lowest = minComponent(color);
    const double lightness = (highest + lowest) / 2;
    const double chroma = highest - lowest;
    if (!(chroma > 0)) return Vec3(Vec3d(0, 0, lightness));
    // (1, 0.5, 0.5) has lightness 0.75 and chroma 0.5, the widest there, so its saturation is 1,
    // while rgbToHsvDeg gives it 0.5.
    return Vec3(Vec3d(hueDegrees(color, highest, chroma), chroma / widestChroma(lightness), lightness));
}

Vec3 hslToRgb(Vec3 hsl) {
    const auto [hue, saturation, lightness] = Vec3d(hsl);
    const double chroma = widestChroma(lightness) * saturation;
    // Lightness is the middle of the range, so the smallest component lies half a chroma below it.
    return rgbFromHueAndChroma(hue, chroma, lightness - chroma / 2);
}

Vec3 rgbToHsi(Vec3 rgb) {
    constexpr double kHalfRootThree = 0.866025403784439;
    constexpr double kDegreesPerRadian = 57.29577951308232;
    const auto [r, g, b] = Vec3d(rgb);
    const double intensity = (r + g + b) / 3;
    if (!(intensity > 0)) return Vec3(Vec3d(0, 0, intensity));
    const double saturation = 1 - std::min(std::min(r, g), b) / intensity;
    // Both arguments of the angle are rounded to single precision first.
    double hue = std::atan2(double(float((g - b) * kHalfRootThree)), double(float((2 * r - g - b) / 2)));
    hue *= kDegreesPerRadian;
    if (hue < 0) hue += 360;
    return Vec3(Vec3d(hue, saturation, intensity));
}

Vec3 hsiToRgb(Vec3 hsi) {
    constexpr double kThirdTurn = 120;
    constexpr double kRadiansPerDegree = std::numbers::pi / 180;
    const auto [hue, saturation, intensity] = Vec3d(hsi);
    const double wrapped = hue - 360 * std::floor(hue / 360);
    const int leading = wrapped < kThirdTurn ? 0 : wrapped < 2 * kThirdTurn ? 1 : 2;
    const double angle = (wrapped - kThirdTurn * leading) * kRadiansPerDegree;
    // The angle runs from 0 to 120 degrees within a third, so the divisor is the cosine of at most
    // 60 degrees and stays at about 0.5 or more.
    const double highest = intensity * (1 + saturation * std::cos(angle) / std::cos(std::numbers::pi / 3 - angle));
    const double lowest = (1 - saturation) * intensity;

    Vec3d rgb;
    rgb[leading] = highest;
    rgb[(leading + 2) % 3] = lowest;
    // The last component restores the sum of 3 * intensity. Hue 120 with saturation 1 and
    // intensity 1/3 gives 1 in green and 0 in the others.
    rgb[(leading + 1) % 3] = 3 * intensity - highest - lowest;
    return Vec3(rgb);
}

Vec3 srgbToXyz(Vec3 srgb) {
    // The linear values are rounded to single precision before the matrix takes them.
    return kLinearRgbOfXyz.decode(Vec3(mapComponents(Vec3d(srgb), srgbChannelToLinear)));
}

Vec3 xyzToSrgbClipped(Vec3 xyz) {
    Vec3 rgb = kLinearRgbOfXyz.encode(xyz);
    if (const float lowest = minComponent(rgb); lowest < 0) rgb = clamp(rgb + lowest, 0, 1);
    return Vec3(mapComponents(Vec3d(rgb), linearChannelToSrgb));
}

Vec3 xyzToLab(Vec3 xyz) {
    // Each compressed component is rounded to single precision before the three are combined.
    const Vec3d f(Vec3(mapComponents(Vec3d(xyz) / kD65White, compressLightness)));
    // White has all three at 1, which gives a lightness of 100 and no colour; black has 16/116 =
    // 0.13793, which gives a lightness of 0.
    return Vec3(Vec3d(116 * f.y - 16, 500 * (f.x - f.y), 200 * (f.y - f.z)));
}

Vec3 labToXyz(Vec3 lab) {
    // The lightness alone gives f.y; the other two components are offsets from it, hence the 0 in
    // the middle.
    const Vec3d f = Vec3d(lab.y / 500.0, 0, lab.z / -200.0) + (lab.x + 16.0) / 116;
    return Vec3(mapComponents(f, expandLightness) * kD65White);
}

Vec3 xyzToLuv(Vec3 xyz) {
    const double lightness = 116 * compressLightness(xyz.y) - 16;
    const Vec2d uv = chromaticity(Vec3d(xyz));
    return Vec3(Vec3d(lightness, 13 * lightness * (uv.x - kWhiteChromaticity.x),
                      13 * lightness * (uv.y - kWhiteChromaticity.y)));
}

Vec3 luvToXyz(Vec3 luv) {
    const double lightness = luv.x;
    const double Y = expandLightness((lightness + 16) / 116);
    Vec2d uv(luv.y, luv.z);
    // Zero lightness would divide by zero. Y then comes out at about zero and scales X and Z down
    // with it.
    if (lightness != 0) uv /= lightness;
    const double u = uv.x / 13 + kWhiteChromaticity.x;
    const double v = uv.y / 13 + kWhiteChromaticity.y;
    // Solves the two chromaticity formulas for X and Z with Y known.
    return Vec3(Vec3d(Y * 9 * u / (4 * v), Y, Y * ((3 - 0.75 * u) / v - 5)));
}

Vec3 xyzToLch(Vec3 xyz) {
    const auto [lightness, a, b] = Vec3d(xyzToLab(xyz));
    double hue = std::atan2(b, a) * 180 / std::numbers::pi;
    if (hue < 0) hue += 360;
    return Vec3(Vec3d(lightness, std::sqrt(a * a + b * b), hue));
}

Vec3 lchToXyz(Vec3 lch) {
    const auto [lightness, chroma, hue] = Vec3d(lch);
    const double angle = hue * std::numbers::pi / 180;
    return labToXyz(Vec3(Vec3d(lightness, chroma * std::cos(angle), chroma * std::sin(angle))));
}

Vec3 xyzToCat02Lms(Vec3 xyz) {
    return Vec3(kCat02LmsFromXyz * Vec3d(xyz));
}
Vec3 cat02LmsToXyz(Vec3 lms) {
    // Inverts the matrix itself rather than relying on a rounded inverse, so it stays in step with
    // xyzToCat02Lms.
    return Vec3(inverse(kCat02LmsFromXyz) * Vec3d(lms));
}

} // namespace morvane
