/*
 * Checks that a mesh can work on buffers it did not allocate: writable spans, shared read-only
 * spans, and facet lists with or without offsets. The cases wrap small buffers, then look at what
 * the mesh reports or at the error text that failure_text yields. Read-only buffers come from
 * `shared` or a hand-made owner, whose spans keep their memory alive; writable ones are vectors
 * that the test itself holds.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

// The vector moves into a shared owner that the span holds, so a temporary can be wrapped and
// outlive the statement. An lvalue argument is copied first, so the span never aliases the
// caller's vector.
template <typename T>
SharedSpan<const T> shared(std::vector<T> values) {
    auto owner = std::make_shared<std::vector<T>>(std::move(values));
    return make_shared_span<const T>(owner, owner->data(), owner->size());
}

} // namespace

TEST(Wrapping, VerticesAndFacetsViewCallerMemoryWithoutCopying) {
    // Fifteen floats are more than the twelve that four vertices need: the vertex count comes from
    // the caller, and the spare three show up as capacity.
    std::vector<float> positions(15, 1.0f);
    std::vector<uint32_t> triangles{0, 1, 2, 0, 2, 3};
    Mesh mesh;
    mesh.wrap_as_vertices(positions, 4);
    mesh.wrap_as_facets(triangles, 2, 3);
    EXPECT_EQ(mesh.get_num_vertices(), 4u);
    EXPECT_EQ(mesh.get_num_corners(), 6u);
    EXPECT_EQ(mesh.get_vertex_to_position().get_all().data(), positions.data());
    EXPECT_EQ(mesh.get_vertex_to_position().get_capacity(), 15u);
    // Vertex 3, channel 2 is float 3 * 3 + 2 = 11 of the caller's vector, so the write must show
    // there.
    mesh.ref_position(3)[2] = 7;
    EXPECT_EQ(positions[11], 7.0f);

    EXPECT_EQ(mesh.get_num_facets(), 2u);
}

TEST(Wrapping, AShortBufferIsRefusedByTheConditionItFailsAndLeavesTheMeshAsItWas) {
    std::vector<float> positions(15, 1.0f);
    std::vector<uint32_t> triangles{0, 1, 2, 0, 2, 3};
    const auto sharedPositions = shared(positions);
    const auto sharedTriangles = shared(triangles);
    Mesh mesh;
    mesh.wrap_as_vertices(positions, 4);
    mesh.wrap_as_facets(triangles, 2, 3);
    // Sizes at work: 6 vertices need 18 floats of 15, 3 triangles need 9 indices of 6, and two
    // facets need two offsets. The double attribute needs 4 * 3 = 12 values and gets 11; the
    // indexed one needs an index for each of 6 corners and gets 5.
    const struct {
        const char* condition;
        std::function<void()> wrap;
    } refused[] = {
        {"vertices_view.size() >= num_vertices * get_dimension()", [&] { mesh.wrap_as_vertices(positions, 6); }},
        {"shared_vertices.size() >= num_vertices * get_dimension()",
         [&] { mesh.wrap_as_const_vertices(sharedPositions, 6); }},
        {"facets_view.size() >= num_facets * vertex_per_facet", [&] { mesh.wrap_as_facets(triangles, 3, 3); }},
        // 2^31 quads wrap to 0 corners in 32 bits: the six indices must not pass for them.
        {"facets_view.size() >= num_facets * vertex_per_facet",
         [&] { mesh.wrap_as_facets(triangles, uint32_t{1} << 31, 2); }},
        {"shared_facets.size() >= num_facets * vertex_per_facet",
         [&] { mesh.wrap_as_const_facets(sharedTriangles, 3, 3); }},
        {"facets.size() >= num_corners",
         [&] { mesh.wrap_as_const_facets(shared<uint32_t>({0, 3}), 2, sharedTriangles, 7); }},
        {"offsets.size() >= num_facets",
         [&] { mesh.wrap_as_const_facets(shared<uint32_t>({0}), 2, sharedTriangles, 6); }},
        {"values.size() >= num_values * num_channels",
         [&] {
             mesh.wrap_as_const_attribute<double>("short", AttributeElement::Vertex, AttributeUsage::Vector, 3,
                                                  shared<double>(std::vector<double>(11)));
         }},
        {"indices.size() >= num_corners",
         [&] {
             mesh.wrap_as_const_indexed_attribute<float>("short", AttributeUsage::Vector, 1, 1, shared<float>({1}),
                                                         shared<uint32_t>({0, 0, 0, 0, 0}));
         }},
    };
    // The cases share one mesh, so a refused call that left a change behind would also upset the
    // checks of the cases after it.
    for (const auto& [condition, wrap] : refused) {
        // The added quotes anchor both ends of the condition, so "facets.size() >= num_corners"
        // cannot be met by a longer name with the same ending, such as shared_facets.
        EXPECT_THAT(failure_text(wrap), HasSubstr('"' + std::string(condition) + '"'));
        EXPECT_EQ(mesh.get_num_vertices(), 4u) << condition;
        EXPECT_EQ(mesh.get_num_facets(), 2u) << condition;
        EXPECT_TRUE(mesh.is_regular()) << condition;
        EXPECT_FALSE(mesh.has_attribute("short")) << condition;
    }
}

TEST(Wrapping, HybridFacetsNeedOrderedOffsetsWithinTheCorners) {
    Mesh mesh;
    mesh.add_vertices(5);
    const auto corners = shared<uint32_t>({0, 1, 2, 0, 2, 3, 4});
    // Offset 0 starts facet 0 and offset 3 starts facet 1, which runs on to the corner count: 7 -
    // 3 = 4 corners, corner 6 being the last.
    mesh.wrap_as_const_facets(shared<uint32_t>({0, 3}), 2, corners, 7);
    EXPECT_FALSE(mesh.is_regular());
    EXPECT_EQ(mesh.get_facet_vertices(1).size(), 4u);
    EXPECT_EQ(mesh.get_corner_facet(6), 1u);

    // In turn: an offset past the corner count, a decreasing pair, and a value that turns negative
    // if read as a signed 32-bit number.
    const struct {
        std::vector<uint32_t> offsets;
    } refused[] = {{{0, 9}}, {{3, 0}}, {{0, 4000000000u}}};
    for (const auto& [offsets] : refused) {
        Mesh fresh;
        fresh.add_vertices(5);
        EXPECT_THAT(failure_text([&] { fresh.wrap_as_const_facets(shared(offsets), 2, corners, 7); }),
                    HasSubstr("within 7 corners"));
        EXPECT_TRUE(fresh.is_regular());
        EXPECT_EQ(fresh.get_num_facets(), 0u);
    }

    // Wrapping again without offsets replaces the hybrid facets, and the attribute that goes with
    // the hybrid layout has to disappear with them.
    mesh.wrap_as_const_facets(shared<uint32_t>({0, 1, 2, 1, 3, 2}), 2, 3);
    EXPECT_TRUE(mesh.is_triangle_mesh());
    EXPECT_FALSE(mesh.has_attribute("$corner_to_facet"));
}

TEST(Wrapping, ReadOnlyAttributesKeepTheirOwnerAndRefuseWrites) {
    Mesh mesh = veltrix::fixtures::cube_quads();
    // Observes the buffer without owning it: once the block below ends, the attribute is the last
    // holder, so the vector lives until delete_attribute.
    std::weak_ptr<std::vector<float>> watch;
    {
        auto owner = std::make_shared<std::vector<float>>(std::vector<float>(8, 0.5f));
        watch = owner;
        mesh.wrap_as_const_attribute<float>("weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                            make_shared_span<const float>(owner, owner->data(), owner->size()));
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(mesh.get_attribute<float>("weight").get(7), 0.5f);
    EXPECT_EQ(failure_text([&] { mesh.ref_attribute<float>("weight").ref_all(); }),
              "Attribute policy prevents writing to a read-only buffer");
    mesh.delete_attribute("weight");
    EXPECT_TRUE(watch.expired());

    // The name is reserved here too, so this message shows that the element type is tested before
    // the name.
    EXPECT_THAT(failure_text([&] {
                    mesh.wrap_as_const_attribute<float>("$w", AttributeElement::Indexed, AttributeUsage::Scalar, 1,
                                                        shared<float>({1}));
                }),
                HasSubstr("reason: Element type must not be Indexed"));
    EXPECT_THAT(failure_text([&] {
                    mesh.wrap_as_const_attribute<float>("$w", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                                        shared<float>({1}));
                }),
                HasSubstr("reason: Attribute name is reserved: $w"));
    // Eight floats are enough for the cube's vertices; what fails is the value type, since facet
    // indices must be stored as the mesh's Index type.
    EXPECT_THAT(failure_text([&] {
                    mesh.wrap_as_const_attribute<float>("f", AttributeElement::Vertex, AttributeUsage::FacetIndex, 1,
                                                        shared<float>(std::vector<float>(8)));
                }),
                HasSubstr("\"(std::is_same_v<_ValueType_, Index>)\""));
    EXPECT_THAT(failure_text([&] {
                    mesh.wrap_as_const_attribute<double>("short", AttributeElement::Vertex, AttributeUsage::Vector, 3,
                                                         shared<double>(std::vector<double>(23)));
                }),
                HasSubstr("Assertion failed"));
    EXPECT_FALSE(mesh.has_attribute("short"));

    mesh.wrap_as_const_indexed_attribute<int32_t>("uv", AttributeUsage::UV, 2, 2, shared<int32_t>({0, 0, 1, 1}),
                                                  shared<uint32_t>(std::vector<uint32_t>(24, 1)));
    EXPECT_EQ(mesh.get_indexed_attribute<int32_t>("uv").indices().get(23), 1u);
}
