#include <gtest/gtest.h>

#include <cmath>

#include "sculpt/kernels/SdFunction.h"

namespace morvane {
namespace {

using enum SdFuncType;

void expectParameters(const SdShape& shape, std::initializer_list<float> expected) {
    size_t index = 0;
    for (const float value : expected) {
        EXPECT_NEAR(shape.params[index], value, 1e-5) << "parameter " << index;
        ++index;
    }
    for (; index < shape.params.size(); ++index)
        EXPECT_EQ(shape.params[index], 0) << "parameter " << index;
}

TEST(ShapeDescriptors, AnyEdgeOrWallTreatmentMakesABoxTheGeneralCuboid) {
    const struct {
        PrismFeatures features;
        SdFuncType kind;
    } cases[] = {
        {{}, RoundedCuboid},
        {{.taper = 0.1f}, Cuboid},
        {{.round = 0.1f}, Cuboid},
        {{.fillet = 0.1f}, Cuboid},
        {{.chamfer = 0.1f}, Cuboid},
        // Too thin to be a shell, yet of the hollow kind.
        {{.thickness = 0.01f}, HollowCuboid},
    };
    for (const auto& [features, kind] : cases)
        EXPECT_EQ(SdFunction::makeCuboid({2, 4, 3}, features).func, kind) << int(kind);
    expectParameters(SdFunction::makeCuboid({2, 4, 3}), {2, 4, 3, 0});
    // A rounding of a fifth of the shorter half extent comes off both sides; the solid wall is the whole width.
    expectParameters(SdFunction::makeCuboid({2, 4, 3}, {.round = 0.2f}), {1.6f, 3.6f, 3, 4, 0, 0.4f, 0, 0});
}

TEST(ShapeDescriptors, APrismsTriangleAndPolygonCarryTheirInradiusAndApothem) {
    // Base from (-2, -1.5) to (2, -1.5), apex (1, 1.5): sides 4, 3 sqrt(2) and sqrt(10), area 6.
    const float inradius = 6 / ((4 + 3 * std::sqrt(2.0f) + std::sqrt(10.0f)) / 2), corner = 0.5f * inradius;
    const float x = 2 - corner, y = 1.5f - corner;
    const SdFunction prism = SdFunction::makeTrianglePrism({2, 1.5f, 1}, 0.25f, {.round = 0.5f});
    EXPECT_EQ(prism.func, TrianglePrism);
    expectParameters(prism, {-x, y, 0.5f * x, -y, x, y, 1, 2 * inradius, 0, corner, 0, 0});
    EXPECT_EQ(prism.boundMax, Vec3(2, 1.5f, 1));

    const float apothem = std::cos(kPi / 4);
    const SdFunction square = SdFunction::makeNgonPrism(1, 1, 4, {.round = 0.2f});
    EXPECT_EQ(square.func, Ngon);
    expectParameters(square, {1 - 0.2f * apothem, 1, 2 * apothem, 0, 0.2f * apothem, 0, 0, 4});
    EXPECT_EQ(SdFunction::makeNgonPrism(1, 1, 4, {.thickness = 0.5f}).func, HollowNgon);
}

} // namespace
} // namespace morvane
