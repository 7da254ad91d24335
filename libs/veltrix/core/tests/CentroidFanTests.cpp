/*
 * Pins the centroid fan, which replaces a polygon by one triangle per side around a new vertex at
 * its centre. The tests build small meshes, attach attributes, triangulate in place and compare
 * the results with averages worked out by hand. New vertices come after the old ones in facet
 * order, and the first corner of a fan triangle is the centroid, which is what the expected
 * indices rest on. Further tests cover what stays untouched: triangles, kept edges, facets without
 * corners and meshes that are refused.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::Mesh;

namespace {

// The quad and the pentagon share the side between vertices 1 and 2. With 7 vertices, 2 facets and
// 4 + 5 = 9 corners, the arrays attached in the test below need 7, 2 or 9 entries, depending on
// their element kind.
Mesh quad_and_pentagon() {
    Mesh mesh;
    for (const auto& p : std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 1}, {2, 2}})
        mesh.add_vertex({p[0], p[1], 0});
    mesh.add_polygon({0, 1, 2, 3});
    mesh.add_polygon({1, 4, 5, 6, 2});
    return mesh;
}

} // namespace

TEST(CentroidFan, CarriesEveryElementKindOntoTheFan) {
    Mesh mesh = quad_and_pentagon();
    const float heights[] = {0, 4, 8, 12, 0, 0, 0};
    mesh.create_attribute<float>("h", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heights);
    const int32_t levels[] = {1, 2, 2, 2, 0, 0, 0};
    mesh.create_attribute<int32_t>("l", AttributeElement::Vertex, AttributeUsage::Scalar, 1, levels);
    const int32_t parts[] = {7, 9};
    mesh.create_attribute<int32_t>("part", AttributeElement::Facet, AttributeUsage::Scalar, 1, parts);
    const float corner_values[] = {1, 2, 3, 4, 0, 0, 0, 0, 0};
    mesh.create_attribute<float>("c", AttributeElement::Corner, AttributeUsage::Scalar, 1, corner_values);
    // The quad's bytes add up to 4 * 250 = 1000, more than a uint8_t holds, so the average needs a
    // wider sum.
    std::vector<uint8_t> bright(9, 250);
    mesh.create_attribute<uint8_t>("b", AttributeElement::Corner, AttributeUsage::Scalar, 1, bright);
    const float table[] = {10, 20};
    const uint32_t rows[] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, table, rows);

    triangulate_polygonal_facets(mesh, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    ASSERT_TRUE(mesh.is_triangle_mesh());
    // One triangle per side gives 4 + 5 = 9 facets, and one centroid per polygon gives 7 + 2 = 9
    // vertices. Vertex 7 is the quad's centroid, so "h" there is (0 + 4 + 8 + 12) / 4 = 6.
    EXPECT_EQ(mesh.get_num_facets(), 9u);
    EXPECT_EQ(mesh.get_num_vertices(), 9u);
    EXPECT_EQ(mesh.get_attribute<float>("h").get(7), 6.0f);
    EXPECT_EQ(mesh.get_attribute<int32_t>("l").get(7), 1) << "7 / 4, truncated";
    EXPECT_THAT(mesh.get_attribute<int32_t>("part").get_all(), ElementsAre(7, 7, 7, 7, 9, 9, 9, 9, 9));
    // Each triangle lists the centroid and then the two ends of a side. The centroid corner takes
    // the mean (1 + 2 + 3 + 4) / 4 = 2.5; the others keep their value from the polygon.
    EXPECT_THAT(mesh.get_attribute<float>("c").get_all().first(12),
                ElementsAre(2.5f, 1, 2, 2.5f, 2, 3, 2.5f, 3, 4, 2.5f, 4, 1));
    for (const uint8_t v : mesh.get_attribute<uint8_t>("b").get_all())
        EXPECT_EQ(v, 250);
    const auto& uv = mesh.get_indexed_attribute<float>("uv");
    // The old rows stay and each polygon appends its mean: (10 + 20 + 10 + 20) / 4 = 15 and (4 *
    // 10 + 20) / 5 = 12. Corner 12 opens the pentagon's first triangle, hence index 3 there.
    EXPECT_THAT(uv.values().get_all(), ElementsAre(10, 20, 15, 12));
    EXPECT_EQ(uv.indices().get(0), 2u);
    EXPECT_EQ(uv.indices().get(1), 0u);
    EXPECT_EQ(uv.indices().get(2), 1u);
    EXPECT_EQ(uv.indices().get(12), 3u);
    EXPECT_EQ(mesh.get_position(7)[0], 0.5f);
}

TEST(CentroidFan, APolygonOfMoreCornersThanAByteCountsAveragesItsBytesOverAllOfThem) {
    constexpr uint32_t kCorners = 300;
    Mesh mesh;
    std::vector<uint32_t> ring(kCorners);
    for (uint32_t i = 0; i < kCorners; ++i) {
        const float angle = 2 * std::numbers::pi_v<float> * float(i) / float(kCorners);
        mesh.add_vertex({std::cos(angle), std::sin(angle), 0});
        ring[i] = i;
    }
    mesh.add_polygon(ring);
    // 300 bytes of 200 add up to 60000, and a count of 300 kept in a byte would wrap to 44. One
    // array serves both attributes because the single polygon has as many corners as the mesh has
    // vertices.
    const std::vector<uint8_t> shades(kCorners, 200);
    mesh.create_attribute<uint8_t>("shade", AttributeElement::Vertex, AttributeUsage::Scalar, 1, shades);
    mesh.create_attribute<uint8_t>("tint", AttributeElement::Corner, AttributeUsage::Scalar, 1, shades);
    triangulate_polygonal_facets(mesh, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    ASSERT_EQ(mesh.get_num_facets(), kCorners);
    EXPECT_EQ(mesh.get_attribute<uint8_t>("shade").get(kCorners), 200);
    for (uint32_t f = 0; f < kCorners; ++f)
        ASSERT_EQ(mesh.get_attribute<uint8_t>("tint").get(mesh.get_facet_corner_begin(f)), 200) << "triangle " << f;
}

TEST(CentroidFan, LeavesTrianglesAndKeptEdgesAlone) {
    Mesh mesh = fixtures::cube_triangles();
    triangulate_polygonal_facets(mesh, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    EXPECT_EQ(mesh.get_num_vertices(), 8u);
    Mesh with_edge;
    with_edge.add_vertices(3);
    with_edge.add_polygon({0, 1});
    with_edge.add_triangle(0, 1, 2);
    // This call leaves the two-corner facet in place, so the next one, without keep_edges, still
    // finds it and turns it into two triangles beside the existing one.
    triangulate_polygonal_facets(with_edge, {.scheme = TriangulationOptions::Scheme::CentroidFan, .keep_edges = true});
    EXPECT_EQ(with_edge.get_num_facets(), 2u);
    triangulate_polygonal_facets(with_edge, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    EXPECT_EQ(with_edge.get_num_facets(), 3u) << "a facet of two corners fans into two flat triangles";
}

TEST(CentroidFan, BothSchemesLeaveAFourDimensionalTriangleMeshAloneAndRefuseItsQuads) {
    for (const auto scheme : {TriangulationOptions::Scheme::Earcut, TriangulationOptions::Scheme::CentroidFan}) {
        SCOPED_TRACE(int(scheme));
        Mesh triangles(4);
        triangles.add_vertices(3);
        triangles.add_triangle(0, 1, 2);
        // failure_text gives "(no error)" when nothing is thrown: the dimension is no obstacle
        // while there is nothing to triangulate. For the quad below, the unchanged counts show
        // that the refusal leaves the mesh as it was.
        EXPECT_EQ(fixtures::failure_text([&] { triangulate_polygonal_facets(triangles, {.scheme = scheme}); }),
                  "(no error)");
        EXPECT_EQ(triangles.get_num_facets(), 1u);
        EXPECT_EQ(triangles.get_num_vertices(), 3u);

        Mesh quad(4);
        quad.add_vertices(4);
        quad.add_polygon({0, 1, 2, 3});
        EXPECT_THAT(fixtures::failure_text([&] { triangulate_polygonal_facets(quad, {.scheme = scheme}); }),
                    HasSubstr("Mesh dimension must be 2 or 3"));
        EXPECT_EQ(quad.get_num_facets(), 1u);
        EXPECT_EQ(quad.get_num_vertices(), 4u);
    }
}

TEST(CentroidFan, AMixedMeshOfTrianglesStaysMixedWhereEarClippingMakesItRegular) {
    // Adding the quad makes the mesh mixed, and removing it again leaves a lone triangle in mixed
    // storage.
    const auto mixed_triangles = [] {
        Mesh mesh;
        mesh.add_vertices(4);
        mesh.add_triangle(0, 1, 2);
        mesh.add_polygon({0, 1, 2, 3});
        mesh.remove_facets([](uint32_t f) { return f == 1; });
        return mesh;
    };
    Mesh fanned = mixed_triangles();
    ASSERT_FALSE(fanned.is_regular());
    triangulate_polygonal_facets(fanned, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    EXPECT_FALSE(fanned.is_regular());
    EXPECT_EQ(fanned.get_num_facets(), 1u);
    Mesh clipped = mixed_triangles();
    triangulate_polygonal_facets(clipped);
    EXPECT_TRUE(clipped.is_triangle_mesh());
    EXPECT_EQ(clipped.get_num_facets(), 1u);
}

TEST(CentroidFan, LeavesAFacetWithoutCornersAlone) {
    // Facet offsets read from a file may give a facet no corners; it has no centroid to fan around.
    Mesh wrapped;
    for (int i = 0; i < 4; ++i)
        wrapped.add_vertex({float(i % 2), float(i / 2), 0});
    // Facet starts without a closing offset: facet 0 runs from 0 to 0 and is empty, facet 1 from 0
    // to the corner count 4. The spans take the shared pointers along as owners of the arrays.
    const auto offsets = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 0});
    const auto corners = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 1, 3, 2});
    wrapped.wrap_as_const_facets(SharedSpan<const uint32_t>(offsets, offsets->data(), 2), 2,
                                 SharedSpan<const uint32_t>(corners, corners->data(), 4), 4);
    Mesh mesh = wrapped;
    const int32_t levels[] = {1, 2, 3, 4};
    mesh.create_attribute<int32_t>("l", AttributeElement::Vertex, AttributeUsage::Scalar, 1, levels);

    triangulate_polygonal_facets(mesh, {.scheme = TriangulationOptions::Scheme::CentroidFan});
    ASSERT_EQ(mesh.get_num_facets(), 5u);
    EXPECT_EQ(mesh.get_facet_corner_end(0) - mesh.get_facet_corner_begin(0), 0u);
    ASSERT_EQ(mesh.get_num_vertices(), 5u) << "one centroid, for the quad alone";
    EXPECT_EQ(mesh.get_attribute<int32_t>("l").get(4), 2) << "10 / 4, truncated";
    EXPECT_EQ(mesh.get_position(4)[0], 0.5f);
    EXPECT_EQ(mesh.get_position(4)[1], 0.5f);
}
