#pragma once

#include "engine/math/Vec.h"

/// Conversions between colour spaces, with the components in the order of each space's name. RGB is nominally 0 to 1,
/// XYZ has its white at Y = 1, L* runs to 100 and hues are in degrees.
namespace morvane {

Vec3 rgbToYuv(Vec3 rgb);
Vec3 yuvToRgb(Vec3 yuv);
/// Studio range: luma from 16 to 235 and chroma from 16 to 240.
Vec3 rgbToYcbcr(Vec3 rgb);
Vec3 ycbcrToRgb(Vec3 ycbcr);
Vec3 rgbToJpegYcbcr(Vec3 rgb);
Vec3 jpegYcbcrToRgb(Vec3 ycbcr);
Vec3 rgbToYpbpr(Vec3 rgb);
Vec3 ypbprToRgb(Vec3 ypbpr);
Vec3 rgbToYdbdr(Vec3 rgb);
Vec3 ydbdrToRgb(Vec3 ydbdr);
Vec3 rgbToYiq(Vec3 rgb);
Vec3 yiqToRgb(Vec3 yiq);

Vec3 rgbToHsvDeg(Vec3 rgb);
Vec3 hsvDegToRgb(Vec3 hsv);
Vec3 rgbToHsl(Vec3 rgb);
Vec3 hslToRgb(Vec3 hsl);
Vec3 rgbToHsi(Vec3 rgb);
Vec3 hsiToRgb(Vec3 hsi);

Vec3 srgbToXyz(Vec3 srgb);
/// Brings a colour with a negative channel into gamut; one that is only too bright stays above 1.
Vec3 xyzToSrgbClipped(Vec3 xyz);
Vec3 xyzToLab(Vec3 xyz);
Vec3 labToXyz(Vec3 lab);
Vec3 xyzToLuv(Vec3 xyz);
Vec3 luvToXyz(Vec3 luv);
Vec3 xyzToLch(Vec3 xyz);
Vec3 lchToXyz(Vec3 lch);
Vec3 xyzToCat02Lms(Vec3 xyz);
Vec3 cat02LmsToXyz(Vec3 lms);

inline Vec3 srgbToLab(Vec3 srgb) {
    return xyzToLab(srgbToXyz(srgb));
}
inline Vec3 srgbToLuv(Vec3 srgb) {
    return xyzToLuv(srgbToXyz(srgb));
}
inline Vec3 srgbToLch(Vec3 srgb) {
    return xyzToLch(srgbToXyz(srgb));
}
inline Vec3 srgbToCat02Lms(Vec3 srgb) {
    return xyzToCat02Lms(srgbToXyz(srgb));
}
inline Vec3 labToSrgb(Vec3 lab) {
    return xyzToSrgbClipped(labToXyz(lab));
}
inline Vec3 luvToSrgb(Vec3 luv) {
    return xyzToSrgbClipped(luvToXyz(luv));
}
inline Vec3 lchToSrgb(Vec3 lch) {
    return xyzToSrgbClipped(lchToXyz(lch));
}
inline Vec3 cat02LmsToSrgb(Vec3 lms) {
    return xyzToSrgbClipped(cat02LmsToXyz(lms));
}

} // namespace morvane
