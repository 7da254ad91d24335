/*
 * Checks the path parser and the stroker against areas known from geometry, then loads the real
 * icons and checks that each stays in its box, has ink and differs from the others.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/math/Scalar.h"
#include "generators/icons/outlines/IconOutlines.h"

namespace morvane::icons {
namespace {

/// Green's theorem, which is exact for quadratic curves.
float areaOf(const std::vector<Contour>& contours) {
    const auto wedge = [](Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; };
    float area = 0;
    for (const Contour& contour : contours)
        for (const auto& [from, control, to] : contour)
            area += (2 * wedge(from, control) + 2 * wedge(control, to) + wedge(from, to)) / 6;
    return std::abs(area);
}

TEST(IconOutlines, PathsAndStrokesEncloseTheirAnalyticAreas) {
    EXPECT_NEAR(areaOf(parseSvgPath("M1,1 5 1v3H1z")), 12, 1e-4);
    // Three quarters of a circle of radius 2, closed through its centre: 3/4 of 4 pi.
    EXPECT_NEAR(areaOf(parseSvgPath("M2 0a2 2 0 1 1-2-2v2z")), 3 * kPi, 0.02);
    // Flags may run into the next number, so 010 reads as 0, 1, 0. The radii .3 and .1 are too
    // short to span 6 and grow to 3 and 1, completing the ellipse.
    EXPECT_NEAR(areaOf(parseSvgPath("M0-3a3 1 90 010 6 .3.1 90 010-6z")), 3 * kPi, 0.02);
    EXPECT_NEAR(areaOf(parseSvgPath("M0 0C1 2 2 2 3 2S5 2 6 0z")), 9, 0.05);
    EXPECT_NEAR(areaOf(stroke(parseSvgPath("M0 0h10"), 2)), 20 + kPi, 0.02);
    EXPECT_THROW(parseSvgPath("M0 0L1"), std::runtime_error);
}

TEST(IconOutlines, EveryIconHasItsOwnInkInsideItsBox) {
    std::map<float, std::string> seen;
    for (const auto& [name, layers] : loadIconOutlines()) {
        float ink = 0, fingerprint = 0;
        for (const Layer& layer : layers) {
            for (const Contour& contour : layer.contours) {
                // Each contour counts as positive here, so holes add ink instead of removing it.
                ink += areaOf({contour});
                for (const Curve& curve : contour) {
                    EXPECT_LE(maxComponent(abs(curve.to - Vec2(0.5f))), 0.52f) << name;
                    fingerprint += std::sin(17 * curve.to.x + 31 * curve.to.y);
                }
            }
        }
        EXPECT_EQ(ink > 0.02f, name != "Blank") << name;
        // emplace keeps an existing entry, so a repeated fingerprint yields the earlier icon's
        // name and fails the comparison.
        EXPECT_EQ(seen.emplace(fingerprint, name).first->second, name);
    }
}

} // namespace
} // namespace morvane::icons
