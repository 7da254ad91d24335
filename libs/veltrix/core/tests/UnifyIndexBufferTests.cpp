/*
 * Checks how unify_index_buffer turns indexed attributes into vertex attributes by splitting a
 * vertex wherever its corners use different value indices. The cube test compares the old and new
 * mesh corner by corner, which works because corners keep their numbers. A small mesh then pins
 * the new numbering, the log text and the choice of attributes by id or name, and the last test
 * expects a thrown Error for bad indices.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/UnifyIndexBuffer.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::Mesh;

namespace {

// Six rows of three floats in the order -x, +x, -y, +y, -z, +z. The numbers in kSides are rows of
// this table, so the two must change together.
const std::array<float, 18> kSideNormals{-1, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -1, 0, 0, 1};

/// The index of the side normal of `cube_quads`'s facet `f`, whose sides are -z, +z, -y, +x, +y, -x.
uint32_t side_of_facet(uint32_t f) {
    constexpr std::array<uint32_t, 6> kSides{4, 5, 2, 1, 3, 0};
    return kSides[f];
}

AttributeId add_side_normals(Mesh& mesh) {
    std::vector<uint32_t> indices;
    // Each side is repeated for the four corners of its quad, so corner c uses the normal of facet
    // c / 4; this fits only meshes made of quads.
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        indices.insert(indices.end(), 4, side_of_facet(f));
    return mesh.create_attribute<float>("normal", AttributeElement::Indexed, AttributeUsage::Normal, 3, kSideNormals,
                                        indices);
}

} // namespace

// Each cube vertex is shared by three sides with different normals, so 8 vertices become 8 * 3 =
// 24. The quads then share no vertex, which leaves each with four edges of its own, 6 * 4 = 24.
TEST(UnifyIndexBuffer, PerSideNormalsSplitTheCubeIntoTwentyFourVertices) {
    Mesh cube = veltrix::fixtures::cube_quads();
    add_side_normals(cube);
    cube.create_attribute<int32_t>("label", AttributeElement::Vertex);
    for (uint32_t v = 0; v < 8; ++v)
        cube.ref_attribute<int32_t>("label").ref(v) = static_cast<int32_t>(10 * v);
    cube.initialize_edges();
    const AttributeId crease = cube.create_attribute<float>("crease", AttributeElement::Edge);
    // The values differ from edge to edge, so one carried to the wrong edge fails the comparison
    // below.
    for (uint32_t e = 0; e < cube.get_num_edges(); ++e)
        cube.ref_attribute<float>(crease).ref(e) = 0.5f * float(e);

    const Mesh unified = unify_index_buffer(cube);
    ASSERT_EQ(unified.get_num_vertices(), 24u);
    ASSERT_EQ(unified.get_num_facets(), 6u);
    EXPECT_FALSE(unified.is_attribute_indexed("normal"));
    EXPECT_TRUE(unified.has_edges());
    EXPECT_EQ(unified.get_num_edges(), 24u);
    const auto& normals = unified.get_attribute<float>("normal");
    const auto& labels = unified.get_attribute<int32_t>("label");
    for (uint32_t c = 0; c < cube.get_num_corners(); ++c) {
        const uint32_t old_vertex = cube.get_corner_vertex(c);
        const uint32_t new_vertex = unified.get_corner_vertex(c);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(unified.get_position(new_vertex)[k], cube.get_position(old_vertex)[k]);
            EXPECT_EQ(normals.get_row(new_vertex)[k], kSideNormals[3 * side_of_facet(c / 4) + k]);
        }
        EXPECT_EQ(labels.get(new_vertex), static_cast<int32_t>(10 * old_vertex));
        EXPECT_EQ(unified.get_attribute<float>("crease").get(unified.get_corner_edge(c)),
                  cube.get_attribute<float>(crease).get(cube.get_corner_edge(c)))
            << "the edges rebuilt from the facets carry the values of the edges their corners had";
    }
}

TEST(UnifyIndexBuffer, SplitsVerticesInIndexOrderAndKeepsIsolatedOnesLast) {
    Mesh mesh;
    for (int v = 0; v < 5; ++v)
        mesh.add_vertex({float(v), 0, 0});
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
    const std::array<float, 5> values{0, 10, 20, 30, 40};
    // Vertex 0 is used with indices 0 and 3 and splits in two; vertex 2 has index 2 both times and
    // stays whole.
    const std::array<uint32_t, 6> indices{0, 1, 2, 3, 2, 4};
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, values, indices);
    mesh.create_attribute<float>("other", AttributeElement::Indexed, AttributeUsage::Scalar, 1, values, indices);
    const AttributeId uv = mesh.get_attribute_id("uv");
    mesh.create_attribute<float>("height", AttributeElement::Vertex);
    mesh.create_attribute<int32_t>("part", AttributeElement::Facet);

    veltrix::fixtures::LogLines log;
    const Mesh unified = unify_index_buffer(mesh, std::span<const AttributeId>(&uv, 1));
    EXPECT_EQ(log.text(),
              "debug Unified index buffer: 5 vertices\n"
              "debug Unified index buffer: 2 facets\n"
              "debug Unified index buffer: mapping vertex attribute height\n"
              "debug Unified index buffer: mapping facet/corner/value attribute part\n"
              "debug Unified index buffer: mapping indexed attribute \"uv\" as vertex attribute\n"
              "debug Unified index buffer: mapping indexed attribute \"other\" as indexed attribute\n")
        << "the isolated vertex is not counted";
    ASSERT_EQ(unified.get_num_vertices(), 6u);
    // New vertices are ordered by old vertex, then by value index: (0,0), (0,3), (1,1), (2,2),
    // (3,4) become 0 to 4. Corner 3, vertex 0 with index 3, therefore lands on 1. Isolated vertex
    // 4 becomes 5, with a uv of 0.
    EXPECT_THAT(unified.get_corner_to_vertex().get_all(), ElementsAre(0, 2, 3, 1, 3, 4));
    EXPECT_THAT(unified.get_attribute<float>("uv").get_all(), ElementsAre(0, 30, 10, 20, 40, 0));
    EXPECT_EQ(unified.get_position(5)[0], 4.0f);
    EXPECT_TRUE(unified.is_attribute_indexed("other"));
    EXPECT_FALSE(unified.has_edges());

    const std::array<std::string_view, 1> unknown{"missing"};
    try {
        unify_index_buffer(mesh, unknown);
        ADD_FAILURE() << "an unknown name was accepted";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Attribute 'missing' does not exist."));
    }
}

TEST(UnifyIndexBuffer, RefusesAnIndexBeyondTheValueTable) {
    Mesh cube = veltrix::fixtures::cube_quads();
    const AttributeId id = add_side_normals(cube);
    // The table has rows 0 to 5, so 6 is the first index past it. The second round overwrites the
    // same entry, so the cube can be reused.
    for (const uint32_t bad : {6u, invalid<uint32_t>()}) {
        cube.ref_indexed_attribute<float>(id).indices().ref(7) = bad;
        try {
            unify_index_buffer(cube);
            ADD_FAILURE() << "index " << bad << " was accepted";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("beyond its 6 values")) << bad;
        }
    }
}
