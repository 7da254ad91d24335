/*
 * Checks the reordering of vertices and facets, and the removal of vertices that no facet uses. A
 * permutation is given as new_to_old: entry i names the old element that becomes element i. Rows
 * are therefore gathered through that list, while stored indices need its inverse. The tests
 * record or work out the expected lists by hand, run the operation, then compare positions, facet
 * vertices and attributes. The two tests that permute successfully also run connectivity_fault,
 * with edges initialized beforehand so that the edge links exist during the permutation.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

TEST(Permutation, VerticesMoveWithTheirRowsAndIndicesFollow) {
    Mesh mesh;
    for (const float x : {0.0f, 1.0f, 2.0f})
        mesh.add_vertex({x, 0, 0});
    mesh.add_triangle(0, 1, 2);
    const uint32_t points_at[] = {2, 0, 1};
    mesh.create_attribute<uint32_t>("points_at", AttributeElement::Vertex, AttributeUsage::VertexIndex, 1, points_at);
    mesh.initialize_edges();

    // The inverse sends old 0 to 1, old 1 to 2 and old 2 to 0, so the triangle 0, 1, 2 becomes 1,
    // 2, 0.
    const uint32_t new_to_old[] = {2, 0, 1};
    permute_vertices(mesh, new_to_old);
    EXPECT_EQ(mesh.get_position(0)[0], 2.0f);
    EXPECT_THAT(mesh.get_facet_vertices(0), ElementsAre(1, 2, 0));
    // Two steps lead here: gathering the rows of 2, 0, 1 gives 1, 2, 0, and renumbering those
    // values through the inverse gives 2, 0, 1.
    EXPECT_THAT(mesh.get_attribute<uint32_t>("points_at").get_all(), ElementsAre(2, 0, 1))
        << "vertex 0, old 2, pointed at old 1, which is vertex 2 now";
    EXPECT_EQ(fixtures::connectivity_fault(mesh), "");
}

TEST(Permutation, RefusesWhatIsNotAPermutationAndChangesNothing) {
    Mesh mesh = fixtures::cube_triangles();
    const Mesh before = mesh;
    // The cases cover a wrong length, an index one past the last element, and a duplicate. A
    // duplicate is found through the inverse: with 0 listed twice, old vertex 1 gets no new number
    // and its entry stays invalid.
    const struct {
        bool facets;
        std::vector<uint32_t> new_to_old;
        const char* condition;
        const char* message;
    } cases[] = {
        {false, {0, 1, 2}, "\"mesh.get_num_vertices() == (Index)(new_to_old.size())\"", ""},
        {false, {0, 1, 2, 3, 4, 5, 6, 8}, "\"new_to_old[i] < num_vertices\"", "`new_to_old` index out of bound!"},
        {false,
         {0, 0, 2, 3, 4, 5, 6, 7},
         "\"std::find(old_to_new.begin(), old_to_new.end(), invalid_index) == old_to_new.end()\"",
         "is not a valid permutation of [0, ..., num_vertices-1]!"},
        {true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
         "\"new_to_old[i] < num_facets\"",
         "`new_to_old` index out of bound!"},
        {true, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "invalid_index", "[0, ..., num_facets-1]!"},
    };
    // All cases share one mesh, so a refused call that altered it would also disturb the cases
    // after it.
    for (const auto& [facets, new_to_old, condition, message] : cases) {
        const std::string failure = failure_text([&] {
            if (facets)
                permute_facets(mesh, new_to_old);
            else
                permute_vertices(mesh, new_to_old);
        });
        EXPECT_THAT(failure, AllOf(HasSubstr(condition), HasSubstr(message)));
        // Each check is told as one of the function the caller called.
        EXPECT_THAT(failure, HasSubstr(facets ? "In function: void veltrix::permute_facets("
                                              : "In function: void veltrix::permute_vertices("));
        // One stored number per array is sampled as a sign that the refused call wrote nothing.
        EXPECT_EQ(mesh.get_vertex_to_position().get_all()[3], before.get_vertex_to_position().get_all()[3]);
        EXPECT_EQ(mesh.get_corner_to_vertex().get_all()[4], before.get_corner_to_vertex().get_all()[4]);
    }
}

TEST(Permutation, FacetsOfAHybridMeshKeepTheirCornersAndIndexedValues) {
    Mesh mesh = fixtures::mixed_polygons();
    // The value at each corner is the corner's old number, so a corner that ends up in the wrong
    // place shows up as a wrong number.
    std::vector<float> uv(mesh.get_num_corners());
    std::vector<uint32_t> uv_index(mesh.get_num_corners());
    for (uint32_t c = 0; c < mesh.get_num_corners(); ++c) {
        uv[c] = float(c);
        uv_index[c] = c;
    }
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, uv, uv_index);
    mesh.initialize_edges();
    // Taken before the permutation, these lists are indexed by old facet number. The check below
    // looks them up through new_to_old.
    std::vector<std::vector<uint32_t>> facets;
    std::vector<std::vector<float>> values;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        facets.emplace_back(v.begin(), v.end());
        values.emplace_back();
        for (uint32_t c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c)
            values.back().push_back(uv[mesh.get_indexed_attribute<float>("uv").indices().get(c)]);
    }
    // New facet 0 is old facet 4, new facet 1 is old facet 2, and so on. Facets differ in size, so
    // their first corners have to be computed anew rather than just reordered.
    const std::vector<uint32_t> new_to_old{4, 2, 0, 1, 3};
    permute_facets(mesh, new_to_old);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.end()), facets[new_to_old[f]]);
        std::vector<float> now;
        const auto& attr = mesh.get_indexed_attribute<float>("uv");
        // Values are read through the indices, so the test holds whichever way the value table
        // itself is arranged.
        for (uint32_t c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c)
            now.push_back(attr.values().get(attr.indices().get(c)));
        EXPECT_EQ(now, values[new_to_old[f]]) << "facet " << f;
    }
    EXPECT_EQ(fixtures::connectivity_fault(mesh), "");
}

TEST(Permutation, IsolatedVerticesGoAndTheRestKeepTheirOrder) {
    Mesh mesh;
    for (int i = 0; i < 5; ++i)
        mesh.add_vertex({float(i), 0, 0});
    mesh.add_triangle(0, 1, 3);
    mesh.add_triangle(1, 4, 3);
    // Only vertex 2 is unused. Old 3 becomes 2 and old 4 becomes 3, which turns the second
    // triangle 1, 4, 3 into 1, 3, 2.
    remove_isolated_vertices(mesh);
    EXPECT_EQ(mesh.get_num_vertices(), 4u);
    EXPECT_THAT(mesh.get_facet_vertices(1), ElementsAre(1, 3, 2));
    EXPECT_EQ(mesh.get_position(3)[0], 4.0f);
    // Without facets, all vertices are isolated and the mesh ends up empty.
    Mesh no_facets;
    no_facets.add_vertices(3);
    remove_isolated_vertices(no_facets);
    EXPECT_EQ(no_facets.get_num_vertices(), 0u);
}
