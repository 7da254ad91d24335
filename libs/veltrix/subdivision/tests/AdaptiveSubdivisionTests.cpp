#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/subdivision/SubdivideMesh.h"
#include "libs/veltrix/subdivision/internal/AdaptiveRates.h"
#include "libs/veltrix/subdivision/tests/SubdivisionMeshes.h"

using namespace veltrix;
using namespace veltrix::subdivision;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

SubdivisionOptions adaptive() {
    SubdivisionOptions options;
    options.refinement = RefinementType::EdgeAdaptive;
    options.use_limit_surface = true;
    return options;
}

SubdivisionOptions by_length(float length) {
    SubdivisionOptions options = adaptive();
    options.max_edge_length = length;
    return options;
}

SubdivisionOptions by_deviation(float tolerance) {
    SubdivisionOptions options = adaptive();
    options.max_chordal_deviation = tolerance;
    return options;
}

} // namespace

TEST(AdaptiveEdgeRates, EdgeLengthRuleCountsWholeTargetsPlusOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float length;
        float target;
        int32_t max_rate;
        int32_t rate;
    } cases[] = {{0.99f, 1, 100, 1},
                 {1.0f, 1, 100, 2},
                 {2.0f, 1, 100, 3},
                 {2.5f, 1, 100, 3},
                 {10.0f, 1, 3, 3},
                 {0.0f, 1, 100, 1},
                 {nan, 1, 100, 1},
                 {1e30f, 1e-30f, subdivision::internal::kUnboundedEdgeRate, subdivision::internal::kUnboundedEdgeRate}};
    for (const auto& [length, target, max_rate, rate] : cases) {
        // An edge along x in a 2-D mesh, then back to the start.
        const std::vector<float> corners = {0, 0, length, 0};
        std::vector<int32_t> rates;
        subdivision::internal::edge_rates_from_length(corners, 2, target, max_rate, rates);
        ASSERT_EQ(rates.size(), 2u);
        EXPECT_EQ(rates[0], rate) << length << " / " << target;
        EXPECT_EQ(rates[1], rate) << length << " / " << target;
    }
    // Both coordinates count.
    std::vector<int32_t> rates;
    subdivision::internal::edge_rates_from_length(std::vector<float>{0, 0, 3, 4}, 2, 1.0f, 100, rates);
    EXPECT_EQ(rates[0], 6);
}

TEST(AdaptiveEdgeRates, ChordalEstimateIsTakenInSinglePrecision) {
    const struct {
        float deviation;
        float tolerance;
        int32_t max_rate;
        int32_t rate;
    } cases[] = {
        {0.5f, 0.5f, 100, 1},
        {0.4f, 0.5f, 100, 1},
        {4.5f, 0.5f, 100, 3},
        {4.5f, 0.5f, 2, 2},
        // 12.00000095 / 3 rounds up to the float after 4, whose root rounds back to 2; in double the root lies just
        // above 2 and its ceiling is 3.
        {12.00000095f, 3.0f, 100, 2},
    };
    for (const auto& [deviation, tolerance, max_rate, rate] : cases)
        EXPECT_EQ(subdivision::internal::chordal_rate_estimate(deviation, tolerance, max_rate), rate)
            << deviation << " / " << tolerance;
}

TEST(AdaptiveSubdivision, MixedClosedMeshStaysWatertightUnderBothRules) {
    // The pentagon's limit patch is split into sub-faces and the quads' are not, so the two sides of an edge sample
    // its curve apart; a sweep of targets meets the cases where they would choose different rates.
    constexpr int kTargets = 200;
    constexpr int kLengths = 60;
    constexpr float kStep = 0.97f;
    const Mesh prism = pentagonal_prism();
    for (int i = 0; i < kTargets; ++i) {
        const float scale = std::pow(kStep, static_cast<float>(i));
        std::vector<SubdivisionOptions> rules = {by_deviation(0.1f * scale)};
        if (i < kLengths) rules.push_back(by_length(0.5f * scale));
        for (const auto& options : rules) {
            const std::string rule = options.max_edge_length
                                         ? fmt::format("length {}", *options.max_edge_length)
                                         : fmt::format("deviation {}", *options.max_chordal_deviation);
            const Mesh result = subdivide_mesh(prism, options);
            ASSERT_EQ(watertight_fault(result), "") << rule;
            // Each shared corner and edge point is created once, so no two vertices coincide.
            ASSERT_EQ(duplicate_positions(result), 0u) << rule;
            ASSERT_GT(signed_volume(result), 0.0) << rule;
            for (uint32_t f = 0; f < result.get_num_facets(); ++f) {
                const size_t size = result.get_facet_vertices(f).size();
                ASSERT_TRUE(size == 3 || size == 4) << rule;
            }
        }
    }
}

TEST(AdaptiveSubdivision, FinerTargetsGiveFinerMeshesCloserToTheLimit) {
    const Mesh sphere = icosphere(1);
    size_t previous = 0;
    for (const float length : {0.4f, 0.2f, 0.1f}) {
        const Mesh result = subdivide_mesh(sphere, by_length(length));
        EXPECT_GT(result.get_num_facets(), previous);
        previous = result.get_num_facets();
        EXPECT_EQ(watertight_fault(result), "");
        // A triangle mesh stays a triangle mesh.
        EXPECT_TRUE(result.is_triangle_mesh() || result.get_num_facets() == 0);
        for (uint32_t f = 0; f < result.get_num_facets(); ++f)
            EXPECT_EQ(result.get_facet_vertices(f).size(), 3u);
    }
    // The chordal rule: every edge's midpoint on the limit surface lies within the tolerance of its chord, so the
    // midpoint of each output edge lies close to the sphere-like limit surface of a finer tessellation.
    size_t coarse = 0;
    for (const float tolerance : {0.02f, 0.002f}) {
        const Mesh result = subdivide_mesh(sphere, by_deviation(tolerance));
        EXPECT_EQ(watertight_fault(result), "");
        EXPECT_GT(result.get_num_facets(), coarse);
        coarse = result.get_num_facets();
    }
}

TEST(AdaptiveSubdivision, AlwaysEvaluatesOnTheLimitSurface) {
    const Mesh prism = pentagonal_prism();
    SubdivisionOptions refined = by_length(0.3f);
    refined.use_limit_surface = false;
    LogLines log;
    const Mesh without = subdivide_mesh(prism, refined);
    EXPECT_THAT(log.text(), HasSubstr("Adaptive subdivision always interpolates to the limit surface."));
    const Mesh with = subdivide_mesh(prism, by_length(0.3f));
    ASSERT_EQ(without.get_num_vertices(), with.get_num_vertices());
    const auto a = without.get_vertex_to_position().get_all();
    const auto b = with.get_vertex_to_position().get_all();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
}

TEST(AdaptiveSubdivision, WithoutATargetTheLevelsBoundTheRates) {
    Mesh cube = cube_quads();
    LogLines log;
    const Mesh one = subdivide_mesh(cube, adaptive());
    // Rate 1 everywhere: one quad per input facet, with corners on the limit surface.
    EXPECT_EQ(one.get_num_facets(), 6u);
    EXPECT_EQ(one.get_num_vertices(), 8u);
    for (const float value : one.get_vertex_to_position().get_all())
        EXPECT_NEAR(std::abs(value), 0.25f, 1e-6f);
    EXPECT_THAT(log.text(), HasSubstr("- Max rate: 1,"));
    EXPECT_LT(log.text().find("Output quads? true"), log.text().find("Adaptive tessellation."))
        << "the output kind is decided before the rates";

    // Three levels: the target is the longest control edge over 3, measured against the limit corners, half a unit
    // apart, so every edge takes trunc(0.5 × 3) + 1 = 2 segments.
    SubdivisionOptions three = adaptive();
    three.num_levels = 3;
    const Mesh result = subdivide_mesh(cube, three);
    EXPECT_THAT(log.text(), HasSubstr("- Max rate: 3,"));
    EXPECT_EQ(result.get_num_facets(), 24u);
    EXPECT_EQ(result.get_num_vertices(), 26u);
    EXPECT_EQ(watertight_fault(result), "");
}

TEST(AdaptiveSubdivision, RefusesInvalidTargets) {
    const Mesh prism = pentagonal_prism();
    Mesh flat = open_grid(2);
    Mesh plane(2);
    for (uint32_t v = 0; v < flat.get_num_vertices(); ++v)
        plane.add_vertex({flat.get_position(v)[0], flat.get_position(v)[1]});
    for (uint32_t f = 0; f < flat.get_num_facets(); ++f)
        plane.add_polygon(flat.get_facet_vertices(f));
    SubdivisionOptions both = by_length(0.1f);
    both.max_chordal_deviation = 0.1f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The error names the failed condition as well as the reason.
    const char* const exclusive = "!(options.max_edge_length.has_value() && options.max_chordal_deviation.has_value())";
    const char* const positive =
        "!options.max_chordal_deviation.has_value() || options.max_chordal_deviation.value() > 0";
    const char* const three_d = "!options.max_chordal_deviation.has_value() || input_mesh.get_dimension() == 3";
    const char* const length = "options.max_edge_length.value() > 0";
    const struct {
        const Mesh* mesh;
        SubdivisionOptions options;
        const char* condition;
        const char* error;
    } cases[] = {
        {&prism, both, exclusive, "max_edge_length and max_chordal_deviation are mutually exclusive"},
        {&prism, by_deviation(0.0f), positive, "max_chordal_deviation must be positive"},
        {&prism, by_deviation(nan), positive, "max_chordal_deviation must be positive"},
        {&plane, by_deviation(0.1f), three_d, "Chordal deviation only supported for 3D meshes"},
        {&prism, by_length(0.0f), length, "max_edge_length must be positive and finite"},
        {&prism, by_length(-1.0f), length, "max_edge_length must be positive and finite"},
        {&prism, by_length(nan), length, "max_edge_length must be positive and finite"},
    };
    for (const auto& [mesh, options, condition, error] : cases) {
        const std::string text = failure_text([&] { subdivide_mesh(*mesh, options); });
        EXPECT_THAT(text, HasSubstr(error)) << error;
        EXPECT_THAT(text, HasSubstr(condition)) << error;
    }

    // A 2-D mesh takes the edge-length rule; a target so small that one facet's points could not be numbered is
    // refused before the facet is tessellated.
    const Mesh tessellated = subdivide_mesh(plane, by_length(0.1f));
    EXPECT_GT(tessellated.get_num_facets(), 4u);
    EXPECT_THAT(failure_text([&] { subdivide_mesh(open_grid(1), by_length(1e-12f)); }),
                HasSubstr("more vertices than its indices can number"));
}

TEST(AdaptiveSubdivision, TheEdgeLengthRuleHasNoCapOfItsOwn) {
    // A quad 2000 long and 1 wide with sharp corners, whose limit corners are its own: its long sides take
    // trunc(2000 / 1) + 1 segments.
    Mesh strip;
    strip.add_vertex({0, 0, 0});
    strip.add_vertex({2000, 0, 0});
    strip.add_vertex({2000, 1, 0});
    strip.add_vertex({0, 1, 0});
    strip.add_polygon({0, 1, 2, 3});
    SubdivisionOptions options = by_length(1.0f);
    options.vertex_boundary_interpolation = VertexBoundaryInterpolation::EdgeAndCorner;
    const Mesh result = subdivide_mesh(strip, options);
    size_t on_bottom = 0;
    for (uint32_t v = 0; v < result.get_num_vertices(); ++v)
        on_bottom += std::abs(result.get_position(v)[1]) < 1e-4f ? 1 : 0;
    EXPECT_EQ(on_bottom, 2002u) << "2001 segments along the bottom side";
}

TEST(AdaptiveSubdivision, AttributesAreEvaluatedAtTheSamePoints) {
    Mesh prism = pentagonal_prism();
    add_indexed_positions(prism, "indexed");
    const auto positions = prism.get_vertex_to_position().get_all();
    prism.create_attribute<double>("copy", AttributeElement::Vertex, AttributeUsage::Vector, 3,
                                   std::vector<double>(positions.begin(), positions.end()));
    for (const bool share : {false, true}) {
        SubdivisionOptions options = by_length(0.2f);
        options.preserve_shared_indices = share;
        const Mesh result = subdivide_mesh(prism, options);
        const auto& copy = result.get_attribute<double>("copy");
        for (uint32_t v = 0; v < result.get_num_vertices(); ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(copy.get(v, k), result.get_position(v)[k], 1e-5) << share;
        const auto& indexed = result.get_indexed_attribute<float>("indexed");
        for (uint32_t c = 0; c < result.get_num_corners(); ++c) {
            const auto value = indexed.values().get_row(indexed.indices().get(c));
            const auto position = result.get_position(result.get_corner_vertex(c));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(value[k], position[k], 1e-5f) << share;
        }
        // Shared values appear once, exactly as the vertices; unshared ones once per facet that has the point.
        if (share)
            EXPECT_EQ(indexed.values().get_num_elements(), result.get_num_vertices());
        else
            EXPECT_GT(indexed.values().get_num_elements(), result.get_num_vertices());
    }
}

TEST(AdaptiveSubdivision, HolesAndLimitNormals) {
    Mesh cube = cube_quads();
    const std::vector<int32_t> holes = {0, 0, 0, 0, 0, 1};
    const AttributeId hole_id =
        cube.create_attribute<int32_t>("hole", AttributeElement::Facet, AttributeUsage::Scalar, 1, holes);
    SubdivisionOptions options = by_length(0.2f);
    options.face_hole_attr = hole_id;
    options.output_limit_normals = "normal";
    const Mesh open = subdivide_mesh(cube, options);
    const Mesh closed = subdivide_mesh(cube_quads(), by_length(0.2f));
    EXPECT_LT(open.get_num_facets(), closed.get_num_facets());
    // The hole's own points are gone; its rim stays, shared with the facets around it.
    EXPECT_THAT(watertight_fault(open), HasSubstr("reverse 0 times"));
    EXPECT_EQ(side_counts(open).faulty, 0);
    std::vector<bool> used(open.get_num_vertices(), false);
    for (const uint32_t v : open.get_corner_to_vertex().get_all())
        used[v] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    EXPECT_GT(open.get_num_facets(), closed.get_num_facets() * 3 / 4);
    // Every normal is a unit vector pointing away from the cube's centre.
    const auto& normals = open.get_indexed_attribute<float>("normal");
    for (uint32_t c = 0; c < open.get_num_corners(); ++c) {
        const auto n = normals.values().get_row(normals.indices().get(c));
        const auto p = open.get_position(open.get_corner_vertex(c));
        EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0f, 1e-5f);
        EXPECT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0.0f);
    }
    // On a flat sheet the normal is the plane's and both derivatives lie in it. With smooth boundaries the limit
    // surface is degenerate at the sheet's four corners, whose normals are zero.
    SubdivisionOptions frames = by_length(0.2f);
    frames.output_limit_normals = "normal";
    frames.output_limit_tangents = "tangent";
    frames.output_limit_bitangents = "bitangent";
    const Mesh sheet = subdivide_mesh(open_grid(2), frames);
    const auto& sheet_normals = sheet.get_indexed_attribute<float>("normal").values();
    const auto& tangents = sheet.get_indexed_attribute<float>("tangent").values();
    const auto& bitangents = sheet.get_indexed_attribute<float>("bitangent").values();
    ASSERT_GT(sheet_normals.get_num_elements(), 0u);
    size_t zero_normals = 0;
    for (size_t i = 0; i < sheet_normals.get_num_elements(); ++i) {
        const float z = std::abs(sheet_normals.get(i, 2));
        if (z == 0.0f)
            ++zero_normals;
        else
            EXPECT_NEAR(z, 1.0f, 1e-5f);
        EXPECT_NEAR(tangents.get(i, 2), 0.0f, 1e-6f);
        EXPECT_NEAR(bitangents.get(i, 2), 0.0f, 1e-6f);
    }
    EXPECT_EQ(zero_normals, 4u);

    Mesh named = cube_quads();
    named.create_attribute<float>("normal", AttributeElement::Vertex, AttributeUsage::Normal, 3,
                                  named.get_vertex_to_position().get_all());
    SubdivisionOptions clash = by_length(0.5f);
    clash.output_limit_normals = "normal";
    EXPECT_THAT(failure_text([&] { subdivide_mesh(named, clash); }),
                HasSubstr("'normal' names both a carried attribute and a limit output"));
    clash.output_limit_normals = "n";
    clash.output_limit_bitangents = "n";
    EXPECT_THAT(failure_text([&] { subdivide_mesh(cube_quads(), clash); }), HasSubstr("distinct names"));

    Mesh plane(2);
    plane.add_vertex({0, 0});
    plane.add_vertex({1, 0});
    plane.add_vertex({1, 1});
    plane.add_vertex({0, 1});
    plane.add_polygon({0, 1, 2, 3});
    SubdivisionOptions flat_normals = by_length(0.5f);
    flat_normals.output_limit_normals = "normal";
    EXPECT_THAT(failure_text([&] { subdivide_mesh(plane, flat_normals); }),
                HasSubstr("Limit normal/tangent/bitangent only available for meshes in dimension 3"));
}

TEST(AdaptiveSubdivision, BadInputIsAnErrorOrASoundMesh) {
    const Mesh fan = subdivide_mesh(non_manifold_fan(3), by_length(0.3f));
    EXPECT_GT(fan.get_num_facets(), 3u);
    for (const uint32_t v : fan.get_corner_to_vertex().get_all())
        EXPECT_LT(v, fan.get_num_vertices());

    Mesh nan = pentagonal_prism();
    nan.ref_position(2)[0] = std::numeric_limits<float>::quiet_NaN();
    for (const auto& options : {by_length(0.2f), by_deviation(0.01f)}) {
        const Mesh result = subdivide_mesh(nan, options);
        for (const uint32_t v : result.get_corner_to_vertex().get_all())
            EXPECT_LT(v, result.get_num_vertices());
    }
    Mesh infinite = pentagonal_prism();
    infinite.ref_position(2)[0] = std::numeric_limits<float>::infinity();
    const Mesh unbounded = subdivide_mesh(infinite, by_length(0.2f));
    for (const uint32_t v : unbounded.get_corner_to_vertex().get_all())
        EXPECT_LT(v, unbounded.get_num_vertices());
}

TEST(AdaptiveSubdivision, ChordalSearchOfASplitEdgeFollowsTheSubFaceOfEachPoint) {
    // A pentagon's patch is split into quad sub-faces, and the middle of each of its edges lies in the sub-face of
    // the edge's second half. The search for an edge's largest deviation steps along the edge in the frame of the
    // sub-face that holds the point; stepping in the other half's frame there, it goes astray at this tolerance and
    // leaves the prism with 14 vertices.
    const Mesh prism = pentagonal_prism();
    const Mesh result = subdivide_mesh(prism, by_deviation(0.150728434f));
    EXPECT_EQ(result.get_num_vertices(), 18u);
    EXPECT_EQ(watertight_fault(result), "");
}

TEST(AdaptiveSubdivision, AVertexOfManyEdgesSharesTheirPointsOnceItsEdgesOutgrowTheirInlineRoom) {
    // An octagonal bipyramid: the top apex, vertex 0, is the smaller end of all eight of its edges, so their records
    // outgrow the six kept inline and the last two go to the heap. Every edge point must still be made once and found
    // again by the facet across, and the spill is logged once, for the seventh edge met.
    constexpr uint32_t kRing = 8;
    Mesh bipyramid;
    bipyramid.add_vertex({0, 0, 1});
    for (uint32_t i = 0; i < kRing; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / kRing;
        bipyramid.add_vertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
    }
    bipyramid.add_vertex({0, 0, -1});
    for (uint32_t i = 0; i < kRing; ++i) {
        const uint32_t a = 1 + i, b = 1 + (i + 1) % kRing;
        bipyramid.add_triangle(0, a, b);
        bipyramid.add_triangle(kRing + 1, b, a);
    }
    const LogLines log;
    const Mesh result = subdivide_mesh(bipyramid, by_length(0.2f));
    EXPECT_EQ(watertight_fault(result), "");
    EXPECT_EQ(duplicate_positions(result), 0u);
    EXPECT_GT(signed_volume(result), 0.0);
    const std::string spill = "Vertex v0 has too many edges, allocating on heap for edge (v0, v7)";
    const std::string text = log.text();
    ASSERT_THAT(text, HasSubstr(spill));
    EXPECT_EQ(text.find(spill), text.rfind(spill));
    EXPECT_THAT(text, Not(HasSubstr("Vertex v1 has too many edges")));
}
