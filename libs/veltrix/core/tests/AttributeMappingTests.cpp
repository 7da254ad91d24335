/*
 * Checks two services on small meshes whose results can be worked out by hand: picking attributes
 * with a filter, and carrying values from one element type to another. The filter tests read the
 * returned ids or meshes together with the log lines that say why an attribute was left out. The
 * mapping tests create a source attribute, map it under a new name or in place, and compare the
 * resulting rows with exact numbers. Refusals are caught as error texts, often followed by a look
 * at what the mesh still holds.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/attributes/AttributeFilter.h"
#include "libs/veltrix/core/attributes/MapAttribute.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

// A single facet with corner i on vertex i, so a facet value is the mean of exactly four vertex
// values.
Mesh one_quad() {
    Mesh mesh;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        mesh.add_vertex({p[0], p[1], p[2]});
    mesh.add_polygon({0, 1, 2, 3});
    return mesh;
}

} // namespace

// One mesh serves all the steps: uv and colour sit on vertices, normal on facets. The expected
// lists follow the order of the three create calls, so reordering those calls changes the results.
TEST(AttributeFilter, SelectsByElementUsageNameAndSubFilters) {
    Mesh mesh = fixtures::cube_triangles();
    mesh.create_attribute<float>("uv", AttributeElement::Vertex, AttributeUsage::UV, 2);
    mesh.create_attribute<float>("normal", AttributeElement::Facet, AttributeUsage::Normal, 3);
    mesh.create_attribute<float>("colour", AttributeElement::Vertex, AttributeUsage::Color, 3);
    const auto names = [&](const std::vector<AttributeId>& ids) {
        std::vector<std::string> out;
        for (const AttributeId id : ids)
            out.emplace_back(mesh.get_attribute_name(id));
        return out;
    };
    // An empty filter lets all three through, while the mesh's own tables, such as the corner
    // table, are not among the returned ids.
    EXPECT_THAT(names(filter_attribute_ids(mesh, {})), ElementsAre("uv", "normal", "colour"));

    AttributeFilter named;
    // The name list and the element types must both accept an attribute. Normal is named but sits
    // on facets, colour sits on vertices but is not named, and only uv meets both.
    named.included_attributes = std::vector<AttributeNameOrId>{std::string("uv"), std::string("normal")};
    named.included_element_types = BitField(AttributeElement::Vertex) | AttributeElement::Indexed;
    fixtures::LogLines log;
    EXPECT_THAT(names(filter_attribute_ids(mesh, named)), ElementsAre("uv"));
    EXPECT_THAT(log.text(), HasSubstr("Skipping attribute normal with element type Facet"));
    // The id is asked from the mesh because it depends on how many attributes were created before.
    EXPECT_THAT(log.text(),
                HasSubstr("Skipping attribute colour (id: " + std::to_string(mesh.get_attribute_id("colour")) +
                          ") which is not explicitly included"));

    AttributeFilter excluded = named;
    // Names by id what the included list names by text. The exclusion wins, and as uv was the only
    // match, nothing is left.
    excluded.excluded_attributes = std::vector<AttributeNameOrId>{mesh.get_attribute_id("uv")};
    EXPECT_TRUE(filter_attribute_ids(mesh, excluded).empty());
    EXPECT_THAT(log.text(), HasSubstr("which is explicitly excluded"));

    // An attribute passes as soon as one or-filter accepts it: normal passes the first and uv the
    // second.
    AttributeFilter either;
    either.or_filters.resize(2);
    either.or_filters[0].included_usages = AttributeUsage::Normal;
    either.or_filters[1].included_usages = AttributeUsage::UV;
    {
        // The colour fails both or-filters, and each says why.
        const fixtures::LogLines usage_log;
        // The result keeps the mesh's order, uv before normal, although the filter for normal
        // comes first.
        EXPECT_THAT(names(filter_attribute_ids(mesh, either)), ElementsAre("uv", "normal"));
        const std::string text = usage_log.text();
        const std::string skipped = "Skipping attribute colour with usage Color";
        const size_t first = text.find(skipped);
        ASSERT_NE(first, std::string::npos) << text;
        // This search starts behind the first match, so it succeeds only if the same text was
        // logged a second time.
        EXPECT_NE(text.find(skipped, first + skipped.size()), std::string::npos) << text;
    }
    // One default and-filter beside the or-filters is enough for the refusal; its content does not
    // matter.
    either.and_filters.resize(1);
    EXPECT_THAT(failure_text([&] { filter_attribute_ids(mesh, either); }),
                HasSubstr("AttributeFilter cannot contain both or_filters and and_filters"));

    // Edges must exist beforehand, or their absence from the filtered mesh would prove nothing.
    mesh.initialize_edges();
    AttributeFilter vertices_only;
    vertices_only.included_element_types = AttributeElement::Vertex;
    // The mesh is passed without std::move, so it keeps its content for the calls below.
    const Mesh moved = filter_attributes(mesh, vertices_only);
    EXPECT_FALSE(moved.has_edges());
    EXPECT_TRUE(moved.has_attribute("colour"));
    EXPECT_FALSE(moved.has_attribute("normal"));
    // The leftover entry shows that the list is replaced and not appended to.
    std::vector<std::string> copied{"stale"};
    const Mesh copy = filter_attributes(mesh, named, &copied);
    EXPECT_THAT(copied, ElementsAre("uv"));
    EXPECT_FALSE(copy.has_attribute("colour")) << "the copying form carries the selection only";
    EXPECT_EQ(copy.get_num_facets(), mesh.get_num_facets());
}

TEST(AttributeFilter, TheMovingFormCarriesTheMeshsOwnTablesOnceWhateverTheyAreCalled) {
    // A table of the mesh's own that was given a plain name is still the mesh's: the result holds it once, under its
    // own name, beside the selected attributes with their values.
    Mesh mesh = fixtures::cube_triangles();
    // Copied out now, because the mesh is moved from further down and can no longer serve as the
    // reference.
    const std::vector<uint32_t> corners(mesh.get_corner_to_vertex().get_all().begin(),
                                        mesh.get_corner_to_vertex().get_all().end());
    std::vector<float> heights(mesh.get_num_vertices());
    for (size_t v = 0; v < heights.size(); ++v)
        heights[v] = float(v) + 0.5f;
    mesh.create_attribute<float>("height", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heights);
    // Without its "$" the table looks like an ordinary attribute by name, so telling the two apart
    // by prefix alone would carry it a second time.
    mesh.rename_attribute("$corner_to_vertex", "corners");

    const Mesh filtered = filter_attributes(std::move(mesh), AttributeFilter{});
    EXPECT_FALSE(filtered.has_attribute("corners"));
    EXPECT_TRUE(filtered.has_attribute("$corner_to_vertex"));
    EXPECT_THAT(filtered.get_corner_to_vertex().get_all(), ::testing::ElementsAreArray(corners));
    EXPECT_THAT(filtered.get_attribute<float>("height").get_all(), ::testing::ElementsAreArray(heights));
    std::vector<std::string> names;
    filtered.seq_foreach_attribute_id([&](std::string_view name, AttributeId) { names.emplace_back(name); });
    // The exact list rules out a duplicate: a second copy of the corner table would add a fourth
    // name.
    EXPECT_THAT(names, ElementsAre("$vertex_to_position", "$corner_to_vertex", "height"));
}

TEST(MapAttribute, AveragesCornersWideAndCopiesTables) {
    Mesh quad = one_quad();
    const float heights[] = {1, 2, 3, 4};
    const AttributeId f =
        quad.create_attribute<float>("h", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heights);
    const int32_t counts[] = {1, 2, 3, 4};
    const AttributeId i =
        quad.create_attribute<int32_t>("n", AttributeElement::Vertex, AttributeUsage::Scalar, 1, counts);
    // The float mean is (1 + 2 + 3 + 4) / 4 = 2.5. The same numbers as int32_t give 2 in the next
    // check, since the fraction is dropped.
    EXPECT_THAT(quad.get_attribute<float>(map_attribute(quad, f, "hf", AttributeElement::Facet)).get_all(),
                ElementsAre(2.5f));
    EXPECT_THAT(quad.get_attribute<int32_t>(map_attribute(quad, i, "nf", AttributeElement::Facet)).get_all(),
                ElementsAre(2));

    Mesh cube = fixtures::cube_triangles();
    // At least three triangles meet at a cube vertex, so its sum is 750 or more, far past the 255
    // of uint8_t. Summed in the value's own type, three corners would wrap to 238 and average to
    // 79 instead of 250.
    std::vector<uint8_t> big(cube.get_num_corners(), 250);
    const AttributeId bytes =
        cube.create_attribute<uint8_t>("b", AttributeElement::Corner, AttributeUsage::Scalar, 1, big);
    const auto averaged =
        cube.get_attribute<uint8_t>(map_attribute(cube, bytes, "bv", AttributeElement::Vertex)).get_all();
    for (const uint8_t v : averaged)
        EXPECT_EQ(v, 250) << "sums of many corners do not overflow their type";

    std::vector<float> per_corner(cube.get_num_corners());
    for (size_t c = 0; c < per_corner.size(); ++c)
        per_corner[c] = float(c);
    cube.create_attribute<float>("uv", AttributeElement::Corner, AttributeUsage::Scalar, 1, per_corner);
    // The result takes over the name of its source. Going from corners to an indexed attribute
    // makes one table row per corner, so corner 7 refers to row 7, and that row holds 7.
    const AttributeId indexed = map_attribute_in_place(cube, "uv", AttributeElement::Indexed);
    const auto& table = cube.get_indexed_attribute<float>(indexed);
    EXPECT_EQ(cube.get_attribute_name(indexed), "uv");
    EXPECT_EQ(table.values().get(7), 7.0f);
    EXPECT_EQ(table.indices().get(7), 7u);

    // Three rows cannot be laid over eight vertices, so the mapping is refused and the source
    // stays in the mesh.
    const float one[] = {5, 6, 7};
    const AttributeId value =
        cube.create_attribute<float>("wrong", AttributeElement::Value, AttributeUsage::Scalar, 1, one);
    EXPECT_THAT(failure_text([&] { map_attribute_in_place(cube, value, AttributeElement::Vertex); }),
                HasSubstr("old_attr.get_num_elements() == num_elements"));
    EXPECT_TRUE(cube.has_attribute("wrong"));

    std::vector<float> two{1, 2};
    std::vector<uint32_t> bad(cube.get_num_corners(), 0);
    // With two rows only the indices 0 and 1 are valid. Creating the attribute accepts the 9; the
    // error comes when the mapping follows the index of corner 3.
    bad[3] = 9;
    const AttributeId broken =
        cube.create_attribute<float>("broken", AttributeElement::Indexed, AttributeUsage::Scalar, 1, two, bad);
    EXPECT_THAT(failure_text([&] { map_attribute(cube, broken, "broken_corner", AttributeElement::Corner); }),
                HasSubstr("beyond the 2 rows"));
}

TEST(MapAttribute, CopiesRowsThroughCornersAndTablesAndTruncatesSignedMeans) {
    // Two triangles over a square, and a fifth vertex that no corner uses. Vertex 0 has corners 0 and 3.
    Mesh mesh;
    // No coordinates are given, as the expected values depend on connectivity alone.
    mesh.add_vertices(5);
    mesh.add_triangles(2, std::vector<uint32_t>{0, 1, 2, 0, 2, 3});
    const int32_t corner_values[] = {-1, 4, 6, -2, 8, 10};
    const AttributeId corners =
        mesh.create_attribute<int32_t>("c", AttributeElement::Corner, AttributeUsage::Scalar, 1, corner_values);
    // Vertex 0 gets (-1 - 2) / 2 = -1.5, cut to -1 where rounding down would give -2. Vertex 2 has
    // corners 2 and 4 and gets (6 + 8) / 2 = 7. Vertices 1 and 3 have one corner each and take its
    // value. Vertex 4 has none, so its mean has nothing to divide by.
    EXPECT_THAT(mesh.get_attribute<int32_t>(map_attribute(mesh, corners, "cv", AttributeElement::Vertex)).get_all(),
                ElementsAre(-1, 4, 7, 10, 0))
        << "-1.5 truncates toward zero, and an unused vertex holds 0";

    const float heights[] = {1, 2, 3, 4, 5};
    const AttributeId vertex =
        mesh.create_attribute<float>("h", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heights);
    // The vertex rows become the value table as they are, and each corner's index is its vertex.
    // Row 4 is kept although no corner refers to it.
    const auto& by_vertex =
        mesh.get_indexed_attribute<float>(map_attribute(mesh, vertex, "hi", AttributeElement::Indexed));
    EXPECT_THAT(by_vertex.values().get_all(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(by_vertex.indices().get_all(), ElementsAre(0, 1, 2, 0, 2, 3));

    const float table[] = {7, 8};
    // Corner 0 refers to row 1 and so reads 8, corner 1 refers to row 0 and reads 7, and so on.
    const uint32_t rows[] = {1, 0, 1, 1, 0, 0};
    const AttributeId indexed =
        mesh.create_attribute<float>("x", AttributeElement::Indexed, AttributeUsage::Scalar, 1, table, rows);
    EXPECT_THAT(mesh.get_attribute<float>(map_attribute(mesh, indexed, "xc", AttributeElement::Corner)).get_all(),
                ElementsAre(8, 7, 8, 8, 7, 7));
    // As a value attribute the result also has one row per corner, six in all, and not the two
    // rows of the table.
    EXPECT_THAT(mesh.get_attribute<float>(map_attribute(mesh, indexed, "xv", AttributeElement::Value)).get_all(),
                ElementsAre(8, 7, 8, 8, 7, 7));

    // A single row is spread over all the elements, unlike the three rows that are refused for
    // five vertices further down.
    const float single[] = {9};
    const AttributeId one =
        mesh.create_attribute<float>("one", AttributeElement::Value, AttributeUsage::Scalar, 1, single);
    EXPECT_THAT(mesh.get_attribute<float>(map_attribute(mesh, one, "onev", AttributeElement::Vertex)).get_all(),
                ElementsAre(9, 9, 9, 9, 9));
    // The indexed form does not repeat the row: the table keeps its one value and all six corners
    // refer to row 0.
    const auto& shared = mesh.get_indexed_attribute<float>(map_attribute(mesh, one, "onei", AttributeElement::Indexed));
    EXPECT_THAT(shared.values().get_all(), ElementsAre(9));
    EXPECT_THAT(shared.indices().get_all(), ElementsAre(0, 0, 0, 0, 0, 0));

    veltrix::fixtures::LogLines log;
    // Even a mapping to the same element type builds a new attribute and gives it the old name.
    // The id held in `vertex` is out of date from here on, so later code has to use `replaced`.
    const AttributeId replaced = map_attribute_in_place(mesh, vertex, AttributeElement::Vertex);
    EXPECT_NE(replaced, vertex);
    EXPECT_EQ(mesh.get_attribute_name(replaced), "h");
    EXPECT_THAT(mesh.get_attribute<float>(replaced).get_all(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(log.text(), "warning Mapping an attribute to an attribute of the same type\n");

    // A refused mapping in place leaves its source and the temporary attribute, named past one that is taken.
    const float three[] = {1, 2, 3};
    mesh.create_attribute<float>("w", AttributeElement::Value, AttributeUsage::Scalar, 1, three);
    mesh.create_attribute<float>("w_", AttributeElement::Vertex);
    EXPECT_THAT(failure_text([&] { map_attribute_in_place(mesh, "w", AttributeElement::Vertex); }),
                HasSubstr("old_attr.get_num_elements() == num_elements"));
    EXPECT_THAT(mesh.get_attribute<float>("w").get_all(), ElementsAre(1, 2, 3));
    EXPECT_TRUE(mesh.has_attribute("w_.0"));
}

TEST(MapAttribute, AnEdgeTakesTheMeanOfTheVerticesWhereItsCornersStart) {
    // Two triangles over the diagonal 0-2: the diagonal has a corner at either end, each boundary edge one corner,
    // at the vertex where its facet runs along it.
    Mesh mesh;
    mesh.add_vertices(4);
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
    mesh.initialize_edges();
    const float heights[] = {0, 10, 20, 30};
    const AttributeId vertex =
        mesh.create_attribute<float>("h", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heights);
    // The diagonal 0-2 has one corner at vertex 2 and one at vertex 0, hence (20 + 0) / 2 = 10.
    // Edge 0-1 has a single corner, at vertex 0, and gets 0, where a mean of both ends would give
    // 5. Edge 0-3 is run from 3 to 0 and takes 30.
    const auto& by_edge = mesh.get_attribute<float>(map_attribute(mesh, vertex, "he", AttributeElement::Edge));
    const struct {
        uint32_t a, b;
        float value;
    } expected[] = {{0, 1, 0}, {1, 2, 10}, {0, 2, 10}, {2, 3, 20}, {0, 3, 30}};
    ASSERT_EQ(mesh.get_num_edges(), 5u);
    for (const auto& [a, b, value] : expected) {
        uint32_t found = 0;
        // Edges are looked up by their end vertices, so the test does not depend on how they are
        // numbered.
        for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
            const auto ends = mesh.get_edge_vertices(e);
            // Both pairs are sorted before they are compared, because an edge may list its ends in
            // either order.
            if (std::minmax(ends[0], ends[1]) != std::minmax(a, b)) continue;
            EXPECT_EQ(by_edge.get(e), value) << a << "-" << b;
            ++found;
        }
        // Without this count an edge that is missing would pass unnoticed, as the value check
        // inside the loop would not run for it.
        EXPECT_EQ(found, 1u) << a << "-" << b;
    }
}
