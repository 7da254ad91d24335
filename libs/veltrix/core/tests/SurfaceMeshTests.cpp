/*
 * Exercises the mesh container through its attributes: creating, deleting, renaming and sharing
 * them, growing vertices and facets, and copying or moving whole meshes. The mesh keeps its own
 * tables, such as positions and corner indices, as attributes that it finds by reserved id, so
 * many tests check that id after names change. Buffer addresses are compared to tell sharing from
 * copying, and refused calls are checked by their error text through one shared helper. Further
 * tests cover the reference-counted pointers beneath the sharing, and the fixture meshes.
 */
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::Mesh;

namespace {

// Turns the outcome of a call into text that can be compared. An out_of_range error gets a prefix
// to tell it from the library's own Error, and a call that succeeds gives "(no error)". An
// exception of an unrelated type passes through and fails the test that called it.
std::string failure_text(auto&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::out_of_range& error) {
        return std::string("out_of_range: ") + error.what();
    }
    return "(no error)";
}

// Stands for "no attribute" in the reserved ids, and for "no edge" in an edge index table that has
// not been filled.
constexpr uint32_t kInvalid = invalid<uint32_t>();

std::vector<uint32_t> values_of(const Attribute<uint32_t>& attribute) {
    return {attribute.get_all().begin(), attribute.get_all().end()};
}

} // namespace

TEST(SurfaceMesh, StartsWithPositionsAndFacetIndicesOnly) {
    const Mesh mesh;
    EXPECT_EQ(mesh.get_num_vertices() + mesh.get_num_facets() + mesh.get_num_corners() + mesh.get_num_edges(), 0u);
    // The two built-in tables take ids 0 and 1, so the first attribute a test adds to a fresh mesh
    // without edges gets id 2. Several tests below count on this.
    EXPECT_EQ(mesh.get_attribute_id("$vertex_to_position"), 0u);
    EXPECT_EQ(mesh.get_attribute_id("$corner_to_vertex"), 1u);
    const AttributeBase& positions = mesh.get_attribute_base(0);
    EXPECT_EQ(positions.get_element_type(), AttributeElement::Vertex);
    EXPECT_EQ(positions.get_usage(), AttributeUsage::Position);
    EXPECT_EQ(positions.get_num_channels(), 3u);
    EXPECT_TRUE(mesh.is_attribute_type<float>(0));
    EXPECT_TRUE(mesh.is_attribute_type<uint32_t>(1));
    for (size_t entry = 2; entry < 9; ++entry)
        EXPECT_EQ(mesh.get_reserved_ids().items[entry], kInvalid);
    // With no facets there is nothing to contradict either shape, so an empty mesh counts as both.
    EXPECT_TRUE(mesh.is_triangle_mesh());
    EXPECT_TRUE(mesh.is_quad_mesh());
    EXPECT_FALSE(mesh.has_edges());
    EXPECT_THAT(failure_text([] { Mesh flat(0); }), HasSubstr("reason: Vertex dimension must be > 0"));
}

TEST(SurfaceMesh, ReusesTheMostRecentlyFreedIdFirst) {
    Mesh mesh;
    for (const char* name : {"A", "B", "C"})
        mesh.create_attribute<float>(name);
    // A, B and C hold ids 2, 3 and 4. Freeing 3 and then 4 makes 4 the next to be handed out, so D
    // gets 4 and E gets 3, like taking from a stack.
    mesh.delete_attribute("B");
    mesh.delete_attribute("C");
    EXPECT_EQ(mesh.create_attribute<float>("D"), 4u);
    EXPECT_EQ(mesh.create_attribute<float>("E"), 3u);
    EXPECT_EQ(mesh.get_attribute_name(3), "E");
}

TEST(SurfaceMesh, CreationEnforcesTheMeshRulesBeforeRegisteringAnything) {
    Mesh mesh = veltrix::fixtures::cube_triangles();
    // Seven suits neither the cube's 8 vertices nor rows of two channels, so one buffer serves
    // several of the refusals. It is valid for a value table, which sets its own length.
    const std::vector<float> seven(7, 1.0f);
    // A null failure marks a call that must succeed. The order matters: the first case creates
    // "n4", and the last one needs it to exist to be refused as a duplicate.
    const struct {
        std::function<void()> create;
        const char* failure;
    } cases[] = {
        {[&] { mesh.create_attribute<float>("n4", AttributeElement::Vertex, AttributeUsage::Normal, 4); }, nullptr},
        {[&] { mesh.create_attribute<float>("n5", AttributeElement::Vertex, AttributeUsage::Normal, 5); },
         "reason: Invalid number of channels for Normal attribute: should be 3 or 3 + 1."},
        {[&] { mesh.create_attribute<float>("p2", AttributeElement::Vertex, AttributeUsage::Position, 2); },
         "reason: Invalid number of channels for Position attribute: should be 3."},
        {[&] { mesh.create_attribute<int32_t>("vi", AttributeElement::Vertex, AttributeUsage::VertexIndex, 1); },
         "\"(std::is_same_v<ValueType, Index>)\""},
        {[&] { mesh.create_attribute<float>("$foo"); }, "reason: Attribute name is reserved: $foo"},
        {[&] {
             // Force opens the reserved prefix only to the names the mesh knows, so an invented
             // one is still refused.
             mesh.create_attribute<float>("$foo", AttributeElement::Vertex, AttributeUsage::Vector, 1, {}, {},
                                          AttributeCreatePolicy::Force);
         },
         "Attribute name '$foo' is not a valid reserved attribute name"},
        {[&] { mesh.create_attribute<float>("short", AttributeElement::Vertex, AttributeUsage::Vector, 1, seven); },
         "\"initial_values.empty() || initial_values.size() == num_elements * num_channels\""},
        {[&] {
             // Both the name and the buffer size are wrong here. The size is what gets reported,
             // so the buffer is checked before the name.
             mesh.create_attribute<float>("$foo", AttributeElement::Vertex, AttributeUsage::Vector, 1, seven, {},
                                          AttributeCreatePolicy::Force);
         },
         "\"initial_values.empty() || initial_values.size() == num_elements * num_channels\""},
        {[&] {
             // 36 indices match the cube's 36 corners, so their count is right; they are refused
             // because a corner attribute has no index buffer.
             const std::vector<uint32_t> indices(36, 0);
             mesh.create_attribute<float>("$foo", AttributeElement::Corner, AttributeUsage::Vector, 1, {}, indices,
                                          AttributeCreatePolicy::Force);
         },
         "reason: Cannot provide non-empty index buffer for non-indexed attribute"},
        {[&] { mesh.create_attribute<float>("odd", AttributeElement::Value, AttributeUsage::Vector, 2, seven); },
         "\"values.size() % get_num_channels() == 0\""},
        {[&] {
             mesh.create_attribute<float>("odd_table", AttributeElement::Indexed, AttributeUsage::Vector, 2, seven);
         },
         "\"initial_values.size() % num_channels == 0\""},
        {[&] {
             // One index short of the 36 corners.
             const std::vector<uint32_t> few(35, 0);
             mesh.create_attribute<float>("few_indices", AttributeElement::Indexed, AttributeUsage::Vector, 1, seven,
                                          few);
         },
         "\"initial_indices.empty() || initial_indices.size() == num_corners\""},
        {[&] { mesh.create_attribute<float>("none", AttributeElement::Indexed, AttributeUsage::Vector, 0); },
         "\"num_channels >= 1\""},
        {[&] { mesh.create_attribute<float>("none", AttributeElement::Value, AttributeUsage::Vector, 0, seven); },
         "\"num_channels >= 1\""},
        {[&] { mesh.create_attribute<float>("elsewhere", static_cast<AttributeElement>(64)); },
         "reason: Invalid element type"},
        {[&] { mesh.create_attribute<float>("n4"); }, "reason: Attribute 'n4' already exist!"},
    };
    for (const auto& [create, failure] : cases) {
        const std::string text = failure_text(create);
        if (failure)
            EXPECT_THAT(text, HasSubstr(failure));
        else
            EXPECT_EQ(text, "(no error)");
    }
    // A refusal must leave no half-made attribute behind. "n4" is missing from this list because
    // its first creation succeeded.
    for (const char* refused :
         {"n5", "p2", "vi", "$foo", "short", "odd", "odd_table", "few_indices", "none", "elsewhere"})
        EXPECT_FALSE(mesh.has_attribute(refused)) << refused;

    const AttributeId values =
        mesh.create_attribute<float>("seven", AttributeElement::Value, AttributeUsage::Scalar, 1, seven);
    EXPECT_EQ(mesh.get_attribute<float>(values).get_num_elements(), 7u);
    EXPECT_EQ(mesh.get_attribute<float>(mesh.create_attribute<float>("no_values", AttributeElement::Value))
                  .get_num_elements(),
              0u);
    const AttributeId perVertex = mesh.create_attribute<float>("weights", AttributeElement::Vertex);
    EXPECT_EQ(mesh.get_attribute<float>(perVertex).get_num_elements(), 8u);

    // Adding no vertices must be accepted, also while attributes of several kinds are attached.
    mesh.add_vertices(0);
    const std::vector<float> six{0, 1, 2, 3, 4, 5};
    // Six values in three channels make two rows. Without indices given, each of the 36 corners
    // refers to row 0.
    const AttributeId indexed =
        mesh.create_attribute<float>("uvw", AttributeElement::Indexed, AttributeUsage::Vector, 3, six);
    EXPECT_EQ(mesh.get_indexed_attribute<float>(indexed).values().get_num_elements(), 2u);
    EXPECT_EQ(values_of(mesh.get_indexed_attribute<float>(indexed).indices()), std::vector<uint32_t>(36, 0));

    // Force makes an attribute under the reserved name, filled with the invalid index. That alone
    // does not give the mesh edges: has_edges() stays false.
    const AttributeId edges =
        mesh.create_attribute<uint32_t>("$corner_to_edge", AttributeElement::Corner, AttributeUsage::EdgeIndex, 1, {},
                                        {}, AttributeCreatePolicy::Force);
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>(edges)), std::vector<uint32_t>(36, kInvalid));
    EXPECT_FALSE(mesh.has_edges());
}

TEST(SurfaceMesh, TypedAccessRefusesTheWrongTypeKindOrAFreedSlot) {
    Mesh mesh;
    // This attribute gets id 2, the number expected in the message about the freed slot below.
    const AttributeId weights = mesh.create_attribute<double>("weights");
    const AttributeId uv = mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2);
    EXPECT_EQ(failure_text([&] { mesh.get_attribute<float>(weights); }),
              "Attribute 'weights' does not hold values of type float");
    EXPECT_EQ(failure_text([&] { mesh.ref_attribute<float>(uv); }), "Attribute 'uv' is indexed");
    EXPECT_EQ(failure_text([&] { mesh.get_indexed_attribute<double>(weights); }), "Attribute 'weights' is not indexed");
    mesh.delete_attribute("weights");
    // Slot 2 still exists but is empty, which is an Error naming the id. Id 99 lies beyond the
    // slots and ends as out_of_range instead.
    EXPECT_EQ(failure_text([&] { mesh.get_attribute<double>(weights); }), "Attribute id 2 is not in use");
    EXPECT_EQ(mesh.get_attribute_name(weights), "");
    EXPECT_EQ(failure_text([&] { mesh.get_attribute_base(99); }), "out_of_range: invalid vector subscript");
    EXPECT_EQ(failure_text([&] { mesh.get_attribute_id("weights"); }), "Attribute 'weights' does not exist.");
    // This mesh has no edge tables, so asking for a corner's edge fails like an id out of range.
    EXPECT_EQ(failure_text([&] { mesh.get_corner_edge(0); }), "out_of_range: invalid vector subscript");
}

TEST(SurfaceMesh, DeletingRenamingAndSharingFollowTheReservedNameRules) {
    Mesh mesh = veltrix::fixtures::cube_quads();
    EXPECT_EQ(failure_text([&] { mesh.delete_attribute("$vertex_to_position"); }),
              "Cannot delete a reserved attribute without the force=true option.");
    EXPECT_THAT(failure_text([&] { mesh.delete_attribute("missing"); }),
                HasSubstr("\"num_deleted == 1\", reason: Attribute missing does not exist"));
    mesh.create_attribute<float>("a");
    // Renaming to the same name is refused as well, because the target name is already taken, if
    // only by the attribute itself.
    EXPECT_EQ(failure_text([&] { mesh.rename_attribute("a", "a"); }), "Target attribute 'a' already exist");
    EXPECT_EQ(failure_text([&] { mesh.rename_attribute("b", "c"); }), "Source attribute 'b' does not exist");
    EXPECT_THAT(failure_text([&] { mesh.rename_attribute("a", "$a"); }), HasSubstr("!starts_with(new_name, \"$\")"));

    const Mesh other = veltrix::fixtures::cube_triangles();
    // The target quads have 24 corners and the source triangles 36, so a corner table cannot be
    // carried over. Both cubes have 8 vertices, so the positions can.
    EXPECT_THAT(failure_text([&] { mesh.create_attribute_from("positions", other, "$corner_to_vertex"); }),
                HasSubstr("\"source_num_elements == target_num_elements\""));
    mesh.create_attribute_from("positions", other, "$vertex_to_position");
    // Equal addresses show that the new attribute shares the other mesh's buffer and nothing was
    // copied.
    EXPECT_EQ(mesh.get_attribute<float>("positions").get_all().data(), other.get_vertex_to_position().get_all().data());

    const Mesh stripped = Mesh::stripped_copy(mesh);
    EXPECT_FALSE(stripped.has_attribute("a"));
    EXPECT_EQ(stripped.get_num_facets(), 6u);
    EXPECT_EQ(stripped.get_vertex_to_position().get_all().data(), mesh.get_vertex_to_position().get_all().data());

    // Deleting the table must also clear its reserved id, or the mesh would go on using a freed
    // slot.
    mesh.delete_attribute("$vertex_to_position", AttributeDeletePolicy::Force);
    EXPECT_EQ(mesh.get_reserved_ids().vertex_to_position(), kInvalid);
}

TEST(SurfaceMesh, DeletingARenamedTableOfTheMeshForgetsIt) {
    Mesh mesh = veltrix::fixtures::cube_quads();
    mesh.rename_attribute("$vertex_to_position", "points");
    // The mesh reaches its positions through the reserved id, so renaming the table does not cut
    // it off.
    EXPECT_EQ(mesh.get_position(7)[0], mesh.get_attribute<float>("points").get_row(7)[0]);
    const AttributeId id = mesh.get_attribute_id("points");
    // No Force is needed: the protection goes by the "$" name, which this table no longer has.
    // That makes the reserved id the part that must be cleared here.
    mesh.delete_attribute("points");
    EXPECT_EQ(mesh.get_reserved_ids().vertex_to_position(), kInvalid);
    // The freed id goes to the next attribute, which must not be taken for the mesh's positions.
    EXPECT_EQ(mesh.create_attribute<uint8_t>("flags"), id);
    EXPECT_EQ(failure_text([&] { mesh.get_vertex_to_position(); }), "out_of_range: invalid vector subscript");

    // Building edges works although the positions are gone, as it needs only the facets' vertex
    // indices.
    mesh.initialize_edges();
    mesh.rename_attribute("$corner_to_edge", "sides");
    // Exporting removes an attribute just as deletion does, so it must clear the reserved id too.
    // The table has one entry for each of the 6 * 4 = 24 corners.
    const auto exported = mesh.delete_and_export_attribute<uint32_t>("sides");
    EXPECT_EQ(exported->get_num_elements(), 24u);
    EXPECT_EQ(mesh.get_reserved_ids().corner_to_edge(), kInvalid);
}

TEST(SurfaceMesh, ForceDeletingTheFreedNameOfARenamedTableKeepsTheMeshsTable) {
    // The table lives on as "points"; its reserved name is free, or names an attribute that is not the mesh's.
    const struct {
        const char* what;
        bool recreated;
    } cases[] = {{"nothing by that name", false}, {"a plain attribute made under that name", true}};
    for (const auto& [what, recreated] : cases) {
        Mesh mesh = veltrix::fixtures::cube_quads();
        mesh.rename_attribute("$vertex_to_position", "points");
        const AttributeId table = mesh.get_attribute_id("points");
        // With the old name free, Force can create a plain attribute under it. The mesh's reserved
        // id must go on pointing to "points".
        if (recreated)
            mesh.create_attribute<float>("$vertex_to_position", AttributeElement::Vertex, AttributeUsage::Vector, 3, {},
                                         {}, AttributeCreatePolicy::Force);
        const std::string failure =
            failure_text([&] { mesh.delete_attribute("$vertex_to_position", AttributeDeletePolicy::Force); });
        // The deletion succeeds only if something bears the name. In the other case it must fail
        // without falling back to the renamed table.
        EXPECT_EQ(failure == "(no error)", recreated) << what << ": " << failure;
        EXPECT_FALSE(mesh.has_attribute("$vertex_to_position")) << what;
        EXPECT_EQ(mesh.get_reserved_ids().vertex_to_position(), table) << what;
        EXPECT_EQ(failure_text([&] { mesh.get_position(7); }), "(no error)") << what;
    }
}

TEST(SurfaceMesh, ClearingItsEdgesOrFacetOffsetsDeletesTheMeshsTablesUnderTheNamesTheyHaveNow) {
    // In the second round another attribute has taken the table's old name. Clearing the edges
    // must remove "sides" and leave that attribute alone, which goes wrong if the table is looked
    // up by name.
    for (const bool retaken : {false, true}) {
        Mesh mesh = veltrix::fixtures::cube_quads();
        mesh.initialize_edges();
        mesh.rename_attribute("$corner_to_edge", "sides");
        if (retaken)
            mesh.create_attribute<uint32_t>("$corner_to_edge", AttributeElement::Corner, AttributeUsage::Scalar, 1, {},
                                            {}, AttributeCreatePolicy::Force);
        EXPECT_EQ(failure_text([&] { mesh.clear_edges(); }), "(no error)") << retaken;
        EXPECT_FALSE(mesh.has_attribute("sides")) << retaken;
        EXPECT_EQ(mesh.has_attribute("$corner_to_edge"), retaken);
        EXPECT_EQ(mesh.get_reserved_ids().corner_to_edge(), kInvalid) << retaken;
        // The reserved name has to be free again before initialize_edges() can create its table
        // under it.
        if (retaken) mesh.delete_attribute("$corner_to_edge", AttributeDeletePolicy::Force);
        EXPECT_EQ(failure_text([&] { mesh.initialize_edges(); }), "(no error)") << retaken;
        EXPECT_EQ(mesh.get_num_edges(), 12u) << retaken;
    }

    // A mesh of mixed facets whose facets all turn out alike drops its offsets, under whatever name.
    Mesh mixed;
    mixed.add_vertices(4);
    // A triangle followed by a quad forces the mesh to store offsets. Removing facet 1, the quad,
    // leaves one triangle, so the offsets are no longer needed.
    mixed.add_polygon({0, 1, 2});
    mixed.add_polygon({0, 2, 3, 1});
    mixed.rename_attribute("$facet_to_first_corner", "offsets");
    const std::vector<uint32_t> quad{1};
    mixed.remove_facets(quad);
    EXPECT_EQ(failure_text([&] { mixed.make_regular_if_uniform(); }), "(no error)");
    EXPECT_TRUE(mixed.is_triangle_mesh());
    EXPECT_FALSE(mixed.has_attribute("offsets"));
}

TEST(SurfaceMesh, ExportTakesTheAttributeOutAndLeavesSharersTheirCopy) {
    Mesh mesh = veltrix::fixtures::cube_quads();
    const std::vector<float> weights{1, 2, 3, 4, 5, 6, 7, 8};
    mesh.create_attribute<float>("w", AttributeElement::Vertex, AttributeUsage::Scalar, 1, weights);
    // This copy still shares the buffer of "w" when the export takes it, so the exported attribute
    // must end up with a buffer of its own.
    const Mesh sharer = mesh;
    const auto exported = mesh.delete_and_export_attribute<float>("w");
    EXPECT_FALSE(mesh.has_attribute("w"));
    EXPECT_EQ(exported->get(7), 8.0f);
    EXPECT_NE(exported->get_all().data(), sharer.get_attribute<float>("w").get_all().data());
    EXPECT_EQ(sharer.get_attribute<float>("w").get(7), 8.0f);
    EXPECT_EQ(failure_text([&] { mesh.delete_and_export_attribute<float>("$vertex_to_position"); }),
              "Cannot delete a reserved attribute without the force=true option.");
    // The refused export must leave the positions in place.
    EXPECT_TRUE(mesh.has_attribute("$vertex_to_position"));
}

TEST(SurfaceMesh, FacetsOfASecondSizeMakeTheMeshHybrid) {
    Mesh mesh;
    mesh.add_vertices(4);
    mesh.add_triangles(2, std::vector<uint32_t>{0, 1, 2, 0, 2, 3});
    EXPECT_EQ(mesh.get_vertex_per_facet(), 3u);
    EXPECT_TRUE(mesh.is_regular());
    // While all facets have three corners no table is needed to answer this: corner 5 belongs to
    // facet 5 / 3 = 1.
    EXPECT_EQ(mesh.get_corner_facet(5), 1u);
    mesh.add_polygon({0, 1, 2, 3});
    EXPECT_FALSE(mesh.is_regular());
    EXPECT_FALSE(mesh.is_triangle_mesh());
    // The quad made the mesh write out both tables, including entries for the two triangles that
    // were there before it.
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("$facet_to_first_corner")), (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(values_of(mesh.get_attribute<uint32_t>("$corner_to_facet")),
              (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    // The offsets hold only where facets begin, so the end of the last facet has to come from the
    // corner count: 6 + 4 = 10.
    EXPECT_EQ(mesh.get_facet_corner_end(2), 10u);
    EXPECT_EQ(mesh.get_facet_vertices(2).size(), 4u);
    EXPECT_EQ(failure_text([&] { mesh.get_vertex_per_facet(); }),
              "[get_vertex_per_facet] This function is only for regular meshes");

    Mesh mixed;
    const uint32_t sizes[] = {3, 4, 5};
    // Each callback span covers just one facet's corners, so writing its length shows that the
    // spans are cut correctly. Sizes 3, 4 and 5 begin at corners 0, 3 and 7, and the last corner
    // of the last facet reads 5. The mesh has no vertices, so indices are not checked against the
    // vertex count.
    mixed.add_hybrid(
        3, [&](uint32_t i) { return sizes[i]; },
        [](uint32_t, std::span<uint32_t> corners) {
            for (uint32_t& c : corners)
                c = static_cast<uint32_t>(corners.size());
        });
    EXPECT_EQ(values_of(mixed.get_attribute<uint32_t>("$facet_to_first_corner")), (std::vector<uint32_t>{0, 3, 7}));
    EXPECT_EQ(mixed.get_num_corners(), 12u);
    EXPECT_EQ(mixed.get_facet_vertex(2, 4), 5u);

    Mesh uniform;
    // What decides is the sizes found, not the function used: three facets of four corners leave
    // the mesh regular.
    uniform.add_hybrid(3, [](uint32_t) { return 4u; }, [](uint32_t, std::span<uint32_t>) {});
    EXPECT_TRUE(uniform.is_quad_mesh());
}

TEST(SurfaceMesh, RefusedAdditionsLeaveTheMeshConsistent) {
    Mesh mesh = veltrix::fixtures::cube_triangles();
    // Repeated after each refusal, so one that leaves traces is caught at once and not blamed on a
    // later call. The corner table's length is compared apart from the corner count, because
    // growing one without the other would corrupt the mesh.
    const auto unchanged = [&] {
        EXPECT_EQ(mesh.get_num_vertices(), 8u);
        EXPECT_EQ(mesh.get_num_facets(), 12u);
        EXPECT_EQ(mesh.get_num_corners(), 36u);
        EXPECT_EQ(mesh.get_corner_to_vertex().get_num_elements(), 36u);
        EXPECT_TRUE(mesh.is_triangle_mesh());
    };
    // The bad size comes second, after a valid one, so adding facets one at a time while checking
    // would leave the first behind.
    const uint32_t sizes[] = {3, 0, 4};
    EXPECT_THAT(failure_text([&] {
                    mesh.add_hybrid(3, [&](uint32_t i) { return sizes[i]; }, [](uint32_t, std::span<uint32_t>) {});
                }),
                HasSubstr("\"facet_size > 0\""));
    unchanged();
    EXPECT_THAT(failure_text([&] { mesh.add_vertex({1, 2}); }), HasSubstr("\"p.size() == get_dimension()\""));
    unchanged();
    // Two vertices given the coordinates of one and a half.
    const std::vector<float> short_list{1, 2, 3, 4, 5};
    EXPECT_THAT(failure_text([&] { mesh.add_vertices(2, short_list); }),
                HasSubstr("\"Index(coordinates.size()) == get_dimension() * num_vertices\""));
    unchanged();
    // Three coordinates for each of 1431655766 vertices wrap to two in 32 bits: two values must not pass for them.
    const std::vector<float> two_values{1, 2};
    EXPECT_THAT(failure_text([&] { mesh.add_vertices(1431655766u, two_values); }),
                HasSubstr("uint64_t{get_dimension()} * num_vertices"));
    unchanged();
    const std::vector<uint32_t> five{0, 1, 2, 3, 4};
    EXPECT_THAT(failure_text([&] { mesh.add_polygons(2, 3, five); }),
                HasSubstr("\"facet_indices.size() == new_corners.size()\""));
    unchanged();
    // 2^31 triangles of three corners wrap to 2^31 corners in 32 bits; a six-index buffer must not pass for them.
    const std::vector<uint32_t> six{0, 1, 2, 3, 4, 5};
    EXPECT_THAT(failure_text([&] { mesh.add_polygons(uint32_t{1} << 31, 3, six); }), HasSubstr("Assertion failed"));
    unchanged();
    // No buffer is passed here, so no length check can step in: 4294967295 triangles need more
    // corners than 32 bits can count, and the conversion itself must throw. The same goes for
    // adding that many vertices to the 8 present.
    EXPECT_THROW(mesh.add_polygons(std::numeric_limits<uint32_t>::max(), 3), BadCastError);
    unchanged();
    EXPECT_THROW(mesh.add_vertices(std::numeric_limits<uint32_t>::max()), BadCastError);
    unchanged();
    EXPECT_THAT(failure_text([&] { mesh.add_polygon(std::span<const uint32_t>()); }),
                HasSubstr("\"facet_indices.size() > 0\""));
    unchanged();

    // Callbacks that hold no function, and a facet size of 0, are refused before anything grows.
    using Coordinates = function_ref<void(uint32_t, std::span<float>)>;
    using FacetIndices = function_ref<void(uint32_t, std::span<uint32_t>)>;
    using FacetSizes = function_ref<uint32_t(uint32_t)>;
    // Valid partners for the cases below, so that each call has only one bad argument to be
    // refused for.
    const auto fill = [](uint32_t, std::span<uint32_t>) {};
    const auto triangles = [](uint32_t) { return 3u; };
    // The case with facet size 0 and an empty index list would pass a length check, since 0 * 2
    // equals 0; only the test of the size itself stops it.
    const struct {
        std::function<void()> add;
        const char* condition;
    } unset[] = {
        {[&] { mesh.add_vertices(2, Coordinates{}); }, "\"set_vertex_coordinates\""},
        {[&] { mesh.add_polygons(2, 3, FacetIndices{}); }, "\"set_facets_indices\""},
        {[&] { mesh.add_polygons(2, 0, fill); }, "\"facet_size > 0\""},
        {[&] { mesh.add_polygons(2, 0, std::span<const uint32_t>()); }, "\"facet_size > 0\""},
        {[&] { mesh.add_hybrid(2, FacetSizes{}, fill); }, "\"facet_sizes\""},
        {[&] { mesh.add_hybrid(2, triangles, FacetIndices{}); }, "\"set_facets_indices\""},
    };
    for (const auto& [add, condition] : unset) {
        EXPECT_THAT(failure_text(add), HasSubstr(condition));
        unchanged();
    }
}

TEST(SurfaceMesh, EveryAttributeFollowsItsElementCount) {
    // A naive list-of-polygons model against random additions of every kind.
    std::mt19937 random(7);
    Mesh mesh;
    // One attribute for each way of growing, each with its own value type, so an addition that
    // forgets one kind shows up in the counts at the end.
    const AttributeId perVertex = mesh.create_attribute<int16_t>("v", AttributeElement::Vertex);
    const AttributeId perFacet = mesh.create_attribute<uint64_t>("f", AttributeElement::Facet);
    const AttributeId perCorner = mesh.create_attribute<double>("c", AttributeElement::Corner);
    const AttributeId indexed = mesh.create_attribute<uint8_t>("i", AttributeElement::Indexed);
    const AttributeId values = mesh.create_attribute<float>("x", AttributeElement::Value, AttributeUsage::Vector, 1,
                                                            std::vector<float>{1, 2, 3});
    // Set before any facet exists, so the facets added later must be filled with 77.
    mesh.ref_attribute<uint64_t>(perFacet).set_default_value(77);
    std::vector<std::vector<uint32_t>> model;
    uint32_t numVertices = 0;
    for (int step = 0; step < 300; ++step) {
        const int kind = std::uniform_int_distribution<>(0, 4)(random);
        // Indices go up to 50 however many vertices there are, because the model only compares
        // what was stored.
        const auto pick = [&] { return std::uniform_int_distribution<uint32_t>(0, 50)(random); };
        if (kind == 0) {
            mesh.add_vertex({float(step), 0, 0});
            ++numVertices;
        } else if (kind == 1) {
            const uint32_t a = pick(), b = pick(), c = pick();
            mesh.add_triangle(a, b, c);
            model.push_back({a, b, c});
        } else if (kind == 2) {
            std::vector<uint32_t> quads(8);
            for (uint32_t& v : quads)
                v = pick();
            // Eight indices in one buffer make two quads, which the model splits after the fourth.
            mesh.add_quads(2, quads);
            model.push_back({quads.begin(), quads.begin() + 4});
            model.push_back({quads.begin() + 4, quads.end()});
        } else {
            // Kinds 3 and 4 both end here, so about two additions in five bring one to three
            // polygons of 3 to 7 corners. They turn the mesh hybrid, and later triangles and quads
            // must still be recorded correctly.
            const uint32_t count = std::uniform_int_distribution<uint32_t>(1, 3)(random);
            std::vector<std::vector<uint32_t>> added(count);
            for (auto& polygon : added) {
                polygon.resize(std::uniform_int_distribution<size_t>(3, 7)(random));
                for (uint32_t& v : polygon)
                    v = pick();
            }
            mesh.add_hybrid(
                count, [&](uint32_t i) { return static_cast<uint32_t>(added[i].size()); },
                [&](uint32_t i, std::span<uint32_t> corners) { std::ranges::copy(added[i], corners.begin()); });
            model.insert(model.end(), added.begin(), added.end());
        }
    }
    ASSERT_EQ(mesh.get_num_facets(), model.size());
    size_t corners = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        ASSERT_EQ(std::vector<uint32_t>(vertices.begin(), vertices.end()), model[f]) << "facet " << f;
        // Checks that the two directions agree: each corner in a facet's range must lead back to
        // that facet.
        for (uint32_t c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c)
            ASSERT_EQ(mesh.get_corner_facet(c), f);
        corners += model[f].size();
    }
    EXPECT_EQ(mesh.get_num_corners(), corners);
    EXPECT_EQ(mesh.get_num_vertices(), numVertices);
    EXPECT_EQ(mesh.get_attribute<int16_t>(perVertex).get_num_elements(), numVertices);
    EXPECT_EQ(mesh.get_attribute<uint64_t>(perFacet).get_num_elements(), model.size());
    EXPECT_EQ(mesh.get_attribute<uint64_t>(perFacet).get(model.size() - 1), 77u);
    EXPECT_EQ(mesh.get_attribute<double>(perCorner).get_num_elements(), corners);
    // An indexed attribute grows by its indices, one for each corner, and not by its values.
    EXPECT_EQ(mesh.get_indexed_attribute<uint8_t>(indexed).indices().get_num_elements(), corners);
    EXPECT_EQ(mesh.get_attribute<float>(values).get_num_elements(), 3u) << "value tables keep their own length";
}

TEST(SurfaceMesh, CopiesShareEveryBufferUntilOneAttributeIsWritten) {
    Mesh source;
    constexpr uint32_t kMillion = 1'000'000;
    // Only x is written; the test later relies on y having started at 0.
    source.add_vertices(kMillion, [](uint32_t v, std::span<float> p) { p[0] = float(v); });
    source.add_triangles(kMillion / 2, [](uint32_t f, std::span<uint32_t> corners) {
        for (uint32_t k = 0; k < 3; ++k)
            corners[k] = (f + k) % kMillion;
    });
    source.create_attribute<float>("weights", AttributeElement::Vertex);

    Mesh copy = source;
    source.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        // Typed access throws on the wrong type, so the type is chosen first. The three attributes
        // of this mesh hold either float or uint32_t, and only their addresses matter here.
        const auto* a = source.get_attribute_base(id).get_value_type() == 8
                            ? static_cast<const void*>(source.get_attribute<float>(id).get_all().data())
                            : static_cast<const void*>(source.get_attribute<uint32_t>(id).get_all().data());
        const auto* b = copy.get_attribute_base(id).get_value_type() == 8
                            ? static_cast<const void*>(copy.get_attribute<float>(id).get_all().data())
                            : static_cast<const void*>(copy.get_attribute<uint32_t>(id).get_all().data());
        EXPECT_EQ(a, b) << name;
    });
    // Writing one position must detach the position buffer alone. The other two attributes stay
    // shared, as the address checks below show.
    copy.ref_position(5)[1] = 42;
    EXPECT_EQ(source.get_position(5)[1], 0.0f);
    EXPECT_NE(copy.get_vertex_to_position().get_all().data(), source.get_vertex_to_position().get_all().data());
    EXPECT_EQ(copy.get_corner_to_vertex().get_all().data(), source.get_corner_to_vertex().get_all().data());
    EXPECT_EQ(copy.get_attribute<float>("weights").get_all().data(),
              source.get_attribute<float>("weights").get_all().data());
    // The copy has left this buffer, so the source is now its sole holder, and a write must not
    // move it.
    const float* detached = source.get_vertex_to_position().get_all().data();
    source.ref_position(5)[1] = 1;
    EXPECT_EQ(source.get_vertex_to_position().get_all().data(), detached) << "now alone, it writes in place";
}

TEST(SurfaceMesh, StrippedMeshesNumberTheMeshsOwnTablesInTheirFixedOrder) {
    Mesh mesh = veltrix::fixtures::cube_triangles();
    mesh.create_attribute<float>("weights");
    // The edge tables are made after "weights" and so get higher ids than in a stripped mesh,
    // where they follow directly on the two built-in tables. The stripped mesh must therefore
    // update its reserved ids and not just take them over.
    mesh.initialize_edges();
    const auto expect_own_tables_only = [](const Mesh& stripped, const char* what) {
        std::vector<std::string> names;
        stripped.seq_foreach_attribute_id(
            [&](std::string_view name, AttributeId id) { names.push_back(std::to_string(id) + std::string(name)); });
        EXPECT_THAT(names, ::testing::ElementsAre("0$vertex_to_position", "1$corner_to_vertex", "2$corner_to_edge",
                                                  "3$edge_to_first_corner", "4$next_corner_around_edge",
                                                  "5$vertex_to_first_corner", "6$next_corner_around_vertex"))
            << what;
        const auto& ids = stripped.get_reserved_ids();
        // The facets are all triangles, so there are no offsets, and the numbering has no gap for
        // them.
        EXPECT_EQ(ids.facet_to_first_corner(), kInvalid) << what;
        EXPECT_EQ(ids.corner_to_edge(), 2u) << what;
        EXPECT_EQ(ids.next_corner_around_vertex(), 6u) << what;
        // The cube's 12 edges and one diagonal on each of its 6 sides.
        EXPECT_EQ(stripped.get_num_edges(), 18u) << what;
        EXPECT_TRUE(stripped.has_edges()) << what;
    };
    const Mesh shared = Mesh::stripped_copy(mesh);
    expect_own_tables_only(shared, "copy");
    EXPECT_EQ(shared.get_corner_to_vertex().get_all().data(), mesh.get_corner_to_vertex().get_all().data());

    // Taken before the move, since the mesh cannot be asked for it afterwards.
    const uint32_t* facets = mesh.get_corner_to_vertex().get_all().data();
    const Mesh taken = Mesh::stripped_move(std::move(mesh));
    expect_own_tables_only(taken, "move");
    EXPECT_EQ(taken.get_corner_to_vertex().get_all().data(), facets) << "taken over, not copied";
}

TEST(SurfaceMesh, AMovedFromMeshIsLiveAgainOnceAssigned) {
    const Mesh cube = veltrix::fixtures::cube_quads();
    // A moved-from mesh must become usable again through either kind of assignment.
    for (const bool by_copy : {true, false}) {
        Mesh source = cube;
        Mesh target = std::move(source);
        EXPECT_EQ(target.get_num_facets(), 6u);
        if (by_copy) {
            source = cube;
        } else {
            Mesh other = cube;
            source = std::move(other);
        }
        EXPECT_EQ(source.get_num_facets(), 6u);
        // Id 2 shows that the slot list was restored with the two built-in tables and nothing
        // else. The element counts that follow must describe the new content too: 24 corners for
        // indexed attributes, and 0 for value tables.
        EXPECT_EQ(source.create_attribute<float>("weights"), 2u);
        EXPECT_EQ(source.get_num_elements_internal(AttributeElement::Indexed), 24u);
        EXPECT_EQ(source.get_num_elements_internal(AttributeElement::Value), 0u);
    }
    Mesh gone = cube;
    // Leaves "gone" moved from, so the end of the test also destroys a mesh in that state.
    const Mesh kept = std::move(gone);
    const Mesh still_gone = gone; // a copy of a moved-from mesh is another one, destroyed here
}

TEST(CopyOnWrite, TakesOnlyAPointerThatNobodyElseHolds) {
    internal::shared_ptr<AttributeBase> held(new Attribute<float>(AttributeElement::Value, AttributeUsage::Scalar, 1));
    internal::shared_ptr<AttributeBase> other = held;
    // With a second holder, a write through the new pointer would change data that someone else
    // sees, so taking over is refused.
    EXPECT_THAT(failure_text([&] { copy_on_write_ptr<AttributeBase> taken(std::move(held)); }),
                HasSubstr("\"m_data.use_count() == 1\""));
    other.reset();
    // An empty pointer has nothing to share, so it is accepted although the condition asks for one
    // holder.
    EXPECT_EQ(failure_text([] { copy_on_write_ptr<AttributeBase> empty(internal::shared_ptr<AttributeBase>{}); }),
              "(no error)");
}

namespace {
/// Counts the objects it deletes, so a test sees when and how often the block destroys its object.
struct CountingDelete {
    // Points to a counter owned by the test, which must outlive the block. Copies of the deleter
    // then still count in the same place.
    int* deleted;
    void operator()(int* object) const {
        ++*deleted;
        delete object;
    }
};
} // namespace

TEST(CopyOnWrite, TheLastStrongReferenceDestroysTheObjectOnceAndAWeakOneKeepsTheBlock) {
    int deleted = 0;
    // The block starts with one strong reference, so a single add_ref() brings the count to 2, and
    // two releases are needed to destroy the object.
    auto* block = new internal::control_block<int, CountingDelete>(new int(7), CountingDelete{&deleted});
    block->add_ref();
    block->add_weak_ref();
    EXPECT_EQ(block->use_count(), 2);
    EXPECT_EQ(block->weak_count(), 1) << "the strong references' own weak reference is not counted";
    EXPECT_FALSE(block->unique());
    block->release();
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(block->unique());
    // The last strong reference goes, so the object is deleted here while the block itself stays
    // readable for the weak one.
    block->release();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(block->expired());
    EXPECT_EQ(block->weak_count(), 1) << "the block outlives its object while a weak reference remains";
    // Gives up the last reference of any kind. The block must not be touched from here on; the
    // count read next lives in the test.
    block->weak_release();
    EXPECT_EQ(deleted, 1);
}

TEST(SurfaceMesh, CopiesWrittenOnEightThreadsStayIndependent) {
    const Mesh shared = veltrix::fixtures::icosphere(3);
    // Sized before the threads start, so each one assigns to its own slot and the vector is not
    // resized under them.
    std::vector<Mesh> results(8, Mesh());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Eight threads copy and drop the same source at once, fifty times each, which
                // puts the reference counts under contention. The writes that follow must detach
                // each copy without disturbing the others.
                Mesh mine = shared;
                mine.ref_position(0)[0] = float(t);
                mine.add_vertex({float(t), 0, 0});
                results[t] = std::move(mine);
            }
        });
    // The results may only be read after every thread has finished.
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t].get_position(0)[0], float(t));
        EXPECT_EQ(results[t].get_num_vertices(), shared.get_num_vertices() + 1);
    }
    // 7 is the value written by the last thread; finding it here would mean that a copy wrote
    // through to the source.
    EXPECT_NE(shared.get_position(0)[0], 7.0f);
    // The threads changed only vertices, so the facet indices are still the one shared buffer.
    EXPECT_EQ(shared.get_corner_to_vertex().get_all().data(), results[3].get_corner_to_vertex().get_all().data());
}

TEST(SurfaceMesh, ParallelIterationVisitsEachLiveAttributeOnce) {
    Mesh mesh = veltrix::fixtures::torus(16, 8);
    // These get ids 2 to 21, so "a3" is 5 and "a11" is 13, the two gaps expected below. The visit
    // counters are atomic because the callback may run on several threads at once.
    for (int i = 0; i < 20; ++i)
        mesh.create_attribute<float>("a" + std::to_string(i), AttributeElement::Facet);
    mesh.delete_attribute("a3");
    mesh.delete_attribute("a11");
    std::vector<std::atomic<int>> visits(30);
    mesh.par_foreach_attribute_id([&](AttributeId id) { ++visits[id]; });
    for (AttributeId id = 0; id < visits.size(); ++id)
        EXPECT_EQ(visits[id], id < 22 && id != 5 && id != 13 ? 1 : 0) << id;

    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        // Names starting with "$" are skipped, which leaves the mesh's own tables alone. Each call
        // writes only to the attribute it was given, so the calls do not collide.
        if (name.starts_with("a")) mesh.ref_attribute<float>(id).ref_all()[0] = float(id);
    });
    // "a7" was the eighth one made, so its id is 2 + 7 = 9.
    EXPECT_EQ(mesh.get_attribute<float>("a7").get(0), 9.0f);
}

TEST(TestMeshes, HaveTheirExpectedShapes) {
    EXPECT_NEAR(veltrix::fixtures::signed_volume(veltrix::fixtures::cube_quads()), 1.0, 1e-6);
    EXPECT_NEAR(veltrix::fixtures::signed_volume(veltrix::fixtures::cube_triangles()), 1.0, 1e-6);
    const Mesh sphere = veltrix::fixtures::icosphere(4);
    // Each subdivision splits a triangle into four: 20 * 4^4 = 5120 facets, with 10 * 4^4 + 2 =
    // 2562 vertices.
    EXPECT_EQ(sphere.get_num_facets(), 5120u);
    EXPECT_EQ(sphere.get_num_vertices(), 2562u);
    // The unit sphere's volume is 4/3 pi, or about 4.18879. Flat facets only approximate it, hence
    // the wider tolerance than for the cubes.
    EXPECT_NEAR(veltrix::fixtures::signed_volume(sphere), 4.18879, 0.03);
    const Mesh ring = veltrix::fixtures::torus(64, 32);
    // One quad for each of the 64 * 32 cells. The sign of the volume then shows which way they
    // face.
    EXPECT_EQ(ring.get_num_facets(), 2048u);
    EXPECT_GT(veltrix::fixtures::signed_volume(ring), 0.0);
    // Four cells along each side need five vertices, and 5 * 5 = 25.
    EXPECT_EQ(veltrix::fixtures::open_grid(4).get_num_vertices(), 25u);
    EXPECT_FALSE(veltrix::fixtures::mixed_polygons().is_regular());
    EXPECT_EQ(veltrix::fixtures::non_manifold_fan(5).get_num_facets(), 5u);
}
