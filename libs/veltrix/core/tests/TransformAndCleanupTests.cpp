/*
 * Runs mesh transforms, flat-facet removal, attribute casts and facet areas on small fixture
 * meshes and compares the results with values worked out by hand or recomputed from the changed
 * mesh. Calls expected to fail go through failure_text as a lambda, and the cast tests then look
 * at what is left in the mesh. Log messages are read from a LogLines object that is created before
 * the call that logs. Each test builds its own meshes, so none depends on another having run.
 */
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/attributes/CastAttribute.h"
#include "libs/veltrix/core/cleanup/RemoveSmallAreaFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/core/transforms/TransformMesh.h"

using namespace veltrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

// The normal is the cross product of the two edges leaving the first corner, so its sign follows
// the winding: swapping two corners negates it. The facet must have area, because a zero cross
// product would turn the division into NaN.
std::array<double, 3> facet_normal(const Mesh& mesh, uint32_t f) {
    const auto v = mesh.get_facet_vertices(f);
    const auto a = mesh.get_position(v[0]), b = mesh.get_position(v[1]), c = mesh.get_position(v[2]);
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    std::array<double, 3> n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n)
        x /= length;
    return n;
}

// The linear part has rows (-2, 0.25, 0), (0, 0.5, 0) and (0, 0, 3), and 7 is added to y. The
// shear lies above the diagonal, so the determinant is -2 · 0.5 · 3 = -3: a mirror that triples
// volumes. Shear and uneven scales also bend normals differently from ordinary directions.
AffineTransform mirror_and_stretch() {
    AffineTransform t;
    t.at(0, 0) = -2;
    t.at(1, 1) = 0.5f;
    t.at(2, 2) = 3;
    t.at(0, 1) = 0.25f;
    t.at(1, 3) = 7;
    return t;
}

} // namespace

// The stored normals travel through the transform while the reference is rebuilt from the moved
// positions. The two agree only if normals follow the inverse transpose, up to length, and the
// winding is flipped in step with them.
TEST(TransformMesh, MirroringWithReorientationKeepsVolumeAndNormalsTrue) {
    Mesh mesh = fixtures::icosphere(2);
    std::vector<float> normals;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        for (const double x : facet_normal(mesh, f))
            normals.push_back(float(x));
    mesh.create_attribute<float>("n", AttributeElement::Facet, AttributeUsage::Normal, 3, normals);
    mesh.create_attribute<float>("uv", AttributeElement::Vertex, AttributeUsage::UV, 2);
    const double volume = fixtures::signed_volume(mesh);
    transform_mesh_internal(mesh, mirror_and_stretch(), {.reorient = true},
                            BitField(AttributeUsage::Position) | AttributeUsage::Normal);
    // Without the flipped winding the mirror would give -3 · volume, so the sign checks the
    // reorientation and the size checks the determinant.
    EXPECT_NEAR(fixtures::signed_volume(mesh), 3 * volume, 1e-4 * volume) << "|det| = 2 · 0.5 · 3, positive";
    const auto transformed = mesh.get_attribute<float>("n").get_all();
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto expected = facet_normal(mesh, f);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(transformed[3 * f + k], expected[k], 1e-5) << "facet " << f;
    }
}

// A mirror in x tells the rules apart. Normals follow the cofactors, here diag(1, -1, -1), so
// (0.6, 0.8, 0) becomes (0.6, -0.8, 0); tangents follow the matrix itself, so (1, 0, 0) becomes
// (-1, 0, 0). Reorientation negates both results. The signs on the zeros don't matter, since
// EXPECT_FLOAT_EQ takes -0 and 0 as equal.
TEST(TransformMesh, EachUsageTransformsItsOwnWay) {
    const struct {
        bool reorient;
        std::array<float, 3> normal;
        std::array<float, 3> tangent;
    } cases[] = {{false, {0.6f, -0.8f, -0.0f}, {-1, 0, 0}}, {true, {-0.6f, 0.8f, 0}, {1, -0.0f, -0.0f}}};
    for (const auto& c : cases) {
        Mesh mesh = fixtures::cube_triangles();
        std::vector<float> n, t;
        for (uint32_t v = 0; v < 8; ++v) {
            n.insert(n.end(), {0.6f, 0.8f, 0});
            t.insert(t.end(), {1, 0, 0, 1});
        }
        // Vertex 1 gets a normal without a direction; dividing it by its own length would give
        // NaN.
        n[3] = n[4] = n[5] = 0;
        mesh.create_attribute<float>("n", AttributeElement::Vertex, AttributeUsage::Normal, 3, n);
        mesh.create_attribute<float>("t", AttributeElement::Vertex, AttributeUsage::Tangent, 4, t);
        AffineTransform mirror;
        mirror.at(0, 0) = -1;
        transform_mesh_internal(mesh, mirror, {.reorient = c.reorient},
                                BitField(AttributeUsage::Normal) | AttributeUsage::Tangent);
        const auto normal = mesh.get_attribute<float>("n").get_row(0);
        const auto tangent = mesh.get_attribute<float>("t").get_row(0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(normal[k], c.normal[k]) << c.reorient;
            EXPECT_FLOAT_EQ(tangent[k], c.tangent[k]) << c.reorient;
        }
        EXPECT_EQ(tangent[3], 1) << "a fourth channel keeps its value";
        EXPECT_THAT(mesh.get_attribute<float>("n").get_row(1), ElementsAre(0, 0, 0)) << "a zero normal stays zero";
        EXPECT_EQ(mesh.get_position(1)[0], 0.5f) << "positions were not selected";
    }
    Mesh scaled = fixtures::cube_triangles();
    scaled.create_attribute<float>("n", AttributeElement::Vertex, AttributeUsage::Normal, 3);
    fixtures::LogLines log;
    transform_mesh_internal(scaled, AffineTransform::scaling(2), {}, AttributeUsage::Position);
    EXPECT_EQ(scaled.get_position(1)[0], 1.0f);
    EXPECT_THAT(log.text(), HasSubstr("Skipping transform for attribute: n"));
    // A default transform is passed, yet the mismatch in dimension alone has to be refused.
    Mesh flat(2);
    EXPECT_THAT(failure_text([&] { transform_mesh_internal(flat, {}, {}, AttributeUsage::Position); }),
                HasSubstr("Mesh dimension doesn't match transform"));
}

// Scaling by 2 has cofactors 2 · 2 = 4, so a unit normal left unnormalised ends with length 4,
// while a unit tangent ends with length 2. The default options bring both back to 1.
TEST(TransformMesh, ScalingLengthensUnnormalisedDirectionsAndReachesIndexedTables) {
    const struct {
        TransformOptions options;
        float normal_length;
        float tangent_length;
    } cases[] = {{{}, 1, 1}, {{.normalize_normals = false, .normalize_tangents_bitangents = false}, 4, 2}};
    for (const auto& c : cases) {
        Mesh mesh = fixtures::cube_triangles();
        const std::vector<float> zeros(3 * 8, 0.0f);
        mesh.create_attribute<float>("t", AttributeElement::Vertex, AttributeUsage::Tangent, 3, zeros);
        mesh.ref_attribute<float>("t").ref_row(0)[0] = 1;
        const float table[] = {0, 1, 0, 0, 0, 1};
        // Corner 0 uses row 0 and all other corners share row 1. The table has to be transformed
        // once per row: going corner by corner would scale row 1 again for each corner that names
        // it.
        std::vector<uint32_t> rows(mesh.get_num_corners(), 1);
        rows[0] = 0;
        mesh.create_attribute<float>("n", AttributeElement::Indexed, AttributeUsage::Normal, 3, table, rows);
        transform_mesh_internal(mesh, AffineTransform::scaling(2), c.options,
                                BitField(AttributeUsage::Normal) | AttributeUsage::Tangent);
        const auto& normals = mesh.get_indexed_attribute<float>("n");
        EXPECT_THAT(normals.values().get_all(), ElementsAre(0, c.normal_length, 0, 0, 0, c.normal_length));
        EXPECT_EQ(normals.indices().get(0), 0u);
        EXPECT_EQ(normals.indices().get(1), 1u);
        EXPECT_THAT(mesh.get_attribute<float>("t").get_row(0), ElementsAre(c.tangent_length, 0, 0));
    }
}

// The two added facets each name a vertex twice, so one edge has no length and the area is exactly
// zero wherever the vertices lie.
TEST(RemoveSmallAreaFacets, RemovesExactlyTheFlatFacets) {
    Mesh mesh = fixtures::cube_triangles();
    mesh.add_vertex({3, 3, 3});
    mesh.add_vertex({4, 4, 4});
    mesh.add_triangle(0, 0, 1);
    mesh.add_triangle(8, 9, 8);
    // No area is as low as -1, so a negative threshold removes nothing and 12 + 2 = 14 facets
    // stay.
    remove_small_area_facets(mesh, {.area_threshold = -1, .remove_isolated_vertices = false});
    EXPECT_EQ(mesh.get_num_facets(), 14u);
    // At threshold 0 the comparison must include equality, or the flat facets would stay. Once
    // they go, nothing uses vertices 8 and 9, and the count falls from 10 to 8.
    remove_small_area_facets(mesh, {.area_threshold = 0, .remove_isolated_vertices = true});
    EXPECT_EQ(mesh.get_num_facets(), 12u);
    EXPECT_EQ(mesh.get_num_vertices(), 8u);
    EXPECT_EQ(mesh.get_attribute<float>("@facet_area").get_num_elements(), 12u);
}

TEST(CastAttribute, ConvertsValuesAndKeepsIndices) {
    Mesh mesh = fixtures::cube_triangles();
    std::vector<double> uv(2 * mesh.get_num_corners());
    // 0.1 has no exact binary form, so the cast does round; the exact comparison below demands the
    // same single rounding as float(uv[i]).
    for (size_t i = 0; i < uv.size(); ++i)
        uv[i] = 0.1 * double(i);
    mesh.create_attribute<double>("uv", AttributeElement::Corner, AttributeUsage::UV, 2, uv);
    const AttributeId id = cast_attribute<float>(mesh, "uv");
    ASSERT_TRUE(mesh.is_attribute_type<float>(id));
    const auto values = mesh.get_attribute<float>(id).get_all();
    for (size_t i = 0; i < uv.size(); ++i)
        ASSERT_EQ(values[i], float(uv[i]));
    EXPECT_EQ(mesh.get_attribute_base(id).get_usage(), AttributeUsage::UV);

    std::vector<double> table{1.5, 2.5, 3.5};
    std::vector<uint32_t> indices(mesh.get_num_corners());
    for (size_t c = 0; c < indices.size(); ++c)
        indices[c] = uint32_t(c % 3);
    mesh.create_attribute<double>("tone", AttributeElement::Indexed, AttributeUsage::Scalar, 1, table, indices);
    const AttributeId tone = cast_attribute<float>(mesh, "tone");
    const auto& indexed = mesh.get_indexed_attribute<float>(tone);
    EXPECT_THAT(indexed.values().get_all(), ElementsAre(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(indexed.indices().get(4), 1u);

    // "uv" already holds floats after the first cast, so this one must return the same id and only
    // log.
    fixtures::LogLines log;
    EXPECT_EQ(cast_attribute<float>(mesh, "uv"), id);
    EXPECT_THAT(log.text(), HasSubstr("Target value type is the same as source value type. Nothing to do."));

    Mesh huge = fixtures::cube_triangles();
    huge.create_attribute<double>("far", AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    // The largest float is about 3.4e38. The default value is converted as well as the elements,
    // so an oversized default is enough to make the cast fail.
    huge.ref_attribute<double>("far").set_default_value(1e300);
    EXPECT_THAT(failure_text([&] { cast_attribute<float>(huge, "far"); }), HasSubstr("bad cast"));
    EXPECT_TRUE(huge.has_attribute("far")) << "a failed conversion keeps the attribute";
    EXPECT_TRUE(huge.is_attribute_type<double>("far"));
}

// The failing casts share one pattern: afterwards the name must still lead to the old id, with the
// values, policies or usage it had before.
TEST(CastAttribute, TakesWrappedAttributesOutAsTheyAreAndPutsBackWhatFailsToConvert) {
    Mesh mesh = fixtures::cube_quads();
    const auto buffer = std::make_shared<std::vector<double>>(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8});
    const auto wrap = [&](const char* name) {
        return mesh.wrap_as_const_attribute<double>(name, AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                                    make_shared_span<const double>(buffer, buffer->data(), 8));
    };
    constexpr const char* kExportWarning =
        "warning Exporting an Attribute pointing to an external buffer. It is the user's responsibility to guarantee "
        "the lifetime of the pointed data in that situation.";

    // A wrapped buffer leaves the mesh still wrapped, and its copy policy decides whether it may be read for the
    // conversion.
    wrap("copied");
    {
        fixtures::LogLines log;
        const AttributeId id = cast_attribute<float>(mesh, "copied");
        EXPECT_THAT(mesh.get_attribute<float>(id).get_all(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
        EXPECT_FALSE(mesh.get_attribute<float>(id).is_external());
        EXPECT_THAT(log.text(), HasSubstr(kExportWarning));
    }
    const AttributeId kept = wrap("kept");
    // The copy policy is what the error names; the shrink policy is set so that its survival can
    // be checked as well.
    mesh.ref_attribute<double>(kept).set_copy_policy(AttributeCopyPolicy::KeepExternal);
    mesh.ref_attribute<double>(kept).set_shrink_policy(AttributeShrinkPolicy::IgnoreIfExternal);
    EXPECT_EQ(failure_text([&] { cast_attribute<float>(mesh, "kept"); }),
              "Attribute copy policy prevents casting external buffer");
    ASSERT_EQ(mesh.get_attribute_id("kept"), kept);
    const Attribute<double>& restored = mesh.get_attribute<double>(kept);
    EXPECT_TRUE(restored.is_external());
    // Comparing addresses rather than values shows that the attribute points at the caller's
    // buffer again and not at a copy.
    EXPECT_EQ(restored.get_all().data(), buffer->data());
    EXPECT_EQ(restored.get_copy_policy(), AttributeCopyPolicy::KeepExternal);
    EXPECT_EQ(restored.get_shrink_policy(), AttributeShrinkPolicy::IgnoreIfExternal);

    // An indexed attribute whose default cannot become a float keeps its table, its indices and its id.
    std::vector<uint32_t> indices(mesh.get_num_corners());
    for (size_t c = 0; c < indices.size(); ++c)
        indices[c] = uint32_t(c % 2);
    const AttributeId counts = mesh.create_attribute<int32_t>(
        "counts", AttributeElement::Indexed, AttributeUsage::Scalar, 1, std::vector<int32_t>{7, 9}, indices);
    // 16777217 is 2^24 + 1, one past the range where a float holds every integer, and would round
    // to 16777216. The table values 7 and 9 convert exactly, so only the default stands in the
    // way.
    mesh.ref_indexed_attribute<int32_t>(counts).values().set_default_value(16777217);
    EXPECT_THAT(failure_text([&] { cast_attribute<float>(mesh, "counts"); }), HasSubstr("bad cast"));
    ASSERT_EQ(mesh.get_attribute_id("counts"), counts);
    const auto& table = mesh.get_indexed_attribute<int32_t>(counts);
    EXPECT_THAT(table.values().get_all(), ElementsAre(7, 9));
    EXPECT_EQ(table.values().get_default_value(), 16777217);
    EXPECT_EQ(std::vector<uint32_t>(table.indices().get_all().begin(), table.indices().get_all().end()), indices);

    // A float cannot carry an index usage: the attribute that could not be recreated as float is put back too.
    const std::vector<uint32_t> corners{3, 1, 4, 1, 5, 9, 2, 6};
    // These numbers would all convert to float exactly, so the refusal comes from the usage and
    // not from the values.
    const AttributeId links =
        mesh.create_attribute<uint32_t>("links", AttributeElement::Vertex, AttributeUsage::CornerIndex, 1, corners);
    EXPECT_THAT(failure_text([&] { cast_attribute<float>(mesh, "links"); }),
                HasSubstr("(std::is_same_v<ValueType, Index>)"));
    ASSERT_EQ(mesh.get_attribute_id("links"), links);
    EXPECT_THAT(mesh.get_attribute<uint32_t>(links).get_all(), ElementsAre(3, 1, 4, 1, 5, 9, 2, 6));
    EXPECT_EQ(mesh.get_attribute_base(links).get_usage(), AttributeUsage::CornerIndex);
}

TEST(FacetArea, TransformedAreasScaleWithTheSquareAndIgnoreTranslation) {
    Mesh mesh = fixtures::cube_quads();
    AffineTransform moved = AffineTransform::scaling(3);
    moved.at(0, 3) = 10;
    const AttributeId id = compute_facet_area(mesh, moved, {.output_attribute_name = "@scaled"});
    for (const float area : mesh.get_attribute<float>(id).get_all())
        EXPECT_FLOAT_EQ(area, 9);
    EXPECT_EQ(mesh.get_position(1)[0], 0.5f) << "the mesh itself does not move";
}
