/*
 * Builds meshes, flips the facets chosen by a predicate and compares the resulting arrays with
 * values worked out by hand. The tests go from a lone triangle to shared edges, oriented
 * attributes and indexed values, and end with whole fixture meshes flipped twice. values_of copies
 * an attribute into a vector, so that a whole array is compared at once. Where indexed values are
 * split or left shared, the library's log is read as well, and it has to be collected while the
 * flip runs.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::Mesh;

namespace {

template <typename T>
std::vector<T> values_of(const Attribute<T>& attribute) {
    return {attribute.get_all().begin(), attribute.get_all().end()};
}

const auto kAll = [](uint32_t) { return true; };

Mesh single_triangle() {
    Mesh mesh;
    mesh.add_vertices(3);
    mesh.add_triangle(0, 1, 2);
    return mesh;
}

} // namespace

TEST(Flip, ReversesCornersAndKeepsCornerDataWithItsVertex) {
    Mesh mesh = single_triangle();
    // Corner c holds the pair at 2c: vertex 0 has (0, 0), vertex 1 has (1, 0) and vertex 2 has (0,
    // 1). After the flip the first corner is vertex 2, so its pair (0, 1) must come first.
    mesh.create_attribute<float>("uv", AttributeElement::Corner, AttributeUsage::UV, 2,
                                 std::vector<float>{0, 0, 1, 0, 0, 1});
    mesh.flip_facets(kAll, AttributeFlipPolicy::Keep);
    EXPECT_EQ(values_of(mesh.get_corner_to_vertex()), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(values_of(mesh.get_attribute<float>("uv")), (std::vector<float>{0, 1, 1, 0, 0, 0}));
}

TEST(Flip, AFacetWithoutCornersAtTheEndLeavesTheEdgesOfTheOthersWhole) {
    // Offsets read from a file may end with a facet that starts where the corners end.
    Mesh wrapped;
    wrapped.add_vertices(4);
    // Three facets start at 0, 3 and 6. With 6 corners in all, the last one runs from 6 to 6 and
    // is empty, while the first two are triangles over the side 1-2. They have 3 + 3 - 1 = 5
    // edges.
    const auto offsets = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 3, 6});
    const auto corners = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 1, 2, 1, 3, 2});
    wrapped.wrap_as_const_facets(SharedSpan<const uint32_t>(offsets, offsets->data(), offsets->size()), 3,
                                 SharedSpan<const uint32_t>(corners, corners->data(), corners->size()), 6);
    Mesh mesh = wrapped;
    mesh.initialize_edges();
    mesh.flip_facets(kAll, AttributeFlipPolicy::Keep);
    EXPECT_EQ(values_of(mesh.get_corner_to_vertex()), (std::vector<uint32_t>{2, 1, 0, 2, 3, 1}));
    EXPECT_EQ(mesh.get_num_edges(), 5u);
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(mesh), "");
}

TEST(Flip, TurnsOrientedAttributesAroundOnlyWhenAsked) {
    // Each case names the first row expected after the flip, from a start of 1, 2, 3 and so on.
    // Under the Flip policy a normal or bitangent is negated in every channel and a four-channel
    // tangent only in its last one, while a three-channel tangent or a plain vector stays as it
    // is.
    const struct {
        AttributeElement element;
        AttributeUsage usage;
        size_t channels;
        AttributeFlipPolicy policy;
        std::vector<float> flippedRow;
    } cases[] = {
        {AttributeElement::Facet, AttributeUsage::Normal, 3, AttributeFlipPolicy::Keep, {1, 2, 3}},
        {AttributeElement::Facet, AttributeUsage::Normal, 3, AttributeFlipPolicy::Flip, {-1, -2, -3}},
        {AttributeElement::Corner, AttributeUsage::Normal, 4, AttributeFlipPolicy::Flip, {-1, -2, -3, -4}},
        {AttributeElement::Corner, AttributeUsage::Tangent, 4, AttributeFlipPolicy::Flip, {1, 2, 3, -4}},
        {AttributeElement::Corner, AttributeUsage::Tangent, 3, AttributeFlipPolicy::Flip, {1, 2, 3}},
        {AttributeElement::Corner, AttributeUsage::Bitangent, 3, AttributeFlipPolicy::Flip, {-1, -2, -3}},
        {AttributeElement::Corner, AttributeUsage::Vector, 3, AttributeFlipPolicy::Flip, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        Mesh mesh = single_triangle();
        mesh.add_triangle(0, 2, 1);
        const AttributeId id = mesh.create_attribute<float>("a", c.element, c.usage, c.channels);
        auto& attribute = mesh.ref_attribute<float>(id);
        // All rows are filled alike, so reversing the corners of facet 0 cannot change what row 0
        // shows. A difference there comes from the sign change alone.
        for (size_t row = 0; row < attribute.get_num_elements(); ++row)
            for (size_t k = 0; k < c.channels; ++k)
                attribute.ref_row(row)[k] = float(k + 1);
        mesh.flip_facets([](uint32_t f) { return f == 0; }, c.policy);
        const auto& flipped = mesh.get_attribute<float>(id);
        const auto firstRow = flipped.get_row(0);
        EXPECT_EQ(std::vector<float>(firstRow.begin(), firstRow.end()), c.flippedRow)
            << to_string(c.usage) << " " << c.channels;
        // The last row belongs to facet 1 in either layout: row 1 of two for facet attributes, row
        // 5 of six for corner attributes.
        const auto untouched = flipped.get_row(flipped.get_num_elements() - 1);
        EXPECT_EQ(untouched[0], 1.0f) << "the unflipped facet keeps its values";
    }
}

TEST(Flip, SplitsIndexedValuesOnlyWhereNoVertexSharesThem) {
    // Two triangles over the side 1-2: the shared vertices share their normal value, the others have their own.
    Mesh pair;
    pair.add_vertices(4);
    pair.add_triangle(0, 1, 2);
    pair.add_triangle(2, 1, 3);
    // The rows have z = 1, 2, 3 and 4. Rows 1 and 2 are used by both facets, at vertices 1 and 2,
    // so flipping facet 0 leaves them as they are and logs it. Row 0 belongs to facet 0 alone and
    // is negated.
    const std::vector<float> normals{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4};
    const std::vector<uint32_t> corners{0, 1, 2, 2, 1, 3};
    pair.create_attribute<float>("n", AttributeElement::Indexed, AttributeUsage::Normal, 3, normals, corners);
    {
        veltrix::fixtures::LogLines log;
        pair.flip_facets([](uint32_t f) { return f == 0; }, AttributeFlipPolicy::Flip);
        EXPECT_THAT(log.text(), HasSubstr("some indexed attribute values for 'n' are used by both flipped and "
                                          "non-flipped facets around the same vertex"));
        EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("new elements")));
    }
    const auto& n = pair.get_indexed_attribute<float>("n");
    EXPECT_EQ(values_of(n.values()), (std::vector<float>{0, 0, -1, 0, 0, 2, 0, 0, 3, 0, 0, 4}));
    EXPECT_FALSE(pair.has_edges()) << "edges built for the pass are removed again";

    // Two triangles apart that share one value: the flipped one gets a negated copy.
    Mesh apart;
    apart.add_vertices(6);
    apart.add_triangle(0, 1, 2);
    apart.add_triangle(3, 4, 5);
    // All six corners use row 0. Facet 1 still needs it, so the negated copy is appended as row 1
    // and the three corners of facet 0 are pointed there.
    apart.create_attribute<float>("n", AttributeElement::Indexed, AttributeUsage::Normal, 3,
                                  std::vector<float>{0, 0, 1}, std::vector<uint32_t>(6, 0));
    veltrix::fixtures::LogLines log;
    apart.flip_facets([](uint32_t f) { return f == 0; }, AttributeFlipPolicy::Flip);
    EXPECT_THAT(log.text(), HasSubstr("attribute 'n' required 1 new elements"));
    const auto& split = apart.get_indexed_attribute<float>("n");
    EXPECT_EQ(values_of(split.values()), (std::vector<float>{0, 0, 1, 0, 0, -1}));
    EXPECT_EQ(values_of(split.indices()), (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));

    Mesh alone = single_triangle();
    alone.create_attribute<float>("n", AttributeElement::Indexed, AttributeUsage::Normal, 3,
                                  std::vector<float>{0, 0, 1}, std::vector<uint32_t>(3, 0));
    // No unflipped facet uses the row, so it is negated in place and the table still has one row.
    alone.flip_facets(kAll, AttributeFlipPolicy::Flip);
    EXPECT_EQ(values_of(alone.get_indexed_attribute<float>("n").values()), (std::vector<float>{0, 0, -1}))
        << "negated once, however many corners use it";
}

TEST(Flip, FlippingEverythingNegatesTheVolumeAndTwiceRestoresTheMesh) {
    for (Mesh mesh : {veltrix::fixtures::icosphere(3), veltrix::fixtures::torus(24, 12),
                      veltrix::fixtures::mixed_polygons(), veltrix::fixtures::read_bunny()}) {
        ASSERT_GT(mesh.get_num_facets(), 0u);
        mesh.initialize_edges();
        // Each corner gets its own number, so a corner that two flips fail to bring back to its
        // place shows up in the final comparison.
        std::vector<float> cornerIds(mesh.get_num_corners());
        for (size_t c = 0; c < cornerIds.size(); ++c)
            cornerIds[c] = float(c);
        mesh.create_attribute<float>("id", AttributeElement::Corner, AttributeUsage::Scalar, 1, cornerIds);
        std::vector<float> facetNormals(size_t{3} * mesh.get_num_facets(), 0.5f);
        mesh.create_attribute<float>("n", AttributeElement::Facet, AttributeUsage::Normal, 3, facetNormals);
        // Taken after the edges and both attributes exist, so that the comparison at the end
        // covers them too.
        const Mesh original = mesh;
        const double volume = veltrix::fixtures::signed_volume(mesh);

        mesh.flip_facets(kAll, AttributeFlipPolicy::Flip);
        EXPECT_NEAR(veltrix::fixtures::signed_volume(mesh), -volume, 1e-9 + 1e-9 * std::abs(volume));
        EXPECT_EQ(veltrix::fixtures::connectivity_fault(mesh), "");
        EXPECT_EQ(mesh.get_attribute<float>("n").get(0, 0), -0.5f);

        mesh.flip_facets(kAll, AttributeFlipPolicy::Flip);
        // Attributes are paired by id, so the flips must leave the ids unchanged. Whatever is not
        // float is read as uint32_t; a third value type on these meshes would need a branch of its
        // own.
        original.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
            const AttributeBase& base = original.get_attribute_base(id);
            if (base.get_value_type() == attribute_value_type_code<float>)
                EXPECT_EQ(values_of(mesh.get_attribute<float>(id)), values_of(original.get_attribute<float>(id)))
                    << name;
            else
                EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>(id)), values_of(original.get_attribute<uint32_t>(id)))
                    << name;
        });
    }
}
