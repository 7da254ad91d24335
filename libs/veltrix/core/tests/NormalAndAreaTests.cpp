/*
 * Compares vertex normals, corner normals and areas with values known from geometry, and checks
 * how attributes are looked up, reused and replaced. The compute functions for vertex normals and
 * facet areas return the id of the attribute they wrote, and the tests read the rows through it.
 * Vertex normals are built from corner normals stored under "@weighted_corner_normal", so an
 * attribute left under that name changes later results, which one test uses on purpose. Refused
 * input runs inside failure_text, whose result is searched for the reason.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/BitField.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/SharedSpan.h"
#include "libs/veltrix/core/VertexNormal.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::AllOf;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

/// The unit square [0, 1]² as two counter-clockwise triangles, or clockwise ones, in `dimension` dimensions.
Mesh unit_square(uint32_t dimension, bool clockwise = false) {
    Mesh mesh(dimension);
    // Vertices 0 to 3 go round the square counter-clockwise, and in both windings the two
    // triangles share the diagonal 0-2.
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
        if (dimension == 2) {
            mesh.add_vertex({x, y});
        } else {
            mesh.add_vertex({x, y, 0.0f});
        }
    }
    // Swapping the last two vertices reverses the turn: for (0, 2, 1) the cross product of the
    // sides from vertex 0 is 1 * 0 - 1 * 1 = -1, a signed area of -0.5.
    if (clockwise) {
        mesh.add_triangle(0, 2, 1);
        mesh.add_triangle(0, 3, 2);
    } else {
        mesh.add_triangle(0, 1, 2);
        mesh.add_triangle(0, 2, 3);
    }
    return mesh;
}

void mesh_add(Mesh& mesh, const std::array<float, 3>& p) {
    mesh.add_vertex({p[0], p[1], p[2]});
}

// Expects a normal of unit length, since only the position is divided by its length, and a surface
// centred on the origin, where the position is also the radial direction.
double angle_to_radial_degrees(std::span<const float> normal, std::span<const float> position) {
    const double dot = normal[0] * position[0] + normal[1] * position[1] + normal[2] * position[2];
    const double length = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    // Rounding can push the quotient just past 1, where acos would return NaN, hence the clamp.
    return std::acos(std::clamp(dot / length, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

} // namespace

TEST(VertexNormals, IcosphereNormalsAreRadialWithAndWithoutEdges) {
    for (const bool with_edges : {false, true}) {
        Mesh sphere = veltrix::fixtures::icosphere(4);
        ASSERT_EQ(sphere.get_num_facets(), 5120u);
        if (with_edges) sphere.initialize_edges();
        for (const NormalWeighting weighting :
             {NormalWeighting::Uniform, NormalWeighting::CornerArea, NormalWeighting::Angle}) {
            const auto& normals =
                sphere.get_attribute<float>(compute_vertex_normal(sphere, {.weight_type = weighting}));
            double worst = 0;
            for (uint32_t v = 0; v < sphere.get_num_vertices(); ++v) {
                worst = std::max(worst, angle_to_radial_degrees(normals.get_row(v), sphere.get_position(v)));
            }
            EXPECT_LT(worst, 1.0) << "edges " << with_edges << ", weighting " << int(weighting);
        }
        // The loop depends on this removal too. Existing corner normals are reused by default, so
        // if they stayed, the next weighting would read those of the one before.
        EXPECT_FALSE(sphere.has_attribute("@weighted_corner_normal"));
    }
}

TEST(VertexNormals, AngleWeightedCubeNormalsPointAlongTheDiagonals) {
    for (Mesh cube : {veltrix::fixtures::cube_quads(), veltrix::fixtures::cube_triangles()}) {
        const auto& normals = cube.get_attribute<float>(compute_vertex_normal(cube));
        for (uint32_t v = 0; v < 8; ++v) {
            for (uint32_t k = 0; k < 3; ++k) {
                // Three faces at right angles must weigh the same, which gives 1/√3, about 0.577,
                // along each axis with the sign of the position. Weighting by angle achieves this
                // for both cubes: a split face meets a vertex with one angle of 90 degrees or two
                // of 45, so its share does not depend on the diagonal.
                const float expected = std::copysign(1.0f / std::sqrt(3.0f), cube.get_position(v)[k]);
                EXPECT_NEAR(normals.get_row(v)[k], expected, 1e-6f) << "vertex " << v;
            }
        }
    }
}

TEST(VertexNormals, FlatSquareFacesUpForEveryWeighting) {
    for (const NormalWeighting weighting :
         {NormalWeighting::Uniform, NormalWeighting::CornerArea, NormalWeighting::Angle}) {
        Mesh square = unit_square(3);
        // No facet uses this vertex, so its normals sum to zero. The result must stay zero and not
        // turn into NaN by a division by zero length.
        square.add_vertex({5, 5, 5});
        const auto& normals = square.get_attribute<float>(compute_vertex_normal(square, {.weight_type = weighting}));
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_THAT(normals.get_row(v), ::testing::ElementsAre(0, 0, 1));
        EXPECT_THAT(normals.get_row(4), ::testing::ElementsAre(0, 0, 0)) << "a vertex without corners";
    }
}

TEST(VertexNormals, CoincidentNeighboursArePassedOverInPolygonsOnly) {
    Mesh quad;
    for (const auto& p : {std::array{0.0f, 0.0f, 0.0f}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        mesh_add(quad, p);
    quad.add_polygon({0, 1, 2, 3});
    // Vertices 1 and 2 lie on the same point, so corner 1 has no direction to its next vertex. The
    // search goes on to vertex 3, and the sides towards (0, 1, 0) and (0, 0, 0) give the normal
    // (0, 0, 1).
    for (uint32_t c = 0; c < 4; ++c) {
        const auto n = internal::compute_corner_normal(quad, c, NormalWeighting::Uniform, 0.0f);
        EXPECT_THAT(n, ::testing::ElementsAre(0, 0, 1)) << "quad corner " << c;
    }
    Mesh triangle;
    for (const auto& p : {std::array{0.0f, 0.0f, 0.0f}, {1, 0, 0}, {1, 0, 0}})
        mesh_add(triangle, p);
    // A triangle has no further vertex to go on to. Both sides from corner 0 lead to (1, 0, 0),
    // their cross product is zero, and the normal stays zero.
    triangle.add_triangle(0, 1, 2);
    EXPECT_THAT(internal::compute_corner_normal(triangle, 0, NormalWeighting::Angle, 0.0f),
                ::testing::ElementsAre(0, 0, 0));
}

TEST(VertexNormals, CornerNormalsAreReusedKeptOrRecomputedAsAsked) {
    Mesh square = unit_square(3);
    compute_weighted_corner_normal(square, {.weight_type = NormalWeighting::Uniform});
    for (float& value : square.ref_attribute<float>("@weighted_corner_normal").ref_all())
        value = 0;
    // Every corner now holds (2, 0, 0), which no flat square in the xy plane could produce. Vertex
    // 0 sums its corners 0 and 3 to (4, 0, 0), which normalizes to (1, 0, 0) if the stored values
    // were used.
    for (uint32_t c = 0; c < 6; ++c)
        square.ref_attribute<float>("@weighted_corner_normal").ref_row(c)[0] = 2;

    const auto normal_of_vertex_zero = [&](VertexNormalOptions options) {
        const auto& normals = square.get_attribute<float>(compute_vertex_normal(square, options));
        const auto row = normals.get_row(0);
        // Returned by value, because the row is a view of the attribute and the next call may
        // write to it.
        return std::array{row[0], row[1], row[2]};
    };
    EXPECT_THAT(normal_of_vertex_zero({}), ::testing::ElementsAre(1, 0, 0)) << "stale values are read as they stand";
    EXPECT_THAT(normal_of_vertex_zero({.recompute_weighted_corner_normals = true}), ::testing::ElementsAre(0, 0, 1));
    EXPECT_TRUE(square.has_attribute("@weighted_corner_normal")) << "an attribute that existed is never deleted";

    Mesh fresh = unit_square(3);
    // Without the keep option the corner normals that this call creates would be deleted again, as
    // the sphere test checks.
    compute_vertex_normal(fresh, {.weight_type = NormalWeighting::CornerArea, .keep_weighted_corner_normals = true});
    const auto kept = fresh.get_attribute<float>("@weighted_corner_normal").get_row(0);
    EXPECT_THAT(kept, ::testing::ElementsAre(0, 0, 1)) << "twice the area of a right triangle of legs 1";
}

TEST(VertexNormals, RefusesFlatMeshesAndUnknownWeightings) {
    Mesh flat = unit_square(2);
    EXPECT_THAT(failure_text([&] { compute_vertex_normal(flat); }), HasSubstr("Only 3D meshes are supported."));
    Mesh square = unit_square(3);
    // A scoped enum can hold a number that has no enumerator, so this compiles and has to be
    // refused at run time.
    EXPECT_THAT(failure_text([&] { compute_vertex_normal(square, {.weight_type = NormalWeighting{7}}); }),
                HasSubstr("Unsupported weighting type detected."));
}

TEST(FacetAreas, IcosphereAreaApproachesTheSphere) {
    const Mesh sphere = veltrix::fixtures::icosphere(4);
    const double area = compute_mesh_area(sphere);
    // The flat facets only approximate the sphere, so half a percent of 4π, about 0.063, is
    // allowed.
    EXPECT_NEAR(area, 4 * std::numbers::pi, 0.005 * 4 * std::numbers::pi);
    EXPECT_FALSE(sphere.has_attribute("@facet_area"));
}

TEST(FacetAreas, SquaresHaveTheirSignedAndUnsignedAreas) {
    // The sign shows only in two dimensions. In three, a clockwise triangle still has area 0.5
    // when a signed area is asked for, because there is no fixed side to view it from.
    const struct {
        uint32_t dimension;
        bool clockwise;
        bool use_signed_area;
        float area;
    } cases[] = {{2, false, false, 0.5f},
                 {2, true, true, -0.5f},
                 {2, true, false, 0.5f},
                 {3, false, false, 0.5f},
                 {3, true, true, 0.5f}};
    for (const auto& [dimension, clockwise, use_signed_area, area] : cases) {
        Mesh square = unit_square(dimension, clockwise);
        const auto& areas = square.get_attribute<float>(
            compute_facet_area(square, {.output_attribute_name = "area", .use_signed_area = use_signed_area}));
        EXPECT_THAT(areas.get_all(), ::testing::ElementsAre(area, area)) << dimension << clockwise << use_signed_area;
        // Sums the values already stored under "area". The same clockwise 2-D square gives -1 or
        // 1, depending on whether the stored areas are signed.
        EXPECT_FLOAT_EQ(compute_mesh_area(square, {.input_attribute_name = "area"}), 2 * area);
    }
}

TEST(FacetAreas, QuadsAndPolygonsUseTheirCentroidFans) {
    Mesh grid = veltrix::fixtures::open_grid(4);
    EXPECT_FLOAT_EQ(compute_mesh_area(grid), 1.0f);

    // One corner is lifted to z = 1, so the quad is not flat and its area depends on how it is
    // divided: about 1.414 along the diagonal 0-2 and 1.366 along 1-3. The expected area therefore
    // comes from four triangles between the mean of the corners and each side, with the modulo
    // closing the ring.
    Mesh bent;
    for (const auto& p : {std::array{0.0f, 0.0f, 0.0f}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}})
        mesh_add(bent, p);
    bent.add_quads(1, std::array<uint32_t, 4>{0, 1, 2, 3});
    const std::array<float, 3> centre{0.5f, 0.5f, 0.25f};
    float fan = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const auto a = bent.get_position(k), b = bent.get_position((k + 1) % 4);
        const std::array<float, 3> u{a[0] - centre[0], a[1] - centre[1], a[2] - centre[2]};
        const std::array<float, 3> w{b[0] - centre[0], b[1] - centre[1], b[2] - centre[2]};
        fan += 0.5f * std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
    }
    EXPECT_NEAR(compute_mesh_area(bent), fan, 1e-6f);

    // A 2-D hybrid mesh: an L-shaped hexagon of area 3 and a unit triangle, both by the shoelace sum.
    Mesh hybrid(2);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {3, 0}})
        hybrid.add_vertex({x, y});
    hybrid.add_polygon({0, 1, 2, 3, 4, 5});
    hybrid.add_polygon({1, 6, 2});
    // The hexagon's shoelace terms are 0, 2, 1, 1, 2 and 0, and half their sum is 3. The
    // triangle's are 0, 3 and -2, which gives 0.5.
    const auto& areas = hybrid.get_attribute<float>(compute_facet_area(hybrid));
    EXPECT_THAT(areas.get_all(), ::testing::ElementsAre(3.0f, 0.5f));
}

TEST(FacetAreas, AMillionSmallFacetsSumToTheirWholeArea) {
    // Added one after another in float, a million areas of a millionth drift from 1 by about one percent.
    const Mesh grid = veltrix::fixtures::open_grid(1000);
    EXPECT_NEAR(compute_mesh_area(grid), 1.0f, 1e-4f);
}

TEST(FacetAreas, OtherDimensionsNameTheirFormulaFamily) {
    Mesh triangles(4);
    for (int v = 0; v < 3; ++v)
        triangles.add_vertex({0, 0, 0, float(v)});
    triangles.add_triangle(0, 1, 2);
    EXPECT_THAT(failure_text([&] { compute_facet_area(triangles); }),
                HasSubstr("High dimensional triangle area computation is not implemented!"));
    // The output attribute is created before the formula is refused, so it is still there after
    // the failure.
    EXPECT_TRUE(triangles.has_attribute("@facet_area"));
}

TEST(AttributeLookup, OutputsAreReusedOrReplacedAndNamesMadeUnique) {
    Mesh cube = veltrix::fixtures::cube_triangles();
    // Four channels where the calls below ask for three, so the first call has to replace the
    // attribute. The second finds the replacement compatible and returns the same id.
    cube.create_attribute<float>("n", AttributeElement::Vertex, AttributeUsage::Vector, 4);
    veltrix::fixtures::LogLines log;
    const AttributeId id = internal::find_or_create_attribute<float>(
        cube, "n", AttributeElement::Vertex, AttributeUsage::Vector, 3, internal::ResetToDefault::No);
    EXPECT_EQ(cube.get_attribute_base(id).get_num_channels(), 3u);
    EXPECT_EQ(internal::find_or_create_attribute<float>(cube, "n", AttributeElement::Vertex, AttributeUsage::Vector, 3,
                                                        internal::ResetToDefault::No),
              id);
    EXPECT_EQ(log.text(),
              "debug Attribute n already exists, but is not compatible with the requested attribute. "
              "Deleting it and creating a new one.\n"
              "debug Attribute n already exists, reusing it.\n");
    EXPECT_THAT(failure_text([&] {
                    internal::find_or_create_attribute<float>(cube, "", AttributeElement::Vertex,
                                                              AttributeUsage::Vector, 3, internal::ResetToDefault::No);
                }),
                AllOf(HasSubstr("\"!name.empty()\""), HasSubstr("Attribute name cannot be empty")));
    EXPECT_THAT(failure_text([&] {
                    internal::find_attribute<float>(cube, "", AttributeElement::Vertex, AttributeUsage::Vector, 0);
                }),
                AllOf(HasSubstr("\"!name.empty()\""), HasSubstr("Attribute name must not be empty!")));
    // The element and the usage are both wrong here, and the message names the usage, which is
    // checked first.
    EXPECT_THAT(failure_text([&] {
                    internal::find_attribute<float>(cube, "n", AttributeElement::Corner, AttributeUsage::Normal, 0);
                }),
                HasSubstr("Attribute usage should be Normal, not Vector"));

    for (const std::string name : {"base", "base.0", "base.1"})
        cube.create_attribute<float>(name);
    EXPECT_EQ(internal::unique_attribute_name(cube, "base"), "base.2");
    // Suffixes are tried upwards from 0 and the first free one is taken, hence "base.2" above.
    // With 0 to 999 all in use the search gives up with an error.
    for (int i = 2; i < 1000; ++i)
        cube.create_attribute<float>("base." + std::to_string(i));
    EXPECT_THAT(failure_text([&] { internal::unique_attribute_name(cube, "base"); }),
                HasSubstr("Could not assign a unique attribute name for: base"));
}

TEST(AttributeLookup, ChecksNameTheFirstMismatchAndReadOnlyInputsAreReadButNeverReusedAsOutputs) {
    Mesh cube = veltrix::fixtures::cube_triangles();
    const uint32_t vertices = cube.get_num_vertices();
    cube.create_attribute<double>("wrong", AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    cube.create_attribute<float>("colour", AttributeElement::Vertex, AttributeUsage::Color, 4);
    const BitField<AttributeElement> vertexOrCorner =
        BitField<AttributeElement>(AttributeElement::Vertex) | AttributeElement::Corner;
    // The table fixes the order of the checks: value type, usage, element, then channels. The
    // second row is wrong in the last three and reports only the usage. A request for 0 channels
    // accepts any number, so an attribute with four passes.
    const struct {
        const char* name;
        AttributeUsage usage;
        BitField<AttributeElement> elements;
        size_t channels;
        const char* reason;
    } checks[] = {
        // A wrong type and a wrong usage: only the type is named.
        {"wrong", AttributeUsage::Color, AttributeElement::Vertex, 4, "Attribute type should be float"},
        {"colour", AttributeUsage::Normal, AttributeElement::Facet, 3, "Attribute usage should be Normal, not Color"},
        {"colour", AttributeUsage::Color, AttributeElement::Facet, 3,
         "Attribute element type should be Facet;, not Vertex"},
        {"colour", AttributeUsage::Color, vertexOrCorner, 3, "Attribute should have 3 channels, not 4"},
        {"colour", AttributeUsage::Color, vertexOrCorner, 0, ""},
        {"colour", AttributeUsage::Color, vertexOrCorner, 4, ""},
    };
    for (const auto& [name, usage, elements, channels, reason] : checks) {
        const auto [ok, text] =
            internal::check_attribute<float>(cube, cube.get_attribute_id(name), elements, usage, channels, false);
        EXPECT_EQ(ok, std::string_view(reason).empty()) << name << " " << reason;
        EXPECT_EQ(text, reason);
    }
    EXPECT_THAT(failure_text([&] {
                    internal::find_attribute<float>(cube, "missing", AttributeElement::Vertex, AttributeUsage::Color,
                                                    0);
                }),
                HasSubstr("Attribute 'missing' does not exist."));
    // The reason that check_attribute returns as text becomes the message of a failed assertion
    // here.
    EXPECT_THAT(failure_text([&] {
                    internal::find_attribute<float>(cube, "colour", AttributeElement::Facet, AttributeUsage::Color, 0);
                }),
                HasSubstr("Assertion failed: \"ok\", reason: Attribute element type should be Facet;, not Vertex"));

    // An input held in a buffer of the caller's is read as it is; an output of that name gets storage of its own.
    auto weights = std::make_shared<std::vector<float>>(std::vector<float>(vertices, 0.5f));
    const AttributeId wrapped =
        cube.wrap_as_const_attribute<float>("weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1,
                                            make_shared_span<const float>(weights, weights->data(), weights->size()));
    EXPECT_EQ(internal::find_attribute<float>(cube, "weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1),
              wrapped);
    EXPECT_EQ(
        internal::check_attribute<float>(cube, wrapped, AttributeElement::Vertex, AttributeUsage::Scalar, 1, false)
            .second,
        "Attribute is read only");
    const AttributeId written = internal::find_or_create_attribute<float>(
        cube, "weight", AttributeElement::Vertex, AttributeUsage::Scalar, 1, internal::ResetToDefault::No);
    EXPECT_FALSE(cube.get_attribute<float>(written).is_read_only());
    // ResetToDefault::No preserves values only when an attribute is reused. This one was replaced,
    // so it starts at 0 and does not take over the 0.5 of the wrapped input.
    EXPECT_THAT(cube.get_attribute<float>(written).get_all(), ::testing::Each(0.0f));
    EXPECT_THAT(*weights, ::testing::Each(0.5f));
}

TEST(AttributeLookup, ReusedOutputsKeepTheirValuesOrAreResetAndIndexedOnesKeepTheirIndices) {
    Mesh cube = veltrix::fixtures::cube_triangles();
    const uint32_t vertices = cube.get_num_vertices(), corners = cube.get_num_corners();
    // Starts at 3 so that the two modes can be told apart: the first call leaves the values, the
    // second sets them to 0, and both return the same id.
    const AttributeId plain = cube.create_attribute<float>("plain", AttributeElement::Vertex, AttributeUsage::Vector, 2,
                                                           std::vector<float>(2 * vertices, 3.0f));
    EXPECT_EQ(internal::find_or_create_attribute<float>(cube, "plain", AttributeElement::Vertex, AttributeUsage::Vector,
                                                        2, internal::ResetToDefault::No),
              plain);
    EXPECT_THAT(cube.get_attribute<float>(plain).get_all(), ::testing::Each(3.0f));
    EXPECT_EQ(internal::find_or_create_attribute<float>(cube, "plain", AttributeElement::Vertex, AttributeUsage::Vector,
                                                        2, internal::ResetToDefault::Yes),
              plain);
    EXPECT_THAT(cube.get_attribute<float>(plain).get_all(), ::testing::Each(0.0f));

    std::vector<uint32_t> indices(corners);
    // Spreads the corners over the three uv rows. The reset clears the six stored values, while
    // this table must survive, so every corner still points at the row it had.
    for (uint32_t c = 0; c < corners; ++c)
        indices[c] = c % 3;
    const AttributeId indexed = cube.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2,
                                                             std::vector<float>{0.25f, 0.5f, 0.75f, 1, 1, 1}, indices);
    EXPECT_EQ(internal::find_or_create_attribute<float>(cube, "uv", AttributeElement::Indexed, AttributeUsage::UV, 2,
                                                        internal::ResetToDefault::Yes),
              indexed);
    const auto& uv = cube.get_indexed_attribute<float>(indexed);
    EXPECT_THAT(uv.values().get_all(), ::testing::ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_THAT(uv.indices().get_all(), ::testing::ElementsAreArray(indices));
}
