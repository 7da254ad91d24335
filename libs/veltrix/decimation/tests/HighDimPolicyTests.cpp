/*
 * Checks quadric edge collapse in a feature space made of the vertex position followed by weighted
 * vertex attributes. The policy tests share one path: a fixture mesh gets its attributes, a
 * DynamicMesh3 is built from it, initialize derives features and quadrics, and the resulting
 * prices, quadrics or normalisation vectors are compared with values worked out by hand. Others
 * run decimate_mesh with each engine in kEngines and measure the mesh that comes back. The
 * remaining tests take the pieces underneath on their own: feature bounds, the minimiser and the
 * packed quadric rows. Random inputs use fixed seeds, so a failure repeats.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/FeatureQuadric.h"
#include "libs/veltrix/decimation/HighDimQuadricEdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/internal/FeatureBounds.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;

namespace {

// Being linear, it keeps position and colour together on one flat plane in feature space, so a
// merged vertex can carry the exact colour of wherever it lands. At (1, 0.5) the value is (1,
// 0.625, 0).
std::array<float, 3> colour_at(float x, float y) {
    return {x, 0.5f * x + 0.25f * y, 2 * y - x};
}

/// A flat sheet whose vertex colour is a linear function of the position.
Mesh coloured_sheet(uint32_t cells) {
    Mesh mesh = triangulated(open_grid(cells));
    std::vector<float> colours;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        const auto c = colour_at(p[0], p[1]);
        // Appending in vertex order puts the channels of vertex v at 3v, 3v + 1 and 3v + 2, the
        // layout the tests index when they read the attribute back.
        colours.insert(colours.end(), c.begin(), c.end());
    }
    mesh.create_attribute<float>("colour", AttributeElement::Vertex, AttributeUsage::Color, 3, colours);
    return mesh;
}

/// A sheet over [0, 1]² whose two-channel attribute "pair" spans [0, 2] and [0, 10].
Mesh pair_sheet() {
    // The two channels differ in width on purpose: their half widths are 1 and 5, so a scale taken
    // per channel can be told from one taken per group.
    Mesh mesh = triangulated(open_grid(2));
    std::vector<float> values;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        values.insert(values.end(), {2 * p[0], 10 * p[1]});
    }
    mesh.create_attribute<float>("pair", AttributeElement::Vertex, AttributeUsage::Vector, 2, values);
    return mesh;
}

} // namespace

TEST(HighDimPolicy, ColoursLinearInPositionStayOnTheirFunction) {
    const Mesh sheet = coloured_sheet(30);
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const DecimationOptions options = tenth_of(sheet, algorithm);
        QuadricCollapseOptions policy;
        policy.vertex_attribute_weights = {{"colour", 1.0}};
        const Mesh result = decimate_mesh(sheet, options, policy);
        ASSERT_LE(result.get_num_facets(), options.max_num_facets);
        const auto colours = result.get_attribute<float>("colour").get_all();
        for (uint32_t v = 0; v < result.get_num_vertices(); ++v) {
            const auto p = result.get_position(v);
            // The expectation is evaluated where the vertex ended up, not where some input vertex
            // was, because a collapse may move the merged vertex to a new point.
            const auto expected = colour_at(p[0], p[1]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(colours[3 * v + k], expected[k], 1e-4) << "vertex " << v;
        }
        // A sheet without holes is a disc, for which vertices - edges + facets = 1, as in a single
        // triangle: 3 - 3 + 1. A hole or a detached piece would change the sum.
        EXPECT_EQ(topology(result).euler_characteristic(), 1);
    }

    DecimationOptions nothing_to_do;
    // The target equals the present facet count, so no collapse is needed, yet the mesh still
    // passes through the whole policy and back.
    nothing_to_do.max_num_facets = sheet.get_num_facets();
    nothing_to_do.skip_manifold_check = true;
    QuadricCollapseOptions policy;
    policy.vertex_attribute_weights = {{"colour", 1.0}};
    policy.backward_compatible_ordering = false;
    const Mesh same = decimate_mesh(sheet, nothing_to_do, policy);
    const auto before = sheet.get_attribute<float>("colour").get_all();
    const auto after = same.get_attribute<float>("colour").get_all();
    // The sizes must agree first, since memcmp below reads before.size_bytes() bytes from both
    // buffers. A bitwise comparison also catches a last digit lost by carrying values through
    // scaled features and back, which a tolerance would hide.
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size_bytes()), 0)
        << "vertices that absorb no collapse keep their values bit for bit";
}

TEST(HighDimPolicy, ATiltedSheetFarFromTheOriginKeepsItsPlaneAndItsColours) {
    // The sheet spans the orthonormal u and v about an offset point, so that no quadric coefficient is a round
    // number; its colour is a linear function of the in-plane coordinates.
    constexpr std::array<double, 3> u{0.6, 0.48, 0.64}, v{-0.8, 0.36, 0.48}, normal{0, -0.8, 0.6};
    // With the axes above, normal is u × v, so the three form an orthonormal frame and a dot
    // product with each one reads off a coordinate directly.
    constexpr std::array<double, 3> offset{3.1, -2.7, 5.3};
    const auto colour_in_plane = [](double a, double b) {
        return std::array<double, 3>{a, 0.5 * a + 0.25 * b, 2 * b - a};
    };
    Mesh sheet = triangulated(open_grid(30));
    std::vector<float> colours;
    auto positions = sheet.ref_vertex_to_position().ref_all();
    for (uint32_t i = 0; i < sheet.get_num_vertices(); ++i) {
        // Both coordinates are read before the loop below overwrites the same three floats in
        // place. The grid point (0.5, 0) gives a = 0.65 and b = 0, hence the position (3.49,
        // -2.388, 5.716) and the colour (0.65, 0.325, -0.65).
        const double a = 1.3 * positions[3 * i], b = 1.3 * positions[3 * i + 1];
        for (size_t k = 0; k < 3; ++k)
            positions[3 * i + k] = float(offset[k] + a * u[k] + b * v[k]);
        for (const double c : colour_in_plane(a, b))
            colours.push_back(float(c));
    }
    sheet.create_attribute<float>("colour", AttributeElement::Vertex, AttributeUsage::Color, 3, colours);
    // The coordinate of p along a unit axis, measured from offset. With u or v it recovers a or b:
    // (3.49, -2.388, 5.716) along u gives 0.234 + 0.14976 + 0.26624 = 0.65. With normal it is the
    // signed distance from the sheet's plane.
    const auto along = [&](const auto& p, const std::array<double, 3>& axis) {
        double sum = 0;
        for (size_t k = 0; k < 3; ++k)
            sum += (double(p[k]) - offset[k]) * axis[k];
        return sum;
    };
    // A few units of the coordinates' last place at this distance from the origin.
    constexpr double kTolerance = 2e-6;
    QuadricCollapseOptions policy;
    policy.vertex_attribute_weights = {{"colour", 1.0}};
    policy.backward_compatible_ordering = false;

    // Every price is a sum of squares, and the optimum of a flat neighbourhood lies in its plane.
    {
        // A copy, because initialize takes the mesh for writing and the engines further down must
        // start from the unchanged sheet.
        Mesh mesh = sheet;
        HighDimQuadricEdgeCollapsePolicy<float, uint32_t> priced(policy);
        DynamicMesh3 dynamic(mesh, true);
        priced.initialize(mesh, dynamic);
        uint32_t negative = 0;
        double off_plane = 0;
        for (uint32_t e = 0; e < dynamic.get_num_edges(); ++e) {
            // Edges are priced directly, with no collapse carried out, so each price and optimum
            // belongs to the quadrics as initialize left them. Rounding could push a sum of
            // squares that should be zero slightly below it, which is what the count of negatives
            // looks for.
            const EdgeCost cost = priced.compute_edge_cost(e);
            if (cost.cost < 0) ++negative;
            off_plane = std::max(off_plane, std::abs(along(cost.position, normal)));
        }
        EXPECT_EQ(negative, 0u) << "of " << dynamic.get_num_edges() << " edges";
        EXPECT_LT(off_plane, kTolerance);
    }
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const Mesh result = decimate_mesh(sheet, tenth_of(sheet, algorithm), policy);
        const auto values = result.get_attribute<float>("colour").get_all();
        double off_plane = 0, colour_error = 0;
        for (uint32_t i = 0; i < result.get_num_vertices(); ++i) {
            const auto p = result.get_position(i);
            off_plane = std::max(off_plane, std::abs(along(p, normal)));
            // The in-plane coordinates are recovered from the decimated position itself, so
            // sliding within the plane costs nothing here and only a colour that disagrees with
            // its own vertex counts as an error.
            const auto expected = colour_in_plane(along(p, u), along(p, v));
            for (size_t k = 0; k < 3; ++k)
                colour_error = std::max(colour_error, std::abs(double(values[3 * i + k]) - expected[k]));
        }
        EXPECT_LT(off_plane, kTolerance);
        EXPECT_LT(colour_error, kTolerance);
    }
}

TEST(HighDimPolicy, FeaturesAreCentredScaledAndWeightedByGroup) {
    Mesh mesh = pair_sheet();
    // This name collides with the key that weights the mesh's own positions. The policy is
    // expected to warn and drop the attribute, and the weight given for "position" then applies to
    // the three coordinates.
    mesh.create_attribute<float>("position", AttributeElement::Vertex, AttributeUsage::Vector, 1);
    QuadricCollapseOptions options;
    options.vertex_attribute_weights = {{"pair", 0.1}, {"position", 1.0}};
    HighDimQuadricEdgeCollapsePolicy<float, uint32_t> policy(options);
    DynamicMesh3 dynamic(mesh, true);
    // The capture has to exist before initialize runs, as the warning and the feature vectors are
    // logged during that call.
    LogLines log;
    policy.initialize(mesh, dynamic);
    EXPECT_THAT(log.text(), HasSubstr("user-defined vertex attribute named 'position'"));
    EXPECT_FALSE(mesh.has_attribute("position"));
    // Three coordinates and the two channels of "pair"; the "position" key adds nothing. For
    // "pair" the centres are (0 + 2) / 2 = 1 and (0 + 10) / 2 = 5, and the wider half width, 5,
    // scales both channels.
    EXPECT_EQ(policy.get_num_features(), 5u);
    EXPECT_THAT(policy.get_feature_translation(), ::testing::ElementsAre(0.5, 0.5, 0, 1, 5));
    EXPECT_THAT(policy.get_feature_scaling(), ::testing::ElementsAre(0.5, 0.5, 0.5, 5, 5))
        << "one scale per group, from its widest channel; a flat channel keeps its centre";
    // The weight passes through single precision, and double(0.1f) is not the double 0.1, so
    // comparing with 0.1 would fail.
    EXPECT_EQ(policy.get_feature_weights()[3], double(0.1f));
    // Each vector on one line, six significant digits, right-aligned to its widest value.
    EXPECT_THAT(log.text(), HasSubstr("feature array weights:   1   1   1 0.1 0.1\n"));
    EXPECT_THAT(log.text(), HasSubstr("feature array scaling: 0.5 0.5 0.5   5   5\n"));
    EXPECT_THAT(log.text(), HasSubstr("feature array trans:   0.5 0.5   0   1   5\n"));

    // A weighted name must be a float vertex attribute of the mesh; each refusal names its check.
    Mesh with_tones = triangulated(open_grid(1));
    // Each attribute breaks one condition only: "tone" has the right type on the wrong element,
    // "depth" the right element with the wrong type. The failure text therefore shows which check
    // refused it.
    with_tones.create_attribute<float>("tone", AttributeElement::Facet, AttributeUsage::Scalar, 1);
    with_tones.create_attribute<double>("depth", AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    const struct {
        const char* name;
        std::vector<const char*> texts;
    } refused[] = {
        {"tone",
         {"mesh.get_attribute_base(name).get_element_type() == AttributeElement::Vertex",
          "Attribute 'tone' must be a vertex attribute."}},
        {"depth", {"mesh.template is_attribute_type<Scalar>(name)", "Attribute 'depth' must be float"}},
        {"missing", {"mesh.has_attribute(name)"}},
    };
    for (const auto& [name, texts] : refused) {
        const std::string failure = failure_text([&] { count_num_features_and_attributes(with_tones, {{name, 1.0}}); });
        for (const char* text : texts)
            EXPECT_THAT(failure, HasSubstr(text)) << name;
    }
    EXPECT_EQ(compute_feature_bounding_box(Mesh(), {}).is_empty(), true) << "a mesh without vertices has no box";
}

TEST(HighDimPolicy, AVertexQuadricSumsItsPointTermItsFacetAndTheBoundaryEdgesAtBothTheirEnds) {
    // The right triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) beside an isolated vertex, with the positions themselves as
    // features. Vertex 1 lies on the boundary edge along y = 0, which starts at vertex 0 in the facet, and on the one
    // along x + y = 1, which starts at vertex 1: both hold it. Each boundary term keeps the distance across its edge
    // within the facet's plane; the facet's own term is the distance to the plane z = 0.
    constexpr double kBoundaryWeight = 3;
    // No float is 0.1: the point term takes the nearest one.
    constexpr double kVertexWeight = 0.1;
    // The rounding matters at this precision: the nearest float to 0.1 is off by about 1.5e-9, far
    // more than the 1e-12 relative tolerance used below.
    const double point_weight = double(float(kVertexWeight));
    const std::vector<double> corner{1, 0, 0}, apart{5, 5, 5};
    const auto squared_distance = [](const std::vector<double>& p, const std::vector<double>& q) {
        double sum = 0;
        for (size_t k = 0; k < p.size(); ++k)
            sum += (p[k] - q[k]) * (p[k] - q[k]);
        return sum;
    };
    const struct {
        bool area_weighted;
        // The facet's and each boundary edge's weight (the facet's area, or 1), and the point terms' weights: a
        // third of the area around the vertex, or 1, which an isolated vertex gets only in the second case.
        double facet, point, isolated_point;
    } cases[] = {{false, 1, 1, 1}, {true, 0.5, 0.5 / 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area_weighted ? "by area" : "unweighted");
        Mesh mesh = unit_triangle();
        // This vertex gets index 3 and belongs to no facet, so its quadric can hold nothing but a
        // point term.
        mesh.add_vertex({float(apart[0]), float(apart[1]), float(apart[2])});
        QuadricCollapseOptions options;
        options.backward_compatible_ordering = false;
        options.vertex_attribute_weights = {{"position", 1.0}};
        // Without normalisation the features are the raw coordinates, so the quadrics can be
        // evaluated at plain points in space.
        options.normalize_features = false;
        options.area_weighted = c.area_weighted;
        options.boundary_weight = kBoundaryWeight;
        options.vertex_weight = kVertexWeight;
        HighDimQuadricEdgeCollapsePolicy<float, uint32_t> policy(options);
        DynamicMesh3 dynamic(mesh, true);
        policy.initialize(mesh, dynamic);
        ASSERT_EQ(dynamic.get_num_vertices(), 4u);
        DynamicQuadric at_corner, isolated;
        policy.get_vertex_quadric(1, at_corner);
        policy.get_vertex_quadric(3, isolated);
        for (const std::vector<double>& p :
             std::vector<std::vector<double>>{{1, 0, 0}, {0.2, 0.7, -0.4}, {2, -1, 3}, {0, 0, 1}, {5, 5, 4}}) {
            const double off_x_axis = p[1] * p[1];
            // The division by 2 comes from the unnormalised normal (1, 1) of the line x + y = 1,
            // whose squared length is 2. The edge's own length does not enter the weight.
            const double off_hypotenuse = (p[0] + p[1] - 1) * (p[0] + p[1] - 1) / 2;
            // For p = (2, -1, 3), unweighted: the facet gives 9, the boundary 3 * (1 + 0) = 3 and
            // the point term 0.1 * 11 = 1.1, about 13.1 in all. By area the same point gives 4.5 +
            // 1.5 + 0.1 / 6 * 11, about 6.18. At the corner itself every term is zero.
            const double expected = c.facet * p[2] * p[2] + kBoundaryWeight * c.facet * (off_x_axis + off_hypotenuse) +
                                    point_weight * c.point * squared_distance(p, corner);
            EXPECT_NEAR(at_corner(p), expected, 1e-12 * (1 + expected)) << p[0] << ", " << p[1] << ", " << p[2];
            const double alone = point_weight * c.isolated_point * squared_distance(p, apart);
            EXPECT_NEAR(isolated(p), alone, 1e-12 * (1 + alone)) << p[0] << ", " << p[1] << ", " << p[2];
        }
    }
}

TEST(HighDimPolicy, FeatureBoundsTakeTheFirstRowAndOnlyStrictlyWiderValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::vector<float> column;
        double min;
        double max;
    } cases[] = {
        {{3, -1, 2}, -1, 3},
        {{1, nan, -2, 4}, -2, 4},
        {{0.0f, -0.0f}, 0.0, 0.0},
        {{-0.0f, 0.0f}, -0.0, -0.0},
    };
    for (const auto& [column, min, max] : cases) {
        // The box has two entries but the view has one column, which is written to entry 1. Entry
        // 0 must keep the value that an empty box starts with.
        FeatureBox box = FeatureBox::empty(2);
        set_feature_bounds(box, RowMatrixView<float>(column.data(), Eigen::Index(column.size()), 1), 1, 1);
        EXPECT_EQ(box.min[0], std::numeric_limits<double>::max()) << "only the given entries are written";
        EXPECT_EQ(box.min[1], min);
        EXPECT_EQ(box.max[1], max);
        // The comparisons above treat 0.0 and -0.0 as equal, so the sign bit is what tells which
        // zero was kept.
        EXPECT_EQ(std::signbit(box.min[1]), std::signbit(min)) << "the first of two zeros stays";
    }
    FeatureBox first_nan = FeatureBox::empty(1);
    const std::vector<float> nan_first{nan, 1, 2};
    set_feature_bounds(first_nan, RowMatrixView<float>(nan_first.data(), 3, 1), 0, 1);
    // Every comparison with NaN is false, so a NaN in the first row is never replaced, while one
    // in a later row, as in the second case above, is passed over.
    EXPECT_TRUE(std::isnan(first_nan.min[0]) && std::isnan(first_nan.max[0]));
    FeatureBox untouched = FeatureBox::empty(1);
    const std::vector<float> two{1, 2};
    // A count of zero entries writes nothing, even though the view has rows to read.
    set_feature_bounds(untouched, RowMatrixView<float>(two.data(), 2, 1), 0, 0);
    EXPECT_TRUE(untouched.is_empty());

    // A mesh's box: its positions first, then a two-channel weighted attribute; the key "position" adds no block.
    Mesh mesh = triangulated(open_grid(2));
    std::vector<float> values;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        values.insert(values.end(), {-p[0], 3 * p[1] + 1});
    }
    mesh.create_attribute<float>("pair", AttributeElement::Vertex, AttributeUsage::Vector, 2, values);
    // The weights play no part in the bounds: "position" is weighted by 2, yet its box stays [0,
    // 1] in x and y. The channels -x and 3y + 1 span [-1, 0] and [1, 4].
    const FeatureBox box = compute_feature_bounding_box(mesh, {{"pair", 1.0}, {"position", 2.0}});
    EXPECT_THAT(box.min, ::testing::ElementsAre(0, 0, 0, -1, 1));
    EXPECT_THAT(box.max, ::testing::ElementsAre(1, 1, 0, 0, 4));
}

TEST(DynamicQuadric, MinimiserSolvesAndPseudoInvertsVanishingPivots) {
    DynamicQuadric q;
    q.resize(3);
    const double A[] = {4, 1, 0, 1, 3, 0, 0, 0, 0};
    std::copy(std::begin(A), std::end(A), q.A.begin());
    // The minimiser solves A x = b, here x0 = 1/11 and x1 = 7/11. The last row reads 0 = 5 and has
    // no solution, so its component is set to 0 instead of dividing by the zero pivot.
    q.b = {1, 2, 5};
    std::vector<double> x;
    q.minimizer(x);
    EXPECT_NEAR(4 * x[0] + x[1], 1, 1e-12);
    EXPECT_NEAR(x[0] + 3 * x[1], 2, 1e-12);
    EXPECT_EQ(x[2], 0) << "the component of a zero pivot is 0";

    CompactQuadricMatrix rows;
    rows.resize(2, 3);
    // Adding to a freshly sized row, which starts at zero, amounts to storing the quadric, so the
    // values read back must match exactly.
    rows.add_quadric(1, q);
    DynamicQuadric back;
    rows.get_quadric(1, back);
    EXPECT_EQ(back.A, q.A);
    EXPECT_EQ(back.b, q.b);
    std::vector<double> u{0, 0, 0}, v{0, 3, 4};
    // A vector of length zero is left as it is, not divided by its length, and the other is still
    // normalised: (0, 3, 4) / 5.
    orthonormalize_pair(u, v);
    EXPECT_THAT(u, ::testing::ElementsAre(0, 0, 0));
    EXPECT_THAT(v, ::testing::ElementsAre(0, 0.6, 0.8));
}

TEST(DynamicQuadric, PivotsFollowTheDiagonalAsGiven) {
    // A singular A whose first pivot, 16, leaves 1 in the second diagonal entry and 4 in the third. Pivoting on the
    // diagonal as given takes the second (5 > 4) before the third, so the third pivot is the one that vanishes and
    // its component is 0: x = (0, 3, 0). Pivoting on the updated diagonal would take the third first and give
    // (1.5, 0, 1.5), another solution. Beyond the third feature A is the identity, with b = 1.
    const double block[3][3] = {{16, 8, 0}, {8, 5, 2}, {0, 2, 4}};
    const double rhs[3] = {24, 15, 6};
    for (const size_t n : {3u, 5u, 9u}) {
        DynamicQuadric q;
        q.resize(n);
        for (size_t i = 0; i < n; ++i) {
            q.b[i] = i < 3 ? rhs[i] : 1;
            for (size_t j = 0; j < n; ++j)
                q.A[j * n + i] = i < 3 && j < 3 ? block[i][j] : i == j ? 1 : 0;
        }
        std::vector<double> x;
        q.minimizer(x);
        std::vector<double> expected(n, 1);
        expected[0] = 0;
        expected[1] = 3;
        expected[2] = 0;
        // Exact equality is possible because each elimination step works on small integers and
        // halves: the third pivot becomes 4 - 2 * 2 = 0 with no rounding residue.
        EXPECT_EQ(x, expected) << n;
        if (n == Quadric5::kDimension) {
            // The fixed-size quadric must choose its pivots in the same order as the dynamic one,
            // or it would return the other solution of this singular system.
            const Quadric5::Vector fixed = Quadric5::from(q).minimizer();
            EXPECT_EQ(std::vector<double>(fixed.begin(), fixed.end()), expected);
        }
    }
}

TEST(DynamicQuadric, SizesBeyondAnyAllocationAreRefusedBeforeTheyWrap) {
    // Three features take 10 values a row, and this many rows times 10 wraps round to 2 values.
    const size_t wrapping_rows = 0xCCCC'CCCC'CCCC'CCCDull;
    CompactQuadricMatrix rows;
    EXPECT_THROW(rows.resize(wrapping_rows, 3), std::bad_alloc);
    EXPECT_THROW(rows.resize(1, size_t(1) << 32), std::bad_alloc) << "n(n + 1) wraps round";
    DynamicQuadric q;
    EXPECT_THROW(q.resize(size_t(1) << 32), std::bad_alloc) << "n² wraps round to 0";
    // The same object stays usable after its refusals. A row for three features holds 6 matrix
    // entries, 3 of b and 1 constant.
    rows.resize(4, 3);
    EXPECT_EQ(rows.row_size(), 10u);
}

TEST(DynamicQuadric, MinimiserSolvesFeatureSpacesOfEverySize) {
    // Position with UV, with normals, with normals and colour, and sizes between them; the last feature has a
    // vanishing pivot.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    for (const size_t n : {3u, 5u, 6u, 7u, 9u, 10u}) {
        std::vector<double> R(n * n);
        for (double& r : R)
            r = value(random);
        DynamicQuadric q;
        q.resize(n);
        for (size_t i = 0; i + 1 < n; ++i)
            for (size_t j = 0; j + 1 < n; ++j) {
                // Adding the identity to RᵀR keeps every pivot of the leading block at 1 or more
                // up to rounding, so only the last feature, whose row and column stay zero, can
                // count as vanishing.
                double sum = i == j ? 1 : 0;
                for (size_t k = 0; k < n; ++k)
                    sum += R[k * n + i] * R[k * n + j];
                q.A[j * n + i] = sum;
            }
        for (size_t i = 0; i < n; ++i)
            q.b[i] = i + 1 < n ? value(random) : 0;
        std::vector<double> x;
        q.minimizer(x);
        ASSERT_EQ(x.size(), n);
        // The product A x is compared with b, so no reference solution is needed. The last row is
        // left out because it is zero on both sides.
        for (size_t i = 0; i + 1 < n; ++i) {
            double ax = 0;
            for (size_t j = 0; j < n; ++j)
                ax += q.A[j * n + i] * x[j];
            EXPECT_NEAR(ax, q.b[i], 1e-9) << "row " << i << " of " << n;
        }
        EXPECT_EQ(x[n - 1], 0) << n;
    }
}

TEST(CompactQuadricMatrix, RowsPackMergeAndScaleQuadricsWithoutLoss) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    for (const size_t n : {4u, 9u}) {
        const auto random_quadric = [&] {
            DynamicQuadric q;
            q.resize(n);
            // Only one triangle is drawn and then mirrored. The packed row stores n(n + 1) / 2
            // matrix entries, so an asymmetric A could not survive the round trip.
            for (size_t j = 0; j < n; ++j)
                for (size_t i = 0; i <= j; ++i)
                    q.A[j * n + i] = q.A[i * n + j] = value(random);
            for (double& b : q.b)
                b = value(random);
            q.c = value(random);
            return q;
        };
        const DynamicQuadric q0 = random_quadric(), q1 = random_quadric();
        CompactQuadricMatrix rows;
        rows.resize(3, n);
        EXPECT_EQ(rows.row_size(), n * (n + 1) / 2 + n + 1);
        rows.add_quadric(0, q0);
        rows.add_quadric(1, q1);
        DynamicQuadric back;
        rows.get_quadric(0, back);
        EXPECT_EQ(back.A, q0.A) << n << ": both triangles";
        EXPECT_EQ(back.b, q0.b) << n;
        EXPECT_EQ(back.c, q0.c) << n;

        DynamicQuadric sum = q0;
        for (size_t i = 0; i < n * n; ++i)
            sum.A[i] += q1.A[i];
        for (size_t i = 0; i < n; ++i)
            sum.b[i] += q1.b[i];
        sum.c += q1.c;
        // The order matters from here on: get_sum leaves both rows alone, add_row then changes row
        // 0, and scale_row halves that merged row, which is why the last constant expected is
        // sum.c * 0.5.
        rows.get_sum(0, 1, back);
        EXPECT_EQ(back.A, sum.A) << n;
        EXPECT_EQ(back.c, sum.c) << n;
        rows.add_row(0, 1);
        rows.get_quadric(0, back);
        EXPECT_EQ(back.A, sum.A) << n << ": merged";
        EXPECT_EQ(back.b, sum.b) << n;
        rows.scale_row(0, 0.5);
        rows.get_quadric(0, back);
        EXPECT_EQ(back.c, sum.c * 0.5) << n;
        rows.get_quadric(2, back);
        EXPECT_THAT(back.A, ::testing::Each(0.0)) << n << ": an untouched row is zero";
    }
}

TEST(HighDimPolicy, AGivenBoxOrAScopeDecidesWhichGroupsAreNormalised) {
    // Its centres are all 0 and its half widths 4 and 1, though "pair" reaches 2 and 10, so values
    // outside a given box neither widen nor shift it.
    const FeatureBox given{{-4, -4, -4, -1, -1}, {4, 4, 4, 1, 1}};
    const FeatureBox none = FeatureBox::empty(5);
    // A group outside the scope keeps translation 0 and scale 1, which leaves its values as they
    // are. Scope 0 normalises both groups, 1 the positions and 2 the attributes.
    const struct {
        const char* name;
        const FeatureBox* box;
        int32_t scope;
        std::vector<double> translation;
        std::vector<double> scaling;
    } cases[] = {
        {"own box, every group", nullptr, 0, {0.5, 0.5, 0, 1, 5}, {0.5, 0.5, 0.5, 5, 5}},
        {"positions only", nullptr, 1, {0.5, 0.5, 0, 0, 0}, {0.5, 0.5, 0.5, 1, 1}},
        {"attributes only", nullptr, 2, {0, 0, 0, 1, 5}, {1, 1, 1, 5, 5}},
        {"a given box, even one narrower than the values", &given, 0, {0, 0, 0, 0, 0}, {4, 4, 4, 1, 1}},
        {"a given empty box is passed over", &none, 0, {0.5, 0.5, 0, 1, 5}, {0.5, 0.5, 0.5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = pair_sheet();
        QuadricCollapseOptions options;
        options.vertex_attribute_weights = {{"pair", 1.0}};
        options.normalization_scope = c.scope;
        HighDimQuadricEdgeCollapsePolicy<float, uint32_t> policy(options, c.box);
        DynamicMesh3 dynamic(mesh, true);
        policy.initialize(mesh, dynamic);
        EXPECT_EQ(policy.get_feature_translation(), c.translation);
        EXPECT_EQ(policy.get_feature_scaling(), c.scaling);
    }
}
