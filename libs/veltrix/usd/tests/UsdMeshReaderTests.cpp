/*
 * Checks how a USD mesh prim is turned into a surface mesh, using stages built in memory. The
 * fixture authors a small valid mesh, a test adds or breaks one thing, and the result of
 * usd_to_veltrix is compared with hand-worked values. Three outcomes are kept apart: data taken
 * over, an attribute skipped with a log line while the mesh survives, and an Error that ends the
 * whole read. Default arguments give three facets, seven points and ten corners, and the expected
 * sizes in many tests follow from these numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "libs/usd/schema/Primvars.h"
#include "libs/usd/stage/Stage.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/usd/UsdMeshReader.h"

namespace veltrix::usd {
namespace {

using ::usd::Role;
using ::usd::ValueKind;
using ::usd::ValueTypeName;

// Owns a stage with one mesh prim. The stage has to stay declared ahead of the prim, because
// members are initialized in that order and the prim is defined on the stage.
struct Authored {
    std::shared_ptr<::usd::Stage> stage = ::usd::Stage::createInMemory();
    ::usd::Mesh prim = ::usd::Mesh::define(*stage, ::usd::ScenePath("/Mesh"));

    /// A triangle, a quad and a triangle over seven points, unless other counts and indices are given.
    explicit Authored(std::vector<int32_t> counts = {3, 4, 3},
                      std::vector<int32_t> indices = {0, 1, 2, 2, 3, 4, 5, 4, 5, 6}, size_t num_points = 7) {
        std::vector<::usd::Vec3f> points;
        // Points run along x with y alternating between 0 and 1, so point 3 is (3, 1, 0).
        for (size_t i = 0; i < num_points; ++i)
            points.push_back({{float(i), float(i % 2), 0}});
        EXPECT_TRUE(prim.createPoints()->set(::usd::Value::array(points)).ok());
        EXPECT_TRUE(prim.createFaceVertexCounts()->set(::usd::Value::array(counts)).ok());
        EXPECT_TRUE(prim.createFaceVertexIndices()->set(::usd::Value::array(indices)).ok());
    }

    // Creates a primvar and sets its values without checking them against the topology, so that
    // tests can author sizes that do not fit. The returned handle lets the caller add indices
    // afterwards.
    template <typename T>
    ::usd::Primvar primvar(std::string_view name, ValueTypeName type, std::string_view interpolation,
                           std::vector<T> values) {
        auto created = ::usd::PrimvarsApi(prim.prim()).createPrimvar(name, type, ::usd::Token(interpolation));
        EXPECT_TRUE(created.ok());
        EXPECT_TRUE(created->set(::usd::Value::array(std::move(values))).ok());
        return *created;
    }
};

// The last field marks an array type. The pairs of equal kind differ in role alone, which lets
// tests tell usage taken from the role apart from usage found another way.
constexpr ValueTypeName texCoord2f{ValueKind::Vec2f, Role::TexCoord, true};
constexpr ValueTypeName float2{ValueKind::Vec2f, Role::None, true};
constexpr ValueTypeName color3f{ValueKind::Vec3f, Role::Color, true};
constexpr ValueTypeName float3{ValueKind::Vec3f, Role::None, true};
constexpr ValueTypeName floats{ValueKind::Float, Role::None, true};

TEST(UsdMeshReader, ViewsPointsAndIndicesAndGivesMixedFacetsTheirOffsets) {
    Authored authored;
    const auto mesh = usd_to_veltrix(authored.prim);
    EXPECT_EQ(mesh.get_num_vertices(), 7u);
    EXPECT_EQ(mesh.get_num_facets(), 3u);
    EXPECT_EQ(mesh.get_num_corners(), 10u);
    EXPECT_FALSE(mesh.is_regular());
    // Offsets are running sums of the counts 3, 4, 3, so the facets begin at corners 0, 3 and 7.
    // Corner 3 of facet 1 is then corner 3 + 3 = 6 of the mesh, whose index is 5.
    EXPECT_EQ(mesh.get_facet_corner_begin(1), 3u);
    EXPECT_EQ(mesh.get_facet_corner_begin(2), 7u);
    EXPECT_EQ(mesh.get_facet_vertex(1, 3), 5u);

    // The mesh's buffers are the stage's arrays.
    auto points = authored.prim.points().get()->getArray<::usd::Vec3f>();
    // Equal addresses prove that nothing was copied. The cast compares an array of three-float
    // vectors with the flat float buffer of the mesh.
    EXPECT_EQ(mesh.get_vertex_to_position().get_all().data(), reinterpret_cast<const float*>(points->data()));
    auto indices = authored.prim.faceVertexIndices().get()->getArray<int32_t>();
    EXPECT_EQ(mesh.get_corner_to_vertex().get_all().data(), reinterpret_cast<const uint32_t*>(indices->data()));

    // Facets of one size need no offsets: two quads make a regular mesh with four vertices per
    // facet.
    Authored quads({4, 4}, {0, 1, 2, 3, 3, 2, 4, 5}, 6);
    const auto regular = usd_to_veltrix(quads.prim);
    EXPECT_TRUE(regular.is_regular());
    EXPECT_EQ(regular.get_vertex_per_facet(), 4u);

    // Empty arrays are valid topology, unlike missing ones, and a mesh without facets counts as
    // regular.
    Authored none({}, {}, 3);
    const auto empty = usd_to_veltrix(none.prim);
    EXPECT_EQ(empty.get_num_facets(), 0u);
    EXPECT_TRUE(empty.is_regular());
}

TEST(UsdMeshReader, RefusesMissingValuesAndTopologyOutsideThePoints) {
    struct Case {
        std::vector<int32_t> counts, indices;
        std::string message;
    };
    // Each row breaks one rule, and its message is a fragment the error must contain. Two facets
    // of 3 need six indices but get five. In the last row the counts add up to 4294967298, beyond
    // the 4294967295 that a uint32_t can hold, so the sum itself must be refused.
    const std::vector<Case> cases = {
        {{3, -1}, {0, 1, 2}, "negative"},
        {{3, 3}, {0, 1, 2, 0, 1}, "need 6"},
        {{3}, {0, 1, 9}, "index 9 outside"},
        {{3}, {0, -1, 2}, "index -1 outside"},
        {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 4}, {0}, "too many"},
    };
    for (const Case& c : cases) {
        // Three points make 0 to 2 the valid indices, which puts 9 and -1 on either side of the
        // range.
        Authored authored(c.counts, c.indices, 3);
        try {
            // The call must throw. Reaching the next line records a failure, and the loop still
            // goes on to the other cases.
            usd_to_veltrix(authored.prim);
            ADD_FAILURE() << c.message;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }

    // The counts are asked for first, then the indices, then the points: the first one without a value names itself.
    const struct {
        bool counts, indices, points;
        const char* message;
    } missing[] = {
        {false, false, true, "USD Mesh has no facet vertex counts"},
        {false, true, true, "USD Mesh has no facet vertex counts"},
        {true, false, true, "USD Mesh has no facet vertex indices"},
        {true, false, false, "USD Mesh has no facet vertex indices"},
        {true, true, false, "USD Mesh has no points"},
    };
    for (const auto& [counts, indices, points, message] : missing) {
        auto stage = ::usd::Stage::createInMemory();
        auto prim = ::usd::Mesh::define(*stage, ::usd::ScenePath("/Mesh"));
        // Empty arrays are authored on purpose: they count as values, so an error can only come
        // from an attribute that has none.
        if (counts) ASSERT_TRUE(prim.createFaceVertexCounts()->set(::usd::Value::array(std::vector<int32_t>{})).ok());
        if (indices) ASSERT_TRUE(prim.createFaceVertexIndices()->set(::usd::Value::array(std::vector<int32_t>{})).ok());
        if (points) ASSERT_TRUE(prim.createPoints()->set(::usd::Value::array(std::vector<::usd::Vec3f>{{}})).ok());
        try {
            usd_to_veltrix(prim);
            ADD_FAILURE() << message;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

TEST(UsdMeshReader, ReadsPrimvarsWithTexCoordsFirstAndSkipsWhatItCannotHold) {
    Authored authored;
    authored.primvar<::usd::Vec3f>("displayColor", color3f, "constant", {{{1, 0, 0}}});
    // This one has no texture coordinate role, yet it is expected below with UV usage and among
    // the texture coordinates.
    authored.primvar<::usd::Vec2f>("uv1", float2, "vertex", std::vector<::usd::Vec2f>(7));
    authored.primvar<::usd::Vec2f>("map1", texCoord2f, "vertex", std::vector<::usd::Vec2f>(7));
    authored.primvar<::usd::Vec2f>("st", texCoord2f, "faceVarying", std::vector<::usd::Vec2f>(10));
    authored.primvar<float>("foo", floats, "uniform", {1, 2, 3});
    // Two values cannot cover three facets, so this primvar has to be missing from the names
    // below, as does the string one.
    authored.primvar<float>("short", floats, "uniform", {1, 2});
    authored.primvar<std::string>("label", {ValueKind::String, Role::None, true}, "constant", {"x"});
    const auto mesh = usd_to_veltrix(authored.prim);

    std::vector<std::string> names;
    // The mesh also lists attributes under reserved names, which are filtered out to leave just
    // the primvars.
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId) {
        if (!SurfaceMesh<float, uint32_t>::attr_name_is_reserved(name)) names.emplace_back(name);
    });
    // Primvars come in property order; the texture coordinates trade places among themselves only.
    EXPECT_EQ(names, (std::vector<std::string>{"primvars:displayColor", "primvars:foo", "primvars:st", "primvars:map1",
                                               "primvars:uv1"}));
    const auto& colour = mesh.get_attribute<float>("primvars:displayColor");
    EXPECT_EQ(colour.get_element_type(), AttributeElement::Value);
    EXPECT_EQ(colour.get_usage(), AttributeUsage::Color);
    // One constant colour is stored as a single element of three channels and is not repeated for
    // each vertex.
    EXPECT_EQ(colour.get_num_elements(), 1u);
    EXPECT_EQ(mesh.get_attribute<float>("primvars:st").get_element_type(), AttributeElement::Corner);
    EXPECT_EQ(mesh.get_attribute<float>("primvars:uv1").get_usage(), AttributeUsage::UV);
    EXPECT_EQ(mesh.get_attribute<float>("primvars:foo").get_element_type(), AttributeElement::Facet);
}

TEST(UsdMeshReader, SkipsEachPrimvarItCannotHoldWithItsOwnMessage) {
    // Creates the primvar but gives it no value, the state in which a type and an interpolation
    // are known and there is nothing to read.
    const auto declare = [](Authored& authored, std::string_view name, ValueTypeName type,
                            std::string_view interpolation) {
        auto created = ::usd::PrimvarsApi(authored.prim.prim()).createPrimvar(name, type, ::usd::Token(interpolation));
        EXPECT_TRUE(created.ok());
        return *created;
    };
    const auto indexed = [](::usd::Primvar primvar, std::vector<int32_t> indices) {
        EXPECT_TRUE(primvar.setIndices(::usd::Array<int32_t>(std::move(indices))).ok());
    };
    // Each case runs on a fresh default mesh, and its function adds the one primvar that must not
    // reach the result.
    struct Case {
        const char* what;
        std::function<void(Authored&)> author;
        std::string attribute;
        /// A line the log must hold, level first; empty where nothing may be logged at warning level or above.
        std::string expected;
    };
    // The sizes are picked so that one check fails at a time. The primvar without values has ten
    // indices, matching the 3 + 4 + 3 corners, so its index count is right and only the values are
    // at fault. The vertex primvar has two indices where seven points need seven. A colour or
    // opacity without a value is skipped quietly, while any other primvar in that state gives a
    // warning.
    const std::vector<Case> cases = {
        {"too few facet values", [](Authored& a) { a.primvar<float>("short", floats, "uniform", {1, 2}); },
         "primvars:short", "warning Primvar primvars:short has 2 values, expected 3 Facet"},
        {"a type outside the table",
         [](Authored& a) { a.primvar<std::string>("label", {ValueKind::String, Role::None, true}, "constant", {"x"}); },
         "primvars:label", "warning Unsupported type for primvar primvars:label: "},
        {"indices that do not match the vertices",
         [&](Authored& a) { indexed(a.primvar<float>("weight", floats, "vertex", {1, 2}), {0, 1}); }, "primvars:weight",
         "error USD mesh /Mesh has an unexpected number of indices for primvar primvars:weight. It is 2, expected 7."},
        {"indices without values",
         [&](Authored& a) { indexed(a.primvar<float>("empty", floats, "faceVarying", {}), std::vector<int32_t>(10)); },
         "primvars:empty", "warning Discarding primvar primvars:empty with indices but no values"},
        {"a declared primvar without a value", [&](Authored& a) { declare(a, "weight", floats, "vertex"); },
         "primvars:weight", "warning Could not read attribute: primvars:weight"},
        {"a declared colour without a value", [&](Authored& a) { declare(a, "displayColor", color3f, "constant"); },
         "primvars:displayColor", ""},
        {"a declared opacity without a value", [&](Authored& a) { declare(a, "displayOpacity", floats, "constant"); },
         "primvars:displayOpacity", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Authored authored;
        c.author(authored);
        // Has to exist before the read for its messages to be found in it, and starts after the
        // authoring.
        fixtures::LogLines log;
        const auto mesh = usd_to_veltrix(authored.prim);
        EXPECT_FALSE(mesh.has_attribute(c.attribute));
        // Lines start with their level, so searching for the level and a space finds warnings and
        // errors but lets debug output pass.
        if (c.expected.empty()) {
            EXPECT_EQ(log.text().find("warning "), std::string::npos) << log.text();
            EXPECT_EQ(log.text().find("error "), std::string::npos) << log.text();
        } else {
            EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
        }
    }

    // An unknown interpolation is not skipped like the cases above: it ends the read with an
    // Error.
    Authored authored;
    authored.primvar<float>("weight", floats, "sideways", {1});
    try {
        usd_to_veltrix(authored.prim);
        ADD_FAILURE() << "an interpolation outside the five was read";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("Unknown interpolation: sideways"), std::string::npos) << error.what();
    }
}

// One quad over four points gives four corners and four vertices, so four indices fit either
// interpolation.
TEST(UsdMeshReader, GivesOutOfRangeFaceVaryingIndicesValuesOfTheirOwnAndFlattensOtherIndexedPrimvars) {
    Authored authored({4}, {0, 1, 2, 3}, 4);
    auto st = authored.primvar<::usd::Vec2f>("st", texCoord2f, "faceVarying", {{{1, 2}}, {{3, 4}}});
    // Two values make 0 and 1 the valid indices. Both 5 and -1 fall outside, and each gets a new
    // row of infinities: the values grow from two rows to four and the indices become 0, 1, 2, 3.
    ASSERT_TRUE(st.setIndices(::usd::Array<int32_t>(std::vector<int32_t>{0, 1, 5, -1})).ok());
    auto colour = authored.primvar<::usd::Vec3f>("displayColor", color3f, "vertex", {{{1, 0, 0}}, {{0, 1, 0}}});
    // Vertex interpolation has no indexed form in the result, so the rows are looked up instead:
    // indices 1, 1, 0, 1 give green, green, red, green.
    ASSERT_TRUE(colour.setIndices(::usd::Array<int32_t>(std::vector<int32_t>{1, 1, 0, 1})).ok());
    const auto mesh = usd_to_veltrix(authored.prim);

    const auto& uv = mesh.get_indexed_attribute<float>("primvars:st");
    const float inf = std::numeric_limits<float>::infinity();
    const auto values = uv.values().get_all();
    EXPECT_EQ(std::vector<float>(values.begin(), values.end()), (std::vector<float>{1, 2, 3, 4, inf, inf, inf, inf}));
    const auto indices = uv.indices().get_all();
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()), (std::vector<uint32_t>{0, 1, 2, 3}));

    // Indices within the values leave the values a view of the stage's array, as writable as any other.
    auto within = authored.primvar<float>("weight", floats, "faceVarying", {0.5f, 1.5f});
    ASSERT_TRUE(within.setIndices(::usd::Array<int32_t>(std::vector<int32_t>{1, 0, 0, 1})).ok());
    const auto weighted = usd_to_veltrix(authored.prim);
    const auto& weights = weighted.get_indexed_attribute<float>("primvars:weight").values();
    // With no rows to append, the values can stay external memory, and both policies then show the
    // error settings: writing fails on read-only data and growing fails on an external buffer.
    EXPECT_EQ(weights.get_write_policy(), AttributeWritePolicy::ErrorIfReadOnly);
    EXPECT_EQ(weights.get_growth_policy(), AttributeGrowthPolicy::ErrorIfExternal);

    const auto& flat = mesh.get_attribute<float>("primvars:displayColor");
    EXPECT_EQ(flat.get_element_type(), AttributeElement::Vertex);
    const auto colours = flat.get_all();
    EXPECT_EQ(std::vector<float>(colours.begin(), colours.end()),
              (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0}));
}

// The prim is read several times while primvars are added, so the order of the steps matters: the
// normals primvar must come after the check of the point normals it displaces.
TEST(UsdMeshReader, TakesPointNormalsOnlyWithoutANormalsPrimvarAndTangentsByTheirNamingPrimvar) {
    Authored authored({4}, {0, 1, 2, 3}, 4);
    ASSERT_TRUE(authored.prim.createNormals()->set(::usd::Value::array(std::vector<::usd::Vec3f>(4))).ok());
    // The quad has as many corners as vertices, so four normals fit both ways, and the Corner
    // element below can only come from this interpolation.
    ASSERT_TRUE(authored.prim.setNormalsInterpolation(::usd::Token("faceVarying")).ok());
    // The type is a single string, not an array. The helper first sets an empty array, and the
    // string set right after it is the value that names the tangents.
    authored.primvar<std::string>("tangentPrimvarName", {ValueKind::String, Role::None, false}, "constant", {});
    ASSERT_TRUE(
        ::usd::PrimvarsApi(authored.prim.prim()).primvar("tangentPrimvarName").set(std::string("tangents")).ok());
    // The type has no role and so says nothing about tangents. The Tangent usage follows from the
    // string above, which holds this primvar's name.
    authored.primvar<::usd::Vec3f>("tangents", float3, "vertex", std::vector<::usd::Vec3f>(4));
    auto mesh = usd_to_veltrix(authored.prim);
    EXPECT_EQ(mesh.get_attribute<float>("normals").get_usage(), AttributeUsage::Normal);
    EXPECT_EQ(mesh.get_attribute<float>("normals").get_element_type(), AttributeElement::Corner);
    EXPECT_EQ(mesh.get_attribute<float>("primvars:tangents").get_usage(), AttributeUsage::Tangent);

    // A primvar of this name takes the place of the point normals: the plain attribute disappears
    // and the Normal usage moves to the primvar, even though its type has no role.
    authored.primvar<::usd::Vec3f>("normals", float3, "vertex", std::vector<::usd::Vec3f>(4));
    mesh = usd_to_veltrix(authored.prim);
    EXPECT_FALSE(mesh.has_attribute("normals"));
    EXPECT_EQ(mesh.get_attribute<float>("primvars:normals").get_usage(), AttributeUsage::Normal);

    authored.primvar<float>("odd", floats, "sideways", {1});
    EXPECT_THROW(usd_to_veltrix(authored.prim), Error);
}

TEST(UsdMeshReader, LeavesOutPointNormalsWhoseValuesAreNotSingleFloatVectorsWithAWarning) {
    Authored authored({4}, {0, 1, 2, 3}, 4);
    // The values are double vectors. The count fits the four vertices, so the value type is the
    // only reason to leave them out, and the facet is still read.
    ASSERT_TRUE(authored.prim.createNormals()->set(::usd::Value::array(std::vector<::usd::Vec3d>(4))).ok());
    fixtures::LogLines log;
    const auto mesh = usd_to_veltrix(authored.prim);
    EXPECT_FALSE(mesh.has_attribute("normals"));
    EXPECT_EQ(mesh.get_num_facets(), 1u);
    EXPECT_NE(log.text().find("warning Could not read point normals attribute"), std::string::npos) << log.text();
}

TEST(UsdMeshReader, RefusesPointNormalsDeclaredWithATypeOutsideTheUsageTable) {
    Authored authored({4}, {0, 1, 2, 3}, 4);
    // The values are proper float vectors here, and it is the declared type that is refused.
    // Unlike unsuitable values, which cost a warning, an unlisted role ends the read with an
    // Error.
    auto normals = authored.prim.prim().createAttribute("normals", {ValueKind::Vec3f, Role::Point, true});
    ASSERT_TRUE(normals.ok());
    ASSERT_TRUE(normals->set(::usd::Value::array(std::vector<::usd::Vec3f>(4))).ok());
    try {
        usd_to_veltrix(authored.prim);
        ADD_FAILURE() << "point3f[] normals were taken";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Unknown attribute type name: point3f[]");
    }
}

} // namespace
} // namespace veltrix::usd
