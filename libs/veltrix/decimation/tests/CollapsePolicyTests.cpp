#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/QuadricEdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Policy = QuadricEdgeCollapsePolicy<float, uint32_t>;

std::array<double, 10> coefficients(const Quadric& q) {
    return {q.a00, q.a01, q.a02, q.a11, q.a12, q.a22, q.b0, q.b1, q.b2, q.c};
}

/// The vertex quadrics that the plain policy builds for `mesh` under `options`.
std::vector<Quadric> vertex_quadrics(Mesh mesh, const QuadricCollapseOptions& options) {
    Policy policy(options);
    DynamicMesh3 dynamic(mesh, options.preserve_topology);
    policy.initialize(mesh, dynamic);
    return policy.get_vertex_quadrics();
}

/// A unit square of two triangles whose vertex 0 carries `value` of a one-channel importance attribute and the
/// others 1.
Mesh square_with_importance(float value) {
    Mesh mesh = triangulated(open_grid(1));
    std::vector<float> values(mesh.get_num_vertices(), 1.0f);
    values[0] = value;
    mesh.create_attribute<float>("importance", AttributeElement::Vertex, AttributeUsage::Scalar, 1, values);
    return mesh;
}

} // namespace

TEST(QuadricPolicy, AVertexQuadricSumsItsPointTermItsFacetsAndTheBoundaryEdgesAtIt) {
    // The right triangle (0, 0, 0), (1, 0, 0), (0, 1, 0): vertex 1 lies on the boundary edge along y = 0, of length 1,
    // and on the one along x + y = 1, of length √2. Each boundary term is the plane through its edge that holds the
    // facet's normal; the facet's own plane is z = 0.
    const Vector3d corner{1, 0, 0};
    constexpr double kBoundaryWeight = 3;
    constexpr double kVertexWeight = 2;
    const auto off_x_axis = [](const Vector3d& p) { return p[1] * p[1]; };
    const auto off_hypotenuse = [](const Vector3d& p) { return (p[0] + p[1] - 1) * (p[0] + p[1] - 1) / 2; };
    const auto from_corner = [&](const Vector3d& p) { return dot(sub(p, corner), sub(p, corner)); };
    const struct {
        QuadricType type;
        bool area_weighted;
        double facet, short_side, long_side, point;
    } cases[] = {
        // Facet weight, boundary weights by side length (1, or L², or L⁴ for the triangle kinds), and the point
        // term's weight: 1, or the third of the area around the vertex, squared for "Q_TRIANGLE" in any case.
        {QuadricType::Q_PLANE, false, 1, 1, 1, 1},
        {QuadricType::Q_PLANE, true, 0.5, 1, 2, 0.5 / 3},
        {QuadricType::Q_TRIANGLE, false, 1, 1, 4, 1.0 / 36},
        {QuadricType::Q_TRIANGLE, true, 1, 1, 4, 1.0 / 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << to_string(c.type) << (c.area_weighted ? ", by area" : ""));
        QuadricCollapseOptions options;
        options.backward_compatible_ordering = false;
        options.quadric_type = c.type;
        options.area_weighted = c.area_weighted;
        options.boundary_weight = kBoundaryWeight;
        options.vertex_weight = kVertexWeight;
        const Quadric q = vertex_quadrics(unit_triangle(), options)[1];
        for (const Vector3d& p : {Vector3d{1, 0, 0}, Vector3d{0.2, 0.7, -0.4}, Vector3d{2, -1, 3}, Vector3d{0, 0, 1}}) {
            const double expected = c.facet * p[2] * p[2] +
                                    kBoundaryWeight * (c.short_side * off_x_axis(p) + c.long_side * off_hypotenuse(p)) +
                                    kVertexWeight * c.point * from_corner(p);
            EXPECT_NEAR(q(p), expected, 1e-12 * (1 + expected)) << p[0] << ", " << p[1] << ", " << p[2];
        }
    }

    // Without a point term the corner is held by its facet's plane and the planes of its two boundary edges, which
    // meet at the corner alone.
    QuadricCollapseOptions planes_only;
    planes_only.backward_compatible_ordering = false;
    planes_only.quadric_type = QuadricType::Q_PLANE;
    planes_only.vertex_weight = 0;
    const Vector3d apex = vertex_quadrics(unit_triangle(), planes_only)[0].minimizer();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(apex[size_t(k)], 0, 1e-12) << "the corner's three planes meet at the corner";
}

TEST(CollapsePolicy, ImportanceScalesAVertexQuadricByItsValueRaisedToThePowerOfTheQuadricKind) {
    const struct {
        QuadricType type;
        bool area_weighted;
        float value;
        double factor;
        const char* power;
    } cases[] = {
        {QuadricType::PQ_PLANE, true, 2, 16, "4"},        {QuadricType::Q_PLANE, false, 2, 4, "2"},
        {QuadricType::Q_TRIANGLE, false, 2, 64, "6"},     {QuadricType::PQ_TRIANGLE, true, 2, 64, "6"},
        {QuadricType::PQ_PLANE, true, 0, 0, "4"},  // warned of, and the vertex weighs nothing
        {QuadricType::Q_PLANE, false, -1, 1, "2"}, // warned of; (-1)² leaves the quadric as it is
        {QuadricType::PQ_PLANE, true, 0.5f, 0.0625, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << to_string(c.type) << " " << c.area_weighted << " " << c.value);
        QuadricCollapseOptions options;
        options.backward_compatible_ordering = false;
        options.quadric_type = c.type;
        options.area_weighted = c.area_weighted;
        const std::vector<Quadric> plain = vertex_quadrics(square_with_importance(c.value), options);
        options.vertex_importance_attribute = "importance";
        LogLines log;
        const std::vector<Quadric> weighed = vertex_quadrics(square_with_importance(c.value), options);
        ASSERT_EQ(weighed.size(), plain.size());
        for (size_t v = 0; v < plain.size(); ++v) {
            const double factor = v == 0 ? c.factor : 1.0;
            const auto expected = coefficients(plain[v]);
            const auto actual = coefficients(weighed[v]);
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_DOUBLE_EQ(actual[k], expected[k] * factor) << "vertex " << v << ", coefficient " << k;
        }
        EXPECT_THAT(
            log.text(),
            HasSubstr(std::string("Using vertex importance attribute: importance, raised to the power of ") + c.power));
        const bool warned = log.text().find("Found negative importance for vertex v0: ") != std::string::npos;
        EXPECT_EQ(warned, c.value <= 0);
        EXPECT_THAT(log.text(), Not(HasSubstr("Found negative importance for vertex v1:")));
    }
}

TEST(CollapsePolicy, AnImportanceAttributeThatIsNotOneFloatPerVertexIsRefused) {
    const auto with = [](auto add) {
        Mesh mesh = triangulated(open_grid(1));
        add(mesh);
        return mesh;
    };
    const struct {
        const char* what;
        Mesh mesh;
        const char* failure;
    } cases[] = {
        {"integers", with([](Mesh& m) { m.create_attribute<int32_t>("importance", AttributeElement::Vertex); }),
         "std::is_floating_point_v<ValueType>"},
        {"three channels", with([](Mesh& m) {
             m.create_attribute<float>("importance", AttributeElement::Vertex, AttributeUsage::Vector, 3);
         }),
         "attr.get_num_channels() == 1"},
        {"per facet", with([](Mesh& m) { m.create_attribute<float>("importance", AttributeElement::Facet); }),
         "attr.get_element_type() == AttributeElement::Vertex"},
        // A corner attribute is not carried, so it is gone by the time the weights are applied.
        {"per corner", with([](Mesh& m) { m.create_attribute<float>("importance", AttributeElement::Corner); }),
         "Attribute 'importance' does not exist."},
        {"missing", triangulated(open_grid(1)), "Attribute 'importance' does not exist."},
    };
    for (const auto& c : cases) {
        QuadricCollapseOptions options;
        options.backward_compatible_ordering = false;
        options.vertex_importance_attribute = "importance";
        EXPECT_THAT(failure_text([&] { vertex_quadrics(c.mesh, options); }), HasSubstr(c.failure)) << c.what;
    }
}

TEST(CollapsePolicy, InitialisingDropsTheAttributesThePolicyDoesNotCarry) {
    Mesh mesh = triangulated(open_grid(1));
    mesh.create_attribute<float>("normals", AttributeElement::Vertex, AttributeUsage::Normal, 3);
    mesh.create_attribute<float>("uv", AttributeElement::Corner, AttributeUsage::UV, 2);
    mesh.create_attribute<float>("flow", AttributeElement::Edge, AttributeUsage::Vector, 1);
    mesh.create_attribute<int32_t>("part", AttributeElement::Facet, AttributeUsage::Scalar, 1);
    mesh.create_attribute<double>("meta", AttributeElement::Value, AttributeUsage::Scalar, 1);
    const std::vector<float> weights(mesh.get_num_vertices(), 1.0f);
    mesh.create_attribute<float>("weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1, weights);

    QuadricCollapseOptions options;
    options.backward_compatible_ordering = false;
    options.vertex_importance_attribute = "weight";
    Policy policy(options);
    DynamicMesh3 dynamic(mesh, true);
    LogLines log;
    policy.initialize(mesh, dynamic);

    for (const char* gone : {"normals", "uv", "flow"})
        EXPECT_FALSE(mesh.has_attribute(gone)) << gone;
    for (const char* kept : {"part", "meta", "weight", "$vertex_to_position", "$corner_to_vertex"})
        EXPECT_TRUE(mesh.has_attribute(kept)) << kept;
    EXPECT_THAT(log.text(), HasSubstr("Removing Vertex attribute normals"));
    EXPECT_THAT(log.text(), HasSubstr("Removing Corner attribute uv"));
    EXPECT_THAT(log.text(), HasSubstr("Removing Edge attribute flow"));
    EXPECT_THAT(log.text(), Not(HasSubstr("attribute part")));
}

TEST(CollapsePolicy, SigmaFollowsTheFirstMeshAndFinalizingNumbersVerticesByFirstUse) {
    // Facets (2, 0, 1) and (1, 3, 2) of a square of side 2: the mean side is (2 + 2 + 2√2) · 2 / 6.
    const auto square = [] {
        Mesh mesh;
        for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}})
            mesh.add_vertex(p);
        mesh.add_triangle(2, 0, 1);
        mesh.add_triangle(1, 3, 2);
        return mesh;
    };
    const double mean_side = (4 + 2 * std::sqrt(2.0)) / 3;
    for (const bool compatible : {true, false}) {
        SCOPED_TRACE(compatible ? "first-use order" : "order kept");
        QuadricCollapseOptions options;
        options.backward_compatible_ordering = compatible;
        Policy policy(options);
        Mesh mesh = square();
        {
            DynamicMesh3 dynamic(mesh, true);
            LogLines log;
            policy.initialize(mesh, dynamic);
            const std::string text = log.text();
            const size_t at = text.find("Computing sigma_q from avg edge length: ");
            ASSERT_NE(at, std::string::npos);
            const double sigma = std::stod(text.substr(at + std::strlen("Computing sigma_q from avg edge length: ")));
            EXPECT_NEAR(sigma, 1e-4 * mean_side, 1e-10);
            policy.finalize(mesh);
        }
        EXPECT_THAT(failure_text([&] { policy.mesh(); }), HasSubstr("m_mesh"));
        const std::vector<std::array<float, 3>> order =
            compatible ? std::vector<std::array<float, 3>>{{0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}
                       : std::vector<std::array<float, 3>>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
        ASSERT_EQ(mesh.get_num_vertices(), 4u);
        for (uint32_t v = 0; v < 4; ++v) {
            const auto p = mesh.get_position(v);
            EXPECT_EQ((std::array<float, 3>{p[0], p[1], p[2]}), order[v]) << "vertex " << v;
        }
        EXPECT_FALSE(mesh.has_edges());

        // Again on a mesh twice the size, as after a hand-over: σq is kept, and nothing is logged for it.
        auto positions = mesh.ref_vertex_to_position().ref_all();
        for (float& x : positions)
            x *= 2;
        DynamicMesh3 again(mesh, true);
        LogLines log;
        policy.initialize(mesh, again);
        EXPECT_THAT(log.text(), Not(HasSubstr("Computing sigma_q")));
    }

    QuadricCollapseOptions exact;
    exact.backward_compatible_ordering = false;
    exact.sigma_q = 0;
    Mesh mesh = square();
    LogLines log;
    vertex_quadrics(mesh, exact);
    EXPECT_THAT(log.text(), Not(HasSubstr("Computing sigma_q")));
}

TEST(CollapsePolicy, TheGeometryCheckRefusesAFlipOrOnlyANonFinitePositionAsItsModeSays) {
    // Four right triangles around vertex 0 in a unit square. Collapsing the edge from 0 to 1 removes the two facets
    // that hold both; of the others, moving vertex 0 beyond the line through 2 and 3 turns the facet (2, 3, 0) over.
    Mesh fan = square_fan();
    QuadricCollapseOptions options;
    options.backward_compatible_ordering = false;
    Policy policy(options);

    // An unknown mode is refused before the policy has a mesh to look at.
    for (const int32_t mode : {2, -1}) {
        options.geometry_check = mode;
        EXPECT_EQ(runtime_failure_text([&] { policy.check_geometry(0, {}); }), "Invalid argument: geometry_check")
            << mode;
    }

    DynamicMesh3 dynamic(fan, true);
    policy.initialize(fan, dynamic);
    const uint32_t edge = edge_between(dynamic, 0, 1);
    ASSERT_NE(edge, invalid<uint32_t>());
    const double nan = std::nan("");
    const struct {
        int32_t mode;
        Vector3d position;
        bool passes;
    } cases[] = {
        {0, {0.25, 0, 0}, true},                           // both facets keep their side
        {0, {-2, 0, 0}, false},                            // (2, 3, 0) turns over
        {0, {-0.5, 0.5, 0}, false},                        // on the line through 2 and 3: (2, 3, 0) flattens
        {0, {nan, 0, 0}, false},    {1, {-2, 0, 0}, true}, // only finiteness counts
        {1, {nan, 0, 0}, false},    {1, {0, std::numeric_limits<double>::infinity(), 0}, false},
    };
    for (const auto& c : cases) {
        options.geometry_check = c.mode;
        EXPECT_EQ(policy.check_geometry(edge, {c.position, 1}), c.passes)
            << "mode " << c.mode << " at " << c.position[0] << ", " << c.position[1];
    }
    options.geometry_check = 7;
    EXPECT_EQ(runtime_failure_text([&] { policy.check_geometry(edge, {{0.25, 0, 0}, 1}); }),
              "Invalid argument: geometry_check");
}
