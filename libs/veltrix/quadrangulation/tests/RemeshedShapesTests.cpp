/*
 * Remeshes closed shapes and a bunny model towards 5000 quads and checks measured properties of
 * the result, such as quad count, Euler characteristic, distance to the analytic surface and
 * colour error, so no stored reference mesh is needed. Each test builds or reads a mesh, passes it
 * to `quadrangulate_mesh` and feeds the quads to helpers here and in the fixture headers. Two
 * local helpers reduce a remeshed rounded box to one number each: how much larger its flat quads
 * are than its curved ones, and how well its sides follow the axes. Pictures and printed figures
 * come along for inspection by eye.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"
#include "libs/veltrix/quadrangulation/tests/WireframePicture.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;

namespace {

constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";
constexpr int32_t kQuads = 5000;

/// Where the wireframe pictures go: $QUAD_WIREFRAME_DIR, else the test's temporary folder.
std::string picture_path(const std::string& name) {
    const char* folder = std::getenv("QUAD_WIREFRAME_DIR");
    std::string file = name;
    // Shape names double as file names: "rounded box" ends up as quads_rounded_box.png.
    std::replace(file.begin(), file.end(), ' ', '_');
    return (std::filesystem::path(folder ? folder : testing::TempDir()) / ("quads_" + file + ".png")).string();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(RemeshedShapes, FiveThousandQuadsKeepTheCountTopologySurfaceAndColours) {
    // The reference is not const because `paint` adds the colour attribute to the shape's own mesh
    // before remeshing.
    for (Shape& shape : closed_shapes()) {
        paint(shape.mesh, "rgb");
        Options options;
        options.target_quad_count = kQuads;
        options.color_attribute_name = "rgb";
        const auto start = std::chrono::steady_clock::now();
        const Mesh quads = quadrangulate_mesh(shape.mesh, options, false);
        const double seconds = seconds_since(start);

        // The target is approximate: anything from 4500 to 5500 quads passes.
        EXPECT_NEAR(double(quads.get_num_facets()), kQuads, 0.1 * kQuads) << shape.name;
        EXPECT_TRUE(quads.is_quad_mesh()) << shape.name;
        EXPECT_EQ(watertight_fault(quads), "") << shape.name;
        EXPECT_EQ(side_counts(quads).euler_characteristic, side_counts(shape.mesh).euler_characteristic) << shape.name;
        EXPECT_GE(valence_four_share(quads), 0.85) << shape.name;
        const float distance = relative_distance(quads, shape.distance);
        EXPECT_LT(distance, 0.01f) << shape.name;

        // Fatal, unlike the checks above, because the next line reads the attribute and has
        // nothing to read without it.
        ASSERT_TRUE(quads.has_attribute("rgb")) << shape.name;
        const auto& rgb = quads.get_attribute<float>("rgb");
        float worst_colour = 0;
        for (uint32_t v = 0; v < quads.get_num_vertices(); ++v) {
            float expected[3];
            // The expected colour is evaluated at the new vertex's own position with the function
            // that painted the input, so no mapping back to input vertices is needed. The error
            // therefore includes both the interpolation and the vertex's drift off the surface.
            colour_of(quads.get_position(v).data(), expected);
            for (int k = 0; k < 3; ++k)
                worst_colour = std::max(worst_colour, std::abs(rgb.get(v, k) - expected[k]));
        }
        EXPECT_LT(worst_colour, 0.05f) << shape.name;

        const size_t drawn = write_wireframe_png(quads, picture_path(shape.name));
        EXPECT_GT(drawn, 10000u) << shape.name;
        std::printf(
            "%s: %u quads, %.1f%% of vertices of valence 4, distance %.4f%% of the diagonal, colour error "
            "%.3f, %.2f s\n",
            shape.name.c_str(), quads.get_num_facets(), 100 * valence_four_share(quads), 100 * distance, worst_colour,
            seconds);
    }
}

TEST(RemeshedShapes, TheBunnyKeepsItsTopologyAndSurface) {
    const Mesh bunny = read_obj(kBunny);
    // Pins the input: a different model at that path stops the test here, before the costly
    // remeshing and before thresholds are applied to the wrong mesh.
    ASSERT_EQ(bunny.get_num_facets(), 69666u);
    Options options;
    options.target_quad_count = kQuads;
    const auto start = std::chrono::steady_clock::now();
    const Mesh quads = quadrangulate_mesh(bunny, options, false);
    const double seconds = seconds_since(start);
    EXPECT_NEAR(double(quads.get_num_facets()), kQuads, 0.1 * kQuads);
    const SideCounts before = side_counts(bunny), after = side_counts(quads);
    EXPECT_EQ(after.euler_characteristic, before.euler_characteristic);
    // Boundary sides are printed below but not compared, so the remeshed bunny may have a
    // different number of them.
    EXPECT_EQ(after.faulty, 0);
    EXPECT_GT(write_wireframe_png(quads, picture_path("bunny")), 10000u);
    std::printf("bunny: %u quads, %.1f%% valence 4, boundary sides %lld -> %lld, %.2f s\n", quads.get_num_facets(),
                100 * valence_four_share(quads), (long long)before.boundary, (long long)after.boundary, seconds);
}

namespace {

/// Mean quad area where the rounded box is flat over mean quad area on its rounded edges and corners.
double flat_over_curved_quad_area(const Mesh& quads, float inner) {
    double area[2] = {0, 0};
    int count[2] = {0, 0};
    for (uint32_t f = 0; f < quads.get_num_facets(); ++f) {
        const auto v = quads.get_facet_vertices(f);
        float centre[3] = {0, 0, 0};
        for (const uint32_t i : v)
            for (int k = 0; k < 3; ++k)
                centre[k] += quads.get_position(i)[k] / float(v.size());
        // Counts the coordinates of the centre that lie outside the inner box. With `inner` 0.7, a
        // centre at (0.2, 0.1, 1.0) gives 1 and is flat, since only the face's own axis sticks
        // out; (0.9, 0.1, 0.9) gives 2 and lies on a rounded edge; a corner gives 3.
        int beyond = 0;
        for (int k = 0; k < 3; ++k)
            beyond += std::abs(centre[k]) > inner ? 1 : 0;
        const auto a = quads.get_position(v[0]), b = quads.get_position(v[1]), c = quads.get_position(v[2]),
                   d = quads.get_position(v[3]);
        // Half the length of the cross product of the two diagonals is the area of a planar quad.
        // This reads four corners, so the mesh must hold quads only.
        const float e[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, g[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
        const double quad_area =
            0.5 * length3(e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]);
        const int region = beyond >= 2 ? 1 : 0;
        area[region] += quad_area;
        ++count[region];
    }
    // Means rather than totals, so the sizes of the two regions cancel out. Both regions need at
    // least one quad, as an empty one would give 0/0.
    return (area[0] / count[0]) / (area[1] / count[1]);
}

} // namespace

TEST(RemeshedShapes, AdaptivityMakesCurvedRegionsDenser) {
    constexpr float kRounding = 0.3f;
    const Mesh box = rounded_box(40, kRounding);
    // Must stay in ascending order, because the last check expects the ratios to come out sorted
    // in the same order.
    const float amounts[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<double> ratios;
    for (const float amount : amounts) {
        Options options;
        options.target_quad_count = kQuads;
        options.adaptive_amount = amount;
        const Mesh quads = quadrangulate_mesh(box, options, false);
        EXPECT_NEAR(double(quads.get_num_facets()), kQuads, 0.1 * kQuads) << amount;
        EXPECT_EQ(watertight_fault(quads), "") << amount;
        // The same inner half-size that `rounded_box` derives from the radius; another value would
        // move the line between flat and curved.
        ratios.push_back(flat_over_curved_quad_area(quads, 1.0f - kRounding));
        std::printf("adaptivity %.2f: flat quads %.2f times the area of curved ones\n", amount, ratios.back());
        if (amount == 1.0f) write_wireframe_png(quads, picture_path("adaptive rounded box"));
    }
    EXPECT_LT(ratios.front(), 1.5);
    EXPECT_GT(ratios.back(), 5.0);
    // Equal neighbours still count as sorted, so a step in the amount may leave the ratio
    // unchanged but not lower it.
    EXPECT_TRUE(std::is_sorted(ratios.begin(), ratios.end()));
}

namespace {

/// Of the quad sides that lie on a flat face of the rounded box, the share within `tolerance` radians of the box's
/// axes, up to quarter turns.
double share_along_box_axes(const Mesh& quads, float inner, float tolerance) {
    constexpr float kOnFace = 1e-3f;
    int64_t along = 0, flat = 0;
    for (uint32_t f = 0; f < quads.get_num_facets(); ++f) {
        const auto v = quads.get_facet_vertices(f);
        for (size_t k = 0; k < v.size(); ++k) {
            const auto a = quads.get_position(v[k]), b = quads.get_position(v[(k + 1) % v.size()]);
            for (int axis = 0; axis < 3; ++axis) {
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                // Both ends must lie on the face and within its flat part, which leaves out sides
                // that run into the rounding. As the other two coordinates stay below `inner`, a
                // side can match one axis at most. A side shared by two quads is counted from
                // each.
                const bool on_face = std::abs(a[axis]) > 1 - kOnFace && std::abs(b[axis]) > 1 - kOnFace &&
                                     std::max({std::abs(a[u]), std::abs(a[w]), std::abs(b[u]), std::abs(b[w])}) < inner;
                if (!on_face) continue;
                // Absolute differences fold the direction into 0 to 90 degrees, and the minimum
                // below folds it again around 45. A side with differences 0.02 and 0.2 turns by
                // about 84.3 degrees, hence 5.7 from an axis, and counts as aligned at a tolerance
                // of 10.
                const float turn = std::fmod(std::atan2(std::abs(b[w] - a[w]), std::abs(b[u] - a[u])), 0.5f * M_PIf);
                ++flat;
                along += std::min(turn, 0.5f * M_PIf - turn) < tolerance ? 1 : 0;
            }
        }
    }
    // With no side on a face the share is 0, which fails the test instead of dividing by zero.
    return flat > 0 ? double(along) / double(flat) : 0.0;
}

} // namespace

TEST(RemeshedShapes, QuadsOnTheRoundedBoxsFacesFollowItsAxes) {
    constexpr float kRounding = 0.3f, kTolerance = 10.0f * M_PIf / 180.0f;
    Options options;
    options.target_quad_count = kQuads;
    const Mesh quads = quadrangulate_mesh(rounded_box(40, kRounding), options, false);
    const double share = share_along_box_axes(quads, 1.0f - kRounding, kTolerance);
    std::printf("rounded box: %.1f%% of the sides on its faces within 10 degrees of its axes\n", 100 * share);
    // Evenly spread directions would put only about 10/45, or 22%, within the tolerance, so 0.8
    // cannot be reached by chance.
    EXPECT_GT(share, 0.8);
}
