/*
 * Checks matrices, quaternions and poses, largely against Eigen on random input, and text
 * formatting, Morton codes and point hashes against fixed values. The helpers at the top carry
 * values between the two libraries. RandomGeometry starts from a fixed seed, so a failing round
 * fails again in the next run, but adding a draw shifts the values that follow it. Comparisons
 * with isNear check a value, while EXPECT_EQ on floats also pins how it was rounded.
 */
#include <Eigen/Geometry>

#include "engine/math/MathFormat.h"
#include "engine/math/Morton.h"
#include "engine/math/Vec3Hash.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/math/testing/RandomGeometry.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

// Eigen stores matrices by columns by default, as Mat4 does, so the numbers can be read as they
// lie. The return type copies them out of the map, and nothing refers to `m` afterwards.
Eigen::Matrix4f toEigen(const Mat4& m) {
    return Eigen::Map<const Eigen::Matrix4f>(m.data());
}
// Eigen's constructor takes w first, although its own storage puts w last.
Eigen::Quaternionf toEigen(Quat q) {
    return {q.w, q.x, q.y, q.z};
}
Quat fromEigen(const Eigen::Quaternionf& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

TEST(Matrices, AgreeWithEigen) {
    RandomGeometry random;
    for (int i = 0; i < 100; ++i) {
        Mat4 a, b;
        // A default matrix is the identity. Four times that plus entries from -1 to 1 has a
        // diagonal between 3 and 5 and other entries of at most 1 in size, which keeps the
        // matrices well away from singular ones, where the two inverses would drift apart.
        for (Mat4* m : {&a, &b})
            for (Vec4& column : m->columns)
                column = column * 4 + Vec4(random.point(), random.between(-1, 1));
        EXPECT_TRUE(toEigen(a * b).isApprox(toEigen(a) * toEigen(b)));
        EXPECT_TRUE(toEigen(inverse(a)).isApprox(toEigen(a).inverse()));
        EXPECT_EQ(toEigen(transpose(a)), toEigen(a).transpose());
        EXPECT_NEAR(determinant(a), toEigen(a).determinant(), 1e-3);
        EXPECT_TRUE(isNear(inverse(a.linear()) * a.linear(), Mat3()));
    }
}

TEST(Matrices, ACameraLooksAlongItsYAxisWithZUp) {
    const Vec3 eye(5, 1, 2), target(1, 1, 2);
    const Mat4 view = lookAtTransform(eye, target, Vec3::unitZ());
    // The eye looks along -x, so its right is the world's +y. The point is 2 to the right, 4 ahead
    // and 3 up, which gives (2, 4, 3).
    EXPECT_TRUE(isNear(transformPoint(view, target + Vec3(0, 2, 3)), {2, 4, 3}));
    // One function gives world to camera and the other camera to world, so their product is the
    // identity.
    EXPECT_TRUE(isNear(view * lookAtMatrix(eye, target, Vec3::unitZ()), Mat4()));
}

TEST(Quaternions, AgreeWithEigen) {
    RandomGeometry random;
    for (int i = 0; i < 200; ++i) {
        // Eigen's slerp takes the shorter way and the one tested here doesn't, so `b` is first
        // brought into the hemisphere of `a`, where both ways are the same.
        const Quat a = random.rotation(), b = alignHemisphere(random.rotation(), a);
        const Vec3 v = random.point();
        const Eigen::Vector3f turned = toEigen(a) * Eigen::Vector3f(v.x, v.y, v.z);
        EXPECT_TRUE(isNear(a.rotate(v), {turned.x(), turned.y(), turned.z()}));
        // `rotate` doesn't normalise: doubling the quaternion makes the result 2 · 2 = 4 times as
        // long. `toMatrix` divides by the squared length, so the next line expects no such factor.
        EXPECT_TRUE(isNear((a * 2).rotate(v), a.rotate(v) * 4));
        EXPECT_TRUE(isNear((a * 2).toMatrix() * v, a.rotate(v)));
        EXPECT_TRUE(isNear(a * b, fromEigen(toEigen(a) * toEigen(b))));
        EXPECT_TRUE(isNear(slerp(a, b, 0.3f), fromEigen(toEigen(a).slerp(0.3f, toEigen(b)))));
        EXPECT_TRUE(isNear(quatFromBasis(a.xAxis(), a.yAxis(), a.zAxis()), a));
    }
}

TEST(Quaternions, RotatingRoundsAsTheTwoProductsDo) {
    // Callers compare turned points bit for bit, so the rounding of q · (0, v) · q̄ is pinned, not only its value.
    struct Case {
        Quat q;
        Vec3 v, turned;
    };
    // Hexadecimal floats give the results to the last bit. The first case is about (-0.2, -0.3,
    // 0.1). The third quaternion has a squared length of 0.95, so its result is also shorter by
    // that factor.
    const Case cases[] = {
        {{0.5f, 0.5f, -0.5f, 0.5f}, {0.1f, 0.2f, 0.3f}, {-0x1.99999cp-3f, -0x1.333334p-2f, 0x1.99999cp-4f}},
        {{0.8f, 0.36f, 0.48f, 0}, {3, 1.25f, -7}, {-0x1.a9c778p+1f, 0x1.7faacep+2f, -0x1.c5a1dp+1f}},
        {{0.9f, 0.3f, -0.2f, 0.1f}, {0.1f, 0.2f, 0.3f}, {-0x1.0a3d74p-4f, -0x1.26e994p-6f, 0x1.656044p-2f}},
        {{0.7f, -0.1f, 0.5f, 0.5f}, {3, 1.25f, -7}, {-0x1.4cccccp+2f, -0x1.0a3d72p+1f, -0x1.53d70ap+2f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.q.rotate(c.v), c.turned) << c.q.w << ' ' << c.v.x;
    const Vec3 v(1.5f, -2, 0.25f);
    EXPECT_EQ(Quat().rotate(v), v);
    EXPECT_EQ(Quat(0, 0, 0, 1).rotate(Vec3::unitX()), -Vec3::unitX());
    EXPECT_EQ((Quat() * 2).rotate(v), v * 4);

    // The matrix and the inverse divide by the squared length; multiplying by its reciprocal rounds differently.
    const Quat longer(-0.9402476f, -0.70925975f, -0.08633357f, -0.09365541f);
    EXPECT_EQ(longer.toMatrix()[0].x, 0x1.f42938p-1f);
    EXPECT_EQ(longer.inverse().x, 0x1.02c4e6p-1f);
}

TEST(Quaternions, SlerpKeepsTheLongWay) {
    // The end has a dot product of -cos 0.5 with the identity, so the arc between them is π - 0.5
    // = 2.642. Halfway, at 1.321, the cosine is 0.2474 and the sine 0.9689. Taking the shorter way
    // would give the two numbers in each other's place.
    EXPECT_TRUE(isNear(slerp({}, {-std::cos(0.5f), 0, 0, -std::sin(0.5f)}, 0.5f), {0.2474f, 0, 0, -0.9689f}, 1e-4));
}

TEST(Quaternions, TheShortestArcReachesItsTargetEvenWhenNearlyOpposite) {
    RandomGeometry random;
    for (int i = 0; i < 200; ++i) {
        const Vec3 from = random.direction();
        for (const float offset : {3.0f, 1e-2f, 1e-4f, 1e-6f, 1e-7f, 0.0f}) {
            // The target is the opposite of `from`, moved by a random step of up to `offset` along
            // each axis. The offset 3 gives quite general directions, and the smaller ones close
            // in on the half turn, where the cross product of the two vanishes.
            const Vec3 to = normalize(random.point(offset) - from);
            const Quat arc = quatFromTo(from, to);
            EXPECT_TRUE(isNear(arc.rotate(from), to)) << offset;
            EXPECT_NEAR(rotationAngle(arc), angleBetween(from, to), 1e-4);
        }
    }
    // Between exact opposites any perpendicular axis would do. These lines pin the one chosen: +z
    // for x, -z for y and +y for z.
    EXPECT_EQ(quatFromTo(Vec3::unitX(), -Vec3::unitX()), Quat(0, 0, 0, 1));
    EXPECT_EQ(quatFromTo(Vec3::unitY(), -Vec3::unitY()), Quat(0, 0, 0, -1));
    EXPECT_EQ(quatFromTo(Vec3::unitZ(), -Vec3::unitZ()), Quat(0, 0, 1, 0));
    // A hair off the opposite still turns in the plane of the two, not about a fallback axis.
    EXPECT_TRUE(isNear(quatFromTo(Vec3::unitX(), normalize(Vec3(-1, 0, 5e-7f))), Quat(0, 0, -1, 0), 1e-5));
}

TEST(Quaternions, EulerAnglesTurnAboutYThenXThenZAndSurviveGimbalLock) {
    // The arguments are the angles about z, x and y. Here +y goes to +z in the turn about x and
    // stays there, while +z goes to -y and then, by the half turn about z, to +y. Those are the
    // last two columns.
    EXPECT_TRUE(isNear(quatFromEuler(kPi, kHalfPi, 0).toMatrix(), Mat3{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}));
    EXPECT_TRUE(isNear(eulerDegreesFromQuat(quatFromEulerDegrees({-40, 63, 17})), {-40, 63, 17}, 1e-3));
    // With x at a right angle, the turns about y and z share one axis and can't be told apart. The
    // whole turn is then given to z, with y exactly 0, so the rotations are compared and not the
    // three angles.
    for (const float pole : {kHalfPi, -kHalfPi}) {
        const Quat locked = quatFromEuler(0.3f, pole, 1.1f);
        const auto [z, x, y] = eulerFromQuat(locked);
        EXPECT_EQ(y, 0);
        EXPECT_TRUE(isNear(quatFromEuler(z, x, y), locked));
    }
}

TEST(Poses, ComposeAndInvertLikeTheirMatrices) {
    RandomGeometry random;
    for (int i = 0; i < 100; ++i) {
        // Odd rounds have a negative scale, which reflects through the origin. Decomposing the
        // matrix at the end of the loop has to find that sign again.
        const Pose a = random.pose() * Pose::fromScale(i % 2 ? -1 : 1), b = random.pose();
        const Vec3 p = random.point();
        EXPECT_TRUE(isNear(a.transformPoint(p), transformPoint(a.toMatrix(), p)));
        EXPECT_TRUE(isNear((a * b).toMatrix(), a.toMatrix() * b.toMatrix()));
        EXPECT_TRUE(isNear(poseToInverseMatrix(a), inverse(a.toMatrix())));
        EXPECT_TRUE(isNear(a * relativePose(a, b), b));
        EXPECT_TRUE(isNear(quatToMatrix3(a), Mat3{a.xAxis(), a.yAxis(), a.zAxis()}));
        EXPECT_TRUE(isNear(poseFromTransform(a.toMatrix()), a));
    }
}

TEST(Poses, DecomposingWarnsOfShearButNotOfAMirror) {
    // The capture covers both calls: the count of 0 shows that the mirror logs nothing, and the
    // later count of 1 comes from the shear alone.
    const test::LogCapture log;
    const DecomposedTransform mirror = decomposeTRAxis(Mat4::fromScale({-1, 2, 3}));
    // A mirror in one axis comes back with all three scales negative and a half turn about x to
    // make up for it: (1, -1, -1) times (-1, -2, -3) is (-1, 2, 3).
    EXPECT_EQ(mirror.scale, Vec3(-1, -2, -3));
    EXPECT_TRUE(isNear(mirror.rotation, {0, 1, 0, 0}));
    EXPECT_EQ(log.count("Bad input"), 0);

    Mat4 shear;
    shear(0, 1) = 0.5f;
    EXPECT_NEAR(length(decomposeTRAxis(shear).rotation), 1, 1e-6);
    EXPECT_EQ(log.count("Bad input to decomposeTRAxis"), 1);
}

TEST(MathFormat, WritesVectorsAndQuaternions) {
    EXPECT_EQ(fmt::format("{:.1f} {}", Vec3(1, 2, 3), Vec2i(4, 5)), "v(1.0, 2.0, 3.0) v(4, 5)");
    EXPECT_EQ(fmt::format("{} {:|} {}", Quat(), -Quat(), Quat(0, 0, 0, 0)), "q(identity) q(-identity) q(zero)");
    EXPECT_EQ(fmt::format("{}", Quat(1, 2, 3, 4)), "q(r=1, 2, 3, 4)");
    // The bar chooses the form with angle and axis, and a number format may follow it.
    EXPECT_EQ(fmt::format("{:|.2f}", quatFromEuler(kHalfPi, 0, 0)), "q(θ=0.50π, ax=0.00, 0.00, 1.00)");
    // The angle is that of the normalised quaternion, and a length other than 1 is reported at the
    // end.
    EXPECT_EQ(fmt::format("{:|}", Quat(0, 0, 0, 2)), "q(θ=1π, ax=0, 0, 1)!len=2");
    // The angle comes from the normalised quaternion, which rounds differently from the raw one.
    EXPECT_TRUE(fmt::format("{:|.8g}", Quat(-0.33078074f, -0.17118073f, 0.23475933f, -0.2772057f))
                    .starts_with("q(θ=1.4386555π, ax="));
}

TEST(MathFormat, WithoutAFormatNumbersHaveSixSignificantDigits) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {fmt::format("{}", Vec3(1, 0.5f, 2)), "v(1, 0.5, 2)"},
        {fmt::format("{}", Vec3(0.123456789f, 0, 0)), "v(0.123457, 0, 0)"},
        {fmt::format("{}", Vec3(1234567, 0, -0.000123456789f)), "v(1.23457e+06, 0, -0.000123457)"},
        {fmt::format("{:.2f}", Vec3(1, 0.5f, 2)), "v(1.00, 0.50, 2.00)"},
        {fmt::format("{}", Quat(0, 0.123456789f, 0, 1)), "q(r=0, 0.123457, 0, 1)"},
        {fmt::format("{:|}", quatFromEuler(kPi / 3, 0, 0)), "q(θ=0.333333π, ax=0, 0, 1)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(Bits, PowersOfTwoMortonCodesAndPointHashes) {
    // Zero stays zero, a power of two stays itself, and above 2^31 the next power doesn't fit in
    // 32 bits and wraps to 0.
    for (const auto& [n, power] : {std::pair{0u, 0u}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {1u << 31, 1u << 31}, {~0u, 0}})
        EXPECT_EQ(nextPowerOfTwo(n), power);

    // Each group of three bits holds z, y and x, with x lowest. The lowest bits 1, 0 and 1 give
    // 101, the next 1, 1 and 0 give 011, and the third bit of z alone gives 100.
    EXPECT_EQ(mortonEncode3D(0b11, 0b10, 0b101), 0b100'011'101u);
    EXPECT_EQ(mortonEncode3D(1023, 1023, 1023), (1u << 30) - 1);
    // Ten bits of a coordinate are kept, so 1024 loses its only set bit.
    EXPECT_EQ(mortonEncode3D(1024, 0, 0), 0u);
    EXPECT_EQ(mortonDecode3D(mortonEncode3D(1000, 513, 77)), Vec3u(1000, 513, 77));
    // The wide code keeps twenty-one bits of each coordinate, and below 1024 is the narrow one.
    for (const Vec3u cell : {Vec3u(0, 0, 0), Vec3u(255, 0, 17), Vec3u(1023, 1023, 1023), Vec3u(1000, 513, 77)})
        EXPECT_EQ(mortonEncode3D64(cell.x, cell.y, cell.z), uint64_t(mortonEncode3D(cell.x, cell.y, cell.z)));
    EXPECT_EQ(mortonEncode3D64(1024, 0, 0), uint64_t(1) << 30);
    EXPECT_EQ(mortonEncode3D64(0, 0, 1u << 20), uint64_t(1) << 62);
    EXPECT_EQ(mortonEncode3D64(0x1FFFFF, 0x1FFFFF, 0x1FFFFF), (uint64_t(1) << 63) - 1);
    EXPECT_EQ(mortonEncode3D64(1u << 21, 0, 0), 0u);

    // The two zeros compare equal, so they must hash alike, or equal points would be missed in a
    // hash table.
    EXPECT_EQ(Vec3Hash()({-0.0f, 0, 1}), Vec3Hash()({0, 0, 1}));
    EXPECT_NE(Vec3Hash()({1, 2, 3}), Vec3Hash()({3, 2, 1}));
}

} // namespace
} // namespace morvane
