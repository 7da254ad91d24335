/*
 * Checks subdivision on small shapes whose refined counts and positions can be worked out by hand.
 * A typical test builds an input, sets options, runs the subdivision and compares counts,
 * positions, attributes, log lines or the text of an error. Tests share no state, but within a
 * test attributes often pile up on one cube, so the order of its steps matters. Where a log is
 * examined, the collector is created before the call whose lines it must hold.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/subdivision/SubdivideMesh.h"
#include "libs/veltrix/subdivision/tests/SubdivisionMeshes.h"

using namespace veltrix;
using namespace veltrix::subdivision;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

/// The cube of corners ±1.
Mesh unit_cube(bool triangles = false) {
    // The doubling below gives ±1 because both fixtures have their corners at ±0.5. The quad form
    // has 6 facets and the triangle form 12, and the form also decides the default scheme:
    // Catmull-Clark for quads, Loop for triangles.
    Mesh cube = triangles ? cube_triangles() : cube_quads();
    for (float& value : cube.ref_vertex_to_position().ref_all())
        value *= 2.0f;
    return cube;
}

/// The vertices whose three coordinates share one magnitude: the cube's corners after refinement.
std::vector<uint32_t> corner_vertices(const Mesh& mesh) {
    std::vector<uint32_t> corners;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        // After one smooth Catmull-Clark level a face centre is (1, 0, 0) and an edge point (0.75,
        // 0.75, 0), while a corner is (5/9, 5/9, 5/9), so equal magnitudes single out the corners.
        // Signs are ignored to catch all eight. A vertex at the origin would match too, which is
        // one reason why callers check that exactly eight come back.
        if (std::abs(std::abs(p[0]) - std::abs(p[1])) < 1e-6f && std::abs(std::abs(p[0]) - std::abs(p[2])) < 1e-6f)
            corners.push_back(v);
    }
    return corners;
}

// Leaves every option but the level count at its default, and the default refinement is uniform.
// Zero levels is a valid request and keeps the base topology.
SubdivisionOptions uniform(uint32_t levels) {
    SubdivisionOptions options;
    options.num_levels = levels;
    return options;
}

} // namespace

// Callers rely on an untouched options object meaning one uniform level with all suitable
// attributes carried along, so a changed default alters their results without any compile error.
// The tests below lean on these defaults as well.
TEST(SubdivisionOptions, DefaultsAndStoredValuesAreFixed) {
    const SubdivisionOptions options;
    EXPECT_FALSE(options.scheme.has_value());
    EXPECT_EQ(options.num_levels, 1u);
    EXPECT_EQ(options.refinement, RefinementType::Uniform);
    EXPECT_FALSE(options.max_edge_length || options.max_chordal_deviation);
    EXPECT_EQ(options.vertex_boundary_interpolation, VertexBoundaryInterpolation::EdgeOnly);
    EXPECT_EQ(options.face_varying_interpolation, FaceVaryingInterpolation::None);
    EXPECT_FALSE(options.use_limit_surface || options.preserve_shared_indices || options.validate_topology);
    EXPECT_EQ(options.interpolated_attributes.selection_type, SelectionType::All);
    EXPECT_FALSE(options.edge_sharpness_attr || options.vertex_sharpness_attr || options.face_hole_attr);
    EXPECT_TRUE(options.output_limit_normals.empty() && options.output_limit_tangents.empty() &&
                options.output_limit_bitangents.empty());
    // The casts pin the numbers behind the names. Reordering enumerators or inserting one in the
    // middle would still compile everywhere, but a number stored earlier would then select a
    // different setting.
    EXPECT_EQ(static_cast<int>(FaceVaryingInterpolation::All), 5);
    EXPECT_EQ(static_cast<int>(SchemeType::Loop), 2);
    EXPECT_EQ(static_cast<int>(VertexBoundaryInterpolation::EdgeAndCorner), 2);
    EXPECT_EQ(static_cast<int>(SelectionType::Selected), 2);
}

TEST(UniformSubdivision, OneCatmullClarkLevelOfTheCubeHasItsAnalyticCorners) {
    // The limit of a corner does not change with refinement, so the base level's limit is the same ±1/2.
    const struct {
        uint32_t levels;
        bool limit;
        // Magnitude of each coordinate at the cube's corners. For one level the rule for a vertex
        // with three edges is (F + 2R) / 3, where F averages the adjacent face centres and R the
        // adjacent edge midpoints: (1/3 + 2 * 2/3) / 3 = 5/9.
        float corner;
        // One level adds a vertex for each of the 12 edges and 6 faces to the 8 corners, which
        // makes 26, and cuts each of the 6 quads in four, which makes 24 facets.
        uint32_t vertices;
        uint32_t facets;
    } cases[] = {
        {1, false, 5.0f / 9.0f, 26, 24}, {1, true, 0.5f, 26, 24}, {0, true, 0.5f, 8, 6}, {0, false, 1.0f, 8, 6}};
    for (const auto& [levels, limit, corner, vertices, facets] : cases) {
        SubdivisionOptions options = uniform(levels);
        options.use_limit_surface = limit;
        const Mesh result = subdivide_mesh(unit_cube(), options);
        ASSERT_EQ(result.get_num_vertices(), vertices);
        ASSERT_EQ(result.get_num_facets(), facets);
        for (uint32_t f = 0; f < result.get_num_facets(); ++f)
            EXPECT_EQ(result.get_facet_vertices(f).size(), 4u);
        EXPECT_EQ(watertight_fault(result), "");
        const auto corners = corner_vertices(result);
        // The count is asserted first because an empty list would let the loop below pass without
        // checking a single position.
        ASSERT_EQ(corners.size(), 8u) << limit;
        for (const uint32_t v : corners)
            for (const float value : result.get_position(v))
                EXPECT_NEAR(std::abs(value), corner, 1e-6f) << limit;
        // A positive volume shows that the refined facets still face outwards; a flipped winding
        // would change the sign.
        EXPECT_GT(signed_volume(result), 0.0);
    }
}

TEST(UniformSubdivision, LevelsMultiplyFacetsAndKeepTheSurfaceClosed) {
    const Mesh sphere = icosphere(1);
    const Mesh torus_mesh = torus(12, 6);
    const struct {
        // The table points at the named meshes above, which must therefore outlive the loop.
        const Mesh* input;
        uint32_t levels;
        // Each level multiplies the count by four: 80 facets at two levels give 80 * 16 = 1280, 72
        // facets at three give 72 * 64 = 4608, and zero levels leave the 80 as they are.
        uint32_t facets;
    } cases[] = {{&sphere, 2, 80 * 16}, {&torus_mesh, 3, 72 * 64}, {&sphere, 0, 80}};
    for (const auto& [input, levels, facets] : cases) {
        const Mesh result = subdivide_mesh(*input, uniform(levels));
        EXPECT_EQ(result.get_num_facets(), facets) << levels;
        EXPECT_EQ(watertight_fault(result), "") << levels;
    }
    // Loop rules shrink the sphere towards its limit surface, which stays within a few percent of the unit radius.
    SubdivisionOptions options = uniform(2);
    options.use_limit_surface = true;
    const Mesh limit = subdivide_mesh(sphere, options);
    for (uint32_t v = 0; v < limit.get_num_vertices(); ++v) {
        const auto p = limit.get_position(v);
        // The band runs from 0.88 to 0.98, so a vertex left on the unit sphere fails just like one
        // pulled in too far.
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 0.93, 0.05);
    }
}

// Sixteen levels are refused on the level count itself. Fifteen pass that bound, but would turn 6
// quads into 6 * 4^15 = 6442450944 facets, which exceeds the 4294967296 values of a 32-bit number
// even before each facet's four corners are counted.
TEST(UniformSubdivision, TooManyLevelsAreRefusedBeforeAnyWork) {
    const Mesh cube = unit_cube();
    EXPECT_THAT(failure_text([&] { subdivide_mesh(cube, uniform(16)); }), HasSubstr("at most 15 levels"));
    // Fifteen levels fit the refiner, but not 32-bit corner numbers.
    EXPECT_THAT(failure_text([&] { subdivide_mesh(cube, uniform(15)); }), HasSubstr("32-bit"));
}

TEST(SubdivideMesh, ChoosesTheSchemeAndRefusesBadOptionsInOrder) {
    const Mesh quads = unit_cube();
    const Mesh triangles = unit_cube(true);
    // Applies one change to default options and returns them, so that each use states only what
    // differs from the defaults.
    const auto with = [](auto change) {
        SubdivisionOptions options;
        change(options);
        return options;
    };
    const struct {
        const Mesh* mesh;
        SubdivisionOptions options;
        std::string error;
    } cases[] = {
        {&quads, with([](auto& o) { o.scheme = SchemeType::Loop; }), "Loop Subdivision only supports triangle meshes"},
        {&quads, with([](auto& o) { o.scheme = static_cast<SchemeType>(7); }), "Unknown subdivision scheme"},
        {&quads, with([](auto& o) {
             // Both settings are out of range here, and the expected text names the vertex
             // boundary one: that check comes first. The next case has only the face varying
             // setting wrong, so its own message can surface.
             o.vertex_boundary_interpolation = static_cast<VertexBoundaryInterpolation>(3);
             o.face_varying_interpolation = static_cast<FaceVaryingInterpolation>(9);
         }),
         "Unknown vertex boundary interpolation"},
        {&quads, with([](auto& o) { o.face_varying_interpolation = static_cast<FaceVaryingInterpolation>(6); }),
         "Unknown face varying interpolation"},
    };
    for (const auto& [mesh, options, error] : cases)
        EXPECT_THAT(failure_text([&] { subdivide_mesh(*mesh, options); }), HasSubstr(error)) << error;

    // Loop rules split a triangle in four; Catmull-Clark splits it in three quads.
    EXPECT_EQ(subdivide_mesh(triangles).get_num_facets(), 48u);
    EXPECT_EQ(subdivide_mesh(triangles, with([](auto& o) { o.scheme = SchemeType::CatmullClark; })).get_num_facets(),
              36u);
    // Catmull-Clark makes one quad per facet corner, so facets of 3, 3, 4, 5 and 6 corners give 21
    // quads.
    EXPECT_EQ(subdivide_mesh(mixed_polygons()).get_num_facets(), 3u + 3u + 4u + 5u + 6u);

    // Triangles kept with facet offsets are polygons of any size to the scheme choice: Catmull-Clark by default, and
    // Loop rules are refused.
    Mesh offsets;
    offsets.add_vertices(triangles.get_num_vertices(), triangles.get_vertex_to_position().get_all());
    // The quad is there only to be removed again: it makes the mesh store facet offsets, and those
    // stay once just the twelve triangles are left. The assertion on is_triangle_mesh() below
    // confirms that the mesh is in this state before the scheme choice is tested.
    offsets.add_polygon({0, 1, 2, 3});
    for (uint32_t f = 0; f < triangles.get_num_facets(); ++f)
        offsets.add_polygon(triangles.get_facet_vertices(f));
    offsets.remove_facets([](uint32_t f) { return f == 0; });
    ASSERT_EQ(offsets.get_num_facets(), triangles.get_num_facets());
    ASSERT_FALSE(offsets.is_triangle_mesh());
    // Twelve triangles split in three give 36 facets. Loop rules would have given 48, so the count
    // reveals which scheme was chosen.
    EXPECT_EQ(subdivide_mesh(offsets).get_num_facets(), 36u);
    EXPECT_THAT(failure_text([&] { subdivide_mesh(offsets, with([](auto& o) { o.scheme = SchemeType::Loop; })); }),
                HasSubstr("Loop Subdivision only supports triangle meshes"));
}

TEST(SubdivideMesh, MeshesWithoutFacetsOrVerticesComeBackAsCopies) {
    // This scheme is refused for a mesh with facets, as the test above shows. Getting a result
    // here therefore proves that a mesh with nothing to refine is returned before the scheme is
    // checked.
    SubdivisionOptions invalid;
    invalid.scheme = static_cast<SchemeType>(7);
    Mesh points;
    points.add_vertex({1, 2, 3});
    // The list covers a mesh with nothing in it and one that has a vertex but no facets.
    for (const Mesh& mesh : {Mesh{}, points}) {
        const Mesh copy = subdivide_mesh(mesh, invalid);
        EXPECT_EQ(copy.get_num_vertices(), mesh.get_num_vertices());
        EXPECT_EQ(copy.get_num_facets(), 0u);
    }
}

TEST(SubdivideMesh, CarriesTheSelectedAttributesAndRefusesUnsuitableOnes) {
    Mesh cube = unit_cube();
    const std::vector<float> heat(8, 2.5f);
    const AttributeId heat_id =
        cube.create_attribute<float>("heat", AttributeElement::Vertex, AttributeUsage::Scalar, 1, heat);
    // An integer vertex attribute and a float facet attribute are both unsuitable for
    // interpolation. The default selection drops them without an error, whereas naming either one
    // explicitly, as done at the end of this test, is refused.
    const std::vector<uint8_t> flags(8, 1);
    const AttributeId flags_id =
        cube.create_attribute<uint8_t>("flags", AttributeElement::Vertex, AttributeUsage::Scalar, 1, flags);
    const std::vector<float> facet_values(6, 1.0f);
    const AttributeId facet_id =
        cube.create_attribute<float>("facet", AttributeElement::Facet, AttributeUsage::Scalar, 1, facet_values);
    const AttributeId uv_id = add_indexed_positions(cube, "uv");

    const Mesh all = subdivide_mesh(cube);
    EXPECT_TRUE(all.has_attribute("heat") && all.has_attribute("uv"));
    EXPECT_FALSE(all.has_attribute("flags") || all.has_attribute("facet"));
    // Weights sum to one, so a constant stays constant.
    for (const float value : all.get_attribute<float>("heat").get_all())
        EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_TRUE(all.is_attribute_indexed("uv"));

    SubdivisionOptions none;
    none.interpolated_attributes.selection_type = SelectionType::None;
    const Mesh positions_only = subdivide_mesh(cube, none);
    EXPECT_FALSE(positions_only.has_attribute("heat") || positions_only.has_attribute("uv"));

    SubdivisionOptions selected;
    // Selected carries just the listed ids, so heat, which the default selection takes along, is
    // left behind.
    selected.interpolated_attributes = {.selection_type = SelectionType::Selected, .smooth_attributes = {uv_id}};
    const Mesh only_uv = subdivide_mesh(cube, selected);
    EXPECT_TRUE(only_uv.has_attribute("uv"));
    EXPECT_FALSE(only_uv.has_attribute("heat"));

    SubdivisionOptions both;
    // One id in both lists is not an error: the smooth list wins and the log says so.
    both.interpolated_attributes = {
        .selection_type = SelectionType::Selected, .smooth_attributes = {heat_id}, .linear_attributes = {heat_id}};
    LogLines log;
    EXPECT_TRUE(subdivide_mesh(cube, both).has_attribute("heat"));
    EXPECT_THAT(log.text(), HasSubstr("Attribute 'heat' is both smooth and linear. Defaulting to smooth."));

    SubdivisionOptions listed_flags;
    // The selection type is still the default All. An id named in a list is checked for its type
    // even though this selection would have passed over the attribute quietly had it not been
    // listed.
    listed_flags.interpolated_attributes.smooth_attributes = {flags_id};
    EXPECT_THAT(failure_text([&] { subdivide_mesh(cube, listed_flags); }),
                HasSubstr(fmt::format("Interpolated attribute 'flags' (id: {}) type must be float or double. "
                                      "Received: uint8_t",
                                      flags_id)));
    SubdivisionOptions listed_facet;
    listed_facet.interpolated_attributes.linear_attributes = {facet_id};
    EXPECT_THAT(failure_text([&] { subdivide_mesh(cube, listed_facet); }),
                HasSubstr("unsupported element type 'Facet'."));
}

TEST(UniformSubdivision, SmoothFaceVaryingDataFollowsTheSurface) {
    // An indexed copy of the positions on a closed mesh refines by the same rules as the positions themselves.
    Mesh prism = pentagonal_prism();
    add_indexed_positions(prism, "copy");
    for (const bool limit : {false, true}) {
        SubdivisionOptions options = uniform(2);
        options.use_limit_surface = limit;
        const Mesh result = subdivide_mesh(prism, options);
        const auto& copy = result.get_indexed_attribute<float>("copy");
        for (uint32_t c = 0; c < result.get_num_corners(); ++c) {
            // Value rows and vertices need not be numbered alike, so both sides are reached
            // through the same corner: its index into the values here, its vertex for the position
            // below.
            const auto value = copy.values().get_row(copy.indices().get(c));
            const auto position = result.get_position(result.get_corner_vertex(c));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(value[k], position[k], 1e-5f) << limit;
        }
    }
}

TEST(UniformSubdivision, SharpnessHolesAndTheirChecks) {
    Mesh cube = unit_cube();
    // Edges must exist before the edge count is read and an edge attribute is created, so this
    // call has to come first.
    cube.initialize_edges();
    const std::vector<float> creases(cube.get_num_edges(), 1.0f);
    const AttributeId crease_id =
        cube.create_attribute<float>("crease", AttributeElement::Edge, AttributeUsage::Scalar, 1, creases);
    SubdivisionOptions sharp = uniform(2);
    sharp.edge_sharpness_attr = crease_id;
    // Infinitely sharp creases on every edge keep the cube a cube.
    const Mesh creased = subdivide_mesh(cube, sharp);
    for (uint32_t v = 0; v < creased.get_num_vertices(); ++v) {
        const auto p = creased.get_position(v);
        // A point within the cube lies on its surface when its largest coordinate magnitude is 1.
        // This accepts corners, edge points and face centres alike and rejects any vertex that
        // smoothing has pulled inwards.
        EXPECT_NEAR(std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])}), 1.0f, 1e-6f);
    }

    // Any nonzero value tags a hole, not just 1: facets 1 and 3 are tagged, with the values 2 and
    // 1. Each would have given four refined facets, hence the 24 - 8 = 16 expected below.
    const std::vector<uint8_t> holes = {0, 2, 0, 1, 0, 0};
    const AttributeId hole_id =
        cube.create_attribute<uint8_t>("hole", AttributeElement::Facet, AttributeUsage::Scalar, 1, holes);
    SubdivisionOptions holed = uniform(1);
    holed.face_hole_attr = hole_id;
    LogLines log;
    const Mesh open = subdivide_mesh(cube, holed);
    EXPECT_EQ(open.get_num_facets(), 24u - 8u);
    // The count is that of the cube without holes. The centre points of the two tagged facets thus
    // remain in the mesh, although no facet uses them any longer.
    EXPECT_EQ(open.get_num_vertices(), 26u);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Setting facet f1 as a hole"));
    EXPECT_THAT(text, HasSubstr("Setting facet f3 as a hole"));
    // Searching from both ends finds the same place when the line occurs no more than once, so the
    // removal is not reported again for each hole.
    EXPECT_EQ(text.find("Removing facets tagged as holes"), text.rfind("Removing facets tagged as holes"));

    const std::vector<int32_t> integer_creases(cube.get_num_edges(), 1);
    const AttributeId int_crease = cube.create_attribute<int32_t>("int crease", AttributeElement::Edge,
                                                                  AttributeUsage::Scalar, 1, integer_creases);
    const std::vector<float> float_holes(6, 1.0f);
    const AttributeId float_hole =
        cube.create_attribute<float>("float hole", AttributeElement::Facet, AttributeUsage::Scalar, 1, float_holes);
    // Floating point values satisfy the type rule for sharpness, so it is the facet element that
    // gets this attribute refused when it is named as vertex sharpness.
    const std::vector<float> corner_values(6, 1.0f);
    const AttributeId facet_corner =
        cube.create_attribute<float>("facet corner", AttributeElement::Facet, AttributeUsage::Scalar, 1, corner_values);
    // Runs the cube with one tag attribute set and returns the error text. Selecting no attributes
    // for interpolation leaves the tag attribute as the only one in question.
    const auto tagged = [&](auto change) {
        SubdivisionOptions options;
        options.interpolated_attributes.selection_type = SelectionType::None;
        change(options);
        return failure_text([&] { subdivide_mesh(cube, options); });
    };
    EXPECT_THAT(tagged([&](auto& o) { o.edge_sharpness_attr = int_crease; }),
                HasSubstr("Edge sharpness attribute must use a floating point type. Received: int32_t"));
    EXPECT_THAT(tagged([&](auto& o) { o.face_hole_attr = float_hole; }),
                HasSubstr("Face holes attribute must use an integral type. Received: float"));
    EXPECT_THAT(tagged([&](auto& o) { o.vertex_sharpness_attr = facet_corner; }),
                HasSubstr("attr.get_element_type() == veltrix::AttributeElement::Vertex"));
}

TEST(UniformSubdivision, SharpnessOfEitherFloatTypeIsTenfoldAndAnIndexedHoleAttributeTagsNothing) {
    // OpenSubdiv's sharpness is ten times the attribute's value and keeps a crease sharp for that many levels: at
    // two levels a value of 0.5 still keeps the cube a cube, a value of 0.05 no longer does.
    const auto largest_coordinate = [](const Mesh& mesh, uint32_t v) {
        const auto p = mesh.get_position(v);
        return std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
    };
    // Creases every edge with the given value and returns the smallest of the vertices' largest
    // coordinate magnitudes after two levels. That is 1 while all vertices stay on the cube, and
    // less as soon as one moves inside. The argument's type becomes the attribute's type, so 0.5f
    // and 0.5 test float and double.
    const auto creased = [&](auto value) {
        Mesh cube = unit_cube();
        cube.initialize_edges();
        using Value = decltype(value);
        SubdivisionOptions options = uniform(2);
        options.edge_sharpness_attr =
            cube.create_attribute<Value>("crease", AttributeElement::Edge, AttributeUsage::Scalar, 1,
                                         std::vector<Value>(cube.get_num_edges(), value));
        const Mesh result = subdivide_mesh(cube, options);
        float inside = 1.0f;
        for (uint32_t v = 0; v < result.get_num_vertices(); ++v)
            inside = std::min(inside, largest_coordinate(result, v));
        return inside;
    };
    EXPECT_NEAR(creased(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(creased(0.5), 1.0f, 1e-6f);
    // The value 0.05 means a sharpness of 0.5, which blends the sharp and the smooth rule evenly
    // at the first level. An edge point that would be at 1 when sharp and 0.75 when smooth lands
    // at 0.875, and the second level is smooth.
    EXPECT_LT(creased(0.05f), 0.99f);
    EXPECT_LT(creased(0.05), 0.99f);

    // Infinitely sharp corners stay where they are; smooth ones are pulled in.
    const auto cornered = [&](auto value) {
        // No edges are set up here because the sharpness sits on the vertices, one value for each
        // of the cube's eight. The edges themselves stay smooth.
        Mesh cube = unit_cube();
        using Value = decltype(value);
        SubdivisionOptions options = uniform(1);
        options.vertex_sharpness_attr = cube.create_attribute<Value>(
            "corner", AttributeElement::Vertex, AttributeUsage::Scalar, 1, std::vector<Value>(8, value));
        const Mesh result = subdivide_mesh(cube, options);
        const std::vector<uint32_t> corners = corner_vertices(result);
        EXPECT_EQ(corners.size(), 8u);
        // Taking the maximum suits the smooth case, where even the outermost corner must have
        // moved in. For the sharp case it shows that a corner still reaches 1.
        float outermost = 0.0f;
        for (const uint32_t v : corners)
            outermost = std::max(outermost, largest_coordinate(result, v));
        return outermost;
    };
    EXPECT_NEAR(cornered(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(cornered(1.0), 1.0f, 1e-6f);
    // With sharpness 0 the corners follow the smooth rule and come in to 5/9, well below the
    // bound.
    EXPECT_LT(cornered(0.0f), 0.9f);

    Mesh cube = unit_cube();
    SubdivisionOptions holed = uniform(1);
    holed.interpolated_attributes.selection_type = SelectionType::None;
    // Every corner refers to row 1, whose value is nonzero, so a reader that ignored the element
    // type would tag facets as holes. All 24 facets and a log without the word show that an
    // indexed attribute is passed over, with no error either.
    holed.face_hole_attr =
        cube.create_attribute<uint8_t>("hole", AttributeElement::Indexed, AttributeUsage::Scalar, 1,
                                       std::vector<uint8_t>{0, 1}, std::vector<uint32_t>(cube.get_num_corners(), 1));
    LogLines log;
    EXPECT_EQ(subdivide_mesh(cube, holed).get_num_facets(), 24u);
    EXPECT_THAT(log.text(), Not(HasSubstr("hole")));
}

TEST(UniformSubdivision, LimitNormalsOfTheSphereArePointOutward) {
    SubdivisionOptions options = uniform(1);
    options.use_limit_surface = true;
    options.output_limit_normals = "normal";
    options.output_limit_tangents = "tangent";
    const Mesh result = subdivide_mesh(icosphere(2), options);
    const auto& normals = result.get_attribute<float>("normal");
    // Frame vectors are written only for the names that were set; the bitangent name was left
    // empty.
    EXPECT_FALSE(result.has_attribute("bitangent"));
    for (uint32_t v = 0; v < result.get_num_vertices(); ++v) {
        const auto p = result.get_position(v);
        const auto n = normals.get_row(v);
        const float radius = std::hypot(p[0], p[1], p[2]);
        EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0f, 1e-5f);
        // The normal has unit length, so dividing by the radius leaves the cosine of the angle
        // between normal and position. A cosine above 0.99 allows about 8 degrees, and a normal
        // pointing inwards would give a negative value.
        EXPECT_GT((n[0] * p[0] + n[1] * p[1] + n[2] * p[2]) / radius, 0.99f);
    }
    SubdivisionOptions twice = options;
    // Normals and tangents would now both be written to the attribute "normal", which is refused
    // rather than letting one replace the other.
    twice.output_limit_tangents = "normal";
    EXPECT_THAT(failure_text([&] { subdivide_mesh(icosphere(1), twice); }), HasSubstr("distinct names"));
}

TEST(UniformSubdivision, LimitOutputsLeaveTheRefinedPositionsAndOtherAttributesAlone) {
    Mesh cube = unit_cube();
    const auto positions = cube.get_vertex_to_position().get_all();
    // A double copy of the positions, carried as a smooth attribute by the default selection. It
    // should go wherever the positions go, which the last loop of this test uses to compare the
    // two precisions.
    const std::vector<double> wide(positions.begin(), positions.end());
    cube.create_attribute<double>("wide", AttributeElement::Vertex, AttributeUsage::Vector, 3, wide);
    const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    const AttributeId ramp_id =
        cube.create_attribute<float>("ramp", AttributeElement::Vertex, AttributeUsage::Scalar, 1, ramp);
    // Runs two levels with the limit surface and the limit outputs switched independently, so that
    // two results can differ in just one of them. The ramp is listed as linear, which takes it out
    // of the smooth treatment that the default selection gives to wide.
    const auto run = [&](bool limit, bool outputs, std::string* log_text = nullptr) {
        SubdivisionOptions options = uniform(2);
        options.use_limit_surface = limit;
        options.interpolated_attributes.linear_attributes = {ramp_id};
        if (outputs) {
            options.output_limit_normals = "limit normal";
            options.output_limit_bitangents = "limit bitangent";
        }
        LogLines log;
        Mesh result = subdivide_mesh(cube, options);
        if (log_text) *log_text = log.text();
        return result;
    };
    // Picks the typed accessor from the first mesh's value type and compares exactly, without a
    // tolerance. Both meshes must hold the attribute with the same type; anything other than float
    // is read as double.
    const auto same_values = [](const Mesh& a, const Mesh& b, std::string_view name) {
        return a.get_attribute_base(name).get_value_type() == attribute_value_type_code<float>
                   ? std::ranges::equal(a.get_attribute<float>(name).get_all(), b.get_attribute<float>(name).get_all())
                   : std::ranges::equal(a.get_attribute<double>(name).get_all(),
                                        b.get_attribute<double>(name).get_all());
    };
    const std::string warning = "Limit normals/tangents/bitangents were requested, but refined vertex positions";
    for (const bool limit : {false, true}) {
        std::string text;
        const Mesh plain = run(limit, false);
        const Mesh framed = run(limit, true, &text);
        // The positions are those of the same call without limit outputs: refined, or on the limit surface.
        EXPECT_TRUE(same_values(plain, framed, "$vertex_to_position")) << limit;
        EXPECT_TRUE(same_values(plain, framed, "ramp")) << limit;
        EXPECT_TRUE(same_values(plain, framed, "wide")) << limit;
        EXPECT_EQ(framed.get_attribute_base("wide").get_value_type(), attribute_value_type_code<double>);
        // The warning belongs to one combination: frame vectors from the limit surface beside
        // positions that are merely refined. With limit positions the two match and nothing is
        // logged.
        EXPECT_EQ(text.find(warning) != std::string::npos, !limit);
        EXPECT_EQ(text.find(warning), text.rfind(warning));
        EXPECT_FALSE(framed.has_attribute("limit tangent"));
        // Normals of the limit surface point out of the rounded cube whichever positions are kept.
        const auto& normals = framed.get_attribute<float>("limit normal");
        EXPECT_EQ(normals.get_usage(), AttributeUsage::Normal);
        EXPECT_EQ(framed.get_attribute<float>("limit bitangent").get_usage(), AttributeUsage::Bitangent);
        for (uint32_t v = 0; v < framed.get_num_vertices(); ++v) {
            const auto p = framed.get_position(v);
            const auto n = normals.get_row(v);
            EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0f, 1e-5f);
            // The cube is centred on the origin, so an outward normal has a positive product with
            // the position. Only the sign is checked, since on a rounded cube the two directions
            // need not line up as they do on a sphere.
            EXPECT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0.0f);
        }
    }
    // Linear attributes never go to the limit surface; smooth ones do, in their own precision.
    const Mesh refined = run(false, false);
    const Mesh limited = run(true, false);
    EXPECT_TRUE(same_values(refined, limited, "ramp"));
    EXPECT_FALSE(same_values(refined, limited, "wide"));
    const auto narrow = limited.get_vertex_to_position().get_all();
    const auto doubles = limited.get_attribute<double>("wide").get_all();
    // The double values are computed apart from the float positions, so they agree only up to
    // float rounding and need a tolerance.
    for (size_t i = 0; i < narrow.size(); ++i)
        EXPECT_NEAR(doubles[i], narrow[i], 1e-6);
}

TEST(SubdivideMesh, BadInputIsAnErrorOrASoundMesh) {
    // Non-manifold: three blades on one edge. OpenSubdiv takes it; the result must be a mesh of the same kind.
    const Mesh fan = subdivide_mesh(non_manifold_fan(3), uniform(1));
    // Three blades give four facets each.
    EXPECT_EQ(fan.get_num_facets(), 12u);

    Mesh degenerate;
    for (int i = 0; i < 3; ++i)
        degenerate.add_vertex({static_cast<float>(i), 0, 0});
    // The three points lie on one line, so this triangle has no area, but it does have three
    // corners. The error expected below is about the corner count, which only the two-cornered
    // polygon after it violates.
    degenerate.add_triangle(0, 1, 2);
    degenerate.add_polygon({0, 1});
    EXPECT_THAT(failure_text([&] { subdivide_mesh(degenerate); }), HasSubstr("at least 3"));

    Mesh nan = unit_cube();
    // A coordinate that is not a number spoils positions but not connectivity, so the facet count
    // is the same as for the intact cube.
    nan.ref_position(3)[1] = std::numeric_limits<float>::quiet_NaN();
    const Mesh with_nan = subdivide_mesh(nan, uniform(1));
    EXPECT_EQ(with_nan.get_num_facets(), 24u);

    Mesh bad_uv = unit_cube();
    const std::vector<float> values = {0, 0, 1, 1};
    std::vector<uint32_t> indices(bad_uv.get_num_corners(), 0);
    // Four floats in two channels make rows 0 and 1. Only the last corner refers beyond them, so
    // the check has to look at every index to find it.
    indices.back() = 7;
    bad_uv.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
    EXPECT_THAT(failure_text([&] { subdivide_mesh(bad_uv); }), HasSubstr("refers to value 7 of 2"));

    // A facet larger than the refiner can number: it reports failure, which must not be used as a refiner.
    Mesh huge;
    // This is 65536 corners on one facet, one more than a 16-bit count can hold.
    constexpr uint32_t kHugeFacet = 1u << 16;
    std::vector<uint32_t> ring(kHugeFacet);
    for (uint32_t i = 0; i < kHugeFacet; ++i) {
        const float angle = 2.0f * 3.14159265f * static_cast<float>(i) / kHugeFacet;
        huge.add_vertex({std::cos(angle), std::sin(angle), 0});
        ring[i] = i;
    }
    huge.add_polygon(ring);
    EXPECT_THAT(failure_text([&] { subdivide_mesh(huge); }), HasSubstr("cannot refine the topology"));

    // Facets that repeat a vertex, or repeat a facet, are refined into meshes whose indices stay in range.
    const std::vector<std::vector<uint32_t>> repeated[] = {
        {{0, 1, 1}}, {{0, 0, 0}}, {{0, 1, 2}, {0, 1, 2}}, {{0, 1, 2, 1}}};
    for (const auto& facets : repeated) {
        Mesh mesh;
        // The points (0, 0), (1, 1) and (2, 4) are not on one line, so the faults in these meshes
        // come from the repeated indices alone.
        for (int i = 0; i < 3; ++i)
            mesh.add_vertex({static_cast<float>(i), static_cast<float>(i * i), 0});
        for (const auto& facet : facets)
            mesh.add_polygon(facet);
        for (const auto refinement : {RefinementType::Uniform, RefinementType::EdgeAdaptive}) {
            SubdivisionOptions options;
            options.refinement = refinement;
            options.max_edge_length = 0.3f;
            options.validate_topology = true;
            const Mesh result = subdivide_mesh(mesh, options);
            EXPECT_GT(result.get_num_facets(), 0u);
            // No exact counts are expected for such input, only facets whose corners refer to
            // existing vertices. An index past the end would make later position lookups read out
            // of range.
            for (const uint32_t v : result.get_corner_to_vertex().get_all())
                EXPECT_LT(v, result.get_num_vertices());
        }
    }

    // Three facets on one edge, two of them the same way round: refined as a non-manifold edge.
    Mesh twisted;
    for (int i = 0; i < 5; ++i)
        twisted.add_vertex({static_cast<float>(i % 2), static_cast<float>(i / 2), 0});
    // All three triangles use the edge between vertices 0 and 1. The first two run along it from 0
    // to 1 and the third from 1 to 0, so there is no way to pair them up as neighbours across the
    // edge. Each still gives four facets.
    twisted.add_triangle(0, 1, 2);
    twisted.add_triangle(0, 1, 3);
    twisted.add_triangle(1, 0, 4);
    const Mesh refined = subdivide_mesh(twisted, uniform(1));
    EXPECT_EQ(refined.get_num_facets(), 12u);
    for (const uint32_t v : refined.get_corner_to_vertex().get_all())
        EXPECT_LT(v, refined.get_num_vertices());
}

TEST(UniformSubdivision, NoLevelsKeepsTheBaseMeshOrMovesItsSmoothDataToTheLimit) {
    Mesh cube = unit_cube();
    add_indexed_positions(cube, "copy");
    const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    const AttributeId ramp_id =
        cube.create_attribute<float>("ramp", AttributeElement::Vertex, AttributeUsage::Scalar, 1, ramp);
    for (const bool limit : {false, true}) {
        SubdivisionOptions options = uniform(0);
        options.use_limit_surface = limit;
        options.interpolated_attributes.linear_attributes = {ramp_id};
        const Mesh result = subdivide_mesh(cube, options);
        ASSERT_EQ(result.get_num_vertices(), cube.get_num_vertices()) << limit;
        ASSERT_EQ(result.get_num_facets(), cube.get_num_facets()) << limit;
        EXPECT_TRUE(std::ranges::equal(result.get_corner_to_vertex().get_all(), cube.get_corner_to_vertex().get_all()))
            << limit;
        // The ramp is linear and so keeps its exact values under both settings, including the one
        // that moves the positions.
        EXPECT_TRUE(std::ranges::equal(result.get_attribute<float>("ramp").get_all(), ramp)) << limit;
        const auto& copy = result.get_indexed_attribute<float>("copy");
        const auto& original = cube.get_indexed_attribute<float>("copy");
        // With zero levels the indexed copy keeps its base values even when the positions move to
        // the limit, so here the two part ways. After two levels, as the prism test shows, they
        // agree.
        EXPECT_TRUE(std::ranges::equal(copy.values().get_all(), original.values().get_all())) << limit;
        EXPECT_TRUE(std::ranges::equal(copy.indices().get_all(), original.indices().get_all())) << limit;
        // The limit of a corner of valence 3 weighs it by 9, its edge neighbours by 4 and its diagonal ones by 1, over
        // 24: the cube's corners come halfway in.
        const float expected = limit ? 0.5f : 1.0f;
        for (uint32_t v = 0; v < result.get_num_vertices(); ++v)
            for (const float x : result.get_position(v))
                EXPECT_NEAR(std::abs(x), expected, 1e-6f) << limit << " vertex " << v;
    }
}

// The option must cost a warning and nothing else: positions and corner indices are compared
// exactly with a run that leaves it off.
TEST(UniformSubdivision, SharedIndicesAreWarnedAboutAndIgnored) {
    SubdivisionOptions options = uniform(2);
    const Mesh plain = subdivide_mesh(unit_cube(), options);
    options.preserve_shared_indices = true;
    LogLines log;
    const Mesh shared = subdivide_mesh(unit_cube(), options);
    const std::string warning =
        "Preserving shared indices is not supported with uniform subdivision. Ignoring the "
        "option. To silence this warning, set 'preserve_shared_indices' to false.";
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(warning));
    // The text was found above, so equal results from both ends mean that it occurs exactly once.
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    EXPECT_TRUE(
        std::ranges::equal(plain.get_vertex_to_position().get_all(), shared.get_vertex_to_position().get_all()));
    EXPECT_TRUE(std::ranges::equal(plain.get_corner_to_vertex().get_all(), shared.get_corner_to_vertex().get_all()));
}

TEST(UniformSubdivision, EachIndexedAttributeRefinesInItsOwnChannelAndValueType) {
    // The first indexed attribute gives every corner a value of its own, the second shares the positions' corners;
    // their channels refine apart, and the second keeps its double values.
    Mesh cube = unit_cube();
    std::vector<float> per_corner(2 * cube.get_num_corners());
    std::vector<uint32_t> own_rows(cube.get_num_corners());
    for (uint32_t c = 0; c < cube.get_num_corners(); ++c) {
        // Each corner refers to a row of its own, so no value is shared between facets and every
        // edge of the cube is a seam in this attribute.
        own_rows[c] = c;
        // The first channel holds the facet's number and the second the corner's place within the
        // facet, 0 to 3. Corner 6, for instance, is the third corner of facet 1 and stores (1, 2).
        per_corner[2 * c] = float(cube.get_corner_facet(c));
        per_corner[2 * c + 1] = float(c - cube.get_facet_corner_begin(cube.get_corner_facet(c)));
    }
    cube.create_attribute<float>("seamed", AttributeElement::Indexed, AttributeUsage::UV, 2, per_corner, own_rows);
    const auto positions = cube.get_vertex_to_position().get_all();
    const std::vector<double> wide(positions.begin(), positions.end());
    cube.create_attribute<double>("copy", AttributeElement::Indexed, AttributeUsage::Vector, 3, wide,
                                  cube.get_corner_to_vertex().get_all());
    const Mesh result = subdivide_mesh(cube, uniform(1));
    ASSERT_EQ(result.get_num_facets(), 24u);

    const auto& seamed = result.get_indexed_attribute<float>("seamed");
    // Each quad refines its own nine values: four corners, four edge midpoints and its centre.
    EXPECT_EQ(seamed.values().get_num_elements(), 6u * 9u);
    EXPECT_EQ(seamed.indices().get_num_elements(), result.get_num_corners());
    const auto& copy = result.get_indexed_attribute<double>("copy");
    EXPECT_EQ(result.get_attribute_base("copy").get_value_type(), attribute_value_type_code<double>);
    // The copy was indexed like the positions, so its channel has no seams and refines to one
    // value per vertex, 26 in all, against 54 for the seamed attribute.
    EXPECT_EQ(copy.values().get_num_elements(), result.get_num_vertices());
    EXPECT_EQ(copy.indices().get_num_elements(), result.get_num_corners());
    for (uint32_t c = 0; c < result.get_num_corners(); ++c) {
        const auto position = result.get_position(result.get_corner_vertex(c));
        const auto value = copy.values().get_row(copy.indices().get(c));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(value[k], position[k], 1e-6) << c;
        // Every refined facet keeps its source facet's number, whatever corner of it the value came from.
        const auto own = seamed.values().get_row(seamed.indices().get(c));
        // The four refined facets of a quad are numbered in sequence, so dividing by 4 gives the
        // source: facets 12 to 15 come from facet 3. The number is the same at all corners of the
        // source facet, and interpolation within it leaves it unchanged.
        EXPECT_EQ(own[0], float(result.get_corner_facet(c) / 4)) << c;
    }
}
