/*
 * Checks the writer by authoring small meshes into prims on in-memory stages and reading the
 * attributes back through the USD interface. Topology, primvar types, interpolation and rewriting
 * are covered through veltrix_to_usd, while the name shortening and the span conversion are also
 * tested directly. Most meshes start from one triangle and one quad, so the expected sizes come
 * from five vertices, two facets and seven corners.
 */
#include <gmock/gmock.h>

#include <limits>

#include "libs/usd/schema/Primvars.h"
#include "libs/usd/stage/Stage.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/usd/SpanToArray.h"
#include "libs/veltrix/usd/UsdMeshWriter.h"

namespace veltrix::usd {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// A triangle and a quad that share an edge.
Mesh triangleAndQuad() {
    // The facets share the edge between vertices 0 and 3. Vertex 4 alone has a negative x and a
    // nonzero z, so it sets two of the extent's bounds.
    Mesh mesh(3);
    for (auto p : {std::array{0.f, 0.f, 0.f}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5f, 2}})
        mesh.add_vertex({p[0], p[1], p[2]});
    mesh.add_triangle(0, 4, 3);
    mesh.add_polygon({0, 1, 2, 3});
    return mesh;
}

// The prim is defined on the stage, so the stage must be declared first. Holding it here also
// keeps it alive as long as the prim is used.
struct Written {
    std::shared_ptr<::usd::Stage> stage = ::usd::Stage::createInMemory();
    ::usd::Mesh prim = ::usd::Mesh::define(*stage, ::usd::ScenePath("/Mesh"));
};

::usd::Value valueOf(const ::usd::Mesh& prim, std::string_view name) {
    // A failed read is recorded under the attribute's name and yields an empty value.
    auto value = prim.prim().attribute(name).get();
    EXPECT_TRUE(value.ok()) << name;
    return value ? *value : ::usd::Value{};
}

TEST(UsdMeshWriter, WritesPointsExtentAndMixedTopology) {
    Written written;
    ASSERT_TRUE(veltrix_to_usd(triangleAndQuad(), written.prim));
    EXPECT_EQ(valueOf(written.prim, "points").getArray<::usd::Vec3f>()->size(), 5u);
    // The extent is the minimum corner followed by the maximum: x runs from -1 to 1, y from 0 to 1
    // and z from 0 to 2.
    EXPECT_EQ(valueOf(written.prim, "extent").getArray<::usd::Vec3f>()->toVector(),
              (std::vector<::usd::Vec3f>{{{-1, 0, 0}}, {{1, 1, 2}}}));
    EXPECT_EQ(valueOf(written.prim, "faceVertexCounts").getArray<int32_t>()->toVector(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(valueOf(written.prim, "faceVertexIndices").getArray<int32_t>()->toVector(),
              (std::vector<int32_t>{0, 4, 3, 0, 1, 2, 3}));
    EXPECT_EQ(written.prim.prim().attribute("points").typeName()->text(), "point3f[]");

    // A vertex without facets still gets its counts authored as an empty array, and the extent of
    // a single point still has two corners.
    Mesh empty(3);
    empty.add_vertex({1, 2, 3});
    Written none;
    ASSERT_TRUE(veltrix_to_usd(empty, none.prim));
    EXPECT_TRUE(valueOf(none.prim, "faceVertexCounts").getArray<int32_t>()->empty());
    EXPECT_EQ(valueOf(none.prim, "extent").getArray<::usd::Vec3f>()->size(), 2u);
}

TEST(UsdMeshWriter, RefusesAMeshWhosePointsAreNotThreeDimensional) {
    Mesh flat(2);
    flat.add_vertex({0, 0});
    flat.add_vertex({1, 0});
    flat.add_vertex({0, 1});
    flat.add_triangle(0, 1, 2);
    Written written;
    EXPECT_FALSE(veltrix_to_usd(flat, written.prim));
    // The refusal must come before anything is authored, so not even the points attribute exists.
    EXPECT_FALSE(written.prim.points().valid());
}

TEST(UsdMeshWriter, AttributesBecomePrimvarsByTypeChannelsUsageAndElement) {
    Mesh mesh = triangleAndQuad();
    const uint32_t corners = mesh.get_num_corners();
    // Two floats for each of the seven corners make seven rows, which is the size expected of
    // "st".
    std::vector<float> uvs(corners * 2, 0.5f);
    mesh.create_attribute<float>("primvars:st", AttributeElement::Corner, AttributeUsage::UV, 2, uvs);
    // Three channels of double have no vector type of their own here and are narrowed to
    // color3f[]. The single-channel double below keeps its precision as double[].
    std::vector<double> colours(5 * 3, 0.25);
    mesh.create_attribute<double>("displayColor", AttributeElement::Vertex, AttributeUsage::Color, 3, colours);
    mesh.create_attribute<double>("weight", AttributeElement::Facet, AttributeUsage::Scalar, 1,
                                  std::vector<double>{0.1, 0.2});
    mesh.create_attribute<int32_t>("primvars:group:id", AttributeElement::Facet, AttributeUsage::Scalar, 1,
                                   std::vector<int32_t>{7, 8});
    mesh.create_attribute<uint32_t>("count", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                    std::vector<uint32_t>(5, 1));
    mesh.create_attribute<float>("wide", AttributeElement::Vertex, AttributeUsage::Vector, 5,
                                 std::vector<float>(25, 1));
    // A Value attribute belongs to no mesh element, so it may hold two rows. The space in its name
    // cannot stay in an identifier and becomes an underscore.
    mesh.create_attribute<float>("my tint", AttributeElement::Value, AttributeUsage::Color, 3,
                                 std::vector<float>{1, 0, 0, 0, 1, 0});
    // Seven corners choose between two rows. The expected size of "uvIndexed" is therefore 2, the
    // number of distinct values, and the seven entries are checked as indices.
    const std::vector<uint32_t> rows = {0, 1, 1, 0, 1, 1, 0};
    mesh.create_attribute<float>("uvIndexed", AttributeElement::Indexed, AttributeUsage::UV, 2,
                                 std::vector<float>{0, 0, 1, 1}, rows);

    Written written;
    ASSERT_TRUE(veltrix_to_usd(mesh, written.prim));
    ::usd::PrimvarsApi primvars(written.prim.prim());
    const struct {
        const char* name;
        const char* type;
        const char* interpolation;
        size_t size;
    } cases[] = {
        {"st", "texCoord2f[]", "faceVarying", 7}, {"displayColor", "color3f[]", "vertex", 5},
        {"weight", "double[]", "uniform", 2},     {"id", "int[]", "uniform", 2},
        {"my_tint", "color3f[]", "constant", 2},  {"uvIndexed", "texCoord2f[]", "faceVarying", 2},
    };
    for (const auto& c : cases) {
        ::usd::Primvar primvar = primvars.primvar(c.name);
        ASSERT_TRUE(primvar.isPrimvar()) << c.name;
        EXPECT_EQ(primvar.typeName()->text(), c.type) << c.name;
        EXPECT_EQ(*primvar.interpolation(), ::usd::Token(c.interpolation)) << c.name;
        EXPECT_EQ(primvar.get()->size(), c.size) << c.name;
    }
    // The source was double, and 0.25 is exact in both types, so the comparison needs no
    // tolerance.
    EXPECT_EQ(primvars.primvar("displayColor").get()->getArray<::usd::Vec3f>().value()[0][0], 0.25f);
    EXPECT_EQ((*primvars.primvar("uvIndexed").indices())->toVector(), (std::vector<int32_t>{0, 1, 1, 0, 1, 1, 0}));
    EXPECT_FALSE(*primvars.hasPrimvar("count")) << "one channel of uint32";
    EXPECT_FALSE(*primvars.hasPrimvar("wide")) << "five channels";
    // The total also catches what no row names: a primvar made from a reserved attribute would
    // raise it.
    EXPECT_EQ(primvars.primvars()->size(), std::size(cases));

    // Written again, the primvars keep their types and take the new values.
    ASSERT_TRUE(veltrix_to_usd(mesh, written.prim));
    EXPECT_EQ(primvars.primvars()->size(), std::size(cases));
}

TEST(UsdMeshWriter, EdgeValuesHaveNoInterpolationAndAPrimvarOfAnotherTypeIsOverriddenWithOneWarning) {
    Mesh mesh = triangleAndQuad();
    // Edges have to be built before they can be counted or carry an attribute.
    mesh.initialize_edges();
    const uint32_t edges = mesh.get_num_edges();
    std::vector<float> crease(edges);
    for (uint32_t e = 0; e < edges; ++e)
        crease[e] = float(e);
    mesh.create_attribute<float>("crease", AttributeElement::Edge, AttributeUsage::Scalar, 1, crease);

    Written written;
    ::usd::PrimvarsApi primvars(written.prim.prim());
    // Sets up the conflict: the primvar exists as an integer array before the float values arrive.
    ASSERT_TRUE(primvars.createPrimvar("crease", ::usd::ValueTypeName{::usd::ValueKind::Int, ::usd::Role::None, true}));
    const fixtures::LogLines lines;
    ASSERT_TRUE(veltrix_to_usd(mesh, written.prim));
    // Keeps the text of the first write by itself, as the second one goes into the same log.
    const std::string first = lines.text();
    ASSERT_TRUE(veltrix_to_usd(mesh, written.prim));

    const ::usd::Primvar primvar = primvars.primvar("crease");
    EXPECT_EQ(primvar.typeName()->text(), "float[]");
    // Asks the underlying attribute, to see what was really authored for the edge element.
    EXPECT_TRUE(primvar.attribute().interpolation()->empty()) << "no interpolation is authored";
    EXPECT_EQ(primvar.get()->getArray<float>()->toVector(), crease);
    const std::string warning = "Usd primvar named crease already exists on this mesh but it has a different type";
    EXPECT_THAT(first, ::testing::HasSubstr(warning));
    // The first and last occurrence coincide, so the warning appears once over both writes: the
    // first one left the type as float[], and the second finds nothing to override.
    EXPECT_EQ(lines.text().find(warning), lines.text().rfind(warning)) << "the second write matches the type";
    EXPECT_THAT(first, ::testing::HasSubstr("Reading primvar crease"));
}

TEST(UsdMeshWriter, PrimvarBaseNamesKeepTheLastNamespaceElementAsAValidIdentifier) {
    EXPECT_EQ(primvar_base_name("primvars:st"), "st");
    EXPECT_EQ(primvar_base_name("primvars:a:b:normals"), "normals");
    // Nothing is left after the prefix, and an empty name becomes a single underscore.
    EXPECT_EQ(primvar_base_name("primvars:"), "_");
    // Without the prefix no namespace is cut, so the colon is replaced just like the space.
    EXPECT_EQ(primvar_base_name("my uv:set"), "my_uv_set");
    // An identifier cannot begin with a digit, so the 2 is replaced and the rest is kept.
    EXPECT_EQ(primvar_base_name("2nd"), "_nd");
}

TEST(SpanToArray, ConvertsRowsOfEveryValueTypeToScalarsOrFloatVectors) {
    const std::vector<float> six = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ((span_to_vt_array<float, ::usd::Vec3f>(six, 3).toVector()),
              (std::vector<::usd::Vec3f>{{{1, 2, 3}}, {{4, 5, 6}}}));
    EXPECT_TRUE((span_to_vt_array<float, ::usd::Vec2f>(std::span<const float>(), 2).empty()));
    const std::vector<double> seven(7, 1.0);
    // Seven values do not fill rows of two, and the whole result is empty rather than three rows
    // with a value dropped.
    EXPECT_TRUE((span_to_vt_array<double, ::usd::Vec2f>(seven, 2).empty())) << "no multiple of the channels";

    const std::vector<int8_t> signedBytes = {-128, 0};
    // Signed and unsigned bytes are converted by value, without scaling to a unit range: -128
    // stays -128 and 255 stays 255.
    EXPECT_EQ((span_to_vt_array<int8_t, ::usd::Vec2f>(signedBytes, 2)[0][0]), -128.0f);
    const std::vector<uint8_t> bytes = {255, 0};
    EXPECT_EQ((span_to_vt_array<uint8_t, ::usd::Vec2f>(bytes, 2)[0][0]), 255.0f);
    const std::vector<uint64_t> huge = {std::numeric_limits<uint64_t>::max(), 0};
    // The largest uint64_t is 2^64 - 1, which a float cannot hold, and it rounds to 2^64.
    EXPECT_EQ((span_to_vt_array<uint64_t, ::usd::Vec2f>(huge, 2)[0][0]), 18446744073709551616.0f);
    const std::vector<double> tenth = {0.1, 0.1};
    EXPECT_EQ((span_to_vt_array<double, ::usd::Vec2f>(tenth, 2)[0][0]), 0.1f);
    EXPECT_EQ((span_to_vt_array<double, double>(std::span<const double>(tenth.data(), 1), 1)[0]), 0.1);
    // The last index is 2^31, one above the largest int32_t. The conversion wraps it to the
    // smallest one instead of clamping or refusing it.
    const std::vector<uint32_t> indices = {0, 1, 2, 2147483648u};
    EXPECT_EQ((span_to_vt_array<uint32_t, int32_t>(indices, 1).toVector()),
              (std::vector<int32_t>{0, 1, 2, std::numeric_limits<int32_t>::min()}));
}

TEST(SpanToArray, LogsTheElementCountAndWarnsOnlyWhenTheValuesDoNotFillTheirRows) {
    const std::vector<float> seven(7, 1.0f);
    // The debug line gives the number of whole rows by integer division, so seven values report 7
    // / 2 = 3, the same as six, although the array returned for seven is empty.
    struct Case {
        std::span<const float> values;
        const char* debug;
        bool warns;
    } cases[] = {{{}, "debug span_to_vt_array num_elements 0", false},
                 {std::span(seven).first(6), "debug span_to_vt_array num_elements 3", false},
                 {seven, "debug span_to_vt_array num_elements 3", true}};
    for (const Case& c : cases) {
        // A new log for each case keeps a warning from one out of the next one's text.
        const fixtures::LogLines lines;
        const auto array = span_to_vt_array<float, ::usd::Vec2f>(c.values, 2);
        EXPECT_THAT(lines.text(), ::testing::HasSubstr(c.debug));
        EXPECT_EQ(
            lines.text().find("warning The input vector must contain a multiple of num_channels") != std::string::npos,
            c.warns)
            << lines.text();
        EXPECT_EQ(array.size(), c.warns ? 0u : c.values.size() / 2);
    }
}

} // namespace
} // namespace veltrix::usd
