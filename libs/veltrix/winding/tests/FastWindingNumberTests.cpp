/*
 * Checks the winding number engine against values known from geometry and against a plain
 * double-precision sum over all triangles. Small meshes pin down the sign, the effect of holes,
 * points on the surface and the inputs that the constructor refuses or skips; large ones are held
 * to the sum within a tolerance. Batched queries, queries from several threads and a tree built by
 * one worker must instead reproduce the single query exactly. The random generators have fixed
 * seeds, so a run can be repeated.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/winding/FastWindingNumber.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;
using veltrix::winding::FastWindingNumber;

namespace {

// The solid angle of a whole sphere. Dividing steradians by it gives a winding number: π/2 becomes
// 1/8.
constexpr double kFullAngle = 4 * std::numbers::pi;

/// The winding number of a point as the plain sum over all triangles, in double precision.
double brute_force_winding(const Mesh& mesh, const std::array<float, 3>& q) {
    double total = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        std::array<std::array<double, 3>, 3> corners;
        for (uint32_t k = 0; k < 3; ++k) {
            const auto p = mesh.get_position(mesh.get_facet_vertex(f, k));
            double length = 0;
            for (int i = 0; i < 3; ++i) {
                corners[k][i] = double(p[i]) - double(q[i]);
                length += corners[k][i] * corners[k][i];
            }
            // The formula below wants unit vectors. A point exactly on a corner has length 0 and
            // gives 0/0, so this sum is defined only away from the vertices.
            length = std::sqrt(length);
            for (double& x : corners[k])
                x /= length;
        }
        const auto& [a, b, c] = corners;
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Equal to the determinant of a, b and c, since subtracting a from the other two rows does
        // not change it. It is positive when the corners run counter-clockwise seen from the side
        // away from q.
        const double det = a[0] * (ab[1] * ac[2] - ab[2] * ac[1]) + a[1] * (ab[2] * ac[0] - ab[0] * ac[2]) +
                           a[2] * (ab[0] * ac[1] - ab[1] * ac[0]);
        const auto d = [](const auto& u, const auto& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        // Half the triangle's solid angle has the tangent det over this sum. The sum turns
        // negative for triangles that subtend more than π, and atan2 keeps that quadrant where a
        // plain arctangent would fold it back. Corners on the three positive axes give det 1 and
        // sum 1, so 2 * π/4 = π/2, an eighth of the sphere.
        total += 2 * std::atan2(det, 1 + d(a, b) + d(a, c) + d(b, c));
    }
    return total / kFullAngle;
}

} // namespace

TEST(FastWindingNumber, IsOneInsideAClosedCubeAndZeroOutside) {
    Mesh cube = veltrix::fixtures::cube_triangles();
    const FastWindingNumber engine(cube);
    EXPECT_NEAR(engine.compute_solid_angle({0, 0, 0}), kFullAngle, 1e-4);
    // Seen from outside, near and far facets subtend equal amounts of opposite sign, which cancel.
    EXPECT_NEAR(engine.compute_solid_angle({3, 1, 2}), 0, 1e-4);
    // The winding number jumps between 1 and 0 at the surface, so these two points are only asked
    // for a finite answer.
    EXPECT_TRUE(std::isfinite(engine.compute_solid_angle({0.5f, 0.5f, 0.5f}))) << "on a vertex";
    EXPECT_TRUE(std::isfinite(engine.compute_solid_angle({0.5f, 0.1f, 0.2f}))) << "in a facet's plane";

    // Reversing a facet turns the sign of its determinant, and reversing them all turns the sign
    // of the sum.
    cube.flip_facets([](uint32_t) { return true; }, AttributeFlipPolicy::Keep);
    EXPECT_NEAR(FastWindingNumber(cube).compute_solid_angle({0, 0, 0}), -kFullAngle, 1e-4);

    Mesh open = veltrix::fixtures::cube_triangles();
    // These two triangles make up one face. Seen from the centre the six faces take equal shares,
    // so 5/6 of the full angle is left.
    open.remove_facets(std::vector<uint32_t>{0, 1});
    EXPECT_NEAR(FastWindingNumber(open).compute_solid_angle({0, 0, 0}) / kFullAngle, 5.0 / 6.0, 1e-5);
}

/// A point in a triangle's plane adds nothing, as the determinant over the triangle's edges tells it. Over the
/// corners themselves this point's determinant rounds to a tiny negative number, which would make it a whole -2π.
TEST(FastWindingNumber, APointOnATriangleInItsPlaneAddsNothing) {
    Mesh tilted;
    tilted.add_vertex({3, 4, -4});
    tilted.add_vertex({0, 4, -3});
    tilted.add_vertex({2, -3, 1});
    tilted.add_triangle(0, 1, 2);
    const FastWindingNumber engine(tilted);
    // The corners weighted by 3/8, 1/4 and 3/8: for x, 3 * 0.375 + 0 * 0.25 + 2 * 0.375 = 1.875.
    // All three coordinates are exact in a float, so the point lies in the plane without rounding.
    const std::array<float, 3> onTheFace{1.875f, 1.375f, -1.875f};
    EXPECT_EQ(engine.compute_solid_angle(onTheFace), 0.0f);
    // Five points make one run shorter than eight. The angles start at 1, so a slot left unwritten
    // shows.
    const std::vector<std::array<float, 3>> points(5, onTheFace);
    std::vector<float> angles(points.size(), 1.0f);
    engine.compute_solid_angles(points, angles);
    for (const float angle : angles)
        EXPECT_EQ(angle, 0.0f);
}

TEST(FastWindingNumber, MatchesTheBruteForceSumOnALargeMeshWithHoles) {
    auto mesh = std::make_unique<Mesh>(veltrix::fixtures::icosphere(6));
    std::mt19937 random(3);
    mesh->remove_facets([&](uint32_t) { return random() % 50 == 0; });
    ASSERT_GT(mesh->get_num_facets(), 80'000u);
    // Copied after the holes are cut and before the mesh is destroyed; the brute-force sum and the
    // serial engine below both read it.
    const Mesh reference = *mesh;
    const FastWindingNumber engine(*mesh);
    mesh.reset(); // the engine keeps its own copy

    std::uniform_real_distribution<float> coordinate(-1.5f, 1.5f);
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 200; ++i)
        points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    points.push_back({0, 0, 0});
    points.push_back({0.99f, 0, 0});
    std::vector<float> answers(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        answers[i] = engine.compute_solid_angle(points[i]);
        // The tolerance is in winding numbers: 0.02 of a full sphere is about 0.25 steradians.
        EXPECT_NEAR(answers[i] / kFullAngle, brute_force_winding(reference, points[i]), 0.02) << i;
    }
    // Queries from many threads at once read the same engine and get the same answers.
    std::vector<std::thread> threads;
    // One slot per thread: distinct ints may be written at the same time without a lock, and they
    // are read only after the joins.
    std::vector<int> mismatches(8, 0);
    for (size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The comparison is exact, and a NaN would count as a mismatch because it differs from
            // itself.
            for (size_t i = 0; i < points.size(); ++i)
                mismatches[t] += engine.compute_solid_angle(points[i]) != answers[i];
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));

    // A tree built by one worker answers exactly as the one built by many.
    const tbb::global_control one_worker(tbb::global_control::max_allowed_parallelism, 1);
    // The limit holds while one_worker lives, so that object has to exist before this constructor
    // runs.
    const FastWindingNumber serial(reference);
    // Bits are compared rather than values, which also tells 0 from -0.
    size_t differing = 0;
    for (size_t i = 0; i < points.size(); ++i)
        differing +=
            std::bit_cast<uint32_t>(serial.compute_solid_angle(points[i])) != std::bit_cast<uint32_t>(answers[i]);
    EXPECT_EQ(differing, 0u);
}

TEST(FastWindingNumber, ItsSizeHoldsItsCopyOfTheTrianglesAndGrowsWithThem) {
    const Mesh small = veltrix::fixtures::icosphere(3), large = veltrix::fixtures::icosphere(5);
    const FastWindingNumber smallEngine(small), largeEngine(large);
    // Each triangle is kept as three corners in double precision, beside its three vertex numbers.
    constexpr size_t kTriangleCopy = 3 * 3 * sizeof(double) + 3 * sizeof(int32_t);
    // The copy takes 84 bytes a triangle, 72 for the corners and 12 for the vertex numbers. The
    // size must be strictly larger, as the tree needs room too.
    EXPECT_GT(smallEngine.byte_size(), small.get_num_facets() * kTriangleCopy);
    EXPECT_GT(largeEngine.byte_size(), large.get_num_facets() * kTriangleCopy);
    const double growth = double(largeEngine.byte_size()) / double(smallEngine.byte_size());
    // The bounds lie a factor of two either side of 16, the growth in triangles when each of two
    // subdivisions splits one into four.
    EXPECT_GT(growth, 8);
    EXPECT_LT(growth, 32);
}

TEST(FastWindingNumber, MatchesTheBruteForceSumAroundTheBunny) {
    const Mesh bunny = veltrix::fixtures::read_bunny();
    ASSERT_EQ(bunny.get_num_facets(), 69666u);
    std::array<float, 3> low{}, high{};
    for (size_t k = 0; k < 3; ++k) {
        low[k] = std::numeric_limits<float>::max();
        // lowest() is the most negative float. min() would be the smallest positive one, and an
        // axis with only negative coordinates would then get a wrong upper bound.
        high[k] = std::numeric_limits<float>::lowest();
    }
    for (uint32_t v = 0; v < bunny.get_num_vertices(); ++v)
        for (size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], bunny.get_position(v)[k]);
            high[k] = std::max(high[k], bunny.get_position(v)[k]);
        }
    const FastWindingNumber engine(bunny);
    // Points in and around the bunny's box, some close to its open base, where the winding number is fractional.
    std::mt19937 random(5);
    int inside = 0, outside = 0;
    for (int i = 0; i < 300; ++i) {
        std::array<float, 3> q{};
        for (size_t k = 0; k < 3; ++k) {
            // A tenth of the side is added at both ends, so some points fall outside the box.
            const float margin = 0.1f * (high[k] - low[k]);
            q[k] = std::uniform_real_distribution<float>(low[k] - margin, high[k] + margin)(random);
        }
        const double expected = brute_force_winding(bunny, q);
        EXPECT_NEAR(engine.compute_solid_angle(q) / kFullAngle, expected, 0.02) << i;
        // The two counts make sure that the sample really covers both sides. The absolute value
        // makes them independent of which way the facets face, and points between 0.1 and 0.9
        // count for neither.
        inside += std::abs(expected) > 0.9 ? 1 : 0;
        outside += std::abs(expected) < 0.1 ? 1 : 0;
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
}

TEST(FastWindingNumber, RefusesMeshesItCannotReadAndSkipsNonFiniteTriangles) {
    Mesh flat(2);
    flat.add_vertices(3);
    flat.add_triangle(0, 1, 2);
    EXPECT_THAT(failure_text([&] { FastWindingNumber engine(flat); }),
                HasSubstr("reason: Fast winding number engine only supports 3D meshes"));
    EXPECT_THAT(failure_text([&] { FastWindingNumber engine(veltrix::fixtures::cube_quads()); }),
                HasSubstr("reason: Fast winding number engine only supports triangle meshes"));
    // A mesh that never had a facet fails a different check than the quads do. The cube at the end
    // of this test, whose facets were all removed, is accepted and answers 0.
    EXPECT_THAT(failure_text([&] { FastWindingNumber engine{Mesh()}; }),
                HasSubstr("Assertion failed: \"facets.cols() == 3\"\n"));

    Mesh dangling;
    dangling.add_vertices(2);
    // The mesh takes an index beyond its two vertices without complaint, so the engine's
    // constructor has to notice it.
    dangling.add_triangle(0, 1, 5);
    EXPECT_THAT(failure_text([&] { FastWindingNumber engine(dangling); }), HasSubstr("refers to vertex 5"));

    Mesh infinite;
    const float inf = std::numeric_limits<float>::infinity();
    infinite.add_vertex({0, 0, 0});
    infinite.add_vertex({inf, 0, 0});
    infinite.add_vertex({0, 1, 0});
    infinite.add_triangle(0, 1, 2);
    // The only triangle has a corner at infinity and is left out, so the sum is exactly 0.
    EXPECT_EQ(FastWindingNumber(infinite).compute_solid_angle({0.1f, 0.1f, 1}), 0.0f);

    Mesh mixed = veltrix::fixtures::cube_triangles();
    mixed.add_vertex({std::nanf(""), 0, 0});
    // Vertex 8 is the NaN one, added after the cube's eight. Leaving this triangle out must not
    // disturb the others.
    mixed.add_triangle(8, 0, 1);
    EXPECT_NEAR(FastWindingNumber(mixed).compute_solid_angle({0, 0, 0}), kFullAngle, 1e-4);

    Mesh emptied = veltrix::fixtures::cube_triangles();
    emptied.remove_facets([](uint32_t) { return true; });
    EXPECT_EQ(FastWindingNumber(emptied).compute_solid_angle({0, 0, 0}), 0.0f);
}

TEST(FastWindingNumber, PointsQueriedTogetherGetExactlyTheirSingleAnswers) {
    Mesh mesh = veltrix::fixtures::icosphere(5);
    std::mt19937 random(9);
    mesh.remove_facets([&](uint32_t) { return random() % 40 == 0; });
    const FastWindingNumber engine(mesh);

    // Scattered points, tight clusters straddling the surface and near its holes, the vertices themselves and a
    // count that leaves a short last run.
    std::vector<std::array<float, 3>> points;
    std::uniform_real_distribution<float> coordinate(-1.3f, 1.3f), jitter(-0.01f, 0.01f);
    for (int i = 0; i < 400; ++i)
        points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Each sampled vertex adds nine points, eight jittered and the vertex itself. Cluster n starts
    // at 400 + 9n, so its place within the runs of eight moves on by one each time and most runs
    // mix two clusters.
    for (uint32_t v = 0; v < mesh.get_num_vertices(); v += 97) {
        const auto p = mesh.get_position(v);
        for (int corner = 0; corner < 8; ++corner)
            points.push_back({p[0] + jitter(random), p[1] + jitter(random), p[2] + jitter(random)});
        points.push_back({p[0], p[1], p[2]});
    }
    points.push_back({0, 0, 0});
    // 400 is a multiple of 8 and 9 leaves 1, so with n clusters the count leaves (n + 1) % 8. A
    // changed stride or mesh could make that 0 and lose the short last run.
    ASSERT_NE(points.size() % 8, 0u);

    std::vector<float> together(points.size());
    engine.compute_solid_angles(points, together);
    size_t mismatches = 0;
    for (size_t i = 0; i < points.size(); ++i)
        mismatches +=
            std::bit_cast<uint32_t>(together[i]) != std::bit_cast<uint32_t>(engine.compute_solid_angle(points[i]));
    EXPECT_EQ(mismatches, 0u) << "of " << points.size();

    Mesh emptied = veltrix::fixtures::cube_triangles();
    emptied.remove_facets([](uint32_t) { return true; });
    std::vector<float> none(3, 1.0f);
    // An engine without triangles still has to write each slot; the 1s would remain otherwise.
    FastWindingNumber(emptied).compute_solid_angles(std::span(points).first(3), none);
    EXPECT_EQ(none, std::vector<float>(3, 0.0f));
}
