/*
 * Runs merge_indexed_attribute_values on small meshes, where similar value rows used by the
 * corners of one vertex become a single row holding their mean. Most tests start from
 * per_corner_rows, which gives each corner a row of its own, then count the rows left or read the
 * values back through corner_values. In two_triangles only vertices 0 and 2 have two corners, so a
 * merge can remove at most two of six such rows.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/attributes/MergeIndexedAttributeValues.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

/// One value row per corner, as the unwrapper leaves them.
template <typename T>
AttributeId per_corner_rows(Mesh& mesh, const std::vector<T>& rows, size_t channels) {
    // Corner c points at row c, so the caller has to pass one row for each corner, with `channels`
    // values apiece.
    std::vector<uint32_t> identity(mesh.get_num_corners());
    for (uint32_t c = 0; c < identity.size(); ++c)
        identity[c] = c;
    return mesh.create_attribute<T>("uv", AttributeElement::Indexed, AttributeUsage::Vector, channels, rows, identity);
}

// Reads through the index table, so the result depends neither on how many rows are left nor on
// their order. Channel k of corner c is at c * channels + k.
template <typename T>
std::vector<T> corner_values(const Mesh& mesh, AttributeId id, size_t channels) {
    const auto& attribute = mesh.get_indexed_attribute<T>(id);
    std::vector<T> out;
    for (uint32_t c = 0; c < mesh.get_num_corners(); ++c)
        for (size_t k = 0; k < channels; ++k)
            out.push_back(attribute.values().get(attribute.indices().get(c), k));
    return out;
}

/// Two triangles (0, 1, 2) and (0, 2, 3) sharing vertex 0: its corners are 0 and 3.
Mesh two_triangles() {
    Mesh mesh;
    mesh.add_vertices(4);
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
    return mesh;
}

} // namespace

TEST(MergeIndexedValues, CubeChartsShareOneRowPerFaceAndVertex) {
    Mesh cube = fixtures::cube_triangles();
    std::vector<float> uv;
    for (uint32_t c = 0; c < cube.get_num_corners(); ++c) {
        // Six consecutive corners make a face of two triangles, so the first channel tells faces
        // apart and the second tells vertices apart. Each of the 8 vertices keeps one row for each
        // of its 3 faces, 24 in all. Eighths are exact in float, which allows the exact comparison
        // below.
        const uint32_t face = c / 6;
        uv.insert(uv.end(), {float(face), float(cube.get_corner_vertex(c)) / 8});
    }
    const AttributeId id = per_corner_rows(cube, uv, 2);
    merge_indexed_attribute_values(cube, id);
    EXPECT_EQ(cube.get_indexed_attribute<float>(id).values().get_num_elements(), 24u);
    EXPECT_EQ(corner_values<float>(cube, id, 2), uv) << "every corner keeps its value";
}

TEST(MergeIndexedValues, SimilarityFollowsTheTolerances) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::array<float, 2> a, b;
        size_t rows;
    } cases[] = {{"relative", {1, 0}, {1.000001f, 0}, 5},
                 {"absolute near zero", {0, 0}, {0, 1e-6f}, 6},
                 {"both invalid", {inf, inf}, {inf, inf}, 5},
                 {"invalid beside valid", {inf, 0}, {1, 0}, 6}};
    for (const auto& c : cases) {
        Mesh mesh = two_triangles();
        std::vector<float> rows(12, 0.5f);
        // Corners 0 and 3 meet at vertex 0, and their rows start at values 0 and 6. They take the
        // pair under test.
        for (int k = 0; k < 2; ++k) {
            rows[k] = c.a[k];
            rows[6 + k] = c.b[k];
        }
        // The other corners get 1, 2, 4 and 5 in the first channel. That keeps corners 2 and 4,
        // which meet at vertex 2, apart, so the count is 5 if the pair merged and 6 if it did not.
        for (size_t r = 1; r < 6; ++r)
            if (r != 3) rows[2 * r] = float(r);
        const AttributeId id = per_corner_rows(mesh, rows, 2);
        merge_indexed_attribute_values(mesh, id);
        EXPECT_EQ(mesh.get_indexed_attribute<float>(id).values().get_num_elements(), c.rows) << c.name;
    }

    Mesh integers = two_triangles();
    const std::vector<int32_t> levels{1, 10, 20, 2, 30, 40};
    const AttributeId id = per_corner_rows(integers, levels, 1);
    merge_indexed_attribute_values(integers, id, {.absolute_tolerance = 1});
    EXPECT_EQ(corner_values<int32_t>(integers, id, 1)[0], 1);
    EXPECT_EQ(corner_values<int32_t>(integers, id, 1)[3], 1) << "the mean of 1 and 2, truncated";
}

namespace {

/// Merges two similar rows near the top of a 64-bit type at vertex 0 and returns the value both its corners end on.
template <typename T>
T mean_at_shared_vertex(T low) {
    Mesh mesh = two_triangles();
    // Corners 0 and 3 differ by 1000, which is tiny beside `low`, so they count as similar.
    // Corners 2 and 4 hold 20 and 40 and stay apart, which leaves 5 rows.
    const std::vector<T> rows{low, 10, 20, T(low + 1000), 40, 50};
    const AttributeId id = per_corner_rows(mesh, rows, 1);
    merge_indexed_attribute_values(mesh, id);
    const std::vector<T> values = corner_values<T>(mesh, id, 1);
    EXPECT_EQ(mesh.get_indexed_attribute<T>(id).values().get_num_elements(), 5u);
    EXPECT_EQ(values[0], values[3]);
    return values[0];
}

} // namespace

// The expected mean lies 500 above the lower row. Doubles of this size are 1024 or 2048 apart, so
// a mean taken through double could not hit it, and the exact comparison would fail.
TEST(MergeIndexedValues, SixtyFourBitRowsAverageWithoutOverflow) {
    // Each pair sums past the largest value of its type.
    EXPECT_EQ(mean_at_shared_vertex<int64_t>(int64_t{6917529027641081856}), int64_t{6917529027641082356});
    EXPECT_EQ(mean_at_shared_vertex<uint64_t>(uint64_t{15000000000000000000u}), uint64_t{15000000000000000500u});
}

TEST(MergeIndexedValues, SkippedVerticesSharingAndBrokenIndices) {
    Mesh mesh = two_triangles();
    const std::vector<float> same(6, 1.0f);
    const AttributeId id = per_corner_rows(mesh, same, 1);
    const uint64_t skip[] = {0};
    merge_indexed_attribute_values(mesh, id, {.skipped_vertices = skip});
    const auto& merged = mesh.get_indexed_attribute<float>(id);
    EXPECT_NE(merged.indices().get(0), merged.indices().get(3)) << "the skipped vertex keeps its corners apart";
    EXPECT_EQ(merged.indices().get(2), merged.indices().get(4)) << "vertex 2's corners merge";

    Mesh plain = two_triangles();
    // A vertex attribute has no index table to merge through. The test asks only that the call
    // returns without an exception.
    const AttributeId flat = plain.create_attribute<float>("v", AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    merge_indexed_attribute_values(plain, flat);

    Mesh broken = two_triangles();
    const std::vector<float> two{1, 2};
    std::vector<uint32_t> indices(6, 0);
    // Corner 5 now names row 7 of a table of two, and the message has to quote that row.
    indices[5] = 7;
    const AttributeId bad =
        broken.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, two, indices);
    EXPECT_THAT(failure_text([&] { merge_indexed_attribute_values(broken, bad); }), HasSubstr("names value row 7"));
}

// A fan of three triangles around vertex 0 (corners 0, 3 and 6), whose rows 0, 1 and 2 are similar; row 0 is also used
// by corner 1 at vertex 1. Every other corner has a row of its own, far from the rest.
TEST(MergeIndexedValues, KeptValueSharingPullsEveryUserOfARowIntoItsGroup) {
    const auto fan = [] {
        Mesh mesh;
        mesh.add_vertices(5);
        mesh.add_triangle(0, 1, 2);
        mesh.add_triangle(0, 2, 3);
        mesh.add_triangle(0, 3, 4);
        return mesh;
    };
    const std::vector<float> rows{1.0f, 1.000001f, 1.000002f, 10, 20, 30, 40, 50};
    const std::vector<uint32_t> indices{0, 0, 3, 1, 4, 5, 2, 6, 7};
    // The three rows lie 8 and 9 float steps apart. EXPECT_FLOAT_EQ allows 4, so it accepts a mean
    // summed in another order and still tells the mean from row 0.
    const float mean = (rows[0] + rows[1] + rows[2]) / 3;
    const struct {
        bool keep_value_sharing;
        // Rows 3 to 7 remain in both cases. Without sharing, vertex 0 gets the mean and corner 1
        // keeps 1.0 in a row of its own, which makes 7. With sharing, corner 1 moves to the mean
        // along with the others, which makes 6.
        size_t rows;
        float at_vertex_one;
    } cases[] = {{false, 7, rows[0]}, {true, 6, mean}};
    for (const auto& [keep, num_rows, at_vertex_one] : cases) {
        Mesh mesh = fan();
        const AttributeId id =
            mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, rows, indices);
        merge_indexed_attribute_values(mesh, id, {.keep_value_sharing = keep});
        EXPECT_EQ(mesh.get_indexed_attribute<float>(id).values().get_num_elements(), num_rows) << keep;
        const std::vector<float> values = corner_values<float>(mesh, id, 1);
        for (const uint32_t c : {0u, 3u, 6u})
            EXPECT_FLOAT_EQ(values[c], mean) << "corner " << c << ", sharing kept: " << keep;
        EXPECT_FLOAT_EQ(values[1], at_vertex_one) << keep;
        EXPECT_EQ(values[8], 50.0f) << keep;
    }

    Mesh broken = fan();
    std::vector<uint32_t> beyond = indices;
    beyond[4] = 9;
    const AttributeId id =
        broken.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, rows, beyond);
    EXPECT_THAT(failure_text([&] { merge_indexed_attribute_values(broken, id, {.keep_value_sharing = true}); }),
                HasSubstr("Mapped element index cannot exceeds target number of elements!"));
    EXPECT_THAT(broken.get_indexed_attribute<float>(id).indices().get_all(), ElementsAre(0, 0, 3, 1, 9, 5, 2, 6, 7))
        << "nothing is written";
}

TEST(MergeIndexedValues, AToleranceThatNoFloatHoldsIsRefusedForFloatRowsBeforeAnythingChanges) {
    // Rows 0 and 3 meet at vertex 0 and are equal, so any accepted tolerance would merge them.
    const std::vector<float> rows{1, 10, 20, 1, 30, 40};
    // The largest float is about 3.4e38, so 1e300 has no float value. -1e-50 becomes minus zero as
    // a float, which compares equal to zero, so a check for negative values made only after the
    // conversion would let it through.
    const struct {
        const char* name;
        MergeIndexedAttributeValuesOptions options;
    } cases[] = {{"beyond a float's range", {.relative_tolerance = 1e300}},
                 {"negative, rounding to minus zero", {.absolute_tolerance = -1e-50}}};
    for (const auto& c : cases) {
        Mesh mesh = two_triangles();
        const AttributeId id = per_corner_rows(mesh, rows, 1);
        EXPECT_THROW(merge_indexed_attribute_values(mesh, id, c.options), BadCastError) << c.name;
        const auto& attribute = mesh.get_indexed_attribute<float>(id);
        EXPECT_EQ(attribute.values().get_num_elements(), 6u) << c.name;
        EXPECT_EQ(attribute.indices().get(3), 3u) << c.name;
    }

    // The tolerance is refused before the index table is looked at, even one that names a row beyond the table.
    for (const bool keep : {false, true}) {
        Mesh broken = two_triangles();
        std::vector<uint32_t> beyond{0, 1, 2, 3, 4, 9};
        const AttributeId id =
            broken.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::Scalar, 1, rows, beyond);
        EXPECT_THROW(
            merge_indexed_attribute_values(broken, id, {.relative_tolerance = 1e300, .keep_value_sharing = keep}),
            BadCastError)
            << "sharing kept: " << keep;
    }

    // Double rows take the tolerance as it is, so rows 20 and 30 at vertex 2 merge as well.
    Mesh doubles = two_triangles();
    const AttributeId id = per_corner_rows(doubles, std::vector<double>(rows.begin(), rows.end()), 1);
    merge_indexed_attribute_values(doubles, id, {.relative_tolerance = 1e300});
    // Six rows lose one at vertex 0 and one at vertex 2. Rows 10 and 40 stay however wide the
    // tolerance is, because only corners of the same vertex are merged.
    EXPECT_EQ(doubles.get_indexed_attribute<double>(id).values().get_num_elements(), 4u);
}
