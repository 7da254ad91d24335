/*
 * Checks that the matrix and vector views read and write a mesh's attribute storage in place, and
 * that a view whose shape or type of access does not fit is refused with a message naming the
 * failed condition.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Views.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

TEST(Views, MapAttributeStorageWithoutCopying) {
    Mesh mesh = veltrix::fixtures::cube_triangles();
    const auto vertices = vertex_view(mesh);
    EXPECT_EQ(vertices.data(), mesh.get_vertex_to_position().get_all().data());
    EXPECT_EQ(vertices.rows(), 8);
    EXPECT_EQ(vertices.cols(), 3);
    EXPECT_FLOAT_EQ(vertices(6, 2), 0.5f);
    const auto facets = facet_view(mesh);
    EXPECT_EQ(facets.rows(), 12);
    EXPECT_EQ(facets(1, 2), mesh.get_facet_vertex(1, 2));

    // The copy shares its positions with the mesh until the write below. The view taken earlier is
    // not read after that, since the mesh's positions have moved to storage of their own.
    const Mesh copy = mesh;
    vertex_ref(mesh)(0, 0) = 3;
    EXPECT_FLOAT_EQ(copy.get_position(0)[0], -0.5f) << "a writable view detaches shared storage first";
    EXPECT_FLOAT_EQ(mesh.get_position(0)[0], 3.0f);

    const AttributeId weights = mesh.create_attribute<double>("w", AttributeElement::Vertex);
    attribute_matrix_ref<double>(mesh, "w").setConstant(2);
    // Eight vertices of weight 2 add up to 16.
    EXPECT_EQ(attribute_vector_view<double>(mesh, weights).sum(), 16.0);
    // 8 positions of 3 floats are 24 values, so 4 columns give 6 rows.
    EXPECT_EQ(reshaped_view(mesh.get_vertex_to_position(), 4).rows(), 6);
}

TEST(Views, RefuseShapesThatDoNotFit) {
    Mesh mesh = veltrix::fixtures::mixed_polygons();
    EXPECT_THAT(failure_text([&] { vector_view(mesh.get_vertex_to_position()); }),
                HasSubstr("\"attribute.get_num_channels() == 1\""));
    EXPECT_THAT(failure_text([&] { facet_view(mesh); }), HasSubstr("\"mesh.is_regular()\""));
    EXPECT_THAT(failure_text([&] { reshaped_view(mesh.get_vertex_to_position(), 0); }),
                HasSubstr("\"num_cols != 0 && attribute.get_all().size() % num_cols == 0\""));
    // This holds only while the fixture's float count is not a multiple of 7.
    EXPECT_THAT(failure_text([&] { reshaped_view(mesh.get_vertex_to_position(), 7); }), HasSubstr("num_cols"));
    const Mesh empty;
    // With no values to lay out, zero columns are accepted and give zero rows.
    EXPECT_EQ(reshaped_view(empty.get_vertex_to_position(), 0).rows(), 0);

    Mesh withEdges = veltrix::fixtures::cube_triangles();
    withEdges.initialize_edges();
    // Writing corners through a view would leave the stored edges out of date, so only the
    // read-only view stays available.
    EXPECT_THAT(failure_text([&] { facet_ref(withEdges); }),
                HasSubstr("Cannot retrieve a writeable reference to mesh facets when edge/connectivity is available."));
    EXPECT_EQ(facet_view(withEdges).rows(), 12);
}
