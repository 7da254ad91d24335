/*
 * Tessellates Bézier patches and checks the resulting vertices, curve derivatives and triangle
 * indices against shapes with known answers. Vertices lie in Morton order, so the tests look them
 * up through `mortonEncode2D` and not by row and column.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/math/BezierPatch.h"
#include "engine/math/Morton.h"
#include "engine/math/testing/MathAssertions.h"

namespace morvane {
namespace {

// Sixteen points a side make fifteen cells, hence the divisions by 15. A square with a power of
// two as its side also lets the Morton codes fill 0 to 255 without gaps.
constexpr Vec2u kGrid = {16, 16};

struct Tessellated {
    std::vector<Vec3> positions = std::vector<Vec3>(kGrid.x * kGrid.y);
    std::vector<Vec3> normals = std::vector<Vec3>(kGrid.x * kGrid.y);
    std::vector<Vec2> texcoords = std::vector<Vec2>(kGrid.x * kGrid.y);

    explicit Tessellated(const BezierPatch& patch) {
        tessellateBezierPatch(patch, kGrid, {positions, normals, texcoords});
    }
};

TEST(BezierPatch, AFlatPatchIsThePlaneWithItsNormalUp) {
    BezierPatch flat;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            flat.points[i][j] = {static_cast<float>(i), static_cast<float>(j), 0};
    }
    // Evenly spaced control points make the patch linear, so position is three times the
    // parameters.
    const Tessellated grid(flat);
    for (uint32_t y = 0; y < kGrid.y; ++y) {
        for (uint32_t x = 0; x < kGrid.x; ++x) {
            const uint32_t index = mortonEncode2D(x, y);
            const Vec2 st = {x / 15.0f, y / 15.0f};
            EXPECT_TRUE(isNear(grid.normals[index], Vec3::unitZ(), 1e-5f));
            EXPECT_TRUE(isNear(grid.positions[index], Vec3(3 * st.x, 3 * st.y, 0), 1e-5f));
            EXPECT_EQ(grid.texcoords[index], st);
        }
    }
}

TEST(BezierPatch, AnApexStillHasNormalsAndCurvesMatchTheirDerivatives) {
    // A quarter of a cone: the first row of points meets in its apex.
    BezierPatch cone;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The angles are 0, 0.5, 1 and 1.5 radians. For i = 0 the radius is 0, so four control
            // points coincide at (0, 0, 1) and the derivative along that row vanishes, leaving no
            // cross product for a normal.
            const float angle = j / 3.0f * 1.5f;
            cone.points[i][j] = Vec3(std::cos(angle), std::sin(angle), 0) * (i / 3.0f) + Vec3(0, 0, 1 - i / 3.0f);
        }
    }
    const Tessellated grid(cone);
    for (const Vec3& normal : grid.normals)
        EXPECT_NEAR(length(normal), 1, 1e-4f);
    // On the side of the rest of the cone, along every row.
    for (uint32_t y = 0; y < kGrid.y; ++y)
        EXPECT_GT(dot(grid.normals[mortonEncode2D(0, y)], grid.normals[mortonEncode2D(1, y)]), 0.5f) << y;

    const BezierCurve curve = bezierPatchCurve(cone, PatchDirection::AlongS, 0.4f);
    const float h = 1e-3f;
    const Vec3 slope =
        (evalBezierCurve(curve, 0.5f + h).position - evalBezierCurve(curve, 0.5f - h).position) / (2 * h);
    EXPECT_TRUE(isNear(evalBezierCurve(curve, 0.5f).derivative, slope, 1e-2f));
}

TEST(BezierPatch, TheGridsTrianglesCoverEveryCellTwice) {
    std::vector<uint32_t> indices(6 * 15 * 15);
    EXPECT_EQ(bezierGridIndices(kGrid, indices), 1350u);
    // Indices are Morton codes too: 0, 1 and 3 are the points (0, 0), (1, 0) and (1, 1).
    EXPECT_EQ((std::vector<uint32_t>(indices.begin(), indices.begin() + 3)), (std::vector<uint32_t>{0, 1, 3}));
}

} // namespace
} // namespace morvane
