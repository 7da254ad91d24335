#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/RemapVertices.h"
#include "libs/veltrix/core/RemoveDuplicateVertices.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

/// Every triangle of `source` with its own three vertices.
Mesh triangle_soup(const Mesh& source) {
    Mesh soup;
    for (uint32_t f = 0; f < source.get_num_facets(); ++f) {
        for (const uint32_t v : source.get_facet_vertices(f)) {
            const auto p = source.get_position(v);
            soup.add_vertex({p[0], p[1], p[2]});
        }
        soup.add_triangle(3 * f, 3 * f + 1, 3 * f + 2);
    }
    return soup;
}

Mesh points(const std::vector<std::array<float, 3>>& positions) {
    Mesh mesh;
    for (const auto& p : positions)
        mesh.add_vertex({p[0], p[1], p[2]});
    return mesh;
}

} // namespace

TEST(RemoveDuplicateVertices, CubeSoupWeldsToEightVerticesAndEighteenEdges) {
    const Mesh cube = veltrix::fixtures::cube_triangles();
    Mesh soup = triangle_soup(cube);
    ASSERT_EQ(soup.get_num_vertices(), 36u);
    remove_duplicate_vertices(soup);
    ASSERT_EQ(soup.get_num_vertices(), 8u);
    soup.initialize_edges();
    EXPECT_EQ(soup.get_num_edges(), 18u);
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(soup), "");
    EXPECT_NEAR(veltrix::fixtures::signed_volume(soup), 1.0, 1e-6);
}

TEST(RemoveDuplicateVertices, MergesExactlyEqualVerticesIntoTheLowestIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2, 5 and 7 coincide, 1 and 6 differ only in the sign of zero, 3 and 4 carry NaN.
    Mesh mesh =
        points({{9, 9, 9}, {0, 0, 0}, {1, 2, 3}, {nan, 0, 0}, {nan, 0, 0}, {1, 2, 3}, {-0.0f, 0, 0}, {1, 2, 3}});
    mesh.add_triangle(2, 5, 7);
    mesh.add_triangle(0, 1, 6);
    mesh.create_attribute<int32_t>("label", AttributeElement::Vertex);
    mesh.create_attribute<float>("weight", AttributeElement::Vertex);
    for (uint32_t v = 0; v < 8; ++v) {
        mesh.ref_attribute<int32_t>("label").ref(v) = int32_t(10 * v);
        mesh.ref_attribute<float>("weight").ref(v) = float(v);
    }
    remove_duplicate_vertices(mesh);
    ASSERT_EQ(mesh.get_num_vertices(), 5u);
    EXPECT_THAT(mesh.get_corner_to_vertex().get_all(), ElementsAre(2, 2, 2, 0, 1, 1));
    EXPECT_THAT(mesh.get_attribute<int32_t>("label").get_all(), ElementsAre(0, 10, 20, 30, 40));
    EXPECT_THAT(mesh.get_attribute<float>("weight").get_all(), ElementsAre(0, 3.5f, 14.0f / 3, 3, 4));

    Mesh kept_apart = points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    const AttributeId side = kept_apart.create_attribute<float>("side", AttributeElement::Vertex);
    kept_apart.ref_attribute<float>(side).ref(1) = 1;
    remove_duplicate_vertices(kept_apart, {.compared_attributes = {side}});
    EXPECT_EQ(kept_apart.get_num_vertices(), 2u);

    const AttributeId wide = kept_apart.create_attribute<double>("wide", AttributeElement::Vertex);
    EXPECT_THAT(failure_text([&] { remove_duplicate_vertices(kept_apart, {.compared_attributes = {wide}}); }),
                AllOf(HasSubstr("\"mesh.template is_attribute_type<Scalar>(id)\""),
                      HasSubstr("Attribute type must be Scalar.")));
    // The element is checked before the type, and the first listed attribute that fails stops the call.
    const AttributeId facet_wide = kept_apart.create_attribute<double>("facet", AttributeElement::Facet);
    EXPECT_THAT(
        failure_text([&] { remove_duplicate_vertices(kept_apart, {.compared_attributes = {facet_wide, wide}}); }),
        AllOf(HasSubstr("\"attr.get_element_type() == AttributeElement::Vertex\""),
              HasSubstr("Only vertex attribute are supported.")));
    EXPECT_EQ(kept_apart.get_num_vertices(), 2u);

    veltrix::fixtures::LogLines log;
    Mesh empty;
    remove_duplicate_vertices(empty);
    EXPECT_EQ(empty.get_num_vertices(), 0u);
    Mesh apart = points({{0, 0, 0}, {-0.5f, 0, 0}});
    remove_duplicate_vertices(apart);
    EXPECT_EQ(apart.get_num_vertices(), 2u);
    EXPECT_EQ(log.text(),
              "debug No duplicate vertices detected. Returning early.\n"
              "debug No duplicate vertices detected. Returning early.\n");
}

TEST(RemoveDuplicateVertices, BoundaryModeLeavesInteriorAndLooseVerticesAlone) {
    // Two open grids side by side share their seam positions; the second also has a loose copy of an interior point.
    Mesh mesh = veltrix::fixtures::open_grid(2);
    const uint32_t first = mesh.get_num_vertices();
    const Mesh right = veltrix::fixtures::open_grid(2);
    for (uint32_t v = 0; v < right.get_num_vertices(); ++v) {
        const auto p = right.get_position(v);
        mesh.add_vertex({p[0] + 1, p[1], p[2]});
    }
    for (uint32_t f = 0; f < right.get_num_facets(); ++f) {
        std::vector<uint32_t> corners;
        for (const uint32_t v : right.get_facet_vertices(f))
            corners.push_back(v + first);
        mesh.add_polygon(corners);
    }
    mesh.add_vertex({0.5f, 0.5f, 0});
    remove_duplicate_vertices(mesh, {.boundary_vertices_only = true});
    EXPECT_EQ(mesh.get_num_vertices(), 2 * first - 3 + 1) << "the three seam vertices merge, the loose one stays";
}

TEST(RemapVertices, RefusesBadMapsAndCollisionsAndAveragesWide) {
    Mesh mesh = points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_THAT(failure_text([&] { remap_vertices(mesh, std::array<uint32_t, 3>{0, 2, 2}); }),
                AllOf(HasSubstr("\"new_to_old.offsets[i] < new_to_old.offsets[i + 1]\""),
                      HasSubstr("old_to_new mapping is not surjective!")));
    EXPECT_THAT(failure_text([&] { remap_vertices(mesh, std::array<uint32_t, 2>{0, 1}); }),
                HasSubstr("(Index)old_to_new.size() == num_vertices"));
    // An entry beyond the vertices is found while the map is inverted; one that maps a vertex nowhere is refused
    // before, as its corners would be left without a vertex.
    EXPECT_THAT(failure_text([&] { remap_vertices(mesh, std::array<uint32_t, 3>{0, 7, 1}); }),
                HasSubstr("Mapped element index cannot exceeds source number of elements!"));
    EXPECT_THAT(failure_text([&] { remap_vertices(mesh, std::array<uint32_t, 3>{0, invalid<uint32_t>(), 1}); }),
                HasSubstr("Vertex 1 is mapped to no new vertex."));
    EXPECT_EQ(mesh.get_num_vertices(), 3u);
    EXPECT_THAT(failure_text([&] {
                    remap_vertices(mesh, std::array<uint32_t, 3>{0, 0, 1},
                                   {.float_collision_policy = CollisionPolicy::Reject});
                }),
                AllOf(HasSubstr("\"new_to_old.offsets[i + 1] == j + 1\""),
                      HasSubstr("Vertex mapping policy does not allow collision.")));

    // A policy code is read only for an attribute of its kind: the positions alone never look at the integer one.
    const RemapVerticesOptions unknownInteger{.float_collision_policy = CollisionPolicy::First,
                                              .integer_collision_policy = CollisionPolicy(3)};
    Mesh positionsOnly = points({{0, 0, 0}, {1, 0, 0}});
    remap_vertices(positionsOnly, std::array<uint32_t, 2>{0, 0}, unknownInteger);
    EXPECT_EQ(positionsOnly.get_num_vertices(), 1u);
    Mesh labelled = points({{0, 0, 0}, {1, 0, 0}});
    labelled.create_attribute<int32_t>("label", AttributeElement::Vertex);
    EXPECT_THAT(failure_text([&] { remap_vertices(labelled, std::array<uint32_t, 2>{0, 0}, unknownInteger); }),
                HasSubstr("Unsupported integer collision policy 3"));
    EXPECT_THAT(failure_text([&] {
                    remap_vertices(labelled, std::array<uint32_t, 2>{0, 0},
                                   {.float_collision_policy = CollisionPolicy(7),
                                    .integer_collision_policy = CollisionPolicy::First});
                }),
                HasSubstr("Unsupported float collision policy 7"));

    // 300 vertices of byte value 200 average to 200: the sum and the group size are kept wide.
    Mesh many;
    many.add_vertices(300);
    many.create_attribute<uint8_t>("shade", AttributeElement::Vertex);
    for (uint8_t& shade : many.ref_attribute<uint8_t>("shade").ref_all())
        shade = 200;
    remap_vertices(
        many, std::vector<uint32_t>(300, 0),
        {.float_collision_policy = CollisionPolicy::Average, .integer_collision_policy = CollisionPolicy::Average});
    ASSERT_EQ(many.get_num_vertices(), 1u);
    EXPECT_EQ(many.get_attribute<uint8_t>("shade").get(0), 200);
}

TEST(RemapVertices, RebuildsEdgesAndMergesTheirAttributes) {
    Mesh soup = triangle_soup(veltrix::fixtures::cube_triangles());
    soup.initialize_edges();
    ASSERT_EQ(soup.get_num_edges(), 36u);
    soup.create_attribute<float>("crease", AttributeElement::Edge);
    for (uint32_t e = 0; e < 36; ++e)
        soup.ref_attribute<float>("crease").ref(e) = 1;
    // The edge of each corner, recorded as an edge index: after the weld it must name the corner's new edge.
    soup.create_attribute<uint32_t>("corner_edge", AttributeElement::Corner, AttributeUsage::EdgeIndex);
    for (uint32_t c = 0; c < soup.get_num_corners(); ++c) {
        soup.ref_attribute<uint32_t>("corner_edge").ref(c) = soup.get_corner_edge(c);
    }
    // Only the attributes that the weld rewrites are copied: keeping the old edge rows costs no copy of the others.
    soup.create_attribute<float>("facet_weight", AttributeElement::Facet);
    const float* facet_weights = soup.get_attribute<float>("facet_weight").get_all().data();
    remove_duplicate_vertices(soup);
    EXPECT_EQ(soup.get_attribute<float>("facet_weight").get_all().data(), facet_weights);
    ASSERT_TRUE(soup.has_edges());
    EXPECT_EQ(soup.get_num_edges(), 18u);
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(soup), "");
    EXPECT_EQ(soup.get_attribute<float>("crease").get_num_elements(), 18u);
    EXPECT_THAT(soup.get_attribute<float>("crease").get_all(), ::testing::Each(1.0f));
    for (uint32_t c = 0; c < soup.get_num_corners(); ++c) {
        EXPECT_EQ(soup.get_attribute<uint32_t>("corner_edge").get(c), soup.get_corner_edge(c)) << c;
    }
}

TEST(RemapVertices, CallersIndexValuesFollowTheRebuiltEdgesAndTheNewVertices) {
    // Two triangles that come to share the edge (0, 1): old edges (0,1) (0,2) (1,2) (3,4) (3,5) (4,5) become
    // (0,1) (0,2) (1,2) (0,1) (0,3) (1,3), numbered 0 1 3 0 2 4 among the five new edges.
    Mesh mesh;
    mesh.add_vertices(6);
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(3, 4, 5);
    const std::array<uint32_t, 6> old_to_new{0, 1, 2, 0, 1, 3};

    // Vertex rows holding edge numbers are merged as plain numbers while the edges are rebuilt: (2 + 5) / 2 is old
    // edge 3, now edge 0. Without edges they stay indices, which cannot be averaged.
    Mesh unedged = mesh;
    for (Mesh* target : {&mesh, &unedged}) {
        target->create_attribute<uint32_t>("near_edge", AttributeElement::Vertex, AttributeUsage::EdgeIndex, 1,
                                           std::array<uint32_t, 6>{2, 2, 2, 5, 5, 5});
    }
    mesh.initialize_edges();
    Mesh by_first = mesh;
    const RemapVerticesOptions average{.integer_collision_policy = CollisionPolicy::Average};
    remap_vertices(mesh, old_to_new, average);
    EXPECT_THAT(mesh.get_attribute<uint32_t>("near_edge").get_all(), ElementsAre(0, 0, 3, 4));
    EXPECT_THAT(failure_text([&] { remap_vertices(unedged, old_to_new, average); }),
                HasSubstr("remap_vertices cannot average indices!"));

    // An edge row holding a vertex number names the new vertex: the smaller end of each new edge.
    by_first.create_attribute<uint32_t>("low_end", AttributeElement::Edge, AttributeUsage::VertexIndex);
    for (uint32_t e = 0; e < by_first.get_num_edges(); ++e) {
        const auto ends = by_first.get_edge_vertices(e);
        by_first.ref_attribute<uint32_t>("low_end").ref(e) = std::min(ends[0], ends[1]);
    }
    remap_vertices(by_first, old_to_new, {.integer_collision_policy = CollisionPolicy::First});
    ASSERT_EQ(by_first.get_num_edges(), 5u);
    EXPECT_THAT(by_first.get_attribute<uint32_t>("low_end").get_all(), ElementsAre(0, 0, 0, 1, 1));
}
