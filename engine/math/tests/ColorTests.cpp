/*
 * Checks colour packing, the sRGB curve, colour space conversions and the CIECAM02 appearance
 * model, against known values and by converting there and back. Several tests compare floats
 * exactly or nearly so, because they pin where a formula works in double precision and where it
 * rounds to single. A rewrite that is just as accurate but rounds elsewhere can therefore fail
 * them.
 */
#include "engine/math/Cam02.h"
#include "engine/math/Color.h"
#include "engine/math/ColorSpaces.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/math/testing/RandomGeometry.h"

namespace morvane {
namespace {

TEST(Colors, EveryByteSurvivesLinearLight) {
    // Red is in the lowest byte and an opaque alpha in the highest. Half of 255 is 127.5, which
    // rounds up to 0x80.
    EXPECT_EQ(packColorRGBA8(color3{1, 0.5f, 0}), 0xFF0080FF);
    // 0.04 lies on the straight piece of the sRGB curve near black, where the conversion is a
    // division by 12.92.
    EXPECT_EQ(srgbToLinear(color3{0, 0.04f, 1}), (color3{0, 0.04f / 12.92f, 1}));
    EXPECT_EQ(linearToSrgb(1), 1);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.214041, 1e-6);
    // The multiplication copies the byte into all four channels, so 0x80 becomes 0x80808080 and
    // alpha makes the trip as well.
    for (uint32_t byte = 0; byte < 256; ++byte)
        EXPECT_EQ(packColorRGBA8(linearToSrgb(srgbToLinear(unpackColorRGBA8(byte * 0x01010101)))), byte * 0x01010101);
}

TEST(Colors, HuesRunOnceRoundTheWheel) {
    // Hue runs from 0 to 1 here, and 1 is red again. Beyond that, as at 1.5, the result is the
    // default colour, whereas the version in degrees wraps: -30 is taken as 330.
    EXPECT_EQ(hsvToRgb({1, 1, 1}), (color3{1, 0, 0}));
    EXPECT_EQ(hsvToRgb({1.5f, 1, 1}), color3());
    EXPECT_EQ(rgbToHsv({0, 0, 1}), (hsvcolor{4.0f / 6, 1, 1}));
    EXPECT_EQ(rgbToHsv({}), hsvcolor());
    EXPECT_TRUE(isNear(hsvDegToRgb({-30, 1, 1}), {1, 0, 0.5f}));
    for (uint64_t id = 0; id < 50; ++id)
        EXPECT_NEAR(rgbToHsv(debugColorFromId(id, 1).rgb()).hue, 0.625, 0.126);
}

TEST(ColorSpaces, MatchKnownValuesAndInvert) {
    const Vec3 red(1, 0, 0), rust(0.8f, 0.3f, 0.1f), white(1);
    // Each row holds a conversion, its inverse and one known pair. The row for Luv uses black,
    // whose chromaticity would be a division by zero; its value for red is checked after the loop
    // with a wider tolerance.
    const struct {
        Vec3 (*forward)(Vec3);
        Vec3 (*backward)(Vec3);
        Vec3 rgb, expected;
    } spaces[] = {
        {rgbToYuv, yuvToRgb, rust, {0.4267f, -0.1607f, 0.3275f}},
        {rgbToYcbcr, ycbcrToRgb, white, {235, 128, 128}},
        {rgbToJpegYcbcr, jpegYcbcrToRgb, white, {1, 0.5f, 0.5f}},
        {rgbToYpbpr, ypbprToRgb, white, {1, 0, 0}},
        {rgbToYdbdr, ydbdrToRgb, white, {1, 0, 0}},
        {rgbToYiq, yiqToRgb, white, {1, 0, 0}},
        {rgbToHsvDeg, hsvDegToRgb, rust, {17.142857f, 0.875f, 0.8f}},
        {rgbToHsl, hslToRgb, rust, {17.142857f, 0.777778f, 0.45f}},
        {rgbToHsi, hsiToRgb, rust, {16.10212f, 0.75f, 0.4f}},
        {srgbToXyz, xyzToSrgbClipped, white, {0.95047f, 0.99996f, 1.08898f}},
        {srgbToLab, labToSrgb, red, {53.23139f, 80.11624f, 67.2188f}},
        {srgbToLch, lchToSrgb, red, {53.23139f, 104.57999f, 39.9972f}},
        {srgbToLuv, luvToSrgb, {}, {}},
        {srgbToCat02Lms, cat02LmsToSrgb, white, {0.94924f, 1.03532f, 1.08735f}},
    };
    RandomGeometry random;
    for (const auto& [forward, backward, rgb, expected] : spaces) {
        EXPECT_TRUE(isNear(forward(rgb), expected, 5e-4));
        for (int i = 0; i < 100; ++i) {
            // Components run from 0.01 to 0.99, which keeps the round trip clear of the clipping
            // at 0.
            const Vec3 color = random.point(0.49f) + 0.5f;
            ASSERT_TRUE(isNear(backward(forward(color)), color, 1e-4));
        }
    }
    EXPECT_TRUE(isNear(srgbToLuv(red), {53.23f, 175.04f, 37.75f}, 0.05));
    // Clipping works from below only: negative components become 0, while the next line keeps a
    // red of 1.3887.
    EXPECT_TRUE(isNear(xyzToSrgbClipped({0.1f, 0.05f, 0.9f}), {0, 0, 0.8783f}, 1e-4));
    EXPECT_NEAR(xyzToSrgbClipped({0.9f, 0.5f, 0.05f}).x, 1.3887, 1e-4);
}

TEST(ColorSpaces, HuesAreFoundInDoublePrecision) {
    // Colours whose hue, found in single precision, would land a step or two away.
    const struct {
        Vec3 rgb, hsv;
    } cases[] = {
        {{0.23433096706867218f, 0.9956448078155518f, 0.4702635109424591f},
         {138.5941162109375f, 0.7646440267562866f, 0.9956448078155518f}},
        {{0.5231812000274658f, 0.7412518858909607f, 0.6714114546775818f},
         {160.78408813476562f, 0.29419243335723877f, 0.7412518858909607f}},
        {{0.3012676537036896f, 0.031011750921607018f, 0.8655272126197815f},
         {259.43084716796875f, 0.9641700983047485f, 0.8655272126197815f}},
    };
    for (const auto& [rgb, hsv] : cases) {
        EXPECT_EQ(rgbToHsvDeg(rgb), hsv);
        // Both spaces must give the very same hue, so they can't round it differently.
        EXPECT_EQ(rgbToHsl(rgb).x, hsv.x);
    }
}

TEST(ColorSpaces, JpegChromaIsTheAnalogueChromaWithItsOffsetAddedInSinglePrecision) {
    // The JPEG chroma is the analogue one, rounded to single precision, plus one half: adding the half before the
    // rounding would give another float for about one colour in three.
    RandomGeometry random;
    for (int i = 0; i < 2000; ++i) {
        // Maps the cube from -1 to 1 onto colours from 0 to 1.
        const Vec3 rgb = (random.point() + 1) / 2;
        const Vec3 analogue = rgbToYpbpr(rgb);
        EXPECT_EQ(rgbToJpegYcbcr(rgb), Vec3(analogue.x, analogue.y + 0.5f, analogue.z + 0.5f))
            << rgb.x << " " << rgb.y << " " << rgb.z;
    }
}

TEST(ColorSpaces, LabCombinesItsCompressedComponentsInSinglePrecision) {
    // The sRGB white lies a little off the D65 white, and the rounding of the compressed components shows in a and b.
    const struct {
        Vec3 srgb;
        Vec3 lab;
        float tolerance;
    } cases[] = {
        {{1, 1, 1}, {99.99834f, 0.00989f, -0.01659f}, 5e-6f},
        {{1, 0, 0}, {53.23139f, 80.11624f, 67.2188f}, 5e-5f},
    };
    // Near 100 neighbouring floats are about 7.6e-6 apart, so the tolerance of 5e-6 for white
    // leaves its lightness hardly any choice.
    for (const auto& [srgb, lab, tolerance] : cases) {
        const Vec3 found = srgbToLab(srgb);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(found[axis], lab[axis], tolerance) << axis;
    }
}

TEST(Cam02, MatchesTheWorkedExampleOfTheStandard) {
    const Cam02ViewingConditions conditions(98.88, 90, 32.03, 200, 18, 1, 0.69, 1);
    const Cam02Appearance color = xyzToCam02({19.31, 23.93, 10.14}, conditions);
    EXPECT_TRUE(isNear(Vec4d(color.J, color.C, color.h, color.H), {48.0314, 38.7789, 191.0452, 240.8885}, 1e-4));
    EXPECT_TRUE(isNear(cam02ToXyz(color, conditions), {19.3102, 23.9302, 10.1401}, 1e-4));

    const Vec3d grey(19, 20, 21.8);
    // A surround of 1 undoes the default conditions of `xyzToCam02`. With 0 the same appearance
    // comes back darker, its Y falling from 20 to below 15.
    EXPECT_TRUE(isNear(cam02ToXyzWithSurround(xyzToCam02(grey), 1), grey, 1e-3));
    EXPECT_LT(cam02ToXyzWithSurround(xyzToCam02(grey), 0).y, 15);
    EXPECT_NEAR(cam02UcsLightnessToJ(cam02JToUcsLightness(40)), 40, 1e-9);
    EXPECT_NEAR(cam02UcsColorfulnessToM(cam02MToUcsColorfulness(40)), 40, 1e-9);
    // The uniform space's curves to the last bit, as their formulas give them.
    EXPECT_EQ(cam02JToUcsLightness(13.44), 20.88329921029541);
    EXPECT_EQ(cam02MToUcsColorfulness(73.5), 43.1687895200606);
}

TEST(Cam02, ColourfulnessAndChromaDifferByTheLuminanceAdaptation) {
    // The standard's second worked example: a dim room, where colourfulness falls well below chroma.
    const Cam02ViewingConditions dim(95.05, 100, 108.88, 31.83, 20, 1, 0.69, 1);
    const Cam02Appearance color = xyzToCam02({57.06, 43.06, 31.96}, dim);
    EXPECT_NEAR(color.C, 48.57, 0.01);
    // Colourfulness is chroma times the fourth root of the luminance adaptation factor. Here the
    // ratio is about 41.67 / 48.57 = 0.858.
    const double M = cam02ColorfulnessFromChroma(color.C, dim);
    EXPECT_NEAR(M, 41.67, 0.01);
    EXPECT_NEAR(cam02ChromaFromColorfulness(M, dim), color.C, 1e-9);
}

} // namespace
} // namespace morvane
