/*
 * Cuts polygons into triangles and checks the result by geometry, by exact index lists and by
 * comparison with a second route. The geometric tests add up signed triangle areas: if every
 * triangle faces the polygon's way and the total equals the polygon's area, nothing is folded,
 * missing or covered twice. Two tests on meshes of quads alone compare the result with
 * triangulate_polygonal_facets_earcut under a filter that accepts every facet. The others follow
 * attributes, caller-owned buffers and the edge warning through the cut, or drive
 * EarcutTriangulator directly.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/EarcutTriangulator.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::ElementsAre;
using veltrix::fixtures::Mesh;

namespace {

using Vec3 = std::array<double, 3>;

// Swapping the arguments negates the result, and the tests read orientation from that sign.
Vec3 cross(const Vec3& u, const Vec3& w) {
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

// A 2-D mesh has no third component to read, so z is filled with 0.
Vec3 position(const Mesh& mesh, uint32_t v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], mesh.get_dimension() == 3 ? p[2] : 0.0};
}

// The result is not normalised: its length is twice the triangle's area, which is why the tests
// halve it before summing. Corners (0, 0), (1, 0), (0, 1) give (0, 0, 1), an area of 0.5.
Vec3 triangle_normal(const Mesh& mesh, uint32_t f) {
    const auto v = mesh.get_facet_vertices(f);
    const Vec3 a = position(mesh, v[0]), b = position(mesh, v[1]), c = position(mesh, v[2]);
    return cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
}

/// The 2-D quad of `points` as a one-facet mesh.
Mesh quad_2d(std::array<std::array<float, 2>, 4> points) {
    Mesh mesh(2);
    for (const auto& [x, y] : points)
        mesh.add_vertex({x, y});
    mesh.add_quads(1, std::array<uint32_t, 4>{0, 1, 2, 3});
    return mesh;
}

} // namespace

TEST(Triangulation, RandomSimplePolygonsGiveOrientedTrianglesOfTheirArea) {
    // A fixed seed gives the same engine sequence on each run, so a failing polygon can be
    // produced again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const int n : {5, 17, 80, 81, 200, 500}) {
        for (int trial = 0; trial < 5; ++trial) {
            // A star-shaped outline: sorted angles and random radii make a simple polygon of n points.
            std::vector<double> angles(n);
            for (double& a : angles)
                a = 2 * std::numbers::pi * unit(random);
            std::ranges::sort(angles);
            std::vector<std::array<double, 2>> outline;
            double shoelace = 0;
            for (const double a : angles) {
                const double radius = 0.5 + unit(random);
                outline.push_back({radius * std::cos(a), radius * std::sin(a)});
            }
            // Signed area of the flat outline, with the modulo closing the ring from the last
            // point to the first. Increasing angles run counter-clockwise, which counts as
            // positive here.
            for (int i = 0; i < n; ++i) {
                const auto& p = outline[i];
                const auto& q = outline[(i + 1) % n];
                shoelace += 0.5 * (p[0] * q[1] - q[0] * p[1]);
            }
            // Tilted into a plane whose normal is not an axis, so the projection has to be chosen.
            const Vec3 e1{0.8, 0.0, 0.6}, e2{-0.36, 0.8, 0.48};
            // e1 and e2 are perpendicular (-0.288 + 0.288 = 0) and of unit length, and so is their
            // product (-0.48, -0.6, 0.64). Tilting therefore keeps areas, and the flat shoelace
            // value still holds in space.
            const Vec3 normal = cross(e1, e2);
            Mesh mesh;
            std::vector<uint32_t> corners;
            for (const auto& [x, y] : outline) {
                // The vertex count before the insertion is the index the new vertex will get, so
                // this has to come before add_vertex.
                corners.push_back(mesh.get_num_vertices());
                mesh.add_vertex(
                    {float(x * e1[0] + y * e2[0]), float(x * e1[1] + y * e2[1]), float(x * e1[2] + y * e2[2])});
            }
            mesh.add_polygon(corners);
            triangulate_polygonal_facets(mesh);
            ASSERT_TRUE(mesh.is_triangle_mesh());
            // A simple polygon of n points needs n - 2 triangles, so 5 points give 3; a smaller
            // count would mean that a point was skipped.
            ASSERT_EQ(mesh.get_num_facets(), uint32_t(n - 2)) << n;
            double area = 0;
            for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
                const Vec3 t = triangle_normal(mesh, f);
                // Projected on the unit normal, the cross product becomes twice the signed area.
                // The strict check below rejects flipped and empty triangles one by one, since in
                // the total alone a flipped one could be balanced by an overlap.
                const double along = t[0] * normal[0] + t[1] * normal[1] + t[2] * normal[2];
                EXPECT_GT(along, 0) << "n " << n << " facet " << f;
                area += 0.5 * along;
            }
            EXPECT_NEAR(area, shoelace, 1e-4 * shoelace) << n;
        }
    }
}

TEST(Triangulation, QuadsSplitByTheirOppositeAnglesUnlessThatFoldsThem) {
    // When the angles at c1 and c3 add up to more than pi the cut runs c1-c3, otherwise c0-c2. The
    // second quad has about 67 degrees at each, 135 together, so it is cut c0-c2; the third has
    // about 127 at each, 254 together, so it is cut c1-c3. In the last one, c0-c2 would give
    // triangles 0, 1, 2 and 0, 2, 3 with cross products -6 and 8, facing opposite ways, while
    // c1-c3 gives 1 and 1.
    const struct {
        std::array<std::array<float, 2>, 4> points;
        std::array<uint32_t, 6> corners;
    } cases[] = {
        {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {0, 1, 3, 1, 2, 3}},  // single-precision right angles sum above pi
        {{{{0, 0}, {2, -3}, {4, 0}, {2, 3}}}, {0, 1, 2, 0, 2, 3}}, // sharp at c1 and c3
        {{{{0, 0}, {2, -1}, {4, 0}, {2, 1}}}, {0, 1, 3, 1, 2, 3}}, // blunt at c1 and c3
        // Reflex at c1: the angle rule cuts along c0-c2, outside the quad; only c1-c3 gives two triangles that face
        // the same way.
        {{{{-1, 0}, {0, 3}, {1, 0}, {0, 4}}}, {0, 1, 3, 1, 2, 3}},
    };
    for (const auto& [points, corners] : cases) {
        Mesh mesh = quad_2d(points);
        triangulate_polygonal_facets(mesh);
        EXPECT_THAT(mesh.get_corner_to_vertex().get_all(), ::testing::ElementsAreArray(corners))
            << points[1][0] << "," << points[1][1];
    }
}

// A large mesh of quads alone, with values on its vertices only, is cut on the workers; it must come out as the pass
// over every facet, which a filter that takes every facet forces, cuts it.
TEST(Triangulation, AMeshOfQuadsAloneIsCutAsThePassOverEveryFacetCutsIt) {
    // 160 · 160 = 25600 quads over 161 · 161 = 25921 vertices, to become 51200 triangles.
    constexpr uint32_t kSide = 160;
    std::mt19937 random(3);
    // Sideways a vertex moves by at most 0.4 · 0.6 = 0.24, so grid neighbours keep their order
    // with at least 0.52 between them. The height takes the full 0.6, which bends the quads out of
    // their planes and varies their angles.
    std::uniform_real_distribution<float> bump(-0.6f, 0.6f);
    Mesh quads(3);
    for (uint32_t y = 0; y <= kSide; ++y)
        for (uint32_t x = 0; x <= kSide; ++x)
            quads.add_vertex({float(x) + 0.4f * bump(random), float(y) + 0.4f * bump(random), bump(random)});
    std::vector<uint32_t> corners;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            // A row holds kSide + 1 vertices, so the vertex above v is v + kSide + 1. The first
            // quad is 0, 1, 162, 161, counter-clockwise seen from above.
            const uint32_t v = y * (kSide + 1) + x;
            corners.insert(corners.end(), {v, v + 1, v + kSide + 2, v + kSide + 1});
        }
    quads.add_quads(kSide * kSide, corners);
    std::vector<float> heat(quads.get_num_vertices());
    for (size_t v = 0; v < heat.size(); ++v)
        heat[v] = float(v) * 0.5f;
    quads.create_attribute<float>("heat", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heat);

    Mesh cut = quads, expected = quads;
    triangulate_polygonal_facets(cut);
    const function_ref<bool(uint32_t)> every_facet = [](uint32_t) { return true; };
    triangulate_polygonal_facets_earcut(expected, false, false, &every_facet);
    ASSERT_TRUE(cut.is_triangle_mesh());
    EXPECT_EQ(cut.get_num_facets(), 2 * kSide * kSide);
    // Element by element, so the order of the triangles and the corner each one starts with must
    // match too, whichever way the work was divided.
    EXPECT_THAT(cut.get_corner_to_vertex().get_all(),
                ::testing::ElementsAreArray(expected.get_corner_to_vertex().get_all()));
    EXPECT_THAT(cut.get_vertex_to_position().get_all(),
                ::testing::ElementsAreArray(expected.get_vertex_to_position().get_all()));
    EXPECT_THAT(cut.get_attribute<float>("heat").get_all(), ::testing::ElementsAreArray(heat));
}

// Cut on the workers or not, a mesh of quads stays the caller's mesh: its attributes keep their ids and their storage,
// and index values that named a quad or one of its corners name nothing once the quads are gone.
TEST(Triangulation, AMeshOfQuadsAloneKeepsItsAttributesAndDropsIndicesOfTheQuads) {
    // Called twice to get two equal meshes, one for each route. "scratch" is created before the
    // other attributes and deleted after them, so their ids were given out while it still existed.
    const auto make = [] {
        Mesh mesh = veltrix::fixtures::cube_quads();
        mesh.create_attribute<float>("scratch", AttributeElement::Vertex);
        mesh.create_attribute<float>("heat", AttributeElement::Vertex, AttributeUsage::Scalar);
        mesh.create_attribute<uint32_t>("facet", AttributeElement::Vertex, AttributeUsage::FacetIndex);
        mesh.create_attribute<uint32_t>("corner", AttributeElement::Vertex, AttributeUsage::CornerIndex);
        for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
            mesh.ref_attribute<float>("heat").ref(v) = float(v);
            // The cube has 6 quads and 24 corners, so the facet values 0 to 5, 0, 1 and the corner
            // values 0 to 21 all name something before the cut. Any invalid value found later was
            // therefore put there by the cut.
            mesh.ref_attribute<uint32_t>("facet").ref(v) = v % mesh.get_num_facets();
            mesh.ref_attribute<uint32_t>("corner").ref(v) = 3 * v;
        }
        mesh.delete_attribute("scratch");
        return mesh;
    };
    Mesh cut = make(), expected = make();
    const struct {
        const char* name;
        AttributeId id;
    } ids[] = {{"heat", cut.get_attribute_id("heat")},
               {"facet", cut.get_attribute_id("facet")},
               {"corner", cut.get_attribute_id("corner")}};
    // Taken before the cut and compared after it: an equal address shows that the values stayed in
    // place, which equal contents would not.
    const float* positions = cut.get_vertex_to_position().get_all().data();
    const float* heat = cut.get_attribute<float>("heat").get_all().data();

    triangulate_polygonal_facets(cut);
    const function_ref<bool(uint32_t)> every_facet = [](uint32_t) { return true; };
    triangulate_polygonal_facets_earcut(expected, false, false, &every_facet);
    ASSERT_TRUE(cut.is_triangle_mesh());
    EXPECT_THAT(cut.get_corner_to_vertex().get_all(),
                ::testing::ElementsAreArray(expected.get_corner_to_vertex().get_all()));
    for (const auto& [name, id] : ids)
        EXPECT_EQ(cut.get_attribute_id(name), id) << name;
    EXPECT_EQ(cut.get_vertex_to_position().get_all().data(), positions);
    EXPECT_EQ(cut.get_attribute<float>("heat").get_all().data(), heat);
    for (const char* name : {"facet", "corner"}) {
        EXPECT_THAT(cut.get_attribute<uint32_t>(name).get_all(),
                    ::testing::ElementsAreArray(expected.get_attribute<uint32_t>(name).get_all()))
            << name;
        EXPECT_THAT(cut.get_attribute<uint32_t>(name).get_all(), ::testing::Each(invalid<uint32_t>())) << name;
    }
}

TEST(Triangulation, QuadsOverCallerBuffersFollowTheirPolicies) {
    // Two quads over caller memory: the triangles go where the facets' growth policy sends them, as for any facet.
    std::array<float, 18> positions{0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    // Only the first 8 entries describe the two quads; the other 12 are spare room. Four triangles
    // need 12 entries, which fits in the 20.
    std::array<uint32_t, 20> corners{0, 1, 4, 3, 1, 2, 5, 4};
    const auto wrapped = [&] {
        Mesh mesh;
        mesh.wrap_as_vertices(positions, 6);
        // The whole array is handed over as capacity while just 2 · 4 entries are in use, so
        // growing within the buffer is possible if the policy allows it.
        mesh.wrap_as_facets(std::span(corners), 2, 4);
        return mesh;
    };

    // Under the policy a wrapped buffer starts with, going from 8 to 12 indices is refused even
    // though the room is there.
    Mesh refused = wrapped();
    EXPECT_THAT([&] { triangulate_polygonal_facets(refused); },
                ::testing::ThrowsMessage<Error>(::testing::HasSubstr("prevents growing external buffer")));

    // This mesh wraps the same arrays as the refused one, so it also depends on that attempt
    // having left the quads' corners as they were.
    Mesh kept = wrapped();
    kept.ref_attribute<uint32_t>(kept.get_reserved_ids().corner_to_vertex())
        .set_growth_policy(AttributeGrowthPolicy::AllowWithinCapacity);
    triangulate_polygonal_facets(kept);
    ASSERT_TRUE(kept.is_triangle_mesh());
    ASSERT_EQ(kept.get_num_facets(), 4u);
    EXPECT_EQ(kept.get_corner_to_vertex().get_all().data(), corners.data());
    EXPECT_EQ(kept.get_vertex_to_position().get_all().data(), positions.data());
    EXPECT_THAT(std::span(corners).first(12), ::testing::ElementsAreArray(kept.get_corner_to_vertex().get_all()));
    // Both quads are unit squares and are cut c1-c3: 0, 1, 4, 3 gives 0, 1, 3 and 1, 4, 3. Source
    // and result share memory here: the first quad's six indices reach into entries 4 and 5, where
    // the second quad began, so its corners must be read before they are overwritten.
    EXPECT_THAT(std::span(corners).first(12), ::testing::ElementsAre(0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4));
}

TEST(Triangulation, CarriesFacetAndCornerValuesAndDropsPointsAndSegments) {
    Mesh mesh = veltrix::fixtures::mixed_polygons();
    const uint32_t num_facets = mesh.get_num_facets();
    // A facet of k corners gives k - 2 triangles. The sum is taken before the point and the
    // segment are added, because for a single corner the unsigned subtraction would wrap around.
    uint32_t expected_triangles = 0;
    for (uint32_t f = 0; f < num_facets; ++f)
        expected_triangles += mesh.get_facet_vertices(f).size() - 2;
    mesh.create_attribute<int32_t>("part", AttributeElement::Facet);
    mesh.create_attribute<float>("corner_id", AttributeElement::Corner);
    std::vector<uint32_t> vertex_of_corner;
    for (uint32_t f = 0; f < num_facets; ++f)
        mesh.ref_attribute<int32_t>("part").ref(f) = int32_t(f);
    for (uint32_t c = 0; c < mesh.get_num_corners(); ++c) {
        // Each corner stores its own number, so after the cut the value tells which old corner a
        // new one came from. The two tables filled here and below keep the old vertex and facet to
        // compare with.
        mesh.ref_attribute<float>("corner_id").ref(c) = float(c);
        vertex_of_corner.push_back(mesh.get_corner_vertex(c));
    }
    std::vector<uint32_t> facet_of_corner;
    for (uint32_t f = 0; f < num_facets; ++f) {
        for (uint32_t c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c)
            facet_of_corner.push_back(f);
    }
    const uint32_t point_vertex = 0;
    // One corner and two corners enclose no area, so these facets must vanish without adding to
    // the expected count or shifting the values of the others.
    mesh.add_polygon({point_vertex});
    mesh.add_polygon({point_vertex, 1});

    triangulate_polygonal_facets(mesh);
    ASSERT_TRUE(mesh.is_triangle_mesh());
    EXPECT_EQ(mesh.get_num_facets(), expected_triangles) << "points and segments are dropped";
    for (uint32_t c = 0; c < mesh.get_num_corners(); ++c) {
        const auto old_corner = uint32_t(mesh.get_attribute<float>("corner_id").get(c));
        EXPECT_EQ(mesh.get_corner_vertex(c), vertex_of_corner[old_corner]);
        // In a triangle mesh corner c belongs to facet c / 3, for example corner 7 to facet 2.
        EXPECT_EQ(mesh.get_attribute<int32_t>("part").get(c / 3), int32_t(facet_of_corner[old_corner]));
    }
}

TEST(Triangulation, EarcutSkipsRepeatsAndCollinearRings) {
    // One triangulator serves all the rings, so the counts also show that each call replaces the
    // previous result instead of adding to it.
    EarcutTriangulator triangulator;
    triangulator.triangulate({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}});
    EXPECT_TRUE(triangulator.triangle_indices.empty());
    // Point 5 repeats point 0, which leaves five distinct points, 3 triangles and 9 indices, none
    // of them 5.
    triangulator.triangulate({{{0, 0}, {1, 0}, {1, 1}, {0.5f, 1.5f}, {0, 1}, {0, 0}}});
    EXPECT_EQ(triangulator.triangle_indices.size(), 9u);
    EXPECT_THAT(triangulator.triangle_indices, ::testing::Not(::testing::Contains(5u)));
    // The same ring clockwise is taken in reverse, so the repeat that goes is the first point.
    triangulator.triangulate({{{0, 0}, {0, 1}, {0.5f, 1.5f}, {1, 1}, {1, 0}, {0, 0}}});
    EXPECT_EQ(triangulator.triangle_indices.size(), 9u);
    EXPECT_THAT(triangulator.triangle_indices, ::testing::Not(::testing::Contains(0u)));
    // Rings that give nothing between two that do leave the next one whole.
    triangulator.triangulate({});
    triangulator.triangulate({{{0, 0}, {1, 0}}});
    triangulator.triangulate({{{0, 0}, {1, 0}, {1, 1}, {0.5f, 1.5f}, {0, 1}}});
    EXPECT_EQ(triangulator.triangle_indices.size(), 9u);
}

TEST(Triangulation, PolygonsFacingAlongAnyAxisKeepTheirOrientation) {
    // A concave pentagon, counter-clockwise in its plane's own axes: its triangles only face its way when the
    // projection keeps the orientation.
    const std::array<std::array<float, 2>, 5> outline{{{0, 0}, {2, 0}, {2, 1}, {1, 0.4f}, {0, 1}}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {1, -1}) {
            Mesh mesh;
            for (const auto& [u, w] : outline) {
                std::array<float, 3> p{};
                p[axis] = 0.3f;
                // Taking the next two axes in cyclic order keeps the frame right-handed: for axis
                // 1, u runs along z and w along x, and z × x is +y. The outline then faces along
                // the positive axis for all three choices.
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = w;
                mesh.add_vertex({p[0], p[1], p[2]});
            }
            std::vector<uint32_t> corners{0, 1, 2, 3, 4};
            // Reversing the corners turns the facet to face along the negative axis; multiplying
            // by side below makes its areas positive again.
            if (side < 0) std::ranges::reverse(corners);
            mesh.add_polygon(corners);
            triangulate_polygonal_facets(mesh);
            ASSERT_EQ(mesh.get_num_facets(), 3u) << axis << " " << side;
            double area = 0;
            for (uint32_t f = 0; f < 3; ++f) {
                const double along = side * triangle_normal(mesh, f)[axis];
                EXPECT_GT(along, 0) << "axis " << axis << ", side " << side << ", facet " << f;
                area += 0.5 * along;
            }
            // The shoelace sum of the outline is 2 - 0.2 + 1 = 2.8, half of which is 1.4. The
            // notch at (1, 0.4) gives the negative term.
            EXPECT_NEAR(area, 1.4, 1e-5) << axis << " " << side;
        }
    }
}

TEST(Triangulation, EdgeAttributesAreReportedOnceAndOnlyWhenFacetsChange) {
    const std::string warning =
        "warning Mesh has edge attributes. Those will not be remapped to the new triangular facets. Please remap "
        "them manually.";
    // Counts occurrences rather than testing for presence, since a warning given twice would also
    // pass a plain substring check.
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
            ++n;
        return n;
    };
    for (const auto scheme : {TriangulationOptions::Scheme::Earcut, TriangulationOptions::Scheme::CentroidFan}) {
        Mesh polygons = veltrix::fixtures::mixed_polygons();
        polygons.initialize_edges();
        Mesh triangles = veltrix::fixtures::cube_triangles();
        triangles.initialize_edges();
        Mesh plain = veltrix::fixtures::mixed_polygons();
        // Created inside the loop and after the edges are set up, so each scheme is counted from
        // its own log.
        const veltrix::fixtures::LogLines log;
        triangulate_polygonal_facets(polygons, {.scheme = scheme});
        EXPECT_EQ(count(log.text()), 1u) << int(scheme);
        // This mesh has edges but is already made of triangles, and the next one has polygons but
        // no edges. The log still holds the first warning, so an unchanged count of 1 means that
        // neither call added another.
        triangulate_polygonal_facets(triangles, {.scheme = scheme});
        triangulate_polygonal_facets(plain, {.scheme = scheme});
        EXPECT_EQ(count(log.text()), 1u) << "a triangle mesh and a mesh without edges give no warning";
    }
}
